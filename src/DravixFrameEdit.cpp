// Main window: the Edit commands (undo, edit mode, cut, copy, paste, duplicate,
// delete). The world keeps the selection, the clipboard and the undo snapshots
// and performs each edit; these handlers choose the operation, keep the refresh
// timer and the simulation thread away from the model while it is replaced or
// cut down, and have the tree and the property pages follow.
#include "DravixFrame.h"
#include "dvFrameHelpers.h"

#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dvPrompter.h"
#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvSolidManager.h"

#include <wx/app.h>
#include <wx/intl.h>

#include <cstdio>
#include <vector>

namespace {

// The answer of the last Duplicate dialog (-1 after a cancel); shared by all
// simulations for the whole run.
long g_lastCopyCount = 1;

constexpr long kMaxCopies = 100;

// A selected object named by what survives a reload of the model: its kind and
// id (a frame by its owner and its own id, a constraint by its index).
struct SelectedRef
{
    int kind = VO_KIND_PLAIN;
    int id = -1;
    bool onSolid = false;
    int ownerId = -1;
    int order = 0;
};

std::vector<SelectedRef> SelectionRefs(dynamic_world& world)
{
    std::vector<SelectedRef> refs;
    const int n = world.GetSelectionCount(true);
    for (int i = 0; i < n; ++i)
    {
        TVisibleObject* o = world.GetSelectedObject(i);
        if (!o)
            continue;
        SelectedRef r;
        r.kind = o->GetObjectKind();
        r.order = o->GetSelectionOrder();
        if (auto* solid = dynamic_cast<TVisibleSolid*>(o))
            r.id = solid->GetId();
        else if (auto* g = dynamic_cast<TVisibleGeometry*>(o))
            r.id = g->GetGeometry() ? g->GetGeometry()->GetId() : -1;
        else if (auto* c = dynamic_cast<TVisibleCoord*>(o))
        {
            r.id = c->GetCoordId();
            r.onSolid = c->IsOnSolid();
            r.ownerId = c->GetOwner() ? c->GetOwner()->GetId() : -1;
        }
        else if (auto* k = dynamic_cast<TVisibleConstrain*>(o))
            r.id = k->GetIndex();
        if (r.id >= 0)
            refs.push_back(r);
    }
    return refs;
}

TVisibleObject* FindRef(dynamic_world& world, const SelectedRef& r)
{
    switch (r.kind)
    {
    case VO_KIND_SOLID:
        return world.GetSolidManager() ? world.GetSolidManager()->GetSolidById(r.id) : nullptr;
    case VO_KIND_GEOMETRY:
        return world.GetGeometryManager() ? world.GetGeometryManager()->GetGeometryById(r.id) : nullptr;
    case VO_KIND_CONSTRAINT:
        return world.GetConstrainManager() ? world.GetConstrainManager()->FindByIndex(r.id) : nullptr;
    case VO_KIND_COORD:
        if (r.onSolid)
            return world.GetSolidManager() ? world.GetSolidManager()->GetSolidCoord(r.ownerId, r.id) : nullptr;
        return world.GetGeometryManager() ? world.GetGeometryManager()->GetGeometryCoord(r.ownerId, r.id)
                                          : nullptr;
    default:
        return nullptr;
    }
}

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
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return;
    TimerPause pause(m_timer);
    // What the page shows is found again in the restored model by kind and id.
    const std::vector<SelectedRef> shown = SelectionRefs(*world);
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
    // The page never shows objects of the replaced model: the same objects of the
    // restored one, or the workspace when they are gone.
    for (const SelectedRef& r : shown)
        if (TVisibleObject* o = FindRef(*world, r))
            o->SetSelectionOrder(r.order);
    world->UpdateSelection();
    RebuildModelTree(true);
    UpdatePropertyPanel();
}

void DravixFrame::OnToggleEditMode(wxCommandEvent&)
{
    SetEditMode(!GetEditMode());
}

void DravixFrame::OnCut(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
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
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return;
    world->UpdateSelection();
    world->CopySelection();
}

void DravixFrame::OnPaste(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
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
    dynamic_world* world = StoppedWorld(this);
    if (!world)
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
