// The usb tests' main: the process runs under umockdev's preload, so that the testbed it
// makes reaches the bridge it starts.
#include <gmock/gmock.h>

#include "tests/tools/usb_bridge/umockdev/preload.h"

int main(int argc, char** argv) {
    if (!qx::usbmock::RunUnderPreload(argv)) {
        return 1;
    }
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
