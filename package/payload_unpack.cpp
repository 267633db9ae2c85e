// Unscrambling and inflating of packed ("PKG1") payloads.
#include "package/payload_unpack.h"

#include <zlib.h>

#include <cstddef>

#include "package/scramble_key.h"

namespace {

// Key byte i is the character at position 1 + 3i of the text, minus 1.
constexpr size_t kKeyLength = (sizeof(SCRAMBLE_KEY_TEXT) - 1 + 1) / 3;
// A whole number of key cycles, long enough for the XOR loop to run on wide words.
constexpr size_t kPatternLength = kKeyLength * 64;

void BuildPattern(uint8_t* pattern) {
    uint8_t key[kKeyLength];
    for (size_t i = 0; i < kKeyLength; ++i) {
        key[i] = static_cast<uint8_t>(SCRAMBLE_KEY_TEXT[1 + 3 * i] - 1);
    }
    for (size_t i = 0; i < kPatternLength; ++i) {
        pattern[i] = key[i % kKeyLength] | 0x80;
    }
}

}  // namespace

static_assert(sizeof(SCRAMBLE_KEY_TEXT) - 1 == 28 && kKeyLength == 9);

void UnscramblePayload(uint8_t* bytes, uint32_t length) {
    uint8_t pattern[kPatternLength];
    BuildPattern(pattern);
    size_t done = 0;
    for (; length - done >= kPatternLength; done += kPatternLength) {
        uint8_t* block = bytes + done;
        for (size_t i = 0; i < kPatternLength; ++i) {
            block[i] ^= pattern[i];
        }
    }
    for (size_t i = 0; done + i < length; ++i) {
        bytes[done + i] ^= pattern[i];
    }
}

uint32_t UnpackPayload(uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputSize,
                       int* inflateResult) {
    UnscramblePayload(input, inputLength);
    z_stream stream{};
    stream.zalloc = Z_NULL;
    stream.zfree = Z_NULL;
    stream.opaque = Z_NULL;
    // The results below decide nothing: the bytes produced are the result.
    int result = inflateInit(&stream);
    if (result == Z_OK) {
        stream.next_in = input;
        stream.avail_in = inputLength;
        stream.next_out = output;
        stream.avail_out = outputSize;
        result = inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
    }
    if (inflateResult != nullptr) {
        *inflateResult = result;
    }
    return static_cast<uint32_t>(stream.total_out);
}
