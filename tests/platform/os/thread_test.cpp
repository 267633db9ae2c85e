// Threads with a chosen stack, wrapping tick counts and semaphores with a maximum count.
#include "platform/os/thread.h"
#include "platform/os/time.h"

#include <gtest/gtest.h>

#include <atomic>

namespace qx::os {
namespace {

// Runs thread bodies, semaphores and the tick and system clocks for real and judges them by what
// their waits and readings return. A wait reports signalled, timed out or failed, and the tests
// tell the three apart by holding a body back or by using up a count. Where a body must be held
// back or outlives its handle, a semaphore carries the signal between it and the test.
TEST(ThreadTest, RunsBodyAndReportsItsExitCode) {
    std::atomic<bool> ran{false};
    Thread thread = Thread::Create(65536, [&] {
        ran = true;
        return 7;
    });
    ASSERT_TRUE(thread.IsValid());
    int code = 0;
    ASSERT_EQ(thread.Wait(10000, &code), WaitResult::kSignalled);
    EXPECT_TRUE(ran);
    EXPECT_EQ(code, 7);
}

TEST(ThreadTest, WaitTimesOutWhileBodyRuns) {
    Semaphore go(0, 1);
    Thread thread = Thread::Create(65536, [&] {
        // Holds the body until Release, so the 20 ms wait can only time out.
        go.Wait(kInfinite);
        return 0;
    });
    EXPECT_EQ(thread.Wait(20), WaitResult::kTimedOut);
    go.Release();
    EXPECT_EQ(thread.Wait(10000), WaitResult::kSignalled);
}

TEST(ThreadTest, DetachedThreadOutlivesItsHandle) {
    Semaphore done(0, 1);
    {
        Thread thread = Thread::Create(65536, [&] {
            SleepMs(20);
            done.Release();
            return 0;
        });
        thread.Detach();
        EXPECT_FALSE(thread.IsValid());
    }
    EXPECT_EQ(done.Wait(10000), WaitResult::kSignalled);
}

TEST(ThreadTest, InvalidThreadFailsToWait) {
    Thread thread;
    EXPECT_EQ(thread.Wait(0), WaitResult::kFailed);
}

TEST(SemaphoreTest, ReleaseBeyondMaximumFailsAndKeepsCount) {
    Semaphore sem(0, 1);
    EXPECT_TRUE(sem.Release());
    // The count already stands at its maximum of 1; the refused release leaves it there, so one
    // wait succeeds and the next finds 0.
    EXPECT_FALSE(sem.Release());
    EXPECT_EQ(sem.Wait(0), WaitResult::kSignalled);
    EXPECT_EQ(sem.Wait(0), WaitResult::kTimedOut);
}

TEST(SemaphoreTest, NamedSemaphoresShareOneCount) {
    Semaphore first(0, 1, "qx-test-shared");
    Semaphore second(0, 1, "qx-test-shared");
    EXPECT_TRUE(first.Release());
    EXPECT_EQ(second.Wait(0), WaitResult::kSignalled);
    EXPECT_EQ(first.Wait(0), WaitResult::kTimedOut);
}

TEST(SemaphoreTest, NameIsFreedWhenLastHolderGoes) {
    { Semaphore first(1, 1, "qx-test-freed"); }
    // Starts at 0 where the first holder started at 1: had the old semaphore survived, this wait
    // would be signalled.
    Semaphore again(0, 1, "qx-test-freed");
    EXPECT_EQ(again.Wait(0), WaitResult::kTimedOut);
}

TEST(TimeTest, TickCountAdvancesAcrossSleep) {
    // Windows counts ticks in steps of its system timer: about 16 ms, under Wine up to 19.
#ifdef _WIN32
    constexpr uint32_t kTickStep = 20;
#else
    constexpr uint32_t kTickStep = 0;
#endif
    uint32_t start = TickCount();
    SleepMs(30);
    // Unsigned subtraction stays right when the count wraps: from 0xFFFFFFF0 to 0x10 gives 32.
    EXPECT_GE(static_cast<uint32_t>(TickCount() - start), 30u - kTickStep);
}

TEST(TimeTest, SystemTimeCountsFrom1601) {
    // 2020-01-01 in 100 ns units since 1601-01-01.
    constexpr uint64_t k2020 = 132223104000000000ull;
    EXPECT_GT(SystemTimeAsFileTime(), k2020);
}

}  // namespace
}  // namespace qx::os
