// The emulator's MD5 on the system's: any length fed in slices the system's update takes.
#include "emulator/md5.h"

#include <algorithm>

namespace qx::emu {

void Md5::Reset() {
    Md5Init(&context_);
}

void Md5::Add(const uint8_t* data, size_t length) {
    // A multiple of 64, so every slice but the last is whole blocks.
    constexpr size_t kSlice = size_t{1} << 30;
    while (length > 0) {
        size_t take = std::min(length, kSlice);
        Md5Update(&context_, data, static_cast<uint32_t>(take));
        data += take;
        length -= take;
    }
}

Md5Bytes Md5::Finish() {
    Md5Bytes digest;
    Md5Final(digest.data(), &context_);
    Reset();
    return digest;
}

Md5Bytes Md5Of(const uint8_t* data, size_t length) {
    Md5 md5;
    md5.Add(data, length);
    return md5.Finish();
}

}  // namespace qx::emu
