// quenstral-flash run as a process against the in-process emulator: whole upgrades and their
// confirmation, the decision, dry runs, exit codes, JSON events, failures and interrupts.
#include <signal.h>
#include <sys/stat.h>

#include "device/usb_device.h"
#include "platform/os/bridge_dir.h"
#include "tests/tools/flash/flash_tool_fixture.h"

namespace qx::test::flashtool {
namespace {

using nlohmann::json;
using qx::emu::Version;

// Runs the real flash program against an emulated receiver and checks both sides: exit code and
// text from the program, and counters and request writes from the emulator. Most tests start an
// emulator with chosen versions or faults, build a package, run the tool and then compare. Tables
// of cases drive the parameterized tests, so a new situation usually means a new row. The
// emulator's record is what proves that a refused or dry run sent no image, since the program's
// own text could not show it.
constexpr const char* kVersionQueryHex = "0800000002000300";
// The prep requests of the images of 3,000, 2,000 and 130,000 bytes.
constexpr const char* kRemotePrepHex = "0c00000005000000b80b0000";
// The last four bytes of a prep request are the image's size, lowest byte first: d0070000 is
// 0x07d0, or 2000, b80b0000 is 3000 and d0fb0100 is 0x01fbd0, or 130000.
constexpr const char* kBootPrepHex = "0c00000005000000d0070000";
constexpr const char* kMainPrepHex = "0c00000005000000d0fb0100";

// Test names show a case's name, not its bytes (found by gtest for every case struct here).
template <typename Case>
requires requires(const Case& c) {
    // The constraint keeps this printer away from types without a name member, such as the
    // versions, which gtest prints in its own way.
    c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Keeps the writes that start with the eight bytes shared by the prep requests above, in the order
// sent. The version query and the image data are left out, so the result reads as the list of
// images begun.
std::vector<std::string> Preps(const std::vector<std::string>& writes) {
    std::vector<std::string> preps;
    for (const std::string& hex : writes) {
        if (hex.rfind("0c00000005000000", 0) == 0) {
            preps.push_back(hex);
        }
    }
    return preps;
}

// The three prep requests in order show that the remote control's image goes first. One restart
// for three images shows that the receiver restarts once at the end and not after each image, and
// the emulator's versions must then match what the tool claims to have confirmed.
TEST_F(FlashToolTest, UpgradesRemoteControlThenReceiverAndConfirmsTheirVersions) {
    qx::emu::Emulator& emulator = StartEmulator();
    ToolRun run = Flash({BuildPackage(), "--yes"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Upgraded and confirmed: receiver 1.22.04, remote control 1.20.05."),
              std::string::npos)
        << run.out;
    EXPECT_EQ(Preps(RequestWrites()),
              (std::vector<std::string>{kRemotePrepHex, kBootPrepHex, kMainPrepHex}));
    EXPECT_EQ(emulator.Counters().imagesProgrammed, 3u);
    EXPECT_EQ(emulator.Counters().restarts, 1u);
    EXPECT_EQ(emulator.ReceiverVersion(), (Version{1, 22, 4}));
    EXPECT_EQ(emulator.RemoteVersion(), (Version{1, 20, 5}));
    EXPECT_TRUE(run.err.empty()) << run.err;
}

// What the receiver runs, the options, and what follows.
struct DecisionCase {
    // An empty remote stands for a receiver with no remote control. The number of preps is 0 when
    // nothing was begun, 3 for a whole upgrade and 1 when the first image was refused.
    const char* name;
    Version receiver;
    std::optional<Version> remote;
    std::vector<std::string> options;
    int exitCode;
    const char* says;  // in stdout or stderr
    uint32_t preps;    // images begun
};

// Joins the fixture with the case parameter, so each row gets its own folder, key and emulator.
class DecisionTest : public FlashToolTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(DecisionTest, FollowsTheWelcomePageRule) {
    const DecisionCase& c = GetParam();
    qx::emu::EmulatorOptions options = QuickOptions();
    options.receiver = c.receiver;
    options.remote = c.remote;
    StartEmulator(options);
    std::vector<std::string> args = c.options;
    // The package goes in front, and the row's options follow it.
    args.insert(args.begin(), BuildPackage());
    ToolRun run = Flash(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // Both outputs are searched together, as refusals and results do not go to the same stream.
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    EXPECT_EQ(Counters().prepRequests, c.preps);
    // A restart is expected just when all three images were begun. The forced run without a remote
    // control stops after one prep and must leave the receiver running.
    EXPECT_EQ(Counters().restarts, c.preps == 3 ? 1u : 0u);
}

// The rows cover each part being older alone, both current, both newer, forced runs, an absent
// remote control and dry runs. Having nothing to do counts as success with exit code 0, while an
// absent remote control gives 1, in a dry run too.
INSTANTIATE_TEST_SUITE_P(
    Versions, DecisionTest,
    ::testing::Values(
        DecisionCase{"ReceiverOlderOnly",
                     {1, 22, 3},
                     Version{1, 20, 5},
                     {"--yes"},
                     0,
                     "Receiver firmware 1.22.03 is older than the package's 1.22.04.",
                     3},
        DecisionCase{"RemoteOlderOnly",
                     {1, 22, 4},
                     Version{1, 20, 4},
                     {"--yes"},
                     0,
                     "Remote control firmware 1.20.04 is older than the package's 1.20.05.",
                     3},
        DecisionCase{
            "BothCurrent", {1, 22, 4}, Version{1, 20, 5}, {"--yes"}, 0, "Nothing to do.", 0},
        DecisionCase{"BothNewer", {1, 23, 0}, Version{2, 0, 0}, {"--yes"}, 0, "Nothing to do.", 0},
        DecisionCase{"CurrentForced",
                     {1, 22, 4},
                     Version{1, 20, 5},
                     {"--yes", "--force"},
                     0,
                     "Upgrade forced (--force)",
                     3},
        DecisionCase{"NoRemoteControl",
                     {1, 21, 0},
                     std::nullopt,
                     {"--yes"},
                     1,
                     "press the Menu button on the remote control",
                     0},
        // Forced, the remote control's image is sent, and a receiver without one refuses it.
        DecisionCase{"NoRemoteControlForced",
                     {1, 21, 0},
                     std::nullopt,
                     {"--yes", "--force"},
                     1,
                     "flashing Remote image failed: Error programming data",
                     1},
        DecisionCase{"DryRunWouldUpgrade",
                     {1, 21, 0},
                     Version{1, 19, 7},
                     {"--dry-run"},
                     0,
                     "Dry run: an upgrade would flash",
                     0},
        DecisionCase{"DryRunNoRemoteControl",
                     {1, 21, 0},
                     std::nullopt,
                     {"--dry-run"},
                     1,
                     "reports no remote control",
                     0}),
    [](const auto& info) { return std::string(info.param.name); });

// The options to confirm and to force are both given, so nothing but the dry run itself holds the
// upgrade back. The single write in the trace is the version query.
TEST_F(FlashToolTest, DryRunSendsNothingButTheVersionQuery) {
    StartEmulator();
    ToolRun run = Flash({BuildPackage(), "--dry-run", "--yes", "--force"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(RequestWrites(), (std::vector<std::string>{kVersionQueryHex}));
    EXPECT_EQ(Counters().versionQueries, 1u);
}

// The tool runs here without a terminal to ask on. It still reads the versions, then ends with the
// exit code for a wrong command line instead of taking silence for consent.
TEST_F(FlashToolTest, AsksNothingAndSendsNothingWithoutATerminalOrYes) {
    StartEmulator();
    ToolRun run = Flash({BuildPackage()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("pass --yes"), std::string::npos) << run.err;
    EXPECT_EQ(RequestWrites(), (std::vector<std::string>{kVersionQueryHex}));
}

// No emulator is started, so the bridge directory does not exist, and the message has to name it.
TEST_F(FlashToolTest, NoReceiverExitsWithThree) {
    ToolRun run = Flash({BuildPackage(), "--yes"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("no receiver: the bridge directory " + BridgeDir()), std::string::npos)
        << run.err;
}

TEST_F(FlashToolTest, ReceiverHeldByAnotherProgramExitsWithThree) {
    StartEmulator();
    // The holder opens the device from within the test process, so this process has to be pointed
    // at the same bridge directory as the tool. The setting is cleared again afterwards, because
    // it would outlast the test.
    qx::os::bridge::SetBridgeDirectory(BridgeDir());
    UsbDevice holder;
    ASSERT_EQ(holder.Open(), 1);
    ToolRun run = Flash({BuildPackage(), "--yes"});
    // The holder stays open until the tool has ended; closing it earlier would let the tool get
    // the receiver.
    holder.Close();
    qx::os::bridge::SetBridgeDirectory("");
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("is held by another program (is quenstral-upgrade or another "
                           "quenstral-flash using the receiver?"),
              std::string::npos)
        << run.err;
}

// Packages and command lines that end the run before the receiver is asked anything.
struct RefusalCase {
    // The arguments hold placeholders because the table is built before any test has a folder to
    // put a package in.
    const char* name;
    std::vector<std::string> args;  // "@pkg" stands for a good package, "@norc" for one
                                    // without a remote-control group, "@" for the folder,
                                    // "@fifo" for a FIFO
    int exitCode;
    const char* says;
};

// Each row runs in a fresh folder, so the FIFO and the packages of one row cannot meet those of
// another.
class RefusalTest : public FlashToolTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, ExitsWithItsCodeAndOneLine) {
    // The emulator is there although no row needs it. Without it, a count of zero version queries
    // would prove nothing about the tool.
    StartEmulator();
    PackageRecipe noRemote;
    noRemote.withRemoteGroup = false;
    std::vector<std::string> args;
    // Opening a FIFO for reading blocks while nobody writes to it, so the tool has to recognise
    // the file type and refuse it instead of hanging.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    for (const std::string& arg : GetParam().args) {
        // Placeholders are replaced one by one. The row with two packages builds the same file
        // twice, which does no harm as the path is the same.
        args.push_back(arg == "@pkg"    ? BuildPackage()
                       : arg == "@norc" ? BuildPackage(noRemote, "norc.pkg")
                       : arg == "@"     ? dir_
                       : arg == "@fifo" ? Path("fifo")
                                        : arg);
    }
    ToolRun run = Flash(args);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.out << run.err;
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    // One newline means exactly one line of error text, so a refusal comes without a usage listing
    // or a second message.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(Counters().versionQueries, 0u);
}

// Exit code 4 stands for a package that is missing or cannot be used, and 2 for a wrong command
// line. The package tool's own binary serves as a file that exists and can be read but has no
// package at its end.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusalTest,
    ::testing::Values(
        RefusalCase{"MissingFile", {"/nonexistent/x.pkg", "--yes"}, 4, "cannot be opened"},
        RefusalCase{"FileWithoutPackage",
                    {QX_PKG_BINARY, "--yes"},
                    4,
                    "does not end in a firmware package"},
        RefusalCase{"NoRemoteControlGroup", {"@norc", "--yes"}, 4, "no remote-control group"},
        RefusalCase{"Directory", {"@", "--yes"}, 4, ": is a directory"},
        RefusalCase{"Fifo", {"@fifo", "--yes"}, 4, "/fifo: is a FIFO"},
        RefusalCase{"UnknownOption", {"@pkg", "--colour"}, 2, "--colour"},
        RefusalCase{"WaitOutOfRange", {"@pkg", "--wait", "0"}, 2, "--wait"},
        RefusalCase{"TwoPackages", {"@pkg", "@pkg"}, 2, "quenstral-flash"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fault cuts the version reply to 20 of its 72 bytes. The run says so and goes on with what it
// has, which counts as no remote control, and so it ends with 1 as that case does without force.
TEST_F(FlashToolTest, ShortVersionReplyIsSaidAndReadAsNoRemoteControl) {
    qx::emu::EmulatorOptions options = QuickOptions();
    options.faults = {{qx::emu::FaultStep::kVersionShort, 0, qx::emu::FaultMode::kOnce}};
    StartEmulator(options);
    ToolRun run = Flash({BuildPackage(), "--yes"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("had 20 of 72 bytes"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("The receiver reports no remote control."), std::string::npos);
}

TEST_F(FlashToolTest, JsonGivesOneObjectPerStepAndEvent) {
    StartEmulator();
    ToolRun run = Flash({BuildPackage(), "--yes", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<json> lines = JsonLines(run.out);
    std::vector<std::string> events;
    int lastPercent = 0;
    for (const json& line : lines) {
        // Stops the test at the first line without a time stamp, before the checks below go on to
        // read its other fields.
        ASSERT_TRUE(line.contains("ms")) << line;
        EXPECT_EQ(line.value("schema", 0), 2) << line;
        // The device is named in a bench's lines; a run on a single receiver leaves the field out.
        EXPECT_FALSE(line.contains("device")) << line;
        events.push_back(line.at("event"));
        // Lines with a code report on an image, so they must carry the whole set of fields. The
        // others, such as the package or the result, do not have them.
        if (line.contains("code")) {
            for (const char* key : {"group", "image", "code", "percent", "imagePercent", "text"}) {
                EXPECT_TRUE(line.contains(key)) << key << " missing in " << line;
            }
            // The total may stand still from one line to the next but must not go back, not even
            // when a new image starts its own count at 0.
            EXPECT_GE(line.at("percent").get<int>(), lastPercent) << line;
            lastPercent = line.at("percent");
            // The image's percent is its bytes', as the text line shows it.
            EXPECT_EQ(line.at("imagePercent").get<int64_t>(),
                      line.at("bytes").get<int64_t>() * 100 / line.at("length").get<int64_t>())
                << line;
        }
    }
    // The two small images have no progress events, because each fits in one write. The main image
    // takes three writes and so has two. The indices used below depend on this list: 19 is the
    // first progress event, 21 the main image's digest and 26 the confirmation.
    std::vector<std::string> expected = {
        "package", "signature", "versions", "decision",  "group-start", "sending",      "begin",
        "digest",  "flashing",  "flashed",  "group-end", "group-start", "sending",      "begin",
        "digest",  "flashing",  "flashed",  "sending",   "begin",       "progress",     "progress",
        "digest",  "flashing",  "flashed",  "group-end", "restart",     "confirmation", "result"};
    EXPECT_EQ(events, expected) << run.out;
    EXPECT_EQ(lastPercent, 100);
    EXPECT_EQ(lines[1].at("status"), "verified");
    EXPECT_EQ(lines[2].at("remote"), "1.19.07");
    EXPECT_EQ(lines[4].at("group"), "Rc");
    EXPECT_EQ(lines[5].at("text"), "Sending Remote image, v1.20.05 (3000 bytes)...");
    // The first report of the 130,000-byte image: its first write's 59,988 bytes are taken.
    EXPECT_EQ(lines[19].at("image"), "Main image");
    EXPECT_EQ(lines[19].at("bytes"), 59988);
    EXPECT_EQ(lines[19].at("imagePercent"), 46);
    // The total includes the images already sent: 64988 of 135000 bytes is 48, while the image
    // alone stands at 46.
    EXPECT_EQ(lines[19].at("percent"), (3000 + 2000 + 59988) * 100 / 135000);
    EXPECT_TRUE(lines[19].contains("bytesPerSecond"));
    EXPECT_EQ(lines[19].at("text"), "Sending 32%");
    EXPECT_EQ(lines[21].at("verified"), true);
    EXPECT_EQ(lines[21].at("expected"), lines[21].at("received"));
    // An MD5 digest is 16 bytes, written as 32 hex digits.
    EXPECT_EQ(lines[21].at("expected").get<std::string>().size(), 32u);
    EXPECT_EQ(lines.back().at("exit"), 0);
    EXPECT_TRUE(lines.back().at("error").is_null());
    EXPECT_EQ(lines[26].at("confirmed"), true);
}

// With no emulator the run fails early. A reader of the JSON can still rely on a last object whose
// exit field equals the exit code of the process.
TEST_F(FlashToolTest, JsonEndsWithTheResultAlsoOnFailure) {
    ToolRun run = Flash({BuildPackage(), "--yes", "--json"});
    EXPECT_EQ(run.exitCode, 3);
    std::vector<json> lines = JsonLines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().at("event"), "result");
    EXPECT_EQ(lines.back().at("exit"), 3);
}

TEST_F(FlashToolTest, ReceiverBackWithOtherVersionsIsAFailure) {
    StartEmulator();
    PackageRecipe recipe;
    // The group still says 1.22.04, which is what the decision goes by, but the image's own header
    // says 1.22.03, which is what the receiver runs after the restart. So the upgrade goes through
    // and the confirmation fails.
    recipe.receiverImageVersion = "1.22.03";
    ToolRun run = Flash({BuildPackage(recipe), "--yes"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("not confirmed: the receiver came back running receiver 1.22.03, "
                           "remote control 1.20.05, not the package's receiver 1.22.04"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Counters().restarts, 1u);
}

TEST_F(FlashToolTest, ReceiverThatDoesNotComeBackIsAFailure) {
    qx::emu::EmulatorOptions options = QuickOptions();
    // The restart takes 60 s and the tool waits for 1 s, so the wait runs out long before the
    // receiver is back.
    options.restartMs = 60000;
    StartEmulator(options);
    ToolRun run = Flash({BuildPackage(), "--yes", "--wait", "1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("the receiver did not come back within 1 s of its restart"),
              std::string::npos)
        << run.err;
}

// A fault in the first image's exchange and the engine's text for it.
struct FaultCase {
    // The text is the engine's own, without the part in front of it that names the image. That
    // part is the same for all rows and is added in the test.
    const char* name;
    qx::emu::FaultStep step;
    uint32_t nth;  // the version query opens the pipes once before the first image
    const char* text;
    bool prepSent;  // whether the first image's prep request went out
};

class FlashFailureTest : public FlashToolTest, public ::testing::WithParamInterface<FaultCase> {};

// Whatever step fails, the tool must not go on to the next image or restart the receiver. The list
// of preps therefore holds at most the remote control's.
TEST_P(FlashFailureTest, StopsAtTheFailedImageWithTheEnginesText) {
    qx::emu::EmulatorOptions options = QuickOptions();
    options.faults = {{GetParam().step, GetParam().nth, qx::emu::FaultMode::kOnce}};
    StartEmulator(options);
    ToolRun run = Flash({BuildPackage(), "--yes"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(std::string("flashing Remote image failed: ") + GetParam().text),
              std::string::npos)
        << run.err;
    std::vector<std::string> preps;
    // When the pipe does not open, the failure comes before any request, and the expected list
    // stays empty.
    if (GetParam().prepSent) {
        preps.push_back(kRemotePrepHex);
    }
    EXPECT_EQ(Preps(RequestWrites()), preps);
    EXPECT_EQ(Counters().restarts, 0u);
}

// The pipe fault names the second opening: the first belongs to the version query, which has to
// succeed for the run to reach an image at all. The other three faults strike after the prep
// request has gone out.
INSTANTIATE_TEST_SUITE_P(
    Faults, FlashFailureTest,
    ::testing::Values(FaultCase{"WrongDigest", qx::emu::FaultStep::kVerifyWrongDigest, 0,
                                "MD5 signature mismatch", true},
                      FaultCase{"PrepStatus", qx::emu::FaultStep::kPrepStatus, 0, "Prep failed",
                                true},
                      FaultCase{"FlashStatus", qx::emu::FaultStep::kFlashStatus, 0,
                                "Error programming data", true},
                      FaultCase{"PipeDoesNotOpen", qx::emu::FaultStep::kOpenPipe01, 2,
                                "The receiver's transfer pipes are not open", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Signals sent once the first image's exchange has begun, each one after the previous was
// answered.
struct InterruptCase {
    // The text is what the answer to the last signal must contain, so a second signal can be told
    // from a first.
    const char* name;
    std::vector<int> signals;
    const char* says;
};

class InterruptTest : public FlashToolTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptTest, FinishesTheCurrentImageAndStops) {
    qx::emu::EmulatorOptions options = QuickOptions();
    // Long enough that the signals arrive while the first image is being programmed.
    options.programmingMs = 2000;
    StartEmulator(options);
    auto tool = StartFlash({BuildPackage(), "--yes", "--json"});
    // Waiting for the begin event makes sure the image's exchange is under way. A signal sent
    // earlier would meet the tool before there was an image to finish.
    ReadUpTo(*tool, "begin");
    for (int signal : GetParam().signals) {
        tool->Signal(signal);
        // Each signal waits for the answer to the one before. Two equal signals sent at once could
        // merge into one, as a pending standard signal is not queued.
        ReadUpTo(*tool, "interrupt");
    }
    ToolRun run = tool->Finish();
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("stopping after the current image, Remote image"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("stopped as asked before Boot image"), std::string::npos) << run.err;
    // One image programmed and one prep sent show both halves of the rule: the current image is
    // completed and the next is not begun. The receiver is not restarted either, and the JSON
    // output still ends with a result.
    EXPECT_EQ(Counters().imagesProgrammed, 1u);
    EXPECT_EQ(Preps(RequestWrites()), (std::vector<std::string>{kRemotePrepHex}));
    EXPECT_EQ(Counters().restarts, 0u);
    EXPECT_EQ(JsonLines(run.out).back().at("exit"), 1);
}

// The three kinds of signal are handled alike. The row with two shows that a second Ctrl-C does
// not cut the image short but says again what is being flashed.
INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptTest,
    ::testing::Values(InterruptCase{"Sigint", {SIGINT}, "never abandoned half way"},
                      InterruptCase{"Sigterm", {SIGTERM}, "never abandoned half way"},
                      InterruptCase{"Sighup", {SIGHUP}, "never abandoned half way"},
                      InterruptCase{
                          "SigintTwice", {SIGINT, SIGINT}, "still flashing Remote image"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashToolTest, PlainLinesWhenOutputIsNoTerminal) {
    StartEmulator();
    ToolRun run = Flash({BuildPackage(), "--yes"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Neither a carriage return nor an escape character may appear, so output sent to a file or a
    // pipe stays readable.
    EXPECT_EQ(run.out.find_first_of("\r\033"), std::string::npos);
    // The two figures differ because the first is the image's, 59988 of 130000, and the second the
    // upgrade's, 64988 of 135000.
    EXPECT_NE(run.out.find("  Main image: sent 46% (59988/130000 bytes), 48% of the upgrade, "),
              std::string::npos)
        << run.out;
    // Index 2 is the main image, the third one programmed. Its digest is taken from the emulator,
    // so the tool's text is compared with what really arrived.
    EXPECT_NE(run.out.find("  Main image: digest verified (" +
                           emulator_->ProgrammedImages().at(2).md5 + ")"),
              std::string::npos)
        << run.out;
}

// The widest redraw of the progress line: what follows each "\r\033[K" up to the next line
// start or end.
size_t WidestRedraw(const std::string& screen) {
    // Stays 0 when there is no redraw at all, so a caller has to check separately that one took
    // place.
    size_t widest = 0;
    for (size_t at = screen.find("\r\033[K"); at != std::string::npos;
         at = screen.find("\r\033[K", at + 1)) {
        // The marker is four characters long. For a redraw of abc followed by a line end the count
        // is 3, and a last redraw with nothing after it runs to the end of the text. Bytes are
        // counted, which equals columns for plain ASCII.
        size_t begin = at + 4;
        size_t end = screen.find_first_of("\r\n", begin);
        widest = std::max(widest, (end == std::string::npos ? screen.size() : end) - begin);
    }
    return widest;
}

// The terminal is 72 columns wide. A redraw of 72 or more could wrap, and the carriage return
// would then go back to the start of the second row and leave the first one standing.
TEST_F(FlashToolTest, ProgressLineIsRedrawnInPlaceOnATerminal) {
    StartEmulator();
    ToolRun run = RunOnTerminal(QX_FLASH_BINARY, Args({BuildPackage(), "--yes"}), 72);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("\r\033[K100% ["), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("3/3 Main image 130000/130000  flashed"), std::string::npos) << run.out;
    EXPECT_LT(WidestRedraw(run.out), 72u) << run.out;
}

// The answer typed at the question, and what follows.
struct AnswerCase {
    // The typed text is sent as it stands, including the line end or control character, once the
    // question has appeared.
    const char* name;
    const char* typed;
    int exitCode;
    uint32_t preps;
    const char* says;
};

class AnswerTest : public FlashToolTest, public ::testing::WithParamInterface<AnswerCase> {};

// The total is the sum of the default recipe's images, 3000 + 2000 + 130000, so a change of those
// sizes has to be made here as well. The question is also what the terminal run waits for before
// it types.
constexpr const char* kQuestion =
    "Flash 3 images (135000 bytes) now, the remote control first, then the receiver? [y/N]";

TEST_P(AnswerTest, FlashesOnlyOnYes) {
    StartEmulator();
    // The option to confirm is left out, and there is a terminal, so the tool has to ask.
    ToolRun run =
        RunOnTerminal(QX_FLASH_BINARY, Args({BuildPackage()}), 80, {{kQuestion, GetParam().typed}});
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.out;
    EXPECT_NE(run.out.find(GetParam().says), std::string::npos) << run.out;
    EXPECT_EQ(Counters().prepRequests, GetParam().preps);
}

// An empty line and end of input count as no, in keeping with the capital N in the question. The
// characters 004 and 003 are Ctrl-D and Ctrl-C, which the terminal turns into end of input and an
// interrupt. Exit code 130 is the shell's convention for the latter, 128 plus signal number 2.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    ::testing::Values(AnswerCase{"Y", "y\n", 0, 3, "Upgraded and confirmed"},
                      AnswerCase{"Yes", "yes\n", 0, 3, "Upgraded and confirmed"},
                      AnswerCase{"N", "n\n", 1, 0, "not upgraded: the answer was not yes"},
                      AnswerCase{"Empty", "\n", 1, 0, "not upgraded: the answer was not yes"},
                      AnswerCase{"EndOfInput", "\004", 1, 0,
                                 "not upgraded: the answer was not yes"},
                      // Ctrl-C at the question: nothing was sent, the program ends at once.
                      AnswerCase{"CtrlC", "\003", 130, 0, "interrupted; nothing was flashed"}),
    [](const auto& info) { return std::string(info.param.name); });

// No package is named, so the tool looks in itself and then in the wizard next to it. The versions
// expected here are those of the package appended to the built wizard, not of one made by the
// test.
TEST_F(FlashToolTest, UsesThePackageAppendedToTheWizardBesideIt) {
    StartEmulator();
    ToolRun run = Flash({"--dry-run"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Package: " + std::string(QX_UPGRADE_BINARY) +
                           "\n  receiver 1.22.04, remote control 1.20.05 (3 images"),
              std::string::npos)
        << run.out;
}

TEST_F(FlashToolTest, PrefersAPackageAppendedToItself) {
    StartEmulator();
    PackageRecipe recipe;
    // A version found in no other package here shows which one was picked.
    recipe.receiverGroupVersion = "1.30.00";
    std::string self = Path("quenstral-flash");
    ToolRun attach =
        RunTool(QX_PKG_BINARY, {"attach", QX_FLASH_BINARY, BuildPackage(recipe), "-o", self},
                Path("attach.err"));
    ASSERT_EQ(attach.exitCode, 0) << attach.err;
    // The attached copy has to be executable to be run from the test's folder.
    std::filesystem::permissions(self, std::filesystem::perms::owner_all);
    ToolRun run = RunTool(self, Args({"--dry-run"}), Path("self.err"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Package: " + self + "\n  receiver 1.30.00"), std::string::npos)
        << run.out;
}

// A bare copy of the program in the test's folder has no package in it and no wizard beside it.
// The message has to name both places that were searched, in the order of the search.
TEST_F(FlashToolTest, NoPackageAnywhereExitsWithFour) {
    std::string self = Path("quenstral-flash");
    std::filesystem::copy_file(QX_FLASH_BINARY, self);
    ToolRun run = RunTool(self, Args({"--dry-run"}), Path("self.err"));
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_NE(run.err.find("no firmware package named, and none appended to " + self + ", " +
                           Path("quenstral-upgrade")),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace qx::test::flashtool
