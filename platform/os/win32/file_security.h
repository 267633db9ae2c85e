// Who may reach a file, a folder or a pipe on Windows: the user this process runs as, a
// security descriptor for that user alone, and what an object's own descriptor grants others.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace qx::os::win32 {

// The SID of the user this process runs as (its token's user), in binary and in its text form
// ("S-1-5-21-..."); empty when the token cannot be read. Read once, then kept.
const std::vector<BYTE>& CurrentUserSid();
const std::string& CurrentUserSidText();

// True when sid is the user this process runs as.
bool IsCurrentUser(PSID sid);

// The SID of the user the process pid runs as; empty when it cannot be read.
std::vector<BYTE> ProcessUserSid(DWORD pid);

// A security descriptor whose DACL grants the current user alone full access and inherits
// nothing from the folder it is made in: what mode 0600 (0700 for a folder) is on Linux.
class OwnerOnlySecurity {
  public:
    OwnerOnlySecurity();
    ~OwnerOnlySecurity();
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    // Null when the descriptor could not be made: callers then make nothing.
    SECURITY_ATTRIBUTES* Attributes() {
        return attributes_.lpSecurityDescriptor ? &attributes_ : nullptr;
    }

  private:
    SECURITY_ATTRIBUTES attributes_{};
};

// What an open object's descriptor says. "Others" are everyone but its owner, this user, the
// system account and the administrators (who, like root on Linux, can reach anything anyway).
struct ObjectAccess {
    bool ownedByCurrentUser = false;
    bool othersMayRead = false;
    bool othersMayWrite = false;  // write, append, add or delete entries, change owner or rights
};

// Reads handle's owner and DACL (the handle needs READ_CONTROL); false when they cannot be read.
// A missing DACL grants everyone everything.
bool ReadObjectAccess(HANDLE handle, ObjectAccess* out);

// True for a path in the device namespace ("\\.\...", "\\?\...", also with slashes): a pipe, a
// console or a driver, never a file, and not to be opened to find out.
bool IsDeviceNamespacePath(const std::string& path);

// The path with every '/' written as '\', as Windows shows paths.
std::string WindowsPathText(std::string path);

// The system's own text for error (FormatMessageA), without its line end.
std::string ErrorText(DWORD error);

}  // namespace qx::os::win32
