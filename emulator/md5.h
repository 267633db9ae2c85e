// The emulator's MD5, fed as bytes arrive so the digest is ready at once: the system's MD5
// (md5/, the one the utility verifies with) behind the emulator's own interface.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "md5/md5.h"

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
    Md5Context context_;
};

Md5Bytes Md5Of(const uint8_t* data, size_t length);

}  // namespace qx::emu
