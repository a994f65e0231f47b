// The world's data lock: a recursive mutex that its holder may lend to a thread
// working for it while it waits (a model script's runner during a stage of a
// tick). The borrower's locks neither wait nor take the mutex: the holder is
// blocked until the borrower's job ends, so what the borrower touches is as
// guarded as if the holder touched it. Without the loan, a script reading an
// input in a stage waited for the tick that waited for the script.
//
// A display pass of the GUI thread (a paint, the refresh timer) must not wait for
// a script nor for a long tick: it takes the lock with LockUnlessLent, which waits
// at most kDisplayWait and gives up at once when the holder lends the lock; the
// pass is then skipped and the screen keeps its last picture.
//
// The simulation thread hands the lock over: released while others wait, it takes
// it again only after one of them had it (or gave up), so that it does not keep it
// from a waiting GUI thread by taking it again at once after each tick. Other
// threads take it again as they can (a GUI thread's many short holds in one frame
// must not each wait for a tick). A display pass that gave up leaves a request behind:
// the simulation thread, between its ticks, waits for the next display pass to have
// the lock (YieldToDisplay), and until then display passes only try the lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class DataMutex
{
public:
    // Longest wait of a display pass: well within one frame of the refresh timer.
    static constexpr std::chrono::milliseconds kDisplayWait{20};

    void lock();
    void unlock();
    bool try_lock();
    // Waits for the lock as lock() does, but gives up (false, not held) while the
    // holder lends it (it then waits on a script, up to its time limit) or after
    // kDisplayWait; after such a give-up, until a display pass had the lock, it
    // only tries.
    bool LockUnlessLent();
    // Marks the calling thread as the one that hands the lock over on release.
    static void HandOverOnRelease(bool on);
    // Between two ticks, on the thread that ticks (not holding the lock): when a
    // display pass gave up, waits until one had the lock, at most `bound`.
    void YieldToDisplay(std::chrono::milliseconds bound);
    // A display pass gave up and none had the lock since.
    bool IsDisplayWanted() const { return m_displayWanted.load(); }
    // The lock is on loan now (a moment's view: it may change at once).
    bool IsLent() const { return m_borrower.load() != std::thread::id(); }
    // How many display passes found the lock held and waited for it (tests).
    unsigned long GetDisplayWaits() const { return m_displayWaits.load(); }

    // Lends the lock to `borrower` when the calling thread holds it; false (and no
    // loan) otherwise.
    bool Lend(std::thread::id borrower);
    void EndLoan();

private:
    bool Borrowed() const;
    // After a take: the holder noted, a handover owed to another thread done.
    void Taken();
    // A display pass has the lock: a request it left is served.
    void DisplayHad();
    // The wait of lock() (display off: no bound, no give-up) and of LockUnlessLent.
    bool WaitForLock(bool display);
    void WakeWaiters();

    std::recursive_mutex m_mutex;
    int m_depth = 0;                          // the holder's nesting, changed only while held
    std::atomic<std::thread::id> m_holder{};  // set while held
    std::atomic<std::thread::id> m_borrower{};
    // The waits: woken by each unlock, each loan and each handover. What follows is
    // written under m_waitMutex (the atomics are also read without it).
    std::mutex m_waitMutex;
    std::condition_variable m_waitCv;
    std::atomic<int> m_waiters{0};
    // The thread that released the lock while others waited: it waits for one of them.
    std::atomic<std::thread::id> m_yielder{};
    bool m_yielderWaits = false;
    std::atomic<bool> m_displayWanted{false};
    std::atomic<unsigned long> m_displayWaits{0};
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
