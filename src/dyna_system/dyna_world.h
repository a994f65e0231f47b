// dynamic_world: the one object behind an open simulation. It owns the engine,
// the four object lists (solids, kinematic geometries, constraints, IK chains),
// the height-map terrain, the simulation thread CWorker, the stop-condition
// parser, the undo list, the message log, the instrument-window records and every
// run-control setting; it reads and writes the model file.
//
// Threads (the invariants every operation keeps):
// - The GUI thread constructs, creates, closes and destroys the world and runs
//   every command and edit. The worker thread runs OnWorkerTick and through it
//   make_step, ShowRecordedFrame and the stop test.
// - The worker holds the tick lock around each tick. Stop only clears the running
//   flag; an operation of the GUI thread that then moves, resets, edits, loads or
//   saves the model first takes the tick lock (WaitForTick), so it never overlaps
//   a tick. Lock order: tick lock, then data mutex; never the other way round.
// - Flags, counters and rates read by both threads are atomic.
// - The data mutex (recursive) guards the views list, the instrument records'
//   data and the message log. A tick lends it to the script
//   runner for a stage; the GUI thread's paints, refresh timer and idle pages then
//   skip (LockUnlessLent) rather than wait for the script.
// - The world never touches a GUI object: it raises request flags on the main
//   window (dvWorldFrame) and calls views through dvWorldView.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "utils/dvTextBounds.h"
#include "dyna_system/data_mutex.h"
#include "dyna_system/world_view.h"
#include "platform/xml_node.h"

class TSolidManager;
class TGeometryManager;
class TConstrainManager;
class TVisibleConstrain;
class TVisibleCoord;
class TVisibleObject;
class TVisibleSolid;
class TVisibleGeometry;
class TCoord;
class TLiveGeometry;
struct t_shape_copy;
class TIKManager;
class HeightMapTerrain;
class t_dynamics_engine;
class CWorker;
class TEdit;
class wxGauge;
class dvWorldFrame;
class dvWorldView;
struct dvViewWorkspace;
class dvWindowRegistry;
class TInstrumentRecord;
class TGraphRecord;
class TInputRecord;
class TSliderRecord;
class TTableRecord;
class TSwitchRecord;
class TTextRecord;
namespace mu
{
class Parser;
}

// Message levels of the world's log.
enum
{
    MSG_ERROR = 0,
    MSG_WARNING = 1,
    MSG_INFORMATION = 2,
    MSG_DEBUG = 3
};

class dynamic_world
{
public:
    // A headless world: no main window, slow clock, no real time, no engine.
    dynamic_world();
    // The main window (may be null), the slow-clock and real-time flags, and the
    // engine id (-1: none until Load; 1: ODE; any other: the generic engine).
    dynamic_world(dvWorldFrame* frame, bool slowClock, bool realTime, int engineId);
    dynamic_world(const dynamic_world&) = delete;
    dynamic_world& operator=(const dynamic_world&) = delete;
    virtual ~dynamic_world();

    // --- lifecycle --------------------------------------------------------------
    // Creates the simulation thread (not started); false when one exists or
    // creation fails.
    virtual bool Create();
    // Starts the created thread; false without one.
    virtual bool RunWorker();
    // Toolkit scale 0 to 100.
    virtual void SetWorkerPriority(int priority);
    // Stops a run, ends the thread and waits until it no longer touches the world.
    virtual bool Close();
    bool IsClosed() const { return m_closed.load(); }
    bool HasWorker() const;
    // Builds the engine by id (1 ODE, other ids the generic engine) and wires it.
    virtual void CreateEngine(int engineId, double timeStep);
    // Takes the data mutex (waiting without limit); the result is always false.
    virtual bool Lock();
    virtual void Unlock();
    DataMutex& GetDataMutex() { return m_dataMutex; }
    // Waits for the tick in progress and keeps the worker out until released.
    std::unique_lock<std::recursive_timed_mutex> WaitForTick();
    // The worker between two ticks: waits, at most `bound`, until a GUI thread
    // waiting for the tick lock has it and a display pass that gave up has the data.
    void YieldToGui(std::chrono::milliseconds bound);
    // Waits at most `milliseconds` for the tick in progress; false when the worker
    // is still inside it (a step that does not return).
    bool WaitForTickFor(int milliseconds);
    virtual void PrepareEngine();
    // Waits for the collision data the engine's model needs, saying so when that
    // takes a while. Not under the data lock.
    void WaitForCollision();
    static constexpr double kCollisionWaitToTell = 0.3;
    static constexpr double kCollisionWaitSlice = 0.05;
    virtual void ClearModel();
    virtual void RequestTreeUpdate();
    virtual void RequestRefresh();
    // Kind (1 solid frame, 0 geometry frame), owner id and coord id of a signed
    // frame reference; all -1 when it does not resolve.
    void DecodeCoordRef(int& kind, int& ownerId, int& coordId, int reference) const;
    // A joint or constraint of the kind between the frames (the second may be null).
    virtual TVisibleConstrain* AddJoint(TVisibleCoord* first, TVisibleCoord* second, int kind, bool move,
                                        bool rotate, bool keep);

    // --- lists, engine, main window -------------------------------------------------
    TSolidManager* GetSolidManager() const { return m_solids; }
    TGeometryManager* GetGeometryManager() const { return m_geometries; }
    TConstrainManager* GetConstrainManager() const { return m_constraints; }
    TIKManager* GetIKManager() const { return m_ikChains; }
    t_dynamics_engine* GetEngine() const { return m_engine; }
    int GetEngineId() const { return m_engineId; }
    HeightMapTerrain* GetHeightMap() const { return m_heightMap; }
    dvWorldFrame* GetMainFrame() const { return m_frame; }
    // The instrument records; hold the data mutex while using them.
    dvWindowRegistry* GetWindows() const { return m_windows.get(); }

    // --- run control (worker pacing, seeking, replay) ---------------------------------
    // Refused while running and for 10 Hz or less. With setEngineStep the engine's
    // time step becomes 1 / rate. Derives the steps per tick and the worker's rate.
    virtual void SetFrequency(double rate, bool setEngineStep);
    double GetFrequency() const { return m_frequency.load(); }
    // Steps per tick within the bound of SIM_STEP_COUNT; another n changes nothing.
    void SetStepCount(uint64_t n);
    static bool AcceptsStepCount(double n);
    uint64_t GetStepCount() const { return m_stepsPerTick.load(); }
    void SetRealTime(bool on);
    bool GetRealTime() const { return m_realTime.load(); }
    bool GetSlowClock() const { return m_slowClock.load(); }
    virtual bool IsRunning() const { return m_running.load(); }
    // Sets the running flag alone (tests and engine scenes).
    void SetRunning(bool running)
    {
        m_running.store(running);
        if (running)
            WakeWorker();
    }
    // Wakes a stopped worker (a run starts).
    void WakeWorker();
    virtual bool IsReplaying() const { return m_replaying.load(); }
    virtual bool IsCalculating() const { return IsRunning() && !IsReplaying(); }
    virtual void Start();
    virtual void Stop();
    // One tick of the worker (worker thread); `due` tells whether the clock says so.
    virtual int OnWorkerTick(bool due);
    virtual bool ShowRecordedFrame();
    virtual bool GotoTime(double seconds);
    virtual bool NextFrame();
    virtual bool PreviousFrame();
    virtual bool FirstFrame();
    virtual bool LastFrame();
    virtual bool GotoFrame(double frame);
    virtual void SetReplaySpeed(double factor);
    double GetReplaySpeed() const { return m_replaySpeed.load(); }
    double GetReplayPeriod() const { return m_replayPeriod.load(); }
    virtual bool Reset(bool step);
    bool ResetState();
    void SetInitialConditions();
    void ClearInitialVelocities();
    virtual double GetFrameCount() const { return m_frameCount.load(); }
    virtual double GetCurrentFrame() const { return m_currentFrame.load(); }
    double GetRunToTime() const { return m_runToTime.load(); }
    virtual double GetElapsedMs();
    virtual double GetTimeMs();
    virtual double GetEndTimeMs();
    double GetDynamicsTimeMs() const { return m_dynamicsTimeMs.load(); }
    double GetDrawTimeMs() const { return m_drawTimeMs.load(); }
    double GetIKTimeMs() const { return m_ikTimeMs.load(); }
    CWorker* GetWorker() const { return m_worker; }

    // --- step sequence, script, stop condition --------------------------------------
    // Advances the model by the steps per tick; always true.
    virtual bool make_step();
    void UpdateViewCameras(double time, bool record);
    void ResetViewCameras();
    void UpdateIK();
    // After a step: a trajectory that found no memory stops the run with a message
    // naming its object; true then.
    bool StopIfRecordingFailed();
    void UpdateTimeFrame();
    bool StartScript();
    // Stage 1 before, 2 after a step; false without a script, when the script is
    // not ready, for a stage of 0 or less and when the script fails.
    bool RunScriptStep(int stage);
    bool CheckScript(void* outputWindow);
    wxString GetScriptName() const;
    void SetScriptName(const wxString& path);
    void RemoveScript();
    bool SaveEditor(TEdit* editor);
    bool GetScriptBefore() const { return m_scriptBefore.load(); }
    void SetScriptBefore(bool on) { m_scriptBefore.store(on); }
    bool GetScriptAfter() const { return m_scriptAfter.load(); }
    void SetScriptAfter(bool on) { m_scriptAfter.store(on); }
    bool GetScriptStrict() const { return m_scriptStrict.load(); }
    void SetScriptStrict(bool on) { m_scriptStrict.store(on); }
    bool IsScriptReady() const { return m_scriptReady.load(); }
    // A model file is outside input: what it asks beyond showing and simulating the
    // model (run its script, contact a VRPN host that only it names) waits for the
    // user's consent for that file. A new model has it; loading a file takes it
    // away until the main window gives it back (SetFileConsent). The consent covers
    // what the user agreed to, by its digest: once the script's text or that host
    // changes, it no longer holds and NeedsFileConsent asks again.
    bool NeedsFileConsent() const;
    bool HasFileConsent() const;
    void SetFileConsent(bool agreed);
    void SetFileConsent(bool agreed, const wxString& digest);
    // The digest of what a consent is given for: the script's text and the tracker
    // host only the model names (SHA-256, hexadecimal).
    wxString GetConsentDigest() const;
    // The user changed the script or the hosts themselves while the consent held:
    // it now covers what is there, or the script text the program wrote.
    void RenewFileConsent();
    void RenewFileConsent(const std::string& script);
    // Whether the consent covers this text of the script (false: none readable),
    // with the host as it is now. The text judged is the one then run.
    bool ConsentCovers(bool readable, const std::string& script) const;
    // The tracker host the model names when the user's settings name another one;
    // empty otherwise.
    wxString GetFileOnlyTrackerHost() const;
    // True when the text is empty or parses.
    bool CheckStopCondition(wxString& text);
    void SetStopCondition(const wxString& text);
    wxString GetStopCondition() const { return m_stopConditionText; }
    bool IsStopConditionReached();
    bool GetStopOnMessage() const { return m_stopOnMessage.load(); }
    void SetStopOnMessage(bool on) { m_stopOnMessage.store(on); }
    bool GetStopOnWarning() const { return m_stopOnWarning.load(); }
    void SetStopOnWarning(bool on) { m_stopOnWarning.store(on); }

    // --- joint-creation options ---------------------------------------------------
    bool GetMoveBody() const { return m_moveBody; }
    bool GetRotateBody() const { return m_rotateBody; }
    bool GetKeepPlace() const { return m_keepPlace; }
    void SetJointOptions(bool move, bool rotate, bool keep);

    // --- bookkeeping: modified mark, undo, autosave, message log --------------------
    // The mark is a save point: every change gives the content a new serial, and the
    // model is modified while its content's serial is not the one last saved (or
    // read). An undo back to exactly that content clears the mark.
    void SetModified();
    virtual bool IsModified() const { return m_modified.load(); }
    // From a recovery until the model is saved: the model's file name is the file the
    // recovery was made from, which may hold other content.
    bool IsRecovered() const { return m_recovered; }
    bool IsAutosavePending() const { return m_autosavePending.load(); }
    // This world's recovery file: named for the process and the world, so that no
    // other open model (of this copy or another) writes or removes it. It is removed
    // when the model is saved and when the world goes.
    wxString GetAutosavePath() const { return m_autosavePath; }
    // A write that fails says so in the message view once, until one succeeds again.
    bool AutoSave();
    // The model into the recovery file at once, running or not (the engine is about
    // to end the process).
    bool WriteRecoveryFile();
    // Loads a recovery file left by an earlier run as the model it was written from:
    // its folder, script and file name are the original file's, the model is marked
    // modified, and the recovery file becomes this world's own (kept until a save).
    bool Recover(const wxString& recoveryPath, int* viewCount, wxGauge* gauge);
    // A recovered model that could not be shown: the file it took over goes back to
    // `recoveryPath`, for another try, and the world no longer removes it.
    void GiveBackRecoveryFile(const wxString& recoveryPath);
    // The model ends unsaved without the user's answer (the window destroyed with it
    // open): its recovery file outlives the world, to be offered at the next start.
    void KeepRecoveryFile() { m_autosavePath.clear(); }
    void RemoveRecoveryFile();
    bool SaveUndoState();
    bool Undo();
    int GetUndoCount() const { return static_cast<int>(m_undoFiles.size()); }
    // The snapshots' files, each written whole by the time this returns.
    const std::vector<wxString>& GetUndoFiles() const
    {
        FinishUndoWrites();
        return m_undoFiles;
    }
    void DeleteUndoFiles();
    // Removes the undo snapshots in the temporary folder whose process has ended
    // without a clean exit; the number removed.
    static int RemoveDeadRunsUndoSnapshots();
    // Appends the text prefixed by its level (" Error : ", " Warning : ",
    // "Information : ", "Debug : ", else "Message ") and "\n"; levels above 1 are
    // dropped while running. Any thread.
    void AddMessage(const wxString& text, int level);
    // Moves the queued messages into `out` (appended, in order); returns how many.
    int TakeMessages(wxArrayString& out);
    // Some are queued (read without the data lock, which a tick may hold for long).
    bool HasMessages() const { return m_messagesWaiting.load(); }
    bool LoadViewSettings(const wxString& path);
    // Clears every object's selection.
    void ClearSelection();

    // --- model file -------------------------------------------------------------------
    // Writes the model file (empty name: the world's own). Snapshot: an internal
    // copy (autosave, undo) that creates no model folder and logs nothing.
    virtual bool Save(const wxString& fileName, bool snapshot);
    // Reads a model file. viewCount (may be null) gets the number of views the file
    // describes; gauge may be null. Snapshot: an undo snapshot.
    virtual bool Load(const wxString& fileName, int* viewCount, wxGauge* gauge, bool snapshot);
    // Load of a file this program wrote as a copy of a model (the recovery file): it
    // keeps the script the model named, wherever its folder was, as an undo does.
    bool LoadOwnCopy(const wxString& fileName, int* viewCount, wxGauge* gauge);
    // Why the last Load failed, as its first error said (file, line and column of a
    // malformed file); empty after a load that succeeded.
    const wxString& GetLoadError() const { return m_loadError; }
    // Where in the file the last failed Load stopped (a malformed file); 0 when unknown.
    int GetLoadErrorLine() const { return m_loadErrorLine; }
    int GetLoadErrorColumn() const { return m_loadErrorColumn; }
    void SaveViewSettings(XmlNode workspace);
    wxString GetFileName() const { return m_fileName; }
    // True when the model's file was written by someone else since this world read or
    // saved it (a save over it would lose that); false for a file that is gone.
    bool IsFileChangedOnDisk() const;
    virtual bool IsUntitled() const { return m_fileName.empty(); }
    virtual void ClearFileName();
    virtual wxString GetFileTitle() const;
    virtual wxString GetShortTitle() const;
    wxString GetVersion() const { return m_version; }
    wxString GetDockLayout() const { return m_dockLayout; }
    wxString GetBookLayout() const { return m_bookLayout; }
    void SetLayouts(const wxString& dock, const wxString& book);
    // The VRPN device names and divider of this model (SIMULATION node); a new
    // world starts from the application settings.
    wxString GetVrpnAnalog() const { return m_vrpnAnalog; }
    wxString GetVrpnTracker() const { return m_vrpnTracker; }
    void SetVrpnNames(const wxString& analog, const wxString& tracker);

    // --- views -------------------------------------------------------------------------
    virtual bool AddView(dvWorldView* view);
    virtual bool IsFirstView(const dvWorldView* view);
    virtual int GetViewIndex(const dvWorldView* view);
    virtual bool RemoveView(dvWorldView* view);
    virtual dvWorldView* GetView(int index);
    virtual int GetViewCount();
    virtual void RemoveAllViews();
    virtual void FreezeViews(bool freeze);
    // Asks each view to repaint if what it shows may have changed since its last picture
    // (GUI thread; without the data lock during a run, when no input is polled).
    virtual void RefreshViews();
    // Whether any view wants the refresh to go on (dvWorldView::WantsRefresh; GUI thread).
    bool ViewsWantRefresh() const;
    // Advances with every change the views show: a step, a replayed or sought frame,
    // a reset, an edit, a selection cleared, a model read. A view that painted at one
    // value need not paint again until it moves (any thread).
    std::uint64_t GetDisplayGeneration() const { return m_displayGeneration.load(); }
    void NoteDisplayChange() { m_displayGeneration.fetch_add(1); }

    // --- instrument windows (records in the world's registry) -------------------------
    virtual void CloseAllWindows();
    virtual int CountGraphWindows();
    virtual int CountInputWindows();
    virtual int CountSliderWindows();
    virtual int CountTableWindows();
    virtual int CountSwitchWindows();
    virtual int CountTextWindows();
    virtual void UpdateGraphs(int frame, double time);
    // The time of the state recorded frame `frame` holds, and the frame nearest to a
    // time, by the rule of math/frame_time.h with the engine's time step. Every clock,
    // seek, replay and graph sample of the world names frames through these.
    double FrameTime(double frame) const;
    double FrameOfTime(double seconds) const;
    // The frame of the state the model holds, for what reads it from inside (the script):
    // within an engine step the engine's (the step's start in its before stage, its
    // result from its records on), otherwise the frame on show.
    double GetStateFrame() const;
    virtual void SetGraphsCursor(double time);
    virtual void ClearGraphs();
    virtual int UpdateTablesAndSwitches(double time);
    virtual void PollInputs();
    virtual double GetInputValue(int n);
    virtual void SetInputValue(int n, double value);
    // Records the recorded run into a new graph's samples (a graph added after a run).
    void FillGraphFromRun(TGraphRecord* graph);
    // A window's record joins the registry when the window opens and leaves it
    // before the window is destroyed; both under the data mutex. Add takes ownership.
    TInstrumentRecord* AddWindowRecord(TInstrumentRecord* record);
    bool RemoveWindowRecord(const TInstrumentRecord* record);
    // The first record of the kind with that own id; null for a negative id.
    TInstrumentRecord* FindWindowRecord(int kind, int id);
    // The n-th record of the kind in pane order; null out of range.
    TInstrumentRecord* GetWindowRecord(int kind, int n);
    // How many records of the kind there are; 0 for no kind.
    int CountWindowRecords(int kind);
    // Deletes the records of the kind bound to (object type, object id), as a
    // deleted object requires; raises the layout request when any went.
    int DeleteWindowRecordsOf(int kind, int objectType, int objectId);
    int DeleteAllWindowRecords(int kind);
    // Stores the visible flag and raises the layout request; false for null.
    bool ShowWindowRecord(TInstrumentRecord* record, bool show);

    // Adders of the instrument windows (dyna_world_windows.cpp). Each binds a new
    // record to the selection, adds it to the registry, marks the model modified,
    // clears the selection and raises the layout request; the main window then
    // makes the record's window. None while running or when nothing fits.
    // Asks which bindable property to take (the world shows no dialog itself).
    struct ParameterChooser
    {
        virtual ~ParameterChooser() = default;
        // The chosen position among the names, -1 when cancelled.
        virtual int Choose(const wxString& caption, const wxString& prompt, const wxArrayString& names) = 0;
    };
    // Exactly one constraint among the selected objects, with DOUBLE parameters.
    bool CanControlSelectedConstraint();
    // Codes 0-9 measure the selected object, 10 is the formula meter "time".
    TGraphRecord* AddMeterGraph(int code);
    // Source 1 OSC analog, 0 VRPN analog, -1 generic; stands alone without a fitting selection.
    TInputRecord* AddInputWindow(int source, ParameterChooser* chooser);
    TSliderRecord* AddSliderWindow(ParameterChooser* chooser);
    TTableRecord* AddTableWindow(ParameterChooser* chooser);
    TSwitchRecord* AddSwitchWindow();
    // None without a main window.
    TTextRecord* AddTextWindow();

    // The program-wide model folder; empty when none is set.
    static wxString GetModelFolder();
    static void SetModelFolder(const wxString& folder);
    // A file that a save could not copy or write into the model folder, in words; the
    // save shows each once in the message view when it is done.
    static void NoteModelFolderProblem(const wxString& text);
    static std::vector<wxString> TakeModelFolderProblems();
    // The model folder of a model file: its folder, its name without extension, ".dir".
    static wxString MakeModelFolderName(const wxString& modelFile);
    // Removes the partial files that writes killed midway left beside the model file
    // and in its model folder (those of processes still running stay).
    static void RemoveStaleTemporaries(const wxString& modelFile);

    // Editing, selection, clipboard, deletion --------------------------------------
    // (dyna_world_edit.cpp, dyna_world_select.cpp, dyna_world_delete.cpp,
    // dyna_world_ground.cpp, dyna_world_compound.cpp). GUI thread only; each edit
    // waits for the tick in progress. Ids follow the lists: an object's id is its
    // position in its list, and bindings by id or index follow every removal.

    // Adding. A new object is placed at the new-object position, half transparent,
    // and selected alone (order 1).
    // Kinds 1-7 (7: the mesh file), 9: a compound of the selected solids.
    bool AddSolid(int kind, const wxString& meshFile);
    // A formula-driven geometry of the shape kind; false while running.
    bool AddGeometry(int kind, const wxString& meshFile);
    // A geometry that plays the poses of a recorded data file; false while running
    // or when the file cannot be read as one.
    bool AddDataGeometry(const wxString& dataFile);
    bool AddVrpnGeometry();
    bool AddOscGeometry();
    // The next sensor index each kind of live object takes (program-wide).
    static int GetNextVrpnSensor();
    static int GetNextOscSensor();
    // A frame at the origin of the single selected geometry or solid.
    bool AddCoordToSelected();
    // Splits a compound back into separate solids at the compound's place.
    bool UngroupCompound(TVisibleSolid* solid);
    // A new, unlisted copy of the solid (kinds 1-7, 9); null otherwise.
    TVisibleSolid* CloneSolid(const TVisibleSolid* solid);
    // A joint or constraint of the kind between the frames; the new one or null.
    TVisibleConstrain* AddConstraint(const std::vector<TCoord*>& coords, int kind);
    TVisibleConstrain* AddConstraint2(const std::vector<TVisibleCoord*>& coords, int kind, bool move,
                                      bool rotate, bool keep);
    // Joint selection: the selected frames in selection order (empty entries for
    // orders held by other objects).
    int GetSelectedCoords(std::vector<TVisibleCoord*>& out);
    int GetSelectedConstraintCoords(std::vector<TVisibleCoord*>& out);
    bool IsJointSelectionValid(bool checkExisting);
    bool CanAddJoint();
    TVisibleCoord* GetJointBody(bool first, bool& bothGeometries);
    bool IsSingleShapeSelected();
    // IK chains; the chain being built is always the last of the IK list.
    bool IsIKChainOpen() const;
    bool CanAddIKBase();
    bool CanAddIKNode();
    bool CanAddIKEffector();
    bool CanAddIKTarget();
    bool AddIKChain(TVisibleCoord* base, int method);
    bool AddIKNode(TVisibleCoord* first, TVisibleCoord* second);
    bool SetIKEffector(TVisibleCoord* frame);
    bool SetIKTarget(TVisibleCoord* frame);
    // Constraints after edits.
    void RefreshAllConstraints();
    void RefreshConstraintsOfObject(TVisibleObject* object);
    void RefreshConstraintsOfSolid(TVisibleSolid* solid);
    void RefreshConstraintsOfCoord(TVisibleCoord* coord);
    TVisibleConstrain* ResetConstraintToDefault();
    bool HasHiddenObjects() const;
    void ShowAllObjects();

    // Selection. The list is a cache of the objects whose order is above 0, in
    // list order: geometries, their frames, solids, their frames, constraints.
    void UpdateSelection();
    void ClearSelectionList();
    int GetSelectionCount(bool rebuild);
    TVisibleObject* GetSelectedObject(int index) const;
    TVisibleObject* GetSelectedByOrder(int order) const;
    bool IsSingleSelection();
    bool HasSelection();
    int CountSelectedSolids() const;
    int CountSelectedGeometries() const;
    int CountSelectedShapes() const;
    int GetMaxSelectionOrder() const;
    void GetSelectionCenter(double& x, double& y, double& z) const;
    // Clipboard and edit commands.
    bool HasClipboard() const { return !m_clipboard.empty(); }
    int GetClipboardCount() const { return static_cast<int>(m_clipboard.size()); }
    const t_shape_copy* GetClipboardRecord(int index) const;
    void ClearClipboard();
    void CopySelection();
    void CutSelection();
    void Paste(int count);
    void DuplicateSelection(int count);
    // Deletes every selected object with everything bound to it.
    void DeleteSelection();

    // Deleting, each object with everything bound to it; with undo a snapshot is
    // pushed first. False for null, another kind or a missing list.
    bool DeleteGeometry(TVisibleObject* object, bool undo);
    bool DeleteSolid(TVisibleObject* object, bool undo);
    bool DeleteCoord(TVisibleObject* object, bool undo);
    bool DeleteSolidCoord(TVisibleCoord* coord, bool undo);
    bool DeleteGeometryCoord(TVisibleCoord* coord, bool undo);
    bool DeleteConstraint(TVisibleObject* object, bool undo);
    void DetachGeometry(TVisibleGeometry* geometry);
    void DetachSolid(TVisibleSolid* solid);
    // Every constraint that uses the frame, wherever it stands in the constraint.
    int DeleteConstraintsOfCoord(const TCoord* coord);
    void DeleteCoordGraphs(TVisibleCoord* coord);
    void DeleteConstraintSwitches(TVisibleConstrain* constraint);
    int RemoveIKChainOfGeometry(TVisibleGeometry* geometry);
    int RemoveIKChainOfCoord(TVisibleCoord* coord);

    // Ground and height map.
    virtual bool HasGround();
    virtual bool AddGround();
    // Fits the ground box under the view's plane (null: the first view) and gives
    // every view that plane.
    virtual void FitGroundToViewPlane(dvWorldView* view = nullptr);
    bool LoadHeightMap(const wxString& imageFile, int gridWidth, int gridHeight, bool invert, double scaleXY,
                       double scaleH);
    void RemoveHeightMap();

    // Compound-object files (".oml").
    bool ExportCompoundObject(const wxString& path);
    bool ImportCompoundObject(const wxString& path);

    // Drawing and workspace ---------------------------------------------------------
    // (dyna_world_draw.cpp, dyna_world_workspace.cpp). GUI thread only; Draw needs
    // the view's GL context current and reads the objects' display poses.
    // GL_RENDER: an opaque stage, then a blended stage without depth writes (left
    // with depth writes on and blending off); GL_SELECT: every object once, with
    // its pick name; any other mode draws nothing.
    // Called by a paint inside a DrawnCopyScope it draws from the drawn copy and takes
    // no lock; any other caller draws the live display poses under the data lock.
    void Draw(int mode, const void* context, bool colourPass, bool shadowPass);
    // The views' copy of what a step changes (objects/drawn_copy.h). PublishDrawn: the
    // caller holds the data lock (the simulation thread after each tick, a paint of a
    // stopped world); `whole` copies every trace again. TakeDrawn: GUI thread; the
    // published copy into the drawn one, when newer. Both hold the display lock only
    // for their copy, so neither waits for a step nor for a paint's drawing.
    void PublishDrawn(bool whole);
    void TakeDrawn();
    // Publishes so far; the one the last TakeDrawn took (tests).
    std::uint64_t GetDrawnPublishes() const { return m_drawnPublishes.load(); }
    std::uint64_t GetDrawnTaken() const { return m_drawnTaken.load(); }
    // Appends one view's CAMERA, LIGHT, BK_COLOR, PLANE_COLOR, GRID_COLOR,
    // PLANE_POSITION and PLANE_ATTR children to WORKSPACE.
    static void WriteViewWorkspace(XmlNode workspace, const dvViewWorkspace& view);
    // View `index`'s share of WORKSPACE into `view`; missing values keep theirs.
    // The camera is read only when the view has its own CAMERA entry (true then).
    static bool ReadViewWorkspace(XmlNode workspace, int index, dvViewWorkspace& view);
    // The same from a model file; false, with "Unable to load canvas parameter
    // from " and the path on standard output, for a file that is missing, does not
    // parse or is not a Dravix model.
    static bool ReadViewWorkspaceFile(const wxString& path, int index, dvViewWorkspace& view);
    // Keeps a copy of a Dravix model file's WORKSPACE (a null node: it has none),
    // read while its model was loaded: ReadViewWorkspaceFile takes it from there
    // while the file is unchanged, instead of parsing a large model again per view.
    // `stampBeforeRead` is FileVersionStamp of the file taken before it was read.
    static void KeepLoadedWorkspace(const wxString& path, const std::string& stampBeforeRead,
                                    const XmlNode& workspace);
    static std::string FileVersionStamp(const wxString& path);

private:
    void Init(dvWorldFrame* frame, bool slowClock, bool realTime, int engineId);
    // The add of a live-input geometry of the type: placed, given the kind's next sensor
    // index from `sensors`, set up, then listed and selected as every add.
    bool AddLiveGeometry(int geoType, std::atomic<int>& sensors, void (*setUp)(TLiveGeometry&));
    // One deletion: after the tick, the undo step when asked and the selection cleared (it
    // may hold what goes), `remove` runs with the bindings kept; then the model is marked
    // changed and reset.
    template <class Remove> bool DeleteWithBindingsKept(bool undo, Remove remove);
    // After a window's record joined: the model is modified, the selection cleared and
    // the main window asked to lay its panes out again.
    void NoteWindowAdded();
    // Stopped and between ticks, the solids' initial state is edited, then the model reset
    // with a step; nothing without solids.
    void EditInitialStates(void (TSolidManager::*edit)());
    void CloseWorker();
    wxString MakeUndoName() const;
    // With `tree`, the model's document is handed there instead of being written.
    bool WriteModel(const wxString& path, bool snapshot, wxString* error, XmlNode* tree = nullptr);
    static bool WriteModelText(const XmlNode& root, const wxString& path, wxString* error);
    // The model into the recovery file, naming the model's own file (and its state as
    // read) for a later Recover.
    bool WriteRecoveryModel();
    // Waits for the snapshot being written to `path` (all of them); false when its write failed.
    bool FinishUndoWrite(const wxString& path) const;
    void FinishUndoWrites() const;
    bool ReadModel(const wxString& path, int* viewCount, wxGauge* gauge, bool snapshot);
    // Exchanges the whole model (engine, lists, terrain, records, model settings)
    // with another world, and wires each engine to its new world.
    void SwapModel(dynamic_world& other);
    void LogError(const wxString& where, const wxString& text, bool quiet) const;
    mutable wxString m_loadError;
    int m_loadErrorLine = 0;
    int m_loadErrorColumn = 0;

    friend class CWorker;

    // Owned.
    t_dynamics_engine* m_engine = nullptr;
    TGeometryManager* m_geometries = nullptr;
    TSolidManager* m_solids = nullptr;
    TConstrainManager* m_constraints = nullptr;
    TIKManager* m_ikChains = nullptr;
    HeightMapTerrain* m_heightMap = nullptr;
    // The HEIGHT_ keys of a model whose height-map image could not be read, in file
    // order: a save writes them back, so the terrain comes back once the image is
    // there again. Set by a load; cleared by the next load and by a new terrain.
    std::vector<std::pair<std::string, std::string>> m_missingHeightMap;
    // The views' plane size before the first terrain was loaded (0: none known).
    double m_planeSizeWithoutTerrain = 0.0;
    double ViewPlaneSize();
    void SetViewPlaneSize(double size);
    std::unique_ptr<mu::Parser> m_stopParser;
    std::unique_ptr<dvWindowRegistry> m_windows;
    // Cleared by the worker's destructor under m_workerSection.
    CWorker* m_worker = nullptr;

    // Not owned.
    dvWorldFrame* m_frame = nullptr;
    std::vector<dvWorldView*> m_views;

    wxString m_fileName;
    // file_limits::FileStamp of m_fileName when this world last read or wrote it.
    std::string m_fileStamp;
    // While Recover loads: the recovery file's original file and its stamp, as read.
    bool m_readingRecovery = false;
    wxString m_recoveredFrom;
    std::string m_recoveredStamp;
    wxString m_version;
    int m_engineId = -1;
    wxString m_dockLayout;
    wxString m_bookLayout;
    wxString m_vrpnAnalog;
    wxString m_vrpnTracker;

    // Run control.
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_replaying{false};
    std::atomic<bool> m_realTime{false};
    std::atomic<bool> m_slowClock{true};
    std::atomic<double> m_frequency{100.0};
    std::atomic<uint64_t> m_stepsPerTick{1};
    std::atomic<double> m_frameCount{0.0};
    std::atomic<double> m_currentFrame{0.0};
    std::atomic<double> m_runToTime{-1.0};
    std::atomic<double> m_replaySpeed{1.0};
    std::atomic<double> m_replayPeriod{10000.0};
    std::atomic<double> m_replayNow{0.0};
    std::atomic<double> m_replayLast{0.0};
    double m_replayTolerance = 0.05;
    std::atomic<bool> m_savedEditMode{false};

    // Script and stop settings.
    // The script file's text under the script size limit; false when unreadable.
    bool ReadScriptText(std::string& text) const;
    wxString DigestOf(bool readable, const std::string& script) const;
    void RenewConsentFor(bool readable, const std::string& script);
    wxString m_scriptName;
    std::atomic<bool> m_scriptStrict{true};
    std::atomic<bool> m_scriptBefore{false};
    std::atomic<bool> m_scriptAfter{false};
    std::atomic<bool> m_scriptReady{false};
    // Why a script stage of the tick in progress failed (the stepping thread's).
    wxString m_scriptFailure;
    std::atomic<bool> m_fileConsent{true};
    // The file being read is a copy this program wrote (snapshot, recovery file).
    bool m_readingOwnCopy = false;
    // What m_fileConsent covers (GetConsentDigest); empty for the user's own new model.
    mutable std::mutex m_consentMutex;
    wxString m_consentDigest;
    wxString m_stopConditionText;
    wxString m_stopConditionNormalized;
    std::atomic<bool> m_stopOnWarning{false};
    std::atomic<bool> m_stopOnMessage{false};
    // The engine's last warning and message already passed on (its serials).
    unsigned m_engineWarningSeen = 0;
    // The recording failures counted when the last look found none failed.
    unsigned m_recordFailuresSeen = 0;
    unsigned m_engineMessageSeen = 0;

    bool m_moveBody = true;
    bool m_rotateBody = false;
    bool m_keepPlace = false;

    // Bookkeeping.
    std::atomic<bool> m_modified{false};
    std::atomic<std::uint64_t> m_displayGeneration{0};
    // The display lock: the published copy is written and read under it (see PublishDrawn).
    std::mutex m_drawnMutex;
    std::atomic<std::uint64_t> m_drawnPublishes{0};
    std::atomic<std::uint64_t> m_drawnTaken{0};
    std::atomic<bool> m_autosavePending{false};
    bool m_autosaveFailing = false; // the last autosave wrote nothing (GUI thread)
    wxString m_autosavePath;
    unsigned m_serial = 0; // this world among the process's, in its recovery and snapshot names
    std::vector<wxString> m_undoFiles;
    // Beside each snapshot, what it does not hold: the serial of the content it holds
    // and the views' planes (a terrain sizes them) as they were.
    struct UndoPoint
    {
        std::uint64_t content = 0;
        bool planesChanged = false;  // the command resized the planes (a terrain came or went)
        double planeSizeWithoutTerrain = 0.0;
        std::vector<dvPlaneSettings> planes;
    };
    std::vector<UndoPoint> m_undoPoints;
    void RestoreUndoPoint(const UndoPoint& point);
    // The snapshot just taken is of a command that resizes the views' planes.
    void NoteUndoResizesPlanes()
    {
        if (!m_undoPoints.empty())
            m_undoPoints.back().planesChanged = true;
    }
    std::atomic<std::uint64_t> m_contentSerial{1};
    std::uint64_t m_savedContentSerial = 1;  // 0: no content of the model is in its file
    bool m_recovered = false;
    // Snapshots whose text is still going to their files, on a thread of their own.
    mutable std::map<wxString, std::future<bool>> m_undoWrites;
    dvWaitingTexts m_messages;  // bounded: a flood of messages must not stall the view
    std::atomic<bool> m_messagesWaiting{false};  // m_messages holds some; set under the data lock

    // Application settings a model file carries, applied only once a load succeeded.
    struct FileSettings
    {
        bool read = false;
        double vrpnDivider = 1.0;
        double div[4] = {10.0, 10.0, 100.0, 100.0}; // lin. velocity, ang. velocity, force, torque
    };
    FileSettings m_fileSettings;

    std::atomic<double> m_dynamicsTimeMs{0.0};
    std::atomic<double> m_drawTimeMs{0.0};
    std::atomic<double> m_ikTimeMs{0.0};
    std::atomic<bool> m_refreshing{false};

    // Locks.
    mutable std::mutex m_workerSection;
    DataMutex m_dataMutex;
    std::recursive_timed_mutex m_tickMutex;
    // Threads in WaitForTick that do not have the tick lock yet.
    std::atomic<int> m_tickWaiters{0};

    // Editing, selection, clipboard, deletion: the selection cache (not owned) and
    // the clipboard records (owned).
    std::vector<TVisibleObject*> m_selection;
    // What m_selection was last built from (UpdateSelection).
    struct SelectionKey
    {
        std::uint64_t clock, generation, frameEdits;
        int geometries, geometryFrames, solids, solidFrames, constraints;
        bool operator==(const SelectionKey& o) const
        {
            return clock == o.clock && generation == o.generation && frameEdits == o.frameEdits &&
                   geometries == o.geometries &&
                   geometryFrames == o.geometryFrames && solids == o.solids && solidFrames == o.solidFrames &&
                   constraints == o.constraints;
        }
    };
    SelectionKey m_selectionKey{};
    bool m_selectionKeyValid = false;
    // Whether the step of the last Reset(true) succeeded.
    bool m_resetStepOk = true;
    std::vector<std::unique_ptr<t_shape_copy>> m_clipboard;
};

// Opens and parses an XML file. On failure returns a null node, leaves *ok false
// and, when a buffer is given, writes the parse error text into it:
// "XML Parsing error inside file '%s'.\n%s\nAt line %i, column %i.\n" and, when
// the first tag is wrong, "First Tag should be '<tag>'.\n". Shows no message box.
// With an expected root the first element must have that name. The top node is
// the document node; its first child is the root element.
XmlNode OpenXmlFileChecked(const wxString& path, bool* ok, wxString* error,
                           const std::string& expectedRoot = std::string());
// Reads the engine id (MAIN_DYNA_ID, default 0) of a model file; false and -1
// when the file is not a model file. Reports nothing.
bool ReadModelEngineId(const wxString& fileName, int* engineId);
