// Tests of the bridge server against raw clients (SOCK_SEQPACKET sockets; message-mode pipes on
// Windows) and a scripted device.
#include "bridge/bridge_server.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "bridge/bridge_wire.h"
#include "platform/os/bridge_dir.h"
#include "tests/platform/os/bridge_raw_client.h"
#include "tests/platform/os/test_bridge_dir.h"

namespace qx::os::bridge {
namespace {

using qx::test::RawClient;
using qx::test::Received;
using qx::test::TempDir;
using qx::test::TestBridgeDir;

// True while something serves the device at path (its socket is there, or its pipe).
bool IsServed(const std::string& path) {
#ifdef _WIN32
    // When the pipe exists but all its instances are busy, the wait times out, which still proves
    // that something serves it; a missing pipe fails with another error.
    return WaitNamedPipeA(path.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT;
#else
    struct stat st {};
    // Looks at the directory entry itself: a socket file that nobody listens on counts as served
    // too.
    return lstat(path.c_str(), &st) == 0;
#endif
}

// A device whose answers a test sets: opens by pipe name, writes taken whole or held, reads
// always held, controls answered with a counting pattern.
class ScriptedDevice : public BridgeDevice {
  public:
    // Records the open before deciding, so a refused PIPE07 leaves an "open" event as well. The
    // lock is needed because the server's thread adds events while the test's thread reads them.
    uint32_t Open(const BridgeHandle& handle, uint32_t, uint32_t) override {
        std::lock_guard lock(mutex);
        events.push_back("open " + Name(handle));
        return handle.pipe == "PIPE07" ? kNotFound : kSuccess;
    }
    void OpenRefused(const BridgeHandle& handle, uint32_t status) override {
        std::lock_guard lock(mutex);
        events.push_back("refused " + Name(handle) + " " + std::to_string(status));
    }
    void Close(const BridgeHandle& handle) override {
        std::lock_guard lock(mutex);
        events.push_back("close " + Name(handle));
    }
    // The first that applies decides: onWrite, then holdWrites, then completion of the whole
    // length. Neither setting is read under the mutex, so a test sets them before its client sends
    // a write.
    void Write(BridgeRequest request, const uint8_t*, size_t length) override {
        // Runs without the mutex held, so the callback may call into the server even if that leads
        // back to Close(), which takes the mutex.
        if (onWrite) {
            onWrite(request);
            return;
        }
        if (holdWrites) {
            // Half of the data counts as taken: a held write of 100 bytes reports 50, the number
            // that ResetOrderTest expects in the aborted answer.
            request.SetProgress(static_cast<uint32_t>(length / 2));
            Hold(request);
            return;
        }
        request.Complete(kSuccess, static_cast<uint32_t>(length));
    }
    void Read(BridgeRequest request) override { Hold(request); }
    void Control(BridgeRequest request, uint32_t code, const uint8_t*, size_t) override {
        // Any other code is refused here, which lets a test tell a control that reached the device
        // from one the server answered itself.
        if (code != kControlQueryInfo) {
            request.Complete(kNotSupported, 0);
            return;
        }
        // The pattern wraps at 256, so byte 300 holds 44.
        std::vector<uint8_t> out(request.Asked());
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<uint8_t>(i);
        }
        // Claims ten bytes more than were asked for and than out holds, so the server has to clip
        // the count: asked for 9, the device reports 19 and the client must see 9.
        request.Complete(kSuccess, request.Asked() + 10, out.data());
    }
    void Cancelled(const BridgeHandle& handle, uint32_t code,
                   const std::vector<AbortedRequest>& list) override {
        std::lock_guard lock(mutex);
        events.push_back("cancelled " + Name(handle) + " " + std::to_string(code) + " " +
                         std::to_string(list.size()));
        // Replaces the list of an earlier call; the events keep one entry for each call.
        aborted = list;
    }

    // Keeps a copy of the request, through which a test can complete it later from its own thread.
    // Completing does not take it off the list, so the list's size counts the requests held since
    // the start of the test.
    void Hold(BridgeRequest request) {
        std::lock_guard lock(mutex);
        held.push_back(request);
    }
    // Returns a copy, so the caller can walk it without the lock while the server's thread adds
    // more.
    std::vector<BridgeRequest> Held() {
        std::lock_guard lock(mutex);
        return held;
    }
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex);
        return events;
    }
    // The name used in the event strings, as in "close control" or "close PIPE00"; tests compare
    // those strings whole.
    static std::string Name(const BridgeHandle& handle) {
        return handle.IsControl() ? "control" : handle.pipe;
    }

    // Guards held, events and aborted, but not the two settings below it.
    std::mutex mutex;
    bool holdWrites = false;
    std::function<void(BridgeRequest)> onWrite;
    std::vector<BridgeRequest> held;
    std::vector<std::string> events;
    std::vector<AbortedRequest> aborted;
};

// Starts a plugged server for the scripted device before each test. A test drives it from outside
// through raw clients and checks the other side through the device's events and held requests.
class BridgeServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.Start(dir.Path(), "QXUSB-0", &device, &error)) << error;
    }
    std::string Path() const { return ServedPath(dir.Path(), "QXUSB-0"); }

    // A client with pipe open.
    RawClient OpenPipe(const std::string& pipe) {
        RawClient client;
        EXPECT_EQ(client.Open(Path(), pipe), 0);
        return client;
    }

    // Waits until the device holds count requests (it holds them on the server's thread).
    void WaitHeld(size_t count) {
        // Polls for about ten seconds at least before giving up. The check that follows wants the
        // exact number, so a request too many fails the test as well.
        for (int i = 0; i < 10000 && device.Held().size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(device.Held().size(), count);
    }

    // Members are destroyed in reverse order: the server goes first, while the device it calls and
    // the directory it serves from still exist.
    TestBridgeDir dir;
    ScriptedDevice device;
    BridgeServer server;
};

TEST_F(BridgeServerTest, AnswersOpenOfControlAndPipes) {
    RawClient control;
    // An empty pipe name opens the control device.
    EXPECT_EQ(control.Open(Path(), ""), 0);
    RawClient pipe = OpenPipe("PIPE01");
    auto done = pipe.Call(kWrite, 7, 0, 0, {1, 2, 3});
    ASSERT_TRUE(done);
    EXPECT_EQ(done->header.kind, kComplete);
    // The answer carries the request's id, by which a client matches the two; b is the number of
    // bytes written.
    EXPECT_EQ(done->header.id, 7u);
    EXPECT_EQ(done->header.a, kSuccess);
    EXPECT_EQ(done->header.b, 3u);
    EXPECT_TRUE(done->body.empty());
}

TEST_F(BridgeServerTest, ControlDeviceIsExclusiveWhilePipesShare) {
    RawClient first;
    ASSERT_EQ(first.Open(Path(), ""), 0);
    RawClient second;
    // ScriptedDevice::Open would accept a second control handle, so the refusal is the server's
    // own rule.
    EXPECT_EQ(second.Open(Path(), ""), kSharingViolation);
    EXPECT_TRUE(second.WaitClosed());
    RawClient pipeA = OpenPipe("PIPE00");
    RawClient pipeB = OpenPipe("PIPE00");
    // The client's close returns without waiting for the server, so an open right after it may
    // still find the control device taken.
    first.Close();
    // Once the holder's close has been served the control device opens again.
    RawClient third;
    // Starts as a violation so that the loop runs at least once; any other answer ends it, and the
    // check below wants success.
    int64_t status = kSharingViolation;
    for (int i = 0; i < 1000 && status == kSharingViolation; ++i) {
        status = third.Open(Path(), "");
    }
    EXPECT_EQ(status, 0);
    std::vector<std::string> events = device.Events();
    // The device hears of the refusal through OpenRefused, which writes the status in decimal.
    EXPECT_NE(std::find(events.begin(), events.end(), "refused control 32"), events.end());
}

TEST_F(BridgeServerTest, RefusedPipeOpenClosesTheConnection) {
    RawClient client;
    // This refusal comes from the device's Open and reaches the client as its status.
    EXPECT_EQ(client.Open(Path(), "PIPE07"), kNotFound);
    EXPECT_TRUE(client.WaitClosed());
    RawClient junk;
    // The scripted device would accept this name, so here kNotFound has to come from the server's
    // side.
    EXPECT_EQ(junk.Open(Path(), "NOTAPIPE"), kNotFound);
    EXPECT_TRUE(junk.WaitClosed());
}

// One message that breaks a rule, and what the server must do with it.
struct MalformedCase {
    const char* name;
    // True: the client opens PIPE01 before it sends the datagram. False: the datagram is the first
    // message on the connection.
    bool openFirst;
    std::vector<uint8_t> datagram;
    // 0: the server closes the connection; else COMPLETE of id 5 with this status.
    uint32_t status;
};

// GoogleTest finds this by its name and prints the case's name in a failure instead of the bytes
// of the struct.
void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

// Encodes a message with whatever header fields the caller picks, so a case can carry a wrong
// kind, version or id. The body is filler of bodyLength bytes.
std::vector<uint8_t> Datagram(uint16_t kind, uint16_t version, uint32_t id, uint32_t a, uint32_t b,
                              size_t bodyLength) {
    std::vector<uint8_t> body(bodyLength, 0x5a);
    return EncodeMessage(Header{kind, version, id, a, b}, body.data(), body.size());
}

// The fixture's SetUp runs for each case, so a connection that one case ends does not affect the
// next.
class MalformedMessageTest : public BridgeServerTest,
                             public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedMessageTest, IsRefusedOrEndsTheConnection) {
    const MalformedCase& c = GetParam();
    RawClient client;
    if (c.openFirst) {
        ASSERT_EQ(client.Open(Path(), "PIPE01"), 0);
    } else {
        // Connects without sending OPEN, so the datagram meets a connection that has no pipe yet.
        ASSERT_TRUE(client.Connect(Path()));
    }
    ASSERT_TRUE(client.SendRaw(c.datagram));
    if (c.status == 0) {
        EXPECT_TRUE(client.WaitClosed());
        return;
    }
    auto answer = client.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->header.kind, kComplete);
    EXPECT_EQ(answer->header.id, 5u);
    EXPECT_EQ(answer->header.a, c.status);
    EXPECT_EQ(answer->header.b, 0u);
    // The connection survives a refused message.
    if (c.openFirst) {
        // A valid write on the same connection must still get its own answer.
        auto next = client.Call(kWrite, 6, 0, 0, {9});
        ASSERT_TRUE(next);
        EXPECT_EQ(next->header.id, 6u);
        EXPECT_EQ(next->header.a, kSuccess);
    } else {
        // The refused message must not have used up the connection's one OPEN.
        ASSERT_TRUE(client.Send(kOpen, 0, 3, 3, {'P', 'I', 'P', 'E', '0', '1'}));
        auto opened = client.Receive();
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->header.kind, kOpened);
        EXPECT_EQ(opened->header.a, 0u);
    }
}

// A fault in a message with an id is answered with a COMPLETE for that id. A request or second
// OPEN with id 0 has no id to answer, so the connection ends, as it does for a message too short
// to hold a header. The size cases go one past kMaxBody; LargestMessagesPassBothWays covers the
// limit itself. The names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, MalformedMessageTest,
    ::testing::Values(
        MalformedCase{"ShorterThanHeader", true, {2, 0, 1, 0, 5, 0, 0, 0}, 0},
        MalformedCase{"UnknownVersion", true, Datagram(kWrite, 2, 5, 0, 0, 1), kNotSupported},
        MalformedCase{"UnknownKind", true, Datagram(9, 1, 5, 0, 0, 0), kNotSupported},
        MalformedCase{"ServerKindFromClient", true, Datagram(kComplete, 1, 5, 0, 0, 0),
                      kNotSupported},
        MalformedCase{"BodyOverLimit", true, Datagram(kWrite, 1, 5, 0, 0, kMaxBody + 1),
                      kInvalidParameter},
        MalformedCase{"ReadAsksTooMuch", true, Datagram(kRead, 1, 5, kMaxBody + 1, 0, 0),
                      kInvalidParameter},
        MalformedCase{"ControlAsksTooMuch", true,
                      Datagram(kControl, 1, 5, kControlQueryInfo, kMaxBody + 1, 0),
                      kInvalidParameter},
        MalformedCase{"SecondOpenWithId", true, Datagram(kOpen, 1, 5, 3, 3, 0), kInvalidParameter},
        MalformedCase{"SecondOpenWithoutId", true, Datagram(kOpen, 1, 0, 3, 3, 0), 0},
        MalformedCase{"RequestWithoutId", true, Datagram(kWrite, 1, 0, 0, 0, 4), 0},
        MalformedCase{"RequestBeforeOpen", false, Datagram(kWrite, 1, 5, 0, 0, 4),
                      kInvalidParameter},
        MalformedCase{"UnknownKindBeforeOpen", false, Datagram(7, 1, 5, 0, 0, 0), kNotSupported}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeServerTest, DuplicatePendingIdEndsTheConnection) {
    RawClient client = OpenPipe("PIPE00");
    ASSERT_TRUE(client.Send(kRead, 5, 8, 0));
    // Makes sure that id 5 is pending in the device before it is used again; an id that has been
    // answered would be another case.
    WaitHeld(1);
    ASSERT_TRUE(client.Send(kRead, 5, 8, 0));
    EXPECT_TRUE(client.WaitClosed());
}

// Bodies of exactly kMaxBody bytes, the largest allowed, go to the device in a write and come back
// in a control's answer.
TEST_F(BridgeServerTest, LargestMessagesPassBothWays) {
    RawClient writer = OpenPipe("PIPE01");
    auto done = writer.Call(kWrite, 1, 0, 0, std::vector<uint8_t>(kMaxBody, 0xa5));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->header.b, kMaxBody);
    RawClient control;
    ASSERT_EQ(control.Open(Path(), ""), 0);
    auto info = control.Call(kControl, 2, kControlQueryInfo, kMaxBody);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->header.b, kMaxBody);
    ASSERT_EQ(info->body.size(), kMaxBody);
    // Looks past the first 256 bytes of the pattern: 300 cut to a byte is 44.
    EXPECT_EQ(info->body[300], static_cast<uint8_t>(300));
}

TEST_F(BridgeServerTest, CompletionCountIsClippedToWhatWasAsked) {
    RawClient control;
    ASSERT_EQ(control.Open(Path(), ""), 0);
    // The device reports 19 bytes for these 9, and both the count and the body must come back as
    // 9.
    auto info = control.Call(kControl, 2, kControlQueryInfo, 9);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->header.b, 9u);
    EXPECT_EQ(info->body.size(), 9u);
    // A code the device does not know: its own refusal must reach the client unchanged.
    auto unknown = control.Call(kControl, 3, 0x220099, 4);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->header.a, kNotSupported);
}

// One of the two messages that abort a pipe's pending requests: its kind, and the code sent with
// it.
struct ResetCase {
    const char* name;
    uint16_t kind;
    uint32_t code;
};

void PrintTo(const ResetCase& c, std::ostream* os) {
    *os << c.name;
}

class ResetOrderTest : public BridgeServerTest, public ::testing::WithParamInterface<ResetCase> {};

// Leaves a write and a read pending in the device, sends the reset as id 13, and reads the answers
// in order: both aborted requests first, in either order, then the reset itself.
TEST_P(ResetOrderTest, AbortsEveryOtherPendingRequestBeforeCompletingItself) {
    // Set before the client connects, so the server's thread sees it at the first write.
    device.holdWrites = true;
    RawClient client = OpenPipe("PIPE01");
    ASSERT_TRUE(client.Send(kWrite, 11, 0, 0, std::vector<uint8_t>(100)));
    ASSERT_TRUE(client.Send(kRead, 12, 8, 0));
    // Both requests have to be in the device before the reset goes out, or there would be fewer
    // than two to abort.
    WaitHeld(2);
    ASSERT_TRUE(client.Send(GetParam().kind, 13, GetParam().code, 0));
    // Keyed by id, because the order of the two aborted answers is left open.
    std::map<uint32_t, Received> aborted;
    for (int i = 0; i < 2; ++i) {
        auto message = client.Receive();
        ASSERT_TRUE(message);
        ASSERT_NE(message->header.id, 13u) << "the reset completed before an aborted request";
        aborted[message->header.id] = *message;
    }
    EXPECT_EQ(aborted[11].header.a, kAborted);
    EXPECT_EQ(aborted[11].header.b, 50u);  // the bytes the device had taken so far
    EXPECT_EQ(aborted[12].header.a, kAborted);
    EXPECT_EQ(aborted[12].header.b, 0u);
    auto own = client.Receive();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->header.id, 13u);
    EXPECT_EQ(own->header.a, kSuccess);
    // A late completion by the device sends nothing: the next message is the next request's.
    for (BridgeRequest& request : device.Held()) {
        // The abort has already answered the request, so Complete returns false and its data is
        // dropped.
        EXPECT_FALSE(request.Complete(kSuccess, 8, "12345678"));
    }
    auto next = client.Call(kControl, 14, 0x220099, 0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->header.id, 14u);
    ASSERT_EQ(device.aborted.size(), 2u);
    std::vector<std::string> events = device.Events();
    // The device is told once of the whole batch, with the code of the reset (0 for a cancel) and
    // the number of requests aborted.
    EXPECT_EQ(events.back(), "cancelled PIPE01 " + std::to_string(GetParam().code) + " 2");
}

INSTANTIATE_TEST_SUITE_P(Rules, ResetOrderTest,
                         ::testing::Values(ResetCase{"PipeReset", kControl, kControlResetPipe},
                                           ResetCase{"Cancel", kCancel, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// On a pipe the server carries this code out itself and answers kSuccess, as ResetOrderTest shows.
// On the control device it is passed on like any other code, and ScriptedDevice::Control refuses
// it.
TEST_F(BridgeServerTest, PipeResetOnTheControlDeviceGoesToTheDevice) {
    RawClient control;
    ASSERT_EQ(control.Open(Path(), ""), 0);
    auto reset = control.Call(kControl, 3, kControlResetPipe, 0);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->header.a, kNotSupported);
}

// Four threads each try to complete the same 50 reads, 200 attempts in all. Exactly 50 may
// succeed, and the client must receive one answer for each id.
TEST_F(BridgeServerTest, EachRequestCompletesOnceAcrossThreads) {
    RawClient client = OpenPipe("PIPE00");
    for (uint32_t id = 1; id <= 50; ++id) {
        ASSERT_TRUE(client.Send(kRead, id, 4, 0));
    }
    WaitHeld(50);
    std::atomic<int> wins{0};
    std::vector<std::thread> racers;
    for (int t = 0; t < 4; ++t) {
        racers.emplace_back([&] {
            // Each thread works on its own copies of the requests, so the rule of one completion
            // has to hold across copies.
            for (BridgeRequest& request : device.Held()) {
                wins += request.Complete(kSuccess, 4, "abcd") ? 1 : 0;
            }
        });
    }
    for (auto& racer : racers) {
        racer.join();
    }
    EXPECT_EQ(wins, 50);
    // Answers may arrive in any order; 50 messages with 50 different ids mean that none was
    // answered twice.
    std::set<uint32_t> ids;
    for (int i = 0; i < 50; ++i) {
        auto message = client.Receive();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->body, std::vector<uint8_t>({'a', 'b', 'c', 'd'}));
        ids.insert(message->header.id);
    }
    EXPECT_EQ(ids.size(), 50u);
}

TEST_F(BridgeServerTest, UnplugClosesEveryConnectionAndPlugComesBack) {
    RawClient control;
    ASSERT_EQ(control.Open(Path(), ""), 0);
    RawClient reader = OpenPipe("PIPE00");
    ASSERT_TRUE(reader.Send(kRead, 1, 8, 0));
    WaitHeld(1);
    server.Unplug();
    // Checked without waiting: called from outside a device call, Unplug has taken effect by the
    // time it returns.
    EXPECT_FALSE(server.IsPlugged());
    EXPECT_FALSE(IsServed(Path()));
    EXPECT_TRUE(control.WaitClosed());
    EXPECT_TRUE(reader.WaitClosed());
    // The device's copy of the request outlives the connection, and completing it then must do
    // nothing but return false.
    EXPECT_FALSE(device.Held()[0].Complete(kSuccess, 0));
    std::vector<std::string> events = device.Events();
    // Each open handle is closed exactly once, the one with a pending read included.
    EXPECT_EQ(std::count(events.begin(), events.end(), "close control"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "close PIPE00"), 1);
    std::string error;
    // The same server object serves the same path again, and the control device is free although
    // its earlier client never closed it.
    ASSERT_TRUE(server.Plug(&error)) << error;
    EXPECT_TRUE(server.IsPlugged());
    RawClient again;
    EXPECT_EQ(again.Open(Path(), ""), 0);
}

TEST_F(BridgeServerTest, UnplugInsideADeviceCallTakesEffectAfterIt) {
    // Runs on the server's thread, inside the device's Write. The server cannot tear itself down
    // under that call, so it puts the unplug off until the call returns.
    device.onWrite = [this](BridgeRequest request) {
        request.Complete(kSuccess, request.Asked());
        server.Unplug();
    };
    RawClient client = OpenPipe("PIPE01");
    // The completion made just before Unplug must still reach the client: all 6 bytes written,
    // then the close.
    auto done = client.Call(kWrite, 1, 0, 0, {6, 0, 0, 0, 8, 0});
    ASSERT_TRUE(done);
    EXPECT_EQ(done->header.b, 6u);
    EXPECT_TRUE(client.WaitClosed());
    // The unplug finishes on the server's thread, perhaps after the client has seen its connection
    // close, so the state is polled.
    for (int i = 0; i < 10000 && server.IsPlugged(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(server.IsPlugged());
}

TEST_F(BridgeServerTest, StopRemovesTheSocket) {
    RawClient reader = OpenPipe("PIPE00");
    ASSERT_TRUE(reader.Send(kRead, 1, 8, 0));
    WaitHeld(1);
    server.Stop();
    EXPECT_FALSE(IsServed(Path()));
    EXPECT_TRUE(reader.WaitClosed());
    // A second Stop must be harmless, as the server is already down.
    server.Stop();
}

#ifndef _WIN32
// A socket file at path with nobody listening, as a crashed server leaves it.
void MakeStaleSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and the copy stops one byte short of its end, so the path stays
    // terminated; a longer path would be cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Closing the descriptor does not remove the name that bind created, which leaves the file
    // behind.
    close(fd);
}

// Start has to tell a leftover socket file, which it replaces, from one with a server behind it,
// which it must leave in place.
TEST(BridgeServerStartTest, RemovesAStaleSocketButNotALiveOne) {
    TempDir dir;
    ScriptedDevice device;
    MakeStaleSocket(dir.Path() + "/QXUSB-0");
    BridgeServer live;
    std::string error;
    ASSERT_TRUE(live.Start(dir.Path(), "QXUSB-0", &device, &error)) << error;
    BridgeServer rival;
    EXPECT_FALSE(rival.Start(dir.Path(), "QXUSB-0", &device, &error));
    EXPECT_NE(error.find("already listens"), std::string::npos) << error;
    RawClient client;
    // The rival's failed start must not have removed the live server's socket.
    EXPECT_EQ(client.Open(dir.Path() + "/QXUSB-0", ""), 0);
}

TEST(BridgeServerStartTest, LeavesAnythingButASocketAlone) {
    TempDir dir;
    ScriptedDevice device;
    std::string path = dir.Path() + "/QXUSB-0";
    // An ordinary file stands where the socket would go; Start must fail and leave its contents as
    // they were.
    std::ofstream(path) << "keep me";
    BridgeServer server;
    std::string error;
    EXPECT_FALSE(server.Start(dir.Path(), "QXUSB-0", &device, &error));
    EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
    std::string kept;
    std::getline(std::ifstream(path), kept);
    EXPECT_EQ(kept, "keep me");
}

TEST(BridgeServerStartTest, RefusesADirectoryOpenToOthersOrABadName) {
    TempDir dir;
    ScriptedDevice device;
    BridgeServer server;
    std::string error;
    // The directory is still private at this point, so the space in the name is the one reason to
    // refuse.
    EXPECT_FALSE(server.Start(dir.Path(), "QX USB", &device, &error));
    EXPECT_NE(error.find("not a device name"), std::string::npos) << error;
    // Adds read and search rights for group and others, which is enough for Start to refuse the
    // directory.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    EXPECT_FALSE(server.Start(dir.Path(), "QXUSB-0", &device, &error));
    EXPECT_NE(error.find("open to group or others"), std::string::npos) << error;
    // The parent directory is missing too. The next test covers a single missing level, which
    // Start does create.
    EXPECT_FALSE(server.Start(dir.Path() + "/missing/deeper", "QXUSB-0", &device, &error));
}

TEST(BridgeServerStartTest, CreatesAMissingDirectoryPrivate) {
    TempDir dir;
    ScriptedDevice device;
    BridgeServer server;
    std::string error;
    std::string bridge = dir.Path() + "/qxusb";
    ASSERT_TRUE(server.Start(bridge, "QXUSB-0", &device, &error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(bridge.c_str(), &st), 0);
    // The mask drops the file type bits; what is left must be access for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(BridgeServerTest, RefusesAPeerOfAnotherUser) {
    // Without root the child could not switch to another user.
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    // Let the other user reach the socket, so that only the peer check stands in the way.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(Path().c_str(), 0777), 0);
    // The child makes only plain system calls on stack buffers: it was forked from a process
    // with threads.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, Path().c_str(), sizeof(address.sun_path) - 1);
    uint8_t open[kHeaderSize];
    // Encoded before the fork, so the child has only to send the finished bytes.
    EncodeHeader(Header{kOpen, kProtocolVersion, 0, 3, 0}, open);
    pid_t child = fork();
    if (child == 0) {
        int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        // The child changes user before it connects, so the connection is the other user's from
        // the start. Exit code 3 means that this setup failed, apart from the 1 for a wrong
        // reaction of the server.
        if (setuid(65534) != 0 ||
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            _exit(3);
        }
        // Exit code 0: the server closed the connection without answering OPEN (the send
        // itself may already find it closed).
        if (send(fd, open, sizeof(open), MSG_NOSIGNAL) != sizeof(open)) {
            _exit(0);
        }
        uint8_t answer[64];
        pollfd ready{fd, POLLIN, 0};
        // A closed or reset connection gives 0; an answer, or silence for ten seconds, gives 1.
        // _exit skips the exit handlers and stream buffers that the child inherited from the test
        // process.
        _exit(poll(&ready, 1, 10000) == 1 && recv(fd, answer, sizeof(answer), 0) <= 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace qx::os::bridge
