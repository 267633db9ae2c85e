// Runs one flash job and moves its events from the job's worker thread to the caller's.
#include "tools/quenstral-flash/image_job.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "flash/flash_events.h"
#include "flash/flash_job.h"
#include "platform/os/thread.h"
#include "tools/quenstral-flash/stop_requests.h"

namespace qx::flashtool {

namespace {

// An event or a digest, in the order the job told them.
struct Told {
    EngineEvent event;
    std::optional<DigestCheck> digest;
};

// One job's listener: what the job tells on its worker thread, queued for the caller.
class JobQueue : public FlashJobListener {
  public:
    void OnFlashEvent(int32_t tag, int32_t code, int32_t percent, const char* text) override {
        if (code == FLASH_EVENT_STARTED && text != nullptr) {
            imageAnnounced_.store(true);
        } else if (code == FLASH_EVENT_STARTED && imageAnnounced_.exchange(false)) {
            // The prep request goes out when this returns.
            CommitToSending();
        }
        Push({EngineEvent{tag, code, percent, text != nullptr, text != nullptr ? text : ""}, {}});
    }
    void OnImageDigest(const uint8_t* expected, const uint8_t* received) override {
        DigestCheck check;
        std::memcpy(check.expected.data(), expected, check.expected.size());
        std::memcpy(check.received.data(), received, check.received.size());
        Push({EngineEvent{}, check});
    }
    // Wakes the caller under the lock: once it sees the end it may destroy the queue, so
    // nothing of the queue is touched after the lock is given back.
    void OnFlashJobEnded() override {
        std::lock_guard lock(mutex_);
        ended_ = true;
        wake_.Release();
    }

    // The queue so far, and whether the job had ended before it was taken.
    std::vector<Told> TakeAll(bool* ended) {
        std::lock_guard lock(mutex_);
        *ended = ended_;
        return std::exchange(told_, {});
    }
    void Wake() { wake_.Release(); }
    void Wait(uint32_t ms) { wake_.Wait(ms); }

  private:
    void Push(Told told) {
        {
            std::lock_guard lock(mutex_);
            told_.push_back(std::move(told));
        }
        wake_.Release();
    }

    std::mutex mutex_;
    std::vector<Told> told_;
    bool ended_ = false;
    // Whether the job has announced its image (event 4 with its sending text): the next event
    // 4, without text, is then the image's exchange beginning, not a group's start.
    std::atomic<bool> imageAnnounced_{false};
    // A release beyond the maximum is refused, so one pending wake covers any number.
    qx::os::Semaphore wake_{0, 1};
};

// The queues of the jobs running now, for WakeImageJob (the signal thread may call it at any
// time, so the set lives for the whole process).
struct Waiting {
    std::mutex mutex;
    std::set<JobQueue*> queues;
};

Waiting& WaitingJobs() {
    static Waiting* waiting = new Waiting();
    return *waiting;
}

// Keeps queue in the waiting set for as long as it lives.
class WaitingEntry {
  public:
    explicit WaitingEntry(JobQueue* queue) : queue_(queue) {
        std::lock_guard lock(WaitingJobs().mutex);
        WaitingJobs().queues.insert(queue_);
    }
    ~WaitingEntry() {
        std::lock_guard lock(WaitingJobs().mutex);
        WaitingJobs().queues.erase(queue_);
    }
    WaitingEntry(const WaitingEntry&) = delete;
    WaitingEntry& operator=(const WaitingEntry&) = delete;

  private:
    JobQueue* queue_;
};

// Hands what was told on and notes the outcome the events carry.
void Deliver(const std::vector<Told>& told, const ImageJobHandlers& handlers, ImageOutcome* outcome,
             bool* failed) {
    for (const Told& t : told) {
        if (t.digest) {
            handlers.onDigest(*t.digest);
            continue;
        }
        const EngineEvent& event = t.event;
        if (event.code == FLASH_EVENT_FAILED && !*failed) {
            *failed = true;
            outcome->failure = event.text;
        } else if (event.code == FLASH_EVENT_FLASHED) {
            outcome->flashed = true;
        }
        handlers.onEvent(event);
    }
}

}  // namespace

ImageOutcome RunImageJob(PackageItem* item, const std::string& device,
                         const ImageJobHandlers& handlers) {
    JobQueue queue;
    WaitingEntry waiting(&queue);
    StartFlashJobOn(item, device, &queue);
    ImageOutcome outcome;
    bool failed = false;
    // The job counts as running until its device is closed; its last events come before that.
    for (bool ended = false; !ended;) {
        queue.Wait(handlers.tickMs);
        Deliver(queue.TakeAll(&ended), handlers, &outcome, &failed);
        handlers.onTick();
    }
    if (failed) {
        outcome.flashed = false;
    } else if (!outcome.flashed) {
        outcome.failure = "the flash job ended without reporting an outcome";
    }
    return outcome;
}

void WakeImageJob() {
    std::lock_guard lock(WaitingJobs().mutex);
    for (JobQueue* queue : WaitingJobs().queues) {
        queue->Wake();
    }
}

}  // namespace qx::flashtool
