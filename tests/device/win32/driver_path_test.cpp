// The device layer on the maker's driver, through a fake of the Win32 device calls: the exact
// opens, the probe, each overlapped transfer with its own event, the cancel and the pipe reset
// after a time-out, and the bridge taken only when the driver has no such device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "device/usb_device.h"
#include "emulator/emulator.h"
#include "platform/os/bridge_dir.h"
#include "tests/device/win32/fake_driver.h"
#include "tests/platform/os/test_bridge_dir.h"

namespace {

using qx::test::DriverScript;
using qx::test::FakeDriver;
using Lines = std::vector<std::string>;

// The access value is GENERIC_READ with GENERIC_WRITE. Share 0 makes the control handle exclusive,
// and flags 0 makes it synchronous, which is why its device calls below carry no OVERLAPPED
// record.
const std::string kOpenControl =
    "CreateFileA \\\\.\\QXUSB-0 access=C0000000 share=0 security=none disposition=3 flags=0 "
    "template=none";
// Flag 40000000 is FILE_FLAG_OVERLAPPED, so every transfer on a pipe handle needs a record and an
// event. Requests go out through PIPE01 and replies come in through PIPE00.
const std::string kOpenRequests =
    "CreateFileA \\\\.\\QXUSB-0\\PIPE01 access=C0000000 share=3 security=none disposition=3 "
    "flags=40000000 template=none";
const std::string kOpenReplies =
    "CreateFileA \\\\.\\QXUSB-0\\PIPE00 access=C0000000 share=3 security=none disposition=3 "
    "flags=40000000 template=none";
const std::string kProbe = "DeviceIoControl control 220004 in=256 out=256 ov=none";
// The event resets itself and starts unsignalled, so a wait returns only for the transfer it was
// made for.
const std::string kNewEvent = "CreateEventA security=none manual=no signalled=no name=none";

class DriverPathTest : public ::testing::Test {
  protected:
    // Opens the device and forgets the calls of the open.
    void OpenDevice() {
        ASSERT_EQ(device.Open(), 1);
        // The open leaves its own probe, pipe opens and drain in the record. Clearing them lets a
        // test's list start at its first transfer.
        driver.ClearCalls();
    }

    // Members are built in this order and destroyed in reverse, so the fake's call table is in
    // place before the device exists and stays until the device has gone.
    FakeDriver driver;
    UsbDevice device;
};

TEST_F(DriverPathTest, OpenMakesTheSystemsOpensAndProbeAndCloseUndoesThem) {
    // A receiver with no reply queued: the drain's one read waits, then is abandoned.
    driver.script.transfers = DriverScript::Transfer::kPending;
    // The pipe reset gives the waiting read back as cancelled and sets its event, so the later
    // wait of 1000 ms returns at once and the expected list holds no CancelIo.
    driver.script.resetCompletes = true;
    ASSERT_EQ(device.Open(), 1);
    device.Close();
    // Two events overlap here. The read's event is made first and waited on for 2 ms, then the
    // reset makes, awaits and closes its own, and only then is the read awaited again and its
    // event closed. The pipes close before the control handle.
    EXPECT_EQ(
        driver.Calls(),
        (Lines{kOpenControl, kProbe, kOpenRequests, kOpenReplies,
               // The drain: nothing written, one short read that finds nothing waiting,
               // abandoned by a pipe reset that completes it.
               kNewEvent, "ReadFile PIPE00 256 ov=event,offset0", "WaitForSingleObject event 2",
               kNewEvent, "DeviceIoControl PIPE00 22002C in=0(null) out=0(null) ov=event,offset0",
               "WaitForSingleObject event 2000", "GetOverlappedResult PIPE00 wait=no",
               "CloseHandle event", "WaitForSingleObject event 1000",
               "GetOverlappedResult PIPE00 wait=no", "CloseHandle event", "CloseHandle PIPE01",
               "CloseHandle PIPE00", "CloseHandle control"}));
    // A second Close must find nothing left to close, so the number of recorded calls stays the
    // same.
    size_t calls = driver.Calls().size();
    device.Close();
    EXPECT_EQ(driver.Calls().size(), calls);
}

TEST_F(DriverPathTest, FailedProbeResetsTheDeviceClosesItAndOpensNoPipe) {
    driver.script.probeSucceeds = false;
    EXPECT_EQ(device.Open(), 0);
    EXPECT_EQ(driver.Calls(), (Lines{kOpenControl, kProbe,
                                     "DeviceIoControl control 220024 in=0(null) "
                                     "out=0(null) ov=none",
                                     "CloseHandle control"}));
    // The failed open must not leave the closed handle's value behind in the device.
    EXPECT_EQ(device.GetHandle(), qx::os::kInvalidHandleValue);
}

TEST_F(DriverPathTest, PipeThatDoesNotOpenLeavesTheDeviceOpenAndItsTransfersNotOpen) {
    // The script matches the whole path, so the control device and PIPE01 still open. Open
    // therefore reports 1, the read fails for want of a pipe, and the write of 8 bytes goes
    // through.
    driver.script.openErrors["\\\\.\\QXUSB-0\\PIPE00"] = ERROR_FILE_NOT_FOUND;
    ASSERT_EQ(device.Open(), 1);
    uint8_t reply[72];
    EXPECT_EQ(device.Read(reply, sizeof reply, 5000), USB_NOT_OPEN);
    uint8_t request[8] = {};
    EXPECT_EQ(device.Write(request, sizeof request, 5000), 8);
    device.Close();
}

// One transfer each way for each answer the driver can give at its start.
TEST_F(DriverPathTest, EachTransferHasItsOwnEventAndReturnsWhatTheDriverSays) {
    // Each case is run as a write and as a read. A shortCount of 0 means the full length, so
    // AtOnce returns 8 and ShortCount returns 5. A refused transfer is neither awaited nor asked
    // for its result, but its event is still closed. Without an event no transfer is started at
    // all.
    struct Case {
        const char* name;
        DriverScript::Transfer answer;
        DWORD shortCount;
        bool failEvents;
        int32_t result;
        Lines calls;  // after the start: "%s" stands for the transfer's own call
    } cases[] = {
        {"AtOnce",
         DriverScript::Transfer::kAtOnce,
         0,
         false,
         8,
         {kNewEvent, "%s", "WaitForSingleObject event 5000", "GetOverlappedResult %p wait=no",
          "CloseHandle event"}},
        {"ShortCount",
         DriverScript::Transfer::kAtOnce,
         5,
         false,
         5,
         {kNewEvent, "%s", "WaitForSingleObject event 5000", "GetOverlappedResult %p wait=no",
          "CloseHandle event"}},
        {"Refused",
         DriverScript::Transfer::kRefused,
         0,
         false,
         USB_REFUSED,
         {kNewEvent, "%s", "CloseHandle event"}},
        {"NoEvent", DriverScript::Transfer::kAtOnce, 0, true, USB_NO_EVENT, {kNewEvent}},
    };
    // The device is opened once, under the default script, so the answers set in the loop, such as
    // failing events, touch only the transfers.
    OpenDevice();
    for (const Case& c : cases) {
        for (bool write : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (write ? " write" : " read"));
            driver.script.transfers = c.answer;
            driver.script.shortCount = c.shortCount;
            driver.script.failEvents = c.failEvents;
            // The same driver serves all the cases, so the record is emptied to hold one transfer
            // at a time.
            driver.ClearCalls();
            uint8_t buffer[8] = {};
            int32_t result = write ? device.Write(buffer, 8, 5000) : device.Read(buffer, 8, 5000);
            EXPECT_EQ(result, c.result);
            std::string pipe = write ? "PIPE01" : "PIPE00";
            std::string call =
                std::string(write ? "WriteFile " : "ReadFile ") + pipe + " 8 ov=event,offset0";
            Lines expected;
            // The line is taken by copy because the placeholders are replaced in it, and the
            // case's list is used again for the other direction.
            for (std::string line : c.calls) {
                if (line == "%s") {
                    line = call;
                } else if (line.find("%p") != std::string::npos) {
                    // "%p" is two characters long, so for a write "GetOverlappedResult %p wait=no"
                    // becomes "GetOverlappedResult PIPE01 wait=no".
                    line.replace(line.find("%p"), 2, pipe);
                }
                expected.push_back(line);
            }
            EXPECT_EQ(driver.Calls(), expected);
        }
    }
    device.Close();
}

TEST_F(DriverPathTest, TimedOutTransferIsCancelledAwaitedAndThePipeReset) {
    OpenDevice();
    // Set after the open, so that the drain is not the transfer that times out.
    driver.script.transfers = DriverScript::Transfer::kPending;
    uint8_t reply[72];
    // The fake fills a read buffer only when it answers at once, so a byte still 0xEE afterwards
    // shows that nothing was delivered.
    std::memset(reply, 0xEE, sizeof reply);
    EXPECT_EQ(device.Read(reply, sizeof reply, 20), USB_TIMED_OUT);
    // After 20 ms the read is cancelled, and its event is awaited again before the record is given
    // up, because the driver may use the record until the transfer has completed. Only then is the
    // pipe reset, with a new event of its own.
    EXPECT_EQ(
        driver.Calls(),
        (Lines{kNewEvent, "ReadFile PIPE00 72 ov=event,offset0", "WaitForSingleObject event 20",
               "CancelIo PIPE00", "WaitForSingleObject event 2000",
               "GetOverlappedResult PIPE00 wait=no", "CloseHandle event", kNewEvent,
               "DeviceIoControl PIPE00 22002C in=0(null) out=0(null) ov=event,offset0",
               "WaitForSingleObject event 2000", "GetOverlappedResult PIPE00 wait=no",
               "CloseHandle event"}));
    // A transfer still pending here would point to a record whose call has already returned.
    EXPECT_FALSE(driver.HasPending("PIPE00"));
    EXPECT_EQ(reply[0], 0xEE);
    // The pipe stays open and usable.
    driver.script.transfers = DriverScript::Transfer::kAtOnce;
    EXPECT_EQ(device.Read(reply, sizeof reply, 5000), 72);
    device.Close();
}

TEST_F(DriverPathTest, TransferTheResetCompletesNeedsNoCancelAfterIt) {
    OpenDevice();
    driver.script.transfers = DriverScript::Transfer::kPending;
    driver.script.resetCompletes = true;
    uint8_t request[12] = {};
    EXPECT_EQ(device.Write(request, sizeof request, 20), USB_TIMED_OUT);
    Lines calls = driver.Calls();
    ASSERT_GE(calls.size(), 4u);
    // Making the event, starting the write and the 20 ms wait are calls 0 to 2, so index 3 is the
    // first call after the time-out.
    EXPECT_EQ(calls[3], "CancelIo PIPE01");
    device.Close();
}

TEST_F(DriverPathTest, AbortCancelsEveryHandleThenResetsThePipesAndTheDevice) {
    OpenDevice();
    device.Abort();
    Lines calls = driver.Calls();
    Lines expected = {"CancelIo PIPE01", "CancelIo PIPE00", "CancelIo control"};
    // Guards the three-element range taken from the start of the list.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(Lines(calls.begin(), calls.begin() + 3), expected);
    // The reset is searched for rather than placed by index, because each pipe reset brings event,
    // wait and result calls with it.
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "DeviceIoControl PIPE01 22002C in=0(null) out=0(null) ov=event,offset0"),
              calls.end());
    // The device reset must be the last call, after the pipes have been dealt with. It runs on the
    // synchronous control handle, hence no record.
    EXPECT_EQ(calls.back(), "DeviceIoControl control 220024 in=0(null) out=0(null) ov=none");
    device.Close();
}

TEST_F(DriverPathTest, ControlHandleTakesNoTransfer) {
    qx::os::DeviceHandle control =
        qx::os::OpenDevice(USB_CONTROL_DEVICE_PATH, qx::os::kAccessRead | qx::os::kAccessWrite,
                           qx::os::kShareNone, qx::os::kOpenNoFlags);
    ASSERT_TRUE(control.IsValid());
    qx::os::Transfer transfer;
    ASSERT_TRUE(transfer.CreateEvent());
    uint8_t byte = 0;
    // The control handle was opened without the overlapped flag, so the start must be refused
    // before the driver is reached, even though the transfer has a good event.
    EXPECT_FALSE(qx::os::StartWrite(control, &byte, 1, &transfer));
    Lines calls = driver.Calls();
    // rfind with position 0 matches only at the start of the line, which makes it a test for the
    // prefix.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("WriteFile", 0) == 0; }),
              0);
}

TEST_F(DriverPathTest, OnlyDevicePathsAreOpened) {
    qx::os::DeviceHandle file = qx::os::OpenDevice("C:\\windows\\win.ini", qx::os::kAccessRead,
                                                   qx::os::kShareRead, qx::os::kOpenNoFlags);
    // The fake hands a path outside its own prefix to the system without recording it, so the
    // handle is what tells whether the file was opened.
    EXPECT_FALSE(file.IsValid());
    EXPECT_TRUE(driver.Calls().empty());
}

// A bridge directory of this test's own, with an emulated receiver served on it when asked.
class BridgeFallbackTest : public DriverPathTest {
  protected:
    void TearDown() override {
        // Tests that never call Serve have no emulator to stop.
        if (emulator_) {
            emulator_->Stop();
        }
    }
    void Serve() {
        qx::emu::EmulatorOptions options;
        options.bridgeDir = dir_.Path();
        emulator_ = std::make_unique<qx::emu::Emulator>(options);
        std::string error;
        ASSERT_TRUE(emulator_->Start(&error)) << error;
    }

    // Declared before the emulator, so the directory is destroyed after it.
    qx::test::TestBridgeDir dir_;
    std::unique_ptr<qx::emu::Emulator> emulator_;
};

TEST_F(BridgeFallbackTest, NoDriverAndNoBridgeIsNoReceiver) {
    driver.script.openErrors["\\\\.\\QXUSB-0"] = ERROR_FILE_NOT_FOUND;
    EXPECT_EQ(device.Open(), 0);
    // One failed open is the whole record: with no device there is neither a probe nor a pipe
    // open.
    EXPECT_EQ(driver.Calls(), Lines{kOpenControl});
    device.Close();
}

TEST_F(BridgeFallbackTest, BridgeServesOnlyWhatTheDriverDoesNotHave) {
    Serve();
    struct Case {
        // The error given to every driver path, or 0 to let the opens succeed. Only "file not
        // found" may lead to the bridge; an error that means the device exists but is busy must
        // end in no receiver, although the emulator is being served.
        DWORD driverError;
        int opened;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, 1},
        {ERROR_ACCESS_DENIED, 0},      // the driver's receiver held by another handle
        {ERROR_SHARING_VIOLATION, 0},  // likewise
        {0, 1},                        // the driver's own receiver
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driverError);
        driver.script.openErrors.clear();
        if (c.driverError != 0) {
            driver.script.openErrors["\\\\.\\QXUSB-0"] = c.driverError;
            // The script looks up exact paths, so the pipes need entries of their own.
            driver.script.openErrors["\\\\.\\QXUSB-0\\PIPE01"] = c.driverError;
            driver.script.openErrors["\\\\.\\QXUSB-0\\PIPE00"] = c.driverError;
        }
        ASSERT_EQ(device.Open(), c.opened);
        // Made afresh for each case, so a failed open leaves the default text, "0.00.00", to
        // compare with.
        DeviceVersions versions;
        if (c.opened == 1) {
            EXPECT_EQ(device.QueryVersions(&versions), static_cast<int32_t>(VERSION_REPLY_SIZE));
        }
        device.Close();
        // The emulator runs 1.21.00; the fake driver answers 0x5A in every byte.
        const char* expected = c.driverError == ERROR_FILE_NOT_FOUND ? "1.21.00"
                               : c.opened != 0                       ? "23130.23130.23130"
                                                                     : "0.00.00";
        // Two bytes of 0x5A read as one number give 0x5A5A, which is 90 * 256 + 90 = 23130 in
        // either byte order. The text thus tells which receiver answered.
        EXPECT_EQ(versions.receiver.Text(), expected);
    }
}

}  // namespace
