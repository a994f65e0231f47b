// Main window: the least of the property pages and the script page that the shell
// needs. The property-panel and scripting subsystems complete these members (the
// page builders and change handlers, the script commands).
#include "DravixFrame.h"

#include "GLCanvas/dvVisibleObject.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvIK.h"
#include "utils/dvScriptEditor.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/propgrid/propgrid.h>
#include <wx/treectrl.h>

void DravixFrame::ShowApplicationParameters()
{
    if (m_applicationGrid)
        m_applicationGrid->Clear();
}

void DravixFrame::ShowDefaultSimulationParameters()
{
    if (m_simulationGrid)
        m_simulationGrid->Clear();
}

void DravixFrame::ShowSimulationParameters()
{
    if (!GetCurrentWorld())
        ShowDefaultSimulationParameters();
}

void DravixFrame::ShowSelectionProperties()
{
    ShowObjectPage(PAGE_SELECTION, wxString());
}

// The least of each object-grid page: the page's title, so that the grid tells
// what it shows; the property-panel subsystem fills in the properties.
void DravixFrame::ShowObjectPage(ObjectPage page, const wxString& title)
{
    m_objectPage = page;
    if (!m_objectGrid)
        return;
    m_objectGrid->Clear();
    if (!title.empty())
        m_objectGrid->Append(new wxPropertyCategory(title));
}

void DravixFrame::ShowGeometryProperties(TVisibleObject* object)
{
    ShowObjectPage(PAGE_GEOMETRY, object ? object->GetName() : wxString());
}

void DravixFrame::ShowSolidProperties(TVisibleObject* object)
{
    ShowObjectPage(PAGE_SOLID, object ? object->GetName() : wxString());
}

void DravixFrame::ShowCoordProperties(TVisibleObject* object)
{
    ShowObjectPage(PAGE_COORD, object ? object->GetName() : wxString());
}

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

void DravixFrame::ShowScriptProperties()
{
    ShowObjectPage(PAGE_SCRIPT, _("Script"));
}

void DravixFrame::ShowWorkspaceProperties()
{
    ShowObjectPage(PAGE_WORKSPACE, _("Workspace"));
}

void DravixFrame::UpdateIkContextTool() {}

// The script page and its commands live in DravixFrameScript.cpp.

void DravixFrame::OnPropertyChange(wxPropertyGridEvent&) {}
void DravixFrame::OnPropertySimulationChange(wxPropertyGridEvent&) {}
void DravixFrame::OnPropertyAppChange(wxPropertyGridEvent&) {}
