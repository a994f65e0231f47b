// Main window: construction, teardown, the event table, folders and the message view.
#include "DravixFrame.h"

#include "MyStatusBar.h"
#include "SimFrameDnDFile.h"
#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dvPictures.h"
#include "dyna_system/dyna_world.h"
#include "math/steady_clock.h"
#include "math/value_helpers.h"
#include "platform/session_files.h"
#include "utils/dvActivityLog.h"

#include <wx/display.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/propgrid/propgrid.h>
#include <wx/slider.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <iostream>

std::atomic<bool> DravixFrame::s_closeAllPagesRequest{false};

namespace {

constexpr int kMinimumWindowSize = 800;
constexpr int kFirstStartShare = 90;  // per cent of the screen's work area

// Joins base, separator and name; creates the folder (one level) when missing.
// Permissions: 0755, and 0700 for a folder that holds the user's private snapshots.
bool EnsureSubFolder(const wxString& base, const wxString& name, int permissions)
{
    const wxString path = base + wxFILE_SEP_PATH + name;
    if (wxFileName::DirExists(path))
        return true;
    wxLogNull silence;
    return wxFileName::Mkdir(path, permissions);
}

} // namespace

wxBEGIN_EVENT_TABLE(DravixFrame, wxFrame)
    // Documents.
    EVT_MENU(wxID_NEW, DravixFrame::OnNewSimulation)
    EVT_MENU(wxID_OPEN, DravixFrame::OnOpenSimulation)
    EVT_MENU(wxID_CLOSE, DravixFrame::OnCloseSimulation)
    EVT_MENU(wxID_SAVE, DravixFrame::OnSave)
    EVT_MENU(wxID_SAVEAS, DravixFrame::OnSaveAs)
    EVT_MENU(wxID_EXIT, DravixFrame::OnQuit)
    EVT_MENU(wxID_ABOUT, DravixFrame::OnAbout)
    EVT_MENU_RANGE(kRecentFileFirstId, kRecentFileFirstId + 9, DravixFrame::OnOpenMRFile)
    // Run and frame navigation.
    EVT_MENU(ID_START_STOP, DravixFrame::OnStartStop)
    EVT_MENU(ID_NEXT_FRAME, DravixFrame::OnNextFrame)
    EVT_MENU(ID_PREVIOUS_FRAME, DravixFrame::OnPreviousFrame)
    EVT_MENU(ID_FIRST_FRAME, DravixFrame::OnFirstFrame)
    EVT_MENU(ID_LAST_FRAME, DravixFrame::OnLastFrame)
    EVT_MENU(ID_RESET, DravixFrame::OnReset)
    EVT_MENU(ID_GOTO_TIME, DravixFrame::OnGotoTime)
    EVT_COMMAND_SCROLL(ID_FRAME_SLIDER, DravixFrame::OnFrameSlider)
    EVT_COMMAND_SCROLL(ID_SPEED_SLIDER, DravixFrame::OnSpeedSlider)
    EVT_COMMAND_SCROLL(ID_FULL_SPEED_SLIDER, DravixFrame::OnFullScreenSpeedSlider)
    EVT_TEXT_ENTER(ID_FULL_TIME_TEXT, DravixFrame::OnTimeEntry)
    // Edit.
    EVT_MENU(wxID_UNDO, DravixFrame::OnUndo)
    EVT_MENU(wxID_EDIT, DravixFrame::OnToggleEditMode)
    EVT_MENU(wxID_CUT, DravixFrame::OnCut)
    EVT_MENU(wxID_COPY, DravixFrame::OnCopy)
    EVT_MENU(wxID_PASTE, DravixFrame::OnPaste)
    EVT_MENU(wxID_DUPLICATE, DravixFrame::OnDuplicate)
    EVT_MENU(wxID_DELETE, DravixFrame::OnDelete)
    // Adding objects and groups.
    EVT_MENU(ID_ADD_SOLID, DravixFrame::OnAddObject)
    EVT_MENU(ID_ADD_GEOMETRY, DravixFrame::OnAddGeo)
    EVT_MENU(ID_ADD_LAST_OBJECT, DravixFrame::OnAddFavori)
    EVT_MENU(ID_ADD_GROUND, DravixFrame::OnAddGround)
    EVT_MENU(ID_ADD_COORD, DravixFrame::OnAddCoord)
    EVT_MENU(ID_ADD_GEOMETRY_FROM_FILE, DravixFrame::OnAddDataGeometry)
    EVT_MENU(ID_ADD_VRPN_GEOMETRY, DravixFrame::OnAddVrpnGeometry)
    EVT_MENU(ID_ADD_OSC_GEOMETRY, DravixFrame::OnAddOscGeometry)
    EVT_MENU(ID_ADD_GROUP, DravixFrame::OnAddGroup)
    EVT_MENU(ID_REMOVE_GROUP, DravixFrame::OnUngroup)
    EVT_MENU(ID_EXPORT_GROUP, DravixFrame::OnExportGroup)
    EVT_MENU(ID_IMPORT_GROUP, DravixFrame::OnImportObject)
    EVT_MENU(ID_SHOW_ALL_OBJECTS, DravixFrame::OnShowAllObjects)
    EVT_MENU(ID_SET_INITIAL_CONDITIONS, DravixFrame::OnSetInitialConditions)
    EVT_MENU(ID_CLEAR_INITIAL_VELOCITIES, DravixFrame::OnClearInitialVelocities)
    // Joints and constraints.
    EVT_MENU(ID_ADD_JOINT, DravixFrame::OnAddJoint)
    EVT_MENU(ID_ADD_CONSTRAINT, DravixFrame::OnAddConstraint)
    EVT_MENU(ID_RESET_CONSTRAINT, DravixFrame::OnResetConstraint)
    // Instrument windows, inputs, measures, height maps.
    EVT_MENU(ID_ADD_TABLE, DravixFrame::OnAddTable)
    EVT_MENU(ID_ADD_SLIDER, DravixFrame::OnAddSlider)
    EVT_MENU(ID_ADD_SWITCH, DravixFrame::OnAddSwitch)
    EVT_MENU(ID_ADD_TEXT, DravixFrame::OnAddText)
    EVT_MENU(ID_ADD_OSC_INPUT, DravixFrame::OnAddOscInput)
    EVT_MENU(ID_ADD_VRPN_INPUT, DravixFrame::OnAddVrpnInput)
    EVT_MENU(ID_ADD_GENERIC_INPUT, DravixFrame::OnAddGenericInput)
    EVT_MENU(ID_MEASURE_POSITION, DravixFrame::OnMeasurePosition)
    EVT_MENU(ID_MEASURE_VELOCITY, DravixFrame::OnMeasureVelocity)
    EVT_MENU(ID_MEASURE_ACCELERATION, DravixFrame::OnMeasureAcceleration)
    EVT_MENU(ID_MEASURE_EULER, DravixFrame::OnMeasureEulerAngle)
    EVT_MENU(ID_MEASURE_QUATERNION, DravixFrame::OnMeasureQuaternionAngle)
    EVT_MENU(ID_MEASURE_ANGULAR_VELOCITY, DravixFrame::OnMeasureAngularVelocity)
    EVT_MENU(ID_MEASURE_FORCE, DravixFrame::OnMeasureForce)
    EVT_MENU(ID_MEASURE_TORQUE, DravixFrame::OnMeasureTorque)
    EVT_MENU(ID_GENERIC_METER, DravixFrame::OnMeasureGeneric)
    EVT_MENU(ID_LOAD_HEIGHTMAP, DravixFrame::OnAddHeightMap)
    EVT_MENU(ID_GENERATE_HEIGHTMAP, DravixFrame::OnAddPerlinMap)
    // IK chains.
    EVT_MENU(ID_IK_BASE, DravixFrame::OnAddIkBase)
    EVT_MENU(ID_IK_NODE, DravixFrame::OnAddIkNode)
    EVT_MENU(ID_IK_EFFECTOR, DravixFrame::OnAddIkEffector)
    EVT_MENU(ID_IK_TARGET, DravixFrame::OnAddIkTarget)
    EVT_MENU(ID_IK_TOOL, DravixFrame::OnIkContextAction)
    EVT_MENU(ID_REMOVE_IK_CHAIN, DravixFrame::OnRemoveIkChain)
    // View.
    EVT_MENU(ID_ADD_VIEW, DravixFrame::OnAddView)
    EVT_MENU(ID_FULLSCREEN, DravixFrame::OnFullScreen)
    EVT_MENU(ID_EXIT_FULLSCREEN, DravixFrame::OnExitFullScreen)
    EVT_MENU(ID_RESTORE_LAYOUT, DravixFrame::OnRestoreLayout)
    EVT_MENU(ID_SHOW_WORKSPACE_PANE, DravixFrame::OnShowWorkspacePane)
    EVT_MENU(ID_SHOW_MODEL_PANE, DravixFrame::OnShowModelPane)
    EVT_MENU(ID_SHOW_MESSAGE_PANE, DravixFrame::OnShowMessagePane)
    EVT_MENU(ID_CLEAR_MESSAGES, DravixFrame::OnClearMessages)
    // Script.
    EVT_MENU(ID_NEW_SCRIPT, DravixFrame::OnNewScript)
    EVT_MENU(ID_OPEN_SCRIPT, DravixFrame::OnOpenScript)
    EVT_MENU(ID_SAVE_SCRIPT, DravixFrame::OnSaveScript)
    EVT_MENU(ID_CHECK_SCRIPT, DravixFrame::OnCheckScript)
    EVT_MENU(ID_DELETE_SCRIPT, DravixFrame::OnDeleteScript)
    // Panes, notebooks, tree and grids.
    EVT_AUI_PANE_CLOSE(DravixFrame::OnPaneClose)
    EVT_AUINOTEBOOK_PAGE_CLOSE(wxID_ANY, DravixFrame::OnPageClose)
    EVT_AUINOTEBOOK_DRAG_DONE(ID_MAIN_BOOK, DravixFrame::OnNotebookDragDone)
    EVT_AUINOTEBOOK_PAGE_CHANGED(ID_MAIN_BOOK, DravixFrame::OnMainPageChanged)
    EVT_AUINOTEBOOK_DRAG_DONE(ID_WORKSPACE_BOOK, DravixFrame::OnNotebookDragDone)
    EVT_AUINOTEBOOK_DRAG_DONE(ID_MESSAGE_BOOK, DravixFrame::OnNotebookDragDone)
    EVT_AUINOTEBOOK_DRAG_DONE(ID_MODEL_BOOK, DravixFrame::OnNotebookDragDone)
    EVT_TREE_SEL_CHANGED(ID_MODEL_TREE, DravixFrame::OnModelTreeSelChanged)
    EVT_TREE_ITEM_EXPANDING(ID_MODEL_TREE, DravixFrame::OnModelTreeItemExpanding)
    EVT_TREE_ITEM_ACTIVATED(ID_MODEL_TREE, DravixFrame::OnModelTreeActivated)
    EVT_TREE_KEY_DOWN(ID_MODEL_TREE, DravixFrame::OnModelTreeKeyDown)
    EVT_PG_CHANGED(ID_OBJECT_GRID, DravixFrame::OnPropertyChange)
    EVT_PG_CHANGED(ID_APPLICATION_GRID, DravixFrame::OnPropertyAppChange)
    EVT_PG_CHANGED(ID_SIMULATION_GRID, DravixFrame::OnPropertySimulationChange)
    // Timer, idle, size, close.
    EVT_IDLE(DravixFrame::OnIdle)
    EVT_TIMER(ID_REFRESH_TIMER, DravixFrame::OnRefreshTimer)
    EVT_ACTIVATE(DravixFrame::OnActivateFrame)
    EVT_CLOSE(DravixFrame::OnCloseWindow)
wxEND_EVENT_TABLE()

DravixFrame::DravixFrame(wxWindow* parent, const wxString& title, const wxString& executableFolder)
    : wxFrame(parent, wxID_ANY, "Dravix", wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
              "frame"),
      m_executableFolder(executableFolder)
{
    (void)title;  // the window is always titled "Dravix" until UpdateTitle
    SetIcon(MakeProgramIcon());

    CreateUserFolders(executableFolder);
    SetViewTextureFolder();

    dvAppSettings& settings = GetAppSettings();
    refreshRequest = false;
    treeRebuildRequest = false;
    propertyPageRequest = false;
    simulationPageRequest = false;
    layoutRequest = true;
    runStateNotice = false;
    m_pageAndTreeRequest = false;
    m_recoveryRequest = true;
    WatchModalDialogs();
    m_mapSelection = true;
    m_shownModified = false;
    m_shownRunState = false;

    // The first layout sizes the side docks from the frame's width: at the toolkit's
    // default frame size the left pane would open too narrow to read its grids.
    // The first start takes a good share of the screen, so the 3D view, the main
    // work area, gets most of the width beside the two side docks; a stored
    // placement replaces it below.
    SetMinSize(wxSize(kMinimumWindowSize, kMinimumWindowSize));
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0 : static_cast<unsigned>(display)).GetClientArea();
    wxSize initial(area.width * kFirstStartShare / 100, area.height * kFirstStartShare / 100);
    initial.IncTo(GetMinSize());
    SetSize(initial);
    CentreOnScreen();

    // The command rules serve the tool bars and menus alone: the other windows (the
    // grids' rows, the tree, the panes) are not offered a menu update at every idle
    // time, which cost most of a window at rest.
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
    SetExtraStyle(GetExtraStyle() | wxWS_EX_PROCESS_UI_UPDATES);
    WantIdleEvents(this);

    BuildMenuBar();
    BuildStatusBar();
    CreateToolBars();
    CreatePanes();

    m_manager.SetManagedWindow(this);
    // Before the manager's own handler, which lays out and paints at every size event.
    m_manager.Bind(wxEVT_SIZE, &DravixFrame::OnManagedSize, this);
    m_manager.Update();
    m_defaultLayout = m_manager.SavePerspective();

    RestoreWindowPlacement();
    LoadSettings();

    CreateNavigationBars();
    // The layout stored at the last close, when it still names every pane; the
    // default one only when none is stored or it belongs to other panes.
    if (!m_storedLayout.empty() && LayoutFitsPanes(m_storedLayout))
    {
        m_manager.LoadPerspective(m_storedLayout, true);
        // Full screen is never on at start, whatever the stored layout says.
        m_manager.GetPane("tbNavigation").Hide();
        m_manager.GetPane("tbNavigationFull").Hide();
    }
    else if (!m_defaultLayout.empty())
        m_manager.LoadPerspective(m_defaultLayout, true);
    m_manager.Update();

    InitDecimalSeparator();
    UpdateTitle();

    ShowApplicationParameters();
    ShowDefaultSimulationParameters();
    if (m_workspaceBook)
        m_workspaceBook->SetSelection(m_workspaceBook->GetPageIndex(m_applicationGrid));

    m_timer.SetOwner(this, ID_REFRESH_TIMER);
    m_timer.Start(settings.timerIntervalMs, wxTIMER_CONTINUOUS);

    m_pageAndTreeRequest = true;
    m_startTreeRequest = true;
    m_lastAutosaveMs = GetTimeMicroseconds() / 1000.0;
    ShowFrameNavigation();
    SetDropTarget(new SimFrameDnDFile(this));
    m_keyRouter = MakeKeyRouter(this);
}

DravixFrame::~DravixFrame()
{
    m_keyRouter.reset();
    // The gate of the tools' updates is this window's (GateCommandUpdates).
    wxUpdateUIEvent::SetUpdateInterval(0);
    if (m_timer.IsRunning())
        m_timer.Stop();
    // Normally CloseSimulation has deleted the world; a window destroyed without it
    // (the toolkit's clean-up at exit, a failed start) releases it here, while the
    // views, pages and windows that reach it still exist.
    if (dynamic_world* world = GetCurrentWorld())
        ReleaseWorldUnasked(world);
    CloseLiveInputClients();

    m_queue.SetNotifier(nullptr);
    if (m_streamBuffer)
        std::cerr.rdbuf(m_savedCerr);
    std::cout.flush();
    m_stdoutCapture.reset();
    m_manager.UnInit();
}

void DravixFrame::CreateUserFolders(const wxString& executableFolder)
{
    m_userFolder = wxStandardPaths::Get().GetDocumentsDir() + wxFILE_SEP_PATH + "Dravix";
    if (!wxFileName::DirExists(m_userFolder))
    {
        wxLogNull silence;
        if (!wxFileName::Mkdir(m_userFolder, 0755))
            m_userFolder.clear();
    }

    const wxString programMesh = executableFolder + wxFILE_SEP_PATH + "Mesh Files";
    SetDataMeshFolder(wxFileName::DirExists(programMesh) ? programMesh : wxString());
    const bool programPrimitives =
        wxFileName::DirExists(executableFolder + wxFILE_SEP_PATH + "Primitive Files");

    wxString userTexture, tempFolder;
    if (!m_userFolder.empty())
    {
        struct SubFolder
        {
            const char* name;
            wxString* target;
            bool create;
            int permissions;
        };
        wxString primitive, templates, map, scriptLib, exportFolder;
        const SubFolder folders[] = {
            {"Simulation Files", &m_simulationFolder, true, 0755},
            {"Mesh Files", &m_userMeshFolder, true, 0755},
            {"Primitive Files", &primitive, !programPrimitives, 0755},
            {"Texture Files", &userTexture, true, 0755},
            {"Template Files", &templates, true, 0755},
            {"Object Files", &m_objectFolder, true, 0755},
            {"Tmp Files", &tempFolder, true, 0700},
            {"Map Files", &map, true, 0755},
            {"JavaScript Lib Files", &scriptLib, true, 0755},
            {"Export Files", &exportFolder, true, 0755},
        };
        for (const SubFolder& folder : folders)
        {
            if (!folder.create)
                continue;
            const wxString name = wxGetTranslation(folder.name);
            if (EnsureSubFolder(m_userFolder, name, folder.permissions))
                *folder.target = m_userFolder + wxFILE_SEP_PATH + name;
        }
        SetMapFolder(map);
        SetScriptLibFolder(scriptLib);
        SetExportFolder(exportFolder);
        SetActivityLogFolder(std::string(m_userFolder.mb_str()));
    }
    SetUserMeshFolder(m_userMeshFolder);
    SetUserTextureFolder(userTexture);
    const wxString programTexture = executableFolder + wxFILE_SEP_PATH + "Texture Files";
    SetSharedTextureFolder(wxFileName::DirExists(programTexture) ? programTexture : userTexture);
    SetTempFolder(tempFolder);
    dynamic_world::RemoveDeadRunsUndoSnapshots();
    session_files::RemoveDeadCopiesLeftovers(std::string(tempFolder.fn_str()),
                                             std::string(wxFileName::GetTempDir().fn_str()));
}

void DravixFrame::UpdateTitle()
{
    wxString title = wxString("Dravix") + " - " + kDravixVersion + " [" + m_simulationFolder + "]";
    if (dynamic_world* world = GetCurrentWorld())
        title += wxString::Format("- %s", WorldTitleForFrame(world));
    SetTitle(title);
}

void DravixFrame::SetMessage(const wxString& text)
{
    if (text.empty())
        return;
    if (!wxThread::IsMain())
    {
        // Standard output written before this message is queued first.
        if (m_stdoutCapture)
            m_stdoutCapture->Sync();
        m_queue.PushMessage(text);
        return;
    }
    // On the GUI thread a message never waits in the queue, so no output that
    // filled the queue can crowd it out; what was queued before shows first.
    wxArrayString one;
    one.Add(text);
    ShowMessages(one);
}

void DravixFrame::ReportRefusal(const wxString& text)
{
    if (text.empty())
        return;
    wxLogError("%s", text);
    // After what is queued; not a program message, as the log has it already.
    DrainMessages();
    AppendToMessageView(text + "\n");
}

namespace
{
// The log records of one batch of messages: at most kMaxLogRecordsPerBatch, then
// one saying how many more there were (the log's dialog lists every record).
class MessageLogBatch
{
public:
    void Log(const wxString& text)
    {
        if (!IsLoggedMessage(text))
            return;
        const wxLogLevel level = text.StartsWith("Error") ? wxLOG_Error : wxLOG_Warning;
        if (++m_count > kMaxLogRecordsPerBatch)
        {
            m_cutLevel = std::min(m_cutLevel, level);
            return;
        }
        // The text is the message itself, never a format; a record is bounded as
        // a line of the view is.
        Write(level, dvMessageTail::Cut(text, dvMessageTail::kMaxLineChars));
    }
    ~MessageLogBatch()
    {
        if (m_count > kMaxLogRecordsPerBatch)
            Write(m_cutLevel, MoreRecordsNote(m_count - kMaxLogRecordsPerBatch));
    }

private:
    static void Write(wxLogLevel level, const wxString& text)
    {
        wxLogger(level, "DravixMain", __LINE__, "DravixFrame::SetMessage", wxLOG_COMPONENT).Log("%s", text);
    }
    std::size_t m_count = 0;
    wxLogLevel m_cutLevel = wxLOG_Warning;
};
} // namespace

void DravixFrame::DrainMessages(bool waitForOutput)
{
    if (m_stdoutCapture && waitForOutput)
        m_stdoutCapture->Sync();
    else if (m_stdoutCapture)
        m_stdoutCapture->Flush();
    // Most calls find nothing: the drain's own containers are not built for them.
    if (m_queue.IsEmpty())
        return;
    std::deque<dvMessageQueue::Entry> entries;
    if (m_queue.Drain(entries) == 0)
        return;
    // One append for the whole batch: the text control's cost is per call.
    wxString text;
    {
        MessageLogBatch log;
        for (const dvMessageQueue::Entry& entry : entries)
        {
            if (entry.kind == dvMessageQueue::kMessage)
                log.Log(entry.text);
            text += entry.text;
        }
    }
    AppendToMessageView(text);
}

void DravixFrame::ShowMessages(const wxArrayString& messages)
{
    DrainMessages();
    wxString text;
    {
        MessageLogBatch log;
        for (const wxString& message : messages)
        {
            log.Log(message);
            text += message;
        }
    }
    AppendToMessageView(text);
}

void DravixFrame::AppendToMessageView(const wxString& text)
{
    if (!m_messageView || text.empty())
        return;
    // The view keeps a bounded tail: it is cleared and written to elsewhere too.
    if (static_cast<size_t>(m_messageView->GetLastPosition()) != m_messageTail.Chars())
        m_messageTail.Reset(m_messageView->GetValue());
    m_messageView->AppendText(m_messageTail.Append(text));
    ++m_messageViewWrites;
    if (m_messageTail.NeedsTrim())
    {
        const dvMessageTail::Trim trim = m_messageTail.TakeTrim();
        m_messageView->Replace(0, static_cast<long>(trim.remove), trim.note);
        m_messageView->ShowPosition(m_messageView->GetLastPosition());
        ++m_messageViewWrites;
    }
}

void DravixFrame::GetNewWindowPosition(int& x, int& y)
{
    const wxPoint p = GetNewWindowPosition();
    x = p.x;
    y = p.y;
}

wxPoint DravixFrame::GetNewWindowPosition()
{
    m_placementOffset += FromDIP(20);
    const wxPoint origin = ClientToScreen(wxPoint(0, 0));
    return wxPoint(origin.x + m_placementOffset, origin.y + m_placementOffset);
}
