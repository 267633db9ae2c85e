// The raw command line on Windows: the process's own line, never rebuilt from argv.
#include "platform/os/command_line.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Compares the command-line helpers with what Windows itself reports for this process. The made-up
// argv, and then none at all, must not change the result.
TEST(Win32CommandLineTest, RawCommandLineIsTheProcessLineWhateverArgvSays) {
    const char* argv[] = {"quenstral-upgrade", "my package.pkg"};
    EXPECT_EQ(qx::os::RawCommandLine(2, argv), GetCommandLineA());
    EXPECT_EQ(qx::os::RawCommandLine(0, nullptr), GetCommandLineA());
    EXPECT_EQ(qx::os::ProcessCommandLine(), GetCommandLineA());
}

TEST(Win32CommandLineTest, ExecutablePathIsTheFullPathOfThisProgram) {
    std::filesystem::path path = qx::os::ExecutablePath();
    EXPECT_TRUE(path.is_absolute()) << path;
    // Ties the test to the built program's name; renaming that program breaks it.
    EXPECT_EQ(path.filename(), "qx_os_tests.exe");
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
}

}  // namespace
