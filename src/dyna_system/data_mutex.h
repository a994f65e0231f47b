// The world's data lock: a recursive mutex that its holder may lend to a thread
// working for it while it waits (a model script's runner during a stage of a
// tick). The borrower's locks neither wait nor take the mutex: the holder is
// blocked until the borrower's job ends, so what the borrower touches is as
// guarded as if the holder touched it. Without the loan, a script reading an
// input in a stage waited for the tick that waited for the script.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

class DataMutex
{
public:
    void lock();
    void unlock();
    bool try_lock();

    // Lends the lock to `borrower` when the calling thread holds it; false (and no
    // loan) otherwise.
    bool Lend(std::thread::id borrower);
    void EndLoan();

private:
    bool Borrowed() const;

    std::recursive_mutex m_mutex;
    int m_depth = 0;                          // the holder's nesting, changed only while held
    std::atomic<std::thread::id> m_holder{};  // set while held
    std::atomic<std::thread::id> m_borrower{};
};

// A loan for the lifetime of the object (nothing when the lock is not held here).
class DataLoan
{
public:
    DataLoan(DataMutex* mutex, std::thread::id borrower)
        : m_mutex(mutex && mutex->Lend(borrower) ? mutex : nullptr)
    {
    }
    ~DataLoan() { End(); }
    bool Lent() const { return m_mutex != nullptr; }
    void End()
    {
        if (m_mutex)
            m_mutex->EndLoan();
        m_mutex = nullptr;
    }
    DataLoan(const DataLoan&) = delete;
    DataLoan& operator=(const DataLoan&) = delete;

private:
    DataMutex* m_mutex;
};
