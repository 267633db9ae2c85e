// Generated firmware images: the image header of package/image_header.h followed by
// deterministic pseudo-random bytes.
#pragma once
#include <cstdint>

#include "tools/quenstral-pkg/file_io.h"

// An image of size bytes (at least the header's 16) whose header carries versionWord, type
// and size; the same seed always gives the same bytes.
Bytes GenerateImage(uint32_t size, uint64_t seed, uint32_t versionWord, uint32_t type);
