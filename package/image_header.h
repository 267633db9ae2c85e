// Layout of the 16-byte header that begins every firmware image quenstral-pkg generates
// (the shipped images are generated). A receiver learns from it the version it now runs.
//
//   offset 0   4 bytes  magic "QXFW" (51 58 46 57)
//   offset 4   4 bytes  version word of the image: bits 31-24 major, 23-16 minor, 15-8 build
//   offset 8   4 bytes  item type of the image (1 booter, 2 main firmware, 3-6 remote control)
//   offset 12  4 bytes  length of the whole image in bytes, this header included
//
// Every word is unsigned 32-bit little-endian. The header's version is the version the image
// really is, which need not be the version word of the record that carries it. Pseudo-random
// filler bytes follow the header up to the image's length.
#pragma once
#include <cstdint>

inline constexpr char IMAGE_HEADER_MAGIC[4] = {'Q', 'X', 'F', 'W'};
inline constexpr uint32_t IMAGE_HEADER_SIZE = 16;
inline constexpr uint32_t IMAGE_HEADER_VERSION_OFFSET = 4;
inline constexpr uint32_t IMAGE_HEADER_TYPE_OFFSET = 8;
inline constexpr uint32_t IMAGE_HEADER_LENGTH_OFFSET = 12;
