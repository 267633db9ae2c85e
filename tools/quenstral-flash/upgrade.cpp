// The steps of one run, in order, each ending the run with its exit code when it fails.
#include "tools/quenstral-flash/upgrade.h"

#include <iostream>

#include "firmware/build_key.h"
#include "package/firmware_catalogue.h"
#include "package/package_acceptance.h"
#include "platform/os/bridge_dir.h"
#include "platform/os/command_line.h"
#include "platform/os/terminal.h"
#include "tools/quenstral-flash/arrival_wait.h"
#include "tools/quenstral-flash/error_codes.h"
#include "tools/quenstral-flash/exit_codes.h"
#include "tools/quenstral-flash/fleet.h"
#include "tools/quenstral-flash/package_source.h"
#include "tools/quenstral-flash/receiver_listing.h"
#include "tools/quenstral-flash/receiver_upgrade.h"
#include "tools/quenstral-flash/upgrade_plan.h"

namespace qx::flashtool {

namespace {

// Takes a run from its options to an exit code: listing, package and signature, then a whole bench
// or one receiver. A step that fails has already reported its result, so its code is simply passed
// up. The package is loaded into globals that the later steps read, so loading precedes planning,
// the signature check and flashing. For one receiver, the question before flashing is handed down
// as a hook and asked only once the decision is to flash.
bool AskToFlash(const UpgradePlan& plan, std::istream& answers) {
    std::cerr << "Flash " << plan.images.size() << " images (" << plan.totalBytes
              << " bytes) now, the remote control first, then the receiver? [y/N] " << std::flush;
    return ReadYes(answers);
}

// The question before flashing one receiver: nothing to go on, else why not.
std::optional<Refusal> Consent(const FlashOptions& options, const UpgradePlan& plan,
                               std::istream& answers) {
    // Tested first, so that a run with this option needs no terminal.
    if (options.yes) {
        return std::nullopt;
    }
    // Without a terminal the run is refused rather than left reading an answer from a pipe or
    // file.
    if (!qx::os::StdinIsTerminal()) {
        return NoTerminalRefusal();
    }
    if (!AskToFlash(plan, answers)) {
        return DeclinedRefusal();
    }
    return std::nullopt;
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
    // Reported before the refusal below, so the user sees the finding in either case.
    reporter.Signature({SignatureStatusName(check.status),
                        check.hasKeyId ? KeyIdText(check.keyId) : std::string(), check.keyOrigin,
                        acceptance.signatureRequired, DescribeSignatureCheck(check)});
    if (!acceptance.usable) {
        return reporter.Result(kExitNoPackage,
                               "no usable package: " + path + ": " + acceptance.refusal,
                               errors::kSignature);
    }
    // Reached only by a usable package, so this warns without ending the run.
    if (check.status == SignatureStatus::kUnsigned) {
        reporter.Warning(
            "warning: unsigned package: nothing proves where it comes from "
            "(--require-signature refuses such a package)");
    }
    return kExitOk;
}

// The package loaded, said and its signature checked: kExitOk, or the code the run ends with.
int PreparePackage(const FlashOptions& options, Reporter& reporter) {
    std::string path, error;
    if (!LoadUpgradePackage(options.package, qx::os::ExecutablePath(), &path, &error)) {
        return reporter.Result(kExitNoPackage, "no usable package: " + error, errors::kNoPackage);
    }
    // This plan supplies the image count and total bytes for the report.
    UpgradePlan plan = PlanUpgrade(g_firmwareCatalogue);
    reporter.Package({path, g_firmwareCatalogue.receiverVersion, g_firmwareCatalogue.remoteVersion,
                      static_cast<int>(plan.images.size()), plan.totalBytes});
    return CheckSignature(options, path, reporter);
}

}  // namespace

int RunUpgrade(const FlashOptions& options, Reporter& reporter, std::istream& answers) {
    // Set before the listing or any search for a receiver.
    if (!options.bridgeDir.empty()) {
        qx::os::bridge::SetBridgeDirectory(options.bridgeDir);
    }
    // Ahead of the package, so that listing works without one.
    if (options.list) {
        return ListReceivers(reporter);
    }
    int ready = PreparePackage(options, reporter);
    if (ready != kExitOk) {
        return ready;
    }
    // The wait below is for the single receiver; a bench gets the options and answers itself.
    if (options.all) {
        return RunFleet(options, reporter, answers);
    }
    if (options.waitForReceiverSeconds > 0) {
        std::optional<std::string> absent =
            WaitForReceiver(options.device, options.waitForReceiverSeconds, reporter);
        // A value here is the reason no receiver came; none means go on.
        if (absent) {
            return reporter.Result(kExitNoReceiver, *absent, errors::kNoReceiver);
        }
    }
    ReceiverHooks hooks;
    // Captures by reference, which holds because the hook is used during the call below, while
    // options and answers still exist. The other hooks keep their defaults, so this run counts its
    // own stop requests.
    hooks.consent = [&](const UpgradePlan& plan) { return Consent(options, plan, answers); };
    return UpgradeReceiver(options.device, options, reporter, hooks).exitCode;
}

}  // namespace qx::flashtool
