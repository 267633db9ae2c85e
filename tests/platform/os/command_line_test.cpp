// The raw command line on Linux: the executable's real path in quotes, then the arguments.
#include "platform/os/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Checks the command line from its parts up to the whole process. BuildCommandLine is tested on
// fixed strings, and ExecutablePath against the /proc/self/exe link. RawCommandLine and
// ProcessCommandLine are then compared with text built from ExecutablePath, because the test
// binary's location is not known in advance.
TEST(CommandLineTest, QuotesTheProgramAndJoinsArgumentsWithSingleSpaces) {
    struct {
        std::string program;
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {"/opt/qx/quenstral-upgrade", {}, "\"/opt/qx/quenstral-upgrade\""},
        {"/opt/qx/quenstral-upgrade", {"new.pkg"}, "\"/opt/qx/quenstral-upgrade\" new.pkg"},
        {"/home/a b/up", {"fw files/new.pkg"}, "\"/home/a b/up\" fw files/new.pkg"},
        {"/up", {"a", "b", ""}, "\"/up\" a b "},
        {"/up", {"\"q\"", "\tt"}, "\"/up\" \"q\" \tt"},
    };
    // Only the program gets quotes. An argument with a space goes in as it is, so "fw
    // files/new.pkg" reads the same as two arguments would.
    for (const auto& c : cases) {
        EXPECT_EQ(qx::os::BuildCommandLine(c.program, c.arguments), c.line);
    }
}

TEST(CommandLineTest, ExecutablePathIsTheRealPathOfThisProgram) {
    std::string path = qx::os::ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path, std::filesystem::canonical("/proc/self/exe").string());
}

TEST(CommandLineTest, RawCommandLineUsesTheRealPathWhateverTheProgramWasCalled) {
    // argv[0] differs from the real path on purpose: it must not show up in either result.
    const char* argv[] = {"quenstral-upgrade", "my package.pkg"};
    EXPECT_EQ(qx::os::RawCommandLine(2, argv),
              "\"" + qx::os::ExecutablePath() + "\" my package.pkg");
    EXPECT_EQ(qx::os::RawCommandLine(1, argv), "\"" + qx::os::ExecutablePath() + "\"");
}

TEST(CommandLineTest, ProcessCommandLineStartsWithThisProgram) {
    // Only the start is compared, since the test runner may have been given arguments of its own.
    std::string line = qx::os::ProcessCommandLine();
    std::string program = "\"" + qx::os::ExecutablePath() + "\"";
    EXPECT_EQ(line.substr(0, program.size()), program);
}

}  // namespace
