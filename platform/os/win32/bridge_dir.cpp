// Windows implementation of the bridge's location: a named-pipe prefix per user, and the same
// owner rules for a real folder (the emulator's state folder) read from its DACL.
#include "platform/os/bridge_dir.h"

#include <windows.h>

#include "platform/os/win32/file_security.h"
#include "platform/os/win32/pipe_watch.h"

namespace qx::os::bridge {

namespace {

// Names and checks the place where the bridge's devices are served, which is either a named-pipe
// prefix or a real folder. IsPipePrefix tells the two apart by the leading text, and the checks,
// the creation and the messages branch on it. A prefix is judged by its spelling alone, a folder
// by its attributes, owner and DACL. EnsureBridgeDirectory makes a missing folder and then ends in
// the same CheckBridgeDirectory that callers can use by itself.
constexpr const char kPipeRoot[] = "\\\\.\\pipe\\";
constexpr size_t kMaxPrefixName = 128;

bool IsPipePrefix(const std::string& dir) {
    return dir.rfind(kPipeRoot, 0) == 0;
}

bool IsPrefixCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

DirectoryCheck CheckPipePrefix(const std::string& dir) {
    // sizeof counts the terminating null, so 10 - 1 skips the nine characters of the root. What is
    // left must be 1 to 128 characters long, and a further backslash in it fails the character
    // test below.
    std::string name = dir.substr(sizeof kPipeRoot - 1);
    bool valid = !name.empty() && name.size() <= kMaxPrefixName;
    for (char c : name) {
        valid = valid && IsPrefixCharacter(c);
    }
    return valid ? DirectoryCheck::kOk : DirectoryCheck::kNotDirectory;
}

DirectoryCheck CheckFolder(const std::string& dir) {
    DWORD attributes = GetFileAttributesA(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return DirectoryCheck::kMissing;
    }
    // A link or junction is not followed, as lstat does not follow one.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return DirectoryCheck::kNotDirectory;
    }
    // READ_CONTROL is enough to read the owner and the DACL, and CreateFileA opens a folder only
    // with FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE folder = CreateFileA(dir.c_str(), READ_CONTROL,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return DirectoryCheck::kMissing;
    }
    win32::ObjectAccess access;
    bool read = win32::ReadObjectAccess(folder, &access);
    CloseHandle(folder);
    // A descriptor that cannot be read counts as a wrong owner, so the folder is refused rather
    // than accepted unchecked.
    if (!read || !access.ownedByCurrentUser) {
        return DirectoryCheck::kWrongOwner;
    }
    return access.othersMayRead || access.othersMayWrite ? DirectoryCheck::kOpenToOthers
                                                         : DirectoryCheck::kOk;
}

}  // namespace

std::string DefaultBridgeDirectory() {
    return kPipeRoot + std::string("qxusb-") + win32::CurrentUserSidText();
}

std::string ServedPath(const std::string& dir, const std::string& name) {
    // Joined by a dash because a pipe's name may not contain a backslash: \\.\pipe\qxusb-S-1 and
    // dev0 give \\.\pipe\qxusb-S-1-dev0.
    return dir + "-" + name;
}

bool IsDeviceServed(const std::string& name) {
    std::string path = SocketPath(name);
    return IsPipePrefix(path) && NamedPipeExists(path);
}

std::string UnservedDeviceText(const std::string& name) {
    return "the receiver's driver has no \\\\.\\" + name + " and nothing serves " +
           SocketPath(name) + " (plug the receiver in, or start quenstral-receiver-emulator)";
}

DirectoryCheck CheckBridgeDirectory(const std::string& dir) {
    return IsPipePrefix(dir) ? CheckPipePrefix(dir) : CheckFolder(dir);
}

bool EnsureBridgeDirectory(const std::string& dir) {
    // Only a missing folder is created, and its security is passed in the creating call, so there
    // is no moment at which it exists with inherited access. An existing folder is left as it is
    // and merely checked below; a pipe prefix has nothing to create.
    if (!IsPipePrefix(dir) && GetFileAttributesA(dir.c_str()) == INVALID_FILE_ATTRIBUTES) {
        win32::OwnerOnlySecurity security;
        if (security.Attributes() == nullptr ||
            !CreateDirectoryA(dir.c_str(), security.Attributes())) {
            return false;
        }
    }
    return CheckBridgeDirectory(dir) == DirectoryCheck::kOk;
}

std::string DescribeDirectoryCheck(const std::string& dir, DirectoryCheck check,
                                   const std::string& what) {
    std::string shown = IsPipePrefix(dir) ? dir : win32::WindowsPathText(dir);
    switch (check) {
        case DirectoryCheck::kOk:
            return what + " " + shown + " is usable";
        case DirectoryCheck::kMissing:
            return what + " " + shown + " does not exist and could not be made";
        case DirectoryCheck::kNotDirectory:
            return what + " " + shown +
                   (IsPipePrefix(dir) ? " is not a pipe prefix (\\\\.\\pipe\\ and 1 to 128 "
                                        "letters, digits, -, _ and .)"
                                      : " is not a folder");
        case DirectoryCheck::kWrongOwner:
            return what + " " + shown + " is owned by another user";
        case DirectoryCheck::kOpenToOthers:
            return what + " " + shown + " is open to others (give its owner alone access to it)";
    }
    return what + " " + shown + " is unusable";
}

}  // namespace qx::os::bridge
