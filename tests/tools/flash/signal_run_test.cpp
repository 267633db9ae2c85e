// quenstral-flash and the signals at the edges of flashing: one before the first prep request
// ends the run at once and sends nothing more; a hang-up while an image is flashed finishes it,
// stops, and says so on stderr since the terminal is gone.
#include <signal.h>

#include "platform/os/time.h"
#include "tests/tools/flash/flash_tool_fixture.h"

namespace qx::test::flashtool {
namespace {

constexpr const char* kVersionQueryHex = "0800000002000300";

struct EarlySignalCase {
    const char* name;
    int signal;
};

void PrintTo(const EarlySignalCase& c, std::ostream* os) {
    *os << c.name;
}

class EarlySignalTest : public FlashToolTest,
                        public ::testing::WithParamInterface<EarlySignalCase> {};

// The first image's sending text goes out before the job's pause and its prep request.
TEST_P(EarlySignalTest, EndsAtOnceAndSendsNoPrepRequest) {
    StartEmulator();
    auto tool = StartFlash({BuildPackage(), "--yes", "--json"});
    ReadUpTo(*tool, "sending");
    tool->Signal(GetParam().signal);
    ToolRun run = tool->Finish();
    EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
    EXPECT_NE(run.err.find("interrupted; nothing was flashed"), std::string::npos) << run.err;
    // What the program sent has reached the receiver by now, had it sent anything.
    qx::os::SleepMs(200);
    EXPECT_EQ(Counters().prepRequests, 0u);
    EXPECT_EQ(RequestWrites(), (std::vector<std::string>{kVersionQueryHex}));
}

INSTANTIATE_TEST_SUITE_P(Signals, EarlySignalTest,
                         ::testing::Values(EarlySignalCase{"Sigint", SIGINT},
                                           EarlySignalCase{"Sigterm", SIGTERM},
                                           EarlySignalCase{"Sighup", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashToolTest, HangUpWhileFlashingFinishesTheImageAndSaysSoOnStderr) {
    qx::emu::EmulatorOptions options = QuickOptions();
    // Long enough that the terminal goes while the first image is being programmed.
    options.programmingMs = 2000;
    StartEmulator(options);
    ToolRun run = RunOnTerminalAndHangUp(QX_FLASH_BINARY, Args({BuildPackage(), "--yes"}),
                                         "Remote image: Flashing!", Path("hangup.err"));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("stopping after the current image, Remote image"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("stopped as asked before Boot image"), std::string::npos) << run.err;
    EXPECT_EQ(Counters().imagesProgrammed, 1u);
    EXPECT_EQ(Counters().restarts, 0u);
}

}  // namespace
}  // namespace qx::test::flashtool
