// FlashJob: flashes one package item (a group of images, or one image) into the receiver on a
// worker thread of its own, reporting to a page's FlashEventCallback; and the calls that
// start jobs, wait for them and cut their callbacks off.
#pragma once
#include <cstdint>
#include <memory>

#include "device/usb_device.h"
#include "flash/flash_events.h"
#include "flash/stopwatch.h"
#include "flash/worker_thread.h"
#include "package/package_item.h"

class FlashJob : public WorkerThread {
  public:
    FlashJob(PackageItem* item, FlashEventCallback callback);
    ~FlashJob() override;

    // Waits until no earlier job holds the receiver, opens a device of its own, flashes the
    // item, closes and destroys the device and then the job itself. Always returns 0.
    int Run() override;

    // Sends one event to callback, unless callbacks were cut off after the job was made.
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

    // The cut-off generation the job was made in (see CutOffFlashJobCallbacks).
    uint32_t callbackGeneration_;
};

// The job whose exchange runs on the calling thread, or null: the progress adapter reports
// through it, so a newer job never takes over an older job's reports.
FlashJob* CurrentFlashJob();

// Makes a job for item and callback and starts its thread; returns at once. The job waits for
// any earlier job to end before it talks to the receiver, and destroys itself at its end.
// Every job ends with event 6 or 7. If its thread cannot be created, event 6 is sent at once,
// on the calling thread.
void StartFlashJob(PackageItem* item, FlashEventCallback callback);

// Waits up to timeoutMs (qx::os::kInfinite: no limit) until every job started so far has
// ended. 1 when none is left, 0 when one still runs. WaitForFlashJobs(0) asks without waiting.
// Call it before the package or anything a callback uses goes away.
int WaitForFlashJobs(uint32_t timeoutMs);

// Cuts every job started so far off from its callback: once this returns, none of them calls
// its callback again, and no call of one is still running. Jobs started later report as usual.
// A page calls it before it goes away; the jobs themselves run on to their end.
void CutOffFlashJobCallbacks();
