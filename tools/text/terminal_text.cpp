// Escaping outside texts for a terminal: a UTF-8 walk that keeps the printable characters and
// writes everything else as \xNN.
#include "tools/text/terminal_text.h"

#include <cstdint>

namespace qx::tooltext {

namespace {

// The length of the well-formed UTF-8 character at text[at] (2 to 4), or 0 when it is none.
size_t Utf8Length(std::string_view text, size_t at, uint32_t* codePoint) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) {
        return 0;
    }
    uint32_t point = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and points past U+10FFFF are not well formed.
    const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
        return 0;
    }
    *codePoint = point;
    return length;
}

// Characters that do not print: C1 controls, and the marks and separators that reorder or
// break displayed lines.
bool IsHidden(uint32_t point) {
    return (point >= 0x80 && point <= 0x9F) || point == 0x200E || point == 0x200F ||
           (point >= 0x2028 && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

void AppendEscaped(std::string* out, std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    for (char c : bytes) {
        uint8_t b = static_cast<uint8_t>(c);
        *out += "\\x";
        *out += kHex[b >> 4];
        *out += kHex[b & 0xF];
    }
}

}  // namespace

std::string EscapeForTerminal(std::string_view text, Escape escape) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        uint8_t b = static_cast<uint8_t>(text[at]);
        // A backslash is escaped only where it would look like an escape itself, so that
        // \xNN always means an escaped byte and a Windows path still reads as one.
        bool escapeLookalike = b == '\\' && at + 1 < text.size() && text[at + 1] == 'x';
        if (b >= 0x20 && b < 0x7F && !escapeLookalike) {
            out += static_cast<char>(b);
            ++at;
            continue;
        }
        uint32_t point = 0;
        size_t length = escape == Escape::kControls ? Utf8Length(text, at, &point) : 0;
        if (length > 0 && !IsHidden(point)) {
            out.append(text.substr(at, length));
        } else {
            AppendEscaped(&out, text.substr(at, length > 0 ? length : 1));
        }
        at += length > 0 ? length : 1;
    }
    return out;
}

}  // namespace qx::tooltext
