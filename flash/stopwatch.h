// Stopwatch: elapsed wall-clock milliseconds since a start, and their text "s.mmm s".
#pragma once
#include <cstdint>

class Stopwatch {
  public:
    Stopwatch() { Reset(); }

    // Start time 0, elapsed time 0, text empty.
    void Reset();

    // Takes the current system time as the start.
    void Start();

    // Milliseconds since Start, truncated toward zero; keeps their low 32 bits in elapsedMs.
    // It follows the system clock: a clock set back gives a negative result.
    int64_t Measure();

    uint32_t ElapsedMs() const { return elapsedMs; }

    // Writes elapsedMs as "%d.%03d s" (41,250 ms reads "41.250 s") into text and returns it; the
    // text stays valid until the next Text call or the stopwatch's end.
    const char* Text();

    // UTC system time in 100-nanosecond intervals (the low word first in memory on this host).
    uint64_t startTime;
    char text[32];
    uint32_t elapsedMs;
};
