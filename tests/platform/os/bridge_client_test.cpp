// Tests of the bridge client: opens, directory and peer trust, transfers, checked completions,
// resets, cancels, an unplugged server and system calls that fail.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/os/device_io.h"
#include "platform/os/posix/bridge_client.h"
#include "platform/os/posix/bridge_syscalls.h"
#include "tests/platform/os/scripted_bridge.h"

namespace qx::os {
namespace {

using test::DeviceScript;
using test::Peer;
using test::Request;
using test::ScriptedBridge;
namespace wire = bridge;

// Drives the bridge client through its device calls against a scripted server and checks both
// ends: the handle or transfer record the caller sees, and the requests the server logged. A test
// usually sets a DeviceScript first, because the script must be in place before the request it is
// to shape, then opens a handle, starts transfers and waits for them. Hooks in the script send
// late or malformed answers, while SystemCallsOverride makes single system calls fail on the
// client's side. A parameterised suite sends each malformed completion through one and the same
// read.
constexpr const char* kControlPath = "\\\\.\\QXUSB-0";
constexpr const char* kReplyPipe = "\\\\.\\QXUSB-0\\PIPE00";
constexpr const char* kRequestPipe = "\\\\.\\QXUSB-0\\PIPE01";

DeviceHandle OpenPipe(const char* path = kReplyPipe) {
    // Sharing is allowed for both directions, which lets several handles use one pipe, and the
    // overlapped flag goes with the transfers started on it.
    return OpenDevice(path, kAccessRead | kAccessWrite, kShareRead | kShareWrite, kOpenOverlapped);
}

DeviceHandle OpenControl() {
    // Shares nothing, so a second control handle is refused while one is open.
    return OpenDevice(kControlPath, kAccessRead | kAccessWrite, kShareNone, kOpenNoFlags);
}

// A completed read: result of the wait, status, count and the buffer afterwards.
struct ReadOutcome {
    WaitResult wait;
    uint32_t status;
    uint32_t count;
    std::vector<uint8_t> buffer;
};

ReadOutcome ReadOnce(DeviceHandle& handle, uint32_t asked, uint32_t timeoutMs = 20000) {
    // The 0xEE filling shows afterwards which bytes the client wrote. The vector must not change
    // size while the read is pending, as the transfer holds a pointer into it.
    ReadOutcome outcome{WaitResult::kFailed, 0, 0, std::vector<uint8_t>(asked, 0xEE)};
    Transfer transfer;
    EXPECT_TRUE(transfer.CreateEvent());
    EXPECT_TRUE(StartRead(handle, outcome.buffer.data(), asked, &transfer));
    outcome.wait = WaitForTransfer(transfer, timeoutMs);
    // Status and count are copied out because the transfer record ends with this function.
    outcome.status = transfer.Status();
    outcome.count = transfer.Count();
    return outcome;
}

class BridgeClientTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so each one starts with its own server, an
    // empty log and no closed connections.
    ScriptedBridge bridge;
};

TEST_F(BridgeClientTest, RefusesPathsThatAreNotBridgePaths) {
    // Each path breaks one rule: the prefix is missing or a different one, the device name is
    // absent or holds a space, the pipe number has one or three digits instead of two, or a part
    // is "..".
    const char* paths[] = {"",
                           "QXUSB-0",
                           "/tmp/QXUSB-0",
                           "\\\\.\\",
                           "\\\\.\\QX USB",
                           "\\\\.\\QXUSB-0\\PIPE1",
                           "\\\\.\\QXUSB-0\\PIPE001",
                           "\\\\.\\..\\QXUSB-0",
                           "\\\\.\\QXUSB-0\\..\\x",
                           "\\\\?\\QXUSB-0"};
    for (const char* path : paths) {
        EXPECT_FALSE(OpenPipe(path).IsValid()) << path;
    }
    EXPECT_FALSE(OpenPipe(nullptr).IsValid());
    // The empty log shows that the paths were turned down before any request reached the server.
    EXPECT_TRUE(bridge.Log().empty());
}

TEST_F(BridgeClientTest, OpenSendsAccessSharingAndPipeName) {
    DeviceHandle pipe = OpenPipe(kRequestPipe);
    DeviceHandle control = OpenControl();
    ASSERT_TRUE(pipe.IsValid());
    ASSERT_TRUE(control.IsValid());
    EXPECT_NE(pipe.Value(), control.Value());
    std::vector<Request> log = bridge.Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].header.kind, wire::kOpen);
    // For an open, a carries the access bits and b the sharing bits. Read plus write gives 3 in
    // each, and the control handle, which shares nothing, gives b = 0 below.
    EXPECT_EQ(log[0].header.a, 3u);
    EXPECT_EQ(log[0].header.b, 3u);
    EXPECT_EQ(std::string(log[0].body.begin(), log[0].body.end()), "PIPE01");
    EXPECT_EQ(log[1].header.b, 0u);
    // The control path has no pipe part, so the request has no body.
    EXPECT_TRUE(log[1].body.empty());
}

TEST_F(BridgeClientTest, AnyOpenStatusButSuccessIsAFailedOpen) {
    for (uint32_t status : {2u, 5u, 31u, 32u, 87u, 1167u}) {
        bridge.Script([&](DeviceScript& s) { s.openStatus["PIPE00"] = status; });
        EXPECT_FALSE(OpenPipe().IsValid()) << status;
    }
}

TEST_F(BridgeClientTest, MalformedOpenedAnswerIsAFailedOpen) {
    struct Case {
        const char* what;
        // The fields run kind, version, id, a, b. The good answer would be kOpened, 1, 0, 0, 0
        // without a body, and each case departs from it in one place.
        wire::Header header;
        size_t bodyLength;
    };
    const Case cases[] = {
        {"completion instead", {wire::kComplete, 1, 0, 0, 0}, 0},
        {"other version", {wire::kOpened, 2, 0, 0, 0}, 0},
        {"nonzero id", {wire::kOpened, 1, 7, 0, 0}, 0},
        {"with a body", {wire::kOpened, 1, 0, 0, 0}, 4},
    };
    for (const Case& c : cases) {
        bridge.Script([&](DeviceScript& s) {
            s.openHook = [&](Peer& peer, const Request&) {
                uint8_t body[4] = {};
                peer.Send(c.header, body, c.bodyLength);
                // Returning true tells the server that the hook has dealt with the request, so it
                // sends no answer of its own.
                return true;
            };
        });
        EXPECT_FALSE(OpenPipe().IsValid()) << c.what;
    }
    bridge.Script([](DeviceScript& s) {
        s.openHook = [](Peer& peer, const Request&) {
            // Four bytes are fewer than a header needs, so the client must check the length before
            // it reads any field.
            peer.SendRaw("\x81\x00\x01\x00", 4);
            return true;
        };
    });
    EXPECT_FALSE(OpenPipe().IsValid()) << "short datagram";
}

TEST_F(BridgeClientTest, OpenGivesUpWhenTheServerDoesNotAnswer) {
    // The open has a time limit of its own: without one this test would hang.
    bridge.Script([](DeviceScript& s) { s.answerOpens = false; });
    EXPECT_FALSE(OpenPipe().IsValid());
}

TEST_F(BridgeClientTest, ControlDeviceOpenIsExclusive) {
    DeviceHandle first = OpenControl();
    ASSERT_TRUE(first.IsValid());
    EXPECT_FALSE(OpenControl().IsValid());
    // The exclusive hold covers the control device and not the pipes of the same device.
    EXPECT_TRUE(OpenPipe().IsValid());
    // Taken just before the close, since the refused open above may already have added to the
    // count.
    size_t closedBefore = bridge.Closed();
    first.Close();
    EXPECT_FALSE(first.IsValid());
    EXPECT_EQ(first.Value(), kInvalidHandleValue);
    // The server notices the close on its own time. Opening again without this wait could still
    // meet the old exclusive hold.
    ASSERT_TRUE(bridge.WaitUntil([&] { return bridge.Closed() > closedBefore; }));
    EXPECT_TRUE(OpenControl().IsValid());
}

TEST_F(BridgeClientTest, RefusesUntrustedBridgeDirectory) {
    // Any right for the group or for others is too much, even the lone search bit of 0701.
    for (mode_t mode : {0750, 0705, 0701, 0720, 0777}) {
        chmod(bridge.Dir().c_str(), mode);
        EXPECT_FALSE(OpenPipe().IsValid()) << std::oct << mode;
    }
    chmod(bridge.Dir().c_str(), 0700);
    // A link to the directory is not the directory.
    std::string link = bridge.Dir() + "-link";
    // The target is the real directory with its mode back at 0700, so the link itself is the
    // reason for the refusal.
    ASSERT_EQ(symlink(bridge.Dir().c_str(), link.c_str()), 0);
    wire::SetBridgeDirectory(link);
    EXPECT_FALSE(OpenPipe().IsValid());
    unlink(link.c_str());
    EXPECT_TRUE(bridge.Log().empty());
    wire::SetBridgeDirectory(bridge.Dir());
    // The same directory works again, which ties the refusals above to the modes and the link.
    EXPECT_TRUE(OpenPipe().IsValid());
}

TEST_F(BridgeClientTest, DirectoryOwnedByAnotherUserIsRefused) {
    // Only root can give the directory to another user.
    if (geteuid() != 0) {
        GTEST_SKIP() << "changing a directory's owner needs root";
    }
    const uid_t other = getuid() + 4242;
    // A group of -1 leaves the group as it is, so the owner is the one thing that changes.
    ASSERT_EQ(chown(bridge.Dir().c_str(), other, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(wire::CheckBridgeDirectory(bridge.Dir()), wire::DirectoryCheck::kWrongOwner);
    EXPECT_FALSE(OpenPipe().IsValid());
    EXPECT_TRUE(bridge.Log().empty());
    ASSERT_EQ(chown(bridge.Dir().c_str(), getuid(), static_cast<gid_t>(-1)), 0);
    EXPECT_TRUE(OpenPipe().IsValid());
}

TEST_F(BridgeClientTest, RefusesADirectoryThatIsAFile) {
    std::string file = bridge.Dir() + "/plain";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    wire::SetBridgeDirectory(file);
    EXPECT_FALSE(OpenPipe().IsValid());
}

// The system-call table in use for one test; restored on destruction.
class SystemCallsOverride {
  public:
    // Starts from the default table, so calls that the change leaves alone still reach the system.
    // The parameter is a plain function pointer, which a lambda converts to if it captures
    // nothing.
    explicit SystemCallsOverride(void (*change)(wire::SystemCalls&))
        : calls_(wire::DefaultSystemCalls()) {
        change(calls_);
        wire::SetSystemCalls(&calls_);
    }
    ~SystemCallsOverride() { wire::SetSystemCalls(nullptr); }

  private:
    // The table is installed by its address, so this object has to stay in scope for as long as
    // the replaced calls are wanted.
    wire::SystemCalls calls_;
};

// Global because the replacement for getsockopt cannot capture. The test sets it before each open.
std::atomic<uint32_t> gPeerUid{0};

TEST_F(BridgeClientTest, TrustsOnlyAPeerRunByTheUserOrRoot) {
    SystemCallsOverride fake([](wire::SystemCalls& calls) {
        calls.getsockopt = [](int fd, int level, int name, void* value, socklen_t* length) {
            int result = ::getsockopt(fd, level, name, value, length);
            // The real call runs first and just the uid in its result is replaced; other socket
            // options pass through unchanged.
            if (result == 0 && level == SOL_SOCKET && name == SO_PEERCRED) {
                static_cast<ucred*>(value)->uid = gPeerUid.load();
            }
            return result;
        };
    });
    // Nobody's uid, unless the tests run as nobody.
    const uint32_t nobody = getuid() == 65534 ? 65533 : 65534;
    const struct {
        uint32_t uid;
        bool trusted;
    } cases[] = {{getuid(), true}, {0, true}, {getuid() + 1000, false}, {nobody, false}};
    for (const auto& c : cases) {
        gPeerUid = c.uid;
        EXPECT_EQ(OpenPipe().IsValid(), c.trusted) << c.uid;
    }
}

TEST_F(BridgeClientTest, WriteReportsTheCountTheDeviceTook) {
    DeviceHandle pipe = OpenPipe(kRequestPipe);
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    // An empty value lets the device take all five bytes, and 3 makes it a short write. That still
    // completes with status 0, so a caller has to look at the count.
    for (std::optional<uint32_t> taken : {std::optional<uint32_t>{}, std::optional<uint32_t>{3}}) {
        bridge.Script([&](DeviceScript& s) { s.writeCount = taken; });
        Transfer transfer;
        ASSERT_TRUE(transfer.CreateEvent());
        ASSERT_TRUE(StartWrite(pipe, data, sizeof data, &transfer));
        ASSERT_EQ(WaitForTransfer(transfer, 20000), WaitResult::kSignalled);
        EXPECT_EQ(transfer.Count(), taken.value_or(5));
        EXPECT_EQ(transfer.Status(), 0u);
    }
    std::vector<Request> log = bridge.Log();
    EXPECT_EQ(log.back().body, std::vector<uint8_t>(data, data + 5));
    // Ids are nonzero and differ between two requests in a row, which is what lets a completion be
    // matched to its transfer.
    EXPECT_NE(log.back().header.id, 0u);
    EXPECT_NE(log.back().header.id, log[log.size() - 2].header.id);
}

TEST_F(BridgeClientTest, ReadDeliversTheBytesOfItsCompletion) {
    bridge.Script([](DeviceScript& s) {
        s.replies["PIPE00"].push_back({'h', 'e', 'l', 'l', 'o'});
    });
    DeviceHandle pipe = OpenPipe();
    ReadOutcome outcome = ReadOnce(pipe, 16);
    ASSERT_EQ(outcome.wait, WaitResult::kSignalled);
    EXPECT_EQ(outcome.count, 5u);
    EXPECT_EQ(std::string(outcome.buffer.begin(), outcome.buffer.begin() + 5), "hello");
    // The first byte past the count keeps its filling: the client writes the bytes received and
    // does not touch the rest.
    EXPECT_EQ(outcome.buffer[5], 0xEE);
    EXPECT_EQ(bridge.Log().back().header.a, 16u);
}

TEST_F(BridgeClientTest, LargestTransfersPassAndLargerOnesAreRefused) {
    // One byte over the limit, so the same buffer serves the largest legal write and the refused
    // transfers.
    std::vector<uint8_t> data(wire::kMaxBody + 1, 0x33);
    bridge.Script([&](DeviceScript& s) {
        s.replies["PIPE00"].push_back(std::vector<uint8_t>(wire::kMaxBody, 0x44));
    });
    DeviceHandle pipe = OpenPipe();
    Transfer write;
    ASSERT_TRUE(write.CreateEvent());
    ASSERT_TRUE(StartWrite(pipe, data.data(), wire::kMaxBody, &write));
    ASSERT_EQ(WaitForTransfer(write, 20000), WaitResult::kSignalled);
    EXPECT_EQ(write.Count(), wire::kMaxBody);
    ReadOutcome read = ReadOnce(pipe, wire::kMaxBody);
    EXPECT_EQ(read.count, wire::kMaxBody);
    EXPECT_EQ(read.buffer.back(), 0x44);

    Transfer tooLong;
    ASSERT_TRUE(tooLong.CreateEvent());
    EXPECT_FALSE(StartWrite(pipe, data.data(), wire::kMaxBody + 1, &tooLong));
    // The record can be tried twice because a refused start does not use it up.
    EXPECT_FALSE(StartRead(pipe, data.data(), wire::kMaxBody + 1, &tooLong));
}

TEST_F(BridgeClientTest, StartIsRefusedWithoutEventOrOnAUsedRecordOrAControlHandle) {
    DeviceHandle pipe = OpenPipe();
    DeviceHandle control = OpenControl();
    uint8_t byte = 0;
    Transfer noEvent;
    EXPECT_FALSE(StartWrite(pipe, &byte, 1, &noEvent));
    EXPECT_EQ(WaitForTransfer(noEvent, 0), WaitResult::kFailed);
    Transfer used;
    ASSERT_TRUE(used.CreateEvent());
    // A control handle takes no transfers. The refusal leaves the record unused, so the next start
    // with it succeeds.
    EXPECT_FALSE(StartWrite(control, &byte, 1, &used));
    ASSERT_TRUE(StartWrite(pipe, &byte, 1, &used));
    // The record now belongs to the write just started, and a second start would overwrite the
    // state its completion needs.
    EXPECT_FALSE(StartWrite(pipe, &byte, 1, &used));
    DeviceHandle closed;
    EXPECT_FALSE(StartRead(closed, &byte, 1, &used));
}

// A completion that fails a check: one case per check.
struct MalformedCase {
    const char* what;
    // Answers a READ of 8 bytes.
    void (*answer)(Peer& peer, const Request& read);
};

// GoogleTest finds this by argument lookup and prints the case's words instead of its raw bytes.
void PrintTo(const MalformedCase& c, std::ostream* out) {
    *out << c.what;
}

// A zero kind or id stands for the right value, kComplete or the read's own id, so a case spells
// out just the field it gets wrong. With {0, 1, 0, 0, 4} and a body of 4 the message would be
// valid.
void SendCompletion(Peer& peer, const Request& read, wire::Header header, size_t bodyLength) {
    // 0x77 differs from the reader's 0xEE, so a byte copied from a rejected message would show.
    std::vector<uint8_t> body(bodyLength, 0x77);
    if (header.kind == 0) {
        header.kind = wire::kComplete;
    }
    header.id = header.id != 0 ? header.id : read.header.id;
    peer.Send(header, body.data(), body.size());
}

const MalformedCase kMalformed[] = {
    {"unknown id",
     [](Peer& p, const Request& r) {
         SendCompletion(p, r, {0, 1, r.header.id + 1, 0, 4}, 4);
     }},
    {"other kind",
     [](Peer& p, const Request& r) {
         SendCompletion(p, r, {wire::kOpened, 1, 0, 0, 4}, 4);
     }},
    {"other version",
     [](Peer& p, const Request& r) {
         SendCompletion(p, r, {0, 2, 0, 0, 4}, 4);
     }},
    {"body shorter than count",
     [](Peer& p, const Request& r) {
         SendCompletion(p, r, {0, 1, 0, 0, 4}, 3);
     }},
    {"body longer than count",
     [](Peer& p, const Request& r) {
         SendCompletion(p, r, {0, 1, 0, 0, 4}, 5);
     }},
    {"count over the bytes asked",
     [](Peer& p, const Request& r) {
         // Count and body agree at 9, so the length check passes and what must catch this is the
         // limit of 8 bytes asked for.
         SendCompletion(p, r, {0, 1, 0, 0, 9}, 9);
     }},
    {"datagram shorter than a header",
     [](Peer& p, const Request&) { p.SendRaw("\x82\x00\x01\x00\x01\x00", 6); }},
    {"datagram longer than any message",
     [](Peer& p, const Request& r) {
         // The count of 8 is within what was asked; the datagram is too long for any message, so
         // the receiver has to notice that it does not fit.
         SendCompletion(p, r, {0, 1, 0, 0, 8}, wire::kMaxBody + 1);
     }},
};

class MalformedCompletionTest : public ::testing::TestWithParam<MalformedCase> {
  protected:
    ScriptedBridge bridge;
};

TEST_P(MalformedCompletionTest, ClosesTheConnectionAndFailsThePendingRead) {
    auto answer = GetParam().answer;
    bridge.Script([&](DeviceScript& s) {
        s.hook = [answer](Peer& peer, const Request& request) {
            if (request.header.kind != wire::kRead) {
                // Returning false leaves requests other than the read to the server's usual
                // handling.
                return false;
            }
            answer(peer, request);
            return true;
        };
    });
    DeviceHandle pipe = OpenPipe();
    ASSERT_TRUE(pipe.IsValid());
    ReadOutcome outcome = ReadOnce(pipe, 8);
    // The wait ends with a signal and not a time-out: closing the connection completes what was
    // pending, and the status tells the failure.
    ASSERT_EQ(outcome.wait, WaitResult::kSignalled);
    EXPECT_EQ(outcome.status, wire::kNotConnected);
    EXPECT_EQ(outcome.count, 0u);
    // All eight bytes keep their filling, so the message was checked before anything was copied
    // out of it.
    EXPECT_EQ(outcome.buffer, std::vector<uint8_t>(8, 0xEE));
    EXPECT_TRUE(bridge.WaitUntil([&] { return bridge.Closed() == 1; }));
    Transfer later;
    ASSERT_TRUE(later.CreateEvent());
    uint8_t byte = 0;
    EXPECT_FALSE(StartWrite(pipe, &byte, 1, &later));
}

INSTANTIATE_TEST_SUITE_P(EachCheck, MalformedCompletionTest, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             // GoogleTest allows letters, digits and underscores in test names, so
                             // the spaces have to go.
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(BridgeClientTest, WriteCompletionWithBytesOrOverItsLengthClosesTheConnection) {
    for (uint32_t bodyLength : {0u, 2u}) {
        bridge.Script([&](DeviceScript& s) {
            s.hook = [&](Peer& peer, const Request& write) {
                // Count 2 over a 1-byte write, or count 2 with two bytes of body.
                SendCompletion(peer, write, {0, 1, 0, 0, 2}, bodyLength);
                return true;
            };
        });
        // Opened anew in each round, because the round before ended with its connection closed.
        DeviceHandle pipe = OpenPipe();
        uint8_t byte = 0;
        Transfer transfer;
        ASSERT_TRUE(transfer.CreateEvent());
        ASSERT_TRUE(StartWrite(pipe, &byte, 1, &transfer));
        ASSERT_EQ(WaitForTransfer(transfer, 20000), WaitResult::kSignalled);
        EXPECT_EQ(transfer.Status(), wire::kNotConnected) << bodyLength;
    }
}

TEST_F(BridgeClientTest, PipeResetCompletesTheAbandonedTransferFirst) {
    DeviceHandle pipe = OpenPipe();
    uint8_t buffer[8];
    Transfer transfer;
    ASSERT_TRUE(transfer.CreateEvent());
    ASSERT_TRUE(StartRead(pipe, buffer, sizeof buffer, &transfer));
    // A time-out ends the wait and not the transfer: the read stays pending, and its buffer and
    // record stay in use until a completion arrives.
    EXPECT_EQ(WaitForTransfer(transfer, 10), WaitResult::kTimedOut);
    EXPECT_TRUE(DeviceControl(pipe, wire::kControlResetPipe, nullptr, 0, nullptr, 0, nullptr));
    // Checked without waiting, so the read's completion must have been handled inside the reset
    // call, before that returned.
    EXPECT_TRUE(transfer.IsComplete());
    EXPECT_EQ(transfer.Status(), wire::kAborted);
    EXPECT_EQ(WaitForTransfer(transfer, 0), WaitResult::kSignalled);
}

TEST_F(BridgeClientTest, CompletionOfADestroyedRecordIsConsumedAndWritesNothing) {
    // At the reset, the server first completes the abandoned read with data, then the reset.
    bridge.Script([](DeviceScript& s) {
        s.hook = [](Peer& peer, const Request& request) {
            // The held request is the read the server has not answered; it gets its data just
            // ahead of the reset's own completion.
            if (request.header.kind == wire::kControl && !peer.held.empty()) {
                peer.Complete(peer.held[0], 0, 4, "LATE");
                peer.held.clear();
                peer.Complete(request, 0, 0);
                return true;
            }
            return false;
        };
    });
    DeviceHandle pipe = OpenPipe();
    std::vector<uint8_t> buffer(8, 0xEE);
    {
        // The record is destroyed at the end of this block while its read is still outstanding,
        // but the buffer lives on so that a stray write can be seen.
        Transfer transfer;
        ASSERT_TRUE(transfer.CreateEvent());
        ASSERT_TRUE(StartRead(pipe, buffer.data(), 8, &transfer));
        EXPECT_EQ(WaitForTransfer(transfer, 10), WaitResult::kTimedOut);
    }
    EXPECT_TRUE(DeviceControl(pipe, wire::kControlResetPipe, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(buffer, std::vector<uint8_t>(8, 0xEE));
    bridge.Script([](DeviceScript& s) { s.replies["PIPE00"].push_back({'n', 'e', 'w'}); });
    ReadOutcome next = ReadOnce(pipe, 8);
    EXPECT_EQ(next.status, 0u);
    EXPECT_EQ(next.count, 3u);
    // The late completion must be recognised as that of an abandoned read. Had it counted as an
    // unknown id, the client would have closed the connection, as the malformed cases show.
    EXPECT_EQ(bridge.Closed(), 0u);
}

TEST_F(BridgeClientTest, UnansweredPipeResetClosesTheConnection) {
    bridge.Script([](DeviceScript& s) { s.answerResets = false; });
    DeviceHandle pipe = OpenPipe();
    uint8_t buffer[8];
    Transfer transfer;
    ASSERT_TRUE(transfer.CreateEvent());
    ASSERT_TRUE(StartRead(pipe, buffer, sizeof buffer, &transfer));
    // Without an answer the client cannot tell whether the server still holds the read, so it
    // gives up the connection. That completes the read as not connected and makes later starts
    // fail.
    EXPECT_FALSE(DeviceControl(pipe, wire::kControlResetPipe, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(transfer.Status(), wire::kNotConnected);
    Transfer later;
    ASSERT_TRUE(later.CreateEvent());
    EXPECT_FALSE(StartRead(pipe, buffer, sizeof buffer, &later));
    EXPECT_TRUE(bridge.WaitUntil([&] { return bridge.Closed() == 1; }));
}

TEST_F(BridgeClientTest, CancelCompletesEveryPendingTransfer) {
    DeviceHandle pipe = OpenPipe();
    uint8_t buffer[2][8];
    Transfer transfers[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(transfers[i].CreateEvent());
        ASSERT_TRUE(StartRead(pipe, buffer[i], 8, &transfers[i]));
    }
    EXPECT_TRUE(CancelTransfers(pipe));
    for (Transfer& transfer : transfers) {
        // Read without a wait: when CancelTransfers returns, both records are already complete.
        EXPECT_EQ(transfer.Status(), wire::kAborted);
    }
    // One cancel request covers both reads.
    EXPECT_EQ(bridge.Count(wire::kCancel), 1u);
}

TEST_F(BridgeClientTest, ServerGoingAwayFailsThePendingTransferAndLaterStarts) {
    DeviceHandle pipe = OpenPipe();
    uint8_t buffer[8];
    Transfer transfer;
    ASSERT_TRUE(transfer.CreateEvent());
    ASSERT_TRUE(StartRead(pipe, buffer, sizeof buffer, &transfer));
    // Makes sure the read has reached the server, so that unplugging hits a pending transfer and
    // does not race with its start.
    ASSERT_TRUE(bridge.WaitUntil([&] { return bridge.Count(wire::kRead) == 1; }));
    bridge.Unplug();
    ASSERT_EQ(WaitForTransfer(transfer, 20000), WaitResult::kSignalled);
    EXPECT_EQ(transfer.Status(), wire::kNotConnected);
    EXPECT_EQ(transfer.Count(), 0u);
    Transfer later;
    ASSERT_TRUE(later.CreateEvent());
    EXPECT_FALSE(StartRead(pipe, buffer, sizeof buffer, &later));
    EXPECT_FALSE(DeviceControl(pipe, wire::kControlResetPipe, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_FALSE(OpenPipe().IsValid());
}

TEST_F(BridgeClientTest, DeviceControlReturnsTheOutputAndTheStatus) {
    DeviceHandle control = OpenControl();
    for (uint32_t status : {0u, 31u}) {
        bridge.Script([&](DeviceScript& s) { s.probeStatus = status; });
        uint8_t buffer[256] = {};
        uint32_t returned = 0;
        // One buffer serves as input and output, so the answer overwrites what was sent.
        bool done = DeviceControl(control, wire::kControlQueryInfo, buffer, sizeof buffer, buffer,
                                  sizeof buffer, &returned);
        EXPECT_EQ(done, status == 0);
        // Output and count are delivered for the failing status 31 as well; the return value alone
        // tells the two rounds apart.
        EXPECT_EQ(returned, 256u);
        EXPECT_EQ(buffer[255], 0x5A);
    }
    EXPECT_EQ(bridge.Log().back().body.size(), 256u);
    EXPECT_EQ(bridge.Log().back().header.b, 256u);
}

// Calls made to fail one at a time.
struct FailingCall {
    const char* what;
    void (*change)(wire::SystemCalls& calls);
};

// The order matters: a later test picks the sendmsg entry by its index 2, so new entries belong at
// the end. The comma expressions set errno first and then yield -1, as a failing system call does.
const FailingCall kFailingCalls[] = {
    {"socket",
     [](wire::SystemCalls& c) { c.socket = [](int, int, int) { return errno = EMFILE, -1; }; }},
    {"connect",
     [](wire::SystemCalls& c) {
         c.connect = [](int, const sockaddr*, socklen_t) { return errno = ECONNREFUSED, -1; };
     }},
    {"sendmsg",
     [](wire::SystemCalls& c) {
         c.sendmsg = [](int, const msghdr*, int) -> ssize_t { return errno = ENOBUFS, -1; };
     }},
    {"short sendmsg",
     [](wire::SystemCalls& c) {
         c.sendmsg = [](int, const msghdr*, int) -> ssize_t { return 3; };
     }},
};

TEST_F(BridgeClientTest, OpenFailsWhenASystemCallFails) {
    for (const FailingCall& call : kFailingCalls) {
        // Lives for one round, so the default calls are back before the next failure is installed.
        SystemCallsOverride fake(call.change);
        EXPECT_FALSE(OpenPipe().IsValid()) << call.what;
    }
}

std::atomic<int> gInterruptedPolls{0};

TEST_F(BridgeClientTest, SignalDuringTheOpenWaitDoesNotFailTheOpen) {
    SystemCallsOverride fake([](wire::SystemCalls& c) {
        c.poll = [](pollfd* fds, nfds_t count, int timeoutMs) {
            // fetch_sub returns the value before the subtraction. Starting from 3, the calls see
            // 3, 2 and 1 and are interrupted; the fourth sees 0 and really polls.
            return gInterruptedPolls.fetch_sub(1) > 0 ? (errno = EINTR, -1)
                                                      : ::poll(fds, count, timeoutMs);
        };
    });
    gInterruptedPolls = 3;
    EXPECT_TRUE(OpenPipe().IsValid());
    // A counter still above 0 would mean that the client opened without going through all the
    // interrupted polls, and the test would have shown nothing.
    EXPECT_LE(gInterruptedPolls.load(), 0) << "the open never waited";
}

TEST_F(BridgeClientTest, TransferCallsThatFailRefuseOrFailTheTransfer) {
    DeviceHandle pipe = OpenPipe();
    uint8_t buffer[8] = {};
    {
        // Entry 2 is the failing sendmsg. The request does not get out, so the start itself is
        // refused.
        SystemCallsOverride fake(kFailingCalls[2].change);
        Transfer transfer;
        ASSERT_TRUE(transfer.CreateEvent());
        EXPECT_FALSE(StartWrite(pipe, buffer, 8, &transfer));
    }
    {
        // The wait's receive time-out cannot be set: the wait itself fails.
        SystemCallsOverride fake([](wire::SystemCalls& c) {
            c.setsockopt = [](int fd, int level, int name, const void* value, socklen_t length) {
                // Fails the receive time-out alone and passes other options on. The read has
                // started by then, so it is the wait that reports the failure.
                return name == SO_RCVTIMEO ? (errno = ENOMEM, -1)
                                           : ::setsockopt(fd, level, name, value, length);
            };
        });
        Transfer transfer;
        ASSERT_TRUE(transfer.CreateEvent());
        ASSERT_TRUE(StartRead(pipe, buffer, 8, &transfer));
        EXPECT_EQ(WaitForTransfer(transfer, 1000), WaitResult::kFailed);
    }
    {
        SystemCallsOverride fake([](wire::SystemCalls& c) {
            c.allocateEvent = [](size_t) -> void* { return nullptr; };
        });
        Transfer transfer;
        EXPECT_FALSE(transfer.CreateEvent());
    }
    bridge.Script([](DeviceScript& s) { s.replies["PIPE00"].push_back({1, 2, 3}); });
    {
        // Kept for last because a receive error ends the connection, and the pipe cannot be used
        // after it.
        SystemCallsOverride fake([](wire::SystemCalls& c) {
            c.recvmsg = [](int, msghdr*, int) -> ssize_t { return errno = ECONNRESET, -1; };
        });
        ReadOutcome outcome = ReadOnce(pipe, 8);
        EXPECT_EQ(outcome.wait, WaitResult::kSignalled);
        EXPECT_EQ(outcome.status, wire::kNotConnected);
    }
}

TEST_F(BridgeClientTest, HandlesOnDifferentThreadsTransferAtOnce) {
    // Counts its successes instead of asserting, so that a failure on either thread is reported by
    // the main thread after the joins.
    auto worker = [](const char* path, int* good) {
        DeviceHandle pipe = OpenPipe(path);
        uint8_t data[100] = {};
        for (int i = 0; i < 300 && pipe.IsValid(); ++i) {
            Transfer transfer;
            // Lengths run from 1 to 100 and start over: i = 99 writes 100 bytes and i = 100 writes
            // 1. A count that belongs to another transfer is therefore likely to show.
            if (transfer.CreateEvent() && StartWrite(pipe, data, 1 + i % 100, &transfer) &&
                WaitForTransfer(transfer, 20000) == WaitResult::kSignalled &&
                transfer.Count() == static_cast<uint32_t>(1 + i % 100)) {
                ++*good;
            }
        }
    };
    // Each thread has a counter of its own, and both are read after the joins, so they need no
    // lock.
    int good[2] = {0, 0};
    std::thread first(worker, kRequestPipe, &good[0]);
    std::thread second(worker, kReplyPipe, &good[1]);
    first.join();
    second.join();
    EXPECT_EQ(good[0], 300);
    EXPECT_EQ(good[1], 300);
}

}  // namespace
}  // namespace qx::os
