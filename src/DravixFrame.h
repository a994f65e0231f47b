// DravixFrame: the program's only main window. Dockable panes around a central
// notebook of 3D view and script pages, the property grids, the model tree and the
// message view; menus, tool bars and the status bar; the documents (one simulation
// at a time, found through the view pages); run and view commands; the refresh
// timer and the idle handler that bring the screen up to date from the GUI thread;
// and the settings file "Dravix.cfg".
//
// Threads: everything here runs on the GUI thread except SetMessage and the request
// flags (dvWorldFrame), which any thread may use: text goes through one message
// queue that the GUI thread drains in order, flags are atomics consumed by exchange.
#pragma once

#include <wx/accel.h>
#include <wx/aui/aui.h>
#include <wx/aui/auibook.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <unordered_map>
#include <vector>
#include <streambuf>

#include "dvIdleWindows.h"
#include "dvMessageQueue.h"
#include "dyna_system/world_frame.h"

class CSimCanvas;
struct ModelTreeNode;
struct CameraTargetList;
class wxPGChoices;
class dynamic_world;
class HeightMapTerrain;
class TIK;
class TGraphWindow;
class TSliderWindow;
class CTableWindow;
class CSwitchWindow;
class CTextWindow;
class TInputValue;
class TVisibleObject;
class MyStatusBar;
class TEdit;
class wxAuiToolBar;
class wxConfigBase;
class wxPropertyGrid;
class wxMenuItem;
class wxSlider;
class wxTextCtrl;
class wxTreeCtrl;
class wxTreeEvent;
class wxTreeItemId;
class wxPropertyGridEvent;
class wxPGProperty;
class wxColour;
class wxVariant;

// Command ids of the main window (the stock ids serve the document and edit commands).
enum DravixCommandId
{
    ID_START_STOP = 6001,
    ID_NEXT_FRAME = 6002,
    ID_PREVIOUS_FRAME = 6003,
    ID_FIRST_FRAME = 6004,
    ID_LAST_FRAME = 6005,
    ID_RESET = 6006,
    ID_GOTO_TIME = 6007,
    ID_SET_INITIAL_CONDITIONS = 6008,
    ID_CLEAR_INITIAL_VELOCITIES = 6009,
    ID_FULLSCREEN = 6010,
    ID_RESTORE_LAYOUT = 6011,
    ID_SHOW_WORKSPACE_PANE = 6012,
    ID_SHOW_MODEL_PANE = 6013,
    ID_SHOW_MESSAGE_PANE = 6014,
    ID_CLEAR_MESSAGES = 6015,
    ID_ADD_VIEW = 6016,
    ID_SHOW_ALL_OBJECTS = 6017,
    ID_ADD_LAST_OBJECT = 6018,
    ID_ADD_GEOMETRY = 6019,
    ID_ADD_GROUND = 6020,
    ID_ADD_GEOMETRY_FROM_FILE = 6021,
    ID_ADD_VRPN_GEOMETRY = 6022,
    ID_ADD_OSC_GEOMETRY = 6023,
    ID_ADD_SOLID = 6024,
    ID_ADD_GROUP = 6025,
    ID_REMOVE_GROUP = 6026,
    ID_ADD_COORD = 6027,
    ID_EXPORT_GROUP = 6028,
    ID_IMPORT_GROUP = 6029,
    ID_ADD_CONSTRAINT = 6030,
    ID_RESET_CONSTRAINT = 6031,
    ID_ADD_JOINT = 6032,
    ID_IK_BASE = 6033,
    ID_IK_NODE = 6034,
    ID_IK_EFFECTOR = 6035,
    ID_IK_TARGET = 6036,
    ID_IK_TOOL = 6037,
    ID_REMOVE_IK_CHAIN = 6038,
    ID_LOAD_HEIGHTMAP = 6039,
    ID_GENERATE_HEIGHTMAP = 6040,
    ID_ADD_TEXT = 6041,
    ID_ADD_SLIDER = 6042,
    ID_ADD_TABLE = 6043,
    ID_ADD_SWITCH = 6044,
    ID_ADD_OSC_INPUT = 6045,
    ID_ADD_VRPN_INPUT = 6046,
    ID_ADD_GENERIC_INPUT = 6047,
    ID_GENERIC_METER = 6049,
    ID_MEASURE_POSITION = 6050,
    ID_MEASURE_VELOCITY = 6051,
    ID_MEASURE_ACCELERATION = 6052,
    ID_MEASURE_EULER = 6053,
    ID_MEASURE_QUATERNION = 6054,
    ID_MEASURE_ANGULAR_VELOCITY = 6055,
    ID_MEASURE_FORCE = 6057,
    ID_MEASURE_TORQUE = 6058,
    ID_NEW_SCRIPT = 6059,
    ID_OPEN_SCRIPT = 6060,
    ID_SAVE_SCRIPT = 6061,
    ID_CHECK_SCRIPT = 6063,
    ID_DELETE_SCRIPT = 6065,
    ID_EXIT_FULLSCREEN = 6067
};

// Fixed control ids.
enum DravixControlId
{
    ID_MAIN_BOOK = 1001,
    ID_OBJECT_GRID = 1003,
    ID_TIME_TEXT = 1005,
    ID_FRAME_SLIDER = 1006,
    ID_SIMULATION_GRID = 1007,
    ID_MODEL_TREE = 1008,
    ID_SPEED_SLIDER = 1009,
    ID_SPEED_TEXT = 1010,
    ID_APPLICATION_GRID = 1011,
    ID_REFRESH_TIMER = 1012,
    ID_FULL_TIME_TEXT = 1014,
    ID_FULL_SPEED_SLIDER = 1015,
    ID_WORKSPACE_BOOK = 2001,
    ID_MESSAGE_BOOK = 2002,
    ID_MODEL_BOOK = 2003
};

constexpr int kRecentFileMax = 9;
constexpr int kRecentFileFirstId = 5050;

class DravixFrame;
// The filter that sends the window's command keys to it (DravixFrameKeys.cpp).
std::unique_ptr<wxEventFilter> MakeKeyRouter(DravixFrame* frame);

class DravixFrame : public wxFrame, public dvWorldFrame
{
public:
    DravixFrame(wxWindow* parent, const wxString& title, const wxString& executableFolder);
    ~DravixFrame() override;

    // --- Documents --------------------------------------------------------------
    dynamic_world* GetCurrentWorld() const;
    CSimCanvas* GetCurrentCanvas() const;
    bool HasSimulation() const { return GetCurrentWorld() != nullptr; }
    bool OpenFile(const wxString& path);
    // `recovery`: the path is a recovery file, loaded as the model it was written from
    // (dynamic_world::Recover), quietly, and not added to the recent files.
    bool OpenSimulation(const wxString& path, int engineId, bool recovery);
    bool AddSimulationPage(dynamic_world* world, const wxString& path, int viewIndex);
    bool AddToRecentFiles(const wxString& path);
    void RebuildRecentFilesMenu();
    void UpdatePageTitles();
    // The offer of a recovery file that no running copy owns, with or without a model
    // open; it comes again whenever no model is open until the user answers it.
    void RecoverLastSession();
    static void WatchModalDialogs();
    // Tests: every view page fails to be made, as when the view has no GL.
    static void RefuseViewPages(bool refuse);
    bool DoSave();
    // `offered` (a full path) is the name the dialog proposes; none by default.
    bool FileSaveAs(const wxString& offered = wxString());
    bool CheckForClosing(dynamic_world* world);
    // How long closing waits for the step in progress before it reports that the
    // step does not return; and what quits the program then (tests replace it).
    static constexpr int kCloseWaitMs = 5000;
    static void SetCloseWait(int milliseconds, void (*quitNow)(int));
    bool CloseSimulation();
    bool CloseSimulationPage(CSimCanvas* page);
    bool CloseWorld(dynamic_world* world);
    const wxArrayString& GetRecentFiles() const { return m_recentFiles; }

    // --- Window -----------------------------------------------------------------
    void UpdateTitle();
    // Any thread: appends the text to the message view (through the queue when
    // called off the GUI thread); texts beginning with "Error" or "Warning" also go
    // to the toolkit log.
    void SetMessage(const wxString& text) override;
    // A value a page refused: in the log's dialog and in the Message View.
    void ReportRefusal(const wxString& text);
    // Moves queued text into the message view; GUI thread only. With `waitForOutput`,
    // what standard output got so far is waited for first (what is shown next comes
    // after it); without, it comes with its own wake-up of the idle time.
    void DrainMessages(bool waitForOutput = true);
    // Shows program messages (after what is queued) with one write to the view.
    void ShowMessages(const wxArrayString& messages);
    // Appends and replacements the message view was given (each costs the GUI
    // thread a text-control update, whatever the length).
    std::size_t GetMessageViewWrites() const { return m_messageViewWrites; }
    void EnterFullScreen();
    void LeaveFullScreen();
    // Every layout of the frame's panes (each manager update and each size change
    // makes one); a layout resizes the views, which then paint again.
    bool Layout() override;
    unsigned long GetLayoutCount() const { return m_layoutCount; }
    wxPoint GetNewWindowPosition();
    void GetNewWindowPosition(int& x, int& y) override;
    void ShowFrameNavigation();
    void AddToolBarPanes();

    // --- Settings ---------------------------------------------------------------
    // The settings store of "Dravix.cfg"; null when opened for reading and the file
    // does not exist. The caller deletes it (which writes the file).
    wxConfigBase* OpenSettingsFile(bool forWriting) const;
    wxString GetSettingsFilePath() const;
    void LoadSettings();
    void SaveSettings();
    void RestoreWindowPlacement();
    void SaveWindowPlacement();
    // Puts the time texts, the frame sliders, the run-state text and pictures back
    // to "no model" when a model closes.
    void ClearRunDisplays();
    // The main notebook's layout (which view and script pages each tab area holds,
    // in order, and where the areas dock) as the model file keeps it, and back.
    wxString SaveMainBookLayout();
    bool LoadMainBookLayout(const wxString& layout);
    wxString MainPageKey(wxWindow* page) const;
    // Whether a pane-manager layout text names every pane of the window (the
    // full-screen navigation bars aside).
    bool LayoutFitsPanes(const wxString& layout) const;
    // Whether a layout (stored, or a model's) may be given to the pane manager: it names
    // every pane, shows those no command hides (the 3D view, the top toolbars) and fits
    // the screen. A refused one is said in the message view, naming `source`.
    bool LayoutUsable(const wxString& layout, const wxString& source);

    // --- Folders ----------------------------------------------------------------
    const wxString& GetUserFolder() const { return m_userFolder; }
    const wxString& GetSimulationFolder() const { return m_simulationFolder; }
    const wxString& GetObjectFolder() const { return m_objectFolder; }
    const wxString& GetUserMeshFolderPath() const { return m_userMeshFolder; }
    const wxString& GetDefaultLayout() const { return m_defaultLayout; }

    // --- Pages and trees the other areas fill ------------------------------------
    // Property panels.
    void ShowApplicationParameters();
    void ShowDefaultSimulationParameters();
    void ShowSimulationParameters();
    void ShowSelectionProperties();
    // Object-grid pages of one object, window, chain or the terrain; each fills
    // the object grid with its page.
    void ShowGeometryProperties(TVisibleObject* object);
    void ShowSolidProperties(TVisibleObject* object);
    void ShowCoordProperties(TVisibleObject* object);
    void ShowConstraintProperties(TVisibleObject* object);
    void ShowIKProperties(TIK* chain);
    void ShowHeightMapProperties(HeightMapTerrain* map);
    void ShowScriptProperties();
    void ShowWorkspaceProperties();
    // The camera's target list for the world's frames: the kept one while they are
    // unchanged, else made anew.
    wxPGChoices& TargetChoices(dynamic_world* world);
    // The IK page when the tree's single selected item is a chain.
    void ShowTreeIkProperties();
    // The page the object grid shows (tests, and the page handlers that follow it).
    enum ObjectPage
    {
        PAGE_NONE,
        PAGE_WORKSPACE,
        PAGE_GEOMETRY,
        PAGE_SOLID,
        PAGE_COORD,
        PAGE_CONSTRAINT,
        PAGE_SELECTION,
        PAGE_IK,
        PAGE_HEIGHTMAP,
        PAGE_SCRIPT
    };
    ObjectPage GetObjectPage() const { return m_objectPage; }
    // How many times a page of the object grid was begun (tests count rebuilds).
    unsigned long GetObjectPageBuilds() const { return m_objectPageBuilds; }
    // Page conventions shared by every page builder.
    // A decimal property with the display precision; the label is translated here.
    wxPGProperty* AddFloatProperty(const wxString& label, const wxString& id, double value);
    // "<base>_<index>".
    static wxString FormatIndexedId(const wxString& base, int index);
    // The colour a colour property's value holds, in either of its two forms; invalid
    // when the value is no colour.
    static wxColour ColourOfValue(const wxVariant& value);
    // Freezes (unless frozen) and clears the object grid and records the page shown;
    // false when there is no object grid.
    bool BeginObjectPage(ObjectPage page);
    // "UseCheckbox" on every property, then thaws the grid.
    void EndObjectPage();
    // True while the model's state must not be edited: running or replaying.
    bool IsModelStateLocked() const;
    // The pages of the selected model objects, whose rows a run locks.
    static bool IsSelectionPage(ObjectPage page)
    {
        return page == PAGE_GEOMETRY || page == PAGE_SOLID || page == PAGE_COORD || page == PAGE_CONSTRAINT ||
               page == PAGE_SELECTION;
    }
    // Appends the property to the object grid under the current category; read-only
    // (recursively) when lockWhileRunning and the model's state is locked.
    wxPGProperty* AppendProperty(wxPGProperty* property, bool lockWhileRunning = false);
    // True while a run locks the object grid's row of that id (or its parent row).
    bool IsLockedByRun(const wxString& id) const;
    static constexpr const char* kLockedByRunAttribute = "LockedByRun";
    int GetDisplayPrecision() const { return m_displayPrecision; }
    void SetDisplayPrecision(int digits) { m_displayPrecision = digits; }
    // Shows the page of the selection without rebuilding the selection list.
    void RefreshPropertyPanel();
    // Rebuilds the selection list, shows its page and brings the object grid forward.
    void UpdatePropertyPanel();
    // The command a key gives wherever the focus is in the window (none: -1), and
    // whether a window with the focus is the main window's (a child or a floating bar).
    int CommandOfKey(const wxKeyEvent& key, wxWindow* focus) const;
    bool OwnsKeyWindow(wxWindow* window) const;
    // A control that edits text: it keeps its own editing keys.
    static bool EditsText(const wxWindow* window);
    // The one rule of the keys: a key goes to the focused control when that control
    // has its own use for it, and to the window's command otherwise.
    static bool ControlOwnsKey(const wxWindow* focus, int modifiers, int code);
    // Copy, Paste, Cut and Delete of model objects: their keys act only from a model view.
    static bool IsModelEditCommand(int command);
    // The model tree or a 3D view.
    bool IsModelView(const wxWindow* focus) const;
    // Gives the focus to the preferred window, else the current 3D view, when the
    // focused control is hidden (its pane went) or none of ours has it.
    void KeepFocusShown(wxWindow* preferred = nullptr);
    // A property grid's own keys while a row is focused and no editor is open: copy
    // gives the row's value as text, paste edits the row with the clipboard's text.
    static bool IsGridKey(int modifiers, int code);
    void OnGridKeyDown(wxKeyEvent& event);
    void CopyGridRow(wxPropertyGrid* grid);
    void PasteGridRow(wxPropertyGrid* grid);
    // A key of the window's commands, with the modifiers as wxKeyEvent gives them.
    struct KeyCommand
    {
        int modifiers;
        int code;
        int command;
    };
    // The frame's own accelerator (Escape leaves full screen).
    static wxAcceleratorEntry FrameAccelerator();
    // Model tree: rebuilt whole from the current world; the tree's selection is
    // derived from the objects' selection orders.
    void RebuildModelTree(bool mapSelection);
    void ClearModelTree();
    void AddInstrumentWindowItems(dynamic_world* world, ModelTreeNode& root);
    void AddBoundObjectItem(ModelTreeNode& parent, TVisibleObject* object);
    // Brings the item and its children to match the node (the node's data moves to the tree).
    void SyncTreeItem(const wxTreeItemId& item, ModelTreeNode& node);
    void SyncTreeChildren(const wxTreeItemId& item, ModelTreeNode& node);
    // Applies the tree's selected items to the world's selection and shows the
    // pages of the items that are not model objects.
    void OnTreeSelectionChanged();
    // Deletes the objects of the selected tree items after a confirmation; one
    // undo snapshot covers the whole deletion.
    void DeleteSelectedItems();
    bool IsIKItemSelected() const;
    bool IsHeightMapItemSelected() const;
    size_t GetSelectedTreeItemCount() const;
    bool IsSelectionMappingOn() const { return m_mapSelection; }
    // Forgets the last added object, leaves edit mode, drops the pages' current
    // windows and chains, and clears the tree's and the world's selection.
    void ResetSelectionState();
    void UpdateIkContextTool();
    // Add commands: the chosen mesh file (absolute), empty when cancelled.
    wxString SelectMeshFile();
    bool IsLastObjectSolid() const { return m_lastObjectIsSolid; }
    wxString GetLastObjectToolLabel() const;
    // Program-wide answers kept between commands.
    static long GetLastCopyCount();
    static int GetLastJointChoice();
    static int GetLastConstraintChoice();
    // Script page.
    TEdit* GetScriptEditor() override;
    void ShowScriptPage();
    void SaveScriptIfModified() override;
    bool MayReplaceFile(const wxString& path, bool changedOnDisk) override;
    void DoOpenScript(bool select);
    // Asks the user, once per model file, whether the file may do what it asks
    // beyond showing and simulating the model (run its script, contact a VRPN host
    // only it names); the answer is kept in the settings file. With `askAgain` a
    // stored refusal is asked again (the user's own command asks to run it).
    // True when nothing waits for consent any more.
    bool AskFileConsent(dynamic_world* world, bool askAgain);
    // After an open, once the window shows: consent, then the script page.
    void OfferModelFile(dynamic_world* world);
    bool DoCheckScript(bool show) override;
    int CountScriptPages();
    // Deletes every script page without saving it.
    void CloseScriptPages();

    // --- Controls (tests and the other subsystems reach them here) ----------------
    wxAuiManager& GetPaneManager() { return m_manager; }
    wxAuiNotebook* GetMainBook() const { return m_mainBook; }
    wxAuiNotebook* GetWorkspaceBook() const { return m_workspaceBook; }
    wxTextCtrl* GetMessageView() const { return m_messageView; }
    wxTreeCtrl* GetModelTree() const { return m_tree; }
    wxPropertyGrid* GetObjectGrid() const { return m_objectGrid; }
    wxPropertyGrid* GetSimulationGrid() const { return m_simulationGrid; }
    wxPropertyGrid* GetApplicationGrid() const { return m_applicationGrid; }
    MyStatusBar* GetMyStatusBar() const { return m_statusBar; }
    wxMenu* GetRecentFilesMenu() const { return m_recentMenu; }
    wxMenuBar* GetMainMenuBar() const { return m_menuBar; }
    wxAuiToolBar* GetToolBar(const wxString& paneName) const;
    wxSlider* GetTimeFrameSlider() const { return m_timeFrameSlider; }
    // Sets the frame slider to the range 0 to count and the position current, each only
    // when it differs from what the slider holds; true when either was set.
    static bool ShowFrameSlider(wxSlider* slider, double count, double current);
    wxSlider* GetFullFrameSlider() const { return m_fullFrameSlider; }
    wxSlider* GetSpeedSlider() const { return m_speedSlider; }
    wxSlider* GetFullSpeedSlider() const { return m_fullSpeedSlider; }
    wxTextCtrl* GetTimeText() const { return m_timeText; }
    wxTextCtrl* GetSpeedText() const { return m_speedText; }
    wxTextCtrl* GetFullTimeText() const { return m_fullTimeText; }
    wxTimer& GetRefreshTimer() { return m_timer; }
    // Ticks of the refresh timer that brought the screen up to date; a tick of a
    // stopped world that finds nothing changed since the last one does nothing (tests).
    unsigned long GetWorkingTicks() const { return m_workingTicks; }
    // A tick that finds nothing to show, of a stopped model or of none, stops the
    // refresh timer when nothing shown changes without an event (see ParkRefresh); the
    // first idle time that finds a change starts it again (tests).
    bool IsRefreshParked() const { return m_refreshParked; }
    unsigned long GetRefreshParks() const { return m_refreshParks; }
    // After the idle handlers of every child: any of them may have changed what a
    // tick shows, which wakes a parked refresh timer.
    bool SendIdleEvents(wxIdleEvent& event) override;
    // Idle times at which the tools were given their states by the command rules;
    // the rules are not asked again while nothing they read has changed (tests).
    unsigned long GetCommandUpdates() const { return m_commandUpdates; }
    bool IsShownRunning() const { return m_shownRunState; }
    int GetRememberedObjectKind() const { return m_lastObjectKind; }

    // The enabled and checked state an update rule gives a command now (tests).
    struct CommandState
    {
        bool enabled;
        bool checked;
    };
    CommandState EvaluateCommand(int id);

    // Writes again the "transient for" hint of every frame floating on this window
    // (instrument windows, floated bars), so that the window manager keeps them above
    // it; done on each activation (see dvFloatingFrames.h for why).
    void KeepFloatingFramesAbove();

    // Recovery files in the temporary folder that no running copy owns, newest first.
    static wxArrayString FindRecoveryFiles();

    // Program-wide request of the last-view close: all pages go at the next idle.
    static std::atomic<bool> s_closeAllPagesRequest;

protected:
    // Construction steps.
    void BuildMenuBar();
    void BuildStatusBar();
    void CreateToolBars();
    void CreateNavigationBars();
    void CreatePanes();
    void CreateUserFolders(const wxString& executableFolder);

    // Event handlers.
    void OnNewSimulation(wxCommandEvent& event);
    void OnOpenSimulation(wxCommandEvent& event);
    void OnOpenMRFile(wxCommandEvent& event);
    void OnCloseSimulation(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnSaveAs(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    void OnStartStop(wxCommandEvent& event);
    void OnNextFrame(wxCommandEvent& event);
    void OnPreviousFrame(wxCommandEvent& event);
    void OnFirstFrame(wxCommandEvent& event);
    void OnLastFrame(wxCommandEvent& event);
    void OnReset(wxCommandEvent& event);
    void OnGotoTime(wxCommandEvent& event);
    void OnFrameSlider(wxScrollEvent& event);
    void OnSpeedSlider(wxScrollEvent& event);
    void OnFullScreenSpeedSlider(wxScrollEvent& event);
    void OnTimeEntry(wxCommandEvent& event);

    void OnAddView(wxCommandEvent& event);
    void OnFullScreen(wxCommandEvent& event);
    void OnExitFullScreen(wxCommandEvent& event);
    void OnRestoreLayout(wxCommandEvent& event);
    void OnShowWorkspacePane(wxCommandEvent& event);
    void OnShowModelPane(wxCommandEvent& event);
    void OnShowMessagePane(wxCommandEvent& event);
    void OnClearMessages(wxCommandEvent& event);
    void OnPageClose(wxAuiNotebookEvent& event);
    void OnPaneClose(wxAuiManagerEvent& event);
    void OnNotebookDragDone(wxAuiNotebookEvent& event);
    // Another view's tab: the workspace page, when shown, follows that view.
    void OnMainPageChanged(wxAuiNotebookEvent& event);

    void OnRefreshTimer(wxTimerEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnManagedSize(wxSizeEvent& event);
    void BeginPaneTransition();
    void EndPaneTransition();
    void OnActivateFrame(wxActivateEvent& event);

    // Each range of command ids takes its state from its update rule.
    void BindUpdateRules();
    void OnNewScript(wxCommandEvent& event);
    void OnOpenScript(wxCommandEvent& event);
    void OnSaveScript(wxCommandEvent& event);
    void OnCheckScript(wxCommandEvent& event);
    void OnDeleteScript(wxCommandEvent& event);

    void OnModelTreeSelChanged(wxTreeEvent& event);
    void OnModelTreeItemExpanding(wxTreeEvent& event);
    void OnModelTreeActivated(wxTreeEvent& event);
    void OnModelTreeKeyDown(wxTreeEvent& event);

    // Edit commands.
    void OnUndo(wxCommandEvent& event);
    void OnToggleEditMode(wxCommandEvent& event);
    void OnCut(wxCommandEvent& event);
    void OnCopy(wxCommandEvent& event);
    void OnPaste(wxCommandEvent& event);
    void OnDuplicate(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);

    // Add-object commands.
    void OnAddObject(wxCommandEvent& event);
    void OnAddGeo(wxCommandEvent& event);
    void OnAddFavori(wxCommandEvent& event);
    void OnAddGround(wxCommandEvent& event);
    void OnAddCoord(wxCommandEvent& event);
    void OnAddDataGeometry(wxCommandEvent& event);
    void OnAddVrpnGeometry(wxCommandEvent& event);
    void OnAddOscGeometry(wxCommandEvent& event);
    void OnAddGroup(wxCommandEvent& event);
    void OnUngroup(wxCommandEvent& event);
    void OnExportGroup(wxCommandEvent& event);
    void OnImportObject(wxCommandEvent& event);
    void OnShowAllObjects(wxCommandEvent& event);
    void OnSetInitialConditions(wxCommandEvent& event);
    void OnClearInitialVelocities(wxCommandEvent& event);

    // Joint and constraint commands.
    void OnAddJoint(wxCommandEvent& event);
    void OnAddConstraint(wxCommandEvent& event);
    void OnResetConstraint(wxCommandEvent& event);
    void OnPropertyChange(wxPropertyGridEvent& event);
    void OnPropertySimulationChange(wxPropertyGridEvent& event);
    void OnPropertyAppChange(wxPropertyGridEvent& event);

private:
    // The update rules, each giving the state of one id.
    CommandState RuleFile(int id);
    CommandState RuleRecentFile(int id);
    CommandState RuleRun(int id);
    CommandState RulePanel(int id);
    CommandState RuleEdit(int id);
    CommandState RuleObject(int id);
    CommandState RuleMeasure(int id);
    CommandState RuleScript(int id);

    void SetStartStopPictures(bool running, bool allBars);
    void RelayoutTimeToolBar();
    void SetSpeedFromSlider(wxSlider* self, wxSlider* other);
    bool ReadTypedTime(const wxString& text, double* seconds) const;
    void DiscardWorld(dynamic_world* world, bool created);
    void DeleteAllMainPages();
    // Deletes the world after everything that reaches it: its thread, views, pages and
    // instrument windows. The run is stopped and its tick over.
    void ReleaseWorld(dynamic_world* world);
    // The window goes with a model open: released without a question or a save.
    void ReleaseWorldUnasked(dynamic_world* world);
    void AppendToMessageView(const wxString& text);
    // The world's part of the window title ("*name" when modified).
    wxString WorldTitleForFrame(dynamic_world* world) const;

    // Model tree.
    void FillModelTree(dynamic_world* world);
    void SelectFromTree(dynamic_world* world, TVisibleObject* object, size_t selectedItems);
    bool IsSingleTreeItemOfKind(int kind) const;
    void ShowObjectPage(ObjectPage page, const wxString& title);
    // Add commands.
    int ChooseShapeKind(int entryCount, wxString& meshFile);
    // "Add Solid Object" (solid) or "Add Virtual Object": the chosen kind, added and
    // kept for "Add Last Object".
    void AddShapeObject(bool solid);
    void SetLastObjectTool(const wxString& text);

    // Folders.
    wxString m_executableFolder;
    wxString m_userFolder;
    wxString m_simulationFolder;
    wxString m_userMeshFolder;
    wxString m_objectFolder;

    // Idle events only to the windows that handle them, from before the first child.
    dvIdleWindowsOnly m_idleWindowsOnly;
    wxAuiManager m_manager;
    wxTimer m_timer;
    wxArrayString m_recentFiles;
    wxString m_defaultLayout;
    // The pane layout of the settings file, kept from LoadSettings until the
    // constructor has added every pane.
    wxString m_storedLayout;

    // Standard streams: the message queue, its buffer and the buffers given back.
    dvMessageQueue m_queue;
    dvMessageTail m_messageTail;  // what the message view keeps
    std::size_t m_messageViewWrites = 0;
    std::unique_ptr<dvFdCapture> m_stdoutCapture;
    std::unique_ptr<dvQueueStreamBuf> m_streamBuffer;
    std::streambuf* m_savedCerr = nullptr;

    double m_lastAutosaveMs = 0;
    bool m_recoveryRequest = true;
    bool m_recoveryAnswered = false;  // Yes or No to the recovery offer in this run
    // A close left no model open: an unanswered recovery offer comes again.
    void NoteNoModelOpen();
    bool m_pageAndTreeRequest = false;
    // The tree part of that request, answered by any fill before the idle time comes.
    bool m_startTreeRequest = false;
    // Routes the window's command keys from any child and from its floating bars.
    std::unique_ptr<wxEventFilter> m_keyRouter;
    // Every command key, built once from the menus (BuildKeyCommands).
    std::vector<KeyCommand> m_keyCommands;
    // The menu items' keys that their labels do not name (AddRoutedKey).
    std::vector<KeyCommand> m_routedMenuKeys;
    void AddRoutedKey(const wxMenuItem* item, const wxString& key);
    void BuildKeyCommands();
    const KeyCommand* FindKeyCommand(int modifiers, int code) const;
    // The control that had the focus when full screen began, given it back after.
    wxWeakRef<wxWindow> m_focusBeforeFullScreen;
    bool m_mapSelection = true;
    bool m_shownModified = false;
    bool m_shownRunState = false;
    // What both a stopped world's tick and the tools' update gate watch.
    struct FrameInputs
    {
        const dynamic_world* world = nullptr;
        bool replaying = false;
        double count = -1, current = -1;
        std::uint64_t display = 0, input = 0;
        size_t panes = 0;
        bool operator==(const FrameInputs& o) const
        {
            return world == o.world && replaying == o.replaying && count == o.count && current == o.current &&
                   display == o.display && input == o.input && panes == o.panes;
        }
    };
    // The world's part only where there is a world; the views' input and the panes always.
    void ReadFrameInputs(dynamic_world* world, FrameInputs& in);
    // What the last working tick of a stopped world showed; read without the data lock.
    struct TickState : FrameInputs
    {
        double timeMs = -1;
        bool operator==(const TickState& o) const
        {
            return FrameInputs::operator==(o) && timeMs == o.timeMs;
        }
    };
    TickState m_shownTick;
    unsigned long m_workingTicks = 0;
    // What a tick of a stopped world (or of none) would show now.
    TickState ReadTickState(dynamic_world* world);
    // Whether a tick with that state read shows anything.
    bool IsTickDue(dynamic_world* world, const TickState& now);
    // What changes with no event to tell of it: polled inputs, a view's picture.
    bool NeedsTicksAtRest(dynamic_world* world);
    void ParkRefresh(dynamic_world* world);
    void WakeParkedRefresh();
    bool m_refreshParked = false;
    int m_parkedInterval = 0;
    unsigned long m_refreshParks = 0;
    // What the command rules read, as the tools last took their states from them.
    struct CommandInputs : FrameInputs
    {
        bool running = false, modified = false, clipboard = false;
        int undo = -1;
        const wxWindow* focus = nullptr;
        bool operator==(const CommandInputs& o) const
        {
            return FrameInputs::operator==(o) && running == o.running && modified == o.modified &&
                   clipboard == o.clipboard && undo == o.undo && focus == o.focus;
        }
    };
    CommandInputs m_commandInputs;
    double m_commandUpdateMs = -1e300;
    unsigned long m_commandUpdates = 0;
    // At the end of each idle handling: the tools' updates of this idle time are let
    // through only when something the rules read changed (or a second went by).
    void GateCommandUpdates();
    // The last object added by Add Solid/Virtual Object: list index (-1 none) and class.
    int m_lastObjectKind = -1;
    bool m_lastObjectIsSolid = true;
    // True while RebuildModelTree selects the items the model has selected.
    bool m_rebuildingTree = false;
    // The tree's selection as the command rules read it at every idle time: walking a
    // large tree for each rule would keep an idle window busy. Kept until the user's
    // input or a change of the tree may have changed it.
    struct TreeSelectionSummary
    {
        bool valid = false;
        std::uint64_t input = 0;
        size_t count = 0;
        int firstKind = -1;
        int firstIndex = -1;
    };
    const TreeSelectionSummary& GetTreeSelectionSummary() const;
    mutable TreeSelectionSummary m_treeSelection;
    ObjectPage m_objectPage = PAGE_NONE;
    unsigned long m_objectPageBuilds = 0;
    // A refresh request left for the end of the run (see OnIdle).
    bool m_pageRefreshOwed = false;
    // An opened model's page waits for its view's first picture.
    bool m_pageAfterFirstPicture = false;
    bool m_openingModel = false;  // inside OpenSimulation
    // Whether the model's state was locked when the object page was built.
    bool m_objectPageLocked = false;
    // The object each one-object page edits, by number; -1 for none.
    int m_currentIK = -1;
    int m_currentHeightMap = -1;
    int m_currentTextWindow = -1;
    int m_currentGraph = -1;
    int m_currentSlider = -1;
    int m_currentTable = -1;
    int m_currentSwitch = -1;
    int m_displayPrecision = 4;
    int m_placementOffset = 0;

    // Full-screen state.
    bool m_fullScreen = false;
    unsigned long m_layoutCount = 0;
    // Within a change of many panes at once (full screen): one layout at its end.
    bool m_paneTransition = false;
    wxSize m_laidOutClientSize = wxDefaultSize;
    wxString m_fullScreenLayout;
    wxPoint m_fullScreenPosition;
    wxSize m_fullScreenClientSize;
    bool m_fullScreenMaximized = false;
    bool m_fullScreenPaneShown[3] = {false, false, false};

    // Controls.
    wxMenuBar* m_menuBar = nullptr;
    wxMenu* m_recentMenu = nullptr;
    MyStatusBar* m_statusBar = nullptr;
    wxAuiNotebook* m_mainBook = nullptr;
    wxAuiNotebook* m_workspaceBook = nullptr;
    wxAuiNotebook* m_messageBook = nullptr;
    wxAuiNotebook* m_modelBook = nullptr;
    wxTreeCtrl* m_tree = nullptr;
    // The nodes of the last fill, kept so that the next one overwrites them in place
    // and leaves alone the tree's items it finds unchanged (null: the tree is new).
    std::shared_ptr<ModelTreeNode> m_treeNodes;
    // Items shown folded whose children are made only when they are unfolded (a
    // large model's solids and joints each hold frames): item id -> its node.
    std::unordered_map<void*, ModelTreeNode*> m_deferredTreeItems;
    // The workspace page's camera target list, kept while the model's frames are
    // those it was made from (see ShowWorkspaceProperties).
    std::shared_ptr<CameraTargetList> m_targetList;
    wxPropertyGrid* m_objectGrid = nullptr;
    wxPropertyGrid* m_simulationGrid = nullptr;
    wxPropertyGrid* m_applicationGrid = nullptr;
    wxTextCtrl* m_messageView = nullptr;
    wxAuiToolBar* m_tbFile = nullptr;
    wxAuiToolBar* m_tbEdit = nullptr;
    wxAuiToolBar* m_tbObject = nullptr;
    wxAuiToolBar* m_tbSimulation = nullptr;
    wxAuiToolBar* m_tbPlay = nullptr;
    wxAuiToolBar* m_tbTime = nullptr;
    wxAuiToolBar* m_tbNavigation = nullptr;
    wxAuiToolBar* m_tbNavigationFull = nullptr;
    wxTextCtrl* m_timeText = nullptr;
    wxSlider* m_timeFrameSlider = nullptr;
    wxTextCtrl* m_speedText = nullptr;
    wxSlider* m_speedSlider = nullptr;
    wxSlider* m_fullSpeedSlider = nullptr;
    wxTextCtrl* m_fullTimeText = nullptr;
    wxSlider* m_fullFrameSlider = nullptr;

    wxDECLARE_EVENT_TABLE();

    // --- The object grid's dispatch and the solid, geometry, frame, multi-selection and creation pages ---
public:
    // Appends the "Creation Properties" and "Copy Properties" categories.
    void AddCreationProperties();
    // Frames are shown and edited in world coordinates while set; program-wide,
    // false at start and never saved.
    static inline bool ShowGlobalCoordinates = false;
    bool IsPanelRefreshPending() const { return m_panelRefreshPending; }

private:
    // Appends the "Drawing Properties" rows shared by the solid, geometry and
    // multi-selection pages in the order of `page` (a PAGE_ value); `lockState`
    // makes the geometry page's state-like rows read-only.
    void AppendDrawingRows(TVisibleObject* object, int page, bool lockState);
    // The engine's material rows of the object's physical side.
    void AppendMaterialRows(dynamic_world* world, TVisibleObject* object, bool readOnly);

    // Set by edits whose effect shows beyond the page (names, frame poses); the
    // idle handler shows the page again and rebuilds the tree.
    bool m_panelRefreshPending = false;

    // --- The workspace, IK chain, height-map and constraint pages ------------
public:
    void OnPropertyWorkspaceChange(wxPropertyGridEvent& event);
    void OnPropertyConstraintChange(wxPropertyGridEvent& event);
    void OnPropertyIKChange(wxPropertyGridEvent& event);
    void OnPropertyHeightMapChange(wxPropertyGridEvent& event);

    int GetCurrentIK() const { return m_currentIK; }
    int GetCurrentHeightMap() const { return m_currentHeightMap; }

    // --- The pages of the instrument windows and the script ---------------------
public:
    void ShowGraphProperties(TGraphWindow* window);
    void ShowSliderProperties(TSliderWindow* window);
    void ShowTableProperties(CTableWindow* window);
    void ShowSwitchProperties(CSwitchWindow* window);
    void ShowTextWindowProperties(CTextWindow* window);
    void ShowInputProperties(TInputValue* window);
    void OnPropertyInputChange(wxPropertyGridEvent& event);
    void OnPropertyTableChange(wxPropertyGridEvent& event);
    void OnPropertySwitchChange(wxPropertyGridEvent& event);
    void OnPropertySliderChange(wxPropertyGridEvent& event);
    void OnPropertyGraphChange(wxPropertyGridEvent& event);
    void OnPropertyTextWindowChange(wxPropertyGridEvent& event);
    void OnPropertyScriptChange(wxPropertyGridEvent& event);

    // Ids (the record's own id) of the windows whose pages were built last, one per
    // kind; -1 for none. The edit handlers reach their window only through these.
    static int g_currentGraphId;
    static int g_currentSliderId;
    static int g_currentTableId;
    static int g_currentSwitchId;
    static int g_currentTextWindowId;
    static int g_currentInputId;
    // Drops every instrument page's window (Undo and Delete).
    void ResetPageTargets();

    // The instrument window of the current world whose record is of the kind
    // (dvWindowKind) and has that own id; null when none.
    wxWindow* FindToolWindow(int kind, int id);
    TGraphWindow* FindGraphWindow(int id);
    TSliderWindow* FindSliderWindow(int id);
    CTableWindow* FindTableWindow(int id);
    CSwitchWindow* FindSwitchWindow(int id);
    CTextWindow* FindTextWindow(int id);
    TInputValue* FindInputWindow(int id);

private:
    // Stores the record's visible flag and shows or hides the window's pane.
    void ShowToolPane(wxWindow* window, bool show);
    // The page's current id, or -1 when the selection reset dropped the page's target
    // since the page was built (the frame's own per-page number is then -1).
    static int LiveTarget(int currentId, int frameTarget) { return frameTarget < 0 ? -1 : currentId; }
    // The input page's number in this frame (the other kinds have theirs in the frame).
    int m_currentInput = -1;

    // --- The simulation and application grids --------------------------------
public:
    // The running state the simulation grid's read-only flags were taken from (tests).
    bool IsSimulationGridLocked() const { return m_simulationGridLocked; }

private:
    // Freezes (unless frozen) and clears the grid; false without a grid.
    static bool BeginSettingsGrid(wxPropertyGrid* grid);
    // "UseCheckbox" on every property, then thaws the grid.
    static void EndSettingsGrid(wxPropertyGrid* grid);
    // Sizes a grid's label column to its longest label, within most of its width.
    static void FitLabelColumn(wxPropertyGrid* grid);
    // The simulation page; `withWorld` false gives the reduced page.
    void BuildSimulationPage(bool withWorld, bool defaultLabels);
    // One engine parameter as a property; null when the parameter has no single value
    // of a known type.
    wxPGProperty* MakeEngineProperty(class t_dynamics_engine* engine, int index);
    // Applies an edit of an engine parameter; true when the engine took it.
    bool ApplyEngineParameter(class t_dynamics_engine* engine, const wxString& id, const class wxVariant& value);
    // Copies the OSC keys of the application settings to the live inputs' settings.
    static void PushOscSettings();
    // Rebuilds the simulation page when a run has started or stopped since it was built,
    // so that engine parameters and stop controls are never editable during a run.
    void OnSimulationGridIdle(wxIdleEvent& event);

    bool m_simulationGridWatched = false;
    bool m_simulationGridHasWorld = false;
    bool m_simulationGridLocked = false;

    // --- The instrument, input, measure and height-map commands and the IK commands ---
public:
    // Instrument windows.
    void OnAddTable(wxCommandEvent& event);
    void OnAddSlider(wxCommandEvent& event);
    void OnAddSwitch(wxCommandEvent& event);
    void OnAddText(wxCommandEvent& event);
    void OnAddOscInput(wxCommandEvent& event);
    void OnAddVrpnInput(wxCommandEvent& event);
    void OnAddGenericInput(wxCommandEvent& event);
    // Measures: a graph of the selected object; true when one was created.
    bool AddMeasure(int code);
    void OnMeasurePosition(wxCommandEvent& event);
    void OnMeasureVelocity(wxCommandEvent& event);
    void OnMeasureAcceleration(wxCommandEvent& event);
    void OnMeasureEulerAngle(wxCommandEvent& event);
    void OnMeasureQuaternionAngle(wxCommandEvent& event);
    void OnMeasureAngularVelocity(wxCommandEvent& event);
    void OnMeasureForce(wxCommandEvent& event);
    void OnMeasureTorque(wxCommandEvent& event);
    void OnMeasureGeneric(wxCommandEvent& event);
    // Height maps.
    void OnAddHeightMap(wxCommandEvent& event);
    void OnAddPerlinMap(wxCommandEvent& event);
    // Builds the terrain from the chosen map image; logs the error when none was built.
    bool LoadHeightMapFile(const wxString& file, int width, int height, bool invert, double scaleXY, double scaleH);

    // The instrument windows' life. Sync (before every tree rebuild, after an undo):
    // away with the windows whose record has gone, a window for every record
    // without one, then the numbering the tree shows. Close: every window, before
    // its world is deleted (a window reaches its world while it goes).
    void SyncInstrumentWindows();
    void CloseInstrumentWindows();
    // Each window shows its record now (refresh timer); whether there is any.
    void RefreshInstrumentPanes();
    bool HasInstrumentPanes();
    // The OSC kinematics and analog clients and the VRPN analog client.
    static void CloseLiveInputClients();
    // The 3D views' textures come from the shared texture folder.
    static void SetViewTextureFolder();

    // IK chains.
    void OnAddIkBase(wxCommandEvent& event);
    void OnAddIkNode(wxCommandEvent& event);
    void OnAddIkEffector(wxCommandEvent& event);
    void OnAddIkTarget(wxCommandEvent& event);
    void OnIkContextAction(wxCommandEvent& event);
    void OnRemoveIkChain(wxCommandEvent& event);

private:
    // The window of a record the world just added, docked as a pane; none when
    // there is no record.
    class TInstrumentWindow* MakeInstrumentWindow(class TInstrumentRecord* record);
    // An input of the stopped world from the source (OSC, VRPN or generic), and its page.
    void AddInput(int source);
    // The selected object at the position when it is a frame of a geometry.
    class TVisibleCoord* GetSelectedGeometryFrame(int position) const;
    bool DoAddIkBase();
    bool DoAddIkNode();
    bool DoAddIkEffector();
    bool DoAddIkTarget();
    bool DoAddIkEnd(bool (dynamic_world::*assign)(TVisibleCoord*), const char* error);
};
