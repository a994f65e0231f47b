// CWorker: the simulation thread of one world. It lives from the opening of a
// model to its closing; starting and stopping a run only switch the world's
// running flag. While the world runs, every pass of its loop asks the world for a
// tick and tells it whether one is due by the clock: a tick is due when
// (now - last tick) - period > -tolerance, the period being trunc(1000 / rate)
// whole milliseconds (0 above 1000 ticks per second: every pass is due).
//
// Each tick runs under the world's tick lock, so a GUI operation that takes that
// lock after Stop never overlaps a tick. Close asks the loop to end and joins the
// thread; once it returns the worker no longer touches the world.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class dynamic_world;

class CWorker
{
public:
    static constexpr double kTolerance = 0.05; // microseconds

    CWorker(dynamic_world* world, bool slowClock);
    // Clears the world's worker pointer under the world's worker section.
    virtual ~CWorker();
    CWorker(const CWorker&) = delete;
    CWorker& operator=(const CWorker&) = delete;

    // Starts the thread body; false when it runs already or cannot start.
    bool Run();
    // Asks the loop to end (does not wait).
    void Delete();
    // Ends the stopped worker's wait at once (a run started, or the end is asked).
    void Wake();
    // Waits until the thread body returned; nothing when it never ran.
    void Join();
    bool IsAlive() const { return m_alive.load(); }
    bool TestDestroy() const { return m_destroy.load(); }
    // Best effort on this platform: ordinary threads share one priority level.
    void SetPriority(int priority);
    int GetPriority() const { return m_priority.load(); }

    // Ticks per second; rates of 10 or less are ignored.
    void SetRate(double rate);
    double GetPeriod() const { return m_period.load(); }
    void ResetClock();
    double GetElapsedMs() const;
    // Number of ticks the loop has asked for (tests, statistics).
    unsigned long GetTickCount() const { return m_ticks.load(); }

protected:
    virtual void* Entry();
    virtual void OnExit();

private:
    // One tick of the world; an exception from it stops the run with a message.
    void RunTick(bool due);

    dynamic_world* m_world;
    std::mutex m_gate;
    std::thread m_thread;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_destroy{false};
    std::atomic<bool> m_alive{false};
    std::atomic<bool> m_started{false};
    std::atomic<int> m_priority{0};
    std::atomic<double> m_clockNow{0.0};
    std::atomic<double> m_clockStart{0.0};
    std::atomic<double> m_lastTick{0.0};
    std::atomic<double> m_period{0.0};
    std::atomic<unsigned long> m_ticks{0};
    const bool m_slowClock;
};
