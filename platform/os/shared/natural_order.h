// The order device names are listed in: runs of digits by their value (QXUSB-2 before QXUSB-10).
#pragma once
#include <string>

namespace qx::os {

// Natural order: runs of digits compare by their value, the rest byte by byte.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace qx::os
