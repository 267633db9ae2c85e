// Tests of the bridge daemon with a scripted USB backend: the socket follows the receiver's
// arrival and departure, and the utility's own device layer talks to the receiver through it.
#include "tools/quenstral-usb-bridge/bridge_daemon.h"
#include "bytes/little_endian.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "bridge/bridge_wire.h"
#include "device/usb_device.h"
#include "platform/os/bridge_dir.h"
#include "tests/platform/os/bridge_raw_client.h"
#include "tests/tools/usb_bridge/fake_usb.h"

namespace qx::usbbridge {
namespace {

using namespace qx::os::bridge;
using qx::test::FakeUsbBackend;
using qx::test::FakeUsbDevice;
using qx::test::RawClient;
using qx::test::TempDir;

// Runs a BridgeDaemon on a thread of its own against a fake USB backend. Tests attach and detach
// devices by key and watch the effects: the socket file, the log lines, raw client connections and
// the calls the fake device records. Because the daemon works concurrently, a change is awaited
// through WaitSocket, WaitLog or WaitFor before it is checked. The end-to-end cases put the
// utility's UsbDevice on the other side of the socket.
constexpr uint16_t kVendor = 0x1234;
constexpr uint16_t kProduct = 0x5678;

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

class BridgeDaemonTest : public ::testing::Test {
  protected:
    // Also runs after a failed assertion; a thread still joinable when destroyed would end the
    // whole test program.
    void TearDown() override { StopDaemon(); }

    // The interface number and pipe overrides are copied into the options here, so a test sets
    // them before this call.
    void StartDaemon() {
        DaemonOptions options{kVendor, kProduct, interfaceNumber, pipes, "QXUSB-0", dir.Path()};
        daemon = std::make_unique<BridgeDaemon>(&backend, options, nullptr,
                                                [this](const std::string& line) { AddLog(line); });
        std::string error;
        ASSERT_TRUE(daemon->Start(&error)) << error;
        runner = std::thread([this] { daemon->Run(); });
    }

    // Run must have returned before the daemon is destroyed, hence the join between the two steps.
    // Clearing the pointer turns a second call, as from TearDown, into a no-op.
    void StopDaemon() {
        if (daemon) {
            daemon->RequestStop();
            runner.join();
            daemon.reset();
        }
    }

    // The key is what Detach takes later. In the default endpoints 0x81 has the top bit set and
    // sends to the host, while 0x02 receives from it. The returned pointer lets a test read the
    // device's log after it is detached.
    std::shared_ptr<FakeUsbDevice> Attach(uint64_t key,
                                          std::vector<uint8_t> endpoints = {0x81, 0x02},
                                          uint16_t product = kProduct) {
        auto device = std::make_shared<FakeUsbDevice>(
            qx::test::ReceiverDescriptors(kVendor, product, std::move(endpoints)));
        backend.Attach(key, device);
        return device;
    }

    std::string Socket() const { return dir.Path() + "/QXUSB-0"; }

    // Waits (up to 10 s) until the socket exists or not.
    bool WaitSocket(bool exists) const {
        // 5000 rounds of 2 ms make the 10 s; the state is read once more afterwards to give the
        // answer.
        for (int i = 0; i < 5000 && Exists(Socket()) != exists; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Exists(Socket()) == exists;
    }

    // Waits (up to 10 s) for a log line containing part.
    bool WaitLog(const std::string& part) {
        std::unique_lock lock(logMutex);
        // Lines logged before the call count as well, so a message that arrives early is not
        // missed.
        return logged.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(part) != std::string::npos;
            });
        });
    }

    // Called from the daemon's side while a test may be waiting, so the lock guards the list.
    void AddLog(const std::string& line) {
        std::lock_guard lock(logMutex);
        lines.push_back(line);
        logged.notify_all();
    }

    TempDir dir;
    // Declared before the daemon, which holds a pointer to it, and so destroyed after it.
    FakeUsbBackend backend;
    uint8_t interfaceNumber = 0;
    std::vector<PipeOverride> pipes;
    std::unique_ptr<BridgeDaemon> daemon;
    std::thread runner;
    std::mutex logMutex;
    std::condition_variable logged;
    std::vector<std::string> lines;
};

TEST_F(BridgeDaemonTest, SocketExistsExactlyWhileTheReceiverIsAttached) {
    StartDaemon();
    // Waiting for this line first makes sure the missing socket is not just a daemon that has yet
    // to start.
    ASSERT_TRUE(WaitLog("waiting for the receiver 1234:5678"));
    EXPECT_FALSE(Exists(Socket()));
    Attach(7);
    ASSERT_TRUE(WaitSocket(true));
    backend.Detach(7);
    ASSERT_TRUE(WaitSocket(false));
    ASSERT_TRUE(WaitLog("QXUSB-0 is unplugged"));
    Attach(8);
    EXPECT_TRUE(WaitSocket(true));
}

TEST_F(BridgeDaemonTest, ReceiverAttachedBeforeTheStartIsServed) {
    Attach(3);
    StartDaemon();
    EXPECT_TRUE(WaitSocket(true));
}

TEST_F(BridgeDaemonTest, ReceiverRemovedMidTransferCompletesItAndUnplugs) {
    StartDaemon();
    std::shared_ptr<FakeUsbDevice> usb = Attach(7);
    ASSERT_TRUE(WaitSocket(true));
    // The transfer stays pending instead of completing, which keeps the read open until the
    // receiver is removed.
    usb->Expect(qx::test::Held(0x81, 72));
    RawClient control;
    ASSERT_EQ(control.Open(Socket(), ""), 0);
    RawClient pipe;
    ASSERT_EQ(pipe.Open(Socket(), "PIPE00"), 0);
    ASSERT_TRUE(pipe.Send(kRead, 1, 72, 0));
    // Without this wait the detach could come before the read had reached the device.
    ASSERT_TRUE(usb->WaitPending(1));
    backend.Detach(7);
    // The read ends with "device not connected": sent by the bridge when the transfer's end
    // comes before the connection closes, else by the client's own rule for a request pending
    // on a connection that ended. Either way nothing else arrives before the close.
    if (std::optional<qx::test::Received> done = pipe.Receive()) {
        EXPECT_EQ(done->header.id, 1u);
        EXPECT_EQ(done->header.a, kNotConnected);
    }
    EXPECT_TRUE(pipe.WaitClosed());
    EXPECT_TRUE(control.WaitClosed());
    EXPECT_TRUE(WaitSocket(false));
    EXPECT_TRUE(usb->WaitFor("closed"));
}

TEST_F(BridgeDaemonTest, ReceiverItMayNotOpenIsNamedWithTheUdevRule) {
    // Set before the attach, since the daemon tries to open the receiver as soon as it appears.
    backend.SetOpenError(OpenError::kAccessDenied);
    StartDaemon();
    Attach(7);
    ASSERT_TRUE(WaitLog("permission denied; install the udev rule"));
    EXPECT_FALSE(Exists(Socket()));
    // Once access is granted the receiver is served when it comes back.
    backend.Detach(7);
    backend.SetOpenError(OpenError::kNone);
    Attach(9);
    EXPECT_TRUE(WaitSocket(true));
}

TEST_F(BridgeDaemonTest, SecondReceiverIsLeftAloneWhileOneIsServed) {
    StartDaemon();
    Attach(7);
    ASSERT_TRUE(WaitSocket(true));
    Attach(8);
    ASSERT_TRUE(WaitLog("left alone"));
    // The departure of the receiver not being served must leave the socket of the other one
    // working.
    backend.Detach(8);
    RawClient control;
    EXPECT_EQ(control.Open(Socket(), ""), 0);
}

TEST_F(BridgeDaemonTest, ReceiverWithoutTheInterfaceIsNotServed) {
    interfaceNumber = 3;
    StartDaemon();
    Attach(7);
    ASSERT_TRUE(WaitLog("has no interface 3 (it has 0); choose one with --interface"));
    EXPECT_FALSE(Exists(Socket()));
}

TEST_F(BridgeDaemonTest, StopUnplugsTheReceiver) {
    StartDaemon();
    std::shared_ptr<FakeUsbDevice> usb = Attach(7);
    ASSERT_TRUE(WaitSocket(true));
    RawClient control;
    ASSERT_EQ(control.Open(Socket(), ""), 0);
    // The receiver is still attached, so the socket disappears because of the stop alone.
    StopDaemon();
    EXPECT_FALSE(Exists(Socket()));
    EXPECT_TRUE(control.WaitClosed());
    // The whole log is compared: the interface is released before the device is closed, and no
    // transfer took place.
    EXPECT_EQ(usb->Log(), (std::vector<std::string>{"claim 0", "release 0", "closed"}));
}

TEST_F(BridgeDaemonTest, StartRefusesABridgeDirectoryOpenToOthers) {
    // Mode 0777 lets others write to the directory, which Start has to refuse before anything is
    // served.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    DaemonOptions options{kVendor, kProduct, 0, {}, "QXUSB-0", dir.Path()};
    BridgeDaemon refused(&backend, options, nullptr, {});
    std::string error;
    EXPECT_FALSE(refused.Start(&error));
    EXPECT_NE(error.find(dir.Path()), std::string::npos) << error;
}

// The receiver's version is at offsets 8, 12 and 16 and the remote control's at 40, 44 and 48. The
// six values differ, so a mixed-up field shows in the test.
std::vector<uint8_t> VersionReply() {
    std::vector<uint8_t> reply(VERSION_REPLY_SIZE, 0);
    const std::pair<size_t, uint32_t> words[] = {{8, 1},  {12, 2}, {16, 3},
                                                 {40, 4}, {44, 5}, {48, 6}};
    for (auto [offset, value] : words) {
        qx::WriteLe32(reply.data() + offset, value);
    }
    return reply;
}

struct EndToEndCase {
    const char* name;
    std::vector<uint8_t> endpoints;  // descriptor order
    std::vector<PipeOverride> pipes;
    // The endpoints on which the fake device expects the traffic under this mapping.
    uint8_t requestEndpoint;
    uint8_t replyEndpoint;
};

void PrintTo(const EndToEndCase& c, std::ostream* os) {
    *os << c.name;
}

class EndToEndTest : public BridgeDaemonTest, public ::testing::WithParamInterface<EndToEndCase> {
  protected:
    // Points the utility's device layer at the directory in which the daemon makes its socket.
    void SetUp() override { SetBridgeDirectory(dir.Path()); }
    void TearDown() override {
        StopDaemon();
        // This setting outlives the fixture, so it is put back once the daemon has stopped.
        SetBridgeDirectory("");
    }
};

TEST_P(EndToEndTest, UtilityQueriesVersionsAndRestartsTheReceiver) {
    const EndToEndCase& c = GetParam();
    pipes = c.pipes;
    StartDaemon();
    std::shared_ptr<FakeUsbDevice> usb = Attach(7, c.endpoints);
    ASSERT_TRUE(WaitSocket(true));
    // The open's drain: a read that finds nothing waiting, ended by its pipe reset.
    usb->Expect(qx::test::Held(c.replyEndpoint, REPLY_DRAIN_READ_SIZE));
    // The first four bytes hold the message's own length, low byte first: 8 here and 6 for the
    // restart below, which is also what Restart returns.
    usb->Expect(qx::test::Out(c.requestEndpoint, {8, 0, 0, 0, 2, 0, 3, 0}));
    usb->Expect(qx::test::In(c.replyEndpoint, VERSION_REPLY_SIZE, VersionReply()));
    usb->Expect(qx::test::Out(c.requestEndpoint, {6, 0, 0, 0, 8, 0}));

    UsbDevice device;
    ASSERT_EQ(device.Open(), 1);
    DeviceVersions versions{};
    EXPECT_EQ(device.QueryVersions(&versions), static_cast<int32_t>(VERSION_REPLY_SIZE));
    EXPECT_EQ(device.Restart(), 6);
    device.Close();

    EXPECT_EQ(versions.receiver.major, 1);
    EXPECT_EQ(versions.receiver.minor, 2);
    EXPECT_EQ(versions.receiver.build, 3);
    EXPECT_EQ(versions.remoteControl.major, 4);
    EXPECT_EQ(versions.remoteControl.minor, 5);
    EXPECT_EQ(versions.remoteControl.build, 6);
    // The release happens on the daemon's side and may come after Close has returned, so it is
    // awaited.
    EXPECT_TRUE(usb->WaitFor("release 0"));
}

// Pipe 0 carries replies and pipe 1 requests. Two devices list the request endpoint first, so
// descriptor order alone would swap the pipes. In the last case only pipe 0 is mapped, to 0x84,
// and pipe 1 gets the endpoint left over, 0x03.
INSTANTIATE_TEST_SUITE_P(
    PipeMapping, EndToEndTest,
    ::testing::Values(
        EndToEndCase{"DescriptorOrder", {0x81, 0x02}, {}, 0x02, 0x81},
        EndToEndCase{"MappedByOption", {0x01, 0x82}, {{0, 0x82}, {1, 0x01}}, 0x01, 0x82},
        EndToEndCase{"OneMappedTheOtherInOrder", {0x03, 0x84}, {{0, 0x84}}, 0x03, 0x84}),
    [](const ::testing::TestParamInfo<EndToEndCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qx::usbbridge
