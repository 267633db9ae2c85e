// Names of USB outcomes and the descriptor lookups shared by every backend.
#include "tools/quenstral-usb-bridge/usb_backend.h"

namespace qx::usbbridge {

// Gives USB outcomes a short text for messages and finds an interface by its number.
const char* UsbResultName(UsbResult result) {
    switch (result) {
        case UsbResult::kCompleted:
            return "completed";
        case UsbResult::kCancelled:
            return "cancelled";
        case UsbResult::kNoDevice:
            return "no device";
        case UsbResult::kStall:
            return "stall";
        case UsbResult::kOverflow:
            return "overflow";
        case UsbResult::kTimedOut:
            return "timed out";
        case UsbResult::kBusy:
            return "busy";
        // Shares the final return with values outside the enum. Having no default lets the
        // compiler warn about an enumerator without a case.
        case UsbResult::kError:
            break;
    }
    return "I/O error";
}

// Matches the descriptor's interface number, not the position in the vector, as CopyInterfaces may
// skip entries.
const UsbInterfaceInfo* UsbDescriptors::FindInterface(uint8_t number) const {
    for (const UsbInterfaceInfo& info : interfaces) {
        if (info.number == number) {
            return &info;
        }
    }
    return nullptr;
}

}  // namespace qx::usbbridge
