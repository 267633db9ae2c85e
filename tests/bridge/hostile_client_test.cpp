// The bridge server under clients that stop reading: sends never wait, so no other connection
// stalls; completions that do not fit wait in order in the connection's queue; a client that
// leaves more than the queue's bound unread is dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_server.h"
#include "bridge/bridge_wire.h"
#include "tests/platform/os/bridge_raw_client.h"

namespace qx::os::bridge {
namespace {

using qx::test::RawClient;
using qx::test::TempDir;

// A device that answers every read at once with all the bytes asked, and takes every write.
class EagerDevice : public BridgeDevice {
  public:
    uint32_t Open(const BridgeHandle&, uint32_t, uint32_t) override { return kSuccess; }
    void OpenRefused(const BridgeHandle&, uint32_t) override {}
    void Close(const BridgeHandle& handle) override {
        std::lock_guard lock(mutex);
        closed.push_back(handle.connection);
    }
    void Write(BridgeRequest request, const uint8_t*, size_t length) override {
        request.Complete(kSuccess, static_cast<uint32_t>(length));
    }
    void Read(BridgeRequest request) override {
        std::vector<uint8_t> bytes(request.Asked(), static_cast<uint8_t>(request.Id()));
        request.Complete(kSuccess, request.Asked(), bytes.data());
        std::lock_guard lock(mutex);
        ++reads;
    }
    void Control(BridgeRequest request, uint32_t, const uint8_t*, size_t) override {
        request.Complete(kSuccess, 0);
    }
    void Cancelled(const BridgeHandle&, uint32_t, const std::vector<AbortedRequest>&) override {}

    size_t Reads() {
        std::lock_guard lock(mutex);
        return reads;
    }
    size_t Closed() {
        std::lock_guard lock(mutex);
        return closed.size();
    }

    std::mutex mutex;
    size_t reads = 0;
    std::vector<uint64_t> closed;
};

class HostileClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.Start(dir.Path(), "QXUSB-0", &device, &error)) << error;
    }
    std::string Path() const { return dir.Path() + "/QXUSB-0"; }

    // A client on PIPE00 that asks for reads of the largest size and never reads an answer.
    RawClient StalledReader(uint32_t reads) {
        RawClient client;
        EXPECT_EQ(client.Open(Path(), "PIPE00"), 0);
        EXPECT_EQ(AskReads(client, reads), reads);
        return client;
    }
    // The reads sent; fewer when the server dropped the client meanwhile.
    static uint32_t AskReads(RawClient& client, uint32_t reads) {
        uint32_t sent = 0;
        while (sent < reads && client.Send(kRead, sent + 1, kMaxBody, 0)) {
            ++sent;
        }
        return sent;
    }
    void WaitReads(size_t count) {
        for (int i = 0; i < 10000 && device.Reads() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(device.Reads(), count);
    }

    TempDir dir;
    EagerDevice device;
    BridgeServer server;
};

TEST_F(HostileClientTest, ClientsThatStopReadingNeverStallAnotherConnection) {
    std::vector<RawClient> stalled(20);
    for (RawClient& client : stalled) {
        ASSERT_EQ(client.Open(Path(), "PIPE00"), 0);
    }
    RawClient healthy;
    ASSERT_EQ(healthy.Open(Path(), "PIPE01"), 0);
    // Each asks for more than its socket holds while the healthy client works.
    for (RawClient& client : stalled) {
        EXPECT_EQ(AskReads(client, 16), 16u);
    }
    for (uint32_t id = 1; id <= 50; ++id) {
        // A send that waited for a stalled peer's room would hold this up for seconds.
        std::optional<qx::test::Received> done = healthy.Call(kWrite, id, 0, 0, {1, 2, 3}, 1000);
        ASSERT_TRUE(done) << "write " << id << " was not answered within 1 s";
        EXPECT_EQ(done->header.id, id);
    }
}

TEST_F(HostileClientTest, CompletionsThatDoNotFitWaitInOrderUntilTheClientReads) {
    // More than the socket holds, less than the queue's bound.
    const uint32_t reads = 12;
    RawClient client = StalledReader(reads);
    WaitReads(reads);
    for (uint32_t id = 1; id <= reads; ++id) {
        std::optional<qx::test::Received> done = client.Receive();
        ASSERT_TRUE(done) << "completion " << id << " was lost";
        EXPECT_EQ(done->header.id, id);
        ASSERT_EQ(done->body.size(), kMaxBody);
        EXPECT_EQ(done->body[0], static_cast<uint8_t>(id));
    }
    EXPECT_EQ(device.Closed(), 0u);
}

TEST_F(HostileClientTest, ClientOverTheQueuesBoundIsDropped) {
    const uint32_t reads = 64;
    RawClient client;
    ASSERT_EQ(client.Open(Path(), "PIPE00"), 0);
    AskReads(client, reads);
    for (int i = 0; i < 10000 && device.Closed() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(device.Closed(), 1u) << "the client was not dropped";
    // What its socket held still arrives; then the connection ends, short of the reads asked.
    uint32_t received = 0;
    while (client.Receive()) {
        ++received;
    }
    EXPECT_LT(received, reads);
    EXPECT_GT(received, 0u);
    RawClient next;
    EXPECT_EQ(next.Open(Path(), "PIPE00"), 0) << "the server serves on after dropping it";
}

}  // namespace
}  // namespace qx::os::bridge
