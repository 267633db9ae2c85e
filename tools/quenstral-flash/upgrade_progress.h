// How far an upgrade has got, counted in bytes of all its images: an image's bytes count as
// sent in step with the flash engine's transfer percent, and whole once its digest matched.
#pragma once
#include <cstdint>

namespace qx::flashtool {

class UpgradeProgress {
  public:
    explicit UpgradeProgress(int64_t totalBytes) : totalBytes_(totalBytes) {}

    // The next image, of length bytes, begins; the previous one counts as done.
    void BeginImage(int64_t length);
    // A transfer percent of the image's own flash job (0 to below 70: the engine's span).
    void OnTransferPercent(int32_t percent);
    // The receiver holds the whole image and programs it.
    void OnImageSent();
    // The last image is programmed: the upgrade stands at 100.
    void OnAllDone();

    // 0 to 100 over the whole upgrade; 99 at most until OnAllDone.
    int Percent() const;
    int64_t ImageSent() const { return imageSent_; }
    int64_t ImageLength() const { return imageLength_; }

  private:
    int64_t totalBytes_;
    int64_t doneBytes_ = 0;  // the images before the current one
    int64_t imageLength_ = 0;
    int64_t imageSent_ = 0;
    bool allDone_ = false;
};

}  // namespace qx::flashtool
