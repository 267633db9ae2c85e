// Packed payloads: the scrambling key, inflating into the fixed buffer, and packed loads.
#include "package/payload_unpack.h"

#include <gtest/gtest.h>

#include <numeric>

#include "package/scramble_key.h"
#include "tests/package/package_fixture.h"

namespace {

using namespace qx::test;

// Key byte i is character 1 + 3i of the text minus 1, applied with its top bit set.
uint8_t MaskAt(size_t j) {
    // Nine steps of three from character 1 end at 25, inside the 28 characters that the next test
    // requires. Byte 10, for example, uses key byte 1, which is character 4.
    const size_t keyLength = 9;
    return static_cast<uint8_t>((SCRAMBLE_KEY_TEXT[1 + 3 * (j % keyLength)] - 1) | 0x80);
}

// Bytes 7, 8, 9 and so on, wrapping from 255 to 0. The pattern repeats every 256 bytes, so long
// inputs deflate well, yet a shifted or missing byte still shows.
Bytes Counting(size_t length) {
    Bytes bytes(length);
    std::iota(bytes.begin(), bytes.end(), uint8_t{7});
    return bytes;
}

TEST(ScrambleKeyTest, IsTwentyEightLettersAndDigits) {
    std::string text = SCRAMBLE_KEY_TEXT;
    ASSERT_EQ(text.size(), 28u);
    for (char c : text) {
        // The cast matters: isalnum is undefined for a negative char.
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
    }
}

TEST(UnscramblePayloadTest, XorsEachByteWithTheCyclingKey) {
    // Lengths around the nine-byte key and the wide inner loop's block size.
    for (size_t length : {0, 1, 8, 9, 10, 100, 575, 576, 577, 1153, 5000}) {
        Bytes bytes = Counting(length);
        UnscramblePayload(bytes.data(), static_cast<uint32_t>(length));
        for (size_t j = 0; j < length; ++j) {
            // The cast cuts j + 7 to a byte, as Counting wraps it. ASSERT stops at the first wrong
            // byte and saves thousands of repeated messages.
            ASSERT_EQ(bytes[j], static_cast<uint8_t>((j + 7) ^ MaskAt(j)))
                << "length " << length << " byte " << j;
        }
    }
}

TEST(UnscramblePayloadTest, TenthByteUsesTheFirstKeyByteAgain) {
    // Zeros XORed with the key give the key itself. Byte 9 must equal byte 0, and byte 8 must
    // differ from it, which a cycle of eight would not give.
    Bytes zeros(10, 0);
    UnscramblePayload(zeros.data(), 10);
    EXPECT_EQ(zeros[9], zeros[0]);
    EXPECT_NE(zeros[8], zeros[0]);
    for (uint8_t b : zeros) {
        EXPECT_GE(b, 0x80);
    }
}

TEST(UnscramblePayloadTest, TwiceGivesBackTheBytes) {
    for (size_t length : {3, 9, 4096, 100003}) {
        Bytes bytes = Counting(length);
        UnscramblePayload(bytes.data(), static_cast<uint32_t>(length));
        // Without this check a function that did nothing would pass. XOR undoes itself, and this
        // is what lets Pack scramble with the same function.
        EXPECT_NE(bytes, Counting(length));
        UnscramblePayload(bytes.data(), static_cast<uint32_t>(length));
        EXPECT_EQ(bytes, Counting(length));
    }
}

// Unpacks into a fresh 2 MiB buffer; returns what was produced.
Bytes Unpack(Bytes input, int* result = nullptr) {
    // The input is taken by value because UnpackPayload changes it in place, so the caller's bytes
    // stay as they were.
    Bytes output(UNPACK_BUFFER_SIZE);
    uint32_t n = UnpackPayload(input.data(), static_cast<uint32_t>(input.size()), output.data(),
                               UNPACK_BUFFER_SIZE, result);
    // Cuts the buffer to the bytes produced, so callers can compare sizes and contents directly.
    output.resize(n);
    return output;
}

TEST(UnpackPayloadTest, GivesBackThePlainBytes) {
    Bytes plain = Counting(70000);
    EXPECT_EQ(Unpack(Pack(plain)), plain);
}

TEST(UnpackPayloadTest, InflatesToTheWholeBufferOrIsCutThere) {
    // An exact fit, one byte too many, and far too many. The last two stop at the buffer's end and
    // keep what came before.
    struct {
        size_t plain;
        size_t produced;
    } cases[] = {{UNPACK_BUFFER_SIZE, UNPACK_BUFFER_SIZE},
                 {UNPACK_BUFFER_SIZE + 1, UNPACK_BUFFER_SIZE},
                 {UNPACK_BUFFER_SIZE + 100000, UNPACK_BUFFER_SIZE}};
    for (const auto& c : cases) {
        Bytes plain = Counting(c.plain);
        Bytes out = Unpack(Pack(plain));
        ASSERT_EQ(out.size(), c.produced) << c.plain;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin())) << c.plain;
    }
}

TEST(UnpackPayloadTest, ProducesNothingFromEmptyOrForeignInput) {
    Bytes plain = Counting(1000);
    // Unscrambling flips the top bit of the first byte, usually 0x78 in a zlib stream. That makes
    // it a window size zlib does not accept, so inflating ends before any output.
    Bytes unscrambled = Deflate(plain);  // a stream that was never scrambled
    Bytes otherKey = Deflate(plain);
    for (size_t j = 0; j < otherKey.size(); ++j) {
        // Sets the top bit as the real key does, but cycles every 7 bytes and not every 9.
        otherKey[j] ^= static_cast<uint8_t>(0x80 | (j % 7));
    }
    Bytes raw = Text("not a zlib stream at all");
    for (const Bytes& input : {Bytes{}, unscrambled, otherKey, raw}) {
        EXPECT_EQ(Unpack(input).size(), 0u);
    }
}

TEST(UnpackPayloadTest, BrokenOffStreamYieldsTheBytesInflatedBeforeTheFault) {
    Bytes plain = Counting(300000);
    Bytes packed = Pack(plain);
    // The key depends only on a byte's position, so cutting after scrambling leaves the first half
    // readable.
    packed.resize(packed.size() / 2);
    int result = 0;
    Bytes out = Unpack(packed, &result);
    EXPECT_GT(out.size(), 0u);
    EXPECT_LT(out.size(), plain.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
    // The bytes produced are correct as far as they go, so the result code is what shows that the
    // stream never reached its end.
    EXPECT_NE(result, Z_STREAM_END);
}

TEST(UnpackPayloadTest, ChangesTheInputInPlace) {
    Bytes packed = Pack(Counting(100));
    Bytes input = packed;
    Bytes output(UNPACK_BUFFER_SIZE);
    UnpackPayload(input.data(), static_cast<uint32_t>(input.size()), output.data(),
                  UNPACK_BUFFER_SIZE);
    // Scrambling is undone on the copy to get the bytes expected in input: the deflated stream,
    // all of it unscrambled.
    UnscramblePayload(packed.data(), static_cast<uint32_t>(packed.size()));
    EXPECT_EQ(input, packed);
}

class PackedLoadTest : public ::testing::Test {
  protected:
    // Loads a "PKG1" package of the given packed payload.
    LoadStatus LoadPacked(const Bytes& packedPayload) {
        // The framing's length words count the packed bytes, not the unpacked list.
        std::string path = dir_.Write("packed", Frame(PACKAGE_MAGIC_PACKED, packedPayload));
        return package_.LoadFile(path.c_str());
    }
    TempDir dir_;
    FirmwarePackage package_;
};

TEST_F(PackedLoadTest, YieldsTheSameTreeAsThePlainPackage) {
    Bytes list = Concat({Group("R", 5,
                               Concat({Record(1, 1, "b", "d", Counting(3000)),
                                       Record(2, 2, "m", "", Counting(9000))})),
                         EndMarker()});
    ASSERT_EQ(LoadPacked(Pack(list)), LoadStatus::kLoaded);
    // The package reports the unpacked list, its end marker included. The 12031 below is the sum
    // of the two records, 3016 and 9015 bytes.
    ASSERT_EQ(package_.GetPayloadLength(), list.size());
    EXPECT_TRUE(std::equal(list.begin(), list.end(), package_.GetPayload()));
    EXPECT_EQ(Describe(package_.GetItem(0)), "0 272 5 R| 12031\n1 1 1 b|d 3000\n1 2 2 m| 9000\n");
}

TEST_F(PackedLoadTest, EmptyOrForeignPayloadGivesAnEmptyPackage) {
    for (const Bytes& payload : {Bytes{}, Deflate(Record(1, 0, "x", "", {}))}) {
        // The framing is whole, so the load succeeds. That nothing could be unpacked shows only in
        // the zero length and the missing items.
        ASSERT_EQ(LoadPacked(payload), LoadStatus::kLoaded);
        EXPECT_EQ(package_.GetPayloadLength(), 0u);
        EXPECT_EQ(package_.GetItem(0), nullptr);
    }
}

TEST_F(PackedLoadTest, ListLongerThanTheBufferIsParsedAsFarAsItGoes) {
    // Two records: the first fits in 2 MiB, the second is cut by the buffer's end.
    Bytes first = Record(1, 0, "first", "", Bytes(UNPACK_BUFFER_SIZE - 100, 0x11));
    Bytes list = Concat({first, Record(2, 0, "second", "", Bytes(1000, 0x22))});
    ASSERT_EQ(LoadPacked(Pack(list)), LoadStatus::kLoaded);
    EXPECT_EQ(package_.GetPayloadLength(), UNPACK_BUFFER_SIZE);
    EXPECT_EQ(Describe(package_.GetItem(0)),
              "0 1 0 first| " + std::to_string(UNPACK_BUFFER_SIZE - 100) + "\n");
}

}  // namespace
