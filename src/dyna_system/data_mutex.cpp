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
// How long a display pass waits at a time before it looks whether the lock was lent.
constexpr auto kLoanLook = std::chrono::milliseconds(2);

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
    // Free, or held here: taken at once. Otherwise in slices, each a real wait that
    // ends when the lock is freed, so a tick's end is not missed.
    bool taken = m_mutex.try_lock();
    while (!taken)
    {
        if (IsLent())
            return false;
        taken = m_mutex.try_lock_for(kLoanLook);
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
    if (--m_depth == 0)
        m_holder.store(std::thread::id());
    m_mutex.unlock();
}

bool DataMutex::Lend(std::thread::id borrower)
{
    if (m_holder.load() != std::this_thread::get_id())
        return false;
    m_borrower.store(borrower);
    return true;
}

void DataMutex::EndLoan() { m_borrower.store(std::thread::id()); }
