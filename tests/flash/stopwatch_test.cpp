// Stopwatch: its texts, and measurements that follow the system clock.
#include "flash/stopwatch.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/time.h"

namespace {

TEST(StopwatchTest, TextShowsSecondsAndMilliseconds) {
    const struct {
        uint32_t ms;
        const char* text;
    } kCases[] = {
        {0, "0.000 s"},      {999, "0.999 s"},    {1000, "1.000 s"},
        {41250, "41.250 s"}, {60000, "60.000 s"}, {4294967295u, "4294967.295 s"},
    };
    for (const auto& c : kCases) {
        Stopwatch stopwatch;
        stopwatch.elapsedMs = c.ms;
        EXPECT_STREQ(stopwatch.Text(), c.text);
        EXPECT_EQ(stopwatch.Text(), stopwatch.text);
    }
}

TEST(StopwatchTest, ResetClearsEveryField) {
    Stopwatch stopwatch;
    stopwatch.Start();
    stopwatch.elapsedMs = 5;
    stopwatch.Text();
    stopwatch.Reset();
    EXPECT_EQ(stopwatch.startTime, 0u);
    EXPECT_EQ(stopwatch.ElapsedMs(), 0u);
    EXPECT_STREQ(stopwatch.text, "");
}

TEST(StopwatchTest, MeasuresFromTheStartTime) {
    Stopwatch stopwatch;
    // Started 41.25 s ago: at least that much has passed, and not a minute more.
    stopwatch.startTime = qx::os::SystemTimeAsFileTime() - 41250ull * 10000;
    int64_t ms = stopwatch.Measure();
    EXPECT_GE(ms, 41250);
    EXPECT_LT(ms, 41250 + 60000);
    EXPECT_EQ(stopwatch.ElapsedMs(), static_cast<uint32_t>(ms));
}

TEST(StopwatchTest, ClockSetBackGivesNegativeTimeAndHugeElapsed) {
    Stopwatch stopwatch;
    // A start an hour ahead is what a clock set back by an hour after Start looks like.
    stopwatch.startTime = qx::os::SystemTimeAsFileTime() + 3600ull * 10000000;
    int64_t ms = stopwatch.Measure();
    EXPECT_LT(ms, 0);
    EXPECT_GT(ms, -3600 * 1000 - 1);
    EXPECT_EQ(stopwatch.ElapsedMs(), static_cast<uint32_t>(ms));
    EXPECT_GT(stopwatch.ElapsedMs(), 4000000000u);
}

}  // namespace
