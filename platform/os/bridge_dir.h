// Where the driver bridge's servers are found (on Linux, the directory that holds their
// sockets), how programs and tests choose it, and the safety checks on it. Every call may be
// made from any thread.
#pragma once
#include <string>

namespace qx::os::bridge {

// $XDG_RUNTIME_DIR/qxusb when XDG_RUNTIME_DIR is an absolute path, else /tmp/qxusb-UID.
// Read from the environment at each call; never fails.
std::string DefaultBridgeDirectory();

// The directory in use: the default, or the one set by SetBridgeDirectory (programs' options
// and tests). An empty dir restores the default. Opens made after SetBridgeDirectory returns
// use the new directory, and the device watch moves to it at the next registration; handles
// already open stay as they are.
std::string BridgeDirectory();
void SetBridgeDirectory(const std::string& dir);

// The socket path of device NAME in the directory in use.
std::string SocketPath(const std::string& name);

enum class DirectoryCheck { kOk, kMissing, kNotDirectory, kWrongOwner, kOpenToOthers };

// A client trusts dir only when it is a directory owned by this user with none of the mode
// bits 077 set; a symbolic link is not followed (it is kNotDirectory). Changes nothing.
DirectoryCheck CheckBridgeDirectory(const std::string& dir);

// A server makes dir (mode 0700) when it is missing; true when dir then passes the check.
// An existing dir is never changed, so a failed check stays for the user to mend.
bool EnsureBridgeDirectory(const std::string& dir);

// One line saying what is wrong with dir, for tools and the emulator; what names the directory
// (the emulator holds its state directory to the same rules).
std::string DescribeDirectoryCheck(const std::string& dir, DirectoryCheck check,
                                   const std::string& what = "bridge directory");

}  // namespace qx::os::bridge
