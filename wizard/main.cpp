// quenstral-upgrade: the firmware upgrade wizard. Its only argument is an optional package
// path; without one it reads the package appended to its own file.
#include <iostream>
#include <string>

#include "platform/os/command_line.h"
#include "platform/ui/application.h"
#include "wizard/flash_app.h"
#include "wizard/info_arguments.h"

CFlashApp theApp;

int main(int argc, char** argv) {
    if (std::optional<int> answered = AnswerInfoArgument(argc, argv)) {
        return *answered;
    }
    std::string why;
    if (!qx::ui::CanShowWindows(&why)) {
        std::cerr << "quenstral-upgrade: " << why
                  << " (quenstral-flash makes the same upgrade from a terminal)" << std::endl;
        return 1;
    }
    theApp.SetCommandLine(qx::os::RawCommandLine(argc, argv));
    theApp.Run(argc, argv);
    return theApp.ExitCode();
}
