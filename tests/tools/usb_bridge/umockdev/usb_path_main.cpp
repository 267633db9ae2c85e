// The usb tests' main: the process runs under umockdev's preload, so that the testbed it
// makes reaches the bridge it starts.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>

#include "tests/tools/usb_bridge/umockdev/preload.h"

int main(int argc, char** argv) {
    // Listing the tests (as the build does) needs no testbed.
    const bool listing = std::any_of(argv, argv + argc, [](const char* arg) {
        return std::strcmp(arg, "--gtest_list_tests") == 0;
    });
    if (!listing && !qx::test::usbmock::RunUnderPreload(argv)) {
        return 1;
    }
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
