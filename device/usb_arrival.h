// Registration of a window for device arrival and removal notices.
#pragma once
#include "platform/os/device_change.h"

// 1 when window is a live window and is now registered for device-change notices (each call
// adds one more registration), else 0. Withdraw with qx::os::UnregisterDeviceChangeWindow.
int RegisterUsbArrivalNotification(qx::os::DeviceChangeWindow* window);
