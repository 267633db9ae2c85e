// Tests of RegisterUsbArrivalNotification: only a live window is registered, and a registered
// window hears a device plugged in and pulled out.
#include "device/usb_arrival.h"

#include <gtest/gtest.h>

#include "platform/os/bridge_dir.h"
#include "tests/platform/os/fake_device_window.h"
#include "tests/platform/os/test_bridge_dir.h"

namespace {

using qx::test::FakeDeviceWindow;
using qx::test::SocketFile;

// Devices are simulated by a socket file in a private bridge directory: creating it is the arrival
// and removing it is the removal that registered windows hear.
class UsbArrivalTest : public ::testing::Test {
  protected:
    // The path under which a device named QXUSB-0 is served in the test's directory; the notices
    // carry that same name.
    std::string DevicePath() const { return qx::os::bridge::ServedPath(dir_.Path(), "QXUSB-0"); }
    qx::test::TestBridgeDir dir_;
};

TEST_F(UsbArrivalTest, HandleThatIsNotALiveWindowIsNotRegistered) {
    FakeDeviceWindow dead(false);
    FakeDeviceWindow live;
    EXPECT_EQ(RegisterUsbArrivalNotification(nullptr), 0);
    EXPECT_EQ(RegisterUsbArrivalNotification(&dead), 0);
    ASSERT_EQ(RegisterUsbArrivalNotification(&live), 1);
    SocketFile device(DevicePath());
    ASSERT_TRUE(device.Bound());
    // Once the live window has heard the arrival, the dead window's empty list says something;
    // checked earlier, it could be empty just because no notice had gone out yet.
    EXPECT_EQ(live.WaitFor(1).size(), 1u);
    EXPECT_TRUE(dead.Notices().empty());
    // The windows are locals, so they are unregistered before they go out of scope.
    qx::os::UnregisterDeviceChangeWindow(&live);
    qx::os::UnregisterDeviceChangeWindow(&dead);
}

TEST_F(UsbArrivalTest, RegisteredWindowHearsArrivalAndRemoval) {
    FakeDeviceWindow window;
    ASSERT_EQ(RegisterUsbArrivalNotification(&window), 1);
    SocketFile device(DevicePath());
    ASSERT_TRUE(device.Bound());
    // Waits until the arrival is heard before the file goes, so that the two changes are noticed
    // separately.
    window.WaitFor(1);
    device.Remove();
    // The wait counts all notices so far, so 2 means the arrival and the removal together.
    std::vector<FakeDeviceWindow::Notice> notices = window.WaitFor(2);
    qx::os::UnregisterDeviceChangeWindow(&window);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0], FakeDeviceWindow::Notice(qx::os::kDeviceArrival, "QXUSB-0"));
    EXPECT_EQ(notices[1], FakeDeviceWindow::Notice(qx::os::kDeviceRemoveComplete, "QXUSB-0"));
}

}  // namespace
