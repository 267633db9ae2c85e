// Tests of the reply drain: what a receiver still holds when the device opens, or after a
// transfer timed out, is read and dropped before the next request, and the drain writes
// nothing, stops when nothing waits and takes a bounded number of replies.
#include <gtest/gtest.h>

#include "device/usb_device.h"
#include "tests/platform/os/scripted_bridge.h"

namespace {

using qx::test::DeviceScript;
using qx::test::Request;
using qx::test::ScriptedBridge;
namespace wire = qx::os::bridge;

constexpr uint32_t kLongMs = 20000;
// Time-out for transfers the scripted bridge leaves pending, which are waited out in full, so it
// is kept short.
constexpr uint32_t kHeldMs = 20;

// A reply of full version size with every byte set to the tag, so a stale reply can be told from
// the expected one by its content.
std::vector<uint8_t> Reply(uint8_t tag) {
    return std::vector<uint8_t>(VERSION_REPLY_SIZE, tag);
}

// Reads the queue length inside Script, the same way the tests change the script, and carries it
// out through the captured local.
size_t Waiting(ScriptedBridge& bridge) {
    size_t waiting = 0;
    bridge.Script([&](DeviceScript& s) { waiting = s.replies["PIPE00"].size(); });
    return waiting;
}

// Counts the logged messages that match both the kind and the pipe.
size_t Count(const std::vector<Request>& log, uint16_t kind, const std::string& pipe) {
    return std::count_if(log.begin(), log.end(),
                         [&](const Request& r) { return r.header.kind == kind && r.pipe == pipe; });
}

struct StaleCase {
    const char* name;
    size_t stale;    // replies waiting before the open
    size_t drained;  // replies the open's drain takes
};

void PrintTo(const StaleCase& c, std::ostream* os) {
    *os << c.name;
}

// Queues stale replies before the open, then checks how many are left, what the drain sent, and
// whether the first query gets its own answer.
class StaleAtOpenTest : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleAtOpenTest, OpenDrainsThemAndTheQueryReadsItsOwnReply) {
    const StaleCase& c = GetParam();
    ScriptedBridge bridge;
    bridge.Script([&](DeviceScript& s) {
        for (size_t i = 0; i < c.stale; ++i) {
            // The replies must be queued before Open, because the drain runs inside it.
            s.replies["PIPE00"].push_back(Reply(0xEE));
        }
    });
    UsbDevice device;
    ASSERT_EQ(device.Open(), 1);
    // With four replies more than the limit, exactly four stay queued; in the other cases the
    // queue is empty.
    EXPECT_EQ(Waiting(bridge), c.stale - c.drained);
    std::vector<Request> log = bridge.Log();
    EXPECT_EQ(Count(log, wire::kWrite, "PIPE01"), 0u) << "the drain wrote to the receiver";
    // One read for each reply taken, and one that found nothing (unless the limit stopped it).
    size_t reads = c.drained + (c.drained < REPLY_DRAIN_LIMIT ? 1 : 0);
    EXPECT_EQ(Count(log, wire::kRead, "PIPE00"), reads);
    // Skipped when the limit left stale replies behind, since the next query would then read one
    // of those first.
    if (c.drained == c.stale) {
        std::vector<uint8_t> own = Reply(0);
        // Byte 8 of the reply is the receiver's major version. A stale reply would give 0xEE
        // there, so reading 3 proves that the query got its own reply.
        own[8] = 3;
        bridge.Script([&](DeviceScript& s) { s.replies["PIPE00"].push_back(own); });
        DeviceVersions record;
        EXPECT_EQ(device.QueryVersions(&record), static_cast<int32_t>(VERSION_REPLY_SIZE));
        EXPECT_EQ(record.receiver.major, 3);
    }
    device.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Replies, StaleAtOpenTest,
    ::testing::Values(StaleCase{"None", 0, 0}, StaleCase{"One", 1, 1}, StaleCase{"Three", 3, 3},
                      StaleCase{"MoreThanTheLimit", REPLY_DRAIN_LIMIT + 4, REPLY_DRAIN_LIMIT}),
    [](const auto& info) { return std::string(info.param.name); });

// The device is opened in SetUp, and the tests look at the messages sent after that, so the drain
// done by the open itself does not show in their step lists.
class ReplyDrainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(device.Open(), 1);
        // Marks where the open's messages end in the log; Since starts from this index.
        opened = bridge.Log().size();
    }
    void TearDown() override { device.Close(); }
    // Kind and pipe of every message after the open, as "WRITE PIPE01" ...
    std::vector<std::string> Since() const {
        std::vector<std::string> steps;
        // Works on a copy of the log, so the loop's bound and entries belong to one moment.
        std::vector<Request> log = bridge.Log();
        for (size_t i = opened; i < log.size(); ++i) {
            const char* kind = log[i].header.kind == wire::kWrite  ? "WRITE"
                               : log[i].header.kind == wire::kRead ? "READ"
                                                                   : "CONTROL";
            steps.push_back(std::string(kind) + " " + log[i].pipe);
        }
        return steps;
    }

    ScriptedBridge bridge;
    UsbDevice device;
    size_t opened = 0;
};

TEST_F(ReplyDrainTest, LateReplyAfterATimeOutIsDroppedBeforeTheNextRequest) {
    uint8_t reply[8] = {};
    // This time-out is what makes the next request drain first; without one, as the last test
    // shows, no extra read is sent.
    EXPECT_EQ(device.Read(reply, sizeof reply, kHeldMs), USB_TIMED_OUT);
    // The reply given up on comes after all; the next request must not be answered by it.
    bridge.Script([](DeviceScript& s) { s.replies["PIPE00"].push_back({1, 1, 1, 1, 1, 1, 1, 1}); });
    uint8_t request[8] = {8, 0, 0, 0, 5, 2, 0, 0};
    // The drain happens inside this Write, before its own bytes go out, and takes the reply of
    // ones queued above.
    EXPECT_EQ(device.Write(request, sizeof request, kLongMs), 8);
    // Queued after the write, because the drain would have dropped it too had it been waiting
    // earlier.
    bridge.Script([](DeviceScript& s) { s.replies["PIPE00"].push_back({2, 2, 2, 2, 2, 2, 2, 2}); });
    EXPECT_EQ(device.Read(reply, sizeof reply, kLongMs), 8);
    EXPECT_EQ(reply[0], 2);
    // The first read times out and resets its pipe. The drain then reads the late reply, reads
    // again, finds nothing and resets the pipe. The request and the read of its real reply follow.
    EXPECT_EQ(Since(), (std::vector<std::string>{"READ PIPE00", "CONTROL PIPE00", "READ PIPE00",
                                                 "READ PIPE00", "CONTROL PIPE00", "WRITE PIPE01",
                                                 "READ PIPE00"}));
}

TEST_F(ReplyDrainTest, WriteThatTimesOutMakesTheNextRequestDrainFirst) {
    bridge.Script([](DeviceScript& s) { s.holdWrites = true; });
    uint8_t request[6] = {6, 0, 0, 0, 8, 0};
    EXPECT_EQ(device.Write(request, sizeof request, kHeldMs), USB_TIMED_OUT);
    // Lets writes complete again, so the restart below is delayed by the drain alone and not held
    // as well.
    bridge.Script([](DeviceScript& s) { s.holdWrites = false; });
    EXPECT_EQ(device.Restart(), 6);
    // The reset after the timed-out write goes to the request pipe, but the drain works on the
    // reply pipe: one read that finds nothing, then that pipe's reset, and then the restart
    // request.
    EXPECT_EQ(Since(), (std::vector<std::string>{"WRITE PIPE01", "CONTROL PIPE01", "READ PIPE00",
                                                 "CONTROL PIPE00", "WRITE PIPE01"}));
}

TEST_F(ReplyDrainTest, ExchangesWithoutATimeOutReadNothingExtra) {
    uint8_t request[8] = {8, 0, 0, 0, 2, 0, 3, 0};
    uint8_t reply[8] = {};
    // Two rounds, so that a drain wrongly sent before the second request would show in the steps.
    for (int i = 0; i < 2; ++i) {
        bridge.Script([](DeviceScript& s) { s.replies["PIPE00"].push_back({7}); });
        EXPECT_EQ(device.Write(request, sizeof request, kLongMs), 8);
        // One byte was queued, so the result is 1 although 8 were asked for; a short reply is not
        // a time-out and brings on no drain.
        EXPECT_EQ(device.Read(reply, sizeof reply, kLongMs), 1);
    }
    EXPECT_EQ(Since(), (std::vector<std::string>{"WRITE PIPE01", "READ PIPE00", "WRITE PIPE01",
                                                 "READ PIPE00"}));
}

}  // namespace
