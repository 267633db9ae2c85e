// MD5: the RFC 1321 test suite, piecewise updates, the bit count and the context wipe.
#include "md5/md5.h"
#include "tests/flash/test_bytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The returned text is a copy, so it stays valid when a later Md5Digest on the same thread
// overwrites the area the pointer refers to. The pointer must lead to at least MD5_DIGEST_SIZE
// bytes.
std::string Hex(const uint8_t* digest) {
    return flash_test::Hex(digest, MD5_DIGEST_SIZE);
}

// Points into the string's own storage. In a call such as Md5Digest(Bytes("a"), 1) the temporary
// string lives until the full expression ends, which covers the call but nothing after it.
const uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

struct Vector {
    const char* message;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfcVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Test, DigestsTheRfcTestSuite) {
    for (const Vector& v : kRfcVectors) {
        // Going through std::string gives the length without the terminator, so the first vector
        // is hashed as 0 bytes.
        std::string message = v.message;
        EXPECT_EQ(Hex(Md5Digest(Bytes(message), message.size())), v.digest)
            << '"' << message << '"';
    }
}

// A message of every length around the padding boundaries, made of a repeating pattern.
std::vector<uint8_t> Pattern(size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        // 131 is odd, so the low byte takes all 256 values before it repeats (7, 138, 13, ...).
        // Neighbouring 64-byte blocks therefore differ, and a block skipped or hashed twice
        // changes the digest.
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    return bytes;
}

// Cycles through the piece sizes until the message is used up. The list must not be empty and
// needs at least one size above 0, or the loop cannot advance. An empty message makes no update at
// all: Md5Final then follows Md5Init directly.
std::string DigestInPieces(const std::vector<uint8_t>& message,
                           const std::vector<uint32_t>& pieces) {
    Md5Context context;
    Md5Init(&context);
    size_t offset = 0;
    for (size_t i = 0; offset < message.size(); ++i) {
        uint32_t piece = pieces[i % pieces.size()];
        // Cuts the last piece to what is left: 65 bytes in pieces {3, 61} go in as 3, 61 and 1.
        piece = static_cast<uint32_t>(std::min<size_t>(piece, message.size() - offset));
        Md5Update(&context, message.data() + offset, piece);
        offset += piece;
    }
    uint8_t digest[MD5_DIGEST_SIZE];
    Md5Final(digest, &context);
    return Hex(digest);
}

TEST(Md5Test, PiecewiseUpdatesMatchOneCall) {
    // Piece patterns that hit a partly filled buffer, exact block ends and multi-block runs.
    const std::vector<std::vector<uint32_t>> kPieces = {
        {1}, {3, 61}, {63}, {64}, {65}, {0, 7, 200}, {55, 1, 8}, {127, 129}, {4096},
    };
    // Padding adds one byte and an 8-byte length: 55 + 1 + 8 = 64 still fits one block, while 56
    // needs a second. 119 and 120 are the same pair one block later.
    for (size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 70001u}) {
        std::vector<uint8_t> message = Pattern(length);
        std::string whole = Hex(Md5Digest(message.data(), static_cast<uint32_t>(length)));
        for (const auto& pieces : kPieces) {
            EXPECT_EQ(DigestInPieces(message, pieces), whole)
                << "length " << length << ", first piece " << pieces[0];
        }
    }
}

TEST(Md5Test, RfcVectorFedByteByByteMatches) {
    std::string message = kRfcVectors[6].message;
    std::vector<uint8_t> bytes(message.begin(), message.end());
    EXPECT_EQ(DigestInPieces(bytes, {1}), kRfcVectors[6].digest);
}

TEST(Md5Test, BitCountCarriesIntoHighWord) {
    Md5Context context;
    Md5Init(&context);
    // The low word counts bits, so one more byte gives 0xFFFFFFF8 + 8 = 2^32: it wraps to 0 and
    // carries 1. Presetting it saves feeding about 512 MiB.
    context.count[0] = 0xFFFFFFF8u;
    const uint8_t byte = 0;
    Md5Update(&context, &byte, 1);
    EXPECT_EQ(context.count[0], 0u);
    EXPECT_EQ(context.count[1], 1u);
}

TEST(Md5Test, FinalWipesTheContext) {
    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, Bytes("abc"), 3);
    uint8_t digest[MD5_DIGEST_SIZE];
    Md5Final(digest, &context);
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
    Md5Context zero;
    // memset clears any padding too, so the memcmp can compare the whole struct.
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof zero), 0);
}

TEST(Md5Test, DigestResultIsOneAreaPerThread) {
    const uint8_t* first = Md5Digest(Bytes("a"), 1);
    const uint8_t* second = Md5Digest(Bytes("abc"), 3);
    EXPECT_EQ(first, second);
    // Another thread's digest (as a second receiver's flash job takes it) leaves this one be.
    const uint8_t* other = nullptr;
    // Only the address is compared afterwards, not the bytes behind it, because the thread has
    // ended by then.
    std::thread([&other] { other = Md5Digest(Bytes("a"), 1); }).join();
    EXPECT_NE(other, first);
    // The second call overwrote the shared area, so first now reads as the digest of "abc", not of
    // "a".
    EXPECT_EQ(Hex(first), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5Test, DigestsTheMainFirmwareSizeInOnePass) {
    // 1,419,082 bytes: whole blocks straight from the buffer and a 10-byte tail.
    std::vector<uint8_t> image = Pattern(1419082);
    std::string whole = Hex(Md5Digest(image.data(), static_cast<uint32_t>(image.size())));
    // 60000 is 937 blocks and 32 bytes, so every other piece starts in mid-block. Below, 13 + 4099
    // = 64 * 64 + 16, so each pair moves the start by another 16 bytes.
    EXPECT_EQ(DigestInPieces(image, {60000}), whole);
    EXPECT_EQ(DigestInPieces(image, {13, 4099}), whole);
}

}  // namespace
