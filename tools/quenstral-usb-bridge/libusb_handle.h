// An opened device on libusb-1.0 behind UsbDeviceHandle, and libusb's outcomes as UsbResult.
#pragma once
#include <libusb.h>

#include <memory>
#include <string>

#include "tools/quenstral-usb-bridge/usb_backend.h"

namespace qx::usbbridge {

UsbResult FromLibusbError(int error);
UsbResult FromTransferStatus(libusb_transfer_status status);

// Takes over handle (an open of device): reads the descriptors, choosing the first
// configuration when the device has none active. Null with *error, handle closed, on failure.
std::unique_ptr<UsbDeviceHandle> MakeLibusbHandle(libusb_device* device,
                                                  libusb_device_handle* handle, std::string* error);

}  // namespace qx::usbbridge
