/*
 * Spreads numbered work items over several threads, the calling one among them, in two ways. Run
 * hands out indices from a shared atomic counter. RunInOrder keeps a state for each item under one
 * mutex: helpers fill slots ahead of the caller, the caller consumes items by index, and a
 * condition variable announces finished items and freed slots. Both join their helpers before
 * returning and rethrow the first exception caught on the calling thread.
 */
#include "platform/parallel_tasks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace parallel_tasks
{
int UsableCores()
{
#ifdef __linux__
    // A process started with taskset or in a container may use fewer cores than the machine has.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
#endif
    // hardware_concurrency may answer 0 when the number is unknown, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

void Run(int count, const std::function<void(int)>& task, int threads)
{
    if (count <= 0)
        return;
    if (threads <= 0)
        threads = UsableCores();
    threads = std::min(threads, count);
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto work = [&] {
        // fetch_add gives each index to one thread. Every thread stops at its first index past the
        // end, so 5 tasks on 3 threads leave the counter at 8.
        for (int i; (i = next.fetch_add(1)) < count;)
        {
            // An exception leaving a thread's function would end the process, so it is kept for
            // the caller. The loop goes on: the remaining tasks still run after a failure.
            try
            {
                task(i);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> hold(failureLock);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(threads - 1));
    for (int t = 1; t < threads; ++t)
    {
        try
        {
            helpers.emplace_back(work);
        }
        catch (const std::system_error&)
        {
            break;  // no more threads to be had: the ones running take the rest
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

void RunInOrder(int count, int window, const std::function<void(int, int)>& make,
                const std::function<bool(int, int)>& take, int threads)
{
    if (count <= 0)
        return;
    window = std::max(1, window);
    if (threads <= 0)
        threads = UsableCores();
    threads = std::min({threads, count, window + 1});
    enum State : unsigned char
    {
        kFree,
        kMaking,
        kMade
    };
    std::vector<State> state(static_cast<size_t>(count), kFree);
    std::mutex lock;
    std::condition_variable changed;
    int taken = 0;       // items the caller has taken
    bool stop = false;   // the caller is done: helpers end
    std::exception_ptr failure;
    // The first free item within the window, claimed; -1 when there is none.
    const auto claim = [&](int from) {
        // Items inside the window never share a slot. With window 4 and taken 5, items 5 to 8 use
        // slots 1, 2, 3 and 0; item 9 needs slot 1 again and waits until item 5 is taken.
        const int last = std::min(count, taken + window);
        for (int i = from; i < last; ++i)
            if (state[static_cast<size_t>(i)] == kFree)
            {
                state[static_cast<size_t>(i)] = kMaking;
                return i;
            }
        return -1;
    };
    // Expects `held` locked and returns with it locked on both paths; only make runs unlocked.
    const auto makeOne = [&](int i, std::unique_lock<std::mutex>& held) {
        held.unlock();
        try
        {
            make(i, i % window);
        }
        catch (...)
        {
            held.lock();
            if (!failure)
                failure = std::current_exception();
            // The failed item stays kMaking, so without the stop the caller would wait for it
            // forever.
            stop = true;
            changed.notify_all();
            return;
        }
        held.lock();
        state[static_cast<size_t>(i)] = kMade;
        changed.notify_all();
    };
    const auto helper = [&] {
        std::unique_lock<std::mutex> held(lock);
        while (!stop && taken < count)
        {
            const int i = claim(taken);
            if (i < 0)
                changed.wait(held);
            else
                makeOne(i, held);
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
    {
        try
        {
            helpers.emplace_back(helper);
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
    {
        std::unique_lock<std::mutex> held(lock);
        while (!stop && taken < count)
        {
            const size_t at = static_cast<size_t>(taken);
            if (state[at] == kFree)
            {
                state[at] = kMaking;
                makeOne(taken, held);
                continue;
            }
            if (state[at] == kMaking)
            {
                changed.wait(held);
                continue;
            }
            // `taken` still names this item while take runs, so its slot cannot be claimed for a
            // later one. Only this thread changes `taken`, which is why it may be read here
            // without the lock.
            held.unlock();
            bool more = false;
            try
            {
                more = take(taken, taken % window);
            }
            catch (...)
            {
                held.lock();
                failure = failure ? failure : std::current_exception();
                stop = true;
                break;
            }
            held.lock();
            ++taken;
            stop = stop || !more;
            changed.notify_all();
        }
        // Wakes the helpers still waiting. The block ends before the joins because a helper needs
        // the lock to wake and leave.
        stop = true;
        changed.notify_all();
    }
    for (std::thread& h : helpers)
        h.join();
    if (failure)
        std::rethrow_exception(failure);
}
}
