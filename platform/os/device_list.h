// The devices the driver bridge serves now, by name: what a bench of receivers holds.
#pragma once
#include <string>
#include <vector>

namespace qx::os {

// The names of the devices served in the bridge directory in use ("QXUSB-0", "QXUSB-1", ...),
// in natural order (QXUSB-2 before QXUSB-10). None when the directory is missing or fails the
// bridge directory's safety check. Any thread; never fails.
std::vector<std::string> ListDevices();

}  // namespace qx::os
