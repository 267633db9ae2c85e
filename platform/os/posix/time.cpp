// Linux implementation of the time services (clock_gettime, nanosleep).
#include "platform/os/time.h"

#include <cerrno>
#include <ctime>

namespace qx::os {

// Splits ms so that the nanosecond part stays below one second, as nanosleep requires: 1500 gives
// 1 s and 500000000 ns.
void SleepMs(uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the unslept time back into left, so a retry after a signal waits only for
    // the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

uint32_t TickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Keeps the low 32 bits: 4294967301 ms becomes 5.
    return static_cast<uint32_t>(ms);
}

uint64_t SystemTimeAsFileTime() {
    // Seconds between 1601-01-01 and 1970-01-01.
    constexpr uint64_t kEpochDelta = 11644473600ull;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<uint64_t>(now.tv_sec) + kEpochDelta) * 10000000ull +
           static_cast<uint64_t>(now.tv_nsec) / 100u;
}

}  // namespace qx::os
