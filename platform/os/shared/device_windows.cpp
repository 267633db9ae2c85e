// The windows registered for device-change notices.
#include "platform/os/shared/device_windows.h"

#include <algorithm>

namespace qx::os {

void DeviceWindows::Add(DeviceChangeWindow* window) {
    std::lock_guard lock(mutex_);
    windows_.push_back(window);
}

void DeviceWindows::Remove(DeviceChangeWindow* window) {
    std::lock_guard lock(mutex_);
    // Drops every entry for window, so one call undoes repeated Adds.
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

void DeviceWindows::Notify(DeviceChangeEvent event, const std::string& name) {
    std::lock_guard lock(mutex_);
    // A window's call may change windows_ and invalidate its iterators, so the loop walks a copy.
    std::vector<DeviceChangeWindow*> snapshot = windows_;
    for (DeviceChangeWindow* window : snapshot) {
        // An earlier window's call may have removed this one; its pointer is only compared until
        // found.
        if (std::find(windows_.begin(), windows_.end(), window) != windows_.end()) {
            window->PostDeviceChange(event, name);
        }
    }
}

}  // namespace qx::os
