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
#include <wx/propgrid/props.h>
#include <wx/treectrl.h>

void DravixFrame::ShowSelectionProperties()
{
    ShowObjectPage(PAGE_SELECTION, wxString());
}

wxPGProperty* DravixFrame::AddFloatProperty(const wxString& label, const wxString& id, double value)
{
    auto* property = new wxFloatProperty(wxGetTranslation(label, wxString(), wxString()), id, value);
    property->SetAttribute("Precision", wxVariant(static_cast<long>(m_displayPrecision)));
    return property;
}

wxString DravixFrame::FormatIndexedId(const wxString& base, int index)
{
    return wxString::Format("%s_%d", base, index);
}

bool DravixFrame::BeginObjectPage(ObjectPage page)
{
    if (!m_objectGrid)
        return false;
    m_objectPage = page;
    if (!m_objectGrid->IsFrozen())
        m_objectGrid->Freeze();
    m_objectGrid->Clear();
    return true;
}

void DravixFrame::EndObjectPage()
{
    if (!m_objectGrid)
        return;
    m_objectGrid->SetPropertyAttributeAll("UseCheckbox", true);
    if (m_objectGrid->IsFrozen())
        m_objectGrid->Thaw();
}

bool DravixFrame::IsModelStateLocked() const
{
    dynamic_world* world = GetCurrentWorld();
    return world && (world->IsRunning() || world->IsCalculating() || world->IsReplaying());
}

wxPGProperty* DravixFrame::AppendProperty(wxPGProperty* property, bool lockWhileRunning)
{
    if (!m_objectGrid || !property)
        return nullptr;
    m_objectGrid->Append(property);
    if (lockWhileRunning && IsModelStateLocked())
        m_objectGrid->SetPropertyReadOnly(property, true, wxPG_RECURSE);
    return property;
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
