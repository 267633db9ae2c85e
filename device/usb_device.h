// UsbDevice: the receiver's control device with its request and reply pipes, and the
// control commands (version query, restart).
#pragma once
#include <cstdint>
#include <string>

#include "device/device_versions.h"
#include "device/usb_pipe.h"
#include "platform/os/device_io.h"

// The device a UsbDevice opens unless it is given another name, and the driver's paths of it.
inline constexpr const char* USB_DEFAULT_DEVICE_NAME = "QXUSB-0";
inline constexpr const char* USB_CONTROL_DEVICE_PATH = "\\\\.\\QXUSB-0";
inline constexpr const char* USB_REQUEST_PIPE_PATH = "\\\\.\\QXUSB-0\\PIPE01";
inline constexpr const char* USB_REPLY_PIPE_PATH = "\\\\.\\QXUSB-0\\PIPE00";

// The driver's control codes.
inline constexpr uint32_t IOCTL_QUERY_DEVICE_INFO = 0x220004;  // one 256-byte buffer in and out
inline constexpr uint32_t IOCTL_RESET_DEVICE = 0x220024;       // control handle, no buffers
inline constexpr uint32_t IOCTL_RESET_PIPE = 0x22002C;         // pipe handle, no buffers

// Time-out of the version query's and the restart's transfers.
inline constexpr uint32_t CONTROL_COMMAND_TIMEOUT_MS = 5000;
// When the device opens, and before the first request after a transfer timed out, replies the
// receiver still holds for an earlier host or an abandoned transfer are read and dropped: each read
// waits this long, and at most this many are taken.
inline constexpr uint32_t REPLY_DRAIN_WAIT_MS = 2;
inline constexpr uint32_t REPLY_DRAIN_LIMIT = 16;
// Bytes each drain read asks for: more than any reply of the receiver's, little enough for the
// flash worker's stack.
inline constexpr uint32_t REPLY_DRAIN_READ_SIZE = 256;
// Bytes of the version reply, and of the record QueryDeviceInfo copies out.
inline constexpr uint32_t VERSION_REPLY_SIZE = 72;
inline constexpr uint32_t DEVICE_INFO_RECORD_SIZE = 9;

using FlashProgressCallback = void (*)(int32_t code, int32_t percent, const char* text);

// Why the last UsbDevice::Open returned 0: the step that failed and the driver's reason.
struct UsbOpenFailure {
    enum class Step {
        kNone,           // the last Open succeeded, or none was made
        kControlDevice,  // the control device did not open
        kProbe,          // it opened, but the driver did not complete 0x220004
    };
    Step step = Step::kNone;
    qx::os::DeviceFailureReason reason;
};

// The control device path of deviceName ("\\.\QXUSB-3"), and of its pipe ("PIPE01").
std::string UsbControlPath(const std::string& deviceName);
std::string UsbPipePath(const std::string& deviceName, const char* pipe);

class UsbDevice {
  public:
    UsbDevice();
    // The receiver served as deviceName (a bench holds several: QXUSB-0, QXUSB-1, ...).
    explicit UsbDevice(std::string deviceName);
    // Destroys the pipes (spare, read, write), closing each open one; controlHandle is left to
    // Close, which every owner calls first.
    virtual ~UsbDevice();
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    virtual qx::os::HandleValue GetHandle() const;
    // 1 when controlHandle is open and the driver completed 0x220004; the answer's first nine
    // bytes then go to record if given. Else 0.
    virtual int QueryDeviceInfo(uint8_t* record);
    // Opens the control device exclusively, probes it and opens the two pipes: 1 when the
    // device holds an open control handle afterwards (a pipe may still have failed), else 0.
    // An open device has drained its read pipe (DrainReplies). Called only on a closed device.
    virtual int Open();
    // Why the last Open returned 0. Open's result stays the system's; this only explains it.
    const UsbOpenFailure& LastOpenFailure() const { return openFailure_; }
    // Closes the write, read and spare pipes, then the control handle. Harmless when closed.
    virtual void Close();
    // writePipe.Write and readPipe.Read, results unchanged. The first write after a transfer
    // timed out first drains the reply the receiver may still make for it (DrainReplies).
    virtual int32_t Write(const void* buffer, uint32_t length, uint32_t timeoutMs);
    virtual int32_t Read(void* buffer, uint32_t length, uint32_t timeoutMs);
    // Sends 08 00 00 00 02 00 03 00 and reads the 72-byte reply into record. 0 when the request
    // write returned 0 (record untouched); otherwise the reply read's result, with record
    // filled from what arrived (fields not received are 0).
    virtual int32_t QueryVersions(DeviceVersions* record);
    // Sends 06 00 00 00 08 00; the write's result. Nothing is read back.
    virtual int32_t Restart();
    // Resets the write, read and spare pipes, then sends 0x220024 on an open control handle.
    virtual void Reset();
    // Cancels the pipes' and the control handle's pending transfers, then Reset.
    virtual void Abort();
    // The download-and-flash exchange. Declared here because the system names it an operation
    // of the device; defined in flash/ (flash/download_and_flash.cpp, linked with qx_flash)
    // because it is the flash engine's exchange (framing, MD5 verify, programming waits), so
    // that device/ depends on neither flash/ nor md5/. Only code that links qx_flash calls it.
    int DownloadAndFlash(const uint8_t* image, int32_t length, uint32_t imageType,
                         int32_t bytesBefore, int32_t jobTotal, FlashProgressCallback progress);

    // The name Open reaches: USB_DEFAULT_DEVICE_NAME unless one was given.
    const std::string& DeviceName() const { return deviceName_; }

    qx::os::DeviceHandle controlHandle;
    UsbPipe writePipe;  // "\\.\QXUSB-0\PIPE01", requests
    UsbPipe readPipe;   // "\\.\QXUSB-0\PIPE00", replies
    UsbPipe sparePipe;  // never opened

  private:
    // Reads and drops what waits on the read pipe (short reads until none waits), writing
    // nothing: a receiver keeps a reply whose host went away or gave up on it, and the next
    // exchange would take it for its own.
    void DrainReplies();
    // The request and reply transfers of every command and exchange, with the drain kept due.
    int32_t SendRequest(const void* buffer, uint32_t length, uint32_t timeoutMs);
    int32_t TakeReply(void* buffer, uint32_t length, uint32_t timeoutMs);

    bool drainDue_ = false;
    UsbOpenFailure openFailure_;

    std::string deviceName_;
};
