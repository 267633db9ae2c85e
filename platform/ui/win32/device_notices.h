// Internal: the device-change side of a page's window. The device layer's watcher thread hands
// each notice to it; the notice is queued and a WM_DEVICECHANGE posted to the page's window,
// which takes the notice back on the user-interface thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/os/device_change.h"
#include "platform/ui/win32/windows_api.h"

namespace qx::ui {

class PageDeviceNotices : public qx::os::DeviceChangeWindow {
  public:
    struct Notice {
        uint32_t event;
        std::string deviceName;
    };

    explicit PageDeviceNotices(HWND page) : page_(page) {}
    // Withdraws every registration of the window first, so no notice comes in after.
    ~PageDeviceNotices() override;
    PageDeviceNotices(const PageDeviceNotices&) = delete;
    PageDeviceNotices& operator=(const PageDeviceNotices&) = delete;

    bool IsLiveWindow() const override;

    // Watcher thread: queues the notice and posts WM_DEVICECHANGE (wParam the event, lParam
    // Tag()) to the page's window.
    void PostDeviceChange(qx::os::DeviceChangeEvent event, const std::string& deviceName) override;

    // The lParam that marks the messages this object posted.
    LPARAM Tag() const { return reinterpret_cast<LPARAM>(this); }

    // User-interface thread: the oldest notice not yet taken; none when the queue is empty.
    std::optional<Notice> Take();

  private:
    HWND page_;
    std::atomic<bool> live_{true};
    std::mutex mutex_;
    std::deque<Notice> queue_;
};

}  // namespace qx::ui
