// The timer thread: sleeps until the earliest deadline, runs that task, repeats.
#include "emulator/timer_queue.h"

namespace qx::emu {

namespace {
// Runs delayed tasks on one thread, earliest deadline first, from a map whose first entry is the
// next one due. After and Cancel edit the map under mutex_, while Run sleeps on changed_, takes
// out the due entry and calls it. Start has to succeed before After accepts a task, and Stop ends
// the thread, after which Start can make a new one.
constexpr uint32_t kStackBytes = 256 * 1024;
}

bool TimerQueue::Start() {
    std::lock_guard lock(mutex_);
    if (running_) {
        return true;
    }
    stopping_ = false;
    thread_ = qx::os::Thread::Create(kStackBytes, [this] { return Run(); });
    running_ = thread_.IsValid();
    return running_;
}

void TimerQueue::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (!running_) {
            return;
        }
        stopping_ = true;
        tasks_.clear();
    }
    // The lock is released by now because Run needs it to see stopping_ and return; waiting with
    // it held would deadlock.
    changed_.notify_all();
    thread_.Wait(qx::os::kInfinite);
    std::lock_guard lock(mutex_);
    thread_ = qx::os::Thread();
    running_ = false;
}

uint64_t TimerQueue::After(uint32_t ms, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!running_ || stopping_) {
        return 0;
    }
    uint64_t id = nextId_++;
    tasks_[{Clock::now() + std::chrono::milliseconds(ms), id}] = std::move(task);
    // The new task may be due before the one Run is sleeping for.
    changed_.notify_all();
    return id;
}

// A task Run has already taken out is not found here and still runs.
void TimerQueue::Cancel(uint64_t id) {
    std::lock_guard lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (it->first.second == id) {
            tasks_.erase(it);
            return;
        }
    }
}

int TimerQueue::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (tasks_.empty()) {
            changed_.wait(lock);
            continue;
        }
        auto first = tasks_.begin();
        // A copy: the task's entry may go (Stop, Cancel) while this thread waits.
        Clock::time_point deadline = first->first.first;
        if (Clock::now() < deadline) {
            changed_.wait_until(lock, deadline);
            continue;
        }
        std::function<void()> task = std::move(first->second);
        tasks_.erase(first);
        // Unlocked so that the task can itself call After or Cancel.
        lock.unlock();
        task();
        lock.lock();
    }
    return 0;
}

}  // namespace qx::emu
