// Device-change notices posted on another thread reach the page's handler on the
// user-interface thread, after any handler that is waiting, in order.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QThread>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/bridge_dir.h"
#include "platform/os/thread.h"
#include "platform/ui/busy_wait.h"
#include "platform/ui/ui_constants.h"
#include "tests/platform/os/fake_device_window.h"
#include "tests/platform/ui/ui_test_support.h"

namespace qx::ui {
namespace {

using qx::os::DeviceChangeEvent;

// Follows device notices from the thread that posts them to the page handler that records them.
// PostDeviceChange only queues a notice; the handler runs when the user-interface thread processes
// events, and not while another handler is waiting. Each record keeps the thread it was made on,
// so the tests can check order and thread together. The later fixture replaces the hand-posted
// notices with the real directory watcher, which is set off by socket files.
struct Notice {
    uint32_t event;
    std::string name;
    bool onUiThread;
};

class DeviceChangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureApplication();
        // Set before the sheet is created, so no notice can arrive without being recorded. The
        // thread is compared at the time of the call, as it cannot be found out afterwards.
        page.onDeviceChange = [this](uint32_t event, const std::string& name) {
            received.push_back(
                {event, name, QThread::currentThread() == QCoreApplication::instance()->thread()});
        };
        sheet.AddPage(&page);
        ASSERT_TRUE(sheet.Create());
        test::ProcessPosted();
    }

    // Posts notices to the page's window from a thread of its own and waits for it to end.
    void PostFromThread(std::vector<std::pair<DeviceChangeEvent, std::string>> notices) {
        // Fetched on the user-interface thread; the worker gets just this pointer and its own copy
        // of the notices, and does not touch the page.
        qx::os::DeviceChangeWindow* window = page.DeviceWindow();
        // A failed ASSERT returns from this helper alone; the calling test goes on.
        ASSERT_NE(window, nullptr);
        auto thread = qx::os::Thread::Create(64 * 1024, [window, notices] {
            for (const auto& [event, name] : notices) {
                window->PostDeviceChange(event, name);
            }
            return 0;
        });
        ASSERT_TRUE(thread.IsValid());
        // Blocks the user-interface thread without processing events. On return every notice has
        // been posted and none delivered, which the tests rely on.
        ASSERT_EQ(thread.Wait(qx::os::kInfinite), qx::os::WaitResult::kSignalled);
    }

    // Outlives the sheet that points to it, because members are destroyed in reverse order.
    test::ScriptedPage page{107};
    WizardSheet sheet;
    std::vector<Notice> received;
};

TEST_F(DeviceChangeTest, NoticeFromAnotherThreadReachesThePageOnTheUiThread) {
    EXPECT_TRUE(page.DeviceWindow()->IsLiveWindow());
    PostFromThread({{qx::os::kDeviceArrival, "QXUSB-0"}});
    // Still empty although the posting thread has ended: posting must not call the handler
    // directly.
    EXPECT_TRUE(received.empty());
    test::ProcessPosted();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].event, qx::os::kDeviceArrival);
    EXPECT_EQ(received[0].name, "QXUSB-0");
    EXPECT_TRUE(received[0].onUiThread);
}

TEST_F(DeviceChangeTest, NoticesDuringABusyWaitArriveAfterTheHandlerInOrder) {
    // A value no run would produce, so the check for 0 below also fails if the handler was never
    // called.
    size_t seenInsideHandler = 99;
    page.onNext = [&] {
        PostFromThread({{qx::os::kDeviceArrival, "QXUSB-0"},
                        {qx::os::kDeviceRemoveComplete, "QXUSB-0"},
                        {qx::os::kDeviceArrival, "QXUSB-1"}});
        BusyWait(40);
        // Taken while the handler is still running; reading it after the click would not show
        // whether a notice had slipped in during the wait.
        seenInsideHandler = received.size();
        return -1;
    };
    test::Button(sheet, ID_WIZNEXT)->click();
    EXPECT_EQ(seenInsideHandler, 0u);
    test::ProcessPosted();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].event, qx::os::kDeviceArrival);
    EXPECT_EQ(received[1].event, qx::os::kDeviceRemoveComplete);
    // The two arrivals differ only in name, so the name shows that the last one posted came last.
    EXPECT_EQ(received[2].name, "QXUSB-1");
}

TEST_F(DeviceChangeTest, NoticeForAPageThatIsNoLongerCurrentStillReachesIt) {
    test::ScriptedPage next{110};
    WizardSheet twoPages;
    test::ScriptedPage first{107};
    int calls = 0;
    first.onDeviceChange = [&](uint32_t, const std::string&) { ++calls; };
    twoPages.AddPage(&first);
    twoPages.AddPage(&next);
    ASSERT_TRUE(twoPages.Create());
    // Taken while the first page is current; the notice goes to this window after the wizard has
    // moved on to the next page.
    qx::os::DeviceChangeWindow* window = first.DeviceWindow();
    test::Button(twoPages, ID_WIZNEXT)->click();
    ASSERT_EQ(twoPages.GetActivePage(), &next);
    auto thread = qx::os::Thread::Create(64 * 1024, [window] {
        window->PostDeviceChange(qx::os::kDeviceArrival, "QXUSB-0");
        return 0;
    });
    ASSERT_EQ(thread.Wait(qx::os::kInfinite), qx::os::WaitResult::kSignalled);
    test::ProcessPosted();
    EXPECT_EQ(calls, 1);
}

TEST_F(DeviceChangeTest, NoticePendingWhenTheWindowGoesIsDropped) {
    PostFromThread({{qx::os::kDeviceArrival, "QXUSB-0"}});
    // The notice is queued but not yet delivered at this point, as nothing has processed events
    // since it was posted.
    sheet.DestroyWindow();
    test::ProcessPosted();
    EXPECT_TRUE(received.empty());
    // The window pointer is gone with the sheet, so callers must fetch it while the sheet is open
    // and check it for null.
    EXPECT_EQ(page.DeviceWindow(), nullptr);
}

// The real watcher of the bridge directory, pointed at a private directory.
class WatchedPageTest : public DeviceChangeTest {
  protected:
    void SetUp() override {
        // Runs first because it makes the application and the page that the tests register with
        // the watcher.
        DeviceChangeTest::SetUp();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qx-ui-watch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The watched folder lies one level below the temporary one, so removing the root in
        // TearDown clears both.
        dir_ = root_ + "/qxusb";
        ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
        qx::os::bridge::SetBridgeDirectory(dir_);
    }

    void TearDown() override {
        // The watch is pointed away before the folder is deleted, so it is not left on a path that
        // no longer exists.
        qx::os::bridge::SetBridgeDirectory("");
        std::filesystem::remove_all(root_);
    }

    // Far above what a notice takes; only a broken delivery waits this long.
    static constexpr uint32_t kDeliveryLimitMs = 10000;

    std::string root_;
    std::string dir_;
};

TEST_F(WatchedPageTest, ReceiverAppearingReachesTheRegisteredPageOnTheUiThread) {
    ASSERT_TRUE(qx::os::RegisterDeviceChangeWindow(page.DeviceWindow()));
    // Created after the registration, so it counts as a new arrival. Its file name is the device
    // name the notice carries.
    qx::test::SocketFile device(dir_ + "/QXUSB-0");
    ASSERT_TRUE(device.Bound());
    // The watcher reports in its own time, so events are processed until the notice arrives or the
    // limit runs out.
    ASSERT_TRUE(test::ProcessUntil([&] { return !received.empty(); }, kDeliveryLimitMs));
    EXPECT_EQ(received[0].event, qx::os::kDeviceArrival);
    EXPECT_EQ(received[0].name, "QXUSB-0");
    EXPECT_TRUE(received[0].onUiThread);
}

TEST_F(WatchedPageTest, DestroyedPageWindowNoLongerHearsTheWatcher) {
    ASSERT_TRUE(qx::os::RegisterDeviceChangeWindow(page.DeviceWindow()));
    // Destroyed without being unregistered first: the test depends on the window's end alone to
    // stop its notices.
    sheet.DestroyWindow();
    // A second page, still open, shows when the notice has gone round.
    test::ScriptedPage listener(107);
    int heard = 0;
    listener.onDeviceChange = [&](uint32_t, const std::string&) { ++heard; };
    WizardSheet other;
    other.AddPage(&listener);
    ASSERT_TRUE(other.Create());
    ASSERT_TRUE(qx::os::RegisterDeviceChangeWindow(listener.DeviceWindow()));
    qx::test::SocketFile device(dir_ + "/QXUSB-0");
    ASSERT_TRUE(device.Bound());
    ASSERT_TRUE(test::ProcessUntil([&] { return heard > 0; }, kDeliveryLimitMs));
    // The first page's handler is still set and would have recorded the notice had it been
    // delivered there.
    EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace qx::ui
