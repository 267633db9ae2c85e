// Device-change notices: the window interface they are delivered through, and the
// process-wide list of windows registered for them.
#pragma once
#include <cstdint>
#include <string>

namespace qx::os {

// The two notices a window can receive (DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE).
enum DeviceChangeEvent : uint32_t {
    kDeviceArrival = 0x8000,
    kDeviceRemoveComplete = 0x8004,
};

// What a window offers to the device layer. The user-interface layer implements it.
class DeviceChangeWindow {
  public:
    virtual ~DeviceChangeWindow() = default;

    // True while the window exists (the device layer's IsWindow check).
    virtual bool IsLiveWindow() const = 0;

    // Called on the watcher's thread. The window queues the notice and handles it later on
    // its own user-interface thread, never inside this call.
    virtual void PostDeviceChange(DeviceChangeEvent event, const std::string& deviceName) = 0;
};

// Adds one registration of window (a window registered twice hears each change twice) and
// starts watching for devices (the bridge directory in use) if nothing watched yet. Any thread.
// False when the watch cannot be set up: window is then not registered. Notices of changes
// after the call reach the window on the watcher's thread.
bool RegisterDeviceChangeWindow(DeviceChangeWindow* window);

// Removes every registration of window (none: nothing happens). Any thread, also from inside
// the window's own PostDeviceChange. A window calls it before it is destroyed, so that no
// notice can reach it afterwards; when this returns, no PostDeviceChange call on it runs
// (except the one it may be called from).
void UnregisterDeviceChangeWindow(DeviceChangeWindow* window);

}  // namespace qx::os
