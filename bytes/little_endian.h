// Little-endian 16- and 32-bit words in byte buffers, on any host: the byte order of the
// package format, the receiver's requests and replies, and the driver bridge's messages.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qx {

inline uint16_t ReadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t ReadLe32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    } else {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
}

inline void WriteLe16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void WriteLe32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

// Appends value's four bytes, lowest first.
inline void AppendLe32(std::vector<uint8_t>* bytes, uint32_t value) {
    uint8_t word[4];
    WriteLe32(word, value);
    bytes->insert(bytes->end(), word, word + sizeof word);
}

}  // namespace qx
