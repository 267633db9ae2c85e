// SIGINT and SIGTERM as a stop request: blocked in every thread and taken by one waiting call.
#pragma once

namespace qx::usbbridge {

// Blocks SIGINT and SIGTERM for the calling thread and every thread it starts later; call
// it first thing in main.
void BlockStopSignals();
// Waits until SIGINT or SIGTERM arrives and returns its number.
int WaitForStopSignal();

}  // namespace qx::usbbridge
