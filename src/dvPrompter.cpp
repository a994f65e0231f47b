/*
 * Forwards each question to the matching wxWidgets dialog or to ShowJointDialog, and returns that
 * dialog's answer unchanged. The calls are virtual, so an installed object can answer in place of
 * the toolkit. GetPrompter picks the object through one file-wide pointer, which SetPrompter
 * swaps. Only the single-choice dialog needs work beforehand: its list size is measured from the
 * texts it will show.
 */
#include "dvPrompter.h"

#include "objects/JointDialog.h"

#include <algorithm>

#include <wx/aboutdlg.h>
#include <wx/app.h>
#include <wx/dcscreen.h>
#include <wx/font.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/choicdlg.h>
#include <wx/numdlg.h>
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

int dvPrompter::SingleChoice(const wxString& message, const wxString& caption,
                             const wxArrayString& choices, int initial, wxWindow* parent)
{
    const wxSize list = ChoiceListSize(parent, caption, choices);
    return wxGetSingleChoiceIndex(message, caption, choices, parent, wxDefaultCoord, wxDefaultCoord,
                                  true, list.x, list.y, initial);
}

// With a null parent the application object must already exist, since its top window then supplies
// the font.
wxSize ChoiceListSize(wxWindow* parent, const wxString& caption, const wxArrayString& choices)
{
    // The toolkit's default list width cuts a longer title ("Select object to add"):
    // the list is as wide as the title with the title bar's buttons, or as the
    // longest choice, whichever is wider.
    const wxWindow* measure = parent ? parent : wxTheApp->GetTopWindow();
    // With no window at all the stock font serves; measuring on a screen DC needs no window.
    const wxFont font = measure ? measure->GetFont() : *wxNORMAL_FONT;
    wxScreenDC dc;
    dc.SetFont(font.Bold());
    // The title is measured in bold, the choices in the plain font. A title 130 pixels wide gives
    // 250; a longest choice of 180 gives 220, so 250 stands.
    int width = dc.GetTextExtent(caption).x + kTitleButtonsWidth;
    dc.SetFont(font);
    for (const wxString& choice : choices)
        width = std::max(width, dc.GetTextExtent(choice).x + kChoiceMargin);
    // The toolkit's default width is the lower limit, so short texts or an empty list never shrink
    // the dialog below it.
    return wxSize(std::max(width, static_cast<int>(wxCHOICE_WIDTH)), wxCHOICE_HEIGHT);
}

long dvPrompter::GetNumber(const wxString& message, const wxString& prompt,
                           const wxString& caption, long value, long min, long max,
                           wxWindow* parent)
{
    return wxGetNumberFromUser(message, prompt, caption, value, min, max, parent);
}

int dvPrompter::ChooseJoint(wxWindow* parent, const wxArrayString& choices, int initial,
                            const wxString& caption, const wxString& message, bool& move,
                            bool& rotate, bool& keep)
{
    return ShowJointDialog(parent, choices, initial, caption, message, move, rotate, keep);
}

namespace {
dvPrompter g_toolkitPrompter;
// Null means that g_toolkitPrompter answers.
dvPrompter* g_prompter = nullptr;
} // namespace

dvPrompter& GetPrompter()
{
    return g_prompter ? *g_prompter : g_toolkitPrompter;
}

// Only the pointer is kept, so the object must outlive its installation. Passing the returned
// value back, null included, restores the earlier state; nested installations must therefore be
// undone in reverse order.
dvPrompter* SetPrompter(dvPrompter* prompter)
{
    dvPrompter* previous = g_prompter;
    g_prompter = prompter;
    return previous;
}
