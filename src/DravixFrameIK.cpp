// Main window: the IK commands. A chain is built one step at a time from frames
// of geometries (base, nodes, effector, target); every step works on the last
// chain of the world's IK list, and the IK tool offers the next step.
#include "DravixFrame.h"
#include "dvFrameHelpers.h"

#include <wx/aui/auibar.h>
#include <wx/log.h>
#include <wx/treectrl.h>

#include "GLCanvas/dvVisibleCoord.h"
#include "MyTree3ModeltemData.h"
#include "dvPrompter.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvGeometry.h"
#include "objects/dvIK.h"

namespace
{
// A selected frame of a geometry (not of a solid), none otherwise.
TVisibleCoord* AsGeometryFrame(TVisibleObject* object)
{
    // The selection lookups pass their result straight in, so null has to be accepted here. The
    // kind test must come before the cast below, because static_cast checks nothing itself.
    if (!object || object->GetObjectKind() != VO_KIND_COORD)
        return nullptr;
    auto* frame = static_cast<TVisibleCoord*>(object);
    // A frame without an owner is refused just like one whose owner is dynamic, so callers have a
    // single null to test.
    return frame->GetOwner() && !frame->GetOwner()->IsDynamic() ? frame : nullptr;
}

} // namespace

// The position counts from 0, while GetSelectedByOrder in the node step is asked for 1 and 2. Null
// covers a missing world, an empty position and an object that is not a geometry frame.
TVisibleCoord* DravixFrame::GetSelectedGeometryFrame(int position) const
{
    dynamic_world* world = GetCurrentWorld();
    return world ? AsGeometryFrame(world->GetSelectedObject(position)) : nullptr;
}

bool DravixFrame::DoAddIkBase()
{
    dynamic_world* world = StoppedWorld(this);
    // These tests come before the dialog, so nobody is asked for a method when no chain can be
    // started. They fail without a message; only a refusal by AddIKChain is logged.
    if (!world || world->IsIKChainOpen() || world->GetSelectionCount(true) != 1)
        return false;
    TVisibleCoord* base = GetSelectedGeometryFrame(0);
    if (!base)
        return false;
    wxArrayString methods;
    methods.Add(wxGetTranslation("Cyclic Coordinate Descent (CCD)"));
    methods.Add(wxGetTranslation("Jacobian Methods"));
    // The answer is a position in the list above, 0 for CCD and 1 for Jacobian, and goes to
    // AddIKChain unchanged. Reordering the Add calls would therefore change which method a choice
    // selects.
    const int method = GetPrompter().SingleChoice(wxGetTranslation("Select IK Method"),
                                                  wxGetTranslation("Inverse Dynamics selector"), methods, 0, this);
    if (method < 0)
        return false;
    if (!world->AddIKChain(base, method))
    {
        wxLogError("%s", wxGetTranslation("Error adding IK"));
        return false;
    }
    RebuildModelTree(true);
    return true;
}

bool DravixFrame::DoAddIkNode()
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return false;
    // The order of selection decides the roles: the object selected first becomes the first
    // argument of AddIKNode. With any count other than 2 both pointers stay null and end in the
    // same selection error.
    TVisibleObject* first = world->GetSelectionCount(true) == 2 ? world->GetSelectedByOrder(1) : nullptr;
    TVisibleObject* second = first ? world->GetSelectedByOrder(2) : nullptr;
    if (!first || !second || first->GetObjectKind() != VO_KIND_COORD || second->GetObjectKind() != VO_KIND_COORD)
    {
        wxLogError("%s", wxGetTranslation("IK Selection Error"));
        return false;
    }
    if (!world->AddIKNode(static_cast<TVisibleCoord*>(first), static_cast<TVisibleCoord*>(second)))
    {
        wxLogError("%s", wxGetTranslation("Error Adding IK Node!"));
        return false;
    }
    // Cleared only after success, so a refused pair stays selected for another try. Left selected,
    // the two frames would make the effector step refuse, since it wants exactly one object.
    world->ClearSelection();
    RebuildModelTree(true);
    return true;
}

// The effector and the target are both one selected geometry frame given to the
// world's step.
bool DravixFrame::DoAddIkEnd(bool (dynamic_world::*assign)(TVisibleCoord*), const char* error)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world || world->GetSelectionCount(true) != 1)
        return false;
    TVisibleCoord* frame = GetSelectedGeometryFrame(0);
    if (!frame)
        return false;
    // The step is a member pointer, so the effector and the target share every check and differ
    // only in this call and the error text.
    if (!(world->*assign)(frame))
    {
        wxLogError("%s", wxGetTranslation(error));
        return false;
    }
    world->ClearSelection();
    RebuildModelTree(true);
    return true;
}

bool DravixFrame::DoAddIkEffector() { return DoAddIkEnd(&dynamic_world::SetIKEffector, "Error Adding IK Effector!"); }
bool DravixFrame::DoAddIkTarget() { return DoAddIkEnd(&dynamic_world::SetIKTarget, "Error Adding IK Target!"); }

void DravixFrame::OnAddIkBase(wxCommandEvent&) { DoAddIkBase(); }
void DravixFrame::OnAddIkNode(wxCommandEvent&) { DoAddIkNode(); }
void DravixFrame::OnAddIkEffector(wxCommandEvent&) { DoAddIkEffector(); }
void DravixFrame::OnAddIkTarget(wxCommandEvent&) { DoAddIkTarget(); }

void DravixFrame::OnIkContextAction(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return;
    const int count = world->GetSelectionCount(true);
    if (count != 1 && count != 2)
        return;
    TVisibleCoord* first = GetSelectedGeometryFrame(0);
    // Null has two meanings here: one object is selected, or the second one is not a geometry
    // frame. The count test further down tells them apart.
    TVisibleCoord* second = count == 2 ? GetSelectedGeometryFrame(1) : nullptr;
    if (!first)
        return;
    if (!second)
    {
        // A second object that is not a geometry frame makes no step.
        if (count == 2)
            return;
        // One frame can serve as base, effector or target; the first step the world allows, in
        // this order, is taken. If it allows none, the command does nothing.
        if (world->CanAddIKBase())
            DoAddIkBase();
        else if (world->CanAddIKEffector())
            DoAddIkEffector();
        else if (world->CanAddIKTarget())
            DoAddIkTarget();
        return;
    }
    // The two pointers only prove that both objects are geometry frames. DoAddIkNode fetches the
    // pair again by selection order, which decides their roles.
    if (world->IsIKChainOpen())
        DoAddIkNode();
}

void DravixFrame::UpdateIkContextTool()
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || !m_tbObject)
        return;
    const char* text = nullptr;
    if (world->CanAddIKBase())
        text = "Start IK chain";
    else if (world->CanAddIKNode())
        text = "Create IK node";
    else if (world->CanAddIKEffector())
        text = "Assign IK Effector";
    else if (world->CanAddIKTarget())
        text = "Assign IK Target";
    // When no step is possible the tool keeps its last label.
    if (!text || !m_tbObject->FindTool(ID_IK_TOOL))
        return;
    const wxString label = wxGetTranslation(text);
    // Both texts must already match to skip the update; this spares the toolbar a repaint when the
    // offered step has not changed.
    if (m_tbObject->GetToolLabel(ID_IK_TOOL) == label && m_tbObject->GetToolShortHelp(ID_IK_TOOL) == label)
        return;
    m_tbObject->SetToolLabel(ID_IK_TOOL, label);
    m_tbObject->SetToolShortHelp(ID_IK_TOOL, label);
    m_tbObject->Refresh(false);
}

void DravixFrame::OnRemoveIkChain(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world || !m_tree || !world->GetIKManager())
        return;
    wxArrayTreeItemIds items;
    // The chain comes from the tree's selection, not from the objects selected in the world, and
    // exactly one item must be selected.
    if (m_tree->GetSelections(items) != 1)
        return;
    const auto* data = dynamic_cast<const MyTree3ModeltemData*>(m_tree->GetItemData(items[0]));
    if (!data || data->GetKind() != TREE_KIND_IK || data->GetIndex() < 0)
        return;
    TIKManager* chains = world->GetIKManager();
    const int index = data->GetIndex();
    // The index was stored in the tree item, so it is checked against the list as it is now: with
    // 3 chains, 0 to 2 pass and 3 is refused.
    if (index >= chains->GetCount())
        return;
    // Reset before the removal so that the current chain cannot name an entry that is gone.
    m_currentIK = -1;
    {
        // The chain's frames are read by the tick: keep it out while the chain goes.
        auto tick = world->WaitForTick();
        // The snapshot has to precede the removal, or undo would have no chain to bring back.
        world->SaveUndoState();
        chains->RemoveAt(index);
    }
    world->SetModified();
    RebuildModelTree(true);
}
