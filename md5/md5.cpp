// MD5 (RFC 1321) with fully unrolled rounds, transforming whole blocks from the caller's buffer.
#include "md5/md5.h"

#include <bit>
#include <cstring>

namespace {

// A little-endian 32-bit word at p, on any host.
inline uint32_t LoadWord(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    } else {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
}

inline void StoreWord(uint8_t* p, uint32_t word) {
    p[0] = static_cast<uint8_t>(word);
    p[1] = static_cast<uint8_t>(word >> 8);
    p[2] = static_cast<uint8_t>(word >> 16);
    p[3] = static_cast<uint8_t>(word >> 24);
}

// Pins v as computed so far: the compiler may not reassociate later additions into it, which
// would put the message word and constant back on the serial chain.
inline void Settle(uint32_t& v) {
#if defined(__GNUC__)
    asm("" : "+r"(v));
#endif
}

// In every step b is the newest word, so each round function touches b last: the serial chain
// through b stays as short as the function allows. Message word and constant go in first.
inline void StepF(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t k, int s) {
    a += x + k;
    Settle(a);
    a += d ^ (b & (c ^ d));
    a = std::rotl(a, s) + b;
}

// G as two additions, (~d & c) + (d & b): the terms share no bits, and only the second waits on b.
inline void StepG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t k, int s) {
    a += x + k;
    Settle(a);
    a += ~d & c;
    Settle(a);
    a += d & b;
    a = std::rotl(a, s) + b;
}

inline void StepH(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t k, int s) {
    a += x + k;
    Settle(a);
    a += (c ^ d) ^ b;
    a = std::rotl(a, s) + b;
}

inline void StepI(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t k, int s) {
    a += x + k;
    Settle(a);
    a += c ^ (b | ~d);
    a = std::rotl(a, s) + b;
}

// Transforms blockCount consecutive 64-byte blocks, keeping the state in registers between them.
void TransformBlocks(uint32_t state[4], const uint8_t* blocks, size_t blockCount) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blockCount != 0; --blockCount, blocks += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) {
            x[i] = LoadWord(blocks + 4 * i);
        }
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        StepF(a, b, c, d, x[0], 0xd76aa478, 7);
        StepF(d, a, b, c, x[1], 0xe8c7b756, 12);
        StepF(c, d, a, b, x[2], 0x242070db, 17);
        StepF(b, c, d, a, x[3], 0xc1bdceee, 22);
        StepF(a, b, c, d, x[4], 0xf57c0faf, 7);
        StepF(d, a, b, c, x[5], 0x4787c62a, 12);
        StepF(c, d, a, b, x[6], 0xa8304613, 17);
        StepF(b, c, d, a, x[7], 0xfd469501, 22);
        StepF(a, b, c, d, x[8], 0x698098d8, 7);
        StepF(d, a, b, c, x[9], 0x8b44f7af, 12);
        StepF(c, d, a, b, x[10], 0xffff5bb1, 17);
        StepF(b, c, d, a, x[11], 0x895cd7be, 22);
        StepF(a, b, c, d, x[12], 0x6b901122, 7);
        StepF(d, a, b, c, x[13], 0xfd987193, 12);
        StepF(c, d, a, b, x[14], 0xa679438e, 17);
        StepF(b, c, d, a, x[15], 0x49b40821, 22);

        StepG(a, b, c, d, x[1], 0xf61e2562, 5);
        StepG(d, a, b, c, x[6], 0xc040b340, 9);
        StepG(c, d, a, b, x[11], 0x265e5a51, 14);
        StepG(b, c, d, a, x[0], 0xe9b6c7aa, 20);
        StepG(a, b, c, d, x[5], 0xd62f105d, 5);
        StepG(d, a, b, c, x[10], 0x02441453, 9);
        StepG(c, d, a, b, x[15], 0xd8a1e681, 14);
        StepG(b, c, d, a, x[4], 0xe7d3fbc8, 20);
        StepG(a, b, c, d, x[9], 0x21e1cde6, 5);
        StepG(d, a, b, c, x[14], 0xc33707d6, 9);
        StepG(c, d, a, b, x[3], 0xf4d50d87, 14);
        StepG(b, c, d, a, x[8], 0x455a14ed, 20);
        StepG(a, b, c, d, x[13], 0xa9e3e905, 5);
        StepG(d, a, b, c, x[2], 0xfcefa3f8, 9);
        StepG(c, d, a, b, x[7], 0x676f02d9, 14);
        StepG(b, c, d, a, x[12], 0x8d2a4c8a, 20);

        StepH(a, b, c, d, x[5], 0xfffa3942, 4);
        StepH(d, a, b, c, x[8], 0x8771f681, 11);
        StepH(c, d, a, b, x[11], 0x6d9d6122, 16);
        StepH(b, c, d, a, x[14], 0xfde5380c, 23);
        StepH(a, b, c, d, x[1], 0xa4beea44, 4);
        StepH(d, a, b, c, x[4], 0x4bdecfa9, 11);
        StepH(c, d, a, b, x[7], 0xf6bb4b60, 16);
        StepH(b, c, d, a, x[10], 0xbebfbc70, 23);
        StepH(a, b, c, d, x[13], 0x289b7ec6, 4);
        StepH(d, a, b, c, x[0], 0xeaa127fa, 11);
        StepH(c, d, a, b, x[3], 0xd4ef3085, 16);
        StepH(b, c, d, a, x[6], 0x04881d05, 23);
        StepH(a, b, c, d, x[9], 0xd9d4d039, 4);
        StepH(d, a, b, c, x[12], 0xe6db99e5, 11);
        StepH(c, d, a, b, x[15], 0x1fa27cf8, 16);
        StepH(b, c, d, a, x[2], 0xc4ac5665, 23);

        StepI(a, b, c, d, x[0], 0xf4292244, 6);
        StepI(d, a, b, c, x[7], 0x432aff97, 10);
        StepI(c, d, a, b, x[14], 0xab9423a7, 15);
        StepI(b, c, d, a, x[5], 0xfc93a039, 21);
        StepI(a, b, c, d, x[12], 0x655b59c3, 6);
        StepI(d, a, b, c, x[3], 0x8f0ccc92, 10);
        StepI(c, d, a, b, x[10], 0xffeff47d, 15);
        StepI(b, c, d, a, x[1], 0x85845dd1, 21);
        StepI(a, b, c, d, x[8], 0x6fa87e4f, 6);
        StepI(d, a, b, c, x[15], 0xfe2ce6e0, 10);
        StepI(c, d, a, b, x[6], 0xa3014314, 15);
        StepI(b, c, d, a, x[13], 0x4e0811a1, 21);
        StepI(a, b, c, d, x[4], 0xf7537e82, 6);
        StepI(d, a, b, c, x[11], 0xbd3af235, 10);
        StepI(c, d, a, b, x[2], 0x2ad7d2bb, 15);
        StepI(b, c, d, a, x[9], 0xeb86d391, 21);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

// The one-shot result area that Md5Digest hands out: one per thread, so that flash jobs of
// several receivers verifying at once never read each other's digest.
thread_local uint8_t gDigest[MD5_DIGEST_SIZE];

}  // namespace

void Md5Init(Md5Context* context) {
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->count[0] = 0;
    context->count[1] = 0;
}

void Md5Update(Md5Context* context, const uint8_t* bytes, uint32_t count) {
    if (count == 0) {
        return;
    }
    uint32_t used = (context->count[0] >> 3) & 63;
    uint32_t bits = count << 3;
    context->count[0] += bits;
    if (context->count[0] < bits) {
        ++context->count[1];
    }
    context->count[1] += count >> 29;

    uint32_t offset = 0;
    if (used != 0) {
        uint32_t room = 64 - used;
        if (count < room) {
            std::memcpy(context->buffer + used, bytes, count);
            return;
        }
        std::memcpy(context->buffer + used, bytes, room);
        TransformBlocks(context->state, context->buffer, 1);
        offset = room;
    }
    uint32_t wholeBlocks = (count - offset) / 64;
    TransformBlocks(context->state, bytes + offset, wholeBlocks);
    offset += wholeBlocks * 64;
    std::memcpy(context->buffer, bytes + offset, count - offset);
}

void Md5Final(uint8_t digest[MD5_DIGEST_SIZE], Md5Context* context) {
    static const uint8_t kPadding[64] = {0x80};
    uint8_t bitCount[8];
    StoreWord(bitCount, context->count[0]);
    StoreWord(bitCount + 4, context->count[1]);
    uint32_t used = (context->count[0] >> 3) & 63;
    Md5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
    Md5Update(context, bitCount, 8);
    for (int i = 0; i < 4; ++i) {
        StoreWord(digest + 4 * i, context->state[i]);
    }
    std::memset(context, 0, sizeof *context);
}

const uint8_t* Md5Digest(const uint8_t* bytes, uint32_t count) {
    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, bytes, count);
    Md5Final(gDigest, &context);
    return gDigest;
}
