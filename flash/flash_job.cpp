// FlashJob: one item's images flashed in turn on the job's own thread and device.
#include "flash/flash_job.h"

#include <cstdio>
#include <limits>
#include <new>
#include <utility>

#include "flash/download_and_flash.h"
#include "flash/flash_job_registry.h"
#include "flash/flash_progress.h"
#include "platform/os/time.h"

namespace {

// The pause before and after each image's exchange.
constexpr uint32_t kImagePauseMs = 500;

const char kOpenFailedText[] =
    "Couldn't open Tidecrest USB device.\r\n\r\na. Tidecrest driver installed?\r\nb. USB cable "
    "plugged in?";

// The job whose exchange runs on this thread; the adapter finds it here.
thread_local FlashJob* tCurrentJob = nullptr;

const char* TextOrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// Hands a verify reply's digests to the listener of the job whose exchange runs.
void TellDigest(void* listener, const uint8_t* expected, const uint8_t* received) {
    static_cast<FlashJobListener*>(listener)->OnImageDigest(expected, received);
}

// Why an exchange ended without a report of its own.
const char* SilentFailureText(const PackageItem& image) {
    if (image.data == nullptr || image.dataLength <= 0) {
        return "The firmware image is empty";
    }
    return "The receiver's transfer pipes are not open";
}

}  // namespace

FlashJob::FlashJob(PackageItem* item, FlashEventCallback callback)
    : item(item), callback(callback), callbackGeneration_(flash_jobs::CallbackGeneration()) {}

FlashJob::FlashJob(PackageItem* item, std::string deviceName, FlashJobListener* listener)
    : item(item),
      callback(nullptr),
      callbackGeneration_(flash_jobs::CallbackGeneration()),
      deviceName_(std::move(deviceName)),
      listener_(listener) {}

FlashJob::~FlashJob() = default;

FlashJob* CurrentFlashJob() {
    return tCurrentJob;
}

void FlashJob::SendEvent(int32_t tag, int32_t code, int32_t percent, const char* text) {
    if (code == FLASH_EVENT_FAILED || code == FLASH_EVENT_FLASHED) {
        outcomeSent = true;
    }
    if (listener_ != nullptr) {
        listener_->OnFlashEvent(tag, code, percent, text);
    } else if (callback != nullptr) {
        flash_jobs::CallIfCurrent(callbackGeneration_, callback, tag, code, percent, text);
    }
}

int FlashJob::Run() {
    // Kept apart from the job, which is gone before the receiver is given back.
    const std::string deviceName = deviceName_;
    FlashJobListener* listener = listener_;
    flash_jobs::AcquireReceiver(deviceName);
    tCurrentJob = this;
    device.reset(new (std::nothrow) UsbDevice(deviceName));
    if (!device || device->Open() != 1) {
        SendEvent(0, FLASH_EVENT_FAILED, 0, kOpenFailedText);
    } else if (item == nullptr) {
        SendEvent(0, FLASH_EVENT_FAILED, 0, "NULL download item");
    } else {
        FlashItem();
    }
    if (device) {
        device->Close();
        device.reset();
    }
    tCurrentJob = nullptr;
    delete this;
    // Nothing of the job is touched from here on.
    flash_jobs::ReleaseReceiver(deviceName);
    flash_jobs::JobEnded();
    if (listener != nullptr) {
        listener->OnFlashJobEnded();
    }
    return 0;
}

// A group's direct items in turn, or a single item; stops at the first image that fails.
void FlashJob::FlashItem() {
    bool group = item->child != nullptr;
    PackageItem* first = group ? item->child : item;
    int64_t total = 0;
    for (PackageItem* image = first; image != nullptr; image = group ? image->next : nullptr) {
        total += image->dataLength > 0 ? image->dataLength : 0;
    }
    // The exchange's byte counts are signed 32-bit.
    if (total > std::numeric_limits<int32_t>::max()) {
        SendEvent(item->tag, FLASH_EVENT_FAILED, 0, "The firmware is too large to send");
        return;
    }
    jobTotal = static_cast<int32_t>(total);
    if (group) {
        SendEvent(item->tag, FLASH_EVENT_STARTED, 0, nullptr);
    }
    for (PackageItem* image = first; image != nullptr; image = group ? image->next : nullptr) {
        if (!FlashImage(*image)) {
            break;
        }
    }
    if (group) {
        SendEvent(item->tag, FLASH_EVENT_GROUP_END, 0, nullptr);
    }
}

bool FlashJob::FlashImage(const PackageItem& image) {
    currentTag = image.tag;
    // Cut to 79 characters when the names are long.
    char text[80];
    std::snprintf(text, sizeof text, "Sending %s, %s (%ld bytes)...", TextOrEmpty(image.name),
                  TextOrEmpty(image.description), static_cast<long>(image.dataLength));
    SendEvent(currentTag, FLASH_EVENT_STARTED, 0, text);
    qx::os::SleepMs(kImagePauseMs);
    int result = DownloadAndFlashImage(image);
    // The exchange returns 0 without a report when it cannot begin; the page still hears of it.
    if (result == 0 && !outcomeSent) {
        SendEvent(currentTag, FLASH_EVENT_FAILED, 0, SilentFailureText(image));
    }
    qx::os::SleepMs(kImagePauseMs);
    bytesBefore += image.dataLength > 0 ? image.dataLength : 0;
    return result != 0;
}

// A listener hears its job's digests; the wizard's jobs, with a callback, never do.
int32_t FlashJob::DownloadAndFlashImage(const PackageItem& image) {
    if (listener_ != nullptr) {
        SetVerifyObserver(TellDigest, listener_);
    }
    int32_t result = device->DownloadAndFlash(image.data, image.dataLength, image.type, bytesBefore,
                                              jobTotal, OnFlashProgress);
    SetVerifyObserver(nullptr, nullptr);
    return result;
}

namespace {

constexpr const char* kNoMemoryText = "Not enough memory to start flashing";

// Starts a job made by the caller; one whose thread cannot be created fails at once.
void Launch(FlashJob* job, FlashJobListener* listener) {
    flash_jobs::JobStarted();
    if (!job->Start()) {
        job->SendEvent(0, FLASH_EVENT_FAILED, 0, "Couldn't start the flash thread");
        delete job;
        flash_jobs::JobEnded();
        if (listener != nullptr) {
            listener->OnFlashJobEnded();
        }
    }
}

}  // namespace

void StartFlashJob(PackageItem* item, FlashEventCallback callback) {
    FlashJob* job = new (std::nothrow) FlashJob(item, callback);
    if (job == nullptr) {
        if (callback != nullptr) {
            callback(0, FLASH_EVENT_FAILED, 0, kNoMemoryText);
        }
        return;
    }
    Launch(job, nullptr);
}

void StartFlashJobOn(PackageItem* item, const std::string& deviceName, FlashJobListener* listener) {
    FlashJob* job = new (std::nothrow) FlashJob(item, deviceName, listener);
    if (job == nullptr) {
        listener->OnFlashEvent(0, FLASH_EVENT_FAILED, 0, kNoMemoryText);
        listener->OnFlashJobEnded();
        return;
    }
    Launch(job, listener);
}
