// Win32 implementation of the time services: Sleep, GetTickCount, GetSystemTimeAsFileTime.
#include "platform/os/time.h"

#include <windows.h>

namespace qx::os {

void SleepMs(uint32_t ms) {
    Sleep(ms);
}

uint32_t TickCount() {
    return GetTickCount();
}

uint64_t SystemTimeAsFileTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace qx::os
