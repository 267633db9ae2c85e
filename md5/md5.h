// MD5 message digest (RFC 1321), the system's own: init, update and final, and a one-shot
// digest of a buffer. The flash engine verifies images with it, quenstral-pkg records it and
// the emulator answers the verify step with it.
#pragma once
#include <cstdint>

// Size of an MD5 digest in bytes.
inline constexpr uint32_t MD5_DIGEST_SIZE = 16;

// The running state of one digest.
struct Md5Context {
    uint32_t state[4];   // the four chaining words a, b, c, d
    uint32_t count[2];   // bits absorbed so far, low word first
    uint8_t buffer[64];  // bytes of the current, unfinished block
};

// Starts a digest: the standard's initial words and a zero bit count.
void Md5Init(Md5Context* context);

// Absorbs count bytes; whole blocks are transformed straight from bytes.
void Md5Update(Md5Context* context, const uint8_t* bytes, uint32_t count);

// Pads the message, writes the 16-byte digest (state words little-endian, in order) and then
// overwrites the whole context with zeros.
void Md5Final(uint8_t digest[MD5_DIGEST_SIZE], Md5Context* context);

// Digest of a whole buffer. Returns the calling thread's 16-byte area, which the thread's next
// call overwrites, so callers compare or copy it at once. Threads never share the area.
const uint8_t* Md5Digest(const uint8_t* bytes, uint32_t count);
