// CFlashApp: the application object. Loads the firmware package, refuses to go on without
// both of its groups or with a signature that fails, and otherwise runs the wizard.
#pragma once
#include <string>

#include "platform/ui/application.h"

// The caption of every message box.
inline constexpr const char* APPLICATION_NAME = "Quenstral Firmware Upgrade";

class CFlashApp : public qx::ui::Application {
  public:
    CFlashApp();

    // The start-up sequence; returns 0 so that the program ends once the wizard has closed.
    int InitInstance() override;

    // The raw command line the package is loaded from (program name, then the arguments).
    // Empty: the command line of this process.
    void SetCommandLine(std::string commandLine);

    // The process exit code: 0 after the wizard, 1 when the package was refused.
    int ExitCode() const { return exitCode_; }

  private:
    int LoadPackage() const;

    std::string commandLine_;
    int exitCode_ = 0;
};
