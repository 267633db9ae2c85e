// Stopping a server process cleanly on SIGINT and SIGTERM: the signals are taken by one
// waiting thread instead of interrupting whatever runs.
#pragma once

namespace qx::os {

// Blocks SIGINT and SIGTERM in the calling thread and in every thread it starts afterwards.
// Call before any thread is started. False when the mask cannot be set.
bool BlockStopSignals();

// Waits until SIGINT or SIGTERM arrives (they must be blocked) and returns its number.
int WaitForStopSignal();

}  // namespace qx::os
