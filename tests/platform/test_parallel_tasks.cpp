// Tasks of one job on several threads: each runs once; items made in any order are
// taken in index order, and a take that ends the sequence stops the making.
#include "platform/parallel_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

// Checks the two ways of spreading numbered tasks over threads, each with several thread counts.
// Run must call every index once and hand a task's exception back to the caller; RunInOrder makes
// items concurrently into a limited set of slots and passes them to a second callback in index
// order until that callback returns false. Counters touched by the concurrent callbacks are
// atomic.
TEST(ParallelTasks, EachTaskRunsOnceAndFailuresComeBack)
{
    for (int threads : {1, 2, 7})
    {
        std::vector<std::atomic<int>> runs(100);
        parallel_tasks::Run(100, [&](int i) { runs[static_cast<size_t>(i)]++; }, threads);
        for (const auto& r : runs)
            EXPECT_EQ(r.load(), 1);
        std::atomic<int> ran{0};
        EXPECT_THROW(parallel_tasks::Run(
                         50,
                         [&](int i) {
                             ran++;
                             if (i == 20)
                                 throw std::runtime_error("task 20");
                         },
                         threads),
                     std::runtime_error);
        // The count goes up before task 20 throws, so 50 includes the failing task as well as the
        // 49 others.
        EXPECT_EQ(ran.load(), 50) << "the other tasks still run";
    }
    EXPECT_GE(parallel_tasks::UsableCores(), 1);
}

TEST(ParallelTasks, ItemsAreTakenInOrderWhateverOrderTheyAreMadeIn)
{
    for (int threads : {1, 2, 5})
        for (int window : {1, 3, 8})
        {
            SCOPED_TRACE(testing::Message() << threads << " threads, window " << window);
            std::vector<int> slots(static_cast<size_t>(window), -1);
            // A plain vector without a lock: the test relies on takes not overlapping, unlike the
            // makes.
            std::vector<int> taken;
            std::atomic<int> made{0};
            parallel_tasks::RunInOrder(
                40, window,
                [&](int i, int slot) {
                    // Early items take longest, so later ones are made first.
                    if (i % 4 == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(200 * (4 - i % 3)));
                    // With 40 items and at most 8 slots, slots are reused. Writing the index here
                    // lets the take detect a slot overwritten before its item was taken.
                    slots[static_cast<size_t>(slot)] = i;
                    made++;
                },
                [&](int i, int slot) {
                    EXPECT_EQ(slots[static_cast<size_t>(slot)], i) << "the slot holds its item";
                    taken.push_back(i);
                    return i < 25;
                },
                threads);
            // Items 0 to 24 answer true and item 25 answers false, which makes 26 takes.
            ASSERT_EQ(taken.size(), 26u) << "the take that said no is the last";
            for (int i = 0; i < 26; ++i)
                EXPECT_EQ(taken[static_cast<size_t>(i)], i);
            // Making may run ahead of taking by no more than the window: with a window of 3, at
            // most 29 of the 40 items are made.
            EXPECT_LE(made.load(), 26 + window) << "items past the end are not made";
        }
}
