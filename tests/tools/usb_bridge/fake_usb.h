// A scripted USB backend for the bridge's tests: devices with given descriptors that expect
// given bulk transfers and answer them with canned data, errors or stalls (or hold them until
// cancelled); an unexpected transfer fails the test. Completions come from the fake's own
// event thread, as libusb's do.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/quenstral-usb-bridge/usb_backend.h"

namespace qx::test {

using usbbridge::UsbResult;

// One transfer a device expects on an endpoint, and how it ends.
struct ExpectedTransfer {
    uint8_t endpoint = 0;
    std::vector<uint8_t> out;  // OUT: the bytes expected
    uint32_t inLength = 0;     // IN: the length expected
    UsbResult result = UsbResult::kCompleted;
    std::vector<uint8_t> answer;  // IN: the bytes delivered
    int64_t actual = -1;          // OUT: the count reported (-1: all of out)
    bool hold = false;            // stays pending until cancelled or unplugged
    bool refuse = false;          // the submit itself fails with result
};

ExpectedTransfer Out(uint8_t endpoint, std::vector<uint8_t> bytes);
ExpectedTransfer In(uint8_t endpoint, uint32_t length, std::vector<uint8_t> answer);
ExpectedTransfer Held(uint8_t endpoint, uint32_t inLength = 0, std::vector<uint8_t> out = {});

// Descriptors of a receiver with one interface and bulk endpoints in the given order.
usbbridge::UsbDescriptors ReceiverDescriptors(uint16_t vendorId, uint16_t productId,
                                              std::vector<uint8_t> endpoints,
                                              uint8_t interfaceNumber = 0);

class FakeUsbDevice : public std::enable_shared_from_this<FakeUsbDevice> {
  public:
    explicit FakeUsbDevice(usbbridge::UsbDescriptors descriptors);
    // Fails the test for transfers expected but never made.
    ~FakeUsbDevice();
    FakeUsbDevice(const FakeUsbDevice&) = delete;
    FakeUsbDevice& operator=(const FakeUsbDevice&) = delete;

    void Expect(ExpectedTransfer transfer);
    void SetClaimResult(UsbResult result);
    void SetResetResult(UsbResult result);
    // Pending transfers end with kNoDevice; everything later fails with it.
    void Unplug();

    // What happened, one entry each: "claim 0", "release 0", "submit 0x81 72", "cancel 0x81",
    // "clear-halt 0x81", "reset", "closed".
    std::vector<std::string> Log() const;
    // Waits (up to 10 s) until entry has been logged.
    bool WaitFor(const std::string& entry) const;
    size_t Pending() const;
    bool WaitPending(size_t count) const;

    // A handle on this device, as a backend's Open gives it (the device must be in a
    // shared_ptr).
    std::unique_ptr<usbbridge::UsbDeviceHandle> OpenHandle();

    // The handle's operations.
    const usbbridge::UsbDescriptors& Descriptors() const { return descriptors_; }
    UsbResult ClaimInterface(uint8_t number, std::string* error);
    void ReleaseInterface(uint8_t number);
    UsbResult SubmitBulk(uint8_t endpoint, std::vector<uint8_t> data, uint64_t tag,
                         usbbridge::TransferDone done);
    void Cancel(uint64_t tag);
    UsbResult ClearHalt(uint8_t endpoint);
    UsbResult ResetDevice();
    void HandleClosed();

  private:
    struct Transfer {
        uint8_t endpoint = 0;
        usbbridge::TransferDone done;
        ExpectedTransfer script;
        bool cancelled = false;
        bool queued = false;
    };

    void AddLog(const std::string& entry);
    void Queue(uint64_t tag, UsbResult result);
    void CheckNoneCancelledOn(uint8_t endpoint, const char* what);
    static uint32_t Actual(const Transfer& transfer, UsbResult result);
    void RunEvents();

    const usbbridge::UsbDescriptors descriptors_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<ExpectedTransfer> expected_;
    std::map<uint64_t, Transfer> pending_;
    std::deque<std::pair<uint64_t, UsbResult>> deliveries_;
    std::vector<std::string> log_;
    UsbResult claimResult_ = UsbResult::kCompleted;
    UsbResult resetResult_ = UsbResult::kCompleted;
    bool unplugged_ = false;
    bool stopping_ = false;
    int inCallback_ = 0;
    std::thread events_;
};

// A backend whose devices a test attaches and detaches.
class FakeUsbBackend : public usbbridge::UsbBackend {
  public:
    bool StartWatch(uint16_t vendorId, uint16_t productId, usbbridge::HotplugSink sink,
                    std::string* error) override;
    void StopWatch() override;
    usbbridge::OpenResult Open(uint64_t key) override;

    void Attach(uint64_t key, std::shared_ptr<FakeUsbDevice> device);
    // Unplugs the device, then reports that it left.
    void Detach(uint64_t key);
    // The next opens fail with error.
    void SetOpenError(usbbridge::OpenError error);

  private:
    void Report(usbbridge::HotplugEvent::Kind kind, uint64_t key);

    std::mutex mutex_;
    std::map<uint64_t, std::shared_ptr<FakeUsbDevice>> devices_;
    usbbridge::HotplugSink sink_;
    uint16_t vendorId_ = 0;
    uint16_t productId_ = 0;
    usbbridge::OpenError openError_ = usbbridge::OpenError::kNone;
};

}  // namespace qx::test
