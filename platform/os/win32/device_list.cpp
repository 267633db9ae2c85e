// Windows implementation of the device list: the bridge's named pipes of this user's bridge
// directory (\\.\pipe\qxusb-SID-QXUSB-0 serves QXUSB-0), found through the pipe file system.
#include "platform/os/device_list.h"

#include <windows.h>

#include "bridge/bridge_wire.h"
#include "platform/os/bridge_dir.h"
#include "platform/os/shared/device_names.h"

namespace qx::os {

namespace {

constexpr const char kPipeRoot[] = "\\\\.\\pipe\\";

// The device names of the pipes whose names begin with prefix (without the pipe root).
std::vector<std::string> ServedNames(const std::string& prefix) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((std::string(kPipeRoot) + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        std::string pipe = found.cFileName;
        if (pipe.rfind(prefix, 0) == 0) {
            std::string name = pipe.substr(prefix.size());
            if (bridge::IsValidDeviceName(name)) {
                names.push_back(name);
            }
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

}  // namespace

std::vector<std::string> ListDevices() {
    std::string dir = bridge::BridgeDirectory();
    std::string root = kPipeRoot;
    if (dir.rfind(root, 0) != 0 ||
        bridge::CheckBridgeDirectory(dir) != bridge::DirectoryCheck::kOk) {
        return {};
    }
    std::string served = bridge::ServedPath(dir, "");
    std::vector<std::string> names = ServedNames(served.substr(root.size()));
    SortDeviceNames(&names);
    return names;
}

}  // namespace qx::os
