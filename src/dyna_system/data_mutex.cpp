#include "dyna_system/data_mutex.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{
// The borrower's own nesting, so that its unlocks match its locks.
thread_local int tBorrowedDepth = 0;

// How long a lock tries before it sleeps. Most holds (a paint's copy, a recorder's
// append) last a few microseconds; a thread that goes to sleep on one of them may get
// the processor back only milliseconds later on a busy machine.
constexpr auto kSpin = std::chrono::microseconds(50);
// A display pass waits to be woken by an unlock or a loan; this bound only covers
// a wake it did not get.
constexpr auto kLoanLook = std::chrono::milliseconds(50);

inline void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}
}

bool DataMutex::Borrowed() const { return m_borrower.load() == std::this_thread::get_id(); }

void DataMutex::lock()
{
    if (Borrowed())
    {
        ++tBorrowedDepth;
        return;
    }
    if (!m_mutex.try_lock())
    {
        bool taken = false;
        const auto until = std::chrono::steady_clock::now() + kSpin;
        while (!taken)
        {
            for (int i = 0; i < 32 && !taken; ++i)
            {
                Relax();
                taken = m_mutex.try_lock();
            }
            if (!taken && std::chrono::steady_clock::now() >= until)
                break;
        }
        if (!taken)
            m_mutex.lock();
    }
    if (m_depth++ == 0)
        m_holder.store(std::this_thread::get_id());
}

bool DataMutex::try_lock()
{
    if (Borrowed())
    {
        ++tBorrowedDepth;
        return true;
    }
    if (!m_mutex.try_lock())
        return false;
    if (m_depth++ == 0)
        m_holder.store(std::this_thread::get_id());
    return true;
}

bool DataMutex::LockUnlessLent()
{
    if (Borrowed())
    {
        ++tBorrowedDepth;
        return true;
    }
    // Free, or held here: taken at once. Otherwise it waits for an unlock or a
    // loan; the count is raised before each test, so that an unlock after a
    // failed test sees it and wakes this wait.
    if (!m_mutex.try_lock())
    {
        std::unique_lock<std::mutex> wait(m_waitMutex);
        m_waiters.fetch_add(1);
        bool taken = false;
        while (!(taken = m_mutex.try_lock()) && !IsLent())
            m_waitCv.wait_for(wait, kLoanLook);
        m_waiters.fetch_sub(1);
        if (!taken)
            return false;
    }
    if (m_depth++ == 0)
        m_holder.store(std::this_thread::get_id());
    return true;
}

void DataMutex::unlock()
{
    if (tBorrowedDepth > 0)
    {
        --tBorrowedDepth;
        return;
    }
    const bool released = --m_depth == 0;
    if (released)
        m_holder.store(std::thread::id());
    m_mutex.unlock();
    if (released)
        WakeWaiters();
}

void DataMutex::WakeWaiters()
{
    if (m_waiters.load() == 0)
        return;
    std::lock_guard<std::mutex> wait(m_waitMutex);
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
