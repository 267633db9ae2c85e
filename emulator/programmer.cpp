// Programming steps scheduled one after another, each checking it still belongs to its run.
#include "emulator/programmer.h"

namespace qx::emu {

namespace {
// Programs an image as a chain of timer callbacks in which each Step schedules the next, so
// changing run_ is enough to end a run.
constexpr uint32_t kSteps = 10;
}

Programmer::Programmer(TimerQueue* timers, std::mutex* deviceLock, uint32_t durationMs,
                       StepHook hook)
    : timers_(*timers), deviceLock_(*deviceLock), durationMs_(durationMs), hook_(std::move(hook)) {}

void Programmer::Start(const ImageToProgram& image) {
    uint64_t run = ++run_;
    timers_.After(StepMs(0), [this, run, image] { Step(run, image, 1); });
}

void Programmer::Stop() {
    ++run_;
}

void Programmer::Step(uint64_t run, const ImageToProgram& image, uint32_t step) {
    std::lock_guard lock(deviceLock_);
    if (run != run_) {
        return;
    }
    hook_(image, step);
    if (step == kSteps) {
        return;
    }
    timers_.After(StepMs(step), [this, run, image, step] { Step(run, image, step + 1); });
}

// Differences of running totals lose nothing to rounding: for 1505 ms, step 0 takes 150 - 0 = 150
// and step 1 takes 301 - 150 = 151.
uint32_t Programmer::StepMs(uint32_t step) const {
    return durationMs_ * (step + 1) / kSteps - durationMs_ * step / kSteps;
}

}  // namespace qx::emu
