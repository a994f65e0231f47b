// The world's structure and lifecycle: construction, destruction, the thread,
// the engine factory, the locks, the message log, views and instrument records.
#include "dyna_system/dyna_world.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dyna_system/CWorker.h"
#include "dyna_system/world_frame.h"
#include "dyna_system/world_view.h"
#include "dyna_system/world_windows.h"
#include "engine/dvDynamicsEngine.h"
#include "engine/dvOdeEngine.h"
#include "math/frame_time.h"
#include "math/steady_clock.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvFileUtil.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvIK.h"
#include "objects/dvOscClient.h"
#include "objects/dvSolidManager.h"
#include "platform/session_files.h"
#include "platform/xml_reader.h"
#include "shape/height_map_terrain.h"
#include "utils/AnalogVrpn.h"
#include "utils/dvParser.h"
#include "utils/dvScript.h"
#include "utils/mu_parser.h"

namespace
{
// The model folder is one program-wide text, read by the object readers and
// writers on whichever thread saves or loads.
std::mutex g_modelFolderMutex;
// Kept behind g_modelFolderMutex together with every read and write; the accessors copy the
// characters in and out, so no thread keeps a reference to this object.
wxString g_modelFolder;

// Indexed by the MSG_ levels, so the order must stay 0 to 3 as in that enum. The texts are also
// the keys wxGetTranslation looks up when a message is added: even a changed space would miss its
// translation.
const char* const kLevelPrefix[4] = {" Error : ", " Warning : ", "Information : ", "Debug : "};
const char* const kOtherPrefix = "Message ";
}

dynamic_world::dynamic_world() { Init(nullptr, true, false, -1); }

dynamic_world::dynamic_world(dvWorldFrame* frame, bool slowClock, bool realTime, int engineId)
{
    Init(frame, slowClock, realTime, engineId);
}

void dynamic_world::Init(dvWorldFrame* frame, bool slowClock, bool realTime, int engineId)
{
    const dvAppSettings& settings = GetAppSettings();
    m_version = kDravixVersion;
    m_stopParser = std::make_unique<mu::Parser>();
    mpDefineParser(m_stopParser.get());
    m_windows = std::make_unique<dvWindowRegistry>();
    // A step count from the settings that AcceptsStepCount refuses becomes 1, so the rate division
    // in Create starts from a usable number.
    m_stepsPerTick.store(AcceptsStepCount(settings.stepCount) ? static_cast<uint64_t>(settings.stepCount) : 1);
    m_frame = frame;
    // The same bound as SetFrequency: 10 Hz or less is not accepted, and 100 Hz takes its place.
    // The replay period and the engine's time step below divide by this value, so it has to be
    // stored before them.
    m_frequency.store(settings.defaultSimulationRate > 10.0 ? settings.defaultSimulationRate : 100.0);
    m_slowClock.store(slowClock);
    m_realTime.store(realTime);
    // In microseconds: 100 Hz gives 1000 / 100 * 1000 = 10000.
    m_replayPeriod.store(1000.0 / m_frequency.load() * 1000.0);
    m_savedEditMode.store(GetEditMode());
    m_vrpnAnalog = settings.vrpnAnalog;
    m_vrpnTracker = settings.vrpnTracker;

    m_geometries = new TGeometryManager();
    m_solids = new TSolidManager();
    m_constraints = new TConstrainManager();
    m_ikChains = new TIKManager(settings.defaultIkError, settings.defaultIkIter);
    mpSetManagers(m_solids, m_geometries, m_constraints);

    // CreateEngine hands the four lists to the engine, so they must exist by now. A negative id
    // leaves m_engine null, which is why the methods here test it before use.
    if (engineId >= 0)
        CreateEngine(engineId, 1.0 / m_frequency.load());

    // One recovery file per world and process: the lock held in the folder tells a
    // later start which files belong to a copy still running.
    static std::atomic<unsigned> s_worldSerial{0};
    // The atomic increment gives each world its own number, even when two are built at once, so
    // their recovery files get different names.
    m_serial = s_worldSerial++;
    const wxString temp = GetTempFolder();
    // Without a temporary folder m_autosavePath stays empty and no lock is taken.
    if (!temp.empty())
    {
        const std::string folder(temp.fn_str());
        session_files::HoldLock(folder);
        m_autosavePath = wxString(session_files::RecoveryPath(folder, m_serial).c_str(), *wxConvFileName);
    }
}

dynamic_world::~dynamic_world()
{
    // The order matters. ClearModel returns at once while the running flag is set, so the run is
    // stopped first; the thread is joined before anything it steps is deleted.
    Stop();
    CloseWorker();
    ScriptClose();
    ClearModel();
    // The engine holds plain pointers to the lists and the terrain, so it goes before them.
    delete m_engine;
    m_engine = nullptr;
    RemoveAllViews();
    m_windows->Clear();
    delete m_geometries;
    delete m_solids;
    m_constraints->Clear();
    delete m_constraints;
    delete m_ikChains;
    delete m_heightMap;
    // The expression functions read the lists through process-wide pointers.
    mpSetManagers(nullptr, nullptr, nullptr);
    DeleteUndoFiles();
    RemoveRecoveryFile();
}

// --- thread -------------------------------------------------------------------

bool dynamic_world::HasWorker() const
{
    std::lock_guard<std::mutex> lock(m_workerSection);
    return m_worker != nullptr;
}

// Only makes the worker and sets its pace; RunWorker starts it. A second call returns false and
// leaves the existing worker, its rate and the replay clock as they are.
bool dynamic_world::Create()
{
    {
        std::lock_guard<std::mutex> lock(m_workerSection);
        if (m_worker)
            return false;
        m_worker = new CWorker(this, m_slowClock.load());
    }
    // Forced: the worker's rate and the replay period follow the world's rate even
    // when an earlier call was refused.
    const double f = m_frequency.load();
    if (m_engine)
        m_engine->SetTimeStep(1.0 / f);
    const uint64_t steps = m_stepsPerTick.load();
    // One tick makes several steps, so the worker ticks that much less often: 100 Hz with 4 steps
    // per tick gives 25 ticks a second, each advancing 4 * 0.01 = 0.04 s.
    m_worker->SetRate(f / static_cast<double>(steps ? steps : 1));
    m_replayPeriod.store(1000.0 / f * 1000.0);
    // Both replay stamps start at the same instant, so the time between them begins at zero and
    // not at the clock's whole reading.
    m_replayNow.store(GetTimeMicroseconds());
    m_replayLast.store(m_replayNow.load());
    return true;
}

bool dynamic_world::RunWorker()
{
    CWorker* worker = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_workerSection);
        worker = m_worker;
    }
    if (!worker)
        return false;
    // Cleared before the thread starts. If the start fails it stays false, so a later Close still
    // goes on to CloseWorker and the unstarted worker is deleted.
    m_closed.store(false);
    if (!worker->Run())
    {
        wxLogError("dynamic_world::RunWorker: %s", _("Thread Error : Unable to create dynamic engine thread"));
        return false;
    }
    return true;
}

// Without a worker the priority is dropped, not remembered: set it after Create.
void dynamic_world::SetWorkerPriority(int priority)
{
    std::lock_guard<std::mutex> lock(m_workerSection);
    if (m_worker)
        m_worker->SetPriority(priority);
}

// Asks the thread to end, waits for it, then deletes it. A caller must not hold the tick lock
// here: the worker could be waiting for that lock while this waits for the worker.
void dynamic_world::CloseWorker()
{
    CWorker* worker = nullptr;
    {
        // The section covers only the request to end. The worker's destructor takes this same
        // non-recursive mutex to clear m_worker, so joining or deleting inside the block would
        // deadlock.
        std::lock_guard<std::mutex> lock(m_workerSection);
        worker = m_worker;
        if (worker)
            worker->Delete();
    }
    if (!worker)
        return;
    // Joining, not polling: once it returns the thread has left its loop for good.
    worker->Join();
    delete worker; // clears m_worker under the section
    m_closed.store(true);
}

bool dynamic_world::Close()
{
    // Makes a repeated Close harmless: already closed, or without a worker, there is nothing to
    // end and the answer is still true.
    if (m_closed.load() || !HasWorker())
        return true;
    if (IsRunning())
        Stop();
    CloseWorker();
    m_closed.store(true);
    return true;
}

// The lock is handed to the caller, who must keep it in a named variable: a discarded result
// releases the tick at once. The mutex is recursive, so an operation holding it may call another
// that waits again. Never call this with only the data mutex held, as that reverses the lock
// order.
std::unique_lock<std::recursive_timed_mutex> dynamic_world::WaitForTick()
{
    // Counted before blocking and uncounted only once the lock is held, so YieldToGui sees this
    // thread for as long as it still needs the worker to stay out.
    m_tickWaiters.fetch_add(1);
    std::unique_lock<std::recursive_timed_mutex> tick(m_tickMutex);
    m_tickWaiters.fetch_sub(1);
    return tick;
}

// To be called with the tick lock released; otherwise no waiter could get it and the whole bound
// would pass for nothing. The display wait at the end is given the full bound again, not what the
// first wait left.
void dynamic_world::YieldToGui(std::chrono::milliseconds bound)
{
    // The tick lock is not handed over by itself: the worker, which takes it again at
    // once, would win it from a waiting thread again and again.
    const auto until = std::chrono::steady_clock::now() + bound;
    while (m_tickWaiters.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    m_dataMutex.YieldToDisplay(bound);
}

// Only a probe: the lock is a local object and is released on return. True means the tick came to
// an end, not that the worker is kept out afterwards.
bool dynamic_world::WaitForTickFor(int milliseconds)
{
    std::unique_lock<std::recursive_timed_mutex> tick(m_tickMutex, std::defer_lock);
    m_tickWaiters.fetch_add(1);
    const bool had = tick.try_lock_for(std::chrono::milliseconds(milliseconds));
    m_tickWaiters.fetch_sub(1);
    return had;
}

// --- engine and lists ----------------------------------------------------------

void dynamic_world::CreateEngine(int engineId, double timeStep)
{
    // A negative id leaves the present engine in place; any other id replaces it, even when it is
    // the same one.
    if (engineId < 0)
        return;
    auto tick = WaitForTick();
    m_engineId = engineId;
    if (m_engine)
    {
        // Set to null at once, since m_engine is assigned again only at the end, after the wiring.
        // World code reached from the calls in between finds no engine rather than a deleted or
        // half-wired one.
        delete m_engine;
        m_engine = nullptr;
    }
    t_dynamics_engine* engine = engineId == 1 ? new t_ode_engine() : new t_dynamics_engine();
    // The world first, so the engine can post messages and run script stages from
    // its first use.
    engine->SetWorld(this);
    engine->SetConstrainManager(m_constraints);
    engine->SetGeometryManager(m_geometries);
    engine->SetSolidManager(m_solids);
    engine->SetIKManager(m_ikChains);
    engine->SetTimeStep(timeStep);
    // May be null: Init builds the engine before any terrain exists.
    engine->SetGround(m_heightMap);
    m_engine = engine;
}

bool dynamic_world::Lock()
{
    m_dataMutex.lock();
    return false;
}

// The data mutex is recursive, so each Lock needs its own Unlock from the same thread.
void dynamic_world::Unlock() { m_dataMutex.unlock(); }

void dynamic_world::PrepareEngine()
{
    // Only a run that has no frames yet is prepared; with frames recorded, a reset here would
    // disturb the state the run goes on from. The exact comparison works because ClearModel stores
    // a plain 0.0.
    if (m_frameCount.load() == 0.0 && m_engine)
    {
        m_engine->Reset();
        // A large mesh's collision data is built meanwhile; the model is built when a
        // step or a query needs it.
        m_engine->PrepareCollision();
        if (!m_engine->IsCollisionPending())
            m_engine->RebuildIfNeeded();
    }
}

// Waits in two stages. Collision data ready within kCollisionWaitToTell (0.3 s) passes in silence;
// a longer build first posts one message, so the user knows why the program pauses, and is then
// waited for.
void dynamic_world::WaitForCollision()
{
    if (!m_engine || m_engine->WaitForCollision(kCollisionWaitToTell))
        return;
    if (!IsRunning())
        AddMessage(_("Preparing collision mesh..."), MSG_INFORMATION);
    m_engine->WaitForCollision(-1.0);
}

// Does nothing during a run, without telling the caller, so Stop has to come first as in the
// destructor. The lists themselves stay and can be filled again.
void dynamic_world::ClearModel()
{
    if (IsRunning())
        return;
    auto tick = WaitForTick();
    // The selection holds plain pointers to objects in the lists, so it is emptied while they
    // still exist. Constraints follow before the geometries and solids, because they are built on
    // those objects' frames.
    ClearClipboard();
    ClearSelection();
    m_constraints->Clear();
    // Chains refer to the geometries' frames: they go first.
    if (m_ikChains)
        m_ikChains->Clear();
    m_geometries->DeleteAllGeometries();
    m_solids->DeleteAllSolids();
    // With both counters at zero, PrepareEngine takes the next start for a fresh run.
    m_frameCount.store(0.0);
    m_currentFrame.store(0.0);
}

void dynamic_world::ClearSelection()
{
    // The cache may point at objects that are about to go.
    m_selection.clear();
    // The emptied list no longer matches the key it was built from; marking the key invalid keeps
    // that old key from vouching for it.
    m_selectionKeyValid = false;
    NoteDisplayChange();
    SetManipulationAxis(-1);
    m_solids->UnselectAll();
    // An object counts as selected while its order is above 0, so -1 takes it out. Orders live in
    // the objects, not in m_selection: clearing the list alone would let the next rebuild find
    // them again.
    for (int i = 0; i < m_geometries->GetCount(); ++i)
        if (TVisibleGeometry* g = m_geometries->GetGeometry(i))
            g->SetSelectionOrder(-1);
    for (int i = 0; i < m_geometries->GetCoordCount(); ++i)
        if (TVisibleCoord* c = m_geometries->GetCoord(i))
            c->SetSelectionOrder(-1);
    m_constraints->ClearSelection();
}

// Only raises a flag for the main window to act on, so any number of requests before it looks
// become one rebuild. A headless world has no window and the request is dropped.
void dynamic_world::RequestTreeUpdate()
{
    if (m_frame)
        m_frame->treeRebuildRequest.store(true);
}

void dynamic_world::WakeWorker()
{
    // Held across the call: the worker's destructor clears m_worker under this section, so the
    // worker cannot go away between the test and Wake.
    std::lock_guard<std::mutex> lock(m_workerSection);
    if (m_worker)
        m_worker->Wake();
}

void dynamic_world::RequestRefresh()
{
    NoteDisplayChange();
    if (m_frame)
        m_frame->refreshRequest.store(true);
}

// The sign of the reference picks the list and its size, less one, the position: 3 is the solid
// frame at index 2, -1 the geometry frame at index 0. Zero belongs to neither list and leaves all
// three results at -1.
void dynamic_world::DecodeCoordRef(int& kind, int& ownerId, int& coordId, int reference) const
{
    kind = ownerId = coordId = -1;
    TVisibleCoord* frame = nullptr;
    int frameKind = -1;
    if (reference > 0 && reference - 1 < m_solids->GetCoordCount())
    {
        frame = m_solids->GetCoord(reference - 1);
        frameKind = 1;
    }
    else if (reference < 0 && -reference - 1 < m_geometries->GetCoordCount())
    {
        frame = m_geometries->GetCoord(-reference - 1);
        frameKind = 0;
    }
    if (!frame)
        return;
    kind = frameKind;
    // A frame without an owner still resolves: the kind and coord id are set and only the owner id
    // stays -1.
    if (TGeometry* owner = frame->GetOwner())
        ownerId = owner->GetId();
    coordId = frame->GetCoordId();
}

TVisibleConstrain* dynamic_world::AddJoint(TVisibleCoord* first, TVisibleCoord* second, int kind, bool move,
                                           bool rotate, bool keep)
{
    // Kept even when the joint is then refused, so the options the user chose last remain in
    // force.
    SetJointOptions(move, rotate, keep);
    if (IsRunning() || !first || !first->GetCoord())
        return nullptr;
    std::vector<TCoord*> coords{first->GetCoord()};
    // A missing second frame is no error; the constraint is then built on the first frame alone.
    if (second && second->GetCoord())
        coords.push_back(second->GetCoord());
    auto tick = WaitForTick();
    // Taken before the list changes, so that Undo returns to the model without the joint.
    SaveUndoState();
    if (!m_constraints->AddConstrain(coords, kind, move, rotate, keep))
        return nullptr;
    SetModified();
    ClearSelection();
    // The new constraint is taken to be the last of the list. Selecting it with order 1 right
    // after clearing the selection lets the next line fetch it by that order.
    m_constraints->Select(m_constraints->GetCount() - 1, 1);
    TVisibleConstrain* added = m_constraints->GetSelected(1);
    Reset(true);
    RequestTreeUpdate();
    return added;
}

void dynamic_world::SetJointOptions(bool move, bool rotate, bool keep)
{
    m_moveBody = move;
    m_rotateBody = rotate;
    m_keepPlace = keep;
}

// --- messages -------------------------------------------------------------------

void dynamic_world::AddMessage(const wxString& text, int level)
{
    // Only errors and warnings are taken during a run, so a run cannot flood the log.
    if (level > MSG_WARNING && IsRunning())
        return;
    // The range test keeps the index inside the four prefixes. Level 1 with the text "low" is
    // stored as " Warning : low" and a line end; a level such as 7 gets the plain message prefix.
    // A negative level does too, and it also passes the test for a running world above.
    const wxString prefix =
        level >= MSG_ERROR && level <= MSG_DEBUG ? wxGetTranslation(kLevelPrefix[level]) : wxGetTranslation(kOtherPrefix);
    std::lock_guard<DataMutex> lock(m_dataMutex);
    // An error (why a run stopped, say) takes the place of the oldest warnings.
    m_messages.Add(prefix + text + "\n", level == MSG_ERROR);
    m_messagesWaiting.store(m_messages.Count() > 0);
}

int dynamic_world::TakeMessages(wxArrayString& out)
{
    // Covers both the taking and the flag: a message added between the two would otherwise wait in
    // the log with the flag saying there is none.
    std::lock_guard<DataMutex> lock(m_dataMutex);
    const int taken = static_cast<int>(m_messages.Take(out));
    m_messagesWaiting.store(false);
    return taken;
}

void dynamic_world::LogError(const wxString& where, const wxString& text, bool quiet) const
{
    // Only the first error is kept as the reason a load failed; later ones do not replace it. It
    // is recorded even when quiet suppresses the log line. The member is mutable because const
    // readers report through here.
    if (m_loadError.empty())
        m_loadError = text;
    if (!quiet)
        wxLogError("%s: %s", where, text);
}

// --- model folder ---------------------------------------------------------------

wxString dynamic_world::GetModelFolder()
{
    std::lock_guard<std::mutex> lock(g_modelFolderMutex);
    // Builds a new string from the characters while the lock is held, so the caller's copy does
    // not depend on what another thread sets next.
    return wxString(g_modelFolder.wc_str());
}

void dynamic_world::SetModelFolder(const wxString& folder)
{
    std::lock_guard<std::mutex> lock(g_modelFolderMutex);
    g_modelFolder = wxString(folder.wc_str());
}

namespace
{
// What the writers of the objects could not put into the model folder during the
// save in progress, said once each.
std::mutex g_folderProblemsMutex;
std::vector<wxString> g_folderProblems;
}

void dynamic_world::NoteModelFolderProblem(const wxString& text)
{
    std::lock_guard<std::mutex> lock(g_folderProblemsMutex);
    // The same problem met by several objects of one save is kept once, in the order first met.
    if (std::find(g_folderProblems.begin(), g_folderProblems.end(), text) == g_folderProblems.end())
        g_folderProblems.push_back(wxString(text.wc_str()));
}

std::vector<wxString> dynamic_world::TakeModelFolderProblems()
{
    std::lock_guard<std::mutex> lock(g_folderProblemsMutex);
    std::vector<wxString> out;
    // Empties the list in the same locked step that reads it, so a later save does not show these
    // problems again.
    out.swap(g_folderProblems);
    return out;
}

wxString dynamic_world::MakeModelFolderName(const wxString& modelFile)
{
    // By the file the system opens: spelled "a/link/../m.drx", the folder of
    // "a/m.drx" would belong to another model.
    const wxFileName name(ResolvedFilePath(modelFile));
    // GetName drops only the last extension: "models/arm.v2.drx" gives "models/arm.v2.dir" beside
    // it.
    return name.GetPath() + wxFileName::GetPathSeparator() + name.GetName() + ".dir";
}

// --- titles and file name ----------------------------------------------------------

void dynamic_world::ClearFileName()
{
    m_fileName.clear();
    // Without a name no file stands for the content any more, so it counts as unsaved.
    SetModified();
}

wxString dynamic_world::GetFileTitle() const
{
    return m_fileName.empty() ? wxString(_("New Simulation")) : m_fileName;
}

wxString dynamic_world::GetShortTitle() const
{
    return m_fileName.empty() ? wxString(_("New Simulation")) : wxFileName(m_fileName).GetFullName();
}

void dynamic_world::SetLayouts(const wxString& dock, const wxString& book)
{
    m_dockLayout = dock;
    m_bookLayout = book;
}

void dynamic_world::SetVrpnNames(const wxString& analog, const wxString& tracker)
{
    // The user's own host: a consent that held before holds for it, with the
    // script text it held for (read once).
    std::string script;
    const bool readable = ReadScriptText(script);
    // Judged before the names change, because the consent also covers the tracker host: asked
    // afterwards, it would no longer match the new one.
    const bool agreed = ConsentCovers(readable, script);
    {
        auto tick = WaitForTick();
        m_vrpnAnalog = analog;
        m_vrpnTracker = tracker;
    }
    // Renewed only where it held before, so changing a host never grants a consent the user has
    // not given.
    if (agreed)
        RenewConsentFor(readable, script);
}

// --- views ------------------------------------------------------------------------

bool dynamic_world::AddView(dvWorldView* view)
{
    if (!view)
        return false;
    std::lock_guard<DataMutex> lock(m_dataMutex);
    // The position matters: the front view is the first view, and the index tells which entry of a
    // model file belongs to the view. The world does not own the view, so its owner must call
    // RemoveView before destroying it.
    m_views.push_back(view);
    return true;
}

bool dynamic_world::IsFirstView(const dvWorldView* view)
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    return !m_views.empty() && m_views.front() == view;
}

int dynamic_world::GetViewIndex(const dvWorldView* view)
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    for (size_t i = 0; i < m_views.size(); ++i)
        if (m_views[i] == view)
            return static_cast<int>(i);
    return -1;
}

bool dynamic_world::RemoveView(dvWorldView* view)
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    for (auto it = m_views.begin(); it != m_views.end(); ++it)
        if (*it == view)
        {
            // Later views move down by one: with the first of three removed, the old index 1
            // becomes 0 and is now the first view. The loop ends here because the erase has
            // invalidated its iterator.
            m_views.erase(it);
            return true;
        }
    return false;
}

dvWorldView* dynamic_world::GetView(int index)
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    return index >= 0 && index < static_cast<int>(m_views.size()) ? m_views[index] : nullptr;
}

int dynamic_world::GetViewCount()
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    return static_cast<int>(m_views.size());
}

void dynamic_world::RemoveAllViews()
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    m_views.clear();
}

void dynamic_world::FreezeViews(bool freeze)
{
    // Moves the display generation on, so a view that painted at the old value does not skip its
    // next repaint as unchanged.
    NoteDisplayChange();
    std::lock_guard<DataMutex> lock(m_dataMutex);
    for (dvWorldView* v : m_views)
        v->SetDrawingSuspended(freeze);
}

void dynamic_world::RefreshViews()
{
    // One refresh at a time, program-wide: a repaint may pump events that call here again.
    static std::atomic<bool> busy{false};
    // A nested call returns without refreshing; the outer one is still going through the views.
    if (busy.exchange(true))
        return;
    const double start = GetTimeMicroseconds();
    // Views are windows: only the GUI thread, this one, adds or removes them, so the
    // list is read without waiting for a tick that holds the data lock.
    const std::vector<dvWorldView*> views = m_views;
    // Runs over a copy, since events pumped by a repaint may add or remove views and so invalidate
    // iterators into m_views.
    for (dvWorldView* v : views)
        v->RefreshView();
    // Polling takes the data lock, which a tick may hold for long, so during a run it is left out
    // here. When it is done, its time counts in the draw time below.
    if (!IsRunning())
        PollInputs();
    m_drawTimeMs.store((GetTimeMicroseconds() - start) / 1000.0);
    busy.store(false);
}

bool dynamic_world::ViewsWantRefresh() const
{
    for (const dvWorldView* v : m_views)
        if (v->WantsRefresh())
            return true;
    return false;
}

bool dynamic_world::LoadViewSettings(const wxString& path)
{
    if (!wxFileName::FileExists(path))
        return false;
    std::vector<dvWorldView*> views;
    {
        // The lock covers only the copying of the list, so reading the file for each view does not
        // hold up a tick. The position in the list tells a view which entry is its own.
        std::lock_guard<DataMutex> lock(m_dataMutex);
        views = m_views;
    }
    for (size_t i = 0; i < views.size(); ++i)
        views[i]->LoadViewSettings(path, static_cast<int>(i));
    return true;
}

void dynamic_world::SaveViewSettings(XmlNode workspace)
{
    // The view settings proper come with the views; the world keeps the count and
    // the main window's layout texts.
    std::vector<dvWorldView*> views;
    {
        std::lock_guard<DataMutex> lock(m_dataMutex);
        views = m_views;
    }
    // Count and entries come from the same copy of the list, so they agree in the file.
    workspace.AddAttribute("VIEW_NUMBER", std::to_string(views.size()));
    // The layout texts belong to a main window: none is written without one, nor
    // when the window has no layout to give.
    if (m_frame && !m_dockLayout.empty())
        workspace.AddAttribute("PERSPECTIVE", std::string(m_dockLayout.utf8_str()));
    // The attribute name is part of the file format exactly as spelled; model files already saved
    // carry it.
    if (m_frame && !m_bookLayout.empty())
        workspace.AddAttribute("PERPECTIVE_BOOK_ATTR", std::string(m_bookLayout.utf8_str()));
    for (size_t i = 0; i < views.size(); ++i)
        views[i]->SaveViewSettings(workspace, static_cast<int>(i));
}

// --- instrument records ------------------------------------------------------------

void dynamic_world::CloseAllWindows()
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    m_windows->Clear();
}

int dynamic_world::CountWindowRecords(int kind)
{
    // Callers pass a plain int, so it is checked before the cast to the enumeration; the other
    // methods taking a kind do the same.
    if (kind < 0 || kind >= WINDOW_KIND_COUNT)
        return 0;
    std::lock_guard<DataMutex> lock(m_dataMutex);
    return m_windows->Count(static_cast<dvWindowKind>(kind));
}

int dynamic_world::CountGraphWindows() { return CountWindowRecords(WINDOW_GRAPH); }
int dynamic_world::CountInputWindows() { return CountWindowRecords(WINDOW_INPUT); }
int dynamic_world::CountSliderWindows() { return CountWindowRecords(WINDOW_SLIDER); }
int dynamic_world::CountTableWindows() { return CountWindowRecords(WINDOW_TABLE); }
int dynamic_world::CountSwitchWindows() { return CountWindowRecords(WINDOW_SWITCH); }
int dynamic_world::CountTextWindows() { return CountWindowRecords(WINDOW_TEXT); }

void dynamic_world::UpdateGraphs(int frame, double time)
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    for (int i = 0; i < m_windows->Count(); ++i)
    {
        TInstrumentRecord* r = m_windows->GetAt(i);
        // The cast rests on GetKind alone: a record that reports WINDOW_GRAPH must be a
        // TGraphRecord. The loops below rely on the same pairing for their kinds.
        if (r->GetKind() == WINDOW_GRAPH)
            static_cast<TGraphRecord*>(r)->RecordTick(time, frame);
    }
}

double dynamic_world::FrameTime(double frame) const
{
    // The engine's own step comes first because SetFrequency can change the rate without changing
    // it; 1 / rate stands in only while there is no engine.
    return frame_time::TimeOfFrame(frame, m_engine ? m_engine->GetTimeStep() : 1.0 / m_frequency.load());
}

double dynamic_world::GetStateFrame() const
{
    if (m_engine && m_engine->IsBusy())
        return m_engine->GetStateFrame();
    return m_currentFrame.load();
}

double dynamic_world::FrameOfTime(double seconds) const
{
    return frame_time::FrameOfTime(seconds, m_engine ? m_engine->GetTimeStep() : 1.0 / m_frequency.load());
}

void dynamic_world::SetGraphsCursor(double time)
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    for (int i = 0; i < m_windows->Count(); ++i)
    {
        TInstrumentRecord* r = m_windows->GetAt(i);
        if (r->GetKind() == WINDOW_GRAPH)
            static_cast<TGraphRecord*>(r)->SetCursorTime(time);
    }
}

void dynamic_world::ClearGraphs()
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    for (int i = 0; i < m_windows->Count(); ++i)
    {
        TInstrumentRecord* r = m_windows->GetAt(i);
        if (r->GetKind() == WINDOW_GRAPH)
            static_cast<TGraphRecord*>(r)->Reset();
    }
}

int dynamic_world::UpdateTablesAndSwitches(double time)
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    // Read once, so all records of this pass are treated alike even if the replay flag changes
    // meanwhile.
    const bool replaying = IsReplaying();
    const int n = m_windows->Count();
    for (int i = 0; i < n; ++i)
    {
        TInstrumentRecord* r = m_windows->GetAt(i);
        if (r->GetKind() == WINDOW_SLIDER)
            static_cast<TSliderRecord*>(r)->ApplyPending(this); // values queued by the GUI during a run
        else if (r->GetKind() == WINDOW_TABLE)
            static_cast<TTableRecord*>(r)->Update(this, time, replaying);
        else if (r->GetKind() == WINDOW_SWITCH)
            static_cast<TSwitchRecord*>(r)->Update(time, replaying);
    }
    // The number of all records, not only of the sliders, tables and switches handled above.
    return n;
}

void dynamic_world::PollInputs()
{
    // The shared analog clients are serviced once per poll, before the inputs read them.
    if (IsAnalogVrpnOpen())
        RunAnalogVrpn();
    if (IsAnalogOscRunning())
        PollAnalogOsc();
    std::lock_guard<DataMutex> lock(m_dataMutex);
    const bool running = IsRunning();
    bool changed = false;
    for (int i = 0; i < m_windows->Count(); ++i)
    {
        TInstrumentRecord* r = m_windows->GetAt(i);
        if (r->GetKind() != WINDOW_INPUT)
            continue;
        TInputRecord* input = static_cast<TInputRecord*>(r);
        const double before = input->value;
        input->Update(this, running);
        // NaN differs from itself, so a plain comparison would report an input that stays NaN as
        // changed at every poll and keep the views repainting. NaN to NaN counts as unchanged, 1.0
        // to NaN as changed.
        changed = changed || !(input->value == before || (std::isnan(input->value) && std::isnan(before)));
    }
    // A live input's new value is shown: the display of a stopped world changed.
    if (changed)
        NoteDisplayChange();
}

double dynamic_world::GetInputValue(int n)
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    auto* r = static_cast<TInputRecord*>(m_windows->Get(WINDOW_INPUT, n));
    // An input that does not exist reads as 0.0, which a caller cannot tell from a real zero.
    return r ? r->value : 0.0;
}

void dynamic_world::SetInputValue(int n, double value)
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    auto* r = static_cast<TInputRecord*>(m_windows->Get(WINDOW_INPUT, n));
    if (!r)
        return;
    // A generic input's value comes from outside: it is its raw value.
    r->raw = r->scale != 0.0 ? (value - r->offset) / r->scale : value;
    r->value = value;
}

TInstrumentRecord* dynamic_world::AddWindowRecord(TInstrumentRecord* record)
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    // Given its world before it joins the registry, so no loop over the records meets one without
    // it.
    if (record)
        record->SetWorld(this);
    return m_windows->Add(record);
}

bool dynamic_world::RemoveWindowRecord(const TInstrumentRecord* record)
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    return m_windows->Remove(record);
}

TInstrumentRecord* dynamic_world::FindWindowRecord(int kind, int id)
{
    if (kind < 0 || kind >= WINDOW_KIND_COUNT)
        return nullptr;
    // Released on return, before the caller uses the record. Whoever goes on to read or change it
    // takes the data mutex around both the call and the use, which works because the mutex is
    // recursive.
    std::lock_guard<DataMutex> lock(m_dataMutex);
    return m_windows->Find(static_cast<dvWindowKind>(kind), id);
}

TInstrumentRecord* dynamic_world::GetWindowRecord(int kind, int n)
{
    if (kind < 0 || kind >= WINDOW_KIND_COUNT)
        return nullptr;
    std::lock_guard<DataMutex> lock(m_dataMutex);
    return m_windows->Get(static_cast<dvWindowKind>(kind), n);
}

int dynamic_world::DeleteWindowRecordsOf(int kind, int objectType, int objectId)
{
    if (kind < 0 || kind >= WINDOW_KIND_COUNT)
        return 0;
    int n = 0;
    {
        std::lock_guard<DataMutex> lock(m_dataMutex);
        n = m_windows->RemoveBoundTo(static_cast<dvWindowKind>(kind), objectType, objectId);
    }
    // Raised after the data lock is released and only when a record went, so deleting an object
    // without windows leaves the layout alone.
    if (n > 0 && m_frame)
        m_frame->layoutRequest.store(true);
    return n;
}

int dynamic_world::DeleteAllWindowRecords(int kind)
{
    if (kind < 0 || kind >= WINDOW_KIND_COUNT)
        return 0;
    // Raises no layout request, unlike DeleteWindowRecordsOf.
    std::lock_guard<DataMutex> lock(m_dataMutex);
    return m_windows->RemoveAll(static_cast<dvWindowKind>(kind));
}

bool dynamic_world::ShowWindowRecord(TInstrumentRecord* record, bool show)
{
    if (!record)
        return false;
    {
        std::lock_guard<DataMutex> lock(m_dataMutex);
        record->visible = show;
    }
    if (m_frame)
        m_frame->layoutRequest.store(true);
    return true;
}

// Rebuilds the samples by showing each recorded frame in turn and letting the graph measure the
// model there, so the cost grows with the length of the run.
void dynamic_world::FillGraphFromRun(TGraphRecord* graph)
{
    if (!graph || !m_engine || m_engine->GetStepCount() <= 1 || IsRunning())
        return;
    // Held to the end, since the model is moved through the whole run and no tick may come
    // between.
    auto tick = WaitForTick();
    const double current = m_currentFrame.load();
    // The frames run from 0 to the count less one: a count of 3 samples frames 0, 1 and 2.
    const int n = static_cast<int>(m_frameCount.load());
    for (int i = 0; i < n; ++i)
    {
        // Moves the model before the data lock is taken. That lock is held for one sample at a
        // time, so other users of the data can get in between frames.
        GotoFrame(i);
        std::lock_guard<DataMutex> lock(m_dataMutex);
        graph->RecordStep(FrameTime(i), i);
    }
    // Puts back the frame that was on show before the sampling moved the model.
    GotoFrame(current);
}
