// Framing of a firmware package at the end of a host file: header, payload, trailer.
#pragma once
#include <cstdint>

// "PKG0": the payload is a plain record list.
inline constexpr uint32_t PACKAGE_MAGIC_PLAIN = 0x30474B50;
// "PKG1": the payload is packed (deflated in a zlib stream, then scrambled).
inline constexpr uint32_t PACKAGE_MAGIC_PACKED = 0x31474B50;
// Header and trailer: a magic word and a payload length word, little-endian.
inline constexpr uint32_t PACKAGE_FRAME_SIZE = 8;
