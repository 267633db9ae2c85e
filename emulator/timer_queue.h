// One thread that runs tasks after a delay, in deadline order; used for programming time,
// restarts and timed unplugs.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "platform/os/thread.h"

namespace qx::emu {

class TimerQueue {
  public:
    TimerQueue() = default;
    ~TimerQueue() { Stop(); }
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    bool Start();
    // Drops every task not yet run and waits for a running one to end. Later After calls are
    // ignored.
    void Stop();

    // Runs task on the queue's thread ms from now, without any of the queue's locks held.
    // Returns an id for Cancel (0 when the queue is stopped).
    uint64_t After(uint32_t ms, std::function<void()> task);
    void Cancel(uint64_t id);

  private:
    using Clock = std::chrono::steady_clock;
    int Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    // (deadline, id) -> task: ties run in the order they were added.
    std::map<std::pair<Clock::time_point, uint64_t>, std::function<void()>> tasks_;
    uint64_t nextId_ = 1;
    bool running_ = false;
    bool stopping_ = false;
    qx::os::Thread thread_;
};

}  // namespace qx::emu
