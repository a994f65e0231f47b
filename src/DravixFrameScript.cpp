// Main window: the script page of the main notebook and the script commands (new,
// open, save, check, delete). All of it runs on the GUI thread on the current world
// and does nothing that could reach the script host while the world runs.
#include "DravixFrame.h"

#include "dvPrompter.h"
#include "dyna_system/dyna_world.h"
#include "utils/dvScript.h"
#include "utils/dvScriptEditor.h"

#include <wx/aui/auibook.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/thread.h>

namespace {

bool IsScriptPage(wxWindow* page)
{
    return page && page->IsKindOf(wxCLASSINFO(TEdit));
}

} // namespace

TEdit* DravixFrame::GetScriptEditor()
{
    // The world asks from the simulation thread too (a run starting its script),
    // where no window may be touched: the host then reaches the page by its file.
    if (!m_mainBook || !wxThread::IsMain())
        return nullptr;
    for (size_t i = 0; i < m_mainBook->GetPageCount(); ++i)
    {
        wxWindow* page = m_mainBook->GetPage(i);
        if (IsScriptPage(page))
            return static_cast<TEdit*>(page);
    }
    return nullptr;
}

int DravixFrame::CountScriptPages()
{
    if (!m_mainBook)
        return 0;
    int count = 0;
    for (size_t i = 0; i < m_mainBook->GetPageCount(); ++i)
        if (IsScriptPage(m_mainBook->GetPage(i)))
            ++count;
    return count;
}

void DravixFrame::CloseScriptPages()
{
    // Deleted without a close event: nothing is saved.
    while (CountScriptPages() > 0)
    {
        TEdit* editor = GetScriptEditor();
        const int index = m_mainBook->GetPageIndex(editor);
        if (index == wxNOT_FOUND)
            break;
        m_mainBook->DeletePage(index);
    }
}

void DravixFrame::SaveScriptIfModified()
{
    dynamic_world* world = GetCurrentWorld();
    TEdit* editor = GetScriptEditor();
    if (world && editor && editor->HasUnsavedChanges())
        world->SaveEditor(editor);
}

void DravixFrame::ShowScriptPage()
{
    if (!GetCurrentWorld() || !m_mainBook)
        return;
    if (TEdit* editor = GetScriptEditor())
        m_mainBook->SetSelection(m_mainBook->GetPageIndex(editor));
    else
        DoOpenScript(true);
}

void DravixFrame::DoOpenScript(bool select)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning() || !m_mainBook || GetScriptEditor())
        return;
    const wxString path = world->GetScriptName();
    if (path.empty() || !wxFileName::FileExists(path))
        return;
    TEdit* editor = new TEdit(this, wxID_ANY, false);
    if (!editor->LoadFile(path))
    {
        editor->Destroy();
        wxLogError("%s", wxString(_("Error loading scipt file ")) + path);
        return;
    }
    m_mainBook->AddPage(editor, wxFileName(path).GetFullName(), false);
    if (select)
        m_mainBook->SetSelection(m_mainBook->GetPageCount() - 1);
    UpdatePageTitles();
    if (!world->CheckScript(editor))
    {
        wxLogError("%s", _("Script Error"));
        ShowScriptPage();
    }
}

bool DravixFrame::DoCheckScript(bool select)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning())
        return false;
    if (select)
        ShowScriptPage();
    TEdit* editor = GetScriptEditor();
    if (editor && editor->IsModified() && !world->GetScriptName().empty())
        editor->SaveFile(world->GetScriptName());
    const bool ok = world->CheckScript(editor);
    if (!ok)
        wxLogError("%s", _("Script Error"));
    return ok;
}

void DravixFrame::OnNewScript(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || !m_mainBook)
        return;
    if (world->IsUntitled())
        FileSaveAs();
    const wxString caption = wxFileName(world->GetFileTitle()).GetName() + ".js";
    TEdit* editor = new TEdit(this, wxID_ANY, false);
    editor->InsertTemplate();
    m_mainBook->AddPage(editor, caption, false);
    m_mainBook->SetSelection(m_mainBook->GetPageCount() - 1);
    if (!world->SaveEditor(editor))
        wxLogError("%s", _("Error saving script"));
    treeRebuildRequest = true;
}

void DravixFrame::OnOpenScript(wxCommandEvent&)
{
    DoOpenScript(true);
}

void DravixFrame::OnSaveScript(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning())
        return;
    if (TEdit* editor = GetScriptEditor())
        if (!world->SaveEditor(editor))
            wxLogError("%s", _("Error saving script"));
}

void DravixFrame::OnCheckScript(wxCommandEvent&)
{
    DoCheckScript(true);
}

void DravixFrame::OnDeleteScript(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning())
        return;
    const wxString former = world->GetScriptName();
    if (former.empty())
        return;
    if (GetPrompter().MessageBox(_("Delete current script"), "Dravix", wxYES_NO, this) != wxYES)
        return;
    CloseScriptPages();
    world->RemoveScript();
    if (wxFileName::FileExists(former))
    {
        // Only a file of the model's own folder is ever deleted.
        const wxString folder = dynamic_world::MakeModelFolderName(world->GetFileName());
        bool removed = false;
        if (!world->IsUntitled() && IsPathInsideFolder(former, folder))
        {
            wxLogNull quiet;
            removed = wxRemoveFile(former);
        }
        if (!removed)
            wxLogError("%s", _("Error deleting script file!"));
    }
    RebuildModelTree(true);
}
