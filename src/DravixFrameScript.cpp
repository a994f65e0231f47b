// Main window: the script page of the main notebook and the script commands (new,
// open, save, check, delete). All of it runs on the GUI thread on the current world
// and does nothing that could reach the script host while the world runs.
#include "DravixFrame.h"
#include "dvFrameHelpers.h"

#include "dvAppSettings.h"
#include "dvPrompter.h"
#include "objects/dvGeometryManager.h"
#include "dyna_system/dyna_world.h"
#include "utils/dvScript.h"
#include "utils/dvScriptEditor.h"

#include <memory>

#include <wx/aui/auibook.h>
#include <wx/config.h>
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

bool DravixFrame::AskFileConsent(dynamic_world* world, bool askAgain)
{
    if (!world)
        return false;
    if (!world->NeedsFileConsent())
        return true;
    // A recovered session has no file of its own: asked every time, never kept.
    const bool untitled = world->IsUntitled();
    const wxString path = world->GetFileName();
    // The answer is for what is asked now: a changed script or host asks again.
    const wxString digest = world->GetConsentDigest();
    if (!untitled)
    {
        std::unique_ptr<wxConfigBase> config(OpenSettingsFile(false));
        const int stored = config ? ReadModelConsent(*config, path, digest) : -1;
        if (stored == 1 || (stored == 0 && !askAgain))
        {
            world->SetFileConsent(stored == 1, digest);
            // Agreed before: the model's tracker host opens with the model, not at a reset.
            if (stored == 1 && !world->IsRunning() && world->GetGeometryManager())
                world->GetGeometryManager()->UpdateLiveInputs();
            return stored == 1;
        }
    }
    wxString asks;
    const wxString script = world->GetScriptName();
    if (!script.empty() && wxFileName::FileExists(script))
        asks += wxString::Format(_("- run its script %s\n"), script);
    const wxString host = world->GetFileOnlyTrackerHost();
    if (!host.empty())
        asks += wxString::Format(_("- connect to the VRPN tracker host %s\n"), host);
    const wxString question =
        wxString::Format(_("The model file %s asks to:\n%s\nAllow this for this file?"),
                         untitled ? wxString(_("(recovered session)")) : path, asks);
    const int answer = GetPrompter().MessageBox(question, "Dravix", wxYES_NO | wxICON_QUESTION, this);
    const bool agreed = answer == wxYES;
    if (!untitled && (answer == wxYES || answer == wxNO))
    {
        std::unique_ptr<wxConfigBase> config(OpenSettingsFile(true));
        if (config)
            WriteModelConsent(*config, path, digest, agreed);
    }
    world->SetFileConsent(agreed, digest);
    // A host agreed to now is contacted at once, as a reset would.
    if (agreed && !world->IsRunning() && world->GetGeometryManager())
        world->GetGeometryManager()->UpdateLiveInputs();
    return agreed;
}

void DravixFrame::OfferModelFile(dynamic_world* world)
{
    if (!world || world != GetCurrentWorld())
        return;
    AskFileConsent(world, false);
    if (!world->GetScriptName().empty() && (world->GetScriptBefore() || world->GetScriptAfter()))
        DoOpenScript(false);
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
    // Shown, not run, until the user agreed for the model file.
    if (!world->HasFileConsent())
        return;
    if (!world->CheckScript(editor))
    {
        wxLogError("%s", _("Script Error"));
        ShowScriptPage();
    }
}

bool DravixFrame::DoCheckScript(bool select)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return false;
    if (select)
        ShowScriptPage();
    // The user's own command: a stored refusal is asked again.
    if (!AskFileConsent(world, true))
        return false;
    TEdit* editor = GetScriptEditor();
    const wxString scriptPath = world->GetScriptName();
    if (editor && editor->IsModified() && !scriptPath.empty() &&
        MayReplaceFile(scriptPath, editor->IsChangedOnDisk(scriptPath)))
    {
        // Renewed for the text written, not for what the file holds afterwards.
        std::string written;
        if (ScriptSaveEditor(editor, scriptPath, &written))
            world->RenewFileConsent(written);
        else
            wxLogError("%s", wxString::Format(_("Error saving script : %s"), scriptPath) + "\n" +
                                 editor->GetSaveError());
    }
    const bool ok = world->CheckScript(editor);
    // What the check printed is shown, and logged, with its own reports: one
    // dialog for the check.
    DrainMessages();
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
    // The template replaces an existing script file only when the user says so.
    if (!world->IsUntitled())
    {
        const wxString target = dynamic_world::MakeModelFolderName(world->GetFileName()) +
                                wxFileName::GetPathSeparator() + wxFileName(world->GetFileName()).GetName() + ".js";
        if (wxFileName::Exists(target) &&
            GetPrompter().MessageBox(wxString::Format(_("The script file %s exists.\nReplace it with a new script?"),
                                                      target),
                                     "Dravix", wxYES_NO | wxICON_QUESTION, this) != wxYES)
            return;
    }
    const wxString caption = wxFileName(world->GetFileTitle()).GetName() + ".js";
    TEdit* editor = new TEdit(this, wxID_ANY, false);
    editor->InsertTemplate();
    m_mainBook->AddPage(editor, caption, false);
    m_mainBook->SetSelection(m_mainBook->GetPageCount() - 1);
    // A failed write says why itself; a model without a file has nowhere to write.
    if (!world->SaveEditor(editor))
    {
        if (world->IsUntitled())
            wxLogError("%s", _("Error saving script"));
    }
    // The user's own script: it runs without asking, unless the file still names
    // a host the user did not agree to.
    else if (world->GetFileOnlyTrackerHost().empty())
        world->SetFileConsent(true);
    treeRebuildRequest = true;
}

void DravixFrame::OnOpenScript(wxCommandEvent&)
{
    DoOpenScript(true);
}

void DravixFrame::OnSaveScript(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return;
    // A failed save says why itself, once.
    if (TEdit* editor = GetScriptEditor())
        world->SaveEditor(editor);
}

void DravixFrame::OnCheckScript(wxCommandEvent&)
{
    DoCheckScript(true);
}

void DravixFrame::OnDeleteScript(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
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
