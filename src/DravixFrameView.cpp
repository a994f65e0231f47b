// Main window: view commands, full-screen mode, the closing of pages, panes and the
// main window, and the about box.
#include "DravixFrame.h"

#include "utils/InstrumentWindow.h"
#include "dvPrompter.h"

#include "GLCanvas/dvSimCanvas.h"
#include "MyStatusBar.h"
#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dvPictures.h"
#include "dvPrompter.h"
#include "dyna_system/dyna_world.h"
#include "engine/dvEngineRegistry.h"
#include "utils/dvScriptEditor.h"

#include <wx/aboutdlg.h>
#include <wx/display.h>
#include <wx/log.h>
#include <wx/platinfo.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <mujs.h>
#include "utils/mu_parser.h"

namespace {

const char* const kSidePanes[3] = {"workspace_settings", "file_settings", "message_pane"};

void TogglePane(wxAuiManager& manager, const char* name)
{
    wxAuiPaneInfo& pane = manager.GetPane(name);
    if (!pane.IsOk())
        return;
    pane.Show(!pane.IsShown());
    manager.Update();
}

} // namespace

wxString GetBuildInfo(bool longForm)
{
    // The toolkit version really linked, not the one compiled against.
    wxString info = wxGetLibraryVersionInfo().GetVersionString();
    if (longForm)
    {
        info += "-" + wxPlatformInfo::Get().GetOperatingSystemFamilyName();
        info += "-Unicode build";
    }
    return info;
}

wxAboutDialogInfo BuildAboutInfo()
{
    wxAboutDialogInfo info;
    info.SetName("Dravix");
    info.SetVersion(kDravixVersion);
    mu::Parser parser;
    wxString description;
    description << GetBuildInfo(true) << "\n";
    description << "muParser version " << wxString(parser.GetVersion(mu::pviBRIEF)) << "\n";
    description << "OSC 1.0 messages and bundles over UDP: built-in codec\n";
    description << "VRPN client: built-in (VRPN wire protocol)\n";
    description << wxString::Format("Open Dynamics Engine %s", GetOdeVersionText()) << "\n";
    description << wxString::Format("MuJS %d.%d.%d: an embeddable Javascript interpreter ",
                                    JS_VERSION_MAJOR, JS_VERSION_MINOR, JS_VERSION_PATCH)
                << "\n";
    info.SetDescription(description);
    wxIcon icon;
    icon.CopyFromBitmap(MakeAboutPicture());
    info.SetIcon(icon);
    return info;
}

void DravixFrame::OnAbout(wxCommandEvent&)
{
    GetPrompter().ShowAbout(BuildAboutInfo(), nullptr);
}

void DravixFrame::OnAddView(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world)
        return;
    if (AddSimulationPage(world, wxString(), -1))
        world->SetModified();
    else
        wxLogger(wxLOG_Error, __FILE__, __LINE__, "DravixFrame::OnAddView", wxLOG_COMPONENT)
            .Log("%s", _("Unable to create 3D canvas"));
}

void DravixFrame::OnFullScreen(wxCommandEvent&)
{
    if (m_fullScreen)
        LeaveFullScreen();
    else
        EnterFullScreen();
}

void DravixFrame::OnExitFullScreen(wxCommandEvent& event)
{
    // Outside full screen Escape is the focused control's (it cancels a grid edit):
    // the toolkit hands it on when the accelerator's command is not taken.
    if (!IsFullScreen())
    {
        event.Skip();
        return;
    }
    LeaveFullScreen();
}

void DravixFrame::OnRestoreLayout(wxCommandEvent&)
{
    if (m_defaultLayout.empty())
        return;
    m_manager.LoadPerspective(m_defaultLayout, true);
    m_manager.Update();
}

void DravixFrame::OnShowWorkspacePane(wxCommandEvent&)
{
    TogglePane(m_manager, "workspace_settings");
}

void DravixFrame::OnShowModelPane(wxCommandEvent&)
{
    TogglePane(m_manager, "file_settings");
}

void DravixFrame::OnShowMessagePane(wxCommandEvent&)
{
    TogglePane(m_manager, "message_pane");
}

void DravixFrame::OnClearMessages(wxCommandEvent&)
{
    if (m_messageView)
        m_messageView->Clear();
}

void DravixFrame::OnPageClose(wxAuiNotebookEvent& event)
{
    wxAuiNotebook* book = wxDynamicCast(event.GetEventObject(), wxAuiNotebook);
    if (!book)
        return;
    wxWindow* page = book->GetPage(event.GetSelection());
    if (CSimCanvas* view = dynamic_cast<CSimCanvas*>(page))
    {
        dynamic_world* world = view->GetWorld();
        if (!world)
            return;
        if (world->IsRunning())
        {
            event.Veto();
            return;
        }
        if (world->GetViewCount() > 1)
        {
            world->SetModified();
            CloseSimulationPage(view);
            // The workspace page may show this view's camera; once the notebook
            // has removed the page, show the view that takes its place.
            CallAfter([this] {
                if (m_objectPage == PAGE_WORKSPACE)
                    ShowWorkspaceProperties();
            });
            return;
        }
        SaveScriptIfModified();
        if (CloseSimulationPage(view))
        {
            s_closeAllPagesRequest = true;
            m_pageAndTreeRequest = true;
        }
        else
            event.Veto();
        return;
    }
    if (TEdit* editor = dynamic_cast<TEdit*>(page))
    {
        dynamic_world* world = GetCurrentWorld();
        // The page stays when its text could not be written.
        if (world && editor->HasUnsavedChanges() && !world->IsUntitled() && !world->SaveEditor(editor))
            event.Veto();
    }
}

void DravixFrame::OnPaneClose(wxAuiManagerEvent& event)
{
    // Instrument windows ask before they close; the side panes and tool bars just hide.
    event.Skip();
    dynamic_world* world = GetCurrentWorld();
    wxAuiPaneInfo* pane = event.GetPane();
    TInstrumentWindow* window = pane && world ? AsInstrumentWindow(pane->window) : nullptr;
    if (!window)
        return;
    wxString caption;
    {
        std::lock_guard<DataMutex> lock(world->GetDataMutex());
        if (TInstrumentRecord* record = window->FindRecord())
            caption = record->GetCaption();
    }
    if (GetPrompter().MessageBox(_("Are you sure you want to close ") + caption, "Dravix", wxYES_NO, this) != wxYES)
    {
        event.Veto();
        return;
    }
    // The window detaches its own pane: the manager must not close it again.
    event.Veto();
    world->SaveUndoState();
    world->SetModified();
    window->Close();
    RebuildModelTree(true);
    m_pageAndTreeRequest = true;
}

void DravixFrame::OnQuit(wxCommandEvent&)
{
    if (CloseSimulation())
        Destroy();
}

void DravixFrame::OnCloseWindow(wxCloseEvent&)
{
    if (CloseSimulation())
        Destroy();
}

bool DravixFrame::Layout()
{
    ++m_layoutCount;
    m_laidOutClientSize = GetClientSize();
    return wxFrame::Layout();
}

void DravixFrame::BeginPaneTransition()
{
    // Frozen, the toolkit paints nothing until the end; the size events of the menu
    // bar, status bar and full-screen changes are left to the one update at the end.
    Freeze();
    m_paneTransition = true;
}

void DravixFrame::EndPaneTransition()
{
    m_paneTransition = false;
    m_manager.Update();
    // Drawn again with what the layout moved, in the same pass.
    Refresh();
    Thaw();
}

void DravixFrame::OnManagedSize(wxSizeEvent&)
{
    // Taken before the pane manager, which lays the frame out and paints it at every
    // size event, and so does each notebook's own manager as the layout resizes it:
    // the view painted once per pane. Frozen, the screen is painted once, afterwards.
    // A size event that leaves the client size as the last layout had it, or that
    // comes within a transition, changes nothing on the screen.
    layoutRequest = true;
    if (m_paneTransition || m_laidOutClientSize == GetClientSize())
        return;
    Freeze();
    m_manager.Update();
    Thaw();
}

void DravixFrame::EnterFullScreen()
{
    if (m_fullScreen)
        return;
    const dvAppSettings& settings = GetAppSettings();
    m_timer.Stop();
    m_fullScreenLayout = m_manager.SavePerspective();
    m_fullScreenPosition = GetPosition();
    m_fullScreenClientSize = GetClientSize();
    m_fullScreenMaximized = IsMaximized();
    m_focusBeforeFullScreen = wxWindow::FindFocus();
    BeginPaneTransition();
    for (int i = 0; i < 3; ++i)
        m_fullScreenPaneShown[i] = m_manager.GetPane(kSidePanes[i]).IsShown();
    for (const char* name : {"workspace_settings", "message_pane", "file_settings"})
    {
        wxAuiPaneInfo& pane = m_manager.GetPane(name);
        if (pane.IsShown())
            pane.Hide();
    }
    if (!settings.fullscreenShowToolBar)
    {
        const char* bars[] = {"tbFile", "tbEdit", "tbObject", "tbTime", "tbSimulation", "tbPlay"};
        for (const char* name : bars)
            m_manager.GetPane(name).Hide();
        for (const char* name : bars)
            m_manager.DetachPane(GetToolBar(name));
        wxAuiPaneInfo& nav =
            m_manager.GetPane(GetSaveSolidTrajectory() ? "tbNavigationFull" : "tbNavigation");
        nav.Float().Show().FloatingPosition(GetNewWindowPosition());
        if (m_mainBook)
            m_mainBook->SetTabCtrlHeight(0);
    }
    m_statusBar->EnableClock(false);
    SetMenuBar(nullptr);
    SetStatusBar(nullptr);
    m_statusBar->Hide();

    int display = settings.fullScreenDisplay;
    const int here = wxDisplay::GetFromWindow(this);
    if (display < 0 || display >= static_cast<int>(wxDisplay::GetCount()))
        display = here;
    if (display >= 0 && display != here)
        Move(wxDisplay(display).GetGeometry().GetTopLeft());
    ShowFullScreen(true, wxFULLSCREEN_NOBORDER | wxFULLSCREEN_NOCAPTION);
    m_fullScreen = true;
    EndPaneTransition();
    KeepFocusShown();
    m_timer.Start(settings.timerIntervalMs, wxTIMER_CONTINUOUS);
}

void DravixFrame::LeaveFullScreen()
{
    if (!m_fullScreen)
        return;
    const dvAppSettings& settings = GetAppSettings();
    m_timer.Stop();
    BeginPaneTransition();
    ShowFullScreen(false, wxFULLSCREEN_ALL);
    m_fullScreen = false;
    SetMenuBar(m_menuBar);
    m_statusBar->Show();
    SetStatusBar(m_statusBar);
    m_statusBar->EnableClock(true);
    if (!settings.fullscreenShowToolBar)
    {
        wxAuiPaneInfo& nav =
            m_manager.GetPane(GetSaveSolidTrajectory() ? "tbNavigationFull" : "tbNavigation");
        nav.Float().Hide();
        AddToolBarPanes();
        if (m_mainBook)
            m_mainBook->SetTabCtrlHeight(-1);
    }
    const char* order[] = {"workspace_settings", "message_pane", "file_settings"};
    for (const char* name : order)
    {
        for (int i = 0; i < 3; ++i)
            if (wxString(kSidePanes[i]) == name && m_fullScreenPaneShown[i])
                m_manager.GetPane(name).Show();
    }
    if (m_fullScreenMaximized)
    {
        Move(m_fullScreenPosition);
        SetClientSize(m_fullScreenClientSize);
        Maximize(true);
    }
    else
    {
        Maximize(false);
        Move(m_fullScreenPosition);
        SetClientSize(m_fullScreenClientSize);
    }
    m_manager.LoadPerspective(m_fullScreenLayout, false);
    EndPaneTransition();
    m_timer.Start(settings.timerIntervalMs, wxTIMER_CONTINUOUS);
    if (wxWindow* before = m_focusBeforeFullScreen.get(); before && before->IsShownOnScreen())
        before->SetFocus();
    KeepFocusShown();
    layoutRequest = true;
}

void DravixFrame::OnMainPageChanged(wxAuiNotebookEvent& event)
{
    event.Skip();
    // After the notebook has settled: a change also comes while a page is removed.
    // A model being opened shows its page after its first picture (see OnIdle).
    const bool opening = m_openingModel;
    CallAfter([this, opening] {
        if (m_objectPage == PAGE_WORKSPACE && !opening)
            ShowWorkspaceProperties();
    });
}
