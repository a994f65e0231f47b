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

void DravixFrame::OnPropertyChange(wxPropertyGridEvent&) {}
