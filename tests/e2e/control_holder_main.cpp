// A second copy of the utility holding the receiver: opens the control device of the bridge
// directory given as its one argument, says "holding" (or "not opened"), and keeps the device
// open until its standard input ends or SIGTERM arrives.
#include <unistd.h>

#include <cstdio>

#include "device/usb_device.h"
#include "platform/os/bridge_dir.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s BRIDGE_DIR\n", argv[0]);
        return 2;
    }
    qx::os::bridge::SetBridgeDirectory(argv[1]);
    UsbDevice device;
    if (device.Open() != 1) {
        std::printf("not opened\n");
        std::fflush(stdout);
        device.Close();
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    device.Close();
    return 0;
}
