// Linux implementation of the user identity: getuid, and the owner of /proc/PID.
#include "platform/os/user_identity.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qx::os {

std::string CurrentUserId() {
    return std::to_string(getuid());
}

bool RunsAsCurrentUser(uint32_t pid) {
    struct stat st {};
    std::string path = "/proc/" + std::to_string(pid);
    return pid != 0 && stat(path.c_str(), &st) == 0 && st.st_uid == getuid();
}

}  // namespace qx::os
