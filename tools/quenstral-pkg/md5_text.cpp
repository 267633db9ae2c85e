// The MD5 of item data as lowercase hex, for inspect; uses the flash engine's MD5.
#include "tools/quenstral-pkg/md5_text.h"

#include <cstdio>

#include "md5/md5.h"

std::string Md5Hex(const uint8_t* bytes, uint32_t count) {
    const uint8_t* digest = Md5Digest(bytes, count);
    std::string hex;
    for (uint32_t i = 0; i < MD5_DIGEST_SIZE; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}
