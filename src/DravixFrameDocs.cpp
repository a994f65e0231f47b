// Main window: opening, recovering, saving and closing simulations; view pages and
// recent files.
#include "DravixFrame.h"

#include <cstdlib>

#include "GLCanvas/dvSimCanvas.h"
#include "MyStatusBar.h"
#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dvMainNotebook.h"
#include "dvPrompter.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvFileUtil.h"
#include "platform/session_files.h"
#include "engine/dvDynamicsEngine.h"
#include "engine/dvEngineRegistry.h"
#include "utils/dvScriptEditor.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/propgrid/propgrid.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <iostream>

namespace {

// Restores the process's working folder when a file dialog is done.
class WorkingFolderGuard
{
public:
    WorkingFolderGuard() : m_folder(wxGetCwd()) {}
    ~WorkingFolderGuard() { wxSetWorkingDirectory(m_folder); }

private:
    wxString m_folder;
};

wxString NamePart(const wxString& path)
{
    return wxFileName(path).GetName();
}

// Model files are known by their full path: a name given relative to the folder the
// program started in means another file once the folder changes (a later start, a
// file dialog). Only the folder is put in front: "a/link/../m.drx" is the file the
// system opens through the link, which folding the dots away would change.
wxString FullPath(const wxString& path)
{
    if (path.empty() || wxIsAbsolutePath(path))
        return path;
    wxString rest = path;
    while (rest.StartsWith("./"))
        rest = rest.Mid(2);
    return wxGetCwd() + wxFileName::GetPathSeparator() + rest;
}

// A save writes a new file and renames it over the old one, which then goes whatever
// its permissions say: a file protected from writing, or written by someone else
// since it was read, is replaced only when the user says so.
bool MayReplace(wxWindow* parent, const wxString& path, bool changedOnDisk)
{
    wxString question;
    if (changedOnDisk)
        question = _("%s was changed on disk since it was opened.\nOverwrite it?");
    else if (session_files::IsWriteProtected(std::string(path.fn_str())))
        question = _("%s is write-protected.\nOverwrite it?");
    else
        return true;
    return GetPrompter().MessageBox(wxString::Format(question, path), "Dravix", wxYES_NO | wxICON_WARNING,
                                    parent) == wxYES;
}

bool g_refuseViewPages = false;

// Counts the modal dialogs on show. The recovery offer waits while one is: its answer
// may close the model that the question on show is about (the idle time that brings
// the offer also comes inside a dialog's own loop).
class ModalDialogs : public wxModalDialogHook
{
public:
    static int Open() { return Get().m_open; }
    static void Watch() { Get(); }

private:
    ModalDialogs() { Register(); }
    static ModalDialogs& Get()
    {
        static ModalDialogs hook;
        return hook;
    }
    int Enter(wxDialog*) override
    {
        ++m_open;
        return wxID_NONE;
    }
    void Exit(wxDialog*) override
    {
        if (m_open > 0)
            --m_open;
    }
    int m_open = 0;
};

} // namespace

bool DravixFrame::MayReplaceFile(const wxString& path, bool changedOnDisk)
{
    return MayReplace(this, path, changedOnDisk);
}

// Counted from the frame's start: a dialog already open when the first offer comes
// must hold it back too.
void DravixFrame::WatchModalDialogs() { ModalDialogs::Watch(); }

namespace
{

int PriorityFromCode(int code)
{
    if (code == 0)
        return 0;
    if (code == 1)
        return 50;
    return 100;
}

} // namespace

dynamic_world* DravixFrame::GetCurrentWorld() const
{
    if (!m_mainBook)
        return nullptr;
    for (size_t i = 0; i < m_mainBook->GetPageCount(); ++i)
    {
        if (CSimCanvas* view = dynamic_cast<CSimCanvas*>(m_mainBook->GetPage(i)))
            return view->GetWorld();
    }
    return nullptr;
}

CSimCanvas* DravixFrame::GetCurrentCanvas() const
{
    if (!m_mainBook)
        return nullptr;
    const int selected = m_mainBook->GetSelection();
    if (selected != wxNOT_FOUND)
    {
        if (CSimCanvas* view = dynamic_cast<CSimCanvas*>(m_mainBook->GetPage(selected)))
            return view;
    }
    for (size_t i = 0; i < m_mainBook->GetPageCount(); ++i)
    {
        if (CSimCanvas* view = dynamic_cast<CSimCanvas*>(m_mainBook->GetPage(i)))
            return view;
    }
    return nullptr;
}

wxString DravixFrame::WorldTitleForFrame(dynamic_world* world) const
{
    wxString title = world->GetFileTitle();
    if (!world->IsUntitled())
        title = NamePart(title);
    if (world->IsRecovered())
        title = wxString::Format(_("%s (recovered)"), title);
    if (world->IsModified())
        title = "*" + title;
    return title;
}

void DravixFrame::OnNewSimulation(wxCommandEvent&)
{
    OpenSimulation(wxString(), 1, false);
}

void DravixFrame::OnOpenSimulation(wxCommandEvent&)
{
    if (HasSimulation())
        return;
    m_shownModified = false;
    WorkingFolderGuard guard;
    const wxString path = GetPrompter().FileSelector(
        _("Open  Simulation File"), m_simulationFolder, wxString(), ".drx",
        _("Simulation Object File|*") + ".drx", wxFD_OPEN | wxFD_FILE_MUST_EXIST, this);
    if (!path.empty())
        OpenSimulation(path, -1, false);
}

void DravixFrame::OnOpenMRFile(wxCommandEvent& event)
{
    const int position = event.GetId() - kRecentFileFirstId;
    if (position < 0 || position >= static_cast<int>(m_recentFiles.size()))
        return;
    const wxString path = m_recentFiles[position];
    if (wxFileName::FileExists(path))
    {
        if (!OpenSimulation(path, -1, false))
            wxLogError(_("Unable to load simulation file"));
    }
    else
        wxLogError(_("Unable to find %s"), path);
}

bool DravixFrame::OpenFile(const wxString& path)
{
    // Whatever is wrong with the path, OpenSimulation says it, as for File > Open.
    if (HasSimulation())
        return false;
    return OpenSimulation(path, -1, false);
}

bool DravixFrame::AddToRecentFiles(const wxString& given)
{
    const wxString path = FullPath(given);
    if (!wxFileName::FileExists(path))
        return false;
    if (m_recentFiles.Index(path, true) != wxNOT_FOUND)
        return true;
    if (m_recentFiles.size() > kRecentFileMax - 1)
        m_recentFiles.RemoveAt(0);
    m_recentFiles.Add(path);
    RebuildRecentFilesMenu();
    return true;
}

void DravixFrame::RebuildRecentFilesMenu()
{
    if (!m_recentMenu)
        return;
    while (m_recentMenu->GetMenuItemCount() > 0)
        m_recentMenu->Destroy(m_recentMenu->FindItemByPosition(0));
    for (size_t i = 0; i < m_recentFiles.size() && i < static_cast<size_t>(kRecentFileMax); ++i)
        m_recentMenu->Append(kRecentFileFirstId + static_cast<int>(i), m_recentFiles[i], wxString(),
                             wxITEM_NORMAL);
}

void DravixFrame::DiscardWorld(dynamic_world* world, bool created)
{
    if (!world)
        return;
    if (created)
        world->Close();
    delete world;
}

bool DravixFrame::OpenSimulation(const wxString& given, int engineId, bool recovery)
{
    if (HasSimulation())
        return false;
    WatchModalDialogs();
    // Its page changes leave the workspace page to the open's own refresh.
    m_openingModel = true;
    struct OpeningEnds
    {
        bool& flag;
        ~OpeningEnds() { flag = false; }
    } openingEnds{m_openingModel};
    const wxString path = FullPath(given);
    wxBusyCursor busy;
    const bool newModel = path.empty();
    m_shownModified = false;
    if (!newModel)
    {
        const wxString unreadable = DescribeUnreadableFile(path);
        if (!unreadable.empty())
        {
            if (!recovery)
                wxLogError(_("Unable to open simulation file %s : %s"), path, unreadable);
            return false;
        }
        m_statusBar->ShowGauge(true);
    }

    const dvAppSettings& settings = GetAppSettings();
    dynamic_world* world =
        new dynamic_world(this, !settings.useFastClock, settings.tryRtSimulation, engineId);
    if (!world->Create())
    {
        if (!recovery)
            wxLogError(_("Unable to create dynamic system!"));
        m_statusBar->ShowGauge(false);
        DiscardWorld(world, false);
        return false;
    }

    int viewCount = 1;
    const bool loaded = recovery ? world->Recover(path, &viewCount, m_statusBar->GetGauge())
                                 : world->Load(path, &viewCount, m_statusBar->GetGauge(), false);
    if (!loaded)
    {
        // The reason in the same message: a dialog shows the last message first.
        if (!recovery)
        {
            // The dialog's main text is the first line of the last message, shortened
            // to the window: the place in the file comes before the long path.
            wxString head = _("Unable to load simulation file!");
            if (world->GetLoadErrorLine() > 0)
                head = wxString::Format(_("Unable to load simulation file %s: error at line %d, column %d"),
                                        wxFileName(path).GetFullName(), world->GetLoadErrorLine(),
                                        world->GetLoadErrorColumn());
            wxLogError("%s\n%s", head, world->GetLoadError());
        }
        m_statusBar->ShowGauge(false);
        DiscardWorld(world, true);
        return false;
    }
    if (!recovery)
    {
        m_statusBar->ShowGauge(false);
        AddToRecentFiles(path);
    }
    // A recovered model's views are in its recovery file, which is its own now.
    const wxString viewSource = recovery ? world->GetAutosavePath() : path;

    world->SetWorkerPriority(PriorityFromCode(settings.workerPriority));

    if (!AddSimulationPage(world, viewSource, 0))
    {
        wxLogError(_("Unable to create 3D canvas"));
        m_statusBar->ShowGauge(false);
        // The page was not made: nothing shows the world any more. A recovery file the
        // world took over is left for another try, not removed with the world.
        if (recovery)
            world->GiveBackRecoveryFile(path);
        world->RemoveAllViews();
        DiscardWorld(world, true);
        return false;
    }
    if (!world->RunWorker())
    {
        wxLogError(_("Unable to start dynamic engine"));
        m_statusBar->ShowGauge(false);
        return false;
    }

    UpdateTitle();

    int failedViews = 0;
    if (viewCount > 1)
    {
        for (int i = 1; i < viewCount; ++i)
        {
            if (!AddSimulationPage(world, wxString(), -1))
            {
                wxLogError(_("Unable to create 3D canvas"));
                ++failedViews;
            }
        }
        world->LoadViewSettings(viewSource);
    }

    if (failedViews == 0 && !newModel)
    {
        const wxString layout = world->GetDockLayout();
        if (!layout.empty() && LayoutUsable(layout, world->GetFileName()))
            m_manager.LoadPerspective(layout, true);
        else if (!layout.empty() && !m_defaultLayout.empty())
            m_manager.LoadPerspective(m_defaultLayout, true);
        const wxString book = world->GetBookLayout();
        if (!book.empty())
            LoadMainBookLayout(book);
        if (m_mainBook->GetPageCount() > 0)
            m_mainBook->SetSelection(0);
        m_manager.Update();
    }

    m_statusBar->ShowGauge(false);
    ShowSimulationParameters();
    if (m_workspaceBook)
        m_workspaceBook->SetSelection(m_workspaceBook->GetPageIndex(m_objectGrid));
    m_statusBar->SetLampGreen();

    const int realEngineId = world->GetEngine() ? world->GetEngine()->GetEngineId() : 0;
    SetStatusText(GetEngineLabel(realEngineId), 0);

    if (world->GetVersion() != kDravixVersion)
    {
        m_manager.LoadPerspective(m_defaultLayout, true);
        m_manager.Update();
        world->SetModified();
    }
    layoutRequest = true;

    if (newModel && settings.createGroundAuto)
        world->AddGround();
    ShowSimulationParameters();
    // Once, with the model complete (a large model's tree takes a while); the page
    // follows at idle time.
    RebuildModelTree(true);
    refreshRequest = true;
    m_pageAfterFirstPicture = true;

    // Nothing of the model's own runs before the window shows and the user agreed.
    if (world->NeedsFileConsent() ||
        (!world->GetScriptName().empty() && (world->GetScriptBefore() || world->GetScriptAfter())))
        CallAfter([this, world] { OfferModelFile(world); });
    return true;
}

void DravixFrame::RefuseViewPages(bool refuse) { g_refuseViewPages = refuse; }

bool DravixFrame::AddSimulationPage(dynamic_world* world, const wxString& path, int viewIndex)
{
    if (!world || !m_mainBook || g_refuseViewPages)
        return false;
    CSimCanvas* view = new CSimCanvas(this, GetClientAreaOrigin(), m_mainBook->GetClientSize(),
                                      wxBORDER_NONE | wxWANTS_CHARS, "New Simulation");
    view->SetMainFrame(this);
    view->SetWorld(world);

    wxString caption = NamePart(world->GetFileTitle());
    if (caption.empty())
        caption = _("New Simulation");
    m_mainBook->AddPage(view, caption, false);
    const size_t last = m_mainBook->GetPageCount() - 1;
    m_mainBook->SetSelection(last);
    m_mainBook->SetPageToolTip(last, world->GetShortTitle());
    if (m_mainBook->GetPageCount() == 2)
    {
        m_mainBook->Split(0, wxLEFT);
        m_mainBook->Split(1, wxRIGHT);
    }
    if (!path.empty())
        view->LoadViewSettings(path, viewIndex);
    UpdatePageTitles();
    return true;
}

void DravixFrame::UpdatePageTitles()
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || !m_mainBook)
        return;
    wxString name = NamePart(world->GetFileTitle());
    if (world->IsModified())
        name = "*" + name;
    for (size_t i = 0; i < m_mainBook->GetPageCount(); ++i)
    {
        wxWindow* page = m_mainBook->GetPage(i);
        if (dynamic_cast<CSimCanvas*>(page))
        {
            m_mainBook->SetPageText(i, name);
            m_mainBook->SetPageToolTip(i, world->GetFileTitle());
        }
        else if (dynamic_cast<TEdit*>(page))
            m_mainBook->SetPageText(i, name + ".js");
    }
}

wxArrayString DravixFrame::FindRecoveryFiles()
{
    wxArrayString files;
    const wxString temp = GetTempFolder();
    if (temp.empty())
        return files;
    for (const std::string& f : session_files::FindOrphanRecoveryFiles(std::string(temp.fn_str())))
        files.Add(wxString(f.c_str(), *wxConvFileName));
    return files;
}

void DravixFrame::RecoverLastSession()
{
    // Once answered, the offer is settled for this run. Unanswered (the box closed, or
    // the open model not given up), it comes again once no model is open.
    if (m_recoveryAnswered || IsBeingDeleted())
        return;
    if (ModalDialogs::Open() > 0)
    {
        m_recoveryRequest = true;
        return;
    }
    // The newest file that no running copy owns; the others wait for later starts.
    const wxArrayString files = FindRecoveryFiles();
    if (files.empty())
        return;
    const wxString recovery = files[0];
    const int answer = GetPrompter().MessageBox(
        wxString::Format(_("%s has stopped working.\nTry to Recover last session?"), "Dravix"),
        "Dravix", wxYES_NO, this);
    if (answer == wxNO)
    {
        m_recoveryAnswered = true;
        wxRemoveFile(recovery);
    }
    else if (answer == wxYES)
    {
        // The model open (one named on the command line) gives way first; with changes
        // the user is asked, and Cancel keeps it and the offer.
        m_recoveryAnswered = true;
        if (HasSimulation() && !CloseSimulation())
        {
            m_recoveryAnswered = false;
            return;
        }
        // The recovered model takes the file over as its own recovery file, kept until
        // the model is saved; a failed attempt leaves it for a later start.
        if (OpenSimulation(recovery, -1, true))
        {
            std::cout << "Loading recovery file" << std::endl;
            UpdateTitle();
        }
    }
    m_statusBar->ShowGauge(false);
}

void DravixFrame::NoteNoModelOpen()
{
    if (!m_recoveryAnswered)
        m_recoveryRequest = true;
}

bool DravixFrame::DoSave()
{
    bool result = false;
    if (dynamic_world* world = GetCurrentWorld())
    {
        if (world->IsCalculating())
            return false;
        if (world->IsUntitled())
            return FileSaveAs();
        // A recovered model's content may not be its file's: where it goes is asked,
        // the file it came from offered.
        if (world->IsRecovered())
            return FileSaveAs(world->GetFileName());
        if (!MayReplace(this, world->GetFileTitle(), world->IsFileChangedOnDisk()))
            return false;
        world->SetLayouts(m_manager.SavePerspective(), SaveMainBookLayout());
        if (world->Save(wxString(), false))
        {
            std::cout << _("Saving ") << world->GetFileTitle() << std::endl;
            result = true;
        }
        else
            wxLogError(_("Error saving simulation file"));
    }
    UpdateTitle();
    return result;
}

bool DravixFrame::FileSaveAs(const wxString& offered)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsCalculating())
        return false;
    bool result = false;
    WorkingFolderGuard guard;
    const wxFileName offeredName(offered);
    wxString path = GetPrompter().FileSelector(
        _("Save Simualtion file"), offered.empty() ? m_simulationFolder : offeredName.GetPath(),
        offeredName.GetFullName(), ".drx", _("Simulation File|*") + ".drx", wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
        this);
    if (!path.empty())
    {
        if (wxFileName(path).GetExt().empty())
            path += ".drx";
        // The model's own file (a recovered model's) may have changed since it was read.
        const bool ownFile = !world->IsUntitled() && wxFileName(path).SameAs(wxFileName(world->GetFileName()));
        if (!MayReplace(this, path, ownFile && world->IsFileChangedOnDisk()))
        {
            UpdateTitle();
            return false;
        }
        TEdit* editor = nullptr;
        if (!world->GetScriptName().empty())
        {
            DoOpenScript(false);
            editor = GetScriptEditor();
        }
        world->SetLayouts(m_manager.SavePerspective(), SaveMainBookLayout());
        if (world->Save(path, false))
        {
            std::cout << _("Saving ") << world->GetFileTitle() << std::endl;
            AddToRecentFiles(world->GetFileTitle());
            UpdatePageTitles();
            // The tree's root is named for the file.
            treeRebuildRequest = true;
            if (editor)
                world->SaveEditor(editor);
            result = true;
        }
        else
            wxLogError(_("Error saving simulation file"));
    }
    UpdateTitle();
    return result;
}

namespace
{
int g_closeWaitMs = DravixFrame::kCloseWaitMs;
// The worker is still inside a step: the world cannot be deleted nor its thread
// joined, so quitting leaves the process at once, past every destructor.
void QuitAtOnce(int code) { std::_Exit(code); }
void (*g_quitNow)(int) = QuitAtOnce;
} // namespace

void DravixFrame::SetCloseWait(int milliseconds, void (*quitNow)(int))
{
    g_closeWaitMs = milliseconds > 0 ? milliseconds : kCloseWaitMs;
    g_quitNow = quitNow ? quitNow : QuitAtOnce;
}

bool DravixFrame::CheckForClosing(dynamic_world* world)
{
    if (!world)
        return true;
    const bool wasRunning = world->IsRunning();
    if (wasRunning)
        world->Stop();
    // Everything below waits for the tick in progress: a step that does not return
    // (a model script looping in it) would hold the close for good.
    if (!world->WaitForTickFor(g_closeWaitMs))
    {
        const bool written = world->WriteRecoveryFile();
        wxString text = wxString::Format(
            _("The simulation does not return from its step after %d s: the model's script (or the engine) "
              "does not return.\n"),
            g_closeWaitMs / 1000);
        text += written ? wxString::Format(_("The model was written to the recovery file %s; it is offered at "
                                             "the next start.\n"),
                                           world->GetAutosavePath())
                        : wxString(_("The recovery file could not be written.\n"));
        text += _("Quit Dravix now?");
        wxLogError("%s", text);
        if (GetPrompter().MessageBox(text, "Dravix", wxYES_NO | wxICON_ERROR, this) == wxYES)
        {
            SaveSettings();
            SaveWindowPlacement();
            g_quitNow(0);
        }
        return false;
    }

    TEdit* editor = GetScriptEditor();
    if (editor && editor->HasUnsavedChanges())
    {
        const int answer = GetPrompter().MessageBox(_("Save current script"), "Dravix",
                                                    wxYES_NO | wxCANCEL, this);
        if (answer == wxCANCEL)
            return false;
        // Text that could not be written is not thrown away with the model.
        if (answer == wxYES && !world->SaveEditor(editor))
        {
            if (wasRunning)
                world->Start();
            return false;
        }
    }
    if (world->IsModified())
    {
        const int answer = GetPrompter().MessageBox(_("Save ") + world->GetFileTitle(), "Dravix",
                                                    wxYES_NO | wxCANCEL, this);
        if (answer == wxCANCEL)
            return false;
        if (answer == wxYES && !DoSave())
        {
            wxLogError(_("Error saving simulation file"));
            if (wasRunning)
                world->Start();
            return false;
        }
    }
    return true;
}

void DravixFrame::DeleteAllMainPages()
{
    if (!m_mainBook)
        return;
    while (m_mainBook->GetPageCount() > 0)
        m_mainBook->DeletePage(0);
}

bool DravixFrame::CloseSimulation()
{
    dynamic_world* world = GetCurrentWorld();
    if (!CheckForClosing(world))
        return false;
    if (world)
    {
        ReleaseWorld(world);
        // The refresh timer shows no world's time now: the closed one's must not stay.
        if (m_timeText)
            m_timeText->Clear();
    }
    ClearRunDisplays();
    UpdateTitle();
    SaveSettings();
    SaveWindowPlacement();
    NoteNoModelOpen();
    treeRebuildRequest = true;
    ShowSimulationParameters();
    ShowSelectionProperties();
    return true;
}

void DravixFrame::ReleaseWorld(dynamic_world* world)
{
    // The thread first: no step reaches a view or a window once they start to go.
    world->Close();
    // The views leave the world's list (under its mutex) before their pages go.
    world->RemoveAllViews();
    DeleteAllMainPages();
    world->CloseAllWindows();
    CloseInstrumentWindows();
    delete world;
    m_targetList.reset();
}

void DravixFrame::ReleaseWorldUnasked(dynamic_world* world)
{
    world->Stop();
    if (!world->WaitForTickFor(g_closeWaitMs))
    {
        // The step does not return: neither the thread nor the world can go, and the
        // window cannot stay; the model is kept as a close that waited keeps it.
        // (Where the quit returns, in tests, the release below waits for the step.)
        world->WriteRecoveryFile();
        g_quitNow(0);
    }
    // Unsaved changes the user was not asked about are offered at the next start.
    if (world->IsModified())
        world->KeepRecoveryFile();
    ReleaseWorld(world);
    ClearModelTree();
}

bool DravixFrame::CloseSimulationPage(CSimCanvas* page)
{
    if (!page)
        return false;
    dynamic_world* world = page->GetWorld();
    if (!world || world->GetViewCount() < 2)
        return CloseWorld(world);
    world->RemoveView(page);
    // The page outlives this call (the notebook destroys it later) and must not
    // reach the world once that is deleted with its last view.
    page->DetachWorld();
    return true;
}

bool DravixFrame::CloseWorld(dynamic_world* world)
{
    if (!world || !CheckForClosing(world))
        return false;
    world->Close();
    world->CloseAllWindows();
    world->RemoveAllViews();
    // The pages close afterwards: none may reach the deleted world.
    if (m_mainBook)
    {
        for (size_t i = 0; i < m_mainBook->GetPageCount(); ++i)
        {
            CSimCanvas* view = dynamic_cast<CSimCanvas*>(m_mainBook->GetPage(i));
            if (view && view->GetWorld() == world)
                view->DetachWorld();
        }
    }
    CloseInstrumentWindows();
    delete world;
    ClearRunDisplays();
    UpdateTitle();
    ClearModelTree();
    ShowDefaultSimulationParameters();
    NoteNoModelOpen();
    return true;
}

wxString DravixFrame::MainPageKey(wxWindow* page) const
{
    if (auto* view = dynamic_cast<CSimCanvas*>(page))
    {
        dynamic_world* world = view->GetWorld();
        const int index = world ? world->GetViewIndex(view) : -1;
        return index < 0 ? wxString() : wxString::Format("view%d", index);
    }
    if (dynamic_cast<TEdit*>(page))
        return "script";
    return wxString();
}

wxString DravixFrame::SaveMainBookLayout()
{
    auto* book = dynamic_cast<dvMainNotebook*>(m_mainBook);
    if (!book)
        return wxString();
    return book->SaveLayout([this](wxWindow* page) { return MainPageKey(page); });
}

bool DravixFrame::LoadMainBookLayout(const wxString& layout)
{
    auto* book = dynamic_cast<dvMainNotebook*>(m_mainBook);
    return book && book->LoadLayout(layout, [this](wxWindow* page) { return MainPageKey(page); });
}

void DravixFrame::ClearRunDisplays()
{
    // Nothing of a closed model may stay on show for the next one: the refresh
    // timer fills these again from the next model's world.
    SetStatusText(_("Ready"), 1);
    if (m_statusBar)
        m_statusBar->ShowLamp(false);
    for (wxTextCtrl* text : {m_timeText, m_fullTimeText})
        if (text)
            text->ChangeValue(wxString());
    for (wxSlider* slider : {m_timeFrameSlider, m_fullFrameSlider})
    {
        if (!slider)
            continue;
        slider->SetValue(0);
        slider->SetRange(0, 0);
    }
    m_shownRunState = false;
    SetStartStopPictures(false, true);
}

void DravixFrame::OnCloseSimulation(wxCommandEvent&)
{
    CloseSimulation();
}

void DravixFrame::OnSave(wxCommandEvent&)
{
    DoSave();
}

void DravixFrame::OnSaveAs(wxCommandEvent&)
{
    FileSaveAs();
}
