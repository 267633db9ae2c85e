// The firmware versions the receiver reports for itself and for its remote control.
#pragma once
#include "package/firmware_version.h"

// A remoteControl whose major and minor are both 0 means the receiver reports no remote control.
struct DeviceVersions {
    FirmwareVersion receiver;
    FirmwareVersion remoteControl;
};
