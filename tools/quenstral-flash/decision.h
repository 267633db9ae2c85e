// Whether to upgrade, by the wizard's welcome-page rule, and the words that explain it.
#pragma once
#include <string>
#include <vector>

#include "device/device_versions.h"
#include "package/firmware_version.h"

namespace qx::flashtool {

enum class Action {
    kUpgrade,          // flash the remote-control group, then the receiver group
    kNothingToDo,      // both parts run the package's versions or newer
    kNoRemoteControl,  // the receiver reports no remote control: it can't be upgraded now
};

struct Decision {
    Action action = Action::kNothingToDo;
    bool remoteReported = false;
    bool receiverOlder = false;
    // Compared only when the remote control is reported.
    bool remoteOlder = false;
    // --force turned a kNothingToDo or kNoRemoteControl into kUpgrade.
    bool forced = false;
};

// The package versions against those the receiver reports: with a remote control reported
// and either part older, upgrade; with none reported, no upgrade. --force upgrades anyway.
Decision Decide(const FirmwareVersion& packageReceiver, const FirmwareVersion& packageRemote,
                const DeviceVersions& device, bool force);

// "upgrade", "nothing-to-do" or "no-remote-control".
const char* ActionName(Action action);

// The lines that say which part is older and what follows.
std::vector<std::string> ExplainDecision(const Decision& decision,
                                         const FirmwareVersion& packageReceiver,
                                         const FirmwareVersion& packageRemote,
                                         const DeviceVersions& device);

// The last line of a run that stops at the decision (a dry run, or nothing to flash).
std::string DecisionSummary(const Decision& decision, bool dryRun);

// The exit code of a run that stops at the decision (a dry run, or nothing to flash).
int DecisionExitCode(const Decision& decision);

}  // namespace qx::flashtool
