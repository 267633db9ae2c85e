// quenstral-flash choosing its receiver: --device, --list, --wait-for-receiver, and --version,
// run as a process against emulated receivers.
#include <filesystem>

#include "device/usb_device.h"
#include "platform/os/bridge_dir.h"
#include "tests/tools/flash/flash_tool_fixture.h"

namespace qx::test::flashtool {
namespace {

using nlohmann::json;
using qx::emu::Version;

// Three receivers are served and the middle one is named, so neither a default of the first nor a
// sweep over the bench would pass. The others must count zero opens, which also rules out a run
// that merely opened them to read their versions.
TEST_F(FlashToolTest, DeviceUpgradesTheNamedReceiverAlone) {
    StartBench(3);
    ToolRun run = Flash({BuildPackage(), "--device", "QXUSB-1", "--yes"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Receiver("QXUSB-1").Counters().imagesProgrammed, 3u);
    EXPECT_EQ(Receiver("QXUSB-1").Counters().restarts, 1u);
    for (const char* other : {"QXUSB-0", "QXUSB-2"}) {
        EXPECT_EQ(Receiver(other).Counters().opens, 0u) << other;
    }
}

// A bench of one serves QXUSB-0 alone, so QXUSB-4 has no server. The run must stop with exit code
// 3 and give the full path it tried, rather than fall back on the receiver that is there.
TEST_F(FlashToolTest, DeviceThatIsNotServedSaysWhichOne) {
    StartBench(1);
    ToolRun run = Flash({BuildPackage(), "--device", "QXUSB-4", "--yes"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("nothing serves " + BridgeDir() + "/QXUSB-4"), std::string::npos)
        << run.err;
}

TEST_F(FlashToolTest, OptionErrorsEndWithSeeHelp) {
    // Spelling out the type of the first element lets the compiler deduce the list's element type;
    // the bare braces after it then convert to the same vector. The cases are a device name with a
    // slash, two pairs of options that exclude each other, and a wait of zero seconds.
    for (std::vector<std::string> args : {std::vector<std::string>{"--device", "QX/1"},
                                          {"--all", "--device", "QXUSB-1"},
                                          {"--list", "--all"},
                                          {"--wait-for-receiver", "0"}}) {
        ToolRun run = Flash(args);
        EXPECT_EQ(run.exitCode, 2) << args[0];
        EXPECT_NE(run.err.find(" (see --help)\n"), std::string::npos) << run.err;
        // Exactly one line break, together with the hint that has to stand right before a line
        // break, means that the whole error is one line ending in the hint.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

// The listing needs no package: a copy of the program with none anywhere near it.
class ListTest : public FlashToolTest {
  protected:
    ToolRun List(std::vector<std::string> args) {
        std::string self = Path("bin/quenstral-flash");
        std::filesystem::create_directories(Path("bin"));
        // A test may call this more than once, and copy_file fails on an existing target unless it
        // is told to overwrite.
        std::filesystem::copy_file(QX_FLASH_BINARY, self,
                                   std::filesystem::copy_options::overwrite_existing);
        args.insert(args.begin(), "--list");
        return RunTool(self, Args(args), Path("list.err"));
    }
};

// The test process plays the other program: it points its own bridge lookup at the fixture's
// directory and opens QXUSB-1 itself. One bench thus shows the three outcomes of a listing: both
// versions known, receiver held, and no remote control version.
TEST_F(ListTest, SaysEveryReceiverItsVersionsAndWhichIsHeld) {
    StartBench(3);
    Receiver("QXUSB-2").SetRemoteVersion(std::nullopt);
    qx::os::bridge::SetBridgeDirectory(BridgeDir());
    UsbDevice holder("QXUSB-1");
    ASSERT_EQ(holder.Open(), 1);
    // Both runs have to come before holder.Close(), or QXUSB-1 would no longer be held and would
    // be listed with its versions.
    ToolRun text = List({});
    ToolRun jsonRun = List({"--json"});
    holder.Close();
    qx::os::bridge::SetBridgeDirectory("");

    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out,
              "QXUSB-0   receiver 1.21.00, remote control 1.19.07\n"
              "QXUSB-1   held by another program\n"
              "QXUSB-2   receiver 1.21.00, remote control none\n"
              "3 receivers on the bridge.\n");
    // One line for each of the three receivers, then the closing result, makes four. The size
    // check is an ASSERT because the lines below index up to 3.
    std::vector<json> lines = JsonLines(jsonRun.out);
    ASSERT_EQ(lines.size(), 4u) << jsonRun.out;
    EXPECT_EQ(lines[0].at("device"), "QXUSB-0");
    EXPECT_EQ(lines[0].at("remote"), "1.19.07");
    EXPECT_EQ(lines[1].at("held"), true);
    // A held receiver cannot be asked for its versions, so its field is null; for QXUSB-2 the null
    // stands for a remote control that reports no version.
    EXPECT_TRUE(lines[1].at("receiver").is_null());
    EXPECT_TRUE(lines[2].at("remote").is_null());
    EXPECT_EQ(lines[3].at("event"), "result");
    // Listing asks the versions and nothing else.
    EXPECT_EQ(Receiver("QXUSB-0").Counters().prepRequests, 0u);
}

TEST_F(ListTest, NoReceiverExitsWithThree) {
    // No emulator is started here, so the test makes the directory itself, open to its owner only.
    // The failure then comes from an empty directory and not from a missing one.
    std::filesystem::create_directories(BridgeDir());
    std::filesystem::permissions(BridgeDir(), std::filesystem::perms::owner_all);
    ToolRun run = List({});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("no receiver: nothing is served in " + BridgeDir()), std::string::npos)
        << run.err;
}

TEST_F(FlashToolTest, WaitForReceiverGoesOnOnceItIsPluggedIn) {
    auto tool = StartFlash({BuildPackage(), "--wait-for-receiver", "30", "--yes", "--json"});
    std::string line;
    // Reads past events that come earlier and stops at the waiting event, or at the end of the
    // output if the tool quits first.
    while (tool->ReadLine(&line) && line.find("\"event\":\"waiting\"") == std::string::npos) {
    }
    // With exceptions turned off, text that is not JSON gives a discarded value, so the ASSERT can
    // show the line that was read.
    json waiting = json::parse(line, nullptr, false);
    ASSERT_FALSE(waiting.is_discarded()) << line;
    EXPECT_EQ(waiting.at("awaited"), "QXUSB-0");
    EXPECT_EQ(waiting.at("text"),
              "Waiting up to 30 s for receiver QXUSB-0 to be plugged in (" + BridgeDir() + ")...");
    // The emulator starts only after the waiting event has been seen, so the receiver surely
    // appears during the wait, without a sleep that depends on timing.
    StartEmulator();
    ToolRun run = tool->Finish();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(Counters().imagesProgrammed, 3u);
}

TEST_F(FlashToolTest, WaitForReceiverThatIsThereSaysNothingOfWaiting) {
    StartEmulator();
    ToolRun run = Flash({BuildPackage(), "--wait-for-receiver", "5", "--dry-run"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("Waiting"), std::string::npos) << run.out;
}

// Nothing is ever served, and one second keeps the test short. The notice of waiting belongs on
// standard output, the final failure on standard error.
TEST_F(FlashToolTest, WaitForReceiverGivesUpAfterItsTime) {
    ToolRun run = Flash({BuildPackage(), "--wait-for-receiver", "1", "--yes"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.out.find("Waiting up to 1 s for receiver QXUSB-0"), std::string::npos);
    EXPECT_NE(run.err.find("no receiver: receiver QXUSB-0 was not plugged in within 1 s"),
              std::string::npos)
        << run.err;
}

TEST_F(FlashToolTest, VersionSaysTheProgramAndThePackageItWouldUse) {
    StartEmulator();
    ToolRun run = Flash({"--version"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string("quenstral-flash ") + QX_VERSION + "\npackage " +
                           QX_UPGRADE_BINARY + ": receiver 1.22.04, remote control 1.20.05\n");
    // A receiver is running, yet it must not be opened: the versions printed are those of the
    // package, not of the device.
    EXPECT_EQ(Counters().opens, 0u);
}

// A receiver newer than the package: a downgrade, said as such, flashed only when allowed.
struct DowngradeCase {
    const char* name;
    Version remote;  // the receiver itself runs 1.30.00, newer than the package's 1.22.04
    std::vector<std::string> options;
    int exitCode;
    // Looked for in standard output and standard error joined, so a case does not pin which stream
    // carries it.
    const char* says;
    // Images the emulator counted: 0 when the run leaves the receiver alone, 3 when the whole
    // package is flashed.
    uint32_t programmed;
};

class DowngradeTest : public FlashToolTest, public ::testing::WithParamInterface<DowngradeCase> {};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const DowngradeCase& c, std::ostream* os) {
    *os << c.name;
}

TEST_P(DowngradeTest, NeedsAllowOlder) {
    qx::emu::EmulatorOptions options = QuickOptions();
    options.receiver = Version{1, 30, 0};
    options.remote = GetParam().remote;
    StartEmulator(options);
    std::vector<std::string> args = GetParam().options;
    args.insert(args.begin(), BuildPackage());
    ToolRun run = Flash(args);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(GetParam().says), std::string::npos) << run.out << run.err;
    EXPECT_EQ(Counters().imagesProgrammed, GetParam().programmed);
}

// The package holds 1.22.04 and 1.20.05. A remote control at 1.20.05 matches it, so a plain run
// ends with 0 and flashes nothing; one at 1.19.07 is older, which makes the run fail with 1
// instead. --force alone does not permit the downgrade, while --allow-older does so without
// --force.
INSTANTIATE_TEST_SUITE_P(
    Overrides, DowngradeTest,
    ::testing::Values(
        DowngradeCase{
            "UpToDate", {1, 20, 5}, {"--yes"}, 0, "newer firmware than the package (flashing", 0},
        DowngradeCase{"Forced",
                      {1, 20, 5},
                      {"--yes", "--force"},
                      1,
                      "not upgraded: it would be a downgrade",
                      0},
        // The remote control is older, so the welcome rule would flash, over the newer receiver.
        DowngradeCase{"RemoteOlder",
                      {1, 19, 7},
                      {"--yes"},
                      1,
                      "Downgrade: the receiver runs newer firmware than the package",
                      0},
        DowngradeCase{"AllowOlder",
                      {1, 20, 5},
                      {"--yes", "--allow-older"},
                      0,
                      "Downgrade allowed (--allow-older)",
                      3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::test::flashtool
