// Bytes as lowercase hex digits and back: key files, key ids, digests and traces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qx {

// Two lowercase hex digits per byte.
inline std::string HexText(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// Reads exactly 2 * count hex digits (either case) from text at position at into out.
inline bool ParseHexBytes(const std::string& text, size_t at, uint8_t* out, size_t count) {
    auto value = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    if (at > text.size() || text.size() - at < 2 * count) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        int high = value(text[at + 2 * i]);
        int low = value(text[at + 2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

}  // namespace qx
