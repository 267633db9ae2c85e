// The process-wide list of windows registered for device-change notices, and the watcher
// thread that delivers the bridge directory's arrivals and removals to them.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/bridge_dir.h"
#include "platform/os/device_change.h"
#include "platform/os/posix/socket_dir_watch.h"
#include "platform/os/shared/device_windows.h"

namespace qx::os {

namespace {

class DeviceWatcher {
  public:
    // Ends the thread for good (at exit); later registrations fail.
    void Shutdown();
    bool Register(DeviceChangeWindow* window);
    void Unregister(DeviceChangeWindow* window);

  private:
    bool WatchDirectory(const std::string& dir);
    void Stop();
    void Run(SocketDirWatch* watch, int wakeFd);
    void Notify(DeviceChangeEvent event, const std::string& name);
    bool OnWatcherThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Guards the thread and the directory it watches.
    std::mutex controlMutex_;
    std::unique_ptr<SocketDirWatch> watch_;
    std::string watchedDir_;
    std::thread thread_;
    int wakeFd_ = -1;
    bool shutDown_ = false;
    DeviceWindows windows_;
};

void DeviceWatcher::Shutdown() {
    std::lock_guard lock(controlMutex_);
    shutDown_ = true;
    if (OnWatcherThread()) {
        thread_.detach();
        return;
    }
    Stop();
}

bool DeviceWatcher::Register(DeviceChangeWindow* window) {
    {
        std::lock_guard lock(controlMutex_);
        if (shutDown_) {
            return false;
        }
        std::string dir = bridge::BridgeDirectory();
        bool watching = thread_.joinable() && watchedDir_ == dir;
        if (!watching && !OnWatcherThread() && !WatchDirectory(dir)) {
            return false;
        }
    }
    windows_.Add(window);
    return true;
}

void DeviceWatcher::Unregister(DeviceChangeWindow* window) {
    windows_.Remove(window);
}

// (Re)starts the thread on dir; the directory in use changes only through SetBridgeDirectory.
bool DeviceWatcher::WatchDirectory(const std::string& dir) {
    Stop();
    auto watch = std::make_unique<SocketDirWatch>(dir);
    int wakeFd = eventfd(0, EFD_CLOEXEC);
    if (wakeFd < 0 || !watch->Start()) {
        if (wakeFd >= 0) {
            close(wakeFd);
        }
        return false;
    }
    watch_ = std::move(watch);
    wakeFd_ = wakeFd;
    watchedDir_ = dir;
    thread_ = std::thread(&DeviceWatcher::Run, this, watch_.get(), wakeFd_);
    return true;
}

void DeviceWatcher::Stop() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        ssize_t written = write(wakeFd_, &one, sizeof one);
        (void)written;
        thread_.join();
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
        wakeFd_ = -1;
    }
    watch_.reset();
    watchedDir_.clear();
}

void DeviceWatcher::Run(SocketDirWatch* watch, int wakeFd) {
    auto report = [this](DeviceChangeEvent event, const std::string& name) { Notify(event, name); };
    for (;;) {
        pollfd fds[2] = {{watch->Fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents != 0) {
            watch->ProcessEvents(report);
        }
    }
}

// Each registration hears each notice once; one withdrawn meanwhile (by a window on this
// thread) hears nothing more.
void DeviceWatcher::Notify(DeviceChangeEvent event, const std::string& name) {
    windows_.Notify(event, name);
}

// The watcher itself is never destroyed, so that a window destroyed late in the exit can still
// unregister; only its thread is ended at exit, before the statics it uses go away.
DeviceWatcher& Watcher() {
    static DeviceWatcher* watcher = new DeviceWatcher;
    static struct Stopper {
        ~Stopper() { watcher->Shutdown(); }
    } stopper;
    return *watcher;
}

}  // namespace

bool RegisterDeviceChangeWindow(DeviceChangeWindow* window) {
    return window != nullptr && Watcher().Register(window);
}

void UnregisterDeviceChangeWindow(DeviceChangeWindow* window) {
    Watcher().Unregister(window);
}

}  // namespace qx::os
