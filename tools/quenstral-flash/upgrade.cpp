// The steps of one run, in order, each ending the run with its exit code when it fails.
#include "tools/quenstral-flash/upgrade.h"

#include <iostream>

#include "device/usb_device.h"
#include "firmware/build_key.h"
#include "package/firmware_catalogue.h"
#include "package/package_acceptance.h"
#include "platform/os/bridge_dir.h"
#include "platform/os/command_line.h"
#include "platform/os/terminal.h"
#include "tools/quenstral-flash/exit_codes.h"
#include "tools/quenstral-flash/flash_run.h"
#include "tools/quenstral-flash/package_source.h"
#include "tools/quenstral-flash/receiver_failure.h"
#include "tools/quenstral-flash/receiver_link.h"
#include "tools/quenstral-flash/stop_requests.h"
#include "tools/quenstral-flash/upgrade_plan.h"

namespace qx::flashtool {

namespace {

// How often the receiver is looked for after its restart.
constexpr uint32_t kReturnPollMs = 100;

DeviceVersions PackageVersions() {
    return {g_firmwareCatalogue.receiverVersion, g_firmwareCatalogue.remoteVersion};
}

bool AskToFlash(const UpgradePlan& plan, std::istream& answers) {
    std::cerr << "Flash " << plan.images.size() << " images (" << plan.totalBytes
              << " bytes) now, the remote control first, then the receiver? [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(answers, answer)) {
        std::cerr << "\n";
        return false;
    }
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

// The question before flashing: kExitOk to go on, or the code the run ends with.
int Consent(const FlashOptions& options, const UpgradePlan& plan, Reporter& reporter,
            std::istream& answers) {
    if (options.yes) {
        return kExitOk;
    }
    if (!qx::os::StdinIsTerminal()) {
        return reporter.Result(kExitUsage,
                               "no terminal to ask on (stdin is not one): pass --yes to flash "
                               "without asking");
    }
    if (!AskToFlash(plan, answers)) {
        return reporter.Result(kExitNotUpgraded, "not upgraded: the answer was not yes");
    }
    return kExitOk;
}

// Restarts the receiver and waits for it to come back with the package's versions.
int RestartAndConfirm(const FlashOptions& options, Reporter& reporter) {
    int32_t sent = SendRestart();
    if (sent != 6) {
        std::string why = sent == USB_OPEN_FAILED
                              ? "the receiver did not open"
                              : "the request went out short (result " + std::to_string(sent) + ")";
        return reporter.Result(kExitNotUpgraded,
                               "every image was flashed, but the restart was not sent: " + why);
    }
    reporter.Restart(sent, "Restart sent; waiting up to " + std::to_string(options.waitSeconds) +
                               " s for the receiver to come back");
    uint32_t timeoutMs = options.waitSeconds * 1000;
    ReturnResult back = WaitForReturn(PackageVersions(), timeoutMs, kReturnPollMs);
    std::string text = DescribeReturn(back, PackageVersions(), timeoutMs);
    bool confirmed = back.outcome == Return::kConfirmed;
    reporter.Confirmation(back.seen, confirmed, Capitalized(text));
    if (!confirmed) {
        return reporter.Result(kExitNotUpgraded, "not confirmed: " + text);
    }
    return reporter.Result(kExitOk, "Upgraded and confirmed: " + VersionsText(back.seen) + ".");
}

// The package's signature against what the utilities trust, before anything goes to the
// receiver: kExitOk to go on, or the code the run ends with.
int CheckSignature(const FlashOptions& options, const std::string& path, Reporter& reporter) {
    PackageAcceptance acceptance =
        AcceptPackage(g_firmwarePackage, &BuildPublicKey(), options.requireSignature);
    for (const std::string& note : acceptance.notes) {
        reporter.Warning(note);
    }
    const SignatureCheck& check = acceptance.check;
    reporter.Signature({SignatureStatusName(check.status),
                        check.hasKeyId ? KeyIdText(check.keyId) : std::string(), check.keyOrigin,
                        acceptance.signatureRequired, DescribeSignatureCheck(check)});
    if (!acceptance.usable) {
        return reporter.Result(kExitNoPackage,
                               "no usable package: " + path + ": " + acceptance.refusal);
    }
    if (check.status == SignatureStatus::kUnsigned) {
        reporter.Warning(
            "warning: unsigned package: nothing proves where it comes from "
            "(--require-signature refuses such a package)");
    }
    return kExitOk;
}

// The receiver's versions into *device: kExitOk, or the code the run ends with.
int QueryReceiver(Reporter& reporter, DeviceVersions* device) {
    int32_t reply = 0;
    UsbOpenFailure failure;
    if (!ReadReceiverVersions(device, &reply, &failure)) {
        return reporter.Result(kExitNoReceiver, NoReceiverText(failure));
    }
    if (reply <= 0) {
        return reporter.Result(kExitNoReceiver, UnansweredQueryText(reply));
    }
    reporter.Versions(*device, reply);
    return kExitOk;
}

// The welcome page's rule on the package's and the receiver's versions, and why.
Decision DecideAndSay(const FlashOptions& options, const DeviceVersions& device,
                      Reporter& reporter) {
    const FirmwareVersion& receiver = g_firmwareCatalogue.receiverVersion;
    const FirmwareVersion& remote = g_firmwareCatalogue.remoteVersion;
    Decision decision = Decide(receiver, remote, device, options.force);
    reporter.DecisionMade(decision, ExplainDecision(decision, receiver, remote, device),
                          options.dryRun);
    return decision;
}

int Flash(const FlashOptions& options, UpgradePlan& plan, Reporter& reporter) {
    FlashRunResult run = FlashImages(plan, reporter);
    if (!run.flashed) {
        std::string advice = run.stopped ? "" : "; the receiver was not restarted";
        return reporter.Result(kExitNotUpgraded, run.text + advice);
    }
    SetInterruptOutcome(
        "interrupted after flashing: the receiver's new versions were not confirmed",
        kExitNotUpgraded);
    return RestartAndConfirm(options, reporter);
}

}  // namespace

int RunUpgrade(const FlashOptions& options, Reporter& reporter, std::istream& answers) {
    if (!options.bridgeDir.empty()) {
        qx::os::bridge::SetBridgeDirectory(options.bridgeDir);
    }
    std::string path, error;
    if (!LoadUpgradePackage(options.package, qx::os::ExecutablePath(), &path, &error)) {
        return reporter.Result(kExitNoPackage, "no usable package: " + error);
    }
    UpgradePlan plan = PlanUpgrade(g_firmwareCatalogue);
    reporter.Package({path, g_firmwareCatalogue.receiverVersion, g_firmwareCatalogue.remoteVersion,
                      static_cast<int>(plan.images.size()), plan.totalBytes});
    int signature = CheckSignature(options, path, reporter);
    if (signature != kExitOk) {
        return signature;
    }
    DeviceVersions device;
    int queried = QueryReceiver(reporter, &device);
    if (queried != kExitOk) {
        return queried;
    }
    Decision decision = DecideAndSay(options, device, reporter);
    if (options.dryRun || decision.action != Action::kUpgrade) {
        return reporter.Result(DecisionExitCode(decision),
                               DecisionSummary(decision, options.dryRun));
    }
    int consent = Consent(options, plan, reporter, answers);
    if (consent != kExitOk) {
        return consent;
    }
    return Flash(options, plan, reporter);
}

}  // namespace qx::flashtool
