// A window for device-change tests: records every notice it is posted and lets a test wait
// for a number of them; and a served device's place as a bridge server makes one.
#pragma once
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/device_change.h"

namespace qx::test {

class FakeDeviceWindow : public qx::os::DeviceChangeWindow {
  public:
    using Notice = std::pair<qx::os::DeviceChangeEvent, std::string>;

    explicit FakeDeviceWindow(bool live = true) : live_(live) {}

    bool IsLiveWindow() const override { return live_; }

    void PostDeviceChange(qx::os::DeviceChangeEvent event, const std::string& name) override {
        std::lock_guard lock(mutex_);
        notices_.emplace_back(event, name);
        posted_.notify_all();
    }

    // Waits (up to a generous limit) until count notices have arrived; the notices so far.
    std::vector<Notice> WaitFor(size_t count) {
        std::unique_lock lock(mutex_);
        posted_.wait_for(lock, std::chrono::seconds(20), [&] { return notices_.size() >= count; });
        return notices_;
    }

    std::vector<Notice> Notices() {
        std::lock_guard lock(mutex_);
        return notices_;
    }

  private:
    bool live_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<Notice> notices_;
};

#ifdef _WIN32
// A listening named-pipe instance at path, as a bridge server makes one; closed (and so gone)
// on destruction.
class SocketFile {
  public:
    explicit SocketFile(const std::string& path)
        : pipe_(CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE,
                                 PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr)) {}
    ~SocketFile() { Remove(); }
    bool Bound() const { return pipe_ != INVALID_HANDLE_VALUE; }
    void Remove() {
        if (Bound()) {
            CloseHandle(pipe_);
            pipe_ = INVALID_HANDLE_VALUE;
        }
    }

  private:
    HANDLE pipe_;
};
#else
// A listening Unix socket at path, as a bridge server makes one; removed on destruction.
class SocketFile {
  public:
    explicit SocketFile(std::string path) : path_(std::move(path)) {
        fd_ = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SocketFile() {
        Remove();
        close(fd_);
    }
    bool Bound() const { return bound_; }
    void Remove() {
        if (bound_) {
            unlink(path_.c_str());
            bound_ = false;
        }
    }

  private:
    std::string path_;
    int fd_;
    bool bound_;
};
#endif

}  // namespace qx::test
