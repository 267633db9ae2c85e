// Stopping a process cleanly on its stop requests (SIGINT, SIGTERM, and for a program that
// asks for it SIGHUP; Ctrl-C, a close request and the closing of a console): they are taken by
// one waiting thread instead of interrupting whatever runs.
#pragma once

namespace qx::os {

// Which requests stop the process: an interrupt and a termination request, or the terminal
// hanging up as well (a closed terminal or SSH session).
enum class StopRequests { kInterruptAndTerminate, kAlsoHangUp };

// Holds the stop requests back from the calling thread and from every thread it starts
// afterwards, so that only WaitForStopSignal takes them. Call on the main thread before any
// thread is started. False when that cannot be set up; nothing has changed then.
bool BlockStopSignals(StopRequests which = StopRequests::kInterruptAndTerminate);

// Blocks the calling thread until a stop request arrives (BlockStopSignals must have
// succeeded) and returns its number: SIGINT (2), SIGTERM (15) or, when asked for, SIGHUP (1).
// One request wakes one call.
// On Windows the console's control events are the requests: Ctrl-C is SIGINT; Ctrl-Break, the
// console closing, log-off and shut-down are SIGTERM (after the last three the system ends the
// process a few seconds later, so a program stops quickly when it gets one).
int WaitForStopSignal();

// The number WaitForStopSignal returns for a hang-up.
inline constexpr int kHangUpSignal = 1;

}  // namespace qx::os
