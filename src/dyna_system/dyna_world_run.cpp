// Run control and the step sequence: pacing, start and stop, the worker's tick,
// replay of recorded frames, seeking, reset, make_step, the model script's life
// inside the world and the stop condition.
#include "dyna_system/dyna_world.h"

#include <cmath>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dyna_system/CWorker.h"
#include "dyna_system/t_state_trajectory.h"
#include "dyna_system/world_frame.h"
#include "dyna_system/world_view.h"
#include "engine/dvDynamicsEngine.h"
#include "math/frame_time.h"
#include "math/num_text.h"
#include "math/steady_clock.h"
#include "platform/file_limits.h"
#include "platform/sha256.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvIK.h"
#include "objects/dvSolidManager.h"
#include "objects/dvValueBounds.h"
#include "objects/dvVrpnTracker.h"
#include "utils/dvParser.h"
#include "utils/dvScript.h"
#include "utils/mu_parser.h"

namespace
{
const char* const kStopReached = "Stop condition reached.\nStopping simulation.";
// Rates at or below this are refused: the worker's pacing is not meant for them.
constexpr double kMinimumRate = 10.0;
// Above this rate, with two or more graphs, steps are grouped ~100 per second.
constexpr double kGroupingRate = 200.0;
constexpr double kGroupedTickRate = 100.0;
// Slack when comparing the reached time with the run-to time.
constexpr double kTimeSlack = 1e-9;

// The geometry list's own operations: live inputs switched, recorded frames put back.
void ClearGeometryTrajectories(TGeometryManager* list) { list->ClearTrajectories(); }

// The list's reset switches its live inputs first.
void ResetGeometries(TGeometryManager* list) { list->Reset(); }

void SetGeometriesTime(TGeometryManager* list, double time, int frame) { list->SetTime(time, frame); }
}

// --- pacing -----------------------------------------------------------------------

void dynamic_world::SetFrequency(double rate, bool setEngineStep)
{
    if (IsRunning() || !(rate > kMinimumRate))
        return;
    if (m_engine && setEngineStep)
        m_engine->SetTimeStep(1.0 / rate);
    m_frequency.store(rate);
    uint64_t steps = 1;
    if (CountGraphWindows() > 1 && rate > kGroupingRate)
    {
        steps = static_cast<uint64_t>(std::floor(rate / kGroupedTickRate));
        if (steps < 2)
            steps = 2;
    }
    m_stepsPerTick.store(steps);
    {
        std::lock_guard<std::mutex> lock(m_workerSection);
        if (m_worker)
            m_worker->SetRate(rate / static_cast<double>(steps));
    }
    m_replayPeriod.store(1000.0 / rate * 1000.0);
    const double now = GetTimeMicroseconds();
    m_replayNow.store(now);
    m_replayLast.store(now);
    if (m_frame)
        m_frame->simulationPageRequest.store(true);
}

bool dynamic_world::AcceptsStepCount(double n)
{
    return value_bounds::Accepts(*value_bounds::Find("SIM_STEP_COUNT"), n);
}

void dynamic_world::SetStepCount(uint64_t n)
{
    if (AcceptsStepCount(static_cast<double>(n)))
        m_stepsPerTick.store(n);
    std::lock_guard<std::mutex> lock(m_workerSection);
    if (m_worker)
        m_worker->SetRate(m_frequency.load() / static_cast<double>(m_stepsPerTick.load()));
}

void dynamic_world::SetRealTime(bool on)
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    if (!IsRunning())
        m_realTime.store(on);
}

// --- start, stop, tick ----------------------------------------------------------

void dynamic_world::Start()
{
    m_savedEditMode.store(GetEditMode());
    if (m_autosavePending.load())
        AutoSave();
    // Said before the run, which takes no information messages; the engine is asked
    // only while no tick runs (one may still end after a Stop).
    {
        std::unique_lock<std::recursive_timed_mutex> tick(m_tickMutex, std::try_to_lock);
        if (tick.owns_lock() && m_engine && m_engine->IsCollisionPending())
            AddMessage(_("Preparing collision mesh..."), MSG_INFORMATION);
    }
    {
        // A running world's views draw what its ticks publish: until the first does,
        // the state the run starts from (its first tick may wait for a script).
        std::lock_guard<DataMutex> data(m_dataMutex);
        PublishDrawn(true);
    }
    m_running.store(true);
    WakeWorker();
    SetEditMode(false);
}

void dynamic_world::Stop()
{
    if (m_frame)
        m_frame->runStateNotice.store(true);
    // Only a run that was on hands the edit mode back: a stop of a stopped world
    // must not undo a switch the user made since.
    if (m_running.exchange(false))
        SetEditMode(m_savedEditMode.load());
}

int dynamic_world::OnWorkerTick(bool due)
{
    // A run's first step may wait for a mesh's collision data: outside the data lock,
    // one slice a tick, so that between slices the GUI gets the tick lock it waits for.
    if (m_engine && m_engine->IsCollisionPending())
    {
        m_engine->WaitForCollision(kCollisionWaitSlice);
        if (m_engine->IsCollisionPending())
            return 0;
    }
    // What the tick writes (poses, display poses, recorded states, forces) is written
    // under the data lock; the views draw the copy published at the tick's end.
    std::lock_guard<DataMutex> data(m_dataMutex);
    const double fc = m_frameCount.load();
    if (fc - m_currentFrame.load() > 1.0)
    {
        const double d = (m_replayNow.load() - m_replayLast.load()) - m_replayPeriod.load() / m_replaySpeed.load();
        if (d > 0.0 || d > -m_replayTolerance)
        {
            m_currentFrame.store(m_currentFrame.load() + 1.0);
            ShowRecordedFrame();
            m_replayLast.store(m_replayNow.load());
        }
        m_replaying.store(true);
        RequestRefresh();
        m_replayNow.store(GetTimeMicroseconds());
    }
    else if (due || !m_realTime.load())
    {
        if (make_step())
        {
            RequestRefresh();
            m_replaying.store(false);
        }
    }
    if (IsStopConditionReached())
    {
        Stop();
        AddMessage(wxGetTranslation(kStopReached), MSG_INFORMATION);
    }
    // What the views draw of this tick, for their next paint.
    PublishDrawn(false);
    return 0;
}

bool dynamic_world::ShowRecordedFrame()
{
    const double current = m_currentFrame.load();
    if (m_frameCount.load() - current < 1.0)
        return false;
    const double t = FrameTime(current);
    const int n = static_cast<int>(current);
    UpdateViewCameras(t, false);
    SetGraphsCursor(t);
    SetGeometriesTime(m_geometries, t, n);
    m_solids->SetTime(t, n);
    m_constraints->GoToFrame(t, static_cast<int>(current));
    // Each chain starts from the state the run solved this frame from.
    m_ikChains->Solve(t, n);
    // Formulas read the time and frame on show (a graph filled after the run).
    mpSetTimeFrame(t, current);
    RequestRefresh();
    return true;
}

// --- seeking --------------------------------------------------------------------

bool dynamic_world::GotoTime(double seconds)
{
    if (IsRunning())
        return false;
    auto tick = WaitForTick();
    // The recorded frame nearest to the time: the clock then names the time asked.
    const double frame = FrameOfTime(seconds);
    if (seconds >= 0.0 && frame < m_frameCount.load())
    {
        m_currentFrame.store(frame);
        ShowRecordedFrame();
        return true;
    }
    if (seconds > 0.0)
    {
        m_runToTime.store(seconds);
        Start();
        return true;
    }
    return false;
}

bool dynamic_world::NextFrame()
{
    if (IsRunning())
        Stop();
    auto tick = WaitForTick();
    const double fc = m_frameCount.load();
    const double cf = m_currentFrame.load();
    if ((fc == 0.0 && cf == 0.0) || cf + 1.0 == fc)
    {
        const bool ok = make_step();
        RequestRefresh();
        return ok;
    }
    m_currentFrame.store(cf + 1.0);
    ShowRecordedFrame();
    return false;
}

bool dynamic_world::PreviousFrame()
{
    if (IsRunning())
        Stop();
    auto tick = WaitForTick();
    const double cf = m_currentFrame.load();
    if (cf > 1.0)
    {
        m_currentFrame.store(cf - 1.0);
        ShowRecordedFrame();
        return true;
    }
    return false;
}

bool dynamic_world::FirstFrame()
{
    if (IsRunning())
        Stop();
    auto tick = WaitForTick();
    m_currentFrame.store(0.0);
    ShowRecordedFrame();
    return true;
}

bool dynamic_world::LastFrame()
{
    if (IsRunning())
        Stop();
    auto tick = WaitForTick();
    if (!m_engine || m_engine->GetStepCount() < 1)
        return false;
    // The state the run ended in, the engine's last step.
    m_currentFrame.store(static_cast<double>(m_engine->GetStateFrame()));
    ShowRecordedFrame();
    return true;
}

bool dynamic_world::GotoFrame(double frame)
{
    if (IsRunning())
        Stop();
    auto tick = WaitForTick();
    if (frame >= 0.0 && frame < m_frameCount.load())
    {
        m_currentFrame.store(frame);
        ShowRecordedFrame();
        return true;
    }
    return false;
}

void dynamic_world::SetReplaySpeed(double factor)
{
    if (factor > 0.0)
        m_replaySpeed.store(factor);
}

// --- reset ------------------------------------------------------------------------

bool dynamic_world::Reset(bool step)
{
    if (IsRunning())
        Stop();
    auto tick = WaitForTick();
    m_scriptReady.store(false);
    ScriptClose();
    // The engine must not call a closed script from its reset's before-step stage.
    if (m_engine)
        m_engine->SetScriptHooks(false, false, false);
    bool r = ResetState();
    if (!step)
        return r;
    m_resetStepOk = make_step();
    r = ResetState();
    if (m_scriptName.empty() || !m_frame || !m_fileConsent.load())
        return r;
    m_frame->SaveScriptIfModified();
    if (m_frame->DoCheckScript(false))
        return r;
    wxLogError("dynamic_world::Reset: %s", _("Script Error"));
    return false;
}

bool dynamic_world::ResetState()
{
    if (IsRunning())
        Stop();
    auto tick = WaitForTick();
    {
        std::lock_guard<DataMutex> lock(m_dataMutex);
        m_messages.Clear();
        m_messagesWaiting.store(false);
    }
    FitGroundToViewPlane(nullptr);
    m_frameCount.store(0.0);
    m_currentFrame.store(0.0);
    m_replaying.store(false);
    ClearGeometryTrajectories(m_geometries);
    m_solids->ClearTrajectories();
    ResetGeometries(m_geometries);
    m_solids->Reset();
    m_ikChains->Prepare();
    m_constraints->ResetData();
    PrepareEngine();
    UpdateIK();
    ClearGraphs();
    UpdateTablesAndSwitches(0.0);
    ResetViewCameras();
    if (m_engine)
        mpSetTimeFrame(m_engine->GetTime(), m_engine->GetStepIndex());
    else
        mpSetTimeFrame(0.0, 0.0);
    RequestRefresh();
    return true;
}

void dynamic_world::EditInitialStates(void (TSolidManager::*edit)())
{
    if (IsRunning())
        Stop();
    auto tick = WaitForTick();
    if (m_solids->GetCount() < 1)
        return;
    (m_solids->*edit)();
    Reset(true);
}

void dynamic_world::SetInitialConditions() { EditInitialStates(&TSolidManager::SetInitialConditions); }
void dynamic_world::ClearInitialVelocities() { EditInitialStates(&TSolidManager::ClearInitialVelocities); }

// --- clocks -----------------------------------------------------------------------

double dynamic_world::GetElapsedMs()
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    std::lock_guard<std::mutex> section(m_workerSection);
    return m_worker ? m_worker->GetElapsedMs() : 0.0;
}

// Read from the atomic counters without the data lock: the clock of a window must
// not wait for a tick.
double dynamic_world::GetTimeMs() { return FrameTime(m_currentFrame.load()) * 1000.0; }

double dynamic_world::GetEndTimeMs()
{
    const double fc = m_frameCount.load();
    return fc == 0.0 ? 0.0 : FrameTime(fc - 1.0) * 1000.0;
}

// --- the step -----------------------------------------------------------------------

bool dynamic_world::make_step()
{
    const uint64_t steps = m_stepsPerTick.load() ? m_stepsPerTick.load() : 1;
    // A run's tick ends at the first step after a Stop (the user's, a close's, a
    // quit's): however many steps it holds, nobody waits for more than one.
    const bool run = IsRunning();
    // A run's tick has waited already, outside the data lock.
    if (!run)
        WaitForCollision();
    if (!m_engine)
    {
        const double cf = m_currentFrame.load() + static_cast<double>(steps);
        m_frameCount.store(frame_time::CountThrough(cf));
        m_currentFrame.store(cf);
        const double t = FrameTime(cf);
        mpSetTimeFrame(t, cf);
        m_geometries->Update(t, static_cast<int>(cf));
        m_ikChains->Solve(t, static_cast<int>(cf));
        NoteDisplayChange();
        return true;
    }

    // Before the run's first step; the time is still 0 after it (step n runs at
    // (n - 1) x dt), and a start there would lose what the first stage kept.
    if (m_engine->GetStepCount() == 0 && (m_scriptBefore.load() || m_scriptAfter.load()) && !m_scriptName.empty() &&
        wxFileName::FileExists(m_scriptName))
    {
        StartScript();
        m_engine->SetScriptHooks(m_scriptReady.load(), m_scriptBefore.load(), m_scriptAfter.load());
    }

    // A model the engine could not build (a joint whose two frames are on one body)
    // is not stepped again: the run stops as its message says, until a Reset.
    if (m_engine->HasError() && m_engine->GetStepCount() > 0)
    {
        if (IsRunning())
            Stop();
        wxLogError("dynamic_world::make_step: %s\n%s", _("Error during dynamics. Stopping simulation"),
                   m_engine->GetErrorText());
        return false;
    }

    // The state the run starts from is the graphs' first sample, at t = 0.
    if (m_engine->GetStepCount() == 0)
        UpdateGraphs(0, 0.0);

    const double start = GetTimeMicroseconds();
    bool ok = true;
    bool failed = false;
    m_scriptFailure.clear();
    for (uint64_t i = 0; i < steps && !(run && !IsRunning()); ++i)
    {
        // The time of the state the step starts from; its IK chains were solved for
        // it when it was reached.
        const double t = m_engine->GetStateTime();
        UpdateViewCameras(t, true);
        UpdateTablesAndSwitches(t);
        PollInputs();
        ok = m_engine->Step();
        failed = m_engine->HasError();
        if (ok)
        {
            const double frame = m_engine->GetStateFrame();
            m_frameCount.store(frame_time::CountThrough(frame));
            m_currentFrame.store(frame);
            // The geometries the engine moves before each step are put where the new
            // frame has them and the IK chains solved for those targets: what is drawn
            // and recorded at a frame, and what the next step starts from, is one state.
            m_geometries->Update(FrameTime(frame), static_cast<int>(frame));
            UpdateIK();
        }
        // Formulas and the stop expression read `time` and `frame` of the state just computed.
        mpSetTimeFrame(m_engine->GetStateTime(), m_engine->GetStateFrame());
        if (!ok || failed)
            break;
        if (StopIfRecordingFailed())
            break;
        if (IsStopConditionReached())
        {
            if (IsRunning())
                Stop();
            AddMessage(wxGetTranslation(kStopReached), MSG_INFORMATION);
            break;
        }
    }
    const double shown = m_currentFrame.load();
    UpdateGraphs(static_cast<int>(shown), FrameTime(shown));
    NoteDisplayChange();
    m_dynamicsTimeMs.store((GetTimeMicroseconds() - start) / 1000.0 / static_cast<double>(steps));

    if (!ok || failed)
    {
        // A script stage that failed says so first: that is what the user must change.
        if (!m_scriptFailure.empty())
            wxLogError("%s\n%s", m_scriptFailure, _("Error during dynamics. Stopping simulation"));
        else
            wxLogError("dynamic_world::make_step: %s\n%s", _("Error during dynamics. Stopping simulation"),
                       m_engine->GetErrorText());
        if (IsRunning())
            Stop();
    }
    // The engine puts its reports in the messages itself, and its flags stay up until
    // its next reset: a new report stops the run once, when the user asked for that.
    if (m_engine->HasWarning() && m_engine->GetWarningSerial() != m_engineWarningSeen)
    {
        m_engineWarningSeen = m_engine->GetWarningSerial();
        if (m_stopOnWarning.load())
            Stop();
    }
    if (m_engine->HasMessage() && m_engine->GetMessageSerial() != m_engineMessageSeen)
    {
        m_engineMessageSeen = m_engine->GetMessageSerial();
        if (m_stopOnMessage.load())
            Stop();
    }
    return true;
}

bool dynamic_world::WriteRecoveryFile()
{
    // Called when the engine is about to end the process, possibly inside a tick
    // on the simulation thread: the model's own data (not the engine's) is written
    // where the next start looks for a recovery file. No lock is waited for here.
    if (m_autosavePath.empty())
        return false;
    return WriteRecoveryModel();
}

bool dynamic_world::StopIfRecordingFailed()
{
    // Nothing failed since the last look: no object need be asked.
    const unsigned failures = t_state_trajectory::GetRecordFailures();
    if (failures == m_recordFailuresSeen)
        return false;
    wxString name;
    for (int i = 0; i < m_solids->GetCount() && name.empty(); ++i)
    {
        TVisibleSolid* s = m_solids->GetSolid(i);
        const t_state_trajectory* t = s ? s->GetTrajectory() : nullptr;
        if (t && t->HasFailed())
            name = s->GetName();
    }
    for (int i = 0; i < m_geometries->GetCount() && name.empty(); ++i)
    {
        TVisibleGeometry* g = m_geometries->GetGeometry(i);
        const t_state_trajectory* t = g ? g->GetTrajectory() : nullptr;
        if (t && t->HasFailed())
            name = g->GetName();
    }
    for (int i = 0; i < m_constraints->GetCount() && name.empty(); ++i)
    {
        TVisibleConstrain* c = m_constraints->GetConstrain(i);
        if (c && c->HasRecordFailed())
            name = c->GetDisplayName();
    }
    if (name.empty())
    {
        m_recordFailuresSeen = failures;
        return false;
    }
    if (IsRunning())
        Stop();
    AddMessage(wxString::Format(_("Not enough memory to record the states of %s. Stopping simulation"), name),
               MSG_ERROR);
    return true;
}

void dynamic_world::UpdateViewCameras(double time, bool record)
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    for (dvWorldView* v : m_views)
        if (v)
            v->FollowCameraTarget(time, record);
}

void dynamic_world::ResetViewCameras()
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    for (dvWorldView* v : m_views)
        if (v)
        {
            v->ResetCamera();
            v->ResolveCameraTarget();
            v->FollowCameraTarget(0.0, true);
        }
}

void dynamic_world::UpdateIK()
{
    const double start = GetTimeMicroseconds();
    const double cf = m_currentFrame.load();
    m_ikChains->Solve(FrameTime(cf), static_cast<int>(cf));
    m_ikTimeMs.store((GetTimeMicroseconds() - start) / 1000.0);
}

void dynamic_world::UpdateTimeFrame()
{
    if (m_engine)
        mpSetTimeFrame(m_engine->GetStateTime(), m_engine->GetStateFrame());
}

// --- script -----------------------------------------------------------------------

bool dynamic_world::StartScript()
{
    m_scriptReady.store(false);
    if (m_scriptName.empty() || !(m_scriptBefore.load() || m_scriptAfter.load()))
        return false;
    // Read once: the text judged is the text that runs.
    std::string text;
    const bool readable = ReadScriptText(text);
    if (!ConsentCovers(readable, text))
    {
        AddMessage(m_fileConsent.load()
                       ? _("The model's script does not run: it changed since it was allowed for this model file")
                       : _("The model's script does not run: it was not allowed for this model file"),
                   MSG_WARNING);
        return false;
    }
    ScriptClose();
    TEdit* editor = m_frame ? m_frame->GetScriptEditor() : nullptr;
    // A stage whose file then holds another text runs it only when the consent
    // covers it (the user's own save renews the consent; nothing else does).
    const auto agreed = [this](const std::string& now) { return ConsentCovers(true, now); };
    if (!ScriptInitText(m_scriptName, text, agreed, this, editor, m_scriptStrict.load()))
        wxLogError("dynamic_world::StartScript: %s", _("Error loading script"));
    if (ScriptHasError())
        wxLogError("dynamic_world::StartScript: %s", _("Script Error"));
    else
        m_scriptReady.store(true);
    return m_scriptReady.load();
}

bool dynamic_world::RunScriptStep(int stage)
{
    if (m_scriptName.empty() || !m_scriptReady.load() || stage <= 0)
        return false;
    if (ScriptRun(stage))
        return true;
    // The after stage of a step whose before stage failed fails too (the same
    // error, or no state after a time-out): the first failure is what to report.
    if (m_scriptFailure.empty())
        m_scriptFailure = wxString::Format(stage == SCRIPT_STAGE_BEFORE
                                               ? _("The script's stage before the step was stopped: %s")
                                               : _("The script's stage after the step was stopped: %s"),
                                           ScriptGetFailure());
    return false;
}

bool dynamic_world::CheckScript(void* outputWindow)
{
    if (m_scriptName.empty() || !wxFileName::FileExists(m_scriptName))
        return false;
    std::string text;
    const bool readable = ReadScriptText(text);
    if (!ConsentCovers(readable, text))
        return false;
    return ScriptCheckText(m_scriptName, text, this, static_cast<TEdit*>(outputWindow), m_scriptStrict.load());
}

wxString dynamic_world::GetFileOnlyTrackerHost() const
{
    if (m_vrpnTracker.empty())
        return wxString();
    const wxString own = VrpnServerOf(GetAppSettings().vrpnTracker);
    const wxString named = VrpnServerOf(m_vrpnTracker);
    return named == own ? wxString() : named;
}

bool dynamic_world::NeedsFileConsent() const
{
    if (HasFileConsent())
        return false;
    return (!m_scriptName.empty() && wxFileName::FileExists(m_scriptName)) || !GetFileOnlyTrackerHost().empty();
}

bool dynamic_world::ReadScriptText(std::string& text) const
{
    std::string error;
    const std::string path(m_scriptName.fn_str());
    return !path.empty() && file_limits::ReadFileLimited(path, file_limits::kScriptBytes, text, error);
}

wxString dynamic_world::GetConsentDigest() const
{
    std::string script;
    const bool readable = ReadScriptText(script);
    return DigestOf(readable, script);
}

wxString dynamic_world::DigestOf(bool readable, const std::string& script) const
{
    // Each part goes with its length, so that no two different pairs hash alike.
    Sha256 sha;
    const std::string host(GetFileOnlyTrackerHost().utf8_str());
    sha.Update(readable ? "script " + std::to_string(script.size()) + "\n" : std::string("no script\n"));
    sha.Update(script);
    sha.Update("host " + std::to_string(host.size()) + "\n" + host);
    return wxString::FromUTF8(sha.HexDigest().c_str());
}

bool dynamic_world::HasFileConsent() const
{
    std::string script;
    const bool readable = ReadScriptText(script);
    return ConsentCovers(readable, script);
}

bool dynamic_world::ConsentCovers(bool readable, const std::string& script) const
{
    if (!m_fileConsent.load())
        return false;
    wxString agreed;
    {
        std::lock_guard<std::mutex> lock(m_consentMutex);
        agreed = wxString(m_consentDigest.wc_str());
    }
    return agreed.empty() || agreed == DigestOf(readable, script);
}

void dynamic_world::SetFileConsent(bool agreed) { SetFileConsent(agreed, agreed ? GetConsentDigest() : wxString()); }

void dynamic_world::SetFileConsent(bool agreed, const wxString& digest)
{
    {
        std::lock_guard<std::mutex> lock(m_consentMutex);
        m_consentDigest = agreed ? wxString(digest.wc_str()) : wxString();
    }
    m_fileConsent.store(agreed);
    if (m_geometries)
        m_geometries->SetModelHostAllowed(agreed);
}

void dynamic_world::RenewFileConsent()
{
    std::string script;
    const bool readable = ReadScriptText(script);
    RenewConsentFor(readable, script);
}

void dynamic_world::RenewFileConsent(const std::string& script) { RenewConsentFor(true, script); }

void dynamic_world::RenewConsentFor(bool readable, const std::string& script)
{
    if (!m_fileConsent.load())
        return;
    const wxString digest = DigestOf(readable, script);
    std::lock_guard<std::mutex> lock(m_consentMutex);
    m_consentDigest = digest;
}

wxString dynamic_world::GetScriptName() const { return wxString(m_scriptName.wc_str()); }

void dynamic_world::SetScriptName(const wxString& path)
{
    if (IsRunning())
        return;
    auto tick = WaitForTick();
    m_scriptName = path;
}

void dynamic_world::RemoveScript()
{
    if (IsRunning())
        return;
    auto tick = WaitForTick();
    ScriptClose();
    m_scriptName.clear();
    m_scriptBefore.store(false);
    m_scriptAfter.store(false);
    m_scriptReady.store(false);
}

bool dynamic_world::SaveEditor(TEdit* editor)
{
    if (m_fileName.empty() || !editor)
        return false;
    // The user's own text: a consent that held before holds for it.
    const bool agreed = HasFileConsent();
    const wxString folder = MakeModelFolderName(m_fileName);
    const wxString path = folder + wxFileName::GetPathSeparator() + wxFileName(m_fileName).GetName() + ".js";
    // Another program's (or copy's) work in the file is replaced only when the user says so.
    if (m_frame && !m_frame->MayReplaceFile(path, ScriptEditorChangedOnDisk(editor, path)))
        return false;
    if (!wxFileName::DirExists(folder))
    {
        wxLogNull quiet;
        wxFileName::Mkdir(folder, 0755, wxPATH_MKDIR_FULL);
    }
    // The consent is renewed for these bytes, not for what the file holds later.
    std::string written;
    const bool saved = ScriptSaveEditor(editor, path, &written);
    if (!saved)
    {
        // The file on disk is whole, so the model keeps naming the script it had.
        wxLogError("%s", wxString::Format(_("Error saving script : %s"), path) + "\n" + ScriptEditorSaveError(editor));
        return false;
    }
    {
        auto tick = WaitForTick();
        m_scriptName = path;
    }
    if (agreed)
        RenewFileConsent(written);
    if (m_frame)
        m_frame->SetMessage(wxString::Format(_("%s saved.\n"), path));
    return true;
}

// --- stop condition -----------------------------------------------------------------

bool dynamic_world::CheckStopCondition(wxString& text)
{
    // Trims and turns decimal commas into points in place; logs the parser's lines.
    return mpCheckStopConditionString(text);
}

void dynamic_world::SetStopCondition(const wxString& text)
{
    auto tick = WaitForTick();
    m_stopConditionText = text;
    wxString normalized = text;
    mpNormalizeFormulaText(normalized);
    m_stopConditionNormalized = normalized;
    if (normalized.empty())
        return;
    try
    {
        m_stopParser->SetExpr(std::string(normalized.utf8_str()));
        int n = 0;
        m_stopParser->Eval(n);
    }
    catch (const mu::Parser::exception_type&)
    {
        // Kept all the same: every later test falls back to the script's request.
    }
}

bool dynamic_world::IsStopConditionReached()
{
    if (!m_engine)
        return false;
    const double runTo = m_runToTime.load();
    if (runTo > 0.0)
    {
        const double reached = FrameTime(m_replaying.load() ? m_currentFrame.load() : m_frameCount.load() - 1.0);
        if (reached >= runTo - kTimeSlack)
        {
            m_runToTime.store(-1.0);
            return true;
        }
    }
    if (m_stopConditionNormalized.empty())
        return ScriptStopRequested();
    try
    {
        int n = 0;
        const double* v = m_stopParser->Eval(n);
        if (n < 1 || !v)
            return ScriptStopRequested();
        return std::isnan(v[0]) || v[0] != 0.0;
    }
    catch (const mu::Parser::exception_type&)
    {
        return ScriptStopRequested();
    }
}
