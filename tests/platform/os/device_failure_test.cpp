// Why an open or a device control failed, as LastDeviceFailure tells it: one row for each
// cause the bridge client can see, with the open's result unchanged (an invalid handle).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "platform/os/device_io.h"
#include "platform/os/posix/bridge_syscalls.h"
#include "tests/platform/os/scripted_bridge.h"

namespace qx::os {
namespace {

using test::DeviceScript;
using test::Peer;
using test::Request;
using test::ScriptedBridge;
namespace wire = bridge;

// Provokes failures in OpenDevice and DeviceControl against a ScriptedBridge and reads the
// recorded reason after each. A FailureCase arranges its cause, and the parameterized test opens
// the device, compares failure and status, then undoes what it can and opens again. Causes that a
// server in the same process cannot produce, such as another user's uid, come from a replaced
// system call table. That table and the two globals steering it are shared by the whole process,
// so they have to be put back after each case.
constexpr const char* kControlPath = "\\\\.\\QXUSB-0";

// The default path names the socket that ScriptedBridge serves. The server grants its control
// device to one connection at a time, so a second call fails while the first handle is open.
DeviceHandle OpenControl(const char* path = kControlPath) {
    return OpenDevice(path, kAccessRead | kAccessWrite, kShareNone, kOpenNoFlags);
}

// Leaves a socket file that nobody listens on, as a server that died does.
void LeaveStaleSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the copy stops one byte short of the array, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing the descriptor does not remove the bound path; only an unlink would. As listen was
    // never called, nothing can accept a connection there.
    close(fd);
}

// A negative value leaves the real peer uid alone, which keeps uid 0 usable as a faked one.
ssize_t gPeerUid = -1;
// An errno value for connect to fail with; 0 lets the real connect run.
int gConnectError = 0;

// The table is built once, on the first call, and lives until the program ends, so the pointer
// stays good after it is installed. Its functions read the two globals at the time of each call,
// so a case may set them before or after installing the table.
const wire::SystemCalls* FakeCalls() {
    static wire::SystemCalls calls = [] {
        wire::SystemCalls fake = wire::DefaultSystemCalls();
        fake.getsockopt = [](int fd, int level, int name, void* value, socklen_t* length) {
            int result = ::getsockopt(fd, level, name, value, length);
            // The real call runs first and only the uid of a successful SO_PEERCRED answer is
            // changed. Other options and failed calls pass through as they are.
            if (result == 0 && name == SO_PEERCRED && gPeerUid >= 0) {
                static_cast<ucred*>(value)->uid = static_cast<uid_t>(gPeerUid);
            }
            return result;
        };
        fake.connect = [](int fd, const sockaddr* address, socklen_t length) {
            // The comma expression sets errno and then yields -1, which is how a failing connect
            // reports itself.
            return gConnectError != 0 ? (errno = gConnectError, -1)
                                      : ::connect(fd, address, length);
        };
        return fake;
    }();
    return &calls;
}

// One row of the table. Rows use designated initializers, so they must name the fields in the
// order declared here. The name becomes part of the test's name and may hold only letters, digits
// and underscores.
struct FailureCase {
    const char* name;
    // The holder belongs to the test body, so a device opened into it stays open after arrange
    // returns. The sharing violation row depends on that.
    std::function<void(ScriptedBridge&, DeviceHandle& holder)> arrange;
    const char* path = kControlPath;
    DeviceFailure failure;
    uint32_t status = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceFailureTest : public ::testing::TestWithParam<FailureCase> {
  protected:
    // Also runs after a failed assertion, so a faked uid or connect error cannot leak into the
    // next case.
    void TearDown() override {
        wire::SetSystemCalls(nullptr);
        gPeerUid = -1;
        gConnectError = 0;
    }
    ScriptedBridge bridge;
};

TEST_P(DeviceFailureTest, OpenSaysWhyItFailed) {
    const FailureCase& c = GetParam();
    DeviceHandle holder;
    c.arrange(bridge, holder);
    DeviceHandle handle = OpenControl(c.path);
    EXPECT_FALSE(handle.IsValid());
    // Copied before anything else is opened, because a later open replaces the reason.
    DeviceFailureReason why = LastDeviceFailure();
    EXPECT_EQ(why.failure, c.failure);
    EXPECT_EQ(why.status, c.status);
    // A later open that succeeds clears it.
    holder.Close();
    wire::SetSystemCalls(nullptr);
    // A fresh script also drops any openHook and lets opens be answered again.
    bridge.Script([](DeviceScript& s) { s = DeviceScript{}; });
    // These four are left out of the reopening. The untrusted directory still has mode 0777 here,
    // and the other three failed on a path that OpenControl() does not use by default.
    if (c.failure != DeviceFailure::kNotDevicePath && c.failure != DeviceFailure::kUntrustedPlace &&
        c.failure != DeviceFailure::kStaleSocket && c.failure != DeviceFailure::kNothingServes) {
        // Retried because the server frees the control device only when its own thread notices
        // that the holder's connection has closed.
        ASSERT_TRUE(bridge.WaitUntil([&] { return OpenControl().IsValid(); }));
        EXPECT_EQ(LastDeviceFailure().failure, DeviceFailure::kNone);
    }
}

// For rows whose path alone causes the failure.
void Nothing(ScriptedBridge&, DeviceHandle&) {}

INSTANTIATE_TEST_SUITE_P(
    Causes, DeviceFailureTest,
    ::testing::Values(
        FailureCase{.name = "NotADevicePath",
                    .arrange = Nothing,
                    .path = "C:\\\\firmware.bin",
                    .failure = DeviceFailure::kNotDevicePath},
        FailureCase{
            .name = "UntrustedDirectory",
            .arrange = [](ScriptedBridge& b, DeviceHandle&) { chmod(b.Dir().c_str(), 0777); },
            .failure = DeviceFailure::kUntrustedPlace},
        FailureCase{.name = "NothingServesTheDevice",
                    .arrange = Nothing,
                    .path = "\\\\.\\QXUSB-7",
                    .failure = DeviceFailure::kNothingServes},
        FailureCase{.name = "StaleSocketOfADeadServer",
                    .arrange = [](ScriptedBridge& b,
                                  DeviceHandle&) { LeaveStaleSocket(b.Dir() + "/QXUSB-7"); },
                    .path = "\\\\.\\QXUSB-7",
                    .failure = DeviceFailure::kStaleSocket},
        FailureCase{.name = "SocketThatMayNotBeConnectedTo",
                    .arrange =
                        [](ScriptedBridge&, DeviceHandle&) {
                            gConnectError = EACCES;
                            wire::SetSystemCalls(FakeCalls());
                        },
                    .failure = DeviceFailure::kConnectDenied},
        FailureCase{.name = "ServerOfAnotherUser",
                    .arrange =
                        [](ScriptedBridge&, DeviceHandle&) {
                            // Any uid other than the caller's would do: a caller with uid 1000
                            // sees a server with uid 2000.
                            gPeerUid = getuid() + 1000;
                            wire::SetSystemCalls(FakeCalls());
                        },
                    .failure = DeviceFailure::kForeignServer},
        FailureCase{.name = "OpenLeftUnanswered",
                    .arrange =
                        [](ScriptedBridge& b, DeviceHandle&) {
                            // The server still reads and logs the OPEN but sends nothing, so the
                            // open ends only when the client gives up.
                            b.Script([](DeviceScript& s) { s.answerOpens = false; });
                        },
                    .failure = DeviceFailure::kNoAnswer},
        FailureCase{.name = "ServerClosesWithoutAnswer",
                    .arrange =
                        [](ScriptedBridge& b, DeviceHandle&) {
                            b.Script([](DeviceScript& s) {
                                s.openHook = [](Peer& peer, const Request&) {
                                    // Close sets the peer's fd to -1, which makes the server drop
                                    // the peer once the hook returns. Returning true stops
                                    // HandleOpen from sending its own answer.
                                    peer.Close();
                                    return true;
                                };
                            });
                        },
                    .failure = DeviceFailure::kClosed},
        FailureCase{.name = "MalformedAnswer",
                    .arrange =
                        [](ScriptedBridge& b, DeviceHandle&) {
                            b.Script([](DeviceScript& s) {
                                s.openHook = [](Peer& peer, const Request&) {
                                    // The header can be parsed but has the wrong kind: an OPEN is
                                    // answered with kOpened, while kComplete belongs to later
                                    // requests.
                                    peer.Send(wire::Header{wire::kComplete, 1, 0, 0, 0});
                                    return true;
                                };
                            });
                        },
                    .failure = DeviceFailure::kMalformedAnswer},
        FailureCase{
            .name = "ControlDeviceHeldElsewhere",
            .arrange = [](ScriptedBridge&, DeviceHandle& holder) { holder = OpenControl(); },
            .failure = DeviceFailure::kRefused,
            .status = wire::kSharingViolation}),
    [](const auto& info) { return std::string(info.param.name); });

// Sends the same probe three times over one open handle: refused, successful, then malformed. The
// success in the middle shows that the reason is cleared, so the last check cannot pass on a
// leftover.
TEST(DeviceControlFailureTest, ProbeSaysWhyItFailed) {
    ScriptedBridge bridge;
    DeviceHandle control = OpenControl();
    ASSERT_TRUE(control.IsValid());
    uint8_t buffer[256] = {};
    bridge.Script([](DeviceScript& s) { s.probeStatus = wire::kDeviceError; });
    EXPECT_FALSE(DeviceControl(control, 0x220004, buffer, 256, buffer, 256, nullptr));
    EXPECT_EQ(LastDeviceFailure().failure, DeviceFailure::kRefused);
    EXPECT_EQ(LastDeviceFailure().status, wire::kDeviceError);
    bridge.Script([](DeviceScript& s) { s.probeStatus = 0; });
    EXPECT_TRUE(DeviceControl(control, 0x220004, buffer, 256, buffer, 256, nullptr));
    EXPECT_EQ(LastDeviceFailure().failure, DeviceFailure::kNone);
    bridge.Script([](DeviceScript& s) {
        s.hook = [](Peer& peer, const Request& request) {
            // Claims 300 bytes for a request with room for 256, and sends no data with it. The
            // status is 0, so only the count and the body can give the answer away.
            peer.Complete(request, 0, 300);
            return true;
        };
    });
    EXPECT_FALSE(DeviceControl(control, 0x220004, buffer, 256, buffer, 256, nullptr));
    EXPECT_EQ(LastDeviceFailure().failure, DeviceFailure::kMalformedAnswer);
}

}  // namespace
}  // namespace qx::os
