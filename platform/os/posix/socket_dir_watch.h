// Watches the bridge directory with inotify and tells which device sockets appear and go away,
// also when the directory itself is made, removed or renamed.
#pragma once
#include <functional>
#include <set>
#include <string>

#include "platform/os/device_change.h"

namespace qx::os {

class SocketDirWatch {
  public:
    using Report = std::function<void(DeviceChangeEvent event, const std::string& name)>;

    explicit SocketDirWatch(std::string dir);
    ~SocketDirWatch();
    SocketDirWatch(const SocketDirWatch&) = delete;
    SocketDirWatch& operator=(const SocketDirWatch&) = delete;

    // Sets the watch up; sockets already there are known but not reported. False when inotify
    // is not available.
    bool Start();
    // The descriptor to poll for readability before ProcessEvents.
    int Fd() const { return fd_; }
    // Reads the pending inotify events and reports each socket that arrived or went away.
    void ProcessEvents(const Report& report);

  private:
    // Watches dir_ when it exists, else its nearest existing ancestor until it appears; then
    // brings the known sockets up to date, reporting the differences when report is given.
    void Arm(const Report* report);
    // The ancestor now watched, or empty when none could be.
    std::string WatchNearestAncestor();
    void Scan(const Report* report);
    void HandleEntry(uint32_t mask, const std::string& name, const Report& report);
    void RemoveWatches();

    std::string dir_;
    int fd_ = -1;
    int dirWatch_ = -1;
    int ancestorWatch_ = -1;
    std::set<std::string> known_;
};

}  // namespace qx::os
