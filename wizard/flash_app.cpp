// Start-up of the upgrade utility: resources, package, then the wizard.
#include "wizard/flash_app.h"

#include <utility>

#include "flash/flash_job.h"
#include "package/firmware_catalogue.h"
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
    return commandLine_.empty() ? LoadFirmware() : LoadFirmware(commandLine_.c_str());
}

int CFlashApp::InitInstance() {
    qx::ui::SetApplicationName(APPLICATION_NAME);
    InstallWizardResources();
    CFlashSheet sheet;
    if (LoadPackage() != 0) {
        qx::ui::MessageBoxId(121, qx::ui::MB_OK | qx::ui::MB_ICONHAND);
        exitCode_ = 1;
        return 0;
    }
    sheet.DoModal();
    exitCode_ = 0;
    // A job left running by Cancel still reads the package, which lives until exit.
    WaitForFlashJobs(qx::os::kInfinite);
    return 0;
}
