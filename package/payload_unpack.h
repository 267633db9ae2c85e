// Unscrambling and inflating of packed ("PKG1") payloads.
#pragma once
#include <cstdint>

// The largest plain record list a packed package can deliver.
inline constexpr uint32_t UNPACK_BUFFER_SIZE = 0x200000;

// XORs byte j with (key byte j mod K) | 0x80, the key built afresh from SCRAMBLE_KEY_TEXT.
// Applying it twice gives back the original bytes, so it also scrambles.
void UnscramblePayload(uint8_t* bytes, uint32_t length);

// Unscrambles input in place, inflates it as one zlib stream into output with a single
// inflate call, and returns the bytes produced: a damaged stream yields what was inflated
// before the fault, a longer one is cut at outputSize. *inflateResult (when given) receives
// inflate's return code, for diagnostics only.
uint32_t UnpackPayload(uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputSize,
                       int* inflateResult = nullptr);
