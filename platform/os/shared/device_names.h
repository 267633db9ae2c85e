// The order device names are listed in, on every platform.
#pragma once
#include <string>
#include <vector>

namespace qx::os {

// Sorts names in natural order: runs of digits compare by their value, the rest byte by byte
// (QXUSB-2 before QXUSB-10).
void SortDeviceNames(std::vector<std::string>* names);

}  // namespace qx::os
