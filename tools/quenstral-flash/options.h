// The command line of quenstral-flash.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qx::flashtool {

struct FlashOptions {
    std::string package;  // empty: the package appended to this program or to quenstral-upgrade
    bool yes = false;
    bool force = false;
    bool allowOlder = false;  // flash even where it puts older firmware on a part
    bool dryRun = false;
    bool json = false;
    bool requireSignature = false;  // refuse an unsigned package
    bool list = false;              // list the receivers on the bridge, and nothing else
    bool all = false;               // upgrade every receiver on the bridge at once
    bool version = false;           // say the program's version and the package's, and end
    std::string device = "QXUSB-0";
    std::string bridgeDir;                // empty: the user's bridge directory
    uint32_t waitSeconds = 30;            // for the receiver to come back after its restart
    uint32_t waitForReceiverSeconds = 0;  // for the receiver to arrive first; 0: not at all
};

// The text --help ends with: the exit codes.
const char* ExitCodeHelp();

// Parses argv into *options. No value: go on. A value: exit with it at once (0 after --help
// printed on stdout, kExitUsage after one line on stderr).
std::optional<int> ParseOptions(int argc, const char* const* argv, FlashOptions* options);

}  // namespace qx::flashtool
