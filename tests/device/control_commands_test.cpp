// Tests of the version query and the restart: request bytes, reply offsets, low 16 bits, zero
// fill, and the result in each case.
#include <errno.h>

#include <atomic>
#include <optional>

#include <gtest/gtest.h>

#include "bytes/little_endian.h"
#include "device/usb_device.h"
#include "platform/os/posix/bridge_syscalls.h"
#include "tests/device/transfer_log.h"
#include "tests/platform/os/scripted_bridge.h"

namespace {

using qx::test::DeviceScript;
using qx::test::Request;
using qx::test::ScriptedBridge;
namespace wire = qx::os::bridge;

// A version reply of size bytes with the given words at 8, 12, 16 and 40, 44, 48.
std::vector<uint8_t> Reply(size_t size, const uint32_t (&words)[6]) {
    // The filler is not zero, so a word decoded from a wrong offset shows up as 0xCCCC rather than
    // passing for a zero fill.
    std::vector<uint8_t> reply(72, 0xCC);
    const size_t offsets[6] = {8, 12, 16, 40, 44, 48};
    for (int i = 0; i < 6; ++i) {
        qx::WriteLe32(reply.data() + offsets[i], words[i]);
    }
    // The cut comes after all six words are written. A size of 14 keeps the word at 8 and the
    // first two bytes of the word at 12; a size of 20 ends just after the word at 16.
    reply.resize(size);
    return reply;
}

FirmwareVersion V(uint16_t major, uint16_t minor, uint16_t build) {
    return {major, minor, build};
}

// The record before each query. Its values appear in no reply, so a record left alone can be told
// from one that was zeroed or filled.
const DeviceVersions kPrevious{V(9, 9, 9), V(8, 8, 8)};

// One row scripts the bridge with reply, writeCount and failingPipe, then states what
// QueryVersions must return and what the record must hold afterwards.
struct VersionCase {
    // Also becomes part of the test's name, so it must be unique and made of characters GoogleTest
    // accepts there.
    const char* name;
    std::optional<std::vector<uint8_t>> reply;  // none: the read fails
    std::optional<uint32_t> writeCount;         // the count the request write reports
    const char* failingPipe;                    // a pipe that does not open, or null
    int32_t result;
    DeviceVersions record;
};

// The read decides the outcome in all rows but one: a request write that reports zero bytes ends
// the query with 0 and leaves the record as it was. A short write, or a request pipe that is not
// open, still leads to the read. Words are cut to 16 bits, so 0x12345678 gives 0x5678 and 65536
// gives 0.
const VersionCase kVersionCases[] = {
    {.name = "FullReply",
     .reply = Reply(72, {1, 2, 3, 4, 5, 6}),
     .writeCount = {},
     .failingPipe = nullptr,
     .result = 72,
     .record = {V(1, 2, 3), V(4, 5, 6)}},
    {.name = "WordsKeepTheirLow16Bits",
     .reply = Reply(72, {0x00010002, 0xFFFF0003, 65536, 0x12345678, 65535, 0x80000000}),
     .writeCount = {},
     .failingPipe = nullptr,
     .result = 72,
     .record = {V(2, 3, 0), V(0x5678, 65535, 0)}},
    {.name = "TwentyBytesFillOnlyTheReceiver",
     .reply = Reply(20, {1, 2, 3, 4, 5, 6}),
     .writeCount = {},
     .failingPipe = nullptr,
     .result = 20,
     .record = {V(1, 2, 3), V(0, 0, 0)}},
    // Bytes 12 and 13 carry the low half of the minor word; the build word never arrived.
    {.name = "ShortReplyZeroFillsWhatDidNotArrive",
     .reply = Reply(14, {1, 0x00020002, 3, 4, 5, 6}),
     .writeCount = {},
     .failingPipe = nullptr,
     .result = 14,
     .record = {V(1, 2, 0), V(0, 0, 0)}},
    {.name = "RequestWriteOfZeroLeavesTheRecord",
     .reply = Reply(72, {1, 2, 3, 4, 5, 6}),
     .writeCount = 0u,
     .failingPipe = nullptr,
     .result = 0,
     .record = kPrevious},
    {.name = "ShortRequestWriteStillReads",
     .reply = Reply(72, {1, 2, 3, 4, 5, 6}),
     .writeCount = 5u,
     .failingPipe = nullptr,
     .result = 72,
     .record = {V(1, 2, 3), V(4, 5, 6)}},
    {.name = "RequestPipeNotOpenStillReads",
     .reply = Reply(72, {1, 2, 3, 4, 5, 6}),
     .writeCount = {},
     .failingPipe = "PIPE01",
     .result = 72,
     .record = {V(1, 2, 3), V(4, 5, 6)}},
    {.name = "ReplyPipeNotOpenGivesZeros",
     .reply = Reply(72, {1, 2, 3, 4, 5, 6}),
     .writeCount = {},
     .failingPipe = "PIPE00",
     .result = USB_NOT_OPEN,
     .record = {V(0, 0, 0), V(0, 0, 0)}},
    {.name = "FailedReadGivesZerosAndTimedOut",
     .reply = {},
     .writeCount = {},
     .failingPipe = nullptr,
     .result = USB_TIMED_OUT,
     .record = {V(0, 0, 0), V(0, 0, 0)}},
};

// GoogleTest finds this overload by the argument's type and prints the row's name in messages
// instead of its raw bytes.
void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << c.name;
}

// Makes every wait on the reply pipe fail at once, as a time-out would end it.
std::atomic<int> gFailingFd{-1};

class QueryVersionsTest : public ::testing::TestWithParam<VersionCase> {
  protected:
    // Runs even when an ASSERT ends the test body early, so the replaced setsockopt does not carry
    // over into the next row.
    void TearDown() override { wire::SetSystemCalls(nullptr); }
    ScriptedBridge bridge;
};

TEST_P(QueryVersionsTest, FillsTheRecordFromWhatArrived) {
    const VersionCase& c = GetParam();
    // The refusal must be scripted before Open, which is when the pipes are opened.
    bridge.Script([&](DeviceScript& s) {
        if (c.failingPipe != nullptr) {
            s.openStatus[c.failingPipe] = wire::kDeviceError;
        }
    });
    UsbDevice device;
    // Open must return 1 even in the rows where one pipe is refused; the refusal shows only in the
    // query's result.
    ASSERT_EQ(device.Open(), 1);
    // The reply the receiver will make: after the open, whose drain would take it as stale.
    bridge.Script([&](DeviceScript& s) {
        // A row without a reply queues nothing and relies on the failing wait set up below.
        if (c.reply) {
            s.replies["PIPE00"].push_back(*c.reply);
        }
        s.writeCount = c.writeCount;
    });
    // The read's wait fails: its receive time-out cannot be set.
    static wire::SystemCalls calls = wire::DefaultSystemCalls();
    // The lambda captures nothing and takes the descriptor from gFailingFd. The table is static,
    // so it outlives the test body and is still valid until TearDown withdraws it.
    calls.setsockopt = [](int fd, int level, int name, const void* value, socklen_t length) {
        // The comma expression sets errno and yields -1, as a failing call would. Other
        // descriptors and other options go to the real setsockopt.
        return fd == gFailingFd && name == SO_RCVTIMEO
                   ? (errno = EIO, -1)
                   : ::setsockopt(fd, level, name, value, length);
    };
    if (!c.reply) {
        // The descriptor exists only after Open, and it is stored before the table is installed so
        // that the hook compares against the right one.
        gFailingFd = static_cast<int>(device.readPipe.GetHandle());
        wire::SetSystemCalls(&calls);
    }
    DeviceVersions record = kPrevious;
    EXPECT_EQ(device.QueryVersions(&record), c.result);
    EXPECT_EQ(record.receiver, c.record.receiver);
    EXPECT_EQ(record.remoteControl, c.record.remoteControl);
    device.Close();
}

INSTANTIATE_TEST_SUITE_P(Replies, QueryVersionsTest, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Tests start with an open device whose drain is over, so replies they queue are left for the
// command under test. TearDown closes again after a test that closed the device itself.
class ControlCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(device.Open(), 1); }
    void TearDown() override { device.Close(); }
    // The transfers after the open and its drain: kind and pipe, and the bytes written.
    std::vector<Request> Exchange() {
        std::vector<Request> log = bridge.Log();
        // Needs a log with at least that many entries, which the successful open in SetUp
        // provides; erasing past the end would be undefined.
        log.erase(log.begin(), log.begin() + qx::test::kOpenAndDrainMessages);
        return log;
    }
    ScriptedBridge bridge;
    UsbDevice device;
};

TEST_F(ControlCommandsTest, VersionQueryRequestIsExactlyItsEightBytes) {
    bridge.Script([](DeviceScript& s) { s.replies["PIPE00"].push_back(std::vector<uint8_t>(72)); });
    DeviceVersions record;
    device.QueryVersions(&record);
    std::vector<Request> exchange = Exchange();
    ASSERT_EQ(exchange.size(), 2u);
    EXPECT_EQ(exchange[0].header.kind, wire::kWrite);
    EXPECT_EQ(exchange[0].pipe, "PIPE01");
    EXPECT_EQ(exchange[0].body, (std::vector<uint8_t>{0x08, 0, 0, 0, 0x02, 0, 0x03, 0}));
    EXPECT_EQ(exchange[1].header.kind, wire::kRead);
    EXPECT_EQ(exchange[1].pipe, "PIPE00");
    // In a read's header, a is the number of bytes asked.
    EXPECT_EQ(exchange[1].header.a, VERSION_REPLY_SIZE);
}

TEST_F(ControlCommandsTest, RestartSendsExactlyItsSixBytesAndReadsNothing) {
    EXPECT_EQ(device.Restart(), 6);
    std::vector<Request> exchange = Exchange();
    // A single entry shows that no read followed the write.
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_EQ(exchange[0].pipe, "PIPE01");
    EXPECT_EQ(exchange[0].body, (std::vector<uint8_t>{0x06, 0, 0, 0, 0x08, 0}));
}

TEST_F(ControlCommandsTest, EachTransferIsGivenFiveSeconds) {
    using qx::test::AskedRead;
    using qx::test::AskedWrite;
    bridge.Script([](DeviceScript& s) { s.replies["PIPE00"].push_back(std::vector<uint8_t>(72)); });
    // Made after the fixture's open, so the list expected below holds the commands' three
    // transfers and none of the drain's.
    qx::test::TransferLog log;
    DeviceVersions record;
    device.QueryVersions(&record);
    device.Restart();
    EXPECT_EQ(log.Transfers(), (std::vector<qx::test::AskedTransfer>{
                                   AskedWrite(8, 5000), AskedRead(72, 5000), AskedWrite(6, 5000)}));
}

TEST_F(ControlCommandsTest, RestartReturnsTheWritesResult) {
    // A count of 2 out of 6 bytes comes back as it is, neither retried nor turned into an error.
    bridge.Script([](DeviceScript& s) { s.writeCount = 2; });
    EXPECT_EQ(device.Restart(), 2);
    device.Close();
    EXPECT_EQ(device.Restart(), USB_NOT_OPEN);
}

// Uses no fixture, because ControlCommandsTest would open the device.
TEST(ControlCommandsClosedTest, ClosedDeviceReturnsNotOpenAndZerosTheRecord) {
    ScriptedBridge bridge;
    UsbDevice device;
    DeviceVersions record = kPrevious;
    EXPECT_EQ(device.QueryVersions(&record), USB_NOT_OPEN);
    // As with a reply pipe that is not open, the old values are zeroed, unlike after a request
    // write of zero bytes.
    EXPECT_EQ(record.receiver, V(0, 0, 0));
    EXPECT_EQ(record.remoteControl, V(0, 0, 0));
    // The empty log shows that neither a transfer nor an attempt to open reached the bridge.
    EXPECT_TRUE(bridge.Log().empty());
}

}  // namespace
