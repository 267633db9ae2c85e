// Device handles and transfers on top of the bridge client.
#include "platform/os/device_io.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include "platform/os/posix/bridge_client.h"
#include "platform/os/posix/bridge_syscalls.h"

namespace qx::os {

// The interface's bits and limits travel unchanged in the bridge's messages.
static_assert(kAccessRead == bridge::kAccessRead && kAccessWrite == bridge::kAccessWrite);
// These checks stop the build if a sharing bit ever differs between the interface and the bridge,
// since OpenDevice passes the caller's values on without translating them.
static_assert(kShareRead == bridge::kShareRead && kShareWrite == bridge::kShareWrite);
static_assert(kMaxTransferLength == bridge::kMaxBody);

// On Linux an open handle is one connection to the bridge server of its device.
struct DeviceHandle::Impl {
    // Not null in any Impl that OpenDevice builds, which is why Value() checks only impl_ before
    // it follows the pointer.
    std::unique_ptr<bridge::Connection> connection;
};

DeviceHandle::DeviceHandle() = default;
DeviceHandle::~DeviceHandle() = default;
// Moving takes impl_ out of the source, which then behaves like a handle that was never opened:
// Value() gives kInvalidHandleValue and the functions below refuse it.
DeviceHandle::DeviceHandle(DeviceHandle&& other) noexcept = default;
DeviceHandle& DeviceHandle::operator=(DeviceHandle&& other) noexcept = default;
DeviceHandle::DeviceHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HandleValue DeviceHandle::Value() const {
    return impl_ != nullptr ? impl_->connection->Value() : kInvalidHandleValue;
}

void DeviceHandle::Close() {
    // Destroys the Impl and with it the connection it owns; on a handle that is already empty this
    // does nothing.
    impl_.reset();
}

DeviceHandle OpenDevice(const char* path, uint32_t access, uint32_t sharing, uint32_t flags) {
    std::unique_ptr<bridge::Connection> connection =
        bridge::OpenSocketConnection(path, access, sharing, flags);
    if (connection == nullptr) {
        return DeviceHandle();
    }
    // The Impl is made only after the connection exists, so a failed open gives an empty handle
    // and not an Impl without a connection.
    auto impl = std::make_unique<DeviceHandle::Impl>();
    impl->connection = std::move(connection);
    return DeviceHandle(std::move(impl));
}

Transfer::Transfer() = default;

Transfer::~Transfer() {
    // A started transfer's connection still refers to the event, so it has to let go of it before
    // event_ frees the memory. An event with no connection has nothing to detach from.
    if (event_ != nullptr && event_->connection != nullptr) {
        event_->connection->Detach(event_.get());
    }
}

// The event's memory comes through the system-call table, so a test can make it run out.
bool Transfer::CreateEvent() {
    // An existing event is kept, so a repeated call succeeds without allocating and does not
    // disturb a transfer that uses it.
    if (event_ != nullptr) {
        return true;
    }
    void* memory = bridge::Sys().allocateEvent(sizeof(Event));
    if (memory == nullptr) {
        return false;
    }
    // Placement new builds the Event in memory that did not come from operator new, so a plain
    // delete must not be used on it; EventDeleter undoes the two steps separately.
    event_.reset(new (memory) Event);
    return true;
}

void Transfer::EventDeleter::operator()(Event* event) const {
    event->~Event();
    // The memory goes back through free, so whatever allocateEvent is set to must return memory
    // that free accepts.
    std::free(event);
}

bool Transfer::IsStarted() const {
    return event_ != nullptr && event_->started;
}
bool Transfer::IsComplete() const {
    return event_ != nullptr && event_->complete;
}
uint32_t Transfer::Count() const {
    // Gives 0 until the transfer is complete, so a 0 alone does not tell a pending transfer from
    // one that moved no bytes; IsComplete() does.
    return IsComplete() ? event_->count : 0;
}
uint32_t Transfer::Status() const {
    return IsComplete() ? event_->status : 0;
}

namespace {

bridge::Connection* ConnectionOf(const DeviceHandle& handle) {
    DeviceHandle::Impl* impl = handle.GetImpl();
    return impl != nullptr ? impl->connection.get() : nullptr;
}

// The connection a transfer may start on, or null when the start is refused at once.
bridge::Connection* TransferConnection(DeviceHandle& handle, uint32_t length, Transfer* transfer) {
    bridge::Connection* connection = ConnectionOf(handle);
    // The handle must be open and overlapped, and CreateEvent must have succeeded on the transfer
    // beforehand. A length of exactly kMaxBody is still accepted. Testing transfer for null before
    // HasEvent() lets callers pass a null transfer and get false.
    if (connection == nullptr || !connection->Overlapped() || transfer == nullptr ||
        !transfer->HasEvent() || length > bridge::kMaxBody) {
        return nullptr;
    }
    return connection;
}

}  // namespace

bool StartWrite(DeviceHandle& handle, const void* buffer, uint32_t length, Transfer* transfer) {
    bridge::Connection* connection = TransferConnection(handle, length, transfer);
    // The && keeps *transfer from being dereferenced unless TransferConnection has accepted it. A
    // write hands over buffer as the data to send and null as the place to receive into.
    return connection != nullptr && connection->Start(bridge::kWrite, 0, 0, buffer, length, nullptr,
                                                      length, *transfer->GetEvent());
}

bool StartRead(DeviceHandle& handle, void* buffer, uint32_t length, Transfer* transfer) {
    bridge::Connection* connection = TransferConnection(handle, length, transfer);
    // The reverse of StartWrite: no data to send, the wanted length given as a number in the
    // request, and buffer as the place to receive into.
    return connection != nullptr && connection->Start(bridge::kRead, length, 0, nullptr, 0, buffer,
                                                      length, *transfer->GetEvent());
}

WaitResult WaitForTransfer(Transfer& transfer, uint32_t timeoutMs) {
    // Also covers a transfer without an event, so GetEvent() can be dereferenced below.
    if (!transfer.IsStarted()) {
        return WaitResult::kFailed;
    }
    const Transfer::Event& event = *transfer.GetEvent();
    // A finished transfer is answered from its own event, whatever the timeout; the connection is
    // needed only while the transfer is pending.
    if (event.complete) {
        return WaitResult::kSignalled;
    }
    return event.connection->WaitFor(event, timeoutMs);
}

bool CancelTransfers(DeviceHandle& handle) {
    bridge::Connection* connection = ConnectionOf(handle);
    return connection != nullptr && connection->CancelAll();
}

bool DeviceControl(DeviceHandle& handle, uint32_t code, const void* in, uint32_t inLength,
                   void* out, uint32_t outLength, uint32_t* returned) {
    bridge::Connection* connection = ConnectionOf(handle);
    // A null buffer is accepted only together with a length of 0. Unlike the transfers, a control
    // request does not need an overlapped handle.
    if (connection == nullptr || inLength > bridge::kMaxBody || outLength > bridge::kMaxBody ||
        (inLength > 0 && in == nullptr) || (outLength > 0 && out == nullptr)) {
        // No request was sent, so the failure is recorded here as EINVAL; *returned is left as it
        // was.
        bridge::SetLastDeviceFailure({DeviceFailure::kSystemError, 0, EINVAL});
        return false;
    }
    return connection->Control(code, in, inLength, out, outLength, returned);
}

}  // namespace qx::os
