// Generated firmware images: the image header of package/image_header.h followed by
// deterministic pseudo-random bytes.
#include "tools/quenstral-pkg/image_generator.h"

#include <cstring>
#include <string>

#include "bytes/little_endian.h"
#include "package/image_header.h"
#include "tools/quenstral-pkg/tool_error.h"

namespace {

// splitmix64: a small, well-mixed generator whose output depends on the seed alone.
uint64_t NextRandom(uint64_t* state) {
    // The state moves on by a fixed odd step and only the copy z is mixed, so the state does not
    // repeat until all 2^64 values have been used.
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

Bytes GenerateImage(uint32_t size, uint64_t seed, uint32_t versionWord, uint32_t type) {
    // Must come before the header writes, which would run past the end of a smaller buffer.
    if (size < IMAGE_HEADER_SIZE) {
        throw ToolError("generated image size " + std::to_string(size) +
                        " is smaller than its 16-byte header");
    }
    Bytes image(size);
    std::memcpy(image.data(), IMAGE_HEADER_MAGIC, sizeof IMAGE_HEADER_MAGIC);
    qx::WriteLe32(&image[IMAGE_HEADER_VERSION_OFFSET], versionWord);
    qx::WriteLe32(&image[IMAGE_HEADER_TYPE_OFFSET], type);
    // The length field counts the whole image, header included.
    qx::WriteLe32(&image[IMAGE_HEADER_LENGTH_OFFSET], size);
    uint64_t state = seed;
    for (uint32_t at = IMAGE_HEADER_SIZE; at < size; at += 8) {
        uint64_t random = NextRandom(&state);
        // The last word is cut to fit: with size 30 the words start at 16 and 24, and the second
        // gives only 6 bytes. Taking the low byte first gives the same image on any byte order.
        for (uint32_t i = 0; i < 8 && at + i < size; ++i) {
            image[at + i] = static_cast<uint8_t>(random >> (8 * i));
        }
    }
    return image;
}
