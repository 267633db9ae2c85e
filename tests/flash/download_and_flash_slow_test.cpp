// DownloadAndFlash's failures that are reached only through a real time-out (5 s, and the
// flash reply's 300 s).
#include <gtest/gtest.h>

#include "tests/flash/exchange_fixture.h"

namespace qx::test::flash {
namespace {

using qx::emu::Fault;
using qx::emu::FaultStep;

TEST_F(ExchangeTest, PrepReplyThatNeverComesTimesOut) {
    // One write is traced, the prep request itself. No data followed it, so the failure is
    // reported at 0 percent.
    CheckFailureRow({"no prep reply",
                     {Once(FaultStep::kPrepNoReply)},
                     {Starting(), Failed(0, "No response from Prep")},
                     1,
                     false,
                     0,
                     false,
                     5000});
}

TEST_F(ExchangeTest, DataWriteHeldPendingTimesOut) {
    // The held write is traced too, which makes three with the prep request and the first data
    // write. The percent stays at the 64 reported after that first write.
    CheckFailureRow({"second data write pending",
                     {Once(FaultStep::kDataPending, 2)},
                     {Starting(), Sending(64), Failed(64, "Error transferring data")},
                     3,
                     false,
                     0,
                     false,
                     5000});
}

TEST_F(ExchangeTest, VerifyReplyThatNeverComesStillSendsFlashCommandWithZero) {
    StartEmulator({Once(FaultStep::kVerifyNoReply)});
    OpenDevice();
    std::vector<uint8_t> image = MakeImage(65536);
    // The unsigned subtraction below stays right even if the tick count wraps during the wait.
    const uint32_t start = qx::os::TickCount();
    EXPECT_EQ(Flash(image, 4, 0, 65536), 0);
    EXPECT_GE(qx::os::TickCount() - start, 5000u) << "the verify reply's time-out was cut short";
    StopEmulator();
    ASSERT_GE(gReports.size(), 3u);
    EXPECT_EQ(gReports[2], Failed(64, "No response from MD5 check command"));
    std::vector<qx::emu::TraceRecord> writes = Writes();
    ASSERT_EQ(writes.size(), 4u);
    // Without a verify reply the flash command still goes out, but with type 0 in place of 4, so
    // the receiver programs nothing and Flash returns 0.
    EXPECT_EQ(writes.back().hex, FlashCommandHex(0));
    EXPECT_TRUE(emulator_->ProgrammedImages().empty());
}

TEST_F(ExchangeTest, FlashReplyThatNeverComesTimesOutAfterFiveMinutes) {
    // This waits out the real 300000 ms. The command had already gone out with the image's type,
    // so only its reply is missing.
    CheckFailureRow(
        {"no flash reply",
         {Once(FaultStep::kFlashNoReply)},
         {Starting(), Sending(64), Flashing(64), Failed(64, "No response from flash command")},
         4,
         true,
         4,
         false,
         300000});
}

}  // namespace
}  // namespace qx::test::flash
