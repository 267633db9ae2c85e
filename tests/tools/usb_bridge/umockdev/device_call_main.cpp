// qx-usb-device-call BRIDGE_DIR query|reset: the utility's device layer on a bridge
// directory, for the usb tests (whose own process serves another one). "query" opens the
// receiver and asks its versions; "reset" resets the device first (0x220024), as the
// device's failed open does. Prints "result N receiver X remote Y"; exit 1 when it does not
// open.
#include <cstdio>
#include <cstring>

#include "device/usb_device.h"
#include "platform/os/bridge_dir.h"

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[2], "query") != 0 && std::strcmp(argv[2], "reset") != 0)) {
        std::fprintf(stderr, "usage: %s BRIDGE_DIR query|reset\n", argv[0]);
        return 2;
    }
    qx::os::bridge::SetBridgeDirectory(argv[1]);
    UsbDevice device;
    if (device.Open() != 1) {
        std::printf("not opened\n");
        return 1;
    }
    if (std::strcmp(argv[2], "reset") == 0) {
        device.Reset();
    }
    DeviceVersions versions{};
    int32_t result = device.QueryVersions(&versions);
    device.Close();
    std::printf("result %d receiver %s remote %s\n", result, versions.receiver.Text().c_str(),
                versions.remoteControl.Text().c_str());
    return 0;
}
