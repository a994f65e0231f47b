#include "dyna_system/data_mutex.h"

namespace
{
// The borrower's own nesting, so that its unlocks match its locks.
thread_local int tBorrowedDepth = 0;
}

bool DataMutex::Borrowed() const { return m_borrower.load() == std::this_thread::get_id(); }

void DataMutex::lock()
{
    if (Borrowed())
    {
        ++tBorrowedDepth;
        return;
    }
    m_mutex.lock();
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
