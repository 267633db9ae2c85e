// Whether a utility may flash the package it loaded, as far as its signature goes.
#include "package/package_acceptance.h"

#include "package/flash_settings.h"
#include "platform/os/config_files.h"

namespace {

// Turns the settings, the trust store and the signature check into one verdict on a package.
// AcceptPackage gathers notes from the first two, has CheckPackageSignature judge the package,
// then maps the resulting status to usable or to a one-line refusal. SettingsPath serves only the
// wording of that refusal.
std::string SettingsPath() {
    return qx::os::config::SystemConfigDirectory() + "/" + FLASH_SETTINGS_FILE;
}

}  // namespace

PackageAcceptance AcceptPackage(const FirmwarePackage& package, const PublicKey* builtIn,
                                bool requireSignature) {
    PackageAcceptance acceptance;
    FlashSettings settings = ReadFlashSettings(&acceptance.notes);
    // Either side can demand a signature, and neither can waive the other's demand.
    acceptance.signatureRequired = requireSignature || settings.requireSignature;
    TrustStore trust = UtilityTrustStore(builtIn, &acceptance.notes);
    acceptance.check = CheckPackageSignature(package, trust);
    SignatureStatus status = acceptance.check.status;
    // usable starts out false, so a status other than verified or unsigned needs nothing but its
    // refusal text.
    if (status == SignatureStatus::kVerified) {
        acceptance.usable = true;
    } else if (status == SignatureStatus::kUnsigned) {
        acceptance.usable = !acceptance.signatureRequired;
        if (!acceptance.usable) {
            acceptance.refusal = "unsigned package, and a signed one is required (" +
                                 (requireSignature ? std::string("--require-signature")
                                                   : "require-signature in " + SettingsPath()) +
                                 ")";
        }
    } else {
        acceptance.refusal = DescribeSignatureCheck(acceptance.check);
    }
    return acceptance;
}
