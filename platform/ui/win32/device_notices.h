// Internal: the device-change side of a page's window. The device layer's watcher thread hands
// each notice to it; the notice is queued and kDeviceNoticeMessage posted to the page's window,
// which takes the notice back on the user-interface thread and sends itself the WM_DEVICECHANGE
// the system would. (WM_DEVICECHANGE itself carries a pointer, so the system refuses to post it.)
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

// Posted to a page's window for each queued notice; lParam is the queue's Tag().
inline constexpr UINT kDeviceNoticeMessage = WM_APP + 1;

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

    // Any thread: queues the notice and posts kDeviceNoticeMessage to the page's window.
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
