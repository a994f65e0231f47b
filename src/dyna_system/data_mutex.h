// The world's data lock: a recursive mutex that its holder may lend to a thread
// working for it while it waits (a model script's runner during a stage of a
// tick). The borrower's locks neither wait nor take the mutex: the holder is
// blocked until the borrower's job ends, so what the borrower touches is as
// guarded as if the holder touched it. Without the loan, a script reading an
// input in a stage waited for the tick that waited for the script.
//
// A display pass of the GUI thread (a paint, the refresh timer) must not wait for
// a script: it takes the lock with LockUnlessLent, which waits while the holder
// works and gives up once the holder lends the lock, and the pass is skipped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class DataMutex
{
public:
    void lock();
    void unlock();
    bool try_lock();
    // Waits for the lock as lock() does, but gives up (false, not held) while the
    // holder lends it: the holder then waits on a script, up to its time limit.
    bool LockUnlessLent();
    // The lock is on loan now (a moment's view: it may change at once).
    bool IsLent() const { return m_borrower.load() != std::thread::id(); }

    // Lends the lock to `borrower` when the calling thread holds it; false (and no
    // loan) otherwise.
    bool Lend(std::thread::id borrower);
    void EndLoan();

private:
    bool Borrowed() const;
    void WakeWaiters();

    std::recursive_mutex m_mutex;
    int m_depth = 0;                          // the holder's nesting, changed only while held
    std::atomic<std::thread::id> m_holder{};  // set while held
    std::atomic<std::thread::id> m_borrower{};
    // LockUnlessLent's wait: woken by each unlock and each loan while it waits.
    std::mutex m_waitMutex;
    std::condition_variable m_waitCv;
    std::atomic<int> m_waiters{0};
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

// A display pass's hold of the lock: nothing held when the holder lent it (the
// pass is skipped and made again later); no mutex, nothing to hold or skip.
class DataDisplayLock
{
public:
    explicit DataDisplayLock(DataMutex* mutex) : m_mutex(mutex && mutex->LockUnlessLent() ? mutex : nullptr),
                                                 m_skipped(mutex && !m_mutex)
    {
    }
    ~DataDisplayLock()
    {
        if (m_mutex)
            m_mutex->unlock();
    }
    bool Skipped() const { return m_skipped; }
    DataDisplayLock(const DataDisplayLock&) = delete;
    DataDisplayLock& operator=(const DataDisplayLock&) = delete;

private:
    DataMutex* m_mutex;
    bool m_skipped;
};
