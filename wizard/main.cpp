// quenstral-upgrade: the firmware upgrade wizard. Its only argument is an optional package
// path; without one it reads the package appended to its own file.
#include "platform/os/command_line.h"
#include "wizard/flash_app.h"

CFlashApp theApp;

int main(int argc, char** argv) {
    theApp.SetCommandLine(qx::os::RawCommandLine(argc, argv));
    theApp.Run(argc, argv);
    return theApp.ExitCode();
}
