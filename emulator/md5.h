// The emulator's own MD5 (RFC 1321), fed as bytes arrive so the digest is ready at once.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::emu {

using Md5Bytes = std::array<uint8_t, 16>;

class Md5 {
  public:
    Md5() { Reset(); }
    void Reset();
    void Add(const uint8_t* data, size_t length);
    // The digest of everything added; the object is reset afterwards.
    Md5Bytes Finish();

  private:
    void Block(const uint8_t* block);

    uint32_t state_[4];
    uint64_t bytes_ = 0;
    uint8_t pending_[64];
};

Md5Bytes Md5Of(const uint8_t* data, size_t length);
// Lowercase hex of any bytes.
std::string HexText(const uint8_t* data, size_t length);

}  // namespace qx::emu
