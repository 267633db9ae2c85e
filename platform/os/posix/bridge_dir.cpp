// Linux implementation of the bridge directory: location, creation and ownership checks.
#include "platform/os/bridge_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qx::os::bridge {

// Decides where the bridge's sockets live and whether that directory may be used. The directory
// comes from the environment or the user's uid, and a device's socket is the entry in it bearing
// the device's name. The check reports the first condition that fails, which can then be turned
// into text for the user.
std::string DefaultBridgeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls through to a per-user name: uid 1000 gets
    // /tmp/qxusb-1000.
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + "/qxusb";
    }
    return "/tmp/qxusb-" + std::to_string(getuid());
}

std::string ServedPath(const std::string& dir, const std::string& name) {
    return dir + "/" + name;
}

std::string UnservedDeviceText(const std::string& name) {
    return "nothing serves " + SocketPath(name) +
           " (plug the receiver in and start quenstral-usb-bridge, or start "
           "quenstral-receiver-emulator)";
}

bool IsDeviceServed(const std::string& name) {
    struct stat st {};
    return lstat(SocketPath(name).c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

DirectoryCheck CheckBridgeDirectory(const std::string& dir) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link in this place ends as kNotDirectory, even
    // one that points to a directory.
    if (lstat(dir.c_str(), &st) != 0) {
        return DirectoryCheck::kMissing;
    }
    if (!S_ISDIR(st.st_mode)) {
        return DirectoryCheck::kNotDirectory;
    }
    if (st.st_uid != getuid()) {
        return DirectoryCheck::kWrongOwner;
    }
    // One group or other bit is enough to refuse: 0750 leaves 050, while 0700 leaves 0 and passes.
    if ((st.st_mode & 077) != 0) {
        return DirectoryCheck::kOpenToOthers;
    }
    return DirectoryCheck::kOk;
}

bool EnsureBridgeDirectory(const std::string& dir) {
    // An existing entry is no error yet, since the check below judges it; missing parents are not
    // made.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    return CheckBridgeDirectory(dir) == DirectoryCheck::kOk;
}

std::string DescribeDirectoryCheck(const std::string& dir, DirectoryCheck check,
                                   const std::string& what) {
    switch (check) {
        case DirectoryCheck::kOk:
            return what + " " + dir + " is usable";
        case DirectoryCheck::kMissing:
            return what + " " + dir + " does not exist and could not be made";
        case DirectoryCheck::kNotDirectory:
            return what + " " + dir + " is not a directory";
        case DirectoryCheck::kWrongOwner:
            return what + " " + dir + " is owned by another user";
        case DirectoryCheck::kOpenToOthers:
            return what + " " + dir + " is open to group or others (chmod 700 it)";
    }
    return what + " " + dir + " is unusable";
}

}  // namespace qx::os::bridge
