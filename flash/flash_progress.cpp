// The progress adapter between the exchange and a flash job's events.
#include "flash/flash_progress.h"

#include <cstdio>
#include <new>

#include "flash/download_and_flash.h"
#include "flash/flash_job.h"

void OnFlashProgress(int32_t code, int32_t percent, const char* text) {
    FlashJob* job = CurrentFlashJob();
    if (job == nullptr) {
        return;
    }
    char flashed[80];
    if (code == FLASH_PROGRESS_STARTING) {
        job->flashStopwatch.reset();
        text = nullptr;
    } else if (code == FLASH_PROGRESS_DONE && job->flashStopwatch) {
        job->flashStopwatch->Measure();
        std::snprintf(flashed, sizeof flashed, "Flashed OK (%s)", job->flashStopwatch->Text());
        text = flashed;
    }
    job->SendEvent(job->currentTag, code + 4, percent, text);
    if (code == FLASH_PROGRESS_FLASHING) {
        // Started after the event, so the time covers the programming alone.
        job->flashStopwatch.reset(new (std::nothrow) Stopwatch());
        if (job->flashStopwatch) {
            job->flashStopwatch->Start();
        }
    }
}
