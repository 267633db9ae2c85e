// The wizard's shared device and versions record.
#include "wizard/wizard_globals.h"

UsbDevice g_usbDevice;
DeviceVersions g_deviceVersions;
