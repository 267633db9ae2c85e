// The MD5 of item data as lowercase hex, for inspect.
#pragma once
#include <cstdint>
#include <string>

std::string Md5Hex(const uint8_t* bytes, uint32_t count);
