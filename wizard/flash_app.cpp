// Start-up of the upgrade utility: resources, package, then the wizard.
#include "wizard/flash_app.h"

#include <iostream>
#include <utility>

#include "firmware/build_key.h"
#include "flash/flash_job.h"
#include "package/firmware_catalogue.h"
#include "package/package_acceptance.h"
#include "platform/os/thread.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_constants.h"
#include "wizard/flash_sheet.h"
#include "wizard/resources/wizard_resources.h"

CFlashApp::CFlashApp() = default;

void CFlashApp::SetCommandLine(std::string commandLine) {
    commandLine_ = std::move(commandLine);
}

int CFlashApp::LoadPackage() const {
    int result = commandLine_.empty() ? LoadFirmware() : LoadFirmware(commandLine_.c_str());
    if (result != 0) {
        return result;
    }
    // A package whose signature fails is one the utility cannot use, like one without a group.
    PackageAcceptance acceptance = AcceptPackage(g_firmwarePackage, &BuildPublicKey(), false);
    for (const std::string& note : acceptance.notes) {
        std::cerr << "quenstral-upgrade: " << note << "\n";
    }
    if (!acceptance.usable) {
        std::cerr << "quenstral-upgrade: package refused: " << acceptance.refusal << "\n";
        ResetFirmware();
        return 1;
    }
    return 0;
}

int CFlashApp::InitInstance() {
    qx::ui::SetApplicationName(APPLICATION_NAME);
    InstallWizardResources();
    CFlashSheet sheet;
    if (LoadPackage() != 0) {
        qx::ui::MessageBoxId(IDS_FIRMWARE_NOT_FOUND, qx::ui::MB_OK | qx::ui::MB_ICONHAND);
        exitCode_ = 1;
        return 0;
    }
    sheet.DoModal();
    exitCode_ = 0;
    // A job left running by Cancel still reads the package, which lives until exit.
    WaitForFlashJobs(qx::os::kInfinite);
    return 0;
}
