// Tests of UsbPipe: results 0 or more, -1, -2, -3, -4, the reset after a time-out, and that a
// late completion never lands in the caller's buffer.
#include "device/usb_pipe.h"

#include <errno.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "device/usb_device.h"
#include "platform/os/posix/bridge_syscalls.h"
#include "tests/platform/os/scripted_bridge.h"

namespace {

using qx::test::DeviceScript;
using qx::test::Peer;
using qx::test::Request;
using qx::test::ScriptedBridge;
namespace wire = qx::os::bridge;

// A short time-out for transfers the server is known to hold.
constexpr uint32_t kHeldMs = 20;
// For transfers the server answers, or that fail at once; reaching this limit would itself be a
// failure.
constexpr uint32_t kLongMs = 20000;

// Each test starts with one open pipe to PIPE00, used for both directions, so the log already
// holds one open message when the test body begins.
class UsbPipeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(pipe.Open(USB_REPLY_PIPE_PATH), qx::os::kInvalidHandleValue);
    }
    // Puts the default system calls back even when a test ended early, so that a replaced call
    // cannot reach the next test.
    void TearDown() override { wire::SetSystemCalls(nullptr); }

    // Filled with 0xEE, so any byte that a transfer writes into the buffer stands out.
    std::vector<uint8_t> Buffer(size_t size = 8) { return std::vector<uint8_t>(size, 0xEE); }
    void QueueReply(std::vector<uint8_t> reply) {
        bridge.Script([&](DeviceScript& s) { s.replies["PIPE00"].push_back(reply); });
    }

    ScriptedBridge bridge;
    UsbPipe pipe;
};

// Without an open, transfers return USB_NOT_OPEN, and Reset, Abort and Close send nothing.
TEST(UsbPipeClosedTest, ClosedPipeReturnsNotOpenAndReachesNoServer) {
    ScriptedBridge bridge;
    UsbPipe pipe;
    uint8_t buffer[8] = {};
    EXPECT_EQ(pipe.GetHandle(), qx::os::kInvalidHandleValue);
    EXPECT_EQ(pipe.Write(buffer, sizeof buffer, kLongMs), USB_NOT_OPEN);
    EXPECT_EQ(pipe.Read(buffer, sizeof buffer, kLongMs), USB_NOT_OPEN);
    pipe.Reset();
    pipe.Abort();
    pipe.Close();
    EXPECT_TRUE(bridge.Log().empty());
}

TEST(UsbPipeClosedTest, OpenOfAMissingDeviceLeavesThePipeClosed) {
    // The server offers a different device name than the one in the pipe's path, so the open finds
    // no device.
    ScriptedBridge bridge("QXUSB-9");
    UsbPipe pipe;
    EXPECT_EQ(pipe.Open(USB_REPLY_PIPE_PATH), qx::os::kInvalidHandleValue);
    EXPECT_EQ(pipe.GetHandle(), qx::os::kInvalidHandleValue);
    EXPECT_EQ(pipe.Open("not a device path"), qx::os::kInvalidHandleValue);
}

TEST_F(UsbPipeTest, OpensForReadAndWriteWithSharing) {
    std::vector<Request> log = bridge.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header.a, wire::kAccessRead | wire::kAccessWrite);
    EXPECT_EQ(log[0].header.b, wire::kShareRead | wire::kShareWrite);
    EXPECT_EQ(pipe.GetHandle(), pipe.handle.Value());
    // Pipes are opened with sharing, unlike the control device, so a second open of the same path
    // succeeds while the first is held.
    UsbPipe second;
    EXPECT_NE(second.Open(USB_REPLY_PIPE_PATH), qx::os::kInvalidHandleValue);
}

TEST_F(UsbPipeTest, CompletedTransfersReturnTheDriversCount) {
    std::vector<uint8_t> data(100, 0x11);
    EXPECT_EQ(pipe.Write(data.data(), 100, kLongMs), 100);
    // The count comes from the driver and not from the length asked for: 37 of 100 bytes is
    // returned as it stands, and not as an error.
    bridge.Script([](DeviceScript& s) { s.writeCount = 37; });
    EXPECT_EQ(pipe.Write(data.data(), 100, kLongMs), 37);
    QueueReply({1, 2, 3, 4, 5});
    std::vector<uint8_t> buffer = Buffer();
    EXPECT_EQ(pipe.Read(buffer.data(), 8, kLongMs), 5);
    // Five bytes arrived, so the last three keep their fill.
    EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE}));
}

TEST_F(UsbPipeTest, DriverErrorStillReportsItsCount) {
    bridge.Script([](DeviceScript& s) {
        s.hook = [](Peer& peer, const Request& request) {
            // The driver completes the write with an error and count 0. The caller gets that count
            // and not one of the negative results, which stand for transfers that did not run to
            // completion.
            peer.Complete(request, wire::kDeviceError, 0);
            return true;
        };
    });
    uint8_t byte = 0;
    EXPECT_EQ(pipe.Write(&byte, 1, kLongMs), 0);
}

// Both directions: a transfer left pending returns -3 after 0x22002C went to this pipe, and
// the pipe stays usable.
TEST_F(UsbPipeTest, PendingTransferTimesOutAfterResettingThePipe) {
    // Holds the write; the read needs no such setting, since with no reply queued it stays
    // pending.
    bridge.Script([](DeviceScript& s) { s.holdWrites = true; });
    std::vector<uint8_t> buffer = Buffer();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pipe.Write(buffer.data(), 8, kHeldMs), USB_TIMED_OUT);
    const auto between = std::chrono::steady_clock::now();
    EXPECT_EQ(pipe.Read(buffer.data(), 8, kHeldMs), USB_TIMED_OUT);
    // Each waited its whole time-out before giving up (1 ms for the clock's rounding).
    const auto waited = [](auto from, auto to) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    };
    EXPECT_GE(waited(start, between), kHeldMs - 1);
    EXPECT_GE(waited(between, std::chrono::steady_clock::now()), kHeldMs - 1);
    std::vector<Request> log = bridge.Log();
    ASSERT_EQ(log.size(), 5u);
    // The log is open, write, reset, read, reset, so the resets sit at 2 and 4. Both name PIPE00
    // because this fixture uses one pipe for both directions.
    for (size_t at : {2u, 4u}) {
        EXPECT_EQ(log[at].header.kind, wire::kControl);
        EXPECT_EQ(log[at].header.a, IOCTL_RESET_PIPE);
        EXPECT_EQ(log[at].pipe, "PIPE00");
        EXPECT_TRUE(log[at].body.empty());
        EXPECT_EQ(log[at].header.b, 0u);
    }
    EXPECT_NE(pipe.GetHandle(), qx::os::kInvalidHandleValue);
    QueueReply({9});
    // A read that succeeds after two time-outs shows that the reset leaves the connection open.
    EXPECT_EQ(pipe.Read(buffer.data(), 8, kLongMs), 1);
    EXPECT_EQ(buffer[0], 9);
}

TEST_F(UsbPipeTest, LateCompletionAfterTimeOutNeverLandsInTheBuffer) {
    // At the reset the server first completes the abandoned read, with data, then the reset.
    bridge.Script([](DeviceScript& s) {
        s.hook = [](Peer& peer, const Request& request) {
            // Passes everything else on to the normal handling, and also a reset that comes when
            // no read is held; the later read in this test relies on that.
            if (request.header.kind != wire::kControl || peer.held.empty()) {
                return false;
            }
            // The abandoned read is completed before the reset, so its four bytes arrive while the
            // client is still waiting for the reset's answer.
            peer.Complete(peer.held[0], 0, 4, "LATE");
            peer.held.clear();
            peer.Complete(request, 0, 0);
            return true;
        };
    });
    std::vector<uint8_t> buffer = Buffer();
    EXPECT_EQ(pipe.Read(buffer.data(), 8, kHeldMs), USB_TIMED_OUT);
    // The late bytes must not reach memory that the caller may reuse or free once Read has
    // returned.
    EXPECT_EQ(buffer, Buffer());
    QueueReply({'o', 'k'});
    EXPECT_EQ(pipe.Read(buffer.data(), 8, kLongMs), 2);
    EXPECT_EQ(buffer[0], 'o');
    // The reset was answered, so the connection stayed open throughout.
    EXPECT_EQ(bridge.Closed(), 0u);
}

// ReadWaiting: what it returns for what the driver does with the read, and the reset it sends
// when the read is still pending after the wait.
struct WaitingCase {
    const char* name;
    std::vector<uint8_t> waiting;  // a reply queued before the read
    bool answerAtReset;            // the server answers the held read as the reset arrives
    int32_t result;
    size_t resets;
};

void PrintTo(const WaitingCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs on the open pipe from UsbPipeTest and adds the parameter; WithParamInterface is needed
// because that base is not itself parameterised.
class ReadWaitingTest : public UsbPipeTest, public ::testing::WithParamInterface<WaitingCase> {};

TEST_P(ReadWaitingTest, TellsWhetherAReplyWaited) {
    const WaitingCase& c = GetParam();
    if (!c.waiting.empty()) {
        QueueReply(c.waiting);
    }
    if (c.answerAtReset) {
        bridge.Script([](DeviceScript& s) {
            s.hook = [](Peer& peer, const Request& request) {
                if (request.header.kind != wire::kControl || peer.held.empty()) {
                    return false;
                }
                // The held read completes with three bytes just as the reset arrives. Read would
                // drop such data and report a time-out, whereas ReadWaiting returns it with count
                // 3, so that the reply is not lost unnoticed.
                peer.Complete(peer.held[0], 0, 3, "abc");
                peer.held.clear();
                peer.Complete(request, 0, 0);
                return true;
            };
        });
    }
    std::vector<uint8_t> buffer = Buffer();
    // A positive result is the reply's size and 0 means that nothing waited, so an empty pipe is
    // not reported as USB_TIMED_OUT.
    EXPECT_EQ(pipe.ReadWaiting(buffer.data(), 8, kHeldMs), c.result);
    EXPECT_EQ(bridge.Count(wire::kControl, IOCTL_RESET_PIPE), c.resets);
    EXPECT_EQ(bridge.Closed(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Driver, ReadWaitingTest,
                         ::testing::Values(WaitingCase{"ReplyWaits", {1, 2, 3, 4, 5}, false, 5, 0},
                                           WaitingCase{"NothingWaits", {}, false, 0, 1},
                                           WaitingCase{"ReplyTakenAtTheReset", {}, true, 3, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbPipeTest, UnansweredResetClosesTheConnectionAndLaterTransfersAreRefused) {
    // Without an answer to the reset, the state of the pending read is unknown, and closing the
    // connection is what keeps its data from arriving later.
    bridge.Script([](DeviceScript& s) { s.answerResets = false; });
    std::vector<uint8_t> buffer = Buffer();
    EXPECT_EQ(pipe.Read(buffer.data(), 8, kHeldMs), USB_TIMED_OUT);
    EXPECT_EQ(buffer, Buffer());
    // The long time-out is not used up: the connection is gone, so the transfer is refused at the
    // start.
    EXPECT_EQ(pipe.Read(buffer.data(), 8, kLongMs), USB_REFUSED);
    EXPECT_EQ(pipe.Write(buffer.data(), 8, kLongMs), USB_REFUSED);
    EXPECT_TRUE(bridge.WaitUntil([&] { return bridge.Closed() == 1; }));
}

TEST_F(UsbPipeTest, ServerDisappearingMidTransferFailsItWithoutAHang) {
    std::thread unplug([&] {
        // Waits until the read has reached the server, so that the unplug hits a transfer under
        // way and not one still to be started.
        bridge.WaitUntil([&] { return bridge.Count(wire::kRead) == 1; });
        bridge.Unplug();
    });
    std::vector<uint8_t> buffer = Buffer();
    // With no time limit, the loss of the connection is the one thing that can end this read; if
    // it went unnoticed, the test would hang here.
    int32_t result = pipe.Read(buffer.data(), 8, qx::os::kInfinite);
    unplug.join();
    // A transfer that started and then lost its connection gives 0, while the next one cannot
    // start and gives USB_REFUSED.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(buffer, Buffer());
    EXPECT_EQ(pipe.Read(buffer.data(), 8, kLongMs), USB_REFUSED);
}

TEST_F(UsbPipeTest, EventThatCannotBeCreatedReturnsNoEvent) {
    // Starts from a copy of the default table, so every call except the event allocation keeps
    // working.
    static wire::SystemCalls calls = wire::DefaultSystemCalls();
    calls.allocateEvent = [](size_t) -> void* { return nullptr; };
    wire::SetSystemCalls(&calls);
    uint8_t byte = 0;
    EXPECT_EQ(pipe.Write(&byte, 1, kLongMs), USB_NO_EVENT);
    EXPECT_EQ(pipe.Read(&byte, 1, kLongMs), USB_NO_EVENT);
    // The one entry is the open from SetUp: the event is needed before anything is sent.
    EXPECT_EQ(bridge.Log().size(), 1u);
}

TEST_F(UsbPipeTest, StartThatFailsReturnsRefused) {
    static wire::SystemCalls calls = wire::DefaultSystemCalls();
    // The comma expression sets errno and then yields -1, the way a real sendmsg reports a
    // failure.
    calls.sendmsg = [](int, const msghdr*, int) -> ssize_t { return errno = ENOBUFS, -1; };
    wire::SetSystemCalls(&calls);
    uint8_t byte = 0;
    EXPECT_EQ(pipe.Write(&byte, 1, kLongMs), USB_REFUSED);
    EXPECT_EQ(pipe.Read(&byte, 1, kLongMs), USB_REFUSED);
    wire::SetSystemCalls(nullptr);
    // With the real call back in place the same pipe works again, so a refused start leaves the
    // connection intact.
    EXPECT_EQ(pipe.Write(&byte, 1, kLongMs), 1);
}

TEST_F(UsbPipeTest, TransferOverTheLargestMessageIsRefused) {
    // One byte over the limit: 65537 is refused, while 65536 still goes through whole, so the
    // limit itself is allowed.
    std::vector<uint8_t> data(65537);
    EXPECT_EQ(pipe.Write(data.data(), 65537, kLongMs), USB_REFUSED);
    EXPECT_EQ(pipe.Write(data.data(), 65536, kLongMs), 65536);
}

TEST_F(UsbPipeTest, AbortCancelsAndCloseEndsTheConnection) {
    // Abort sends its cancel even with no transfer pending, and the pipe remains open until Close.
    pipe.Abort();
    EXPECT_EQ(bridge.Count(wire::kCancel), 1u);
    pipe.Close();
    EXPECT_EQ(pipe.GetHandle(), qx::os::kInvalidHandleValue);
    EXPECT_TRUE(bridge.WaitUntil([&] { return bridge.Closed() == 1; }));
    uint8_t byte = 0;
    EXPECT_EQ(pipe.Write(&byte, 1, kLongMs), USB_NOT_OPEN);
}

TEST_F(UsbPipeTest, DestroyingAnOpenPipeClosesIt) {
    {
        // The inner scope ends the pipe's life without a call to Close, so the one closed
        // connection comes from its destructor; the fixture's own pipe is still open.
        UsbPipe other;
        ASSERT_NE(other.Open(USB_REQUEST_PIPE_PATH), qx::os::kInvalidHandleValue);
    }
    EXPECT_TRUE(bridge.WaitUntil([&] { return bridge.Closed() == 1; }));
}

}  // namespace
