// MD5 as RFC 1321 defines it: 64-byte blocks, four rounds of sixteen steps.
#include "emulator/md5.h"

#include <algorithm>
#include <cstring>

namespace qx::emu {

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t Rotate(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The four rounds' mixing functions and message word orders.
template <int Round>
uint32_t Mix(uint32_t b, uint32_t c, uint32_t d) {
    if constexpr (Round == 0) {
        return d ^ (b & (c ^ d));
    } else if constexpr (Round == 1) {
        return c ^ (d & (b ^ c));
    } else if constexpr (Round == 2) {
        return b ^ c ^ d;
    } else {
        return c ^ (b | ~d);
    }
}

template <int Round>
constexpr int WordIndex(int i) {
    constexpr int kStep[4] = {1, 5, 3, 7};
    constexpr int kStart[4] = {0, 1, 5, 0};
    return (kStart[Round] + kStep[Round] * (i % 16)) % 16;
}

// One round of sixteen steps, unrolled so that every index, constant and shift is fixed at
// compile time and the variables' rotation costs nothing.
template <int Round>
void RunRound(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* words) {
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) {
        const int i = Round * 16 + j;
        uint32_t next = b + Rotate(a + Mix<Round>(b, c, d) + kSine[i] + words[WordIndex<Round>(j)],
                                   kShift[Round][j % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
}

}  // namespace

void Md5::Reset() {
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    bytes_ = 0;
}

void Md5::Block(const uint8_t* block) {
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) {
        words[i] = Le32(block + 4 * i);
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    RunRound<0>(a, b, c, d, words);
    RunRound<1>(a, b, c, d, words);
    RunRound<2>(a, b, c, d, words);
    RunRound<3>(a, b, c, d, words);
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5::Add(const uint8_t* data, size_t length) {
    if (length == 0) {
        return;
    }
    size_t used = bytes_ % 64;
    bytes_ += length;
    if (used > 0) {
        size_t take = std::min(length, 64 - used);
        std::memcpy(pending_ + used, data, take);
        data += take;
        length -= take;
        if (used + take < 64) {
            return;
        }
        Block(pending_);
    }
    for (; length >= 64; data += 64, length -= 64) {
        Block(data);
    }
    std::memcpy(pending_, data, length);
}

Md5Bytes Md5::Finish() {
    uint64_t bits = bytes_ * 8;
    uint8_t pad[72] = {0x80};
    size_t used = bytes_ % 64;
    size_t padLength = used < 56 ? 56 - used : 120 - used;
    Add(pad, padLength);
    uint8_t count[8];
    for (int i = 0; i < 8; ++i) {
        count[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    Add(count, 8);
    Md5Bytes digest;
    for (int i = 0; i < 16; ++i) {
        digest[i] = static_cast<uint8_t>(state_[i / 4] >> (8 * (i % 4)));
    }
    Reset();
    return digest;
}

Md5Bytes Md5Of(const uint8_t* data, size_t length) {
    Md5 md5;
    md5.Add(data, length);
    return md5.Finish();
}

std::string HexText(const uint8_t* data, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}

}  // namespace qx::emu
