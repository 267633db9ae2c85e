// The objects the wizard's pages share for the whole run: the receiver device they open,
// query and close within one handler, and the versions record their queries fill.
#pragma once
#include "device/device_versions.h"
#include "device/usb_device.h"

// Used by the welcome, device detect and completion pages; never held open between handlers.
extern UsbDevice g_usbDevice;

// The versions the receiver last reported; all zero until a query fills it.
extern DeviceVersions g_deviceVersions;
