// quenstral-flash with a package whose names would drive the terminal (escape sequences, a
// window title, line breaks that fake a line of the program's own): every one is shown
// escaped, and nothing but line ends reaches the output raw.
#include "tests/tools/flash/flash_tool_fixture.h"

namespace qx::test::flashtool {
namespace {

bool HasRawControls(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\n') || u == 0x7F;
    });
}

TEST_F(FlashToolTest, NamesFromThePackageAreShownEscaped) {
    StartEmulator();
    PackageRecipe recipe;
    recipe.remoteGroupName = "Rc\x1b]0;owned\x07";
    recipe.remoteImageName = "img\r\nFAKE: Upgraded and confirmed\x1b[2J";
    std::string package = BuildPackage(recipe);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{package, "--yes"}, {package, "--yes", "--json"}}) {
        ToolRun run = Flash(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_FALSE(HasRawControls(run.out)) << run.out;
        EXPECT_FALSE(HasRawControls(run.err)) << run.err;
        EXPECT_EQ(run.out.find("\nFAKE"), std::string::npos) << run.out;
    }
    ToolRun text = Flash({package, "--yes", "--force"});
    EXPECT_NE(text.out.find("Rc\\x1B]0;owned\\x07: 1 image"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  img\\x0D\\x0AFAKE: Upgraded and confirmed\\x1B[2J: Flashing!"),
              std::string::npos)
        << text.out;
    // The engine's sending text is one line: its line breaks are blanks, the rest escaped.
    EXPECT_NE(text.out.find("  Sending img FAKE: Upgraded and confirmed\\x1B[2J, v1.20.05"),
              std::string::npos)
        << text.out;
}

TEST_F(FlashToolTest, PathsAndOptionsFromTheCommandLineAreShownEscaped) {
    ToolRun missing = Flash({Path("no\x1b[31mpe.pkg"), "--yes"});
    EXPECT_EQ(missing.exitCode, 4);
    EXPECT_NE(missing.err.find("no\\x1B[31mpe.pkg"), std::string::npos) << missing.err;
    ToolRun option = Flash({"--bad\x1b[2J"});
    EXPECT_EQ(option.exitCode, 2);
    EXPECT_FALSE(HasRawControls(missing.err + option.err)) << missing.err << option.err;
}

}  // namespace
}  // namespace qx::test::flashtool
