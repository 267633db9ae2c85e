// One receiver's part of a run: its versions, the decision, the question, the flashing, the
// restart and the confirmation, each ending the receiver's run with its exit code when it
// fails. A bench runs one of these per receiver, side by side.
#pragma once
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "device/device_versions.h"
#include "tools/quenstral-flash/decision.h"
#include "tools/quenstral-flash/options.h"
#include "tools/quenstral-flash/reporter.h"
#include "tools/quenstral-flash/upgrade_plan.h"

namespace qx::flashtool {

// Why a receiver's run ends without flashing: its exit code, last line and errors:: name.
struct Refusal {
    int exitCode = 0;
    std::string text;
    const char* error = nullptr;
};

// The two refusals of the question before flashing: no terminal to ask on, and an answer
// that was not yes.
Refusal NoTerminalRefusal();
Refusal DeclinedRefusal();

// What the run around one receiver decides for it.
struct ReceiverHooks {
    // Asked once the decision is to flash: nothing to go on, else why not.
    std::function<std::optional<Refusal>(const UpgradePlan& plan)> consent;
    // Told once, when the receiver will flash no more (flashed, failed, or never to flash).
    std::function<void()> pastFlashing;
    // Whether the stop requests are this run's to count (false on a bench: see FlashImages).
    bool ownsStops = true;
};

struct ReceiverOutcome {
    int exitCode = 0;
    const char* error = nullptr;  // errors:: name when exitCode is not 0
    std::string text;             // the receiver's last line
    std::optional<DeviceVersions> before;
    std::optional<DeviceVersions> after;  // seen after the restart
    std::optional<Action> action;
    bool imagesFlashed = false;  // at least one image was flashed
    bool stopped = false;        // a stop request ended it between images
};

// Runs the receiver served as device through every step, against the loaded package.
ReceiverOutcome UpgradeReceiver(const std::string& device, const FlashOptions& options,
                                Reporter& reporter, const ReceiverHooks& hooks);

// Reads the answer to the question before flashing: true for y or yes (any case).
bool ReadYes(std::istream& answers);

// A few words on how a receiver ended, for a bench's table.
std::string OutcomeWords(const ReceiverOutcome& outcome, bool dryRun);

}  // namespace qx::flashtool
