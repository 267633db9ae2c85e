// Why the receiver could not be reached, as one line that says what was seen and what to do:
// an open that failed, and a version query left unanswered.
#pragma once
#include <cstdint>
#include <string>

#include "device/usb_device.h"

namespace qx::flashtool {

// Why the receiver device (its name on the bridge, "QXUSB-0") did not open, from the device
// layer's reason, naming the bridge it was looked for on.
std::string NoReceiverText(const std::string& device, const UsbOpenFailure& failure);

// A version query whose reply read gave result (0 or a negative code of the pipes).
std::string UnansweredQueryText(int32_t result);

}  // namespace qx::flashtool
