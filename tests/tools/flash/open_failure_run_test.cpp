// quenstral-flash when the receiver does not open or does not answer: the cause that was seen
// and what to do, one case each, exit code 3.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "tests/tools/flash/flash_tool_fixture.h"

namespace qx::test::flashtool {
namespace {

struct OpenFailureRunCase {
    const char* name;
    std::optional<qx::emu::FaultStep> fault;  // the emulator runs with it, once; none: no emulator
    const char* says;
};

void PrintTo(const OpenFailureRunCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenFailureRunTest : public FlashToolTest,
                           public ::testing::WithParamInterface<OpenFailureRunCase> {
  protected:
    // A socket file nobody listens on at the device's place, as a server that died leaves.
    void LeaveStaleSocket() {
        std::filesystem::create_directory(BridgeDir());
        chmod(BridgeDir().c_str(), 0700);
        int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = BridgeDir() + "/QXUSB-0";
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
};

TEST_P(OpenFailureRunTest, SaysTheCauseAndWhatToDo) {
    const OpenFailureRunCase& c = GetParam();
    if (c.fault) {
        qx::emu::EmulatorOptions options = QuickOptions();
        options.faults = {{*c.fault, 0, qx::emu::FaultMode::kOnce}};
        StartEmulator(options);
    } else {
        LeaveStaleSocket();
    }
    ToolRun run = Flash({BuildPackage(), "--yes"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, OpenFailureRunTest,
    ::testing::Values(
        OpenFailureRunCase{"StaleSocket", std::nullopt,
                           "is left over from a server that is no longer running (start "
                           "quenstral-usb-bridge or quenstral-receiver-emulator again"},
        OpenFailureRunCase{"ProbeFails", qx::emu::FaultStep::kProbeFail,
                           "failed the driver's device-information request (status 31: device "
                           "error; unplug the receiver and plug it in again"},
        OpenFailureRunCase{"VersionQueryTimesOut", qx::emu::FaultStep::kVersionTimeout,
                           "did not answer the version query within 5 s (result -3: the read "
                           "timed out and the reply pipe was reset)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::test::flashtool
