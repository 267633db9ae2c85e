// The device sockets of a bridge directory, as the device list and the directory watch see
// them.
#pragma once
#include <string>
#include <vector>

namespace qx::os {

// The names of the sockets in dir that are device names, in the directory's own order; none
// when dir cannot be read.
std::vector<std::string> DeviceSocketsIn(const std::string& dir);

}  // namespace qx::os
