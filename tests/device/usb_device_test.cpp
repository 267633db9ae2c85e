// Tests of UsbDevice: open with its probe, the exclusive control device, pipes that fail to
// open, close, reset and abort, and what each sends to the driver.
#include "device/usb_device.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/platform/os/scripted_bridge.h"

namespace {

using qx::test::DeviceScript;
using qx::test::Request;
using qx::test::ScriptedBridge;
namespace wire = qx::os::bridge;

// Limit for transfers that should complete; long enough that a time-out points to a real failure.
constexpr uint32_t kLongMs = 20000;

// The log as "KIND pipe code" lines, OPEN showing the pipe asked for.
std::vector<std::string> Steps(const std::vector<Request>& log) {
    std::vector<std::string> steps;
    for (const Request& r : log) {
        switch (r.header.kind) {
            case wire::kOpen:
                steps.push_back("OPEN " + std::string(r.body.begin(), r.body.end()));
                break;
            case wire::kControl: {
                char code[16];
                // The # flag adds the 0x prefix, so a control code prints as 0x220004. Two prefix
                // characters, at most eight digits and the terminator fit in the 16 bytes.
                std::snprintf(code, sizeof code, "%#x", r.header.a);
                steps.push_back("CONTROL " + r.pipe + " " + code);
                break;
            }
            case wire::kCancel:
                steps.push_back("CANCEL " + r.pipe);
                break;
            default:
                // Reads and writes both end up here, which is why the drain's read appears as
                // OTHER PIPE00 in the expected steps.
                steps.push_back("OTHER " + r.pipe);
        }
    }
    return steps;
}

using StepList = std::vector<std::string>;

// The bridge is declared before the device and so destroyed after it: the server is still there
// when the device closes its handles.
class UsbDeviceTest : public ::testing::Test {
  protected:
    ScriptedBridge bridge;
    UsbDevice device;
};

TEST(UsbDeviceNoServerTest, OpenWithoutDriverReturnsZeroAndCloseIsHarmless) {
    // An empty private bridge directory: no device is plugged in.
    char pattern[] = "/tmp/qx-empty-XXXXXX";
    std::string dir = mkdtemp(pattern);
    wire::SetBridgeDirectory(dir);
    UsbDevice device;
    EXPECT_EQ(device.Open(), 0);
    EXPECT_EQ(device.GetHandle(), qx::os::kInvalidHandleValue);
    device.Close();
    // A second close finds nothing open and must leave the device fit for another Open.
    device.Close();
    // No bridge directory at all.
    wire::SetBridgeDirectory(dir + "/missing");
    EXPECT_EQ(device.Open(), 0);
    device.Close();
    wire::SetBridgeDirectory("");
    std::filesystem::remove_all(dir);
}

TEST_F(UsbDeviceTest, OpenProbesThenOpensTheRequestAndReplyPipes) {
    // The order is fixed: the control device is opened and probed first, and the pipes follow only
    // if the probe succeeds. The drain comes last because it needs the reply pipe.
    ASSERT_EQ(device.Open(), 1);
    // The drain: one read of the reply pipe, ended by its pipe reset when nothing waits.
    EXPECT_EQ(Steps(bridge.Log()),
              (StepList{"OPEN ", "CONTROL  0x220004", "OPEN PIPE01", "OPEN PIPE00", "OTHER PIPE00",
                        "CONTROL PIPE00 0x22002c"}));
    std::vector<Request> log = bridge.Log();
    // Opening the control device without sharing is what keeps a second UsbDevice out while this
    // one is open.
    EXPECT_EQ(log[0].header.b, qx::os::kShareNone);
    // The probe sends a 256-byte buffer and gives the same size as its length.
    EXPECT_EQ(log[1].body.size(), 256u);
    EXPECT_EQ(log[1].header.b, 256u);
    EXPECT_NE(device.GetHandle(), qx::os::kInvalidHandleValue);
    EXPECT_NE(device.writePipe.GetHandle(), qx::os::kInvalidHandleValue);
    EXPECT_NE(device.readPipe.GetHandle(), qx::os::kInvalidHandleValue);
    // Open leaves the spare pipe closed, so a successful open holds three handles: the control
    // device and two pipes.
    EXPECT_EQ(device.sparePipe.GetHandle(), qx::os::kInvalidHandleValue);
    device.Close();
    EXPECT_EQ(device.GetHandle(), qx::os::kInvalidHandleValue);
    EXPECT_EQ(device.writePipe.GetHandle(), qx::os::kInvalidHandleValue);
    EXPECT_EQ(device.readPipe.GetHandle(), qx::os::kInvalidHandleValue);
    // The server notices closed connections in its own time, so the count is waited for and not
    // read at once.
    EXPECT_TRUE(bridge.WaitUntil([&] { return bridge.Closed() == 3; }));
}

TEST_F(UsbDeviceTest, FailedProbeResetsTheDeviceOpensNoPipeAndReturnsZero) {
    bridge.Script([](DeviceScript& s) { s.probeStatus = wire::kDeviceError; });
    EXPECT_EQ(device.Open(), 0);
    // After the failed probe the device gets one reset, 0x220024, and no pipe is opened.
    EXPECT_EQ(Steps(bridge.Log()), (StepList{"OPEN ", "CONTROL  0x220004", "CONTROL  0x220024"}));
    EXPECT_EQ(device.GetHandle(), qx::os::kInvalidHandleValue);
    EXPECT_EQ(device.writePipe.GetHandle(), qx::os::kInvalidHandleValue);
    // Just the control device had been opened, so one closed connection accounts for every handle.
    EXPECT_TRUE(bridge.WaitUntil([&] { return bridge.Closed() == 1; }));
}

// Which step of a failed open failed, and the driver's reason, beside the unchanged result.
TEST_F(UsbDeviceTest, FailedOpenSaysWhichStepFailedAndWhy) {
    using Step = UsbOpenFailure::Step;
    // Takes the exclusive control device first, so that the fixture's device fails at the first
    // step with a sharing violation.
    UsbDevice holder;
    ASSERT_EQ(holder.Open(), 1);
    EXPECT_EQ(holder.LastOpenFailure().step, Step::kNone);
    EXPECT_EQ(device.Open(), 0);
    EXPECT_EQ(device.LastOpenFailure().step, Step::kControlDevice);
    EXPECT_EQ(device.LastOpenFailure().reason.failure, qx::os::DeviceFailure::kRefused);
    EXPECT_EQ(device.LastOpenFailure().reason.status, wire::kSharingViolation);
    holder.Close();
    // The next open must get past the control device to fail at the probe, so the holder's three
    // connections have to be gone on the server's side first.
    ASSERT_TRUE(bridge.WaitUntil([&] { return bridge.Closed() >= 3; }));
    bridge.Script([](DeviceScript& s) { s.probeStatus = wire::kDeviceError; });
    EXPECT_EQ(device.Open(), 0);
    EXPECT_EQ(device.LastOpenFailure().step, Step::kProbe);
    EXPECT_EQ(device.LastOpenFailure().reason.failure, qx::os::DeviceFailure::kRefused);
    EXPECT_EQ(device.LastOpenFailure().reason.status, wire::kDeviceError);
    bridge.Script([](DeviceScript& s) { s.probeStatus = 0; });
    // The failed probe closed one more connection, which makes four; after that the control device
    // is free for the last open.
    ASSERT_TRUE(bridge.WaitUntil([&] { return bridge.Closed() >= 4; }));
    EXPECT_EQ(device.Open(), 1);
    // A successful open clears the failure kept from the attempt before.
    EXPECT_EQ(device.LastOpenFailure().step, Step::kNone);
    device.Close();
}

TEST_F(UsbDeviceTest, PipeThatFailsToOpenStillOpensTheDeviceAndItsTransfersAreNotOpen) {
    for (const char* failing : {"PIPE00", "PIPE01"}) {
        bridge.Script([&](DeviceScript& s) {
            // Clears the status set in the previous round, so that one pipe fails at a time.
            s.openStatus.clear();
            s.openStatus[failing] = wire::kDeviceError;
        });
        // A fresh device for each round, hiding the fixture's member of the same name.
        UsbDevice device;
        ASSERT_EQ(device.Open(), 1) << failing;
        uint8_t buffer[8] = {};
        bool replyFails = std::string(failing) == "PIPE00";
        // Both directions are checked in each round: the failing pipe must give USB_NOT_OPEN and
        // the other must not. With a working reply pipe nothing is queued, so the read may end in
        // a time-out, hence its 10 ms limit.
        EXPECT_EQ(device.Read(buffer, 8, 10) == USB_NOT_OPEN, replyFails);
        EXPECT_EQ(device.Write(buffer, 8, kLongMs) == USB_NOT_OPEN, !replyFails);
        device.Close();
    }
}

TEST_F(UsbDeviceTest, ControlDeviceIsHeldExclusively) {
    UsbDevice other;
    ASSERT_EQ(device.Open(), 1);
    EXPECT_EQ(other.Open(), 0);
    // The refused device keeps no handle, so it can try again later, as it does below.
    EXPECT_EQ(other.GetHandle(), qx::os::kInvalidHandleValue);
    // Counted from here, so the wait below covers the three connections that this close ends.
    size_t closed = bridge.Closed();
    device.Close();
    ASSERT_TRUE(bridge.WaitUntil([&] { return bridge.Closed() >= closed + 3; }));
    EXPECT_EQ(other.Open(), 1);
    other.Close();
}

TEST_F(UsbDeviceTest, WriteAndReadGoToTheirPipes) {
    ASSERT_EQ(device.Open(), 1);
    bridge.Script([](DeviceScript& s) { s.replies["PIPE00"].push_back({7, 7}); });
    uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(device.Write(data, 3, kLongMs), 3);
    EXPECT_EQ(device.Read(data, 3, kLongMs), 2);
    std::vector<Request> log = bridge.Log();
    // The open has logged messages of its own, so the two transfers are looked up from the end of
    // the log.
    EXPECT_EQ(log[log.size() - 2].pipe, "PIPE01");
    EXPECT_EQ(log[log.size() - 2].header.kind, wire::kWrite);
    EXPECT_EQ(log.back().pipe, "PIPE00");
    EXPECT_EQ(log.back().header.kind, wire::kRead);
    device.Close();
}

// Reset and Abort on an open device, each with what it sends, in order.
TEST_F(UsbDeviceTest, ResetAndAbortSendTheirStepsInOrder) {
    // Each row pairs a method with its full message list. Abort first cancels on both pipes and on
    // the control device, then sends the same three messages as Reset. In the lists, an empty pipe
    // name stands for the control device.
    const struct {
        void (UsbDevice::*operation)();
        StepList steps;
    } cases[] = {
        {&UsbDevice::Reset,
         {"CONTROL PIPE01 0x22002c", "CONTROL PIPE00 0x22002c", "CONTROL  0x220024"}},
        {&UsbDevice::Abort,
         {"CANCEL PIPE01", "CANCEL PIPE00", "CANCEL ", "CONTROL PIPE01 0x22002c",
          "CONTROL PIPE00 0x22002c", "CONTROL  0x220024"}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(device.Open(), 1);
        size_t before = bridge.Log().size();
        (device.*c.operation)();
        std::vector<Request> log = bridge.Log();
        // Drops the messages of the open, leaving those the operation sent.
        log.erase(log.begin(), log.begin() + before);
        EXPECT_EQ(Steps(log), c.steps);
        device.Close();
        ASSERT_TRUE(bridge.WaitUntil([&] { return bridge.Closed() % 3 == 0; }));
    }
}
// Every call is made on a device that was never opened. The queries and transfers report failure,
// Reset, Abort and Close do nothing, and the empty log shows that no message left the process.
TEST_F(UsbDeviceTest, ClosedDeviceSendsNothing) {
    uint8_t record[DEVICE_INFO_RECORD_SIZE] = {};
    EXPECT_EQ(device.QueryDeviceInfo(record), 0);
    device.Reset();
    device.Abort();
    device.Close();
    EXPECT_EQ(device.Write(record, 1, kLongMs), USB_NOT_OPEN);
    EXPECT_EQ(device.Read(record, 1, kLongMs), USB_NOT_OPEN);
    EXPECT_TRUE(bridge.Log().empty());
}

TEST_F(UsbDeviceTest, QueryDeviceInfoCopiesNineBytesOfTheAnswer) {
    ASSERT_EQ(device.Open(), 1);
    // One byte more than a record, so that a copy running past its end would change the last byte,
    // which has to stay 0.
    uint8_t record[DEVICE_INFO_RECORD_SIZE + 1] = {};
    EXPECT_EQ(device.QueryDeviceInfo(record), 1);
    EXPECT_EQ(record[DEVICE_INFO_RECORD_SIZE - 1], 0x5A);
    EXPECT_EQ(record[DEVICE_INFO_RECORD_SIZE], 0);
    bridge.Script([](DeviceScript& s) { s.probeStatus = wire::kDeviceError; });
    // A null record is accepted here; the result alone tells whether the query worked, 0 for the
    // failed one.
    EXPECT_EQ(device.QueryDeviceInfo(nullptr), 0);
    device.Close();
}

TEST_F(UsbDeviceTest, UnpluggedReceiverFailsTransfersOfAnOpenDevice) {
    ASSERT_EQ(device.Open(), 1);
    bridge.Unplug();
    uint8_t byte = 0;
    // Either 0 or a negative result is accepted: the transfer may start and then fail, or be
    // refused at the start, depending on when the end of the connection is noticed.
    EXPECT_LT(device.Write(&byte, 1, kLongMs), 1);
    EXPECT_LT(device.Read(&byte, 1, kLongMs), 1);
    EXPECT_EQ(device.QueryDeviceInfo(nullptr), 0);
    device.Close();
    // With the receiver gone, a closed device cannot be opened again.
    EXPECT_EQ(device.Open(), 0);
}

}  // namespace
