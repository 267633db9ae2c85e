// The daemon's command line: --vid, --pid, --interface, --pipe, --device, --bridge-dir and
// --trace.
#pragma once
#include <string>

#include "tools/quenstral-usb-bridge/bridge_daemon.h"

namespace qx::usbbridge {

struct BridgeOptions {
    DaemonOptions daemon;
    std::string traceFile;
};

enum class ParseOutcome { kRun, kHelp, kError };

// kHelp: *message is the usage text (or the version line) to print; kError: *message is one line
// saying what is wrong and what to do.
ParseOutcome ParseBridgeOptions(int argc, const char* const* argv, BridgeOptions* out,
                                std::string* message);

}  // namespace qx::usbbridge
