// The steady clock: monotonic microseconds since start.
#include "math/steady_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(SteadyClockTest, NeverGoesBackAndCountsMicroseconds)
{
    EXPECT_EQ(GetMicrosecondsPerMillisecond(), 1000.0);

    const double first = GetTimeMicroseconds();
    EXPECT_GE(first, 0.0);
    double previous = first;
    for (int i = 0; i < 100000; ++i)
    {
        const double now = GetTimeMicroseconds();
        ASSERT_GE(now, previous);
        previous = now;
    }

    const double before = GetTimeMicroseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double elapsed = GetTimeMicroseconds() - before;
    // A sleep lasts at least as long as asked; the upper bound only catches a wrong unit.
    EXPECT_GE(elapsed, 100000.0);
    EXPECT_LT(elapsed, 100000.0 * 50);
}
