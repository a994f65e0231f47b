// Main window: the least of the property pages, the model tree and the script page
// that the shell needs. The property-panel, model-tree and scripting subsystems
// complete these members (the page builders and change handlers, the tree rebuild
// and selection, the script commands).
#include "DravixFrame.h"

#include "dyna_system/dyna_world.h"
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
    if (m_objectGrid)
        m_objectGrid->Clear();
}

void DravixFrame::RefreshPropertyPanel()
{
    ShowSelectionProperties();
}

void DravixFrame::UpdatePropertyPanel()
{
    ShowSelectionProperties();
}

void DravixFrame::RebuildModelTree(bool mapSelection)
{
    m_mapSelection = mapSelection;
    if (!m_tree)
        return;
    m_tree->DeleteAllItems();
    if (dynamic_world* world = GetCurrentWorld())
        m_tree->AddRoot(world->GetShortTitle());
}

void DravixFrame::ClearModelTree()
{
    if (m_tree)
        m_tree->DeleteAllItems();
}

bool DravixFrame::IsIKItemSelected() const
{
    return false;
}

bool DravixFrame::IsHeightMapItemSelected() const
{
    return false;
}

void DravixFrame::UpdateIkContextTool() {}

TEdit* DravixFrame::GetScriptEditor()
{
    if (!m_mainBook)
        return nullptr;
    for (size_t i = 0; i < m_mainBook->GetPageCount(); ++i)
    {
        if (TEdit* editor = dynamic_cast<TEdit*>(m_mainBook->GetPage(i)))
            return editor;
    }
    return nullptr;
}

void DravixFrame::ShowScriptPage()
{
    if (!m_mainBook)
        return;
    if (!GetScriptEditor())
        DoOpenScript(true);
    if (TEdit* editor = GetScriptEditor())
        m_mainBook->SetSelection(m_mainBook->GetPageIndex(editor));
}

void DravixFrame::SaveScriptIfModified()
{
    dynamic_world* world = GetCurrentWorld();
    TEdit* editor = GetScriptEditor();
    if (world && editor && editor->HasUnsavedChanges())
        world->SaveEditor(editor);
}

void DravixFrame::DoOpenScript(bool select)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning() || GetScriptEditor())
        return;
    const wxString path = world->GetScriptName();
    if (path.empty() || !wxFileName::FileExists(path))
        return;
    TEdit* editor = new TEdit(this);
    if (!editor->LoadScript(path))
    {
        editor->Destroy();
        wxLogError(_("Error loading scipt file "));
        return;
    }
    m_mainBook->AddPage(editor, wxFileName(path).GetFullName(), select);
    UpdatePageTitles();
    if (!world->CheckScript(nullptr))
        wxLogError(_("Script Error"));
}

bool DravixFrame::DoCheckScript(bool show)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning())
        return false;
    if (show)
        ShowScriptPage();
    if (TEdit* editor = GetScriptEditor())
    {
        if (editor->IsModified() && !world->GetScriptName().empty())
            editor->SaveFile(world->GetScriptName());
    }
    if (!world->CheckScript(nullptr))
    {
        wxLogError(_("Script Error"));
        return false;
    }
    return true;
}

void DravixFrame::OnTreeSelectionChanged(wxTreeEvent&) {}
void DravixFrame::OnTreeItemActivated(wxTreeEvent&) {}
void DravixFrame::OnTreeKeyDown(wxTreeEvent& event)
{
    event.Skip();
}
void DravixFrame::OnPropertyChange(wxPropertyGridEvent&) {}
void DravixFrame::OnPropertySimulationChange(wxPropertyGridEvent&) {}
void DravixFrame::OnPropertyAppChange(wxPropertyGridEvent&) {}
