// The windows registered for device-change notices, as both platforms' watchers keep them:
// a notice reaches each window registered when it is delivered and still registered when its
// turn comes, and Remove waits for a delivery in progress, so a window that has left is never
// called again.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/device_change.h"

namespace qx::os {

class DeviceWindows {
  public:
    void Add(DeviceChangeWindow* window);
    void Remove(DeviceChangeWindow* window);
    // Called on the watcher's thread; a window may register or unregister from its call.
    void Notify(DeviceChangeEvent event, const std::string& name);

  private:
    // Held for the whole of each delivery; recursive for the windows' own calls.
    std::recursive_mutex mutex_;
    std::vector<DeviceChangeWindow*> windows_;
};

}  // namespace qx::os
