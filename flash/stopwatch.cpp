// Stopwatch on the system clock.
#include "flash/stopwatch.h"

#include <cstdio>

#include "platform/os/time.h"

// Start stores a clock reading, Measure keeps the whole milliseconds since then, and Text formats
// that figure.
void Stopwatch::Reset() {
    startTime = 0;
    text[0] = '\0';
    elapsedMs = 0;
}

void Stopwatch::Start() {
    startTime = qx::os::SystemTimeAsFileTime();
}

int64_t Stopwatch::Measure() {
    int64_t ticks = static_cast<int64_t>(qx::os::SystemTimeAsFileTime() - startTime);
    // Ticks are 100 ns each, so 10000 make one millisecond.
    int64_t ms = ticks / 10000;
    elapsedMs = static_cast<uint32_t>(ms);
    return ms;
}

const char* Stopwatch::Text() {
    // Zero-padded remainder: 2045 ms gives "2.045 s".
    std::snprintf(text, sizeof text, "%u.%03u s", elapsedMs / 1000, elapsedMs % 1000);
    return text;
}
