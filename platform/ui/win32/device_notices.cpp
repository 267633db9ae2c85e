// Device-change notices carried from the watcher's thread to a page's window.
#include "platform/ui/win32/device_notices.h"

namespace qx::ui {

PageDeviceNotices::~PageDeviceNotices() {
    live_ = false;
    qx::os::UnregisterDeviceChangeWindow(this);
}

bool PageDeviceNotices::IsLiveWindow() const {
    return live_ && IsWindow(page_) != 0;
}

void PageDeviceNotices::PostDeviceChange(qx::os::DeviceChangeEvent event,
                                         const std::string& deviceName) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({static_cast<uint32_t>(event), deviceName});
    }
    // Messages carry no identity, so each takes the oldest notice: the order stays whatever
    // order the messages are handled in.
    PostMessageA(page_, kDeviceNoticeMessage, 0, Tag());
}

std::optional<PageDeviceNotices::Notice> PageDeviceNotices::Take() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
        return std::nullopt;
    }
    Notice notice = std::move(queue_.front());
    queue_.pop_front();
    return notice;
}

}  // namespace qx::ui
