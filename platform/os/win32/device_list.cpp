// The devices of the bridge on Windows: the named pipes of the bridge's prefix with device
// names, as the pipe watcher sees them.
#include "platform/os/device_list.h"

#include <algorithm>

#include "platform/os/bridge_dir.h"
#include "platform/os/shared/natural_order.h"
#include "platform/os/win32/pipe_watch.h"

namespace qx::os {

std::vector<std::string> ListDevices() {
    std::string dir = bridge::BridgeDirectory();
    if (bridge::CheckBridgeDirectory(dir) != bridge::DirectoryCheck::kOk) {
        return {};
    }
    std::set<std::string> served = PipeWatch(dir).Present();
    std::vector<std::string> names(served.begin(), served.end());
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

}  // namespace qx::os
