// The device-change watcher on Windows: bridge pipes that appear and go away, the driver's
// USB interface notices through the watcher's own window, and its registration's exact filter.
#include "platform/os/device_change.h"

#include <windows.h>
// (dbt.h needs windows.h first.)
#include <dbt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/os/bridge_dir.h"
#include "platform/os/win32/device_calls.h"
#include "tests/platform/os/fake_device_window.h"

namespace qx::os {
namespace {

using test::FakeDeviceWindow;
using Notice = FakeDeviceWindow::Notice;

// A pipe prefix of this test's own, so parallel tests never see each other's pipes.
std::string FreshPrefix() {
    static std::atomic<int> next{0};
    return "\\\\.\\pipe\\qx-watch-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(next++);
}

// One listening instance of a named pipe, as a bridge server makes it; closed on destruction.
class PipeServer {
  public:
    explicit PipeServer(const std::string& path)
        : handle_(CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE,
                                   PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr)) {}
    ~PipeServer() { Close(); }
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Close() {
        if (IsOpen()) {
            CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
    }

  private:
    HANDLE handle_;
};

class Win32DeviceWatchTest : public ::testing::Test {
  protected:
    void SetUp() override { bridge::SetBridgeDirectory(prefix_); }
    void TearDown() override {
        UnregisterDeviceChangeWindow(&window_);
        bridge::SetBridgeDirectory("");
    }
    std::string Pipe(const std::string& name) const { return bridge::ServedPath(prefix_, name); }

    std::string prefix_ = FreshPrefix();
    FakeDeviceWindow window_;
};

TEST_F(Win32DeviceWatchTest, BridgePipeAppearingAndGoingAwayReachesTheWindow) {
    PipeServer before(Pipe("QXUSB-1"));
    ASSERT_TRUE(RegisterDeviceChangeWindow(&window_));
    PipeServer other(bridge::ServedPath(FreshPrefix(), "QXUSB-0"));
    PipeServer device(Pipe("QXUSB-0"));
    ASSERT_TRUE(device.IsOpen() && before.IsOpen() && other.IsOpen());
    window_.WaitFor(1);
    device.Close();
    before.Close();
    std::vector<Notice> notices = window_.WaitFor(3);
    // The pipe there before the registration is known but only its removal is reported; the
    // other prefix's pipe is no device of this one.
    EXPECT_EQ(notices, (std::vector<Notice>{{kDeviceArrival, "QXUSB-0"},
                                            {kDeviceRemoveComplete, "QXUSB-0"},
                                            {kDeviceRemoveComplete, "QXUSB-1"}}));
}

// A notice as the system sends it to the registered window for a USB device interface.
struct InterfaceNotice {
    DEV_BROADCAST_DEVICEINTERFACE_A header;
    char rest[64];
};

TEST_F(Win32DeviceWatchTest, DriverNoticesReachTheWindowThroughTheWatchersOwnWindow) {
    ASSERT_TRUE(RegisterDeviceChangeWindow(&window_));
    HWND watcher = FindWindowExA(HWND_MESSAGE, nullptr, "QuenstralDeviceWatch", nullptr);
    ASSERT_NE(watcher, nullptr);
    const char name[] = "\\\\?\\USB#VID_1D6B&PID_0104#0#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    InterfaceNotice notice{};
    notice.header.dbcc_size = sizeof notice;
    notice.header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::memcpy(notice.header.dbcc_name, name, sizeof name);
    LPARAM lParam = reinterpret_cast<LPARAM>(&notice);
    EXPECT_EQ(SendMessageA(watcher, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, lParam), TRUE);
    SendMessageA(watcher, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    EXPECT_EQ(SendMessageA(watcher, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, lParam), TRUE);
    EXPECT_EQ(window_.WaitFor(2),
              (std::vector<Notice>{{kDeviceArrival, name}, {kDeviceRemoveComplete, name}}));
}

// The registration a fake RegisterDeviceNotificationA saw.
struct SeenRegistration {
    bool window = false;
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    DWORD flags = 0;
};
SeenRegistration gSeen;
bool gRefuse = false;

HDEVNOTIFY WINAPI FakeRegister(HANDLE recipient, LPVOID filter, DWORD flags) {
    gSeen.window = IsWindow(static_cast<HWND>(recipient)) != 0;
    std::memcpy(&gSeen.filter, filter, sizeof gSeen.filter);
    gSeen.flags = flags;
    return gRefuse ? nullptr : RegisterDeviceNotificationA(recipient, filter, flags);
}

TEST_F(Win32DeviceWatchTest, RegistersForEveryUsbDeviceInterfaceAndFailsWithoutIt) {
    static win32::DeviceCalls calls = win32::DefaultDeviceCalls();
    calls.RegisterDeviceNotificationA = FakeRegister;
    win32::SetDeviceCalls(&calls);
    gRefuse = true;
    // A new prefix moves the watch, which registers its window again.
    EXPECT_FALSE(RegisterDeviceChangeWindow(&window_));
    gRefuse = false;
    bridge::SetBridgeDirectory(FreshPrefix());
    EXPECT_TRUE(RegisterDeviceChangeWindow(&window_));
    win32::SetDeviceCalls(nullptr);
    EXPECT_TRUE(gSeen.window);
    EXPECT_EQ(gSeen.flags, static_cast<DWORD>(DEVICE_NOTIFY_WINDOW_HANDLE));
    EXPECT_EQ(gSeen.filter.dbcc_size, 32u);
    EXPECT_EQ(gSeen.filter.dbcc_devicetype, 5u);
    EXPECT_EQ(gSeen.filter.dbcc_reserved, 0u);
    EXPECT_EQ(gSeen.filter.dbcc_name[0], '\0');
    const GUID usb = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
    EXPECT_EQ(std::memcmp(&gSeen.filter.dbcc_classguid, &usb, sizeof usb), 0);
}

}  // namespace
}  // namespace qx::os
