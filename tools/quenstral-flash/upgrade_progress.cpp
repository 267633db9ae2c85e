// Progress of a whole upgrade in bytes.
#include "tools/quenstral-flash/upgrade_progress.h"

#include <algorithm>

#include "flash/download_and_flash.h"

namespace qx::flashtool {

void UpgradeProgress::BeginImage(int64_t length) {
    doneBytes_ += imageLength_;
    imageLength_ = std::max<int64_t>(length, 0);
    imageSent_ = 0;
}

void UpgradeProgress::OnTransferPercent(int32_t percent) {
    // The engine reports percent = bytes already written * span / length, before each write.
    int64_t sent = int64_t{std::max(percent, 0)} * imageLength_ / TRANSFER_PERCENT_SPAN;
    imageSent_ = std::clamp<int64_t>(sent, imageSent_, imageLength_);
}

void UpgradeProgress::OnImageSent() {
    imageSent_ = imageLength_;
}

void UpgradeProgress::OnAllDone() {
    OnImageSent();
    allDone_ = true;
}

int UpgradeProgress::Percent() const {
    if (allDone_) {
        return 100;
    }
    if (totalBytes_ <= 0) {
        return 0;
    }
    int64_t percent = (doneBytes_ + imageSent_) * 100 / totalBytes_;
    return static_cast<int>(std::clamp<int64_t>(percent, 0, 99));
}

}  // namespace qx::flashtool
