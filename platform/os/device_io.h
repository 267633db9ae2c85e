// Device handles and time-limited transfers: the file and device calls the device layer makes.
// The backend decides how a device path is reached: on Linux every path is served by a driver
// bridge process (docs/driver-bridge.md); on Windows the maker's driver is opened first and
// the bridge's named pipe only when the driver has no such device.
//
// Threads: a handle and the transfers started on it are used by one thread at a time (the
// thread that waits receives the completions); different handles may be used by different
// threads at once. Statuses are the Win32 error numbers a driver gives (0 success, 995
// aborted, 1167 device not connected, ...).
#pragma once
#include <cstdint>
#include <memory>

#include "platform/os/thread.h"

namespace qx::os {

// The value of a handle as the device layer sees it; kInvalidHandleValue when there is none.
using HandleValue = intptr_t;
inline constexpr HandleValue kInvalidHandleValue = -1;

// OpenDevice's access and sharing bits (sharing: what other opens of the same path may do
// meanwhile). The backend maps them to its own.
inline constexpr uint32_t kAccessRead = 1;
inline constexpr uint32_t kAccessWrite = 2;
inline constexpr uint32_t kShareNone = 0;
inline constexpr uint32_t kShareRead = 1;
inline constexpr uint32_t kShareWrite = 2;
// OpenDevice's flags. kOpenOverlapped: the handle takes started transfers (StartWrite,
// StartRead); without it the handle takes device control only.
inline constexpr uint32_t kOpenNoFlags = 0;
inline constexpr uint32_t kOpenOverlapped = 1;

// The most bytes one transfer or one device control's buffer may hold.
inline constexpr uint32_t kMaxTransferLength = 65536;

// One open device path. Move-only; closing (or destroying) it fails every transfer still
// pending on it and closes the connection to the driver.
class DeviceHandle {
  public:
    // The backend's state of an open handle.
    struct Impl;

    DeviceHandle();
    explicit DeviceHandle(std::unique_ptr<Impl> impl);
    ~DeviceHandle();
    DeviceHandle(DeviceHandle&& other) noexcept;
    DeviceHandle& operator=(DeviceHandle&& other) noexcept;
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    bool IsValid() const { return impl_ != nullptr; }
    // kInvalidHandleValue when closed; otherwise a value unique among the open handles.
    HandleValue Value() const;
    // Closes the handle if open; afterwards it is invalid. Closing a closed handle does nothing.
    // Never fails.
    void Close();

    // For the backend: its state, or null while closed.
    Impl* GetImpl() const { return impl_.get(); }

  private:
    std::unique_ptr<Impl> impl_;
};

// Why a device could not be opened, or a device control did not complete.
enum class DeviceFailure {
    kNone,
    kNotDevicePath,    // the path is not "\\.\NAME" or "\\.\NAME\PIPEnn"
    kUntrustedPlace,   // where devices are served from is missing or not to be trusted
    kNothingServes,    // no driver serves the device: it is not plugged in
    kStaleSocket,      // the device's socket is there, but its server is no longer running
    kConnectDenied,    // the device's socket may not be connected to (its permissions)
    kForeignServer,    // the driver's process belongs to another user and is not trusted
    kNoAnswer,         // the driver did not answer in time
    kClosed,           // the driver ended the connection without answering
    kMalformedAnswer,  // the driver answered with a message that breaks the bridge protocol
    kRefused,          // the driver answered with a failure status (status says which)
    kSystemError,      // a call of the system failed (error says which)
};

struct DeviceFailureReason {
    DeviceFailure failure = DeviceFailure::kNone;
    uint32_t status = 0;  // kRefused: the driver's status (32: the control device is held)
    int error = 0;        // kSystemError: the system's error number
};

// Why the calling thread's last OpenDevice gave an invalid handle, or its last DeviceControl
// gave false; kNone after one that succeeded. Asking changes nothing, and no other call sets it.
DeviceFailureReason LastDeviceFailure();

// Opens a device path ("\\.\NAME" or "\\.\NAME\PIPEnn") with the given access, sharing and
// flags. Any thread. Returns an invalid handle when the path is not a device path, no driver
// serves it, the place it is served from or the driver's process is not trusted, the driver
// refuses the open (for instance a second exclusive open), or it does not answer within 2 s.
// A failed open leaves nothing open; LastDeviceFailure says which it was.
DeviceHandle OpenDevice(const char* path, uint32_t access, uint32_t sharing, uint32_t flags);

// The record of one transfer with its completion event; it serves one transfer and stays in
// place (not copyable or movable) while the driver holds it. Destroying a record whose transfer
// is still pending detaches it: the driver's completion is then consumed and never written into
// the record or its buffer. A record is used by the thread that uses its handle.
class Transfer {
  public:
    // The backend's completion event and result.
    struct Event;

    Transfer();
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Creates the completion event, not signalled. True when the record has one afterwards
    // (also when it had one before); false when it cannot be created (out of memory): the
    // record then cannot be started.
    bool CreateEvent();
    bool HasEvent() const { return event_ != nullptr; }

    // True once the transfer was started, and once it has completed (its event is signalled).
    bool IsStarted() const;
    bool IsComplete() const;
    // The completed transfer's byte count and the driver's status (0 for success); 0 and 0
    // while it has not completed.
    uint32_t Count() const;
    uint32_t Status() const;

    // For the backend: the event, or null before CreateEvent.
    Event* GetEvent() const { return event_.get(); }

  private:
    struct EventDeleter {
        void operator()(Event* event) const;
    };
    std::unique_ptr<Event, EventDeleter> event_;
};

// Starts a write of length bytes from buffer (or a read of up to length bytes into buffer) on
// handle, completing into transfer. Never blocks longer than the driver takes to accept the
// request. True when the transfer was started (it may already have completed); false when it
// was refused at once: closed or non-overlapped handle, no event in the record, a record
// already in use, length over kMaxTransferLength, or a driver that is gone. After a refusal
// nothing is pending and the buffer is the caller's again; after a start the buffer belongs to
// the driver until the transfer completes or the record is destroyed.
bool StartWrite(DeviceHandle& handle, const void* buffer, uint32_t length, Transfer* transfer);
bool StartRead(DeviceHandle& handle, void* buffer, uint32_t length, Transfer* transfer);

// Waits up to timeoutMs (kInfinite: no limit) for transfer to complete. kSignalled exactly
// when it completed in time (Count and Status then hold its result); kTimedOut when it is
// still pending (it stays pending: reset the pipe or cancel, then wait again, before the
// buffer is reused); kFailed when the record was never started or waiting itself failed. The
// handle must be used by no other thread meanwhile.
WaitResult WaitForTransfer(Transfer& transfer, uint32_t timeoutMs);

// Cancels the transfers pending on handle and waits up to 2 s until the driver has completed
// them (status 995). True when the driver confirmed; otherwise the connection is closed, the
// pending transfers complete with status 1167 and later starts are refused. Either way no
// transfer of handle is pending when it returns.
bool CancelTransfers(DeviceHandle& handle);

// Sends control code with inLength input bytes and room for outLength output bytes (each at
// most kMaxTransferLength), and waits for the driver: up to 2 s for the pipe reset 0x22002C,
// else up to 10 s. True when the driver completed it with status 0 in time; *returned (if
// given) then holds the output byte count. False at once for a closed handle or bad buffer
// arguments; LastDeviceFailure says why a call gave false. Nothing is written into out after
// the call returns. A pipe reset left unanswered closes the connection; another unanswered
// control is cancelled first, and the connection is closed only when the cancel is not
// answered either.
bool DeviceControl(DeviceHandle& handle, uint32_t code, const void* in, uint32_t inLength,
                   void* out, uint32_t outLength, uint32_t* returned);

}  // namespace qx::os
