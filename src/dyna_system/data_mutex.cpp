#include "dyna_system/data_mutex.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{
using Clock = std::chrono::steady_clock;

// The borrower's own nesting, so that its unlocks match its locks.
thread_local int tBorrowedDepth = 0;
// Set on the simulation thread: its releases hand the lock to a waiting thread.
thread_local bool tHandsOver = false;

// How long a lock tries before it sleeps. Most holds (a paint's copy, a recorder's
// append) last a few microseconds; a thread that goes to sleep on one of them may get
// the processor back only milliseconds later on a busy machine.
constexpr auto kSpin = std::chrono::microseconds(50);
// A wait is woken by an unlock, a loan or a handover; this bound only covers a wake
// it did not get.
constexpr auto kWakeLook = std::chrono::milliseconds(50);

inline void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}
}

void DataMutex::HandOverOnRelease(bool on) { tHandsOver = on; }

bool DataMutex::Borrowed() const { return m_borrower.load() == std::this_thread::get_id(); }

void DataMutex::Taken()
{
    if (m_depth++ != 0)
        return;
    m_holder.store(std::this_thread::get_id());
    // Taken by another than the thread that owed it: the handover is done.
    if (m_yielder.load() != std::thread::id())
    {
        {
            std::lock_guard<std::mutex> wait(m_waitMutex);
            m_yielder.store(std::thread::id());
            m_yielderWaits = false;
        }
        m_waitCv.notify_all();
    }
}

void DataMutex::lock()
{
    if (Borrowed())
    {
        ++tBorrowedDepth;
        return;
    }
    const std::thread::id self = std::this_thread::get_id();
    if (m_holder.load() == self)
    {
        m_mutex.lock();
        Taken();
        return;
    }
    // A thread that owes a waiter its turn does not spin for the lock.
    if (m_yielder.load() != self)
    {
        const auto until = Clock::now() + kSpin;
        do
        {
            for (int i = 0; i < 32; ++i)
            {
                if (m_mutex.try_lock())
                {
                    Taken();
                    return;
                }
                Relax();
            }
        } while (Clock::now() < until);
    }
    WaitForLock(false);
}

bool DataMutex::try_lock()
{
    if (Borrowed())
    {
        ++tBorrowedDepth;
        return true;
    }
    const std::thread::id self = std::this_thread::get_id();
    if (m_holder.load() != self && m_yielder.load() == self)
        return false;
    if (!m_mutex.try_lock())
        return false;
    Taken();
    return true;
}

bool DataMutex::LockUnlessLent()
{
    // Free, held here, or handed over: taken at once.
    if (try_lock())
    {
        DisplayHad();
        return true;
    }
    // After a give-up it only tries, until the simulation thread leaves the lock to
    // the next pass; while lent it does not wait either.
    if (m_displayWanted.load() || IsLent())
        return false;
    m_displayWaits.fetch_add(1);
    if (!WaitForLock(true))
        return false;
    DisplayHad();
    return true;
}

void DataMutex::DisplayHad()
{
    if (!m_displayWanted.load())
        return;
    {
        std::lock_guard<std::mutex> wait(m_waitMutex);
        m_displayWanted.store(false);
    }
    m_waitCv.notify_all();
}

void DataMutex::YieldToDisplay(std::chrono::milliseconds bound)
{
    if (!m_displayWanted.load())
        return;
    std::unique_lock<std::mutex> wait(m_waitMutex);
    m_waitCv.wait_for(wait, bound, [this] { return !m_displayWanted.load(); });
    // One turn per request: a window that paints no more does not slow every tick.
    m_displayWanted.store(false);
}

bool DataMutex::WaitForLock(bool display)
{
    const std::thread::id self = std::this_thread::get_id();
    const auto deadline = Clock::now() + kDisplayWait;
    std::unique_lock<std::mutex> wait(m_waitMutex);
    // The count is raised before each test, so that an unlock after a failed test
    // sees it, hands the lock over and wakes this wait.
    m_waiters.fetch_add(1);
    if (m_yielder.load() == self)
        m_yielderWaits = true;
    bool taken = false;
    for (;;)
    {
        if (m_yielder.load() != self && m_mutex.try_lock())
        {
            taken = true;
            break;
        }
        if (display && (IsLent() || Clock::now() >= deadline))
            break;
        const auto look = Clock::now() + kWakeLook;
        m_waitCv.wait_until(wait, display ? std::min(deadline, look) : look);
    }
    m_waiters.fetch_sub(1);
    if (m_yielder.load() == self)
        m_yielderWaits = false;
    if (!taken)
    {
        // A display pass that waited a whole wait asks for the next turn between ticks;
        // one that found the lock lent waits for the loan's end instead.
        if (!IsLent())
            m_displayWanted.store(true);
        const int others = m_waiters.load() - (m_yielderWaits ? 1 : 0);
        if (m_yielder.load() != std::thread::id() && others == 0)
        {
            m_yielder.store(std::thread::id());
            m_yielderWaits = false;
        }
        wait.unlock();
        m_waitCv.notify_all();
        return false;
    }
    wait.unlock();
    Taken();
    return true;
}

void DataMutex::unlock()
{
    if (tBorrowedDepth > 0)
    {
        --tBorrowedDepth;
        return;
    }
    if (--m_depth != 0)
    {
        m_mutex.unlock();
        return;
    }
    m_holder.store(std::thread::id());
    if (tHandsOver && m_waiters.load() > 0)
    {
        // Released while others wait: this thread takes it again only after one of them.
        std::lock_guard<std::mutex> wait(m_waitMutex);
        if (m_waiters.load() > 0 && m_yielder.load() == std::thread::id())
            m_yielder.store(std::this_thread::get_id());
        m_mutex.unlock();
    }
    else
    {
        m_mutex.unlock();
    }
    WakeWaiters();
}

void DataMutex::WakeWaiters()
{
    if (m_waiters.load() == 0)
        return;
    {
        std::lock_guard<std::mutex> wait(m_waitMutex);
    }
    m_waitCv.notify_all();
}

bool DataMutex::Lend(std::thread::id borrower)
{
    if (m_holder.load() != std::this_thread::get_id())
        return false;
    m_borrower.store(borrower);
    WakeWaiters();
    return true;
}

void DataMutex::EndLoan() { m_borrower.store(std::thread::id()); }
