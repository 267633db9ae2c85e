// SIGINT, SIGTERM and SIGHUP for quenstral-flash. Once the first image's prep request is
// about to go out, a signal never abandons an image half way: it asks the upgrade to stop
// after the current image, and so does every later signal. Before that moment, and outside
// flashing, a signal ends the program at once.
#pragma once
#include <cstdint>

namespace qx::flashtool {

// Blocks the three signals in every thread and starts the thread that takes them. Call first
// in main, before any other thread starts. False when that cannot be done.
bool StartStopRequests();

// What a signal that ends the program prints (after "quenstral-flash: ") and exits with; text
// must live for the whole run. At first: "interrupted; nothing was flashed" and
// kExitInterrupted.
void SetInterruptOutcome(const char* text, int exitCode);

// Between EnterFlashing and LeaveFlashing, signals are counted instead of ending the program,
// from the moment CommitToSending is called: until then nothing has reached the receiver and a
// signal still ends the program at once.
void EnterFlashing();
void LeaveFlashing();

// Called by the thread that is about to write the first prep request. Returns when it may go
// on; never returns when a signal has already begun to end the program, so that nothing more
// is sent.
void CommitToSending();

// Signals taken while flashing, so far, and whether one of them was a hang-up (the terminal
// is gone).
uint32_t StopRequestCount();
bool HungUp();

// Called on the signal thread when a signal is counted (for instance to wake the flash loop).
void SetStopRequestHook(void (*hook)());

}  // namespace qx::flashtool
