// Progress of a whole upgrade in bytes.
#include "tools/quenstral-flash/upgrade_progress.h"

#include <algorithm>

#include "flash/download_and_flash.h"

namespace qx::flashtool {

// Turns the flash engine's send reports into byte counts, percentages, a rate and a time left. An
// image goes through BeginImage, BeginTransfer, its sending reports and OnImageSent, in that
// order, and the next BeginImage adds its length to the finished bytes.
void UpgradeProgress::BeginImage(int64_t length) {
    doneBytes_ += imageLength_;
    imageLength_ = std::max<int64_t>(length, 0);
    imageSent_ = 0;
    reports_ = 0;
    transferring_ = false;
}

void UpgradeProgress::BeginTransfer(uint32_t nowMs) {
    transferStartMs_ = nowMs;
    lastReportMs_ = nowMs;
    transferring_ = true;
}

void UpgradeProgress::OnSendingReport(uint32_t nowMs) {
    ++reports_;
    int64_t sent =
        int64_t{DOWNLOAD_FIRST_IMAGE_BYTES} + int64_t{reports_ - 1} * DOWNLOAD_CHUNK_SIZE;
    // The last write may be shorter than a whole chunk, so the estimate is capped at the image's
    // length; the lower bound keeps the count from going back.
    imageSent_ = std::clamp<int64_t>(sent, imageSent_, imageLength_);
    lastReportMs_ = nowMs;
}

void UpgradeProgress::OnImageSent() {
    imageSent_ = imageLength_;
    transferring_ = false;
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

int UpgradeProgress::ImagePercent() const {
    if (imageLength_ <= 0) {
        return 0;
    }
    return static_cast<int>(imageSent_ * 100 / imageLength_);
}

std::optional<int64_t> UpgradeProgress::BytesPerSecond() const {
    // Unsigned subtraction stays right when the millisecond clock wraps round between the two
    // readings.
    uint32_t spanMs = lastReportMs_ - transferStartMs_;
    if (!transferring_ || reports_ == 0 || spanMs == 0) {
        return std::nullopt;
    }
    return imageSent_ * 1000 / spanMs;
}

std::optional<int64_t> UpgradeProgress::SecondsLeft() const {
    std::optional<int64_t> rate = BytesPerSecond();
    // A very slow transfer rounds down to a rate of 0, which must not reach the division.
    if (!rate || *rate <= 0) {
        return std::nullopt;
    }
    // Rounded up: "0:00 left" only once nothing is left.
    return (imageLength_ - imageSent_ + *rate - 1) / *rate;
}

}  // namespace qx::flashtool
