// Main window: the Edit commands (undo, edit mode, cut, copy, paste, duplicate,
// delete). The world keeps the selection, the clipboard and the undo snapshots
// and performs each edit; these handlers choose the operation, keep the refresh
// timer and the simulation thread away from the model while it is replaced or
// cut down, and have the tree and the property pages follow.
#include "DravixFrame.h"

#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dvPrompter.h"
#include "dyna_system/dyna_world.h"

#include <wx/app.h>
#include <wx/intl.h>

#include <cstdio>

namespace {

// The answer of the last Duplicate dialog (-1 after a cancel); shared by all
// simulations for the whole run.
long g_lastCopyCount = 1;

constexpr long kMaxCopies = 100;

// Stops the refresh timer for the life of the guard and starts it again with its
// interval when it ran, so that no timer tick reaches a model being replaced.
class TimerPause
{
public:
    explicit TimerPause(wxTimer& timer) : m_timer(timer), m_interval(timer.GetInterval()), m_ran(timer.IsRunning())
    {
        if (m_ran)
            m_timer.Stop();
    }
    ~TimerPause()
    {
        if (m_ran)
            m_timer.Start(m_interval, wxTIMER_CONTINUOUS);
    }
    TimerPause(const TimerPause&) = delete;
    TimerPause& operator=(const TimerPause&) = delete;

private:
    wxTimer& m_timer;
    int m_interval;
    bool m_ran;
};

} // namespace

long DravixFrame::GetLastCopyCount()
{
    return g_lastCopyCount;
}

void DravixFrame::OnUndo(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning())
        return;
    TimerPause pause(m_timer);
    {
        // A tick that began before the run stopped ends before anything changes.
        auto tick = world->WaitForTick();
        ResetSelectionState();
    }
    if (wxTheApp)
        wxTheApp->Yield(false);
    // The waiting events may have closed the simulation.
    if (GetCurrentWorld() != world || world->IsRunning())
        return;
    if (world->GetUndoCount() > 0 && !world->Undo())
    {
        // The world kept the model and the snapshot and logged the reason.
        std::fputs(wxString(_("Undo error.\n")).utf8_str(), stdout);
        std::fflush(stdout);
    }
    SyncInstrumentWindows();
}

void DravixFrame::OnToggleEditMode(wxCommandEvent&)
{
    SetEditMode(!GetEditMode());
}

void DravixFrame::OnCut(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning())
        return;
    world->UpdateSelection();
    if (world->HasSelection())
    {
        auto tick = world->WaitForTick();
        world->CutSelection();
    }
    world->UpdateSelection();
    RebuildModelTree(true);
    refreshRequest = true;
    ShowWorkspaceProperties();
}

void DravixFrame::OnCopy(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning())
        return;
    world->UpdateSelection();
    world->CopySelection();
}

void DravixFrame::OnPaste(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning())
        return;
    world->UpdateSelection();
    {
        auto tick = world->WaitForTick();
        world->Paste(1);
    }
    RebuildModelTree(true);
}

void DravixFrame::OnDuplicate(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning())
        return;
    world->UpdateSelection();
    const long answer = GetPrompter().GetNumber(_("Enter number of copies"), wxString(), _("Duplicate Objects"),
                                                g_lastCopyCount, 0, kMaxCopies, this);
    g_lastCopyCount = answer;
    if (answer > 0)
    {
        auto tick = world->WaitForTick();
        if (GetAppSettings().useExtendedPaste)
            world->DuplicateSelection(static_cast<int>(answer));
        else
            world->Paste(static_cast<int>(answer));
    }
    RebuildModelTree(true);
}

void DravixFrame::OnDelete(wxCommandEvent& event)
{
    dynamic_world* world = GetCurrentWorld();
    // The object lists are the simulation thread's while the world runs.
    if (!world || world->IsRunning())
        return;
    TimerPause pause(m_timer);
    if (IsIKItemSelected())
    {
        // The Remove IK Chain command, wherever it is handled.
        wxCommandEvent remove(wxEVT_MENU, ID_REMOVE_IK_CHAIN);
        remove.SetEventObject(event.GetEventObject());
        GetEventHandler()->ProcessEvent(remove);
    }
    else if (IsHeightMapItemSelected())
    {
        auto tick = world->WaitForTick();
        world->RemoveHeightMap();
        // The terrain item would name a map that is gone.
        treeRebuildRequest = true;
    }
    else
    {
        world->UpdateSelection();
        if (world->HasSelection())
        {
            auto tick = world->WaitForTick();
            world->DeleteSelection();
        }
        RebuildModelTree(true);
        refreshRequest = true;
        ShowWorkspaceProperties();
    }
    SyncInstrumentWindows();
    ResetSelectionState();
}
