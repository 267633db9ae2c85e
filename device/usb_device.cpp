// UsbDevice: the control device's open, probe, close, reset and abort, and its transfers.
#include "device/usb_device.h"

#include <cstring>
#include <utility>

namespace {

// The answer of the device-info control code is not interpreted; its size is the driver's.
constexpr uint32_t kDeviceInfoBufferSize = 256;

}  // namespace

std::string UsbControlPath(const std::string& deviceName) {
    return "\\\\.\\" + deviceName;
}

std::string UsbPipePath(const std::string& deviceName, const char* pipe) {
    return UsbControlPath(deviceName) + "\\" + pipe;
}

UsbDevice::UsbDevice() : deviceName_(USB_DEFAULT_DEVICE_NAME) {}

UsbDevice::UsbDevice(std::string deviceName) : deviceName_(std::move(deviceName)) {}

// The pipes are destroyed in reverse field order, each closing its own handle.
UsbDevice::~UsbDevice() = default;

qx::os::HandleValue UsbDevice::GetHandle() const {
    return controlHandle.Value();
}

int UsbDevice::QueryDeviceInfo(uint8_t* record) {
    if (!controlHandle.IsValid()) {
        return 0;
    }
    uint8_t buffer[kDeviceInfoBufferSize] = {};
    uint32_t returned = 0;
    if (!qx::os::DeviceControl(controlHandle, IOCTL_QUERY_DEVICE_INFO, buffer, sizeof buffer,
                               buffer, sizeof buffer, &returned)) {
        return 0;
    }
    if (record != nullptr) {
        std::memcpy(record, buffer, DEVICE_INFO_RECORD_SIZE);
    }
    return 1;
}

int UsbDevice::Open() {
    // Exclusive and not overlapped, unlike the pipes.
    controlHandle = qx::os::OpenDevice(UsbControlPath(deviceName_).c_str(),
                                       qx::os::kAccessRead | qx::os::kAccessWrite,
                                       qx::os::kShareNone, qx::os::kOpenNoFlags);
    if (!controlHandle.IsValid()) {
        openFailure_ = {UsbOpenFailure::Step::kControlDevice, qx::os::LastDeviceFailure()};
        return 0;
    }
    if (QueryDeviceInfo(nullptr) != 1) {
        // Taken before the reset, whose own controls would replace it.
        openFailure_ = {UsbOpenFailure::Step::kProbe, qx::os::LastDeviceFailure()};
        Reset();
        Close();
        return 0;
    }
    openFailure_ = {};
    // A pipe that fails to open shows later as USB_NOT_OPEN from its transfers.
    writePipe.Open(UsbPipePath(deviceName_, "PIPE01").c_str());
    readPipe.Open(UsbPipePath(deviceName_, "PIPE00").c_str());
    // Nothing is written before the drain, so whatever it finds is no reply to this host.
    DrainReplies();
    return 1;
}

void UsbDevice::Close() {
    writePipe.Close();
    readPipe.Close();
    sparePipe.Close();
    controlHandle.Close();
    drainDue_ = false;
}

int32_t UsbDevice::Write(const void* buffer, uint32_t length, uint32_t timeoutMs) {
    return SendRequest(buffer, length, timeoutMs);
}

int32_t UsbDevice::Read(void* buffer, uint32_t length, uint32_t timeoutMs) {
    return TakeReply(buffer, length, timeoutMs);
}

void UsbDevice::Reset() {
    writePipe.Reset();
    readPipe.Reset();
    sparePipe.Reset();
    if (controlHandle.IsValid()) {
        qx::os::DeviceControl(controlHandle, IOCTL_RESET_DEVICE, nullptr, 0, nullptr, 0, nullptr);
    }
}

void UsbDevice::Abort() {
    writePipe.Abort();
    readPipe.Abort();
    sparePipe.Abort();
    if (controlHandle.IsValid()) {
        qx::os::CancelTransfers(controlHandle);
    }
    Reset();
}
