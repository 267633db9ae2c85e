// Test support: hex texts, MD5 texts and generated images.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bytes/hex_text.h"
#include "md5/md5.h"

namespace qx::test::flash {

inline std::string Md5Hex(const uint8_t* bytes, size_t count) {
    return qx::HexText(Md5Digest(bytes, static_cast<uint32_t>(count)), MD5_DIGEST_SIZE);
}

// An image of length bytes whose content depends on seed.
inline std::vector<uint8_t> MakeImage(size_t length, uint8_t seed = 1) {
    std::vector<uint8_t> image(length);
    uint32_t x = 0x9E3779B9u * (seed + 1u);
    for (uint8_t& byte : image) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<uint8_t>(x);
    }
    return image;
}

}  // namespace qx::test::flash
