// Time services the system relies on: sleeps, a wrapping millisecond tick and UTC system time.
// Every call may be made from any thread and never fails.
#pragma once
#include <cstdint>

namespace qx::os {

// Blocks the calling thread for at least ms milliseconds, also when a signal interrupts it.
void SleepMs(uint32_t ms);

// Milliseconds since an arbitrary start, as a 32-bit count that wraps after about 49.7 days.
// Differences taken as unsigned 32-bit values stay correct across the wrap. It never goes back,
// whatever is done to the system clock.
uint32_t TickCount();

// The current UTC time in 100-nanosecond intervals since 1601-01-01, as the system's stopwatch
// expects. It follows the system clock, so it can jump when the clock is set.
uint64_t SystemTimeAsFileTime();

}  // namespace qx::os
