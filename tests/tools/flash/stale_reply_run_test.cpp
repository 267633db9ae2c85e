// quenstral-flash after a host that went away with a reply of the receiver's still to come: a
// run killed while the receiver programs, and a client that asked for the versions and never
// read the answer. The next run upgrades at its first try.
#include <signal.h>

#include "device/usb_device.h"
#include "platform/os/bridge_dir.h"
#include "platform/os/time.h"
#include "tests/tools/flash/flash_tool_fixture.h"

namespace qx::test::flashtool {
namespace {

class StaleReplyTest : public FlashToolTest {
  protected:
    // Waits until the receiver has programmed count images in all.
    bool WaitProgrammed(uint32_t count) {
        for (int i = 0; i < 1000 && Counters().imagesProgrammed < count; ++i) {
            qx::os::SleepMs(10);
        }
        return Counters().imagesProgrammed >= count;
    }
    // A run whose host goes away (signal) while the receiver programs its first image, whose
    // flash reply comes well after that: the run's result.
    ToolRun RunSignalledWhileProgramming(const std::string& package, int signal) {
        qx::emu::EmulatorOptions options = QuickOptions();
        options.programmingMs = 500;
        StartEmulator(options);
        auto tool = StartFlash({package, "--yes", "--json"});
        ReadUpTo(*tool, "flashing");
        tool->Signal(signal);
        return tool->Finish();
    }
    void ExpectUpgradedAtOnce(const std::string& package) {
        ToolRun rerun = Flash({package, "--yes"});
        EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
        EXPECT_NE(rerun.out.find("Upgraded and confirmed"), std::string::npos) << rerun.out;
        EXPECT_NE(rerun.out.find("Receiver runs: receiver 1.21.00, remote control 1.19.07"),
                  std::string::npos)
            << "the rerun took a stale reply for its version reply\n"
            << rerun.out;
    }
};

TEST_F(StaleReplyTest, RunKilledWhileTheReceiverProgramsIsFollowedByAWholeUpgrade) {
    std::string package = BuildPackage();
    RunSignalledWhileProgramming(package, SIGKILL);
    ASSERT_TRUE(WaitProgrammed(1));
    ExpectUpgradedAtOnce(package);
}

// The issue's own run: a terminal that closes mid-run. The hung-up run finishes its image and
// stops; whatever it leaves queued, the next run reads its own replies and upgrades.
TEST_F(StaleReplyTest, RunHungUpWhileTheReceiverProgramsIsFollowedByAnUpgrade) {
    std::string package = BuildPackage();
    ToolRun hungUp = RunSignalledWhileProgramming(package, SIGHUP);
    EXPECT_EQ(hungUp.exitCode, 1) << hungUp.out << hungUp.err;
    ToolRun rerun = Flash({package, "--yes"});
    EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
    EXPECT_NE(rerun.out.find("Upgraded and confirmed"), std::string::npos) << rerun.out;
    EXPECT_NE(rerun.out.find("Receiver runs: receiver 1.21.00"), std::string::npos)
        << "the rerun took a stale reply for its version reply\n"
        << rerun.out;
}

TEST_F(StaleReplyTest, VersionQueryLeftUnreadIsFollowedByAWholeUpgrade) {
    StartEmulator();
    qx::os::bridge::SetBridgeDirectory(BridgeDir());
    {
        UsbDevice device;
        ASSERT_EQ(device.Open(), 1);
        const uint8_t query[8] = {8, 0, 0, 0, 2, 0, 3, 0};
        ASSERT_EQ(device.Write(query, sizeof query, 5000), 8);
        device.Close();
    }
    qx::os::bridge::SetBridgeDirectory("");
    ExpectUpgradedAtOnce(BuildPackage());
}

}  // namespace
}  // namespace qx::test::flashtool
