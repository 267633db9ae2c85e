// The upgrade decision: the welcome page's rule applied to the package's and the receiver's
// versions, with --force on top.
#include "tools/quenstral-flash/decision.h"

#include "tools/quenstral-flash/exit_codes.h"

namespace qx::flashtool {

namespace {

// "Receiver firmware 1.21.00 is older than the package's 1.22.04."
std::string Comparison(const char* part, const FirmwareVersion& device,
                       const FirmwareVersion& package, bool older) {
    return std::string(part) + " firmware " + device.Text() +
           (older ? " is older than the package's " : " is not older than the package's ") +
           package.Text() + ".";
}

std::string Outcome(const Decision& d) {
    if (d.action == Action::kNoRemoteControl) {
        return "It can't be upgraded now: press the Menu button on the remote control, then "
               "run quenstral-flash again (or pass --force).";
    }
    if (d.action == Action::kNothingToDo) {
        return "Nothing to do: the receiver and its remote control are up to date (pass "
               "--force to flash all the same).";
    }
    if (d.forced) {
        return "Upgrade forced (--force): the remote control first, then the receiver.";
    }
    return "Upgrade: the remote control first, then the receiver.";
}

}  // namespace

Decision Decide(const FirmwareVersion& packageReceiver, const FirmwareVersion& packageRemote,
                const DeviceVersions& device, bool force) {
    Decision d;
    d.remoteReported = IsRemoteControlDetected(device.remoteControl);
    d.receiverOlder = IsNewerThan(packageReceiver, device.receiver);
    d.remoteOlder = d.remoteReported && IsNewerThan(packageRemote, device.remoteControl);
    if (!d.remoteReported) {
        d.action = Action::kNoRemoteControl;
    } else if (d.receiverOlder || d.remoteOlder) {
        d.action = Action::kUpgrade;
    }
    if (force && d.action != Action::kUpgrade) {
        d.action = Action::kUpgrade;
        d.forced = true;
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
    }
    return "unknown";
}

std::vector<std::string> ExplainDecision(const Decision& decision,
                                         const FirmwareVersion& packageReceiver,
                                         const FirmwareVersion& packageRemote,
                                         const DeviceVersions& device) {
    std::vector<std::string> lines;
    lines.push_back(
        Comparison("Receiver", device.receiver, packageReceiver, decision.receiverOlder));
    if (decision.remoteReported) {
        lines.push_back(Comparison("Remote control", device.remoteControl, packageRemote,
                                   decision.remoteOlder));
    } else {
        lines.push_back("The receiver reports no remote control.");
    }
    lines.push_back(Outcome(decision));
    return lines;
}

std::string DecisionSummary(const Decision& decision, bool dryRun) {
    std::string prefix = dryRun ? "dry run: " : "";
    switch (decision.action) {
        case Action::kUpgrade:
            return "Dry run: an upgrade would flash the remote control, then the receiver.";
        case Action::kNothingToDo:
            return dryRun ? "Dry run: nothing to do." : "Nothing to do.";
        case Action::kNoRemoteControl:
            break;
    }
    return prefix +
           "not upgraded: the receiver reports no remote control; press the Menu button on the "
           "remote control and try again";
}

int DecisionExitCode(const Decision& decision) {
    if (decision.action == Action::kNoRemoteControl) {
        return kExitNotUpgraded;
    }
    return kExitOk;
}

}  // namespace qx::flashtool
