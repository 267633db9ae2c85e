// The MD5 of item data as lowercase hex, for inspect; uses the flash engine's MD5.
#include "tools/quenstral-pkg/md5_text.h"

#include "bytes/hex_text.h"
#include "md5/md5.h"

std::string Md5Hex(const uint8_t* bytes, uint32_t count) {
    return qx::HexText(Md5Digest(bytes, count), MD5_DIGEST_SIZE);
}
