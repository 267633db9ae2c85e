// The system time's units and epoch, against the C++ library's clock.
#include "platform/os/time.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qx::os {
namespace {

// 100-nanosecond intervals from 1601-01-01 to the standard clock's now.
int64_t StandardClockAsFileTime() {
    // 100 ns intervals between 1601-01-01 and 1970-01-01.
    constexpr int64_t kEpochDelta = 116444736000000000;
    auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count() * 10 +
           kEpochDelta;
}

TEST(SystemTimeTest, IsTheStandardClocksInstantIn100NanosecondsSince1601) {
    int64_t before = StandardClockAsFileTime();
    int64_t now = static_cast<int64_t>(SystemTimeAsFileTime());
    int64_t after = StandardClockAsFileTime();
    // A second of slack for clocks of coarse resolution; a wrong epoch or unit is far off.
    constexpr int64_t kSecond = 10000000;
    EXPECT_GE(now, before - kSecond);
    EXPECT_LE(now, after + kSecond);
}

}  // namespace
}  // namespace qx::os
