// The devices of the bridge directory: its sockets with device names.
#include "platform/os/device_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "bridge/bridge_wire.h"
#include "platform/os/bridge_dir.h"
#include "platform/os/posix/device_sockets.h"
#include "platform/os/shared/natural_order.h"

namespace qx::os {

namespace {

// Finds the devices by listing the sockets in the bridge directory whose names are valid device
// names. ListDevices checks the directory first, then has DeviceSocketsIn read it and sorts the
// result, while DeviceSocketsIn itself neither checks nor sorts. A symbolic link to a socket does
// not count, because lstat looks at the link itself.
bool IsSocket(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

std::vector<std::string> DeviceSocketsIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr) {
        return names;
    }
    while (dirent* entry = readdir(stream)) {
        std::string name = entry->d_name;
        if (bridge::IsValidDeviceName(name) && IsSocket(dir + "/" + name)) {
            names.push_back(name);
        }
    }
    closedir(stream);
    return names;
}

std::vector<std::string> ListDevices() {
    std::string dir = bridge::BridgeDirectory();
    // A directory that fails the check gives the same empty list as one without devices.
    if (bridge::CheckBridgeDirectory(dir) != bridge::DirectoryCheck::kOk) {
        return {};
    }
    std::vector<std::string> names = DeviceSocketsIn(dir);
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

}  // namespace qx::os
