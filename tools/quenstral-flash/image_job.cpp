// Runs one flash job and moves its events from the job's worker thread to the caller's.
#include "tools/quenstral-flash/image_job.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "flash/flash_events.h"
#include "flash/flash_job.h"
#include "platform/os/thread.h"
#include "tools/quenstral-flash/stop_requests.h"

namespace qx::flashtool {

namespace {

// The events of the running job, filled on its worker thread.
class EventQueue {
  public:
    void Push(EngineEvent event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        wake_.Release();
    }
    std::vector<EngineEvent> TakeAll() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }
    void Wake() { wake_.Release(); }
    void Wait(uint32_t ms) { wake_.Wait(ms); }

  private:
    std::mutex mutex_;
    std::vector<EngineEvent> events_;
    // A release beyond the maximum is refused, so one pending wake covers any number.
    qx::os::Semaphore wake_{0, 1};
};

// Lives for the whole process: the signal thread may wake it at any time.
EventQueue& Queue() {
    static EventQueue* queue = new EventQueue();
    return *queue;
}

// Whether the running job has announced its image (event 4 with its sending text): the next
// event 4, without text, is then the image's exchange beginning, not a group's start.
std::atomic<bool> gImageAnnounced{false};

void OnJobEvent(int32_t tag, int32_t code, int32_t percent, const char* text) {
    if (code == FLASH_EVENT_STARTED && text != nullptr) {
        gImageAnnounced.store(true);
    } else if (code == FLASH_EVENT_STARTED && gImageAnnounced.exchange(false)) {
        // The prep request goes out when this returns.
        CommitToSending();
    }
    EngineEvent event{tag, code, percent, text != nullptr, text != nullptr ? text : ""};
    Queue().Push(std::move(event));
}

// Hands the queued events on and notes the outcome they carry.
void Deliver(const std::function<void(const EngineEvent&)>& onEvent, ImageOutcome* outcome,
             bool* failed) {
    for (const EngineEvent& event : Queue().TakeAll()) {
        if (event.code == FLASH_EVENT_FAILED && !*failed) {
            *failed = true;
            outcome->failure = event.text;
        } else if (event.code == FLASH_EVENT_FLASHED) {
            outcome->flashed = true;
        }
        onEvent(event);
    }
}

}  // namespace

ImageOutcome RunImageJob(PackageItem* item, const std::function<void(const EngineEvent&)>& onEvent,
                         const std::function<void()>& onTick, uint32_t tickMs) {
    Queue().TakeAll();
    gImageAnnounced.store(false);
    StartFlashJob(item, OnJobEvent);
    ImageOutcome outcome;
    bool failed = false;
    // The job counts as running until its device is closed; its last events come before that.
    while (WaitForFlashJobs(0) != 1) {
        Queue().Wait(tickMs);
        Deliver(onEvent, &outcome, &failed);
        onTick();
    }
    Deliver(onEvent, &outcome, &failed);
    if (failed) {
        outcome.flashed = false;
    } else if (!outcome.flashed) {
        outcome.failure = "the flash job ended without reporting an outcome";
    }
    return outcome;
}

void WakeImageJob() {
    Queue().Wake();
}

}  // namespace qx::flashtool
