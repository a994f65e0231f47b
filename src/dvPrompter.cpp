#include "dvPrompter.h"

#include <wx/aboutdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

int dvPrompter::MessageBox(const wxString& message, const wxString& caption, long style,
                           wxWindow* parent)
{
    return wxMessageBox(message, caption, style, parent);
}

wxString dvPrompter::FileSelector(const wxString& title, const wxString& folder,
                                  const wxString& defaultName, const wxString& extension,
                                  const wxString& wildcard, int flags, wxWindow* parent)
{
    return wxFileSelector(title, folder, defaultName, extension, wildcard, flags, parent);
}

wxString dvPrompter::GetTextFromUser(const wxString& message, const wxString& caption,
                                     const wxString& defaultValue, wxWindow* parent, bool centre)
{
    return wxGetTextFromUser(message, caption, defaultValue, parent, wxDefaultCoord,
                             wxDefaultCoord, centre);
}

void dvPrompter::ShowAbout(const wxAboutDialogInfo& info, wxWindow* parent)
{
    wxAboutBox(info, parent);
}

namespace {
dvPrompter g_toolkitPrompter;
dvPrompter* g_prompter = nullptr;
} // namespace

dvPrompter& GetPrompter()
{
    return g_prompter ? *g_prompter : g_toolkitPrompter;
}

dvPrompter* SetPrompter(dvPrompter* prompter)
{
    dvPrompter* previous = g_prompter;
    g_prompter = prompter;
    return previous;
}
