// FlashJob: flashes one package item (a group of images, or one image) into the receiver on a
// worker thread of its own, reporting to a page's FlashEventCallback; and the calls that
// start jobs, wait for them and cut their callbacks off.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "device/usb_device.h"
#include "flash/flash_events.h"
#include "flash/stopwatch.h"
#include "flash/worker_thread.h"
#include "package/package_item.h"

// What a program that flashes several receivers at once hears of one job, in place of a
// FlashEventCallback: each job has its own listener, so their events never mix.
class FlashJobListener {
  public:
    virtual ~FlashJobListener() = default;
    // The job's events, exactly as a FlashEventCallback gets them, on the job's thread.
    virtual void OnFlashEvent(int32_t tag, int32_t code, int32_t percent, const char* text) = 0;
    // Each image's verify reply, on the job's thread, before the event that follows it: the
    // image's own digest and the one the receiver returned (MD5_DIGEST_SIZE bytes each).
    virtual void OnImageDigest(const uint8_t* expected, const uint8_t* received) = 0;
    // The job has closed its device and is gone: the last call, on the job's thread (or on the
    // starting thread when the job never started).
    virtual void OnFlashJobEnded() = 0;
};

class FlashJob : public WorkerThread {
  public:
    FlashJob(PackageItem* item, FlashEventCallback callback);
    // A job of the receiver served as deviceName, reporting to listener.
    FlashJob(PackageItem* item, std::string deviceName, FlashJobListener* listener);
    ~FlashJob() override;

    // Waits until no earlier job holds the receiver, opens a device of its own, flashes the
    // item, closes and destroys the device and then the job itself. Always returns 0.
    int Run() override;

    // Sends one event to the listener, or to callback unless callbacks were cut off after the
    // job was made.
    void SendEvent(int32_t tag, int32_t code, int32_t percent, const char* text);

    PackageItem* item;
    std::unique_ptr<UsbDevice> device;
    // Times an image's programming: made at "Flashing!", discarded at the next image's start.
    std::unique_ptr<Stopwatch> flashStopwatch;
    FlashEventCallback callback;
    int32_t currentTag = -1;
    int32_t jobTotal = 0;
    int32_t bytesBefore = 0;
    // Whether an outcome (event 6 or 7) has gone out, so that no job ends without one.
    bool outcomeSent = false;

  private:
    void FlashItem();
    bool FlashImage(const PackageItem& image);
    int32_t DownloadAndFlashImage(const PackageItem& image);

    // The cut-off generation the job was made in (see CutOffFlashJobCallbacks).
    uint32_t callbackGeneration_;
    std::string deviceName_ = USB_DEFAULT_DEVICE_NAME;
    FlashJobListener* listener_ = nullptr;
};

// The job whose exchange runs on the calling thread, or null: the progress adapter reports
// through it, so a newer job never takes over an older job's reports.
FlashJob* CurrentFlashJob();

// Makes a job for item and callback and starts its thread; returns at once. The job waits for
// any earlier job of QXUSB-0 to end before it talks to the receiver, and destroys itself at its
// end. Every job ends with event 6 or 7. If its thread cannot be created, event 6 is sent at once,
// on the calling thread.
void StartFlashJob(PackageItem* item, FlashEventCallback callback);

// Makes a job for item on the receiver served as deviceName and starts its thread; returns at
// once. The job waits only for earlier jobs of the same receiver, so jobs of several receivers
// run side by side. Every event goes to listener, which must live until its OnFlashJobEnded;
// CutOffFlashJobCallbacks does not concern it.
void StartFlashJobOn(PackageItem* item, const std::string& deviceName, FlashJobListener* listener);

// Waits up to timeoutMs (qx::os::kInfinite: no limit) until every job started so far has
// ended. 1 when none is left, 0 when one still runs. WaitForFlashJobs(0) asks without waiting.
// Call it before the package or anything a callback uses goes away.
int WaitForFlashJobs(uint32_t timeoutMs);

// Cuts every job started so far off from its callback: once this returns, none of them calls
// its callback again, and no call of one is still running. Jobs started later report as usual.
// A page calls it before it goes away; the jobs themselves run on to their end.
void CutOffFlashJobCallbacks();
