// Device handles and transfers on Windows: the maker's driver first, as the system opens it;
// the user's bridge pipe only when the driver has no such device and that pipe exists.
#include "platform/os/device_io.h"

#include "bridge/bridge_wire.h"
#include "platform/os/bridge_dir.h"
#include "platform/os/win32/driver_io.h"
#include "platform/os/win32/pipe_client.h"

namespace qx::os {

using win32::Win32;

static_assert(kMaxTransferLength == bridge::kMaxBody);

DeviceHandle::DeviceHandle() = default;
DeviceHandle::DeviceHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DeviceHandle::DeviceHandle(DeviceHandle&& other) noexcept = default;

DeviceHandle::~DeviceHandle() {
    Close();
}

DeviceHandle& DeviceHandle::operator=(DeviceHandle&& other) noexcept {
    if (this != &other) {
        Close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

HandleValue DeviceHandle::Value() const {
    if (impl_ == nullptr) {
        return kInvalidHandleValue;
    }
    return impl_->bridge != nullptr ? impl_->bridge->Value()
                                    : reinterpret_cast<HandleValue>(impl_->file);
}

void DeviceHandle::Close() {
    if (impl_ != nullptr && impl_->bridge == nullptr) {
        win32::CloseDriver(*impl_);
    }
    impl_.reset();
}

DeviceHandle OpenDevice(const char* path, uint32_t access, uint32_t sharing, uint32_t flags) {
    // Only a device path is opened: never a file that happens to have such a name.
    bridge::DevicePath device;
    if (path == nullptr || !bridge::ParseDevicePath(path, &device)) {
        bridge::SetLastDeviceFailure({DeviceFailure::kNotDevicePath});
        return DeviceHandle();
    }
    auto impl = std::make_unique<DeviceHandle::Impl>();
    impl->flags = flags;
    DWORD error = ERROR_SUCCESS;
    impl->file = win32::OpenDriver(path, access, sharing, flags, &error);
    if (impl->file != INVALID_HANDLE_VALUE) {
        bridge::SetLastDeviceFailure({});
        return DeviceHandle(std::move(impl));
    }
    // A real receiver always wins: the bridge serves only what the driver does not have.
    if (!win32::IsNoSuchDevice(error)) {
        bridge::SetLastDeviceFailure(
            error == ERROR_SHARING_VIOLATION
                ? DeviceFailureReason{DeviceFailure::kRefused, ERROR_SHARING_VIOLATION}
                : DeviceFailureReason{DeviceFailure::kSystemError, 0, static_cast<int>(error)});
        return DeviceHandle();
    }
    // The bridge's handshake records its own outcome; a pipe that cannot be reached, none.
    bridge::SetLastDeviceFailure({DeviceFailure::kNothingServes});
    if (bridge::IsDeviceServed(device.name)) {
        impl->bridge = bridge::OpenPipeConnection(path, access, sharing, flags);
    }
    return impl->bridge != nullptr ? DeviceHandle(std::move(impl)) : DeviceHandle();
}

Transfer::Transfer() = default;

// A record whose transfer is still pending is detached: the bridge consumes its completion; the
// driver's is cancelled and awaited, and a record the driver never gives back is left to it.
Transfer::~Transfer() {
    if (event_ == nullptr) {
        return;
    }
    if (event_->bridge.connection != nullptr) {
        event_->bridge.connection->Detach(&event_->bridge);
    }
    if (!win32::AbandonDriverTransfer(*event_)) {
        event_.release();
    }
}

// An unnamed auto-reset event, not signalled: one for each transfer.
bool Transfer::CreateEvent() {
    if (event_ != nullptr) {
        return true;
    }
    HANDLE event = Win32().CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) {
        return false;
    }
    event_.reset(new Event);
    event_->event = event;
    return true;
}

void Transfer::EventDeleter::operator()(Event* event) const {
    Win32().CloseHandle(event->event);
    delete event;
}

bool Transfer::IsStarted() const {
    return event_ != nullptr && (event_->started || event_->bridge.started);
}
bool Transfer::IsComplete() const {
    return event_ != nullptr && (event_->complete || event_->bridge.complete);
}
uint32_t Transfer::Count() const {
    if (!IsComplete()) {
        return 0;
    }
    return event_->bridge.complete ? event_->bridge.count : event_->count;
}
uint32_t Transfer::Status() const {
    if (!IsComplete()) {
        return 0;
    }
    return event_->bridge.complete ? event_->bridge.status : event_->status;
}

namespace {

// The handle a transfer may start on, or null when the start is refused at once.
DeviceHandle::Impl* TransferHandle(DeviceHandle& handle, uint32_t length, Transfer* transfer) {
    DeviceHandle::Impl* impl = handle.GetImpl();
    if (impl == nullptr || (impl->flags & kOpenOverlapped) == 0 || transfer == nullptr ||
        !transfer->HasEvent() || transfer->IsStarted() || length > kMaxTransferLength) {
        return nullptr;
    }
    return impl;
}

bool Start(DeviceHandle& handle, bool write, void* buffer, uint32_t length, Transfer* transfer) {
    DeviceHandle::Impl* impl = TransferHandle(handle, length, transfer);
    if (impl == nullptr) {
        return false;
    }
    Transfer::Event& event = *transfer->GetEvent();
    if (impl->bridge == nullptr) {
        return win32::StartDriverTransfer(*impl, write, buffer, length, event);
    }
    return write ? impl->bridge->Start(bridge::kWrite, 0, 0, buffer, length, nullptr, length,
                                       event.bridge)
                 : impl->bridge->Start(bridge::kRead, length, 0, nullptr, 0, buffer, length,
                                       event.bridge);
}

}  // namespace

bool StartWrite(DeviceHandle& handle, const void* buffer, uint32_t length, Transfer* transfer) {
    return Start(handle, true, const_cast<void*>(buffer), length, transfer);
}

bool StartRead(DeviceHandle& handle, void* buffer, uint32_t length, Transfer* transfer) {
    return Start(handle, false, buffer, length, transfer);
}

WaitResult WaitForTransfer(Transfer& transfer, uint32_t timeoutMs) {
    if (!transfer.IsStarted()) {
        return WaitResult::kFailed;
    }
    Transfer::Event& event = *transfer.GetEvent();
    if (event.bridge.started) {
        if (event.bridge.complete) {
            return WaitResult::kSignalled;
        }
        bridge::Connection* connection = event.bridge.connection;
        return connection != nullptr ? connection->WaitFor(event.bridge, timeoutMs)
                                     : WaitResult::kFailed;
    }
    return win32::WaitDriverTransfer(event, timeoutMs);
}

bool CancelTransfers(DeviceHandle& handle) {
    DeviceHandle::Impl* impl = handle.GetImpl();
    if (impl == nullptr) {
        return false;
    }
    return impl->bridge != nullptr ? impl->bridge->CancelAll()
                                   : win32::CancelDriverTransfers(*impl);
}

bool DeviceControl(DeviceHandle& handle, uint32_t code, const void* in, uint32_t inLength,
                   void* out, uint32_t outLength, uint32_t* returned) {
    DeviceHandle::Impl* impl = handle.GetImpl();
    if (impl == nullptr || inLength > kMaxTransferLength || outLength > kMaxTransferLength ||
        (inLength > 0 && in == nullptr) || (outLength > 0 && out == nullptr)) {
        bridge::SetLastDeviceFailure({DeviceFailure::kSystemError, 0, ERROR_INVALID_PARAMETER});
        return false;
    }
    if (impl->bridge != nullptr) {
        return impl->bridge->Control(code, in, inLength, out, outLength, returned);
    }
    bool done = win32::DriverControl(*impl, code, in, inLength, out, outLength, returned);
    bridge::SetLastDeviceFailure(done ? DeviceFailureReason{}
                                      : DeviceFailureReason{DeviceFailure::kSystemError, 0,
                                                            static_cast<int>(GetLastError())});
    return done;
}

}  // namespace qx::os
