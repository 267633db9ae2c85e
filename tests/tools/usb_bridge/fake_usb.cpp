// The scripted USB backend: expectations matched per endpoint in order, completions delivered
// on the fake's event thread, and checks that no transfer outlives a cancel or the handle.
#include "tests/tools/usb_bridge/fake_usb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tools/quenstral-usb-bridge/pipe_map.h"

namespace qx::test {

using usbbridge::EndpointText;
using usbbridge::HotplugEvent;
using usbbridge::OpenError;
using usbbridge::OpenResult;
using usbbridge::UsbDescriptors;
using usbbridge::UsbDeviceHandle;

namespace {

// Plays the part of a USB bus for the bridge, following a script that the test supplies.
// FakeUsbBackend keeps devices by key, reports arrivals and departures to the sink, and opens
// handles that forward to a shared FakeUsbDevice. A submitted transfer takes the first expectation
// for its endpoint, waits in pending_, moves through deliveries_ when its result is known, and is
// completed on the device's event thread. One mutex guards the device's changing state, and
// changed_ wakes the event thread, the waiting tests and a closing handle. Expectations must be
// set before the transfers they describe.
constexpr auto kWaitLimit = std::chrono::seconds(10);

class FakeHandle : public UsbDeviceHandle {
  public:
    explicit FakeHandle(std::shared_ptr<FakeUsbDevice> device) : device_(std::move(device)) {}
    // Blocks until the device has no pending transfer and no running completion. Destroying the
    // handle inside a completion would therefore wait for itself.
    ~FakeHandle() override { device_->HandleClosed(); }
    const UsbDescriptors& Descriptors() const override { return device_->Descriptors(); }
    UsbResult ClaimInterface(uint8_t number, std::string* error) override {
        return device_->ClaimInterface(number, error);
    }
    void ReleaseInterface(uint8_t number) override { device_->ReleaseInterface(number); }
    UsbResult SubmitBulk(uint8_t endpoint, std::vector<uint8_t> data, uint64_t tag,
                         usbbridge::TransferDone done) override {
        return device_->SubmitBulk(endpoint, std::move(data), tag, std::move(done));
    }
    void Cancel(uint64_t tag) override { device_->Cancel(tag); }
    UsbResult ClearHalt(uint8_t endpoint) override { return device_->ClearHalt(endpoint); }
    UsbResult ResetDevice() override { return device_->ResetDevice(); }

  private:
    std::shared_ptr<FakeUsbDevice> device_;
};

}  // namespace

ExpectedTransfer Out(uint8_t endpoint, std::vector<uint8_t> bytes) {
    ExpectedTransfer transfer;
    transfer.endpoint = endpoint;
    transfer.out = std::move(bytes);
    return transfer;
}

// length is what the bridge must ask for, and answer is what it gets. In(0x81, 64, two bytes)
// scripts a short read that reports 2.
ExpectedTransfer In(uint8_t endpoint, uint32_t length, std::vector<uint8_t> answer) {
    ExpectedTransfer transfer;
    transfer.endpoint = endpoint;
    transfer.inLength = length;
    transfer.answer = std::move(answer);
    return transfer;
}

// Set inLength for an IN endpoint or out for an OUT endpoint; SubmitBulk compares just the one
// that fits the direction. The transfer stays pending until Cancel, Unplug or the closing of the
// handle queues a result.
ExpectedTransfer Held(uint8_t endpoint, uint32_t inLength, std::vector<uint8_t> out) {
    ExpectedTransfer transfer;
    transfer.endpoint = endpoint;
    transfer.inLength = inLength;
    transfer.out = std::move(out);
    transfer.hold = true;
    return transfer;
}

UsbDescriptors ReceiverDescriptors(uint16_t vendorId, uint16_t productId,
                                   std::vector<uint8_t> endpoints, uint8_t interfaceNumber) {
    UsbDescriptors descriptors;
    // The ids are stored low byte first, so vendor 0x1a2b becomes 0x2b, 0x1a.
    descriptors.device = {18,
                          1,
                          0x00,
                          0x02,
                          0xff,
                          0,
                          0,
                          64,
                          static_cast<uint8_t>(vendorId),
                          static_cast<uint8_t>(vendorId >> 8),
                          static_cast<uint8_t>(productId),
                          static_cast<uint8_t>(productId >> 8),
                          0x01,
                          0x01,
                          1,
                          2,
                          3,
                          1};
    usbbridge::UsbInterfaceInfo interface;
    interface.number = interfaceNumber;
    // The order given is kept, because pipes without an override are numbered in descriptor order.
    for (uint8_t address : endpoints) {
        interface.endpoints.push_back({address, usbbridge::kTransferTypeBulk, 64});
    }
    descriptors.interfaces.push_back(interface);
    return descriptors;
}

// events_ is the last member declared, so the mutex, queues and flags that RunEvents uses exist
// before the thread starts.
FakeUsbDevice::FakeUsbDevice(UsbDescriptors descriptors)
    : descriptors_(std::move(descriptors)), events_([this] { RunEvents(); }) {}

FakeUsbDevice::~FakeUsbDevice() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
        for (const ExpectedTransfer& left : expected_) {
            ADD_FAILURE() << "expected a transfer on " << EndpointText(left.endpoint)
                          << " that never came";
        }
    }
    // Joined after the lock is released, since the event thread needs the mutex to wake, deliver
    // what is still queued and return.
    events_.join();
}

void FakeUsbDevice::Expect(ExpectedTransfer transfer) {
    std::lock_guard lock(mutex_);
    expected_.push_back(std::move(transfer));
}

void FakeUsbDevice::SetClaimResult(UsbResult result) {
    std::lock_guard lock(mutex_);
    claimResult_ = result;
}

void FakeUsbDevice::SetResetResult(UsbResult result) {
    std::lock_guard lock(mutex_);
    resetResult_ = result;
}

void FakeUsbDevice::Unplug() {
    std::lock_guard lock(mutex_);
    unplugged_ = true;
    // Transfers already queued keep the result they have; queueing a tag twice would deliver it
    // twice. Queue finds an existing entry here, so the map does not change during the loop.
    for (auto& [tag, transfer] : pending_) {
        if (!transfer.queued) {
            Queue(tag, UsbResult::kNoDevice);
        }
    }
}

std::vector<std::string> FakeUsbDevice::Log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

// Searches the whole log, so an entry written before the call satisfies it at once. Returns false
// if the time runs out.
bool FakeUsbDevice::WaitFor(const std::string& entry) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(
        lock, kWaitLimit, [&] { return std::find(log_.begin(), log_.end(), entry) != log_.end(); });
}

size_t FakeUsbDevice::Pending() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

// Waits for exactly count. A transfer leaves pending_ just before its completion runs, so a count
// of 0 does not prove that the completion has returned.
bool FakeUsbDevice::WaitPending(size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return pending_.size() == count; });
}

std::unique_ptr<UsbDeviceHandle> FakeUsbDevice::OpenHandle() {
    return std::make_unique<FakeHandle>(shared_from_this());
}

UsbResult FakeUsbDevice::ClaimInterface(uint8_t number, std::string* error) {
    std::lock_guard lock(mutex_);
    AddLog("claim " + std::to_string(number));
    // Being unplugged takes precedence over the scripted claim result.
    UsbResult result = unplugged_ ? UsbResult::kNoDevice : claimResult_;
    if (result != UsbResult::kCompleted) {
        *error = "another program holds it";
    }
    return result;
}

void FakeUsbDevice::ReleaseInterface(uint8_t number) {
    std::lock_guard lock(mutex_);
    AddLog("release " + std::to_string(number));
}

// Checks a transfer against its script and either refuses it on the spot or makes it pending. For
// an IN endpoint the size of data is the length requested. A mismatch fails the test but the
// transfer still goes on as scripted. The tag must not belong to a transfer that is still pending,
// as it would replace that entry.
UsbResult FakeUsbDevice::SubmitBulk(uint8_t endpoint, std::vector<uint8_t> data, uint64_t tag,
                                    usbbridge::TransferDone done) {
    std::lock_guard lock(mutex_);
    AddLog("submit " + EndpointText(endpoint) + " " + std::to_string(data.size()));
    CheckNoneCancelledOn(endpoint, "a transfer started");
    if (unplugged_) {
        return UsbResult::kNoDevice;
    }
    // The first expectation for this endpoint wins, so order counts within an endpoint while
    // different endpoints may interleave freely.
    auto next = std::find_if(expected_.begin(), expected_.end(),
                             [&](const ExpectedTransfer& e) { return e.endpoint == endpoint; });
    if (next == expected_.end()) {
        ADD_FAILURE() << "unexpected transfer on " << EndpointText(endpoint) << " of "
                      << data.size() << " bytes";
        return UsbResult::kError;
    }
    ExpectedTransfer script = std::move(*next);
    expected_.erase(next);
    if ((endpoint & usbbridge::kEndpointIn) != 0) {
        EXPECT_EQ(data.size(), script.inLength) << "IN length on " << EndpointText(endpoint);
    } else {
        EXPECT_EQ(data, script.out) << "OUT bytes on " << EndpointText(endpoint);
    }
    // A refused submit is answered by the return value alone: nothing becomes pending and done is
    // not called.
    if (script.refuse) {
        return script.result;
    }
    // Copied out first because script is moved into pending_ on the next line.
    bool hold = script.hold;
    pending_[tag] = Transfer{endpoint, std::move(done), std::move(script)};
    if (!hold) {
        Queue(tag, pending_[tag].script.result);
    }
    changed_.notify_all();
    // Means accepted, not finished. The scripted result, even an error, comes through done, which
    // may run as soon as the lock is dropped and so before the caller has looked at this value.
    return UsbResult::kCompleted;
}

void FakeUsbDevice::Cancel(uint64_t tag) {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(tag);
    if (it == pending_.end()) {
        return;
    }
    AddLog("cancel " + EndpointText(it->second.endpoint));
    // Marked even when a result is already queued: that result stands, but the endpoint may not be
    // used again until it has been delivered.
    it->second.cancelled = true;
    if (!it->second.queued) {
        Queue(tag, UsbResult::kCancelled);
    }
}

UsbResult FakeUsbDevice::ClearHalt(uint8_t endpoint) {
    std::lock_guard lock(mutex_);
    AddLog("clear-halt " + EndpointText(endpoint));
    CheckNoneCancelledOn(endpoint, "the halt was cleared");
    return unplugged_ ? UsbResult::kNoDevice : UsbResult::kCompleted;
}

UsbResult FakeUsbDevice::ResetDevice() {
    std::lock_guard lock(mutex_);
    AddLog("reset");
    return resetResult_;
}

void FakeUsbDevice::HandleClosed() {
    std::unique_lock lock(mutex_);
    // Logged before the wait below, so a test that sees "closed" cannot assume that the close has
    // finished.
    AddLog("closed");
    EXPECT_TRUE(pending_.empty()) << "the handle was closed with transfers in flight";
    for (auto& [tag, transfer] : pending_) {
        if (!transfer.queued) {
            Queue(tag, UsbResult::kCancelled);
        }
    }
    changed_.wait(lock, [this] { return pending_.empty() && inCallback_ == 0; });
}

void FakeUsbDevice::AddLog(const std::string& entry) {
    log_.push_back(entry);
    changed_.notify_all();
}

// Fixes the result but leaves the transfer in pending_ until the event thread takes it. The caller
// holds mutex_ and makes sure that the tag is pending and not yet queued.
void FakeUsbDevice::Queue(uint64_t tag, UsbResult result) {
    pending_[tag].queued = true;
    deliveries_.emplace_back(tag, result);
    changed_.notify_all();
}

// A transfer the bridge cancelled must have ended before the endpoint is used again.
void FakeUsbDevice::CheckNoneCancelledOn(uint8_t endpoint, const char* what) {
    for (const auto& [tag, transfer] : pending_) {
        EXPECT_FALSE(transfer.endpoint == endpoint && transfer.cancelled)
            << what << " on " << EndpointText(endpoint)
            << " while a cancelled transfer there had not ended";
    }
}

// The count a transfer reports: an IN its answer's length, an OUT all its bytes on success
// unless the script says otherwise; nothing when it was cancelled or unplugged.
uint32_t FakeUsbDevice::Actual(const Transfer& transfer, UsbResult result) {
    const ExpectedTransfer& script = transfer.script;
    // A result other than the scripted one came from Cancel, Unplug or the closing handle.
    if (result != script.result) {
        return 0;
    }
    if ((transfer.endpoint & usbbridge::kEndpointIn) != 0) {
        return static_cast<uint32_t>(script.answer.size());
    }
    // With five OUT bytes, actual = 3 reports 3. Left at -1, it reports 5 for kCompleted and 0 for
    // kError.
    if (script.actual >= 0) {
        return static_cast<uint32_t>(script.actual);
    }
    return result == UsbResult::kCompleted ? static_cast<uint32_t>(script.out.size()) : 0;
}

void FakeUsbDevice::RunEvents() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || !deliveries_.empty(); });
        // Checked in place of stopping_, so results queued before the stop are still delivered.
        if (deliveries_.empty()) {
            return;
        }
        auto [tag, result] = deliveries_.front();
        deliveries_.pop_front();
        Transfer transfer = std::move(pending_[tag]);
        // Once its completion runs, a transfer has ended on the bus, as with libusb.
        pending_.erase(tag);
        // Raised under the same lock that erased the transfer, so HandleClosed cannot see an empty
        // pending_ and miss the completion about to run.
        ++inCallback_;
        uint32_t actual = Actual(transfer, result);
        bool in = (transfer.endpoint & usbbridge::kEndpointIn) != 0;
        // The mutex is not recursive; releasing it lets done submit or cancel another transfer.
        lock.unlock();
        // The answer belongs to the local transfer, so the pointer is good until done returns.
        transfer.done(result, actual, in ? transfer.script.answer.data() : nullptr);
        lock.lock();
        --inCallback_;
        changed_.notify_all();
    }
}

bool FakeUsbBackend::StartWatch(uint16_t vendorId, uint16_t productId, usbbridge::HotplugSink sink,
                                std::string*) {
    std::vector<uint64_t> present;
    {
        std::lock_guard lock(mutex_);
        vendorId_ = vendorId;
        productId_ = productId;
        sink_ = std::move(sink);
        for (const auto& [key, device] : devices_) {
            present.push_back(key);
        }
    }
    // Report takes the same mutex, so the keys are collected first and reported after the lock is
    // gone. Devices attached earlier are thus announced before StartWatch returns.
    for (uint64_t key : present) {
        Report(HotplugEvent::Kind::kArrived, key);
    }
    return true;
}

// Report calls the sink under this mutex, so no sink call is still running once StopWatch returns.
void FakeUsbBackend::StopWatch() {
    std::lock_guard lock(mutex_);
    sink_ = nullptr;
}

OpenResult FakeUsbBackend::Open(uint64_t key) {
    std::lock_guard lock(mutex_);
    OpenResult opened;
    auto it = devices_.find(key);
    if (openError_ != OpenError::kNone || it == devices_.end()) {
        // An absent device gives kGone even when another error has been set.
        opened.error = it == devices_.end() ? OpenError::kGone : openError_;
        opened.detail = "refused by the test";
        return opened;
    }
    opened.handle = it->second->OpenHandle();
    return opened;
}

void FakeUsbBackend::Attach(uint64_t key, std::shared_ptr<FakeUsbDevice> device) {
    {
        std::lock_guard lock(mutex_);
        devices_[key] = std::move(device);
    }
    Report(HotplugEvent::Kind::kArrived, key);
}

void FakeUsbBackend::Detach(uint64_t key) {
    std::shared_ptr<FakeUsbDevice> device;
    {
        std::lock_guard lock(mutex_);
        // An unknown key yields a null pointer and an entry that is erased at once; the departure
        // is reported all the same.
        device = devices_[key];
        devices_.erase(key);
    }
    if (device) {
        device->Unplug();
    }
    Report(HotplugEvent::Kind::kLeft, key);
}

// Stays in force for later opens until it is set back to kNone.
void FakeUsbBackend::SetOpenError(OpenError error) {
    std::lock_guard lock(mutex_);
    openError_ = error;
}

void FakeUsbBackend::Report(HotplugEvent::Kind kind, uint64_t key) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(key);
    // A device that left is no longer in the map, so its ids cannot be compared and the report
    // goes through.
    bool matches = it == devices_.end() || (it->second->Descriptors().VendorId() == vendorId_ &&
                                            it->second->Descriptors().ProductId() == productId_);
    if (sink_ && matches) {
        // The sink runs with the mutex held and must not call back into the backend on this
        // thread.
        sink_(HotplugEvent{kind, key, "bus 1 device " + std::to_string(key)});
    }
}

}  // namespace qx::test
