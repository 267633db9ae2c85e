// The command-line conventions every program of the project keeps, run as processes: --version,
// option errors that end with "(see --help)", and quenstral-upgrade answering --help and
// --version on the terminal, or a missing display in one line, instead of starting the wizard.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/flash/tool_process.h"

namespace {

using qx::test::flashtool::RunTool;
using qx::test::flashtool::ToolRun;

std::string ErrPath() {
    return (std::filesystem::temp_directory_path() /
            ("qx-conventions-" + std::to_string(getpid()) + ".err"))
        .string();
}

struct Program {
    const char* name;
    const char* binary;
};

const Program kPrograms[] = {
    {"quenstral-upgrade", QX_UPGRADE_BINARY},
    {"quenstral-flash", QX_FLASH_BINARY},
    {"quenstral-pkg", QX_PKG_BINARY},
    {"quenstral-receiver-emulator", QX_EMULATOR_BINARY},
    {"quenstral-usb-bridge", QX_USB_BRIDGE_BINARY},
};

TEST(ConventionsTest, EveryProgramSaysItsVersion) {
    for (const Program& p : kPrograms) {
        ToolRun run = RunTool(p.binary, {"--version"}, ErrPath());
        EXPECT_EQ(run.exitCode, 0) << p.name << ": " << run.err;
        EXPECT_EQ(run.out.rfind(std::string(p.name) + " " + QX_VERSION + "\n", 0), 0u)
            << p.name << ": " << run.out;
        EXPECT_TRUE(run.err.empty()) << p.name << ": " << run.err;
    }
    // The two that carry a package say its versions too.
    for (const char* binary : {QX_UPGRADE_BINARY, QX_FLASH_BINARY}) {
        ToolRun run = RunTool(binary, {"--version"}, ErrPath());
        EXPECT_NE(run.out.find(": receiver 1.22.04, remote control 1.20.05\n"), std::string::npos)
            << run.out;
    }
}

TEST(ConventionsTest, OptionErrorsAreOneLineEndingWithSeeHelp) {
    for (const Program& p : kPrograms) {
        if (p.binary == std::string(QX_UPGRADE_BINARY)) {
            continue;  // its one argument is a package path: no options to get wrong
        }
        ToolRun run = RunTool(p.binary, {"--no-such-option"}, ErrPath());
        EXPECT_EQ(run.exitCode, 2) << p.name;
        EXPECT_EQ(run.err.rfind(std::string(p.name) + ": ", 0), 0u) << run.err;
        const std::string end = " (see --help)\n";
        EXPECT_TRUE(run.err.size() > end.size() &&
                    run.err.compare(run.err.size() - end.size(), end.size(), end) == 0)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    ToolRun version = RunTool(QX_EMULATOR_BINARY, {"--receiver-version", "1.2.x"}, ErrPath());
    EXPECT_EQ(version.exitCode, 2);
    EXPECT_NE(version.err.find("\"1.2.x\" is not a version: MAJOR.MINOR[.BUILD] in decimal"),
              std::string::npos)
        << version.err;
}

TEST(ConventionsTest, UpgradeAnswersHelpAndVersionWithoutTheWizard) {
    // No display at all: a wizard that started would fail, or show "Firmware not found".
    for (const char* argument : {"--help", "--version"}) {
        ToolRun run = RunTool("/usr/bin/env",
                              {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                               QX_UPGRADE_BINARY, argument},
                              ErrPath());
        EXPECT_EQ(run.exitCode, 0) << argument << ": " << run.err;
        EXPECT_TRUE(run.err.empty()) << run.err;
    }
    ToolRun help = RunTool(QX_UPGRADE_BINARY, {"--help"}, ErrPath());
    EXPECT_EQ(help.out.rfind("Usage: quenstral-upgrade [PACKAGE]\n", 0), 0u) << help.out;
}

// Environments without a display the wizard can use, and the one line each gives.
struct DisplayCase {
    const char* name;
    std::vector<std::string> env;
    const char* says;
};

TEST(ConventionsTest, UpgradeWithoutADisplaySaysSoInOneLine) {
    const DisplayCase cases[] = {
        {"NoneSet",
         {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"},
         "quenstral-upgrade: no display to show the wizard on: neither DISPLAY nor "
         "WAYLAND_DISPLAY is set (quenstral-flash makes the same upgrade from a terminal)\n"},
        // A display number no X server answers.
        {"Unreachable",
         {"-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "DISPLAY=:64999"},
         "quenstral-upgrade: cannot show the wizard: could not connect to display :64999\n"},
    };
    for (const DisplayCase& c : cases) {
        std::vector<std::string> args = c.env;
        args.push_back(QX_UPGRADE_BINARY);
        ToolRun run = RunTool("/usr/bin/env", args, ErrPath());
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.err, c.says) << c.name;
    }
}

}  // namespace
