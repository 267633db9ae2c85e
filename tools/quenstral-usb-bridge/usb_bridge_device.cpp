// The bridge's requests on a USB receiver: opens claim the interface, pipe transfers go to the
// mapped bulk endpoints, device controls answer from descriptors or reset the device.
#include "tools/quenstral-usb-bridge/usb_bridge_device.h"

#include <algorithm>

#include "bridge/bridge_wire.h"
#include "tools/quenstral-usb-bridge/transfer_table.h"

namespace qx::usbbridge {

namespace wire = qx::os::bridge;
using os::bridge::AbortedRequest;
using os::bridge::BridgeHandle;
using os::bridge::BridgeRequest;

namespace {

std::string HandleName(const BridgeHandle& handle) {
    return handle.IsControl() ? "control" : handle.pipe;
}

}  // namespace

uint32_t BridgeStatus(UsbResult result) {
    switch (result) {
        case UsbResult::kCompleted:
            return wire::kSuccess;
        case UsbResult::kCancelled:
            return wire::kAborted;
        case UsbResult::kNoDevice:
            return wire::kNotConnected;
        case UsbResult::kBusy:
            return wire::kSharingViolation;
        default:
            return wire::kDeviceError;
    }
}

UsbBridgeDevice::UsbBridgeDevice(UsbDeviceHandle* usb, DeviceSetup setup)
    : usb_(usb),
      setup_(std::move(setup)),
      transfers_(std::make_shared<TransferTable>(usb, setup_.trace)) {}

UsbBridgeDevice::~UsbBridgeDevice() {
    Shutdown();
}

void UsbBridgeDevice::Shutdown() {
    transfers_->Refuse();
    if (!transfers_->Cancel(0, true)) {
        Log("transfers still in flight after the receiver was given up");
    }
    std::lock_guard lock(mutex_);
    if (claimed_ && !shutDown_) {
        usb_->ReleaseInterface(setup_.interfaceNumber);
    }
    claimed_ = false;
    shutDown_ = true;
}

uint32_t UsbBridgeDevice::Open(const BridgeHandle& handle, uint32_t, uint32_t) {
    uint32_t status = wire::kSuccess;
    if (!handle.IsControl()) {
        status = setup_.pipes.count(handle.pipe) != 0 ? wire::kSuccess : wire::kNotFound;
    } else {
        std::string error;
        UsbResult claimed = usb_->ClaimInterface(setup_.interfaceNumber, &error);
        status = BridgeStatus(claimed);
        if (claimed == UsbResult::kCompleted) {
            std::lock_guard lock(mutex_);
            claimed_ = true;
        } else {
            Log("cannot claim interface " + std::to_string(setup_.interfaceNumber) +
                " of the receiver: " + error);
        }
    }
    Trace(handle, "open", status);
    return status;
}

void UsbBridgeDevice::OpenRefused(const BridgeHandle& handle, uint32_t status) {
    Trace(handle, "open", status);
}

void UsbBridgeDevice::Close(const BridgeHandle& handle) {
    if (!handle.IsControl()) {
        transfers_->Cancel(handle.connection, false);
        Trace(handle, "close", wire::kSuccess);
        return;
    }
    // The interface goes back only once no transfer of any pipe is left on it.
    transfers_->Cancel(0, true);
    bool release = false;
    {
        std::lock_guard lock(mutex_);
        release = claimed_;
        claimed_ = false;
    }
    if (release) {
        usb_->ReleaseInterface(setup_.interfaceNumber);
    }
    Trace(handle, "close", wire::kSuccess);
}

void UsbBridgeDevice::Write(BridgeRequest request, const uint8_t* data, size_t length) {
    if (const UsbEndpointInfo* endpoint = PipeEndpoint(request, false)) {
        transfers_->Start(request, *endpoint, std::vector<uint8_t>(data, data + length));
    }
}

void UsbBridgeDevice::Read(BridgeRequest request) {
    const UsbEndpointInfo* endpoint = PipeEndpoint(request, true);
    if (endpoint == nullptr) {
        return;
    }
    if (request.Asked() == 0) {
        request.Complete(wire::kSuccess, 0);
        return;
    }
    transfers_->Start(request, *endpoint, std::vector<uint8_t>(request.Asked()));
}

// The endpoint that serves request's pipe in that direction; null when the request has been
// completed with the reason it cannot go out.
const UsbEndpointInfo* UsbBridgeDevice::PipeEndpoint(const BridgeRequest& request, bool in) {
    BridgeRequest failed = request;
    const BridgeHandle& handle = request.Handle();
    if (handle.IsControl()) {
        failed.Complete(wire::kNotSupported, 0);
        return nullptr;
    }
    auto pipe = setup_.pipes.find(handle.pipe);
    if (pipe == setup_.pipes.end()) {
        failed.Complete(wire::kNotFound, 0);
        return nullptr;
    }
    std::unique_lock lock(mutex_);
    if (pipe->second.IsIn() != in) {
        bool first = warnedPipes_.insert(handle.pipe).second;
        lock.unlock();
        if (first) {
            Log(handle.pipe + " is endpoint " + EndpointText(pipe->second.address) +
                (in ? " (OUT) but was asked to read" : " (IN) but was asked to write") +
                "; map the pipe to the right endpoint with --pipe");
        }
        failed.Complete(wire::kInvalidParameter, 0);
        return nullptr;
    }
    if (!claimed_) {
        lock.unlock();
        failed.Complete(wire::kAccessDenied, 0);
        return nullptr;
    }
    return &pipe->second;
}

void UsbBridgeDevice::Control(BridgeRequest request, uint32_t code, const uint8_t*, size_t) {
    const BridgeHandle& handle = request.Handle();
    if (handle.IsControl() && code == wire::kControlResetDevice) {
        ResetDevice(request);
        return;
    }
    uint32_t status = wire::kNotSupported;
    if (handle.IsControl() && code == wire::kControlQueryInfo) {
        // What a driver's buffered answer looks like: the descriptor, then zeros.
        std::vector<uint8_t> answer(request.Asked(), 0);
        const auto& descriptor = usb_->Descriptors().device;
        std::copy_n(descriptor.begin(), std::min(answer.size(), descriptor.size()), answer.begin());
        status = wire::kSuccess;
        request.Complete(status, request.Asked(), answer.data());
    } else {
        request.Complete(status, 0);
    }
    Trace(handle, "control", status, code);
}

void UsbBridgeDevice::ResetDevice(BridgeRequest request) {
    // Transfers would end anyway as the device resets; ending them first keeps the order clear.
    transfers_->Cancel(0, true);
    UsbResult reset = usb_->ResetDevice();
    uint32_t status = BridgeStatus(reset);
    if (reset != UsbResult::kCompleted) {
        Log(std::string("resetting the receiver failed: ") + UsbResultName(reset));
    }
    request.Complete(status, 0);
    Trace(request.Handle(), "control", status, wire::kControlResetDevice);
}

void UsbBridgeDevice::Cancelled(const BridgeHandle& handle, uint32_t code,
                                const std::vector<AbortedRequest>&) {
    const char* op = code == wire::kControlResetPipe ? "reset" : "cancel";
    // No transfer that the client saw aborted may still be running when the next one starts.
    if (!handle.IsControl() && !transfers_->Cancel(handle.connection, true)) {
        Log(handle.pipe + ": cancelled transfers did not end within " +
            std::to_string(kCancelWaitMs) + " ms");
    }
    auto pipe = setup_.pipes.find(handle.pipe);
    bool claimed = false;
    {
        std::lock_guard lock(mutex_);
        claimed = claimed_;
    }
    if (code == wire::kControlResetPipe && claimed && pipe != setup_.pipes.end()) {
        UsbResult cleared = usb_->ClearHalt(pipe->second.address);
        if (cleared != UsbResult::kCompleted) {
            Log(handle.pipe + ": clearing the halt of endpoint " +
                EndpointText(pipe->second.address) + " failed: " + UsbResultName(cleared));
        }
    }
    Trace(handle, op, wire::kSuccess, code == 0 ? std::nullopt : std::optional<uint32_t>(code));
}

void UsbBridgeDevice::Trace(const BridgeHandle& handle, const char* op, uint32_t status,
                            std::optional<uint32_t> code) {
    if (setup_.trace == nullptr) {
        return;
    }
    TraceEntry entry;
    entry.handle = HandleName(handle);
    entry.op = op;
    entry.code = code;
    entry.status = status;
    auto pipe = setup_.pipes.find(handle.pipe);
    if (!handle.IsControl() && pipe != setup_.pipes.end()) {
        entry.endpoint = pipe->second.address;
    }
    setup_.trace->Add(entry);
}

void UsbBridgeDevice::Log(const std::string& line) const {
    if (setup_.log) {
        setup_.log(line);
    }
}

}  // namespace qx::usbbridge
