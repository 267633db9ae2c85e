// Registration of a window for device arrival and removal notices.
#include "device/usb_arrival.h"

int RegisterUsbArrivalNotification(qx::os::DeviceChangeWindow* window) {
    if (window == nullptr || !window->IsLiveWindow()) {
        return 0;
    }
    return qx::os::RegisterDeviceChangeWindow(window) ? 1 : 0;
}
