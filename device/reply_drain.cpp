// UsbDevice's request and reply transfers, and the drain of stale replies they keep due.
#include "device/usb_device.h"

int32_t UsbDevice::SendRequest(const void* buffer, uint32_t length, uint32_t timeoutMs) {
    if (drainDue_) {
        DrainReplies();
    }
    int32_t result = writePipe.Write(buffer, length, timeoutMs);
    drainDue_ = result == USB_TIMED_OUT;
    return result;
}

int32_t UsbDevice::TakeReply(void* buffer, uint32_t length, uint32_t timeoutMs) {
    int32_t result = readPipe.Read(buffer, length, timeoutMs);
    // The reply given up on may still come, after the next request has gone out.
    if (result == USB_TIMED_OUT) {
        drainDue_ = true;
    }
    return result;
}

void UsbDevice::DrainReplies() {
    drainDue_ = false;
    uint8_t stale[REPLY_DRAIN_READ_SIZE];
    for (uint32_t i = 0; i < REPLY_DRAIN_LIMIT; ++i) {
        if (readPipe.ReadWaiting(stale, sizeof stale, REPLY_DRAIN_WAIT_MS) <= 0) {
            return;
        }
    }
}
