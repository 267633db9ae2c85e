// The upgrade decision: the welcome page's rule applied to the package's and the receiver's
// versions, with --force and --allow-older on top.
#include "tools/quenstral-flash/decision.h"

#include "tools/quenstral-flash/error_codes.h"
#include "tools/quenstral-flash/exit_codes.h"

namespace qx::flashtool {

namespace {

// "Receiver firmware 1.21.00 is older than the package's 1.22.04."
std::string Comparison(const char* part, const FirmwareVersion& device,
                       const FirmwareVersion& package, bool older, bool newer) {
    std::string start = std::string(part) + " firmware " + device.Text();
    // Neither flag set means the versions are equal, so the package's number isn't repeated.
    if (!older && !newer) {
        return start + " is the package's version.";
    }
    return start + (older ? " is older" : " is newer") + " than the package's " + package.Text() +
           ".";
}

// Which parts a flash would give older firmware.
std::string NewerParts(const Decision& d) {
    // Needs at least one of the two flags set: with neither, it would name the remote control. The
    // verb is part of the text because two parts take "run" and one takes "runs".
    if (d.receiverNewer && d.remoteNewer) {
        return "the receiver and its remote control run";
    }
    return d.receiverNewer ? "the receiver runs" : "the remote control runs";
}

std::string Outcome(const Decision& d) {
    switch (d.action) {
        case Action::kNoRemoteControl:
            return "It can't be upgraded now: press the Menu button on the remote control, then "
                   "run quenstral-flash again (or pass --force).";
        case Action::kNothingToDo:
            // Reached when nothing is older but something is newer, such as receiver 1.23.00 with
            // remote control 1.20.05 against a package of 1.22.04 and 1.20.05, with no overrides.
            if (d.receiverNewer || d.remoteNewer) {
                return "Up to date: " + NewerParts(d) +
                       " newer firmware than the package (flashing it would be a downgrade: "
                       "pass --allow-older for that).";
            }
            return "Up to date: the receiver and its remote control run the package's versions "
                   "(pass --force to flash all the same).";
        case Action::kDowngrade:
            return "Downgrade: " + NewerParts(d) +
                   " newer firmware than the package, which flashing would replace with older "
                   "firmware; pass --allow-older to flash it all the same.";
        case Action::kUpgrade:
            break;
    }
    // Tested before forced, since --force with --allow-older can set both, and the user should
    // then read that firmware gets older.
    if (d.downgrade) {
        return "Downgrade allowed (--allow-older): the remote control first, then the receiver.";
    }
    if (d.forced) {
        return "Upgrade forced (--force): the remote control first, then the receiver.";
    }
    return "Upgrade: the remote control first, then the receiver.";
}

}  // namespace

// Compares each part both ways, works out whether to flash, then lets a newer part block that
// unless --allow-older is given. Against a package of 1.22.04 and 1.20.05, a device at 1.21.00 and
// 1.19.07 gives kUpgrade. One at 1.21.00 and 2.00.00 gives kDowngrade, because a flash covers both
// parts and the remote control would go back.
Decision Decide(const FirmwareVersion& packageReceiver, const FirmwareVersion& packageRemote,
                const DeviceVersions& device, const Overrides& overrides) {
    Decision d;
    d.remoteReported = IsRemoteControlDetected(device.remoteControl);
    d.receiverOlder = IsNewerThan(packageReceiver, device.receiver);
    d.receiverNewer = IsNewerThan(device.receiver, packageReceiver);
    // An undetected remote control is neither older nor newer, so its meaningless version can't
    // start or block a flash.
    d.remoteOlder = d.remoteReported && IsNewerThan(packageRemote, device.remoteControl);
    d.remoteNewer = d.remoteReported && IsNewerThan(device.remoteControl, packageRemote);
    bool newer = d.receiverNewer || d.remoteNewer;
    // One older part is enough, but without a reported remote control even an older receiver isn't
    // flashed unless forced.
    bool flash = d.remoteReported && (d.receiverOlder || d.remoteOlder);
    // --allow-older alone never flashes a receiver that reports no remote control.
    bool olderAllowed = newer && overrides.allowOlder && d.remoteReported;
    // Entered just when the versions alone call for no flash, so --force on a device that is due
    // an upgrade anyway doesn't mark it as forced. --force also gets past a missing remote
    // control.
    if (!flash && (overrides.force || olderAllowed)) {
        flash = true;
        d.forced = overrides.force;
    }
    if (!flash) {
        d.action = d.remoteReported ? Action::kNothingToDo : Action::kNoRemoteControl;
    } else if (newer && !overrides.allowOlder) {
        // --force doesn't lift this: a receiver at 1.23.00 with --force alone ends here, and needs
        // --allow-older to be flashed.
        d.action = Action::kDowngrade;
    } else {
        d.action = Action::kUpgrade;
        // True when the permitted flash replaces newer firmware in at least one part, even if the
        // other part gets an upgrade.
        d.downgrade = newer;
    }
    return d;
}

const char* ActionName(Action action) {
    switch (action) {
        case Action::kUpgrade:
            return "upgrade";
        case Action::kNothingToDo:
            return "nothing-to-do";
        case Action::kNoRemoteControl:
            return "no-remote-control";
        case Action::kDowngrade:
            return "downgrade";
    }
    // Reached for a value outside the enumeration; the switch has no default, so compilers can
    // warn when a new action isn't handled.
    return "unknown";
}

std::vector<std::string> ExplainDecision(const Decision& decision,
                                         const FirmwareVersion& packageReceiver,
                                         const FirmwareVersion& packageRemote,
                                         const DeviceVersions& device) {
    std::vector<std::string> lines;
    // The result is three lines in fixed order: the receiver, the remote control or its absence,
    // then the outcome. The flags must come from Decide on these same versions, or the wording and
    // the numbers would disagree.
    lines.push_back(Comparison("Receiver", device.receiver, packageReceiver, decision.receiverOlder,
                               decision.receiverNewer));
    if (decision.remoteReported) {
        lines.push_back(Comparison("Remote control", device.remoteControl, packageRemote,
                                   decision.remoteOlder, decision.remoteNewer));
    } else {
        lines.push_back("The receiver reports no remote control.");
    }
    lines.push_back(Outcome(decision));
    return lines;
}

std::string DecisionSummary(const Decision& decision, bool dryRun) {
    // Used by the refusals, which read for example "dry run: not upgraded: it would be a
    // downgrade".
    std::string prefix = dryRun ? "dry run: " : "";
    switch (decision.action) {
        case Action::kUpgrade:
            return "Dry run: an upgrade would flash the remote control, then the receiver.";
        case Action::kNothingToDo:
            return dryRun ? "Dry run: nothing to do." : "Nothing to do.";
        case Action::kNoRemoteControl:
            return prefix + "not upgraded: the receiver reports no remote control";
        case Action::kDowngrade:
            return prefix + "not upgraded: it would be a downgrade";
    }
    return prefix + "not upgraded";
}

int DecisionExitCode(const Decision& decision) {
    // Having nothing to do counts as success, so a script can run the tool again on an up-to-date
    // receiver without seeing a failure.
    bool refused =
        decision.action == Action::kNoRemoteControl || decision.action == Action::kDowngrade;
    return refused ? kExitNotUpgraded : kExitOk;
}

// Null for kUpgrade and kNothingToDo, so callers must check before using it as text. The actions
// given an error here are the ones DecisionExitCode refuses; a new refusal has to be added to
// both.
const char* DecisionError(const Decision& decision) {
    if (decision.action == Action::kNoRemoteControl) {
        return errors::kNoRemoteControl;
    }
    return decision.action == Action::kDowngrade ? errors::kDowngrade : nullptr;
}

}  // namespace qx::flashtool
