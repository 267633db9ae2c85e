// UsbPipe: one bulk pipe of the receiver's driver with time-limited transfers.
#pragma once
#include <cstdint>

#include "platform/os/device_io.h"

// Results of UsbPipe::Write and UsbPipe::Read besides a byte count (0 or more).
inline constexpr int32_t USB_NO_EVENT = -1;   // the transfer's completion event was not created
inline constexpr int32_t USB_REFUSED = -2;    // the driver refused the transfer at once
inline constexpr int32_t USB_TIMED_OUT = -3;  // no completion in time; the pipe has been reset
inline constexpr int32_t USB_NOT_OPEN = -4;   // the pipe is not open

// Sees every UsbPipe transfer as it is asked for: its direction, its length and the time-out it
// was given. Lets tests check each transfer's time-out without waiting it out. Called on the
// transferring thread before the transfer starts; it must not use the pipe.
using UsbTransferWatch = void (*)(bool write, uint32_t length, uint32_t timeoutMs);

// Installs watch (nullptr, the default, removes it). Any thread may call it.
void SetUsbTransferWatch(UsbTransferWatch watch);

class UsbPipe {
  public:
    UsbPipe();
    // Closes the handle if it is open.
    virtual ~UsbPipe();
    UsbPipe(const UsbPipe&) = delete;
    UsbPipe& operator=(const UsbPipe&) = delete;

    // Opens path for reading and writing with read and write sharing, overlapped; stores the
    // handle (invalid on failure) and returns its value. Called only on a closed pipe.
    virtual qx::os::HandleValue Open(const char* path);
    // Closes the handle if open; the pipe is closed afterwards.
    virtual void Close();
    // On an open pipe, sends the pipe reset 0x22002C, which cancels its pending transfer.
    virtual void Reset();
    // On an open pipe, cancels its pending transfers.
    virtual void Abort();
    // One transfer of length bytes with a time-out in ms: the driver's byte count (possibly
    // short, also on a driver error), or USB_NO_EVENT, USB_REFUSED, USB_TIMED_OUT, USB_NOT_OPEN.
    // Whatever the result, the driver no longer touches buffer when the call returns.
    virtual int32_t Write(const void* buffer, uint32_t length, uint32_t timeoutMs);
    virtual int32_t Read(void* buffer, uint32_t length, uint32_t timeoutMs);
    // A read that tells whether anything was waiting: like Read, except that a read still
    // pending after waitMs is reset and then awaited, so the result is the byte count it
    // delivered before the reset took it (0 when nothing waited). USB_TIMED_OUT only when the
    // driver does not complete the abandoned read after the reset either.
    int32_t ReadWaiting(void* buffer, uint32_t length, uint32_t waitMs);

    qx::os::HandleValue GetHandle() const;

    qx::os::DeviceHandle handle;
};
