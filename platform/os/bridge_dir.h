// Where the driver bridge's servers are found (on Linux, the directory that holds their
// sockets; on Windows, the prefix of their named pipes), how programs and tests choose it, and
// the safety checks on it. Every call may be made from any thread.
#pragma once
#include <string>

namespace qx::os::bridge {

// $XDG_RUNTIME_DIR/qxusb when XDG_RUNTIME_DIR is an absolute path, else /tmp/qxusb-UID.
// Read from the environment at each call; never fails. On Windows: \\.\pipe\qxusb-SID, SID the
// user's SID in its text form.
std::string DefaultBridgeDirectory();

// The directory in use: the default, or the one set by SetBridgeDirectory (programs' options
// and tests). An empty dir restores the default. Opens made after SetBridgeDirectory returns
// use the new directory, and the device watch moves to it at the next registration; handles
// already open stay as they are.
std::string BridgeDirectory();
void SetBridgeDirectory(const std::string& dir);

// Where device NAME is served within dir: dir/NAME (a socket) on Linux, dir-NAME (a named
// pipe) on Windows.
std::string ServedPath(const std::string& dir, const std::string& name);

// The socket path of device NAME in the directory in use (ServedPath of BridgeDirectory()).
std::string SocketPath(const std::string& name);

// True when a server of device NAME is there to connect to in the directory in use. Asks
// without connecting, so no server sees a connection.
bool IsDeviceServed(const std::string& name);

// For a program's "no receiver" line when nothing serves device NAME: where it was looked for
// and what would serve it there. Linux: "nothing serves SOCKET (plug the receiver in and start
// quenstral-usb-bridge, or start quenstral-receiver-emulator)"; Windows: "the receiver's driver
// has no \\.\NAME and nothing serves PIPE (plug the receiver in, or start
// quenstral-receiver-emulator)".
std::string UnservedDeviceText(const std::string& name);

enum class DirectoryCheck { kOk, kMissing, kNotDirectory, kWrongOwner, kOpenToOthers };

// A client trusts dir only when it is a directory owned by this user with none of the mode
// bits 077 set; a symbolic link is not followed (it is kNotDirectory). Changes nothing.
// On Windows a folder's DACL must grant nobody else anything; a pipe prefix (\\.\pipe\ and
// 1 to 128 letters, digits, '-', '_' and '.') has nothing to check and is kOk, anything else
// there kNotDirectory: the pipes' own DACL and the peer checks keep others out.
DirectoryCheck CheckBridgeDirectory(const std::string& dir);

// A server makes dir (mode 0700) when it is missing; true when dir then passes the check.
// An existing dir is never changed, so a failed check stays for the user to mend.
bool EnsureBridgeDirectory(const std::string& dir);

// One line saying what is wrong with dir, for tools and the emulator; what names the directory
// (the emulator holds its state directory to the same rules).
std::string DescribeDirectoryCheck(const std::string& dir, DirectoryCheck check,
                                   const std::string& what = "bridge directory");

}  // namespace qx::os::bridge
