// The MD5 of item data as lowercase hex, for inspect.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Empty when this build has no MD5 implementation.
std::optional<std::string> Md5Hex(const uint8_t* bytes, uint32_t count);
