// The device layer against the receiver emulator, in-process on a private bridge directory:
// open and probe, the version query and the restart, and the emulator's faults as the device
// layer sees them.
#include <filesystem>

#include <gtest/gtest.h>

#include "bridge/bridge_wire.h"
#include "device/usb_device.h"
#include "emulator/emulator.h"
#include "platform/os/bridge_dir.h"
#include "tests/platform/os/test_bridge_dir.h"

namespace {

using qx::emu::Fault;
using qx::emu::FaultStep;

// Ceiling for steps expected to finish on their own, so a slow machine does not fail a test; a
// step that completes earlier does not use up the 20 seconds.
constexpr uint32_t kLongMs = 20000;

// Each test calls Start before it opens the device, since the emulator's options differ from test
// to test. Members are destroyed in reverse order, so the bridge directory outlives both the
// emulator and the device that use it.
class EmulatorDeviceTest : public ::testing::Test {
  protected:
    // Closes the client end before the emulator stops. The pointer is still null if a test ended
    // before Start.
    void TearDown() override {
        device.Close();
        if (emulator_) {
            emulator_->Stop();
        }
    }

    // Builds the emulator from the test's faults and versions; std::nullopt as remote means no
    // remote control is present. A failed start is recorded with EXPECT, so the caller still gets
    // a reference, which stays valid while the fixture holds the emulator.
    qx::emu::Emulator& Start(std::vector<Fault> faults = {},
                             std::optional<qx::emu::Version> remote = qx::emu::Version{1, 19, 7}) {
        qx::emu::EmulatorOptions options;
        options.bridgeDir = dir_.Path();
        options.receiver = {1, 21, 3};
        options.remote = remote;
        options.faults = std::move(faults);
        options.restartMs = 50;
        emulator_ = std::make_unique<qx::emu::Emulator>(options);
        std::string error;
        EXPECT_TRUE(emulator_->Start(&error)) << error;
        return *emulator_;
    }

    qx::test::TestBridgeDir dir_;
    std::unique_ptr<qx::emu::Emulator> emulator_;
    UsbDevice device;
};

TEST_F(EmulatorDeviceTest, QueryVersionsReadsWhatTheReceiverRuns) {
    Start();
    ASSERT_EQ(device.Open(), 1);
    DeviceVersions record;
    // The result is the reply's length in bytes: 72 for a whole reply, against 20 in the
    // short-reply test.
    EXPECT_EQ(device.QueryVersions(&record), 72);
    EXPECT_EQ(record.receiver, (FirmwareVersion{1, 21, 3}));
    EXPECT_EQ(record.remoteControl, (FirmwareVersion{1, 19, 7}));
}

TEST_F(EmulatorDeviceTest, ReceiverWithoutRemoteControlReportsZeros) {
    Start({}, std::nullopt);
    ASSERT_EQ(device.Open(), 1);
    // The 9.9.9 values make it visible that the query overwrites the record and does not leave old
    // versions standing.
    DeviceVersions record{{9, 9, 9}, {9, 9, 9}};
    EXPECT_EQ(device.QueryVersions(&record), 72);
    EXPECT_FALSE(IsRemoteControlDetected(record.remoteControl));
}

TEST_F(EmulatorDeviceTest, ShortVersionReplyFillsOnlyTheReceiver) {
    Start({Fault{FaultStep::kVersionShort}});
    ASSERT_EQ(device.Open(), 1);
    DeviceVersions record{{9, 9, 9}, {9, 9, 9}};
    // The 20 bytes that arrive cover the receiver's version but not the remote control's, so the
    // latter goes from 9.9.9 to zeros.
    EXPECT_EQ(device.QueryVersions(&record), 20);
    EXPECT_EQ(record.receiver, (FirmwareVersion{1, 21, 3}));
    EXPECT_EQ(record.remoteControl, (FirmwareVersion{0, 0, 0}));
}

TEST_F(EmulatorDeviceTest, FailedProbeResetsAndClosesTheDevice) {
    Start({Fault{FaultStep::kProbeFail}});
    EXPECT_EQ(device.Open(), 0);
    EXPECT_EQ(device.GetHandle(), qx::os::kInvalidHandleValue);
    // One open reached the emulator, so the 0 above comes from the failed probe and not from a
    // missing device.
    EXPECT_EQ(emulator_->Counters().opens, 1u);
}

TEST_F(EmulatorDeviceTest, ReplyPipeThatFailsToOpenGivesNotOpen) {
    Start({Fault{FaultStep::kOpenPipe00}});
    // A reply pipe that fails to open does not fail the device's open; it shows in the first call
    // that needs the pipe.
    ASSERT_EQ(device.Open(), 1);
    DeviceVersions record{{9, 9, 9}, {9, 9, 9}};
    EXPECT_EQ(device.QueryVersions(&record), USB_NOT_OPEN);
    // The record is cleared even though no reply could be read, so a caller cannot mistake old
    // values for an answer.
    EXPECT_EQ(record.receiver, (FirmwareVersion{0, 0, 0}));
}

TEST_F(EmulatorDeviceTest, SecondDeviceCannotOpenWhileTheFirstHoldsIt) {
    Start();
    ASSERT_EQ(device.Open(), 1);
    UsbDevice other;
    EXPECT_EQ(other.Open(), 0);
    device.Close();
    EXPECT_EQ(other.Open(), 1);
    other.Close();
}

TEST_F(EmulatorDeviceTest, RestartUnplugsTheReceiverWhichComesBack) {
    qx::emu::Emulator& emulator = Start();
    ASSERT_EQ(device.Open(), 1);
    // 6 is the number of request bytes written.
    EXPECT_EQ(device.Restart(), 6);
    // The unplug has to be seen first: waiting for the plugged state straight away could be met by
    // the receiver before it has gone. The device is then closed, because its connection does not
    // survive the unplug and a new open is needed.
    ASSERT_TRUE(emulator.WaitPlugged(false, kLongMs));
    device.Close();
    ASSERT_TRUE(emulator.WaitPlugged(true, kLongMs));
    EXPECT_EQ(device.Open(), 1);
    EXPECT_EQ(emulator.Counters().restarts, 1u);
}

// The first data write after a prep: the 12-byte data header and some image bytes.
int32_t StartImage(UsbDevice& device, uint32_t length) {
    // The prep is 12 bytes: its own length, then 5 and 0, then the image length in little-endian
    // order at offset 8.
    uint8_t prep[12] = {12, 0, 0, 0, 5, 0, 0, 0};
    qx::os::bridge::WriteLe32(prep + 8, length);
    uint8_t reply[8] = {};
    if (device.Write(prep, 12, kLongMs) != 12 || device.Read(reply, 8, kLongMs) != 8) {
        // Lies outside the transfer results 0 and up and -1 to -4, so a failed prep cannot pass
        // for the result of the data write.
        return -100;
    }
    // 112 bytes go out, whatever the image length. For length 1000 the header holds 1012 at offset
    // 0, which counts the header itself, and 1000 at offset 8.
    std::vector<uint8_t> first(12 + 100, 0x42);
    qx::os::bridge::WriteLe32(first.data(), length + 12);
    first[4] = 5;
    first[5] = 1;
    first[6] = first[7] = 0;
    qx::os::bridge::WriteLe32(first.data() + 8, length);
    // The short 50 ms time-out suits the fault that holds this write, where the whole time is
    // waited out.
    return device.Write(first.data(), static_cast<uint32_t>(first.size()), 50);
}

TEST_F(EmulatorDeviceTest, HeldDataWriteTimesOutAfterAPipeResetAndThePipeStaysUsable) {
    Start({Fault{FaultStep::kDataPending}});
    ASSERT_EQ(device.Open(), 1);
    EXPECT_EQ(StartImage(device, 1000), USB_TIMED_OUT);
    // A full count of 6 shows that the pipe still carries requests after the time-out.
    EXPECT_EQ(device.Restart(), 6);
}

TEST_F(EmulatorDeviceTest, UnplugDuringATransferFailsItWithoutAHang) {
    qx::emu::Emulator& emulator = Start({Fault{FaultStep::kUnplugDuringData}});
    ASSERT_EQ(device.Open(), 1);
    // 0 means the write was started and then failed; a write that could not be started would give
    // USB_REFUSED.
    EXPECT_EQ(StartImage(device, 1000), 0);
    ASSERT_TRUE(emulator.WaitPlugged(false, kLongMs));
    // The first write may still go out before the connection's end arrives; it then fails
    // with count 0. After that every start is refused.
    EXPECT_LE(device.Restart(), 0);
    EXPECT_EQ(device.Restart(), USB_REFUSED);
}

}  // namespace
