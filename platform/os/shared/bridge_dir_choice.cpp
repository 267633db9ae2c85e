// The bridge directory in use, on both platforms: the one a program or test chose, else the
// user's default (DefaultBridgeDirectory, the platform's own).
#include <mutex>
#include <string>

#include "platform/os/bridge_dir.h"

namespace qx::os::bridge {

namespace {

std::mutex gDirMutex;
std::string& OverrideDir() {
    static std::string dir;
    return dir;
}

}  // namespace

std::string BridgeDirectory() {
    std::lock_guard lock(gDirMutex);
    return OverrideDir().empty() ? DefaultBridgeDirectory() : OverrideDir();
}

void SetBridgeDirectory(const std::string& dir) {
    std::lock_guard lock(gDirMutex);
    OverrideDir() = dir;
}

std::string SocketPath(const std::string& name) {
    return ServedPath(BridgeDirectory(), name);
}

}  // namespace qx::os::bridge
