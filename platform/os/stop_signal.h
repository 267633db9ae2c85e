// Stopping a server process cleanly on the two stop requests (SIGINT, SIGTERM; Ctrl-C and a
// close request on a console): they are taken by one waiting thread instead of interrupting
// whatever runs.
#pragma once

namespace qx::os {

// Holds the stop requests back from the calling thread and from every thread it starts
// afterwards, so that only WaitForStopSignal takes them. Call on the main thread before any
// thread is started. False when that cannot be set up; nothing has changed then.
bool BlockStopSignals();

// Blocks the calling thread until a stop request arrives (BlockStopSignals must have
// succeeded) and returns its number: SIGINT (2) or SIGTERM (15). One request wakes one call.
// On Windows the console's control events are the requests: Ctrl-C is SIGINT; Ctrl-Break, the
// console closing, log-off and shut-down are SIGTERM (after the last three the system ends the
// process a few seconds later, so a program stops quickly when it gets one).
int WaitForStopSignal();

}  // namespace qx::os
