// How far an upgrade has got, counted in bytes of all its images: an image's bytes count as
// sent write by write as the flash engine reports its writes, and whole once its digest
// matched; with the image's transfer rate and the time its transfer still needs.
#pragma once
#include <cstdint>
#include <optional>

namespace qx::flashtool {

class UpgradeProgress {
  public:
    explicit UpgradeProgress(int64_t totalBytes) : totalBytes_(totalBytes) {}

    // The next image, of length bytes, begins; the previous one counts as done.
    void BeginImage(int64_t length);
    // The image's exchange begins (its prep request goes out) at nowMs.
    void BeginTransfer(uint32_t nowMs);
    // One of the engine's sending reports, at nowMs. The engine reports before each write
    // after the first, so the receiver has taken the first write's image bytes and a whole
    // write for every report since.
    void OnSendingReport(uint32_t nowMs);
    // The receiver holds the whole image and programs it.
    void OnImageSent();
    // The last image is programmed: the upgrade stands at 100.
    void OnAllDone();

    // 0 to 100 over the whole upgrade; 99 at most until OnAllDone.
    int Percent() const;
    // 0 to 100 of the current image's bytes, in step with ImageSent.
    int ImagePercent() const;
    int64_t ImageSent() const { return imageSent_; }
    int64_t ImageLength() const { return imageLength_; }
    // The image's transfer rate so far, once a report has measured it.
    std::optional<int64_t> BytesPerSecond() const;
    // The seconds the rest of the image's transfer takes at that rate.
    std::optional<int64_t> SecondsLeft() const;

  private:
    int64_t totalBytes_;
    int64_t doneBytes_ = 0;  // the images before the current one
    int64_t imageLength_ = 0;
    int64_t imageSent_ = 0;
    uint32_t reports_ = 0;
    uint32_t transferStartMs_ = 0;
    uint32_t lastReportMs_ = 0;
    bool transferring_ = false;
    bool allDone_ = false;
};

}  // namespace qx::flashtool
