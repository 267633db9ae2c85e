// The steps of one receiver's run, in order.
#include "tools/quenstral-flash/receiver_upgrade.h"

#include <iostream>

#include "device/usb_device.h"
#include "package/firmware_catalogue.h"
#include "tools/quenstral-flash/error_codes.h"
#include "tools/quenstral-flash/exit_codes.h"
#include "tools/quenstral-flash/flash_run.h"
#include "tools/quenstral-flash/receiver_failure.h"
#include "tools/quenstral-flash/receiver_link.h"
#include "tools/quenstral-flash/stop_requests.h"

namespace qx::flashtool {

namespace {

// How often the receiver is looked for after its restart.
constexpr uint32_t kReturnPollMs = 100;

DeviceVersions PackageVersions() {
    return {g_firmwareCatalogue.receiverVersion, g_firmwareCatalogue.remoteVersion};
}

// One object serves one run. Query, Flash and RestartAndConfirm follow each other, each going on
// only if the one before succeeded, and every path through Run calls End exactly once. The
// constructor's arguments are kept as references, so they have to outlive the object.
class ReceiverRun {
  public:
    ReceiverRun(const std::string& device, const FlashOptions& options, Reporter& reporter,
                const ReceiverHooks& hooks)
        : device_(device), options_(options), reporter_(reporter), hooks_(hooks) {}

    ReceiverOutcome Run();

  private:
    bool Query();
    bool Flash(UpgradePlan& plan);
    void RestartAndConfirm();
    // The recorded exit code is the one the reporter returns, while the error is kept or dropped
    // by the code passed in. On kExitOk the error becomes null whatever the caller gave.
    void End(int exitCode, const std::string& text, const char* error) {
        outcome_.exitCode = reporter_.Result(exitCode, text, error);
        outcome_.error = exitCode != kExitOk ? error : nullptr;
        outcome_.text = text;
    }
    // Called from two places and passed on at most once: Flash calls it as soon as the images are
    // done, ahead of the restart and the wait, and Run calls it at the end for runs that never
    // came to flashing. The hook may be left empty.
    void PastFlashing() {
        if (hooks_.pastFlashing && !pastFlashingSaid_) {
            pastFlashingSaid_ = true;
            hooks_.pastFlashing();
        }
    }

    const std::string& device_;
    const FlashOptions& options_;
    Reporter& reporter_;
    const ReceiverHooks& hooks_;
    ReceiverOutcome outcome_;
    bool pastFlashingSaid_ = false;
};

ReceiverOutcome ReceiverRun::Run() {
    if (Query()) {
        const FirmwareVersion& receiver = g_firmwareCatalogue.receiverVersion;
        const FirmwareVersion& remote = g_firmwareCatalogue.remoteVersion;
        // outcome_.before can be dereferenced here because Query fills it whenever it returns
        // true.
        Decision decision =
            Decide(receiver, remote, *outcome_.before, {options_.force, options_.allowOlder});
        outcome_.action = decision.action;
        reporter_.DecisionMade(decision,
                               ExplainDecision(decision, receiver, remote, *outcome_.before),
                               options_.dryRun);
        // A dry run ends here even when the decision is to upgrade, so consent is not asked for
        // and nothing is flashed or restarted.
        if (options_.dryRun || decision.action != Action::kUpgrade) {
            End(DecisionExitCode(decision), DecisionSummary(decision, options_.dryRun),
                DecisionError(decision));
        } else {
            UpgradePlan plan = PlanUpgrade(g_firmwareCatalogue);
            // An empty result means go ahead. Unlike pastFlashing, this hook is called without a
            // test, so the caller has to supply it for any run that may upgrade.
            std::optional<Refusal> refusal = hooks_.consent(plan);
            if (refusal) {
                End(refusal->exitCode, refusal->text, refusal->error);
            } else if (Flash(plan)) {
                RestartAndConfirm();
            }
        }
    }
    // Reached on every path, failed ones included, so whoever waits for this hook is not left
    // waiting.
    PastFlashing();
    return outcome_;
}

// The receiver's versions: true to go on.
bool ReceiverRun::Query() {
    DeviceVersions versions;
    int32_t reply = 0;
    UsbOpenFailure failure;
    if (!ReadReceiverVersions(device_, &versions, &reply, &failure)) {
        // Only picks the error code; the text comes from the failure the open recorded.
        bool held = ReceiverIsHeld(device_);
        End(kExitNoReceiver, NoReceiverText(device_, failure),
            held ? errors::kReceiverHeld : errors::kNoReceiver);
        return false;
    }
    // Only 0 and negative results end the run. A positive count goes on, and the reporter is given
    // the count along with the versions.
    if (reply <= 0) {
        End(kExitNoReceiver, UnansweredQueryText(reply), errors::kNoAnswer);
        return false;
    }
    outcome_.before = versions;
    reporter_.Versions(versions, reply);
    return true;
}

// Every image of the plan: true when all were flashed.
bool ReceiverRun::Flash(UpgradePlan& plan) {
    FlashRunResult run = FlashImages(plan, device_, reporter_, hooks_.ownsStops);
    // Set before the result is judged, so a run that failed or was stopped at a later image still
    // records that some were flashed.
    outcome_.imagesFlashed = run.imagesFlashed > 0;
    outcome_.stopped = run.stopped;
    PastFlashing();
    if (!run.flashed) {
        std::string advice = run.stopped ? "" : "; the receiver was not restarted";
        End(kExitNotUpgraded, run.text + advice,
            run.stopped ? errors::kStopped : errors::kFlashFailed);
        return false;
    }
    // Set before the restart, so an interrupt during the long wait is described as coming after
    // the flashing. A run that does not own the stops leaves the interrupt's text alone.
    if (hooks_.ownsStops) {
        SetInterruptOutcome(
            "interrupted after flashing: the receiver's new versions were not confirmed",
            kExitNotUpgraded);
    }
    return true;
}

// Restarts the receiver and waits for it to come back with the package's versions.
void ReceiverRun::RestartAndConfirm() {
    int32_t sent = SendRestart(device_);
    // Any result but 6 ends the run before the wait, which would otherwise run its full time for a
    // restart that was never asked for. The failed open is told apart by USB_OPEN_FAILED; other
    // results are shown as numbers.
    if (sent != 6) {
        std::string why = sent == USB_OPEN_FAILED
                              ? "the receiver did not open"
                              : "the request went out short (result " + std::to_string(sent) + ")";
        End(kExitNotUpgraded, "every image was flashed, but the restart was not sent: " + why,
            errors::kRestartNotSent);
        return;
    }
    reporter_.Restart(sent, "Restart sent; waiting up to " + std::to_string(options_.waitSeconds) +
                                " s for the receiver to come back");
    // A wait of 60 s becomes 60000 ms, with a pause of 100 ms between polls.
    uint32_t timeoutMs = options_.waitSeconds * 1000;
    ReturnResult back = WaitForReturn(device_, PackageVersions(), timeoutMs, kReturnPollMs);
    std::string text = DescribeReturn(back, PackageVersions(), timeoutMs);
    bool confirmed = back.outcome == Return::kConfirmed;
    // Set even when the versions are not the expected ones, and left empty when no full reply
    // came, as back.seen then holds only its defaults.
    if (back.answered) {
        outcome_.after = back.seen;
    }
    // Reported for both outcomes and before End, so the confirmation precedes the run's result.
    reporter_.Confirmation(back.seen, confirmed, Capitalized(text));
    if (!confirmed) {
        End(kExitNotUpgraded, "not confirmed: " + text, errors::kNotConfirmed);
        return;
    }
    End(kExitOk, "Upgraded and confirmed: " + VersionsText(back.seen) + ".", nullptr);
}

}  // namespace

ReceiverOutcome UpgradeReceiver(const std::string& device, const FlashOptions& options,
                                Reporter& reporter, const ReceiverHooks& hooks) {
    return ReceiverRun(device, options, reporter, hooks).Run();
}

Refusal NoTerminalRefusal() {
    return {kExitUsage,
            "no terminal to ask on (stdin is not one): pass --yes to flash without asking",
            errors::kNoTerminal};
}

Refusal DeclinedRefusal() {
    return {kExitNotUpgraded, "not upgraded: the answer was not yes", errors::kDeclined};
}

// The whole line has to match: "yEs" or "yes" with a space after it counts as no. End of input is
// a no as well, and the newline then finishes the prompt's line.
bool ReadYes(std::istream& answers) {
    std::string answer;
    if (!std::getline(answers, answer)) {
        std::cerr << "\n";
        return false;
    }
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

std::string OutcomeWords(const ReceiverOutcome& o, bool dryRun) {
    // Failures come first, so the wording by action below, dry run or not, is used only for
    // kExitOk.
    if (o.exitCode != kExitOk) {
        return OneLine(o.text);
    }
    if (o.action == Action::kUpgrade) {
        return dryRun ? "would be upgraded" : "upgraded and confirmed";
    }
    return "up to date";
}

}  // namespace qx::flashtool
