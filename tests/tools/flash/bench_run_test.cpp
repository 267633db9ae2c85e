// quenstral-flash --all against a bench of emulated receivers in one process: every receiver
// upgraded on its own and side by side, a failure kept to its receiver, one question, one
// live line each on a terminal, the table, the exit code and Ctrl-C.
#include <signal.h>

#include <map>

#include "device/usb_device.h"
#include "platform/os/bridge_dir.h"
#include "tests/tools/flash/flash_tool_fixture.h"

namespace qx::test::flashtool {
namespace {

using nlohmann::json;
using qx::emu::Version;

// Runs the flash tool with --all as a process against emulated receivers and judges it from both
// sides: by its exit code and text or JSON, and by the counters the receivers keep. Tests that
// need receivers call StartBench first; versions set before the run decide which receivers need
// flashing. Flash runs the tool to its end without a terminal, RunOnTerminal gives it one, and
// StartFlash lets a test act in the middle. JSON output is grouped by ByDevice and searched with
// First. A receiver set to both versions below matches the test package and counts as up to date.
constexpr Version kPackageReceiver{1, 22, 4};
constexpr Version kPackageRemote{1, 20, 5};

// The objects of one receiver of a bench's JSON output, by its device name.
std::map<std::string, std::vector<json>> ByDevice(const std::vector<json>& lines) {
    // Each receiver's objects keep the order in which they were printed, so back() is its last
    // event.
    std::map<std::string, std::vector<json>> by;
    for (const json& line : lines) {
        // Objects about the whole bench name no device and are left out, so the map's size is the
        // number of receivers that reported.
        if (line.contains("device")) {
            by[line.at("device")].push_back(line);
        }
    }
    return by;
}

// The first object of a receiver with the given event.
const json* First(const std::vector<json>& lines, const std::string& event) {
    // The result points into the vector passed in and is valid only while that vector lives
    // unchanged.
    for (const json& line : lines) {
        if (line.at("event") == event) {
            return &line;
        }
    }
    return nullptr;
}

TEST_F(FlashToolTest, BenchUpgradesEveryReceiverAndSaysEachInTheTable) {
    StartBench(4);
    // With both versions already those of the package, QXUSB-2 has nothing to gain from a flash.
    Receiver("QXUSB-2").SetReceiverVersion(kPackageReceiver);
    Receiver("QXUSB-2").SetRemoteVersion(kPackageRemote);
    ToolRun run = Flash({BuildPackage(), "--all", "--yes"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    for (const char* name : {"QXUSB-0", "QXUSB-1", "QXUSB-3"}) {
        EXPECT_EQ(Receiver(name).Counters().imagesProgrammed, 3u) << name;
        EXPECT_EQ(Receiver(name).Counters().restarts, 1u) << name;
        EXPECT_EQ(Receiver(name).ReceiverVersion(), kPackageReceiver) << name;
        EXPECT_NE(run.out.find(std::string(name) + ": Upgraded and confirmed"), std::string::npos)
            << run.out;
    }
    // The prep request opens a flash, so a count of 0 shows that the receiver was not even started
    // on.
    EXPECT_EQ(Receiver("QXUSB-2").Counters().prepRequests, 0u);
    // The row gives the device, its receiver and remote versions before and after, and the
    // outcome. The match includes the column spacing.
    EXPECT_NE(run.out.find("QXUSB-0   1.21.00 / 1.19.07           1.22.04 / 1.20.05  upgraded "
                           "and confirmed\n"),
              std::string::npos)
        << run.out;
    // A receiver that was not flashed has a dash for its new versions, padded to the width of the
    // versions in the other rows.
    EXPECT_NE(run.out.find("QXUSB-2   1.22.04 / 1.20.05           -                  up to date\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("All 4 receivers upgraded and confirmed or up to date."),
              std::string::npos);
    EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST_F(FlashToolTest, BenchReceiverThatFailsDoesNotStopTheOthers) {
    qx::emu::BenchOptions options = QuickBench();
    // The fault is tied to one receiver by name; the other two run without it.
    options.faultsOf["QXUSB-1"] = {
        {qx::emu::FaultStep::kVerifyWrongDigest, 0, qx::emu::FaultMode::kOnce}};
    StartBench(3, options);
    ToolRun run = Flash({BuildPackage(), "--all", "--yes", "--json"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(Receiver("QXUSB-0").Counters().imagesProgrammed, 3u);
    EXPECT_EQ(Receiver("QXUSB-2").Counters().imagesProgrammed, 3u);
    // The digest fails on the remote image, which goes first. The fault strikes only once, so a
    // second attempt that got through would show up here as a programmed image.
    EXPECT_EQ(Receiver("QXUSB-1").Counters().imagesProgrammed, 0u);
    EXPECT_EQ(Receiver("QXUSB-1").Counters().restarts, 0u);
    EXPECT_NE(run.err.find("quenstral-flash: QXUSB-1: flashing Remote image failed: MD5 "
                           "signature mismatch"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("1 of 3 receivers did not end upgraded and confirmed or up to date: "
                           "QXUSB-1"),
              std::string::npos)
        << run.err;

    std::vector<json> lines = JsonLines(run.out);
    std::map<std::string, std::vector<json>> by = ByDevice(lines);
    // Looking up a missing device with [] would add an empty entry, and back() needs a non-empty
    // one, so the size is checked first.
    ASSERT_EQ(by.size(), 3u);
    const json* failed = First(by["QXUSB-1"], "failed");
    ASSERT_NE(failed, nullptr);
    // The failure is named at two levels: this event gives the cause, and the receiver's closing
    // result says that flashing failed.
    EXPECT_EQ(failed->at("error"), "digest-mismatch");
    const json* digest = First(by["QXUSB-1"], "digest");
    ASSERT_NE(digest, nullptr);
    EXPECT_EQ(digest->at("verified"), false);
    EXPECT_NE(digest->at("expected"), digest->at("received"));
    EXPECT_EQ(by["QXUSB-1"].back().at("event"), "result");
    EXPECT_EQ(by["QXUSB-1"].back().at("error"), "flash-failed");
    // The bench's own last objects carry no device: the summary, then the result.
    ASSERT_GE(lines.size(), 2u);
    const json& summary = lines[lines.size() - 2];
    EXPECT_EQ(summary.at("event"), "summary");
    ASSERT_EQ(summary.at("receivers").size(), 3u);
    // The summary lists the receivers in device order, so index 1 is the one with the fault,
    // carrying its own exit code.
    EXPECT_EQ(summary.at("receivers")[1].at("device"), "QXUSB-1");
    EXPECT_EQ(summary.at("receivers")[1].at("exit"), 1);
    EXPECT_EQ(summary.at("receivers")[0].at("after").at("receiver"), "1.22.04");
    EXPECT_EQ(lines.back().at("event"), "result");
    // The bench's result says only that some receivers failed; which ones and why stands in the
    // objects before it.
    EXPECT_EQ(lines.back().at("error"), "receivers-failed");
    EXPECT_FALSE(lines.back().contains("device"));
}

TEST_F(FlashToolTest, BenchFlashesItsReceiversSideBySide) {
    qx::emu::BenchOptions options = QuickBench();
    // Long enough that a receiver waiting for another would begin after its first image.
    options.each.programmingMs = 1500;
    StartBench(3, options);
    ToolRun run = Flash({BuildPackage(), "--all", "--yes", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The start values are the extremes, so the first receiver replaces both. If receivers begin
    // at 20, 30 and 40 ms and the first image is done at 1550, then 40 < 1550 holds. Run one after
    // another, the second would begin only after 1550 and the check would fail.
    uint32_t lastBegin = 0, firstFlashed = UINT32_MAX;
    // The map holds copies and lives as long as the loop, so the pointers from First stay valid in
    // its body.
    for (auto& [device, lines] : ByDevice(JsonLines(run.out))) {
        const json* begin = First(lines, "begin");
        const json* flashed = First(lines, "flashed");
        ASSERT_TRUE(begin && flashed) << device;
        lastBegin = std::max(lastBegin, begin->at("ms").get<uint32_t>());
        firstFlashed = std::min(firstFlashed, flashed->at("ms").get<uint32_t>());
    }
    EXPECT_LT(lastBegin, firstFlashed) << "a receiver began only after another's first image";
}

TEST_F(FlashToolTest, BenchCtrlCStopsEveryReceiverAfterItsCurrentImage) {
    qx::emu::BenchOptions options = QuickBench();
    // Programming is slow enough for the signal to arrive while the first image is still being
    // written.
    options.each.programmingMs = 2000;
    StartBench(2, options);
    auto tool = StartFlash({BuildPackage(), "--all", "--yes", "--json"});
    // Once both receivers' first prep request is out: a signal before it ends the run at once.
    std::string line;
    // Counts one begin event per receiver and stops at two. If the tool ends early, ReadLine
    // returns false and the loop ends instead of waiting.
    for (int begun = 0; begun < 2 && tool->ReadLine(&line);) {
        begun += line.find("\"event\":\"begin\"") != std::string::npos ? 1 : 0;
    }
    tool->Signal(SIGINT);
    ToolRun run = tool->Finish();
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    for (const char* name : {"QXUSB-0", "QXUSB-1"}) {
        // The image in progress is completed and the next, the Boot image, is not begun: one image
        // programmed and no restart.
        EXPECT_EQ(Receiver(name).Counters().imagesProgrammed, 1u) << name;
        EXPECT_EQ(Receiver(name).Counters().restarts, 0u) << name;
        EXPECT_NE(run.err.find(std::string(name) + ": stopped as asked before Boot image"),
                  std::string::npos)
            << run.err;
    }
}

// What is typed at the bench's one question, and what follows.
struct BenchAnswerCase {
    const char* name;
    // Includes the newline, as the Enter key would send it.
    const char* typed;
    int exitCode;
    uint32_t programmed;  // images of QXUSB-0
};

class BenchAnswerTest : public FlashToolTest,
                        public ::testing::WithParamInterface<BenchAnswerCase> {};

// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const BenchAnswerCase& c, std::ostream* os) {
    *os << c.name;
}

TEST_P(BenchAnswerTest, AsksOnceForEveryReceiverThatWouldBeFlashed) {
    StartBench(3);
    // Brings QXUSB-1 up to date, so the question must speak of 2 receivers although 3 are
    // connected.
    Receiver("QXUSB-1").SetReceiverVersion(kPackageReceiver);
    Receiver("QXUSB-1").SetRemoteVersion(kPackageRemote);
    const char* question =
        "Flash 3 images (135000 bytes) into each of 2 receivers now, the remote control first, "
        "then the receiver? [y/N]";
    ToolRun run = RunOnTerminal(QX_FLASH_BINARY, Args({BuildPackage(), "--all"}), 100,
                                {{question, GetParam().typed}});
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.out;
    EXPECT_EQ(Receiver("QXUSB-0").Counters().imagesProgrammed, GetParam().programmed);
    EXPECT_EQ(Receiver("QXUSB-2").Counters().imagesProgrammed, GetParam().programmed);
    EXPECT_EQ(Receiver("QXUSB-1").Counters().prepRequests, 0u);
    // The second search starts one character past the first match, so it finds only a further copy
    // of the question.
    size_t asked = run.out.find(question);
    ASSERT_NE(asked, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(question, asked + 1), std::string::npos) << "asked twice";
}

INSTANTIATE_TEST_SUITE_P(Answers, BenchAnswerTest,
                         ::testing::Values(BenchAnswerCase{"Yes", "y\n", 0, 3},
                                           BenchAnswerCase{"No", "n\n", 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashToolTest, BenchWithoutATerminalFlashesNothingWithoutYes) {
    StartBench(2);
    // One receiver needs nothing and the other would have to be asked about, so the table and the
    // refusal both appear in one run.
    Receiver("QXUSB-1").SetReceiverVersion(kPackageReceiver);
    Receiver("QXUSB-1").SetRemoteVersion(kPackageRemote);
    ToolRun run = Flash({BuildPackage(), "--all"});
    // QXUSB-1 is up to date; QXUSB-0 would be flashed, and there is nobody to ask.
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("QXUSB-0: no terminal to ask on (stdin is not one): pass --yes"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Receiver("QXUSB-0").Counters().prepRequests, 0u);
    // The dash column is narrower here than in a run that upgraded something, since no row has new
    // versions to show.
    EXPECT_NE(run.out.find("QXUSB-1   1.22.04 / 1.20.05           -      up to date"),
              std::string::npos)
        << run.out;
}

TEST_F(FlashToolTest, BenchOnATerminalRedrawsOneLinePerReceiver) {
    StartBench(3);
    ToolRun run = RunOnTerminal(QX_FLASH_BINARY, Args({BuildPackage(), "--all", "--yes"}), 100);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // Each line is reached by moving the cursor up to it, redrawn, and left by moving down.
    for (const char* line :
         {"\033[3A\r\033[KQXUSB-0 ", "\033[2A\r\033[KQXUSB-1 ", "\033[1A\r\033[KQXUSB-2 "}) {
        // The cursor rests below the three lines, so receiver n is 3 - n lines up: 3 for QXUSB-0,
        // 1 for QXUSB-2. The return and the erase to the end of the line clear the old text before
        // the new is drawn.
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    }
    EXPECT_NE(run.out.find("QXUSB-1 Upgraded and confirmed: receiver 1.22.04"), std::string::npos);
    EXPECT_NE(run.out.find("All 3 receivers upgraded and confirmed or up to date."),
              std::string::npos);
}

TEST_F(FlashToolTest, BenchWithoutAReceiverExitsWithThree) {
    // No bench is started here, so the bridge directory is not there.
    ToolRun run = Flash({BuildPackage(), "--all", "--yes"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("no receiver: the bridge directory " + BridgeDir() + " does not exist"),
              std::string::npos)
        << run.err;
}

TEST_F(FlashToolTest, BenchOfReceiversThatAllFailAlikeExitsWithTheirCode) {
    StartBench(2);
    // The test process opens both receivers itself through the bench's directory, so the tool
    // finds them already held.
    qx::os::bridge::SetBridgeDirectory(BridgeDir());
    UsbDevice first("QXUSB-0"), second("QXUSB-1");
    ASSERT_EQ(first.Open(), 1);
    ASSERT_EQ(second.Open(), 1);
    ToolRun run = Flash({BuildPackage(), "--all", "--yes", "--json"});
    first.Close();
    second.Close();
    qx::os::bridge::SetBridgeDirectory("");
    // Both receivers fail for the same reason, and the bench passes on their common code.
    EXPECT_EQ(run.exitCode, 3) << run.err;
    std::map<std::string, std::vector<json>> by = ByDevice(JsonLines(run.out));
    EXPECT_EQ(by["QXUSB-0"].back().at("error"), "receiver-held");
}

}  // namespace
}  // namespace qx::test::flashtool
