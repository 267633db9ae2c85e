// Process-wide bookkeeping of flash jobs, and the waits and cut-off the pages call.
#include "flash/flash_job_registry.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "flash/flash_job.h"
#include "platform/os/thread.h"
#include "platform/os/time.h"

namespace flash_jobs {
namespace {

// How often the waits look again.
constexpr uint32_t kPollMs = 5;

std::atomic<int32_t> gJobsAlive{0};
std::atomic<uint32_t> gGeneration{0};
std::atomic<int32_t> gCallsRunning{0};
// Set while this thread is inside a callback, so a cut-off from there does not wait for itself.
thread_local bool tInCallback = false;

// The device names held by a job, and the wait for one to be given back.
struct Holders {
    std::mutex mutex;
    std::condition_variable released;
    std::set<std::string> held;
};

// Never destroyed: a job may still release its receiver while the process exits.
Holders& ReceiverHolders() {
    static Holders* holders = new Holders();
    return *holders;
}

}  // namespace

void JobStarted() {
    gJobsAlive.fetch_add(1);
}
void JobEnded() {
    gJobsAlive.fetch_sub(1);
}

void AcquireReceiver(const std::string& deviceName) {
    Holders& holders = ReceiverHolders();
    std::unique_lock lock(holders.mutex);
    // An earlier job always ends: every transfer of it is time-limited.
    holders.released.wait(lock, [&] { return holders.held.count(deviceName) == 0; });
    holders.held.insert(deviceName);
}

void ReleaseReceiver(const std::string& deviceName) {
    Holders& holders = ReceiverHolders();
    {
        std::lock_guard lock(holders.mutex);
        holders.held.erase(deviceName);
    }
    holders.released.notify_all();
}

uint32_t CallbackGeneration() {
    return gGeneration.load();
}

void CallIfCurrent(uint32_t generation, EventCallback callback, int32_t tag, int32_t code,
                   int32_t percent, const char* text) {
    // Announce the call before checking the generation: a cut-off bumps the generation before
    // it checks the running calls, so one of the two sees the other (sequentially consistent).
    gCallsRunning.fetch_add(1);
    if (gGeneration.load() == generation) {
        tInCallback = true;
        callback(tag, code, percent, text);
        tInCallback = false;
    }
    gCallsRunning.fetch_sub(1);
}

}  // namespace flash_jobs

int WaitForFlashJobs(uint32_t timeoutMs) {
    uint32_t start = qx::os::TickCount();
    while (flash_jobs::gJobsAlive.load() != 0) {
        uint32_t waited = qx::os::TickCount() - start;
        if (timeoutMs != qx::os::kInfinite && waited >= timeoutMs) {
            return 0;
        }
        qx::os::SleepMs(flash_jobs::kPollMs);
    }
    return 1;
}

void CutOffFlashJobCallbacks() {
    flash_jobs::gGeneration.fetch_add(1);
    int32_t own = flash_jobs::tInCallback ? 1 : 0;
    while (flash_jobs::gCallsRunning.load() > own) {
        qx::os::SleepMs(1);
    }
}
