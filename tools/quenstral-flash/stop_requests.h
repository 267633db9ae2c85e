// SIGINT and SIGTERM for quenstral-flash. While images are being flashed a signal never
// abandons one half way: it asks the upgrade to stop after the current image, and so does
// every later signal. Outside that, a signal ends the program at once.
#pragma once
#include <cstdint>

namespace qx::flashtool {

// Blocks both signals in every thread and starts the thread that takes them. Call first in
// main, before any other thread starts. False when that cannot be done.
bool StartStopRequests();

// What a signal outside flashing prints (after "quenstral-flash: ") and exits with; text must
// live for the whole run. At first: "interrupted; nothing was flashed" and kExitInterrupted.
void SetInterruptOutcome(const char* text, int exitCode);

// Between EnterFlashing and LeaveFlashing, signals are counted instead of ending the program.
void EnterFlashing();
void LeaveFlashing();

// Signals taken while flashing, so far.
uint32_t StopRequestCount();

// Called on the signal thread when a signal is counted (for instance to wake the flash loop).
void SetStopRequestHook(void (*hook)());

}  // namespace qx::flashtool
