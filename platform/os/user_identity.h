// Who this process runs as, and whether another process runs as the same user: what each side
// of the driver bridge checks of the other. Every call may be made from any thread.
#pragma once
#include <cstdint>
#include <string>

namespace qx::os {

// The user this process runs as, in the system's text form: the numeric uid on Linux, the SID
// ("S-1-5-21-...") on Windows. Empty when it cannot be read.
std::string CurrentUserId();

// True when the process pid runs as the user this process runs as; false also when pid is no
// process or cannot be asked.
bool RunsAsCurrentUser(uint32_t pid);

}  // namespace qx::os
