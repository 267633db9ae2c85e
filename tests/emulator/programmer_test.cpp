// Tests of the programmer on its own: ten steps in order, and a stopped run that never acts
// again, whatever of it the timer still holds.
#include "emulator/programmer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <vector>

namespace qx::emu {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kDurationMs = 30;

ImageToProgram ImageOfType(uint32_t type) {
    ImageToProgram image;
    image.type = type;
    return image;
}

// A programmer on its own timer, recording each step's image type and number.
class ProgrammerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(timers.Start()); }
    void TearDown() override { timers.Stop(); }

    void Start(uint32_t type) {
        std::lock_guard lock(deviceLock);
        programmer.Start(ImageOfType(type));
    }
    // The steps seen once the last one came, or after a wait long enough for every step.
    std::vector<std::pair<uint32_t, uint32_t>> Steps(bool expectLast) {
        std::unique_lock lock(deviceLock);
        if (expectLast) {
            EXPECT_TRUE(
                stepped.wait_for(lock, std::chrono::seconds(10), [this] { return finished; }));
        } else {
            stepped.wait_for(lock, std::chrono::milliseconds(kDurationMs * 4));
        }
        return steps;
    }

    TimerQueue timers;
    std::mutex deviceLock;
    std::condition_variable stepped;
    std::vector<std::pair<uint32_t, uint32_t>> steps;
    bool finished = false;
    Programmer programmer{&timers, &deviceLock, kDurationMs,
                          [this](const ImageToProgram& image, uint32_t step) {
                              steps.emplace_back(image.type, step);
                              finished = step == 10;
                              stepped.notify_all();
                          }};
};

std::vector<std::pair<uint32_t, uint32_t>> TenStepsOf(uint32_t type) {
    std::vector<std::pair<uint32_t, uint32_t>> steps;
    for (uint32_t step = 1; step <= 10; ++step) {
        steps.emplace_back(type, step);
    }
    return steps;
}

TEST_F(ProgrammerTest, TakesTenStepsInOrderOverItsWholeDuration) {
    Clock::time_point start = Clock::now();
    Start(2);
    EXPECT_EQ(Steps(true), TenStepsOf(2));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kDurationMs));
}

TEST_F(ProgrammerTest, StoppedRunNeverReachesTheHook) {
    {
        // One hold of the lock, so no step can come between the start and the stop.
        std::lock_guard lock(deviceLock);
        programmer.Start(ImageOfType(2));
        programmer.Stop();
    }
    EXPECT_TRUE(Steps(false).empty());
}

TEST_F(ProgrammerTest, NewRunEndsTheOneBefore) {
    Start(3);
    Start(2);
    EXPECT_EQ(Steps(true), TenStepsOf(2));
}

}  // namespace
}  // namespace qx::emu
