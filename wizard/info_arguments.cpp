// --help and --version of quenstral-upgrade.
#include "wizard/info_arguments.h"

#include <cstring>
#include <iostream>

#include "package/firmware_catalogue.h"
#include "platform/os/command_line.h"

namespace {

// Answers the two informational arguments on stdout before any window is needed.
// AnswerInfoArgument matches the argument and returns an exit code, or nothing so that main goes
// on to the wizard. For the version it also prints the line CarriedPackage builds by loading the
// running program's own file and scanning it into a local catalogue.
constexpr const char* kHelp =
    "Usage: quenstral-upgrade [PACKAGE]\n"
    "\n"
    "The Quenstral firmware upgrade wizard: installs the firmware package appended to this\n"
    "program, or the one at the end of the file PACKAGE, into the receiver and its remote\n"
    "control, in five pages.\n"
    "\n"
    "  quenstral-upgrade --help     says this\n"
    "  quenstral-upgrade --version  says the program's version and the package it carries\n"
    "\n"
    "Exit status: 0 once the wizard has closed, 1 when the package is missing, incomplete or\n"
    "refused, or when no display can show the wizard. quenstral-flash makes the same upgrade\n"
    "from a terminal. More: man quenstral-upgrade.\n";

// "package: receiver 1.22.04, remote control 1.20.05", from the program's own file.
std::string CarriedPackage() {
    FirmwarePackage package;
    std::string self = qx::os::ExecutablePath();
    // The empty path is tested first, so LoadFile runs only with a real path; any status but
    // kLoaded gives the same answer.
    if (self.empty() || package.LoadFile(self.c_str()) != LoadStatus::kLoaded) {
        return "package: none appended to " + (self.empty() ? "this program" : self);
    }
    FirmwareCatalogue catalogue;
    ScanPackage(package, &catalogue);
    // One group alone is not enough, since the line below names both versions.
    if (catalogue.receiverGroup == nullptr || catalogue.remoteGroup == nullptr) {
        return "package: appended, but without both a receiver and a remote-control group";
    }
    return "package: receiver " + catalogue.receiverVersion.Text() + ", remote control " +
           catalogue.remoteVersion.Text();
}

}  // namespace

std::optional<int> AnswerInfoArgument(int argc, const char* const* argv) {
    // The program name counts as one, so 2 means exactly one argument; "--version" followed by a
    // path is left to the wizard.
    if (argc != 2) {
        return std::nullopt;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        std::cout << kHelp << std::flush;
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::cout << "quenstral-upgrade " << QX_VERSION << "\n" << CarriedPackage() << std::endl;
        return 0;
    }
    // Any other single argument is taken as a package path.
    return std::nullopt;
}
