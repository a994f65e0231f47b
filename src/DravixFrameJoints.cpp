// Main window: the commands that join bodies. Add Joint and Add Constraint offer
// the kinds the physics engine can build for the selected frames, let the user
// pick one with the placement options, and ask the world to create it; Reset
// constraint gives the selected constraint the engine's defaults back.
#include "DravixFrame.h"
#include "dvFrameHelpers.h"

#include "dvPrompter.h"
#include "dyna_system/dyna_world.h"
#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "engine/dvDynamicsEngine.h"
#include "objects/dvConstrain.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvGeometry.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The list positions picked at the last successful add; shared by all simulations.
int g_lastJointChoice = 0;
int g_lastConstraintChoice = 0;

wxArrayString KindNames(const std::vector<int>& kinds)
{
    wxArrayString names;
    for (int kind : kinds)
        names.Add(GetConstrainTypeName(kind));
    return names;
}


void PrintLine(const wxString& text)
{
    std::fputs((text + "\n").utf8_str(), stdout);
    std::fflush(stdout);
}

bool OnSolid(const TVisibleCoord* coord)
{
    const TGeometry* owner = coord ? coord->GetOwner() : nullptr;
    return owner && owner->IsDynamic();
}

// Lets the user pick one of the kinds, with the placement options, and builds it
// through `add`; null when the pick is cancelled or the build fails (logged under
// `handler`). The pick starts at `lastChoice`, which keeps a successful one.
template <class Add>
TVisibleConstrain* PickAndAddJoint(wxWindow* parent, dynamic_world* world, const std::vector<int>& kinds,
                                   int& lastChoice, const wxString& title, const wxString& prompt,
                                   const char* handler, Add add)
{
    if (!kinds.empty() && lastChoice >= static_cast<int>(kinds.size()))
        lastChoice = 0;
    bool move = world->GetMoveBody(), rotate = world->GetRotateBody(), keep = world->GetKeepPlace();
    const int choice =
        GetPrompter().ChooseJoint(parent, KindNames(kinds), lastChoice, title, prompt, move, rotate, keep);
    if (choice < 0 || choice >= static_cast<int>(kinds.size()))
        return nullptr;
    TVisibleConstrain* added = add(kinds[choice], move, rotate, keep);
    if (!added)
    {
        LogCommandError(handler, _("Error adding joint ") + GetConstrainTypeName(kinds[choice]));
        return nullptr;
    }
    lastChoice = choice;
    return added;
}

} // namespace

int DravixFrame::GetLastJointChoice()
{
    return g_lastJointChoice;
}

int DravixFrame::GetLastConstraintChoice()
{
    return g_lastConstraintChoice;
}

void DravixFrame::OnAddJoint(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning() || !world->IsJointSelectionValid(true) || !world->GetConstrainManager())
        return;
    bool bothGeometries = false;
    TVisibleCoord* first = world->GetJointBody(true, bothGeometries);
    TVisibleCoord* second = world->GetJointBody(false, bothGeometries);
    if (first && second && first->GetOwner() == second->GetOwner())
    {
        const wxString text = _("Joint Error : Invalid coord selection.");
        LogCommandError("DravixFrame::OnAddJoint", text);
        PrintLine(text);
        return;
    }
    const int n = (first && second) ? 2 : 1;
    std::vector<int> kinds;
    world->GetConstrainManager()->GetJointTypes(kinds, n);
    if (kinds.empty())
    {
        const t_dynamics_engine* engine = world->GetEngine();
        PrintLine(_("No joint found in current dynamics engine : ") + (engine ? engine->GetName() : wxString()));
        return;
    }
    const wxString title = n == 1 ? _("Joint between body and World") : _("Joint between two bodies");
    TVisibleConstrain* added = PickAndAddJoint(
        this, world, kinds, g_lastJointChoice, title, _("Select one joint"), "DravixFrame::OnAddJoint",
        [&](int kind, bool move, bool rotate, bool keep) {
            return world->AddJoint(first, n == 2 ? second : nullptr, kind, move, rotate, keep);
        });
    if (!added)
        return;
    ShowConstraintProperties(added);
    m_pageAndTreeRequest = true;
}

void DravixFrame::OnAddConstraint(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning() || !world->GetConstrainManager())
        return;
    std::vector<TVisibleCoord*> coords;
    world->GetSelectedCoords(coords);
    // Orders held by other kinds of object leave gaps in the list.
    coords.erase(std::remove(coords.begin(), coords.end(), nullptr), coords.end());
    if (coords.empty())
    {
        world->GetSelectedConstraintCoords(coords);
        coords.erase(std::remove(coords.begin(), coords.end(), nullptr), coords.end());
    }
    if (coords.empty())
        return;
    if (!OnSolid(coords.front()))
    {
        wxLogMessage("%s", _("The first coord must be attached to a solid object"));
        return;
    }
    std::vector<int> kinds;
    world->GetConstrainManager()->GetConstraintTypes(kinds, static_cast<int>(coords.size()));
    // The world takes the one undo snapshot of this edit and marks the model modified.
    TVisibleConstrain* added = PickAndAddJoint(
        this, world, kinds, g_lastConstraintChoice, _("Add Constraint"), _("Select one constraint"),
        "DravixFrame::OnAddConstraint", [&](int kind, bool move, bool rotate, bool keep) {
            return world->AddConstraint2(coords, kind, move, rotate, keep);
        });
    if (!added)
        return;
    ShowConstraintProperties(added);
    m_pageAndTreeRequest = true;
}

void DravixFrame::OnResetConstraint(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return;
    if (TVisibleConstrain* constraint = world->ResetConstraintToDefault())
        ShowConstraintProperties(constraint);
}
