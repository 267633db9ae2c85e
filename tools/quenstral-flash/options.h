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
    bool dryRun = false;
    bool json = false;
    bool requireSignature = false;  // refuse an unsigned package
    std::string bridgeDir;          // empty: the user's bridge directory
    uint32_t waitSeconds = 30;      // for the receiver to come back after its restart
};

// The text --help ends with: the exit codes.
const char* ExitCodeHelp();

// Parses argv into *options. No value: go on. A value: exit with it at once (0 after --help
// printed on stdout, kExitUsage after one line on stderr).
std::optional<int> ParseOptions(int argc, const char* const* argv, FlashOptions* options);

}  // namespace qx::flashtool
