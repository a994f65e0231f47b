#include "dyna_system/CWorker.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <new>

#include <wx/intl.h>

#include "dyna_system/dyna_world.h"
#include "math/steady_clock.h"

namespace
{
// A short yield between passes: the loop tests the clock on every pass, so a due
// tick starts at once without sleeping for the period.
constexpr std::chrono::microseconds kPassYield(1);
// Longest pause between two ticks for the GUI thread's turn: a display pass that found
// the data taken for a whole tick, or an edit waiting for the tick lock.
constexpr std::chrono::milliseconds kGuiTurn(100);
}

CWorker::CWorker(dynamic_world* world, bool slowClock) : m_world(world), m_slowClock(slowClock)
{
    ResetClock();
}

CWorker::~CWorker()
{
    Delete();
    Join();
    if (m_world)
    {
        std::lock_guard<std::mutex> lock(m_world->m_workerSection);
        if (m_world->m_worker == this)
            m_world->m_worker = nullptr;
    }
}

bool CWorker::Run()
{
    if (m_started.exchange(true))
        return false;
    m_alive.store(true);
    try
    {
        m_thread = std::thread([this] { Entry(); });
    }
    catch (const std::system_error&)
    {
        m_alive.store(false);
        m_started.store(false);
        return false;
    }
    return true;
}

void CWorker::Delete()
{
    m_destroy.store(true);
    Wake();
}

void CWorker::Wake()
{
    {
        // Taken so that a waiter between its test and its wait does not miss this.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
    }
    m_wake.notify_all();
}

void CWorker::Join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void CWorker::SetPriority(int priority)
{
    m_priority.store(priority < 0 ? 0 : (priority > 100 ? 100 : priority));
}

void CWorker::SetRate(double rate)
{
    if (!(rate > 10.0))
        return;
    std::lock_guard<std::mutex> lock(m_gate);
    m_period.store(std::trunc(1000.0 / rate) * 1000.0);
}

void CWorker::ResetClock()
{
    std::lock_guard<std::mutex> lock(m_gate);
    const double now = GetTimeMicroseconds();
    m_clockStart.store(now);
    m_clockNow.store(now);
    m_lastTick.store(now);
}

double CWorker::GetElapsedMs() const { return (GetTimeMicroseconds() - m_clockStart.load()) / 1000.0; }

void* CWorker::Entry()
{
    // A tick releases the world's data at its end and the next takes it at once: a
    // GUI thread waiting meanwhile gets it first.
    DataMutex::HandOverOnRelease(true);
    while (!TestDestroy())
    {
        {
            std::lock_guard<std::mutex> gate(m_gate);
        }
        if (m_world->IsRunning())
        {
            const double period = m_period.load();
            const double now = m_clockNow.load();
            const bool due = period <= 0.0 || (now - m_lastTick.load()) - period > -kTolerance;
            {
                // The flag is tested again under the lock: a Stop that came in between
                // must not be followed by a tick the GUI no longer expects.
                std::lock_guard<std::recursive_timed_mutex> tick(m_world->m_tickMutex);
                if (m_world->IsRunning())
                {
                    m_ticks.fetch_add(1);
                    RunTick(due);
                }
            }
            if (due)
                m_lastTick.store(now);
            // Ticks follow each other at once when due: between two of them the GUI
            // thread gets what it waits for, however long a tick takes.
            m_world->YieldToGui(kGuiTurn);
            if (m_slowClock || !due)
                std::this_thread::sleep_for(kPassYield);
        }
        else
        {
            // Not in naps of any length: a stopped model must cost nothing. Every
            // start and the end of the thread wake it (Wake, under m_wakeMutex).
            std::unique_lock<std::mutex> wait(m_wakeMutex);
            m_wake.wait(wait, [this] { return m_world->IsRunning() || TestDestroy(); });
        }
        m_clockNow.store(GetTimeMicroseconds());
    }
    OnExit();
    m_alive.store(false);
    return nullptr;
}

void CWorker::RunTick(bool due)
{
    // An exception must not leave the thread (that ends the process): the run
    // stops and the log says why.
    wxString why;
    try
    {
        m_world->OnWorkerTick(due);
        return;
    }
    catch (const std::bad_alloc&)
    {
        why = "out of memory";
    }
    catch (const std::exception& e)
    {
        why = wxString::FromUTF8(e.what());
    }
    catch (...)
    {
        why = "unknown exception";
    }
    m_world->Stop();
    try
    {
        m_world->AddMessage(wxString::Format(_("The simulation step failed (%s): the run is stopped"), why), MSG_ERROR);
    }
    catch (...)
    {
    }
}

void CWorker::OnExit() {}
