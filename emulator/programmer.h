// The receiver's programming time: an image programs in ten timed steps on the timer thread.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>

#include "emulator/receiver.h"
#include "emulator/timer_queue.h"

namespace qx::emu {

// Invariants: only the latest run acts. Start begins a new run and Stop ends the current one;
// a step of an ended run never reaches the hook, whatever of it the timer still holds. Steps
// of one run reach the hook in order, 1 to 10, the last one duration after Start.
//
// Locking: Start and Stop are called with the emulator's device lock held; each step takes
// that lock (given at construction) before it looks at its run, and calls the hook with it
// held. Threads: Start from the bridge server's thread (a flash command), the steps on the
// timer thread, Stop from whichever thread resets, restarts or unplugs the device.
class Programmer {
  public:
    // Step 10 ends programming; steps 1 to 9 show its progress.
    using StepHook = std::function<void(const ImageToProgram& image, uint32_t step)>;

    Programmer(TimerQueue* timers, std::mutex* deviceLock, uint32_t durationMs, StepHook hook);

    void Start(const ImageToProgram& image);
    void Stop();
    uint32_t DurationMs() const { return durationMs_; }

  private:
    void Step(uint64_t run, const ImageToProgram& image, uint32_t step);
    // When step (0 to 9) is over, as a share of the whole time: the steps add up to it exactly.
    uint32_t StepMs(uint32_t step) const;

    TimerQueue& timers_;
    std::mutex& deviceLock_;
    const uint32_t durationMs_;
    const StepHook hook_;
    uint64_t run_ = 1;  // guarded by the device lock
};

}  // namespace qx::emu
