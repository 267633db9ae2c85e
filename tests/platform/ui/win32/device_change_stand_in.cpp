// Until platform/os has its Windows notices: the registry the page windows withdraw from.
#include "platform/os/device_change.h"

namespace qx::os {

bool RegisterDeviceChangeWindow(DeviceChangeWindow*) {
    return false;
}

void UnregisterDeviceChangeWindow(DeviceChangeWindow*) {}

}  // namespace qx::os
