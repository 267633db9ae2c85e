// Tests of the device-change watcher: sockets that appear and go away in the bridge directory,
// a directory made after the registration, what is ignored, and the registration rules.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/os/bridge_dir.h"
#include "platform/os/device_change.h"
#include "tests/platform/os/fake_device_window.h"

namespace qx::os {
namespace {

using test::FakeDeviceWindow;
using test::SocketFile;
using Notice = FakeDeviceWindow::Notice;

// Runs the real watcher on a private directory tree. A test registers a FakeDeviceWindow, changes
// the directory, waits until enough notices have come in, unregisters and compares the full list.
// The watched directory lies one level below the temporary root, so tests can move sockets in from
// outside it or use other directories beside it. Notices arrive asynchronously, so each window
// must be unregistered before it is destroyed.
class DeviceWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
        char pattern[] = "/tmp/qx-watch-XXXXXX";
        root_ = mkdtemp(pattern);
        dir_ = root_ + "/qxusb";
        mkdir(dir_.c_str(), 0700);
        bridge::SetBridgeDirectory(dir_);
    }
    void TearDown() override {
        bridge::SetBridgeDirectory("");
        std::filesystem::remove_all(root_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::string root_;
    std::string dir_;
};

TEST_F(DeviceWatchTest, SocketAppearingAndGoingAwayReachesTheWindow) {
    FakeDeviceWindow window;
    ASSERT_TRUE(RegisterDeviceChangeWindow(&window));
    SocketFile device(Path("QXUSB-0"));
    ASSERT_TRUE(device.Bound());
    // Without this wait the socket could be gone again before the watcher looks at it, and the
    // arrival might be missed.
    window.WaitFor(1);
    device.Remove();
    // The count covers all notices since the window was made, so 2 means the arrival plus the
    // removal.
    std::vector<Notice> notices = window.WaitFor(2);
    UnregisterDeviceChangeWindow(&window);
    EXPECT_EQ(notices, (std::vector<Notice>{{kDeviceArrival, "QXUSB-0"},
                                            {kDeviceRemoveComplete, "QXUSB-0"}}));
}

TEST_F(DeviceWatchTest, SocketsAlreadyThereAreNotReportedButTheirRemovalIs) {
    SocketFile present(Path("QXUSB-1"));
    FakeDeviceWindow window;
    ASSERT_TRUE(RegisterDeviceChangeWindow(&window));
    // The removal can be reported only if the registration took note of the sockets already
    // present.
    present.Remove();
    std::vector<Notice> notices = window.WaitFor(1);
    UnregisterDeviceChangeWindow(&window);
    EXPECT_EQ(notices, (std::vector<Notice>{{kDeviceRemoveComplete, "QXUSB-1"}}));
}

TEST_F(DeviceWatchTest, RenamesInAndOutAreArrivalAndRemoval) {
    FakeDeviceWindow window;
    ASSERT_TRUE(RegisterDeviceChangeWindow(&window));
    // Outside the watched directory but under the same root, so rename can move the socket without
    // copying. The second rename brings it back here, where the destructor of staged unlinks it.
    std::string outside = root_ + "/staged";
    SocketFile staged(outside);
    ASSERT_EQ(std::rename(outside.c_str(), Path("QXUSB-0").c_str()), 0);
    window.WaitFor(1);
    ASSERT_EQ(std::rename(Path("QXUSB-0").c_str(), outside.c_str()), 0);
    std::vector<Notice> notices = window.WaitFor(2);
    UnregisterDeviceChangeWindow(&window);
    EXPECT_EQ(notices, (std::vector<Notice>{{kDeviceArrival, "QXUSB-0"},
                                            {kDeviceRemoveComplete, "QXUSB-0"}}));
}

TEST_F(DeviceWatchTest, FilesThatAreNotDeviceSocketsAreIgnored) {
    FakeDeviceWindow window;
    ASSERT_TRUE(RegisterDeviceChangeWindow(&window));
    // A valid device name on a plain file: the name alone must not be enough. Removing it must
    // stay silent too.
    FILE* plain = std::fopen(Path("QXUSB-7").c_str(), "w");
    ASSERT_NE(plain, nullptr);
    std::fclose(plain);
    std::remove(Path("QXUSB-7").c_str());
    mkdir(Path("QXUSB-8").c_str(), 0700);
    // The opposite case, a real socket whose name is not a device name.
    SocketFile badName(Path("not.a.device"));
    badName.Remove();
    // Notices come in order, so the first one shows that nothing before it was reported.
    SocketFile device(Path("QXUSB-0"));
    std::vector<Notice> notices = window.WaitFor(1);
    UnregisterDeviceChangeWindow(&window);
    EXPECT_EQ(notices, (std::vector<Notice>{{kDeviceArrival, "QXUSB-0"}}));
}

TEST_F(DeviceWatchTest, DirectoryMadeAfterTheRegistrationIsWatched) {
    // None of the three levels a, b and qxusb exists yet, and the registration must still succeed.
    std::string later = root_ + "/a/b/qxusb";
    bridge::SetBridgeDirectory(later);
    FakeDeviceWindow window;
    ASSERT_TRUE(RegisterDeviceChangeWindow(&window));
    // All three levels appear in one call and the socket follows at once. The watcher therefore
    // has to find things that were already inside a directory when it began to watch it.
    std::filesystem::create_directories(later);
    SocketFile device(later + "/QXUSB-0");
    ASSERT_TRUE(device.Bound());
    std::vector<Notice> notices = window.WaitFor(1);
    // The whole directory going away takes its devices with it.
    std::filesystem::remove_all(root_ + "/a");
    notices = window.WaitFor(2);
    UnregisterDeviceChangeWindow(&window);
    EXPECT_EQ(notices, (std::vector<Notice>{{kDeviceArrival, "QXUSB-0"},
                                            {kDeviceRemoveComplete, "QXUSB-0"}}));
}

// One socket gives the window registered twice two notices. A single unregister call takes back
// both registrations of the other window.
TEST_F(DeviceWatchTest, EachRegistrationAddsOneAndAnUnregisteredWindowHearsNothing) {
    FakeDeviceWindow twice;
    FakeDeviceWindow withdrawn;
    ASSERT_TRUE(RegisterDeviceChangeWindow(&twice));
    ASSERT_TRUE(RegisterDeviceChangeWindow(&twice));
    ASSERT_TRUE(RegisterDeviceChangeWindow(&withdrawn));
    ASSERT_TRUE(RegisterDeviceChangeWindow(&withdrawn));
    UnregisterDeviceChangeWindow(&withdrawn);
    SocketFile device(Path("QXUSB-0"));
    std::vector<Notice> notices = twice.WaitFor(2);
    UnregisterDeviceChangeWindow(&twice);
    EXPECT_EQ(notices.size(), 2u);
    // Read without waiting, but only after the other window has received both of its notices.
    EXPECT_TRUE(withdrawn.Notices().empty());
    EXPECT_FALSE(RegisterDeviceChangeWindow(nullptr));
}

TEST_F(DeviceWatchTest, ChangedBridgeDirectoryIsWatchedByTheNextRegistration) {
    FakeDeviceWindow first;
    ASSERT_TRUE(RegisterDeviceChangeWindow(&first));
    // The directory is changed while no window is registered, so the second registration has to
    // start watching the new place.
    UnregisterDeviceChangeWindow(&first);
    std::string other = root_ + "/other";
    mkdir(other.c_str(), 0700);
    bridge::SetBridgeDirectory(other);
    FakeDeviceWindow second;
    ASSERT_TRUE(RegisterDeviceChangeWindow(&second));
    SocketFile device(other + "/QXUSB-0");
    std::vector<Notice> notices = second.WaitFor(1);
    UnregisterDeviceChangeWindow(&second);
    EXPECT_EQ(notices, (std::vector<Notice>{{kDeviceArrival, "QXUSB-0"}}));
}

// A window destroyed right after it unregisters must never be called again; run under the
// address and thread sanitizers this shows any call that reaches a destroyed window.
TEST_F(DeviceWatchTest, NoNoticeReachesAWindowAfterItUnregisters) {
    std::atomic<bool> done{false};
    // Each turn binds a socket and removes it again, so arrivals and removals keep coming while
    // windows come and go.
    std::thread churn([&] {
        while (!done) {
            SocketFile device(Path("QXUSB-0"));
        }
    });
    for (int i = 0; i < 200; ++i) {
        auto window = std::make_unique<FakeDeviceWindow>();
        ASSERT_TRUE(RegisterDeviceChangeWindow(window.get()));
        // 10 of the 200 windows, at i = 0, 20, up to 180, wait for a notice, which proves that
        // notices really flow. The rest unregister immediately, where a late notice is most
        // likely.
        if (i % 20 == 0) {
            window->WaitFor(1);
        }
        UnregisterDeviceChangeWindow(window.get());
        // Counted once unregistering has returned. The yield gives the watcher a chance to run,
        // and any notice posted late would change the second count.
        size_t heard = window->Notices().size();
        std::this_thread::yield();
        EXPECT_EQ(window->Notices().size(), heard);
    }
    // Must come before the join, as the thread loops until it sees this flag.
    done = true;
    churn.join();
}

}  // namespace
}  // namespace qx::os
