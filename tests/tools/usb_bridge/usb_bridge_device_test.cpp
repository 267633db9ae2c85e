// Tests of the bridge's requests on a USB receiver: a real bridge server, raw bridge clients
// and a scripted USB device that expects every transfer.
#include "tools/quenstral-usb-bridge/usb_bridge_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "bridge/bridge_wire.h"
#include "tests/platform/os/bridge_raw_client.h"
#include "tests/tools/usb_bridge/fake_usb.h"

namespace qx::usbbridge {
namespace {

using namespace qx::os::bridge;
using qx::test::FakeUsbDevice;
using qx::test::RawClient;
using qx::test::Received;
using qx::test::TempDir;

// Drives a bridge server through raw client connections and checks both ends: the completion the
// client receives and the log of calls the fake USB device saw. The fixture stacks fake device,
// handle, UsbBridgeDevice and server, and takes them down in reverse. A test scripts the expected
// transfers first, then opens the control device, which claims the interface, and then a pipe.
// Where timing matters it waits on the fake, for a pending transfer or a log entry, before it goes
// on.
constexpr uint8_t kReplyEndpoint = 0x81;    // PIPE00
constexpr uint8_t kRequestEndpoint = 0x02;  // PIPE01

// Eight bytes, so a write taken whole completes with count 8. The trace test looks for the same
// bytes as the hex text 0800000002000300.
const std::vector<uint8_t> kVersionQuery = {8, 0, 0, 0, 2, 0, 3, 0};

// Counts up from first and wraps past 255: Bytes(3) is 1, 2, 3, and the last of Bytes(256) is 0.
// Neighbouring bytes differ, so a shifted body does not compare equal.
std::vector<uint8_t> Bytes(size_t count, uint8_t first = 1) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

// Index of entry in log, or log.size() when absent.
size_t Position(const std::vector<std::string>& log, const std::string& entry) {
    // An absent entry counts as lying after every present one. EXPECT_LT(Position(log, a),
    // Position(log, b)) therefore also passes when b never happened, so an order check needs a
    // second check, or a wait, that b is in the log.
    return static_cast<size_t>(std::find(log.begin(), log.end(), entry) - log.begin());
}

class UsbBridgeDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override { Serve(); }

    void Serve(BridgeTrace* trace = nullptr) {
        // Each object is handed a raw pointer to the one before it: the device to the handle, the
        // server to the device. That fixes the order here and its reverse in TearDown.
        handle = usb->OpenHandle();
        std::vector<std::string> warnings;
        PipeMap pipes = ResolvePipes(usb->Descriptors().interfaces[0], {}, &warnings);
        device = std::make_unique<UsbBridgeDevice>(handle.get(), DeviceSetup{0, pipes, trace, {}});
        std::string error;
        ASSERT_TRUE(server.Start(dir.Path(), "QXUSB-0", device.get(), &error)) << error;
    }

    void TearDown() override {
        // The server stops first, while the device and handle it works on still exist. Some tests
        // call TearDown themselves and the framework then calls it again; the resets do nothing on
        // a null pointer, and Stop has to accept a second call.
        server.Stop();
        device.reset();
        handle.reset();
    }

    std::string Path() const { return dir.Path() + "/QXUSB-0"; }

    // The client is returned even when the open is meant to be refused, so a test can go on to
    // check that the connection was closed.
    RawClient Open(const std::string& pipe, uint32_t status = kSuccess) {
        RawClient client;
        EXPECT_EQ(client.Open(Path(), pipe), status) << (pipe.empty() ? "control" : pipe);
        return client;
    }

    // Opens the control device; a control device closed just before may take a moment.
    RawClient OpenControl() {
        RawClient client;
        int64_t status = kSharingViolation;
        // Only a sharing violation is tried again, at most 1000 times; any other status ends the
        // loop and is judged below.
        for (int i = 0; i < 1000 && status == kSharingViolation; ++i) {
            status = client.Open(Path(), "");
        }
        EXPECT_EQ(status, kSuccess);
        return client;
    }

    // The control device and PIPE00 open, with READ 1 held pending on the USB device.
    std::pair<RawClient, RawClient> HoldRead() {
        // Scripted before the read is sent, since the transfer may reach the fake as soon as the
        // bridge has the request.
        usb->Expect(qx::test::Held(kReplyEndpoint, 72));
        RawClient control = Open("");
        RawClient pipe = Open("PIPE00");
        EXPECT_TRUE(pipe.Send(kRead, 1, 72, 0));
        // Without this wait a test's reset, cancel or close could overtake the read, and there
        // would be nothing in flight to abort.
        EXPECT_TRUE(usb->WaitPending(1));
        // The control connection is handed back too, because closing it would abort the read.
        return {std::move(control), std::move(pipe)};
    }

    static void ExpectComplete(const std::optional<Received>& got, uint32_t id, uint32_t status,
                               uint32_t count) {
        // A failed ASSERT leaves only this helper, not the test that called it. Callers that go on
        // to read the body check the optional again.
        ASSERT_TRUE(got) << "no completion of " << id;
        EXPECT_EQ(got->header.kind, kComplete);
        EXPECT_EQ(got->header.id, id);
        EXPECT_EQ(got->header.a, status) << "status of " << id;
        EXPECT_EQ(got->header.b, count) << "count of " << id;
    }

    // Members are destroyed in reverse order of declaration, so the server goes before the device,
    // the device before the handle, and the fake after all three.
    TempDir dir;
    // The order of the endpoints sets the pipe names: 0x81 comes first and is PIPE00, 0x02 second
    // and is PIPE01.
    std::shared_ptr<FakeUsbDevice> usb = std::make_shared<FakeUsbDevice>(
        qx::test::ReceiverDescriptors(0x1234, 0x5678, {kReplyEndpoint, kRequestEndpoint}));
    std::unique_ptr<UsbDeviceHandle> handle;
    std::unique_ptr<UsbBridgeDevice> device;
    BridgeServer server;
};

TEST_F(UsbBridgeDeviceTest, ControlDeviceOpenClaimsTheInterfaceAndItsCloseReleasesIt) {
    RawClient control = Open("");
    EXPECT_EQ(usb->Log(), std::vector<std::string>{"claim 0"});
    // The refused second open must not claim again; the exact log at the end would show an extra
    // "claim 0".
    RawClient second = Open("", kSharingViolation);
    control.Close();
    ASSERT_TRUE(usb->WaitFor("release 0"));
    RawClient again = OpenControl();
    EXPECT_EQ(usb->Log(), (std::vector<std::string>{"claim 0", "release 0", "claim 0"}));
}

TEST_F(UsbBridgeDeviceTest, ControlDeviceOpenFailsWhenTheInterfaceCannotBeClaimed) {
    const std::pair<UsbResult, uint32_t> cases[] = {{UsbResult::kBusy, kSharingViolation},
                                                    {UsbResult::kNoDevice, kNotConnected},
                                                    {UsbResult::kError, kDeviceError}};
    for (auto [claim, status] : cases) {
        usb->SetClaimResult(claim);
        // The result is set before each open because the claim is made during the open, and its
        // outcome becomes the open's status.
        RawClient control = Open("", status);
        EXPECT_TRUE(control.WaitClosed());
    }
    // A position equal to the size means absent: an interface that was never claimed must not be
    // released.
    EXPECT_EQ(Position(usb->Log(), "release 0"), usb->Log().size());
}

struct TransferCase {
    const char* name;
    qx::test::ExpectedTransfer script;
    uint32_t status;
    // The bytes reported as moved. For a read it must not exceed the scripted answer's size,
    // because the test takes that many bytes of the answer as the expected body.
    uint32_t count;
};

void PrintTo(const TransferCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the script by value and returns the changed copy, so a case can be written in one
// expression. With actual 37, a 60-byte write completes with count 37.
qx::test::ExpectedTransfer With(qx::test::ExpectedTransfer script, UsbResult result,
                                int64_t actual = -1, bool refuse = false) {
    script.result = result;
    script.actual = actual;
    script.refuse = refuse;
    return script;
}

class TransferOutcomeTest : public UsbBridgeDeviceTest,
                            public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferOutcomeTest, CompletesWithTheUsbOutcome) {
    const TransferCase& c = GetParam();
    usb->Expect(c.script);
    RawClient control = Open("");
    // The direction is the endpoint address's top bit: set in 0x81, so the case reads on PIPE00;
    // clear in 0x02, so it writes on PIPE01.
    bool in = (c.script.endpoint & kEndpointIn) != 0;
    RawClient pipe = Open(in ? "PIPE00" : "PIPE01");
    // A read sends its length as a number and no body; a write sends its data as the body and
    // leaves both numbers 0.
    std::optional<Received> done =
        in ? pipe.Call(kRead, 9, c.script.inLength, 0) : pipe.Call(kWrite, 9, 0, 0, c.script.out);
    ExpectComplete(done, 9, c.status, c.count);
    if (in && done) {
        // ShortRead asks for 72 bytes and gets 20, so exactly those 20 must come back. A failed
        // read has count 0 and must have an empty body.
        std::vector<uint8_t> expected(c.script.answer.begin(), c.script.answer.begin() + c.count);
        EXPECT_EQ(done->body, expected);
    }
}

// Stall, timeout, overflow and I/O error all become 31. A gone device stays distinct as 1167,
// whether the submit is refused or the transfer ends that way, and a cancelled transfer as 995.
// Partial transfers are successes with a smaller count.
INSTANTIATE_TEST_SUITE_P(
    UsbOutcomes, TransferOutcomeTest,
    ::testing::Values(
        TransferCase{"WriteTakenWhole", qx::test::Out(kRequestEndpoint, kVersionQuery), 0, 8},
        TransferCase{"WriteTakenInPart",
                     With(qx::test::Out(kRequestEndpoint, Bytes(60)), UsbResult::kCompleted, 37), 0,
                     37},
        TransferCase{"EmptyWrite", qx::test::Out(kRequestEndpoint, {}), 0, 0},
        TransferCase{"WriteStalls",
                     With(qx::test::Out(kRequestEndpoint, kVersionQuery), UsbResult::kStall), 31,
                     0},
        TransferCase{"WriteTimesOut",
                     With(qx::test::Out(kRequestEndpoint, kVersionQuery), UsbResult::kTimedOut), 31,
                     0},
        TransferCase{
            "WriteRefusedByAGoneDevice",
            With(qx::test::Out(kRequestEndpoint, kVersionQuery), UsbResult::kNoDevice, -1, true),
            1167, 0},
        TransferCase{"ReadWhole", qx::test::In(kReplyEndpoint, 72, Bytes(72)), 0, 72},
        TransferCase{"ShortRead", qx::test::In(kReplyEndpoint, 72, Bytes(20)), 0, 20},
        TransferCase{"ReadOverflows",
                     With(qx::test::In(kReplyEndpoint, 4, {}), UsbResult::kOverflow), 31, 0},
        TransferCase{"ReadStalls", With(qx::test::In(kReplyEndpoint, 72, {}), UsbResult::kStall),
                     31, 0},
        TransferCase{"ReadIoError", With(qx::test::In(kReplyEndpoint, 72, {}), UsbResult::kError),
                     31, 0},
        TransferCase{"ReadOnARemovedDevice",
                     With(qx::test::In(kReplyEndpoint, 72, {}), UsbResult::kNoDevice), 1167, 0},
        TransferCase{"ReadCancelledBelowTheBridge",
                     With(qx::test::In(kReplyEndpoint, 72, {}), UsbResult::kCancelled), 995, 0}),
    [](const ::testing::TestParamInfo<TransferCase>& info) { return info.param.name; });

TEST_F(UsbBridgeDeviceTest, ReadOfNothingCompletesWithoutATransfer) {
    RawClient control = Open("");
    RawClient pipe = Open("PIPE00");
    // Nothing is scripted on the fake, so the bridge has to answer the zero-length read itself.
    ExpectComplete(pipe.Call(kRead, 3, 0, 0), 3, kSuccess, 0);
}

TEST_F(UsbBridgeDeviceTest, PipeResetAbortsPendingTransfersThenClearsTheHalt) {
    auto [control, pipe] = HoldRead();
    ASSERT_EQ(usb->Pending(), 1u);
    ASSERT_TRUE(pipe.Send(kControl, 2, kControlResetPipe, 0));
    // The aborted read completes before the reset that ended it, so a client that sees the reset's
    // completion has no older transfer outstanding.
    ExpectComplete(pipe.Receive(), 1, kAborted, 0);
    ExpectComplete(pipe.Receive(), 2, kSuccess, 0);
    // The next transfer goes out only once the cancelled one has ended (the fake checks).
    usb->Expect(qx::test::In(kReplyEndpoint, 72, Bytes(72)));
    ExpectComplete(pipe.Call(kRead, 3, 72, 0), 3, kSuccess, 72);
    std::vector<std::string> log = usb->Log();
    EXPECT_LT(Position(log, "cancel 0x81"), Position(log, "clear-halt 0x81"));
    EXPECT_LT(Position(log, "clear-halt 0x81"), log.size());
}

TEST_F(UsbBridgeDeviceTest, StalledEndpointHasItsHaltClearedBeforeItsNextTransfer) {
    usb->Expect(With(qx::test::Out(kRequestEndpoint, kVersionQuery), UsbResult::kStall));
    usb->Expect(qx::test::Out(kRequestEndpoint, kVersionQuery));
    RawClient control = Open("");
    RawClient pipe = Open("PIPE01");
    ExpectComplete(pipe.Call(kWrite, 1, 0, 0, kVersionQuery), 1, kDeviceError, 0);
    // The stall alone clears nothing. The clear-halt belongs to the next transfer on the endpoint,
    // and the full log below shows it between the two submits.
    EXPECT_EQ(Position(usb->Log(), "clear-halt 0x02"), usb->Log().size());
    ExpectComplete(pipe.Call(kWrite, 2, 0, 0, kVersionQuery), 2, kSuccess, 8);
    EXPECT_EQ(usb->Log(), (std::vector<std::string>{"claim 0", "submit 0x02 8", "clear-halt 0x02",
                                                    "submit 0x02 8"}));
}

TEST_F(UsbBridgeDeviceTest, CancelAbortsPendingTransfersWithoutClearingTheHalt) {
    usb->Expect(qx::test::Held(kRequestEndpoint, 0, kVersionQuery));
    RawClient control = Open("");
    RawClient pipe = Open("PIPE01");
    ASSERT_TRUE(pipe.Send(kWrite, 1, 0, 0, kVersionQuery));
    ASSERT_TRUE(usb->WaitPending(1));
    ASSERT_TRUE(pipe.Send(kCancel, 2, 0, 0));
    ExpectComplete(pipe.Receive(), 1, kAborted, 0);
    ExpectComplete(pipe.Receive(), 2, kSuccess, 0);
    usb->Expect(qx::test::Out(kRequestEndpoint, kVersionQuery));
    ExpectComplete(pipe.Call(kWrite, 3, 0, 0, kVersionQuery), 3, kSuccess, 8);
    std::vector<std::string> log = usb->Log();
    EXPECT_LT(Position(log, "cancel 0x02"), log.size());
    // Absent from the log: unlike a pipe reset, a cancel leaves the endpoint's halt state
    // untouched.
    EXPECT_EQ(Position(log, "clear-halt 0x02"), log.size());
}

TEST_F(UsbBridgeDeviceTest, ResetOfOnePipeLeavesOtherConnectionsTransfers) {
    usb->Expect(qx::test::Held(kReplyEndpoint, 72));
    RawClient control = Open("");
    RawClient other = Open("PIPE00");
    RawClient pipe = Open("PIPE00");
    ASSERT_TRUE(other.Send(kRead, 1, 72, 0));
    ASSERT_TRUE(usb->WaitPending(1));
    // Both connections name the same pipe and endpoint, but the reset ends only the transfers of
    // the connection that sent it, so the other one's read is still pending below.
    ExpectComplete(pipe.Call(kControl, 2, kControlResetPipe, 0), 2, kSuccess, 0);
    EXPECT_EQ(usb->Pending(), 1u);
    // Ends the held read from the USB side. It reports kNotConnected and not kAborted, which also
    // shows that the reset had not touched it.
    usb->Unplug();
    ExpectComplete(other.Receive(), 1, kNotConnected, 0);
}

TEST_F(UsbBridgeDeviceTest, ClosingTheControlDeviceEndsPipeTransfersBeforeTheRelease) {
    auto [control, pipe] = HoldRead();
    ASSERT_EQ(usb->Pending(), 1u);
    control.Close();
    ExpectComplete(pipe.Receive(), 1, kAborted, 0);
    ASSERT_TRUE(usb->WaitFor("release 0"));
    std::vector<std::string> log = usb->Log();
    // The wait above proves "release 0" is in the log, so this one comparison is enough to show
    // the cancel happened and came first.
    EXPECT_LT(Position(log, "cancel 0x81"), Position(log, "release 0"));
}

TEST_F(UsbBridgeDeviceTest, PipeTransfersNeedTheControlDeviceOpen) {
    RawClient pipe = Open("PIPE01");
    // The pipe itself opens without the control device; it is the transfer that is denied.
    ExpectComplete(pipe.Call(kWrite, 1, 0, 0, kVersionQuery), 1, kAccessDenied, 0);
    RawClient control = Open("");
    control.Close();
    // The server handles the close in its own time. Without the wait the next write could still
    // find the interface claimed.
    ASSERT_TRUE(usb->WaitFor("release 0"));
    ExpectComplete(pipe.Call(kWrite, 2, 0, 0, kVersionQuery), 2, kAccessDenied, 0);
}

TEST_F(UsbBridgeDeviceTest, TransfersAgainstThePipesDirectionAreInvalid) {
    RawClient control = Open("");
    RawClient replies = Open("PIPE00");
    RawClient requests = Open("PIPE01");
    // No transfer is scripted: the bridge rejects the wrong direction before anything goes to the
    // device.
    ExpectComplete(replies.Call(kWrite, 1, 0, 0, kVersionQuery), 1, kInvalidParameter, 0);
    ExpectComplete(requests.Call(kRead, 2, 72, 0), 2, kInvalidParameter, 0);
}

TEST_F(UsbBridgeDeviceTest, PipesBeyondTheEndpointsAreNotFound) {
    RawClient pipe = Open("PIPE02", kNotFound);
    EXPECT_TRUE(pipe.WaitClosed());
}

TEST_F(UsbBridgeDeviceTest, DeviceInfoIsTheDeviceDescriptorPaddedToTheBytesAsked) {
    RawClient control = Open("");
    const auto& descriptor = usb->Descriptors().device;
    // A device descriptor has 18 bytes. Asking for 256 gives those and 238 zeros, 18 gives it
    // exactly, 9 its first half, and 0 an empty body that still succeeds.
    for (uint32_t asked : {256u, 18u, 9u, 0u}) {
        std::optional<Received> got =
            control.Call(kControl, 5, kControlQueryInfo, asked, Bytes(256));
        ExpectComplete(got, 5, kSuccess, asked);
        std::vector<uint8_t> expected(asked, 0);
        std::copy_n(descriptor.begin(), std::min<size_t>(asked, descriptor.size()),
                    expected.begin());
        ASSERT_TRUE(got);
        EXPECT_EQ(got->body, expected) << asked;
    }
}

struct ControlCase {
    const char* name;
    bool onPipe;
    uint32_t code;
    UsbResult resetResult;
    uint32_t status;
    // Whether the device must see a reset, which is separate from the status: a reset that fails
    // has still been attempted.
    bool resets;
};

TEST_F(UsbBridgeDeviceTest, DeviceControlsResetOrAreNotSupported) {
    const ControlCase cases[] = {
        {"device reset", false, kControlResetDevice, UsbResult::kCompleted, kSuccess, true},
        {"reset of a gone device", false, kControlResetDevice, UsbResult::kNoDevice, kNotConnected,
         true},
        {"reset failing", false, kControlResetDevice, UsbResult::kError, kDeviceError, true},
        {"unknown code", false, 0x220008, UsbResult::kCompleted, kNotSupported, false},
        {"pipe reset on the control device", false, kControlResetPipe, UsbResult::kCompleted,
         kNotSupported, false},
        {"device info on a pipe", true, kControlQueryInfo, UsbResult::kCompleted, kNotSupported,
         false},
        {"device reset on a pipe", true, kControlResetDevice, UsbResult::kCompleted, kNotSupported,
         false},
    };
    RawClient control = Open("");
    RawClient pipe = Open("PIPE00");
    for (const ControlCase& c : cases) {
        usb->SetResetResult(c.resetResult);
        // The log grows over all the cases, so only entries added after this point are counted for
        // the current one.
        size_t before = usb->Log().size();
        ExpectComplete((c.onPipe ? pipe : control).Call(kControl, 4, c.code, 0), 4, c.status, 0);
        std::vector<std::string> log = usb->Log();
        EXPECT_EQ(std::count(log.begin() + static_cast<ptrdiff_t>(before), log.end(), "reset"),
                  c.resets ? 1 : 0)
            << c.name;
    }
}

TEST_F(UsbBridgeDeviceTest, StoppingWithATransferInFlightEndsItBeforeTheHandleCloses) {
    auto [control, pipe] = HoldRead();
    ASSERT_EQ(usb->Pending(), 1u);
    // Called by hand so the log can be read after the handle has closed; the fake outlives the
    // handle because the fixture shares ownership of it.
    TearDown();
    std::vector<std::string> log = usb->Log();
    EXPECT_LT(Position(log, "cancel 0x81"), Position(log, "closed"));
    // Needed because the line above would also pass if "closed" were missing.
    EXPECT_LT(Position(log, "closed"), log.size());
    EXPECT_EQ(usb->Pending(), 0u);
}

class TracedBridgeDeviceTest : public UsbBridgeDeviceTest {
  protected:
    void SetUp() override {
        std::string error;
        // Does not call the base SetUp, which would start a server without a trace. The trace is
        // opened first because the device receives its pointer when it is built.
        ASSERT_TRUE(trace.Open(dir.Path() + "/trace.jsonl", &error)) << error;
        Serve(&trace);
    }
    // Destroyed before the base class's server and device, which were given its address; TearDown
    // has already ended both by then.
    BridgeTrace trace;
};

TEST_F(TracedBridgeDeviceTest, TraceHasOneLinePerOperationWithEndpointStatusAndBytes) {
    usb->Expect(qx::test::Out(kRequestEndpoint, kVersionQuery));
    usb->Expect(With(qx::test::In(kReplyEndpoint, 72, {}), UsbResult::kStall));
    {
        // The inner block ends the clients' lives before the server is stopped, so their closes
        // belong to the traced run.
        RawClient control = Open("");
        RawClient requests = Open("PIPE01");
        RawClient replies = Open("PIPE00");
        ExpectComplete(requests.Call(kWrite, 1, 0, 0, kVersionQuery), 1, kSuccess, 8);
        ExpectComplete(replies.Call(kRead, 2, 72, 0), 2, kDeviceError, 0);
    }
    // Stops the server before the file is read; otherwise the last lines might not have been
    // written yet.
    TearDown();
    std::ifstream file(dir.Path() + "/trace.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    // Looks for a fragment within a single line, so fields outside the fragment are left
    // unchecked.
    auto has = [&](const std::string& part) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has(R"("handle":"control","op":"open","status":0)"));
    EXPECT_TRUE(has(R"("handle":"PIPE01","op":"write","endpoint":"0x02","length":8,"count":8,)"
                    R"("status":0,"hex":"0800000002000300")"));
    // The closing brace directly after the status is part of the check: a failed read's line ends
    // there, without the hex field a successful write has.
    EXPECT_TRUE(has(R"("handle":"PIPE00","op":"read","endpoint":"0x81","length":72,"count":0,)"
                    R"("status":31})"));
    EXPECT_TRUE(has(R"("handle":"control","op":"close")"));
}

}  // namespace
}  // namespace qx::usbbridge
