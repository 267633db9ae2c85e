// Device-change notices handed to a page's window on another thread reach the page's handler
// on the user-interface thread, after any handler that is waiting, in their order.
#include <gtest/gtest.h>

// Before the Win32 headers, whose macros of the same names and values then stand for these.
#include "platform/ui/ui_constants.h"

#include <cstddef>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/busy_wait.h"
#include "tests/platform/ui/win32/win32_ui_support.h"

namespace qx::ui {
namespace {

using qx::os::DeviceChangeEvent;

struct Notice {
    uint32_t event;
    std::string name;
    bool onUiThread;
};

class DeviceChangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureApplication();
        const DWORD uiThread = GetCurrentThreadId();
        detect.onDeviceChange = [this, uiThread](uint32_t event, const std::string& name) {
            received.push_back({event, name, GetCurrentThreadId() == uiThread});
        };
        sheet.AddPage(&detect);
        sheet.AddPage(&flash);
        ASSERT_TRUE(sheet.Create());
        test::ProcessPosted();
    }

    // Hands notices to the page's window from a thread of its own, as the watcher does.
    void PostFromThread(std::vector<std::pair<DeviceChangeEvent, std::string>> notices) {
        qx::os::DeviceChangeWindow* window = detect.DeviceWindow();
        ASSERT_NE(window, nullptr);
        std::thread([window, notices] {
            for (const auto& [event, name] : notices) {
                window->PostDeviceChange(event, name);
            }
        }).join();
    }

    test::ScriptedPage detect{107};
    test::ScriptedPage flash{109};
    WizardSheet sheet;
    std::vector<Notice> received;
};

TEST_F(DeviceChangeTest, NoticeFromAnotherThreadReachesThePageOnTheUiThread) {
    EXPECT_TRUE(detect.DeviceWindow()->IsLiveWindow());
    PostFromThread({{qx::os::kDeviceArrival, "QXUSB-0"}});
    EXPECT_TRUE(received.empty());
    test::ProcessPosted();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].event, qx::os::kDeviceArrival);
    EXPECT_EQ(received[0].name, "QXUSB-0");
    EXPECT_TRUE(received[0].onUiThread);
}

TEST_F(DeviceChangeTest, NoticesDuringAHandlersWaitArriveAfterItInOrder) {
    size_t seenInsideHandler = 99;
    detect.onNext = [&] {
        PostFromThread({{qx::os::kDeviceArrival, "QXUSB-0"},
                        {qx::os::kDeviceRemoveComplete, "QXUSB-0"},
                        {qx::os::kDeviceArrival, "QXUSB-1"}});
        BusyWait(30);
        // A message box's loop runs posted messages: the notices are held all the same.
        test::ProcessPosted();
        seenInsideHandler = received.size();
        return -1;
    };
    test::Click(sheet, ID_WIZNEXT);
    test::ProcessPosted();
    EXPECT_EQ(seenInsideHandler, 0u);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].event, qx::os::kDeviceArrival);
    EXPECT_EQ(received[1].event, qx::os::kDeviceRemoveComplete);
    EXPECT_EQ(received[2].name, "QXUSB-1");
}

TEST_F(DeviceChangeTest, PageHearsNoticesWhileAnotherPageIsCurrent) {
    test::Click(sheet, ID_WIZNEXT);
    ASSERT_EQ(sheet.GetActivePage(), &flash);
    PostFromThread({{qx::os::kDeviceArrival, "QXUSB-0"}});
    test::ProcessPosted();
    EXPECT_EQ(received.size(), 1u);
}

// A device-interface notice as the system sends it: the header, then the name and its NUL.
std::vector<char> Broadcast(const std::string& name, bool terminated) {
    std::vector<char> bytes(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + name.size() +
                            (terminated ? 1 : 0));
    auto* header = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(bytes.data());
    header->dbcc_size = static_cast<DWORD>(bytes.size());
    header->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    name.copy(header->dbcc_name, name.size());
    return bytes;
}

TEST_F(DeviceChangeTest, SystemNoticeInsideAHandlerWaitsForItAndAMalformedOneIsIgnored) {
    HWND window = HwndOf(detect);
    auto send = [window](std::vector<char> bytes, WPARAM event) {
        SendMessageA(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(bytes.data()));
    };
    // The name runs to the end with no NUL, and a notice of another kind.
    send(Broadcast("QXUSB-0", false), DBT_DEVICEARRIVAL);
    send(Broadcast("QXUSB-0", true), DBT_DEVNODES_CHANGED);
    EXPECT_TRUE(received.empty());
    size_t seenInsideHandler = 99;
    detect.onNext = [&] {
        send(Broadcast("QXUSB-2", true), DBT_DEVICEREMOVECOMPLETE);
        seenInsideHandler = received.size();
        return -1;
    };
    test::Click(sheet, ID_WIZNEXT);
    test::ProcessPosted();
    EXPECT_EQ(seenInsideHandler, 0u);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].event, qx::os::kDeviceRemoveComplete);
    EXPECT_EQ(received[0].name, "QXUSB-2");
}

TEST_F(DeviceChangeTest, NoticeLeftQueuedWhenTheWindowGoesIsDropped) {
    PostFromThread({{qx::os::kDeviceArrival, "QXUSB-0"}});
    sheet.DestroyWindow();
    test::ProcessPosted();
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(detect.DeviceWindow(), nullptr);
}

}  // namespace
}  // namespace qx::ui
