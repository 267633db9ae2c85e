// Tests of what the receiver holds for a host that never reads: replies waiting unread and
// pending transfers stop at their bounds, what goes beyond is refused with status 31 at once,
// and the receiver serves normally again once the host reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "emulator/emulator.h"
#include "emulator/receiver.h"
#include "emulator/reply_queue.h"
#include "tests/emulator/host.h"

namespace qx::emu {
namespace {

using namespace qx::test;

class BoundsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EmulatorOptions options;
        options.bridgeDir = dir.Path() + "/bridge";
        options.programmingMs = 10;
        options.log = &log;
        emulator = std::make_unique<Emulator>(options);
        std::string error;
        ASSERT_TRUE(emulator->Start(&error)) << error;
        host = std::make_unique<Host>(emulator->SocketPath());
        ASSERT_TRUE(host->Open());
    }

    // Sends count READs on client without waiting; their ids.
    std::vector<uint32_t> SendReads(RawClient& client, size_t count) {
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < count; ++i) {
            ids.push_back(host->NextId());
            EXPECT_TRUE(client.Send(wire::kRead, ids.back(), 72, 0));
        }
        return ids;
    }

    // How often the emulator said text; read once it has stopped.
    size_t TimesSaid(const std::string& text) {
        emulator->Stop();
        std::string said = log.str();
        size_t times = 0;
        for (size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) {
            ++times;
        }
        return times;
    }

    TempDir dir;
    std::ostringstream log;
    std::unique_ptr<Emulator> emulator;
    std::unique_ptr<Host> host;
};

TEST_F(BoundsTest, ReadsBeyondThePendingBoundAreRefusedAtOnce) {
    const size_t over = 24;
    std::vector<uint32_t> ids = SendReads(host->Replies(), kMaxPendingTransfers + over);
    for (size_t i = 0; i < over; ++i) {
        std::optional<Received> refused = host->Replies().Receive();
        ASSERT_TRUE(refused) << "refusal " << i << " never came";
        EXPECT_EQ(refused->header.id, ids[kMaxPendingTransfers + i]);
        EXPECT_EQ(refused->header.a, wire::kDeviceError);
        EXPECT_EQ(refused->header.b, 0u);
    }
    // The reads held still get their replies, the first one first.
    host->Write(VersionQuery());
    Transfer reply = host->Wait(host->Replies());
    EXPECT_EQ(reply.count, 72u);
    std::vector<Received> aborted = host->ResetPipe(host->Replies());
    EXPECT_EQ(aborted.size(), kMaxPendingTransfers);  // 15 held reads, then the reset
    EXPECT_EQ(emulator->Counters().refusedRequests, over);
    EXPECT_EQ(TimesSaid("refused read on PIPE00"), 1u);
}

TEST_F(BoundsTest, PendingBoundHoldsOverAllConnections) {
    RawClient second;
    ASSERT_EQ(second.Open(emulator->SocketPath(), "PIPE00"), 0);
    const size_t each = kMaxPendingTransfers / 2 + 4;
    SendReads(host->Replies(), each);
    SendReads(second, each);
    size_t refused = 0;
    for (RawClient* client : {&host->Replies(), &second}) {
        while (std::optional<Received> message = client->Receive(200)) {
            refused += message->header.a == wire::kDeviceError ? 1 : 0;
        }
    }
    EXPECT_EQ(refused, 2 * each - kMaxPendingTransfers);
}

TEST_F(BoundsTest, RequestsAreRefusedWhileRepliesWaitUnread) {
    const size_t over = 12;
    for (size_t i = 0; i < kMaxQueuedReplies + over; ++i) {
        Transfer write = host->Write(VersionQuery());
        bool taken = i < kMaxQueuedReplies;
        EXPECT_EQ(write.status, taken ? 0u : wire::kDeviceError) << "query " << i;
        EXPECT_EQ(write.count, taken ? 8u : 0u) << "query " << i;
    }
    EXPECT_EQ(emulator->Counters().versionQueries, kMaxQueuedReplies);
    for (size_t i = 0; i < kMaxQueuedReplies; ++i) {
        EXPECT_EQ(host->Read(72).count, 72u) << "reply " << i;
    }
    // Read, the receiver takes requests again.
    EXPECT_EQ(host->Write(VersionQuery()).count, 8u);
    EXPECT_EQ(host->Read(72).count, 72u);
    EXPECT_EQ(emulator->Counters().refusedRequests, over);
    EXPECT_EQ(TimesSaid("refused write on PIPE01"), 1u);
}

TEST_F(BoundsTest, DataWriteAFaultWouldHoldIsRefusedWhenTheBoundIsFull) {
    Fault fault;
    std::string error;
    ASSERT_TRUE(ParseFault("data-pending", &fault, &error)) << error;
    emulator->AddFault(fault);
    std::vector<uint8_t> image = MakeImage(1000, 2);
    EXPECT_EQ(host->Write(PrepRequest(1000)).count, 12u);
    // The first read takes the prep reply, the next ones fill the bound, and the last one's
    // refusal shows they all have been taken before the data write comes.
    SendReads(host->Replies(), kMaxPendingTransfers + 2);
    EXPECT_EQ(host->Wait(host->Replies()).count, 8u);
    EXPECT_EQ(host->Wait(host->Replies()).status, wire::kDeviceError);
    Transfer held = host->Write(DataWrites(image)[0]);
    ASSERT_TRUE(held.completed) << "the write was held beyond the bound";
    EXPECT_EQ(held.status, wire::kDeviceError);
    EXPECT_TRUE(emulator->ProgrammedImages().empty());
}

}  // namespace
}  // namespace qx::emu
