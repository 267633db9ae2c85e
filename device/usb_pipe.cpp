// UsbPipe: opening a pipe of the driver and its time-limited transfers.
#include "device/usb_pipe.h"

#include <atomic>

#include "device/usb_device.h"

using qx::os::DeviceHandle;
using qx::os::Transfer;

namespace {

// How long a read abandoned by ReadWaiting may take to complete after its pipe reset. The
// bridge completes it before it answers the reset; a kernel driver within a few ms.
constexpr uint32_t kAbandonedReadSettleMs = 1000;

std::atomic<UsbTransferWatch> gTransferWatch{nullptr};

// Starts one transfer and waits up to timeoutMs: the byte count, or a negative code.
template <typename StartFn>
int32_t StartAndWait(UsbPipe& pipe, uint32_t timeoutMs, StartFn start) {
    Transfer transfer;
    if (!transfer.CreateEvent()) {
        return USB_NO_EVENT;
    }
    if (!start(pipe.handle, &transfer)) {
        return USB_REFUSED;
    }
    if (qx::os::WaitForTransfer(transfer, timeoutMs) != qx::os::WaitResult::kSignalled) {
        return USB_TIMED_OUT;
    }
    return static_cast<int32_t>(transfer.Count());
}

// On a time-out the record is already gone when the pipe is reset, so the abandoned
// transfer's completion (which the reset brings about) writes nothing into the buffer.
template <typename StartFn>
int32_t RunTransfer(UsbPipe& pipe, bool write, uint32_t length, uint32_t timeoutMs, StartFn start) {
    if (UsbTransferWatch watch = gTransferWatch.load()) {
        watch(write, length, timeoutMs);
    }
    if (!pipe.handle.IsValid()) {
        return USB_NOT_OPEN;
    }
    int32_t result = StartAndWait(pipe, timeoutMs, start);
    if (result == USB_TIMED_OUT) {
        pipe.Reset();
    }
    return result;
}

}  // namespace

void SetUsbTransferWatch(UsbTransferWatch watch) {
    gTransferWatch.store(watch);
}

UsbPipe::UsbPipe() = default;

UsbPipe::~UsbPipe() {
    handle.Close();
}

qx::os::HandleValue UsbPipe::Open(const char* path) {
    handle = qx::os::OpenDevice(path, qx::os::kAccessRead | qx::os::kAccessWrite,
                                qx::os::kShareRead | qx::os::kShareWrite, qx::os::kOpenOverlapped);
    return handle.Value();
}

void UsbPipe::Close() {
    handle.Close();
}

void UsbPipe::Reset() {
    if (handle.IsValid()) {
        qx::os::DeviceControl(handle, IOCTL_RESET_PIPE, nullptr, 0, nullptr, 0, nullptr);
    }
}

void UsbPipe::Abort() {
    if (handle.IsValid()) {
        qx::os::CancelTransfers(handle);
    }
}

int32_t UsbPipe::Write(const void* buffer, uint32_t length, uint32_t timeoutMs) {
    return RunTransfer(*this, true, length, timeoutMs, [&](DeviceHandle& h, Transfer* transfer) {
        return qx::os::StartWrite(h, buffer, length, transfer);
    });
}

int32_t UsbPipe::Read(void* buffer, uint32_t length, uint32_t timeoutMs) {
    return RunTransfer(*this, false, length, timeoutMs, [&](DeviceHandle& h, Transfer* transfer) {
        return qx::os::StartRead(h, buffer, length, transfer);
    });
}

int32_t UsbPipe::ReadWaiting(void* buffer, uint32_t length, uint32_t waitMs) {
    if (!handle.IsValid()) {
        return USB_NOT_OPEN;
    }
    Transfer transfer;
    if (!transfer.CreateEvent()) {
        return USB_NO_EVENT;
    }
    if (!qx::os::StartRead(handle, buffer, length, &transfer)) {
        return USB_REFUSED;
    }
    if (qx::os::WaitForTransfer(transfer, waitMs) != qx::os::WaitResult::kSignalled) {
        // The record stays in place across the reset, so the read's completion, bytes or
        // none, still lands in it.
        Reset();
        if (qx::os::WaitForTransfer(transfer, kAbandonedReadSettleMs) !=
            qx::os::WaitResult::kSignalled) {
            return USB_TIMED_OUT;
        }
    }
    return static_cast<int32_t>(transfer.Count());
}

qx::os::HandleValue UsbPipe::GetHandle() const {
    return handle.Value();
}
