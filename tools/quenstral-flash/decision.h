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
    kDowngrade,        // flashing would put older firmware on a part: only with --allow-older
};

struct Decision {
    Action action = Action::kNothingToDo;
    bool remoteReported = false;
    bool receiverOlder = false;
    bool receiverNewer = false;
    // Compared only when the remote control is reported.
    bool remoteOlder = false;
    bool remoteNewer = false;
    // --force turned a kNothingToDo or kNoRemoteControl into kUpgrade.
    bool forced = false;
    // The upgrade puts older firmware on a part (allowed by --allow-older).
    bool downgrade = false;
};

// The command line's say in the decision.
struct Overrides {
    bool force = false;       // flash even when up to date, or with no remote control
    bool allowOlder = false;  // flash even where that puts older firmware on a part
};

// The package versions against those the receiver reports: with a remote control reported
// and either part older, upgrade; with none reported, no upgrade; --force upgrades anyway.
// A flash that would leave a part with older firmware than it runs is a downgrade, refused
// unless --allow-older, which also flashes a receiver that runs newer firmware.
Decision Decide(const FirmwareVersion& packageReceiver, const FirmwareVersion& packageRemote,
                const DeviceVersions& device, const Overrides& overrides);

// "upgrade", "nothing-to-do", "no-remote-control" or "downgrade".
const char* ActionName(Action action);

// The lines that say which part is older or newer and what follows.
std::vector<std::string> ExplainDecision(const Decision& decision,
                                         const FirmwareVersion& packageReceiver,
                                         const FirmwareVersion& packageRemote,
                                         const DeviceVersions& device);

// The last line of a run that stops at the decision (a dry run, or nothing to flash). It
// repeats none of the advice ExplainDecision gave.
std::string DecisionSummary(const Decision& decision, bool dryRun);

// The exit code of a run that stops at the decision (a dry run, or nothing to flash), and the
// machine-readable name of a refusal (null when it is none).
int DecisionExitCode(const Decision& decision);
const char* DecisionError(const Decision& decision);

}  // namespace qx::flashtool
