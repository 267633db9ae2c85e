// The version query against a receiver that never answers: the real 5-second time-out.
#include <gtest/gtest.h>

#include "device/usb_device.h"
#include "tests/platform/os/scripted_bridge.h"

namespace {

TEST(ControlCommandsSlowTest, ReplyThatNeverComesTimesOutWithZerosAndLeavesThePipeUsable) {
    qx::test::ScriptedBridge bridge;
    UsbDevice device;
    ASSERT_EQ(device.Open(), 1);
    DeviceVersions record{{9, 9, 9}, {8, 8, 8}};
    EXPECT_EQ(device.QueryVersions(&record), USB_TIMED_OUT);
    EXPECT_EQ(record.receiver, (FirmwareVersion{0, 0, 0}));
    EXPECT_EQ(record.remoteControl, (FirmwareVersion{0, 0, 0}));
    // The open's drain, then the time-out's.
    EXPECT_EQ(bridge.Count(qx::os::bridge::kControl, IOCTL_RESET_PIPE), 2u);
    std::vector<uint8_t> reply(72, 0);
    reply[8] = 3;
    bridge.Script([&](qx::test::DeviceScript& s) { s.answers.push_back(reply); });
    EXPECT_EQ(device.QueryVersions(&record), 72);
    EXPECT_EQ(record.receiver.major, 3);
    device.Close();
}

}  // namespace
