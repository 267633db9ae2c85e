// Windows implementation of the user identity: the token's user SID, of this process and of
// another one.
#include "platform/os/user_identity.h"

#include "platform/os/win32/file_security.h"

namespace qx::os {

std::string CurrentUserId() {
    return win32::CurrentUserSidText();
}

bool RunsAsCurrentUser(uint32_t pid) {
    std::vector<BYTE> owner = pid != 0 ? win32::ProcessUserSid(pid) : std::vector<BYTE>();
    return !owner.empty() && win32::IsCurrentUser(owner.data());
}

}  // namespace qx::os
