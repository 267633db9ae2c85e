// quenstral-pkg against hostile input: FIFOs and folders where a package belongs, an output
// that is the package read, items whose names cannot be typed (reached by index path), a
// header whose length differs from the trailer's, and names that would drive the terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "tests/tools/pkg_tool_fixture.h"

namespace {

using namespace qx::test;
using nlohmann::json;

// Runs the package tool on awkward packages, paths and options, and checks exit codes, messages
// and the files left behind. SetUp gives each test a plain package, a FIFO and a folder of its
// own. The package holds one group at index 0 with two items, so 0/0 is the one named a/b and 0/1
// the one named by kEscName. In these tests exit code 1 goes with a refused input and 2 with a
// refused command line.
const std::string kEscName = "\x1b[2J\x1b]0;owned\x07";

// One group holding an item whose name has a "/" and one whose name is escape sequences.
Bytes HostileList() {
    // The two items hold different data, so an extract shows which one was taken. The line break
    // before FAKE would start a forged line if it were printed raw.
    return Group("G", 0,
                 Concat({Record(4, 0, "a/b", "", Text("slash")),
                         Record(4, 0, kEscName, "\r\nFAKE", Text("esc"))}));
}

bool HasRawControls(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for values below
        // 0x20. A newline is allowed because the output has lines; a carriage return or a tab
        // counts as a control.
        unsigned char u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\n') || u == 0x7F;
    });
}

class PkgHostileTest : public PkgToolTest {
  protected:
    void SetUp() override {
        pkg_ = dir_.Write("p.pkg", Frame(PACKAGE_MAGIC_PLAIN, HostileList()));
        // Nothing ever opens the other end, so a plain blocking open for reading would hang the
        // tool and the test with it.
        ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
        std::filesystem::create_directory(Path("folder"));
    }
    std::string pkg_;
};

TEST_F(PkgHostileTest, FifosAndFoldersAreRefusedByNameWithoutWaiting) {
    // The manifest names the FIFO by a relative path, but the build case below expects the full
    // path in the message.
    WriteJson("fifo.json", json::parse(R"({"items": [{"name": "a", "type": 1,
                                                      "data": {"file": "fifo"}}]})"));
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"inspect", Path("fifo")}, Path("fifo") + ": is a FIFO"},
        {{"inspect", Path("folder")}, Path("folder") + ": is a directory"},
        {{"extract", Path("fifo"), "G/a", "-o", Path("x")}, Path("fifo") + ": is a FIFO"},
        {{"attach", Path("fifo"), pkg_, "-o", Path("x")}, Path("fifo") + ": is a FIFO"},
        {{"attach", pkg_, Path("fifo"), "-o", Path("x")}, Path("fifo") + ": is a FIFO"},
        {{"verify", Path("fifo")}, Path("fifo") + ": is a FIFO"},
        {{"build", Path("fifo.json"), "-o", Path("x")}, Path("fifo") + ": is a FIFO"},
    };
    for (const auto& c : cases) {
        ToolRun run = Pkg(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args[0] << ": " << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.args[0] << ": " << run.err;
        // Exactly one newline means the refusal is a single line, with no second error after it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST_F(PkgHostileTest, ExtractRefusesAnOutputThatIsThePackageItself) {
    // The three outputs are one file under different names. Comparing path strings would catch
    // only the first; the hard link has a name of its own and can be recognised only by the
    // identity of the file.
    ASSERT_EQ(link(pkg_.c_str(), Path("hard-link").c_str()), 0);
    for (const std::string& out : {pkg_, Path("hard-link"), Path("./p.pkg")}) {
        ToolRun run = Pkg({"extract", pkg_, "--index", "0/0", "-o", out});
        EXPECT_EQ(run.exitCode, 1) << out;
        EXPECT_NE(run.err.find("is " + pkg_ + " itself"), std::string::npos) << run.err;
    }
    // The refusal has to come before the output is opened for writing, which could already have
    // truncated the package.
    EXPECT_EQ(ReadFile(pkg_), Frame(PACKAGE_MAGIC_PLAIN, HostileList()));
}

TEST_F(PkgHostileTest, ExtractNamesAnItemByTheIndexPathInspectPrints) {
    ToolRun shown = Pkg({"inspect", pkg_});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find(" 0/0       \"a/b\""), std::string::npos) << shown.out;
    // The doubled backslashes stand for single ones in the output: the escape byte must appear as
    // the four characters \x1B, not as itself.
    EXPECT_NE(shown.out.find(" 0/1       \"\\x1B[2J\\x1B]0;owned\\x07\" \"\\x0D\\x0AFAKE\""),
              std::string::npos)
        << shown.out;
    EXPECT_FALSE(HasRawControls(shown.out)) << shown.out;
    json tree = json::parse(Pkg({"inspect", "--json", pkg_}).out);
    EXPECT_EQ(tree["items"][0]["index"], "0");
    EXPECT_EQ(tree["items"][0]["items"][1]["index"], "0/1");
    // JSON carries the real name: parsing undoes its escapes, so the result equals the raw bytes
    // and not the text form shown above.
    EXPECT_EQ(tree["items"][0]["items"][1]["name"], kEscName);
    ASSERT_EQ(Pkg({"extract", pkg_, "--index", "0/0", "-o", Path("slash")}).exitCode, 0);
    EXPECT_EQ(ReadFile(Path("slash")), Text("slash"));
    ASSERT_EQ(Pkg({"extract", pkg_, "--index", "0/1", "-o", Path("esc")}).exitCode, 0);
    EXPECT_EQ(ReadFile(Path("esc")), Text("esc"));
}

TEST_F(PkgHostileTest, BadIndexPathsAndItemChoicesSayWhatIsWrong) {
    // Exit code 1 is for an index that is malformed or leads to no item, 2 for a choice given
    // twice or not at all.
    const struct {
        std::vector<std::string> choice;
        int exitCode;
        std::string said;
    } cases[] = {
        {{"--index", "0/5"}, 1, "no item at 0/5 (item 0 holds fewer items)"},
        {{"--index", "3"}, 1, "no item at 3 (the top-level list holds fewer items)"},
        {{"--index", "0/x"}, 1, "index path \"0/x\" is not positions counted from 0"},
        {{"--index", "0/"}, 1, "index path \"0/\" is not"},
        {{"--index", "-1"}, 1, "is not positions"},
        {{"G/a", "--index", "0/0"}, 2, "excludes"},
        {{}, 2, "ITEM or --index"},
    };
    for (const auto& c : cases) {
        // The choice goes between the package and the output: the first case runs extract p.pkg
        // --index 0/5 -o x, with full paths for both files.
        std::vector<std::string> args = {"extract", pkg_};
        args.insert(args.end(), c.choice.begin(), c.choice.end());
        args.insert(args.end(), {"-o", Path("x")});
        ToolRun run = Pkg(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

TEST_F(PkgHostileTest, InspectWarnsWhenTheHeaderAndTrailerLengthsDiffer) {
    // Four bytes between the payload and the trailer, counted by the trailer's length alone.
    Bytes package = Frame(PACKAGE_MAGIC_PLAIN, HostileList());
    // The length the header keeps. The insertion below goes in front of the last 8 bytes, the
    // trailer, whose final four hold the length rewritten by the loop.
    uint32_t length = static_cast<uint32_t>(HostileList().size());
    package.insert(package.end() - 8, {0, 0, 0, 0});
    // Stores length + 4 with the lowest byte first: a length of 300 gives 304, or 0x130, written
    // as 30 01 00 00.
    for (int i = 0; i < 4; ++i) {
        package[package.size() - 4 + i] = static_cast<uint8_t>((length + 4) >> (8 * i));
    }
    std::string odd = dir_.Write("odd.pkg", package);
    ToolRun text = Pkg({"inspect", odd});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(
        text.err.find("warning: " + odd + ": the header gives payload length " +
                      std::to_string(length) + " but the trailer " + std::to_string(length + 4)),
        std::string::npos)
        << text.err;
    EXPECT_NE(text.out.find("(the trailer gives " + std::to_string(length + 4) + ")"),
              std::string::npos);
    json shown = json::parse(Pkg({"inspect", "--json", odd}).out);
    EXPECT_EQ(shown["headerLength"], length);
    EXPECT_EQ(shown["trailerLength"], length + 4);
    // The counterpart: a package whose lengths agree must give no warning at all.
    EXPECT_TRUE(Pkg({"inspect", pkg_}).err.empty());
}

TEST_F(PkgHostileTest, OutsideTextsInMessagesAreEscaped) {
    // The added x makes the name match no item, so the message has to quote text from the command
    // line, and must escape it as inspect does.
    ToolRun run = Pkg({"extract", pkg_, "G/" + kEscName + "x", "-o", Path("x")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no item \"\\x1B[2J\\x1B]0;owned\\x07x\" in \"G\""), std::string::npos)
        << run.err;
    EXPECT_FALSE(HasRawControls(run.err)) << run.err;
    // Here the escape byte sits in an option name, so the message comes from refusing the command
    // line rather than from looking up an item.
    ToolRun option = Pkg({"inspect", "--\x1b[31m", pkg_});
    EXPECT_EQ(option.exitCode, 2);
    EXPECT_FALSE(HasRawControls(option.err)) << option.err;
}

}  // namespace
