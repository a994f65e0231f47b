// Main window: the workspace, IK chain, height-map and constraint pages and their edits.
#include "DravixFrame.h"

#include "GLCanvas/dvVisibleObject.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvIK.h"

#include <wx/propgrid/propgrid.h>

void DravixFrame::ShowConstraintProperties(TVisibleObject* object)
{
    ShowObjectPage(PAGE_CONSTRAINT, object ? object->GetName() : wxString());
}

void DravixFrame::ShowIKProperties(TIK* chain)
{
    dynamic_world* world = GetCurrentWorld();
    TIKManager* chains = world ? world->GetIKManager() : nullptr;
    m_currentIK = -1;
    for (int i = 0; chains && chain && i < chains->GetCount(); ++i)
        if (chains->GetIK(i) == chain)
            m_currentIK = i;
    ShowObjectPage(PAGE_IK, _("Inverse Kinematics"));
}

void DravixFrame::ShowHeightMapProperties(HeightMapTerrain* map)
{
    m_currentHeightMap = map ? 0 : -1;
    ShowObjectPage(PAGE_HEIGHTMAP, _("Terrain"));
}

void DravixFrame::ShowWorkspaceProperties()
{
    ShowObjectPage(PAGE_WORKSPACE, _("Workspace"));
}

void DravixFrame::OnPropertyWorkspaceChange(wxPropertyGridEvent&) {}
void DravixFrame::OnPropertyConstraintChange(wxPropertyGridEvent&) {}
void DravixFrame::OnPropertyIKChange(wxPropertyGridEvent&) {}
void DravixFrame::OnPropertyHeightMapChange(wxPropertyGridEvent&) {}
