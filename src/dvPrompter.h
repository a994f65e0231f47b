// dvPrompter: the one place through which the main window asks the user something
// (message boxes, file selectors, text entry, the about box). The program uses the
// toolkit's dialogs; tests install their own prompter that answers from a script,
// so no modal dialog ever blocks a test.
#pragma once

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class wxWindow;
class wxAboutDialogInfo;

class dvPrompter
{
public:
    virtual ~dvPrompter() = default;

    // Style and result as wxMessageBox (wxYES_NO, wxCANCEL, wxICON_*; wxYES, wxNO,
    // wxCANCEL, wxOK).
    virtual int MessageBox(const wxString& message, const wxString& caption, long style,
                           wxWindow* parent);
    // As wxFileSelector: the chosen path, empty when cancelled.
    virtual wxString FileSelector(const wxString& title, const wxString& folder,
                                  const wxString& defaultName, const wxString& extension,
                                  const wxString& wildcard, int flags, wxWindow* parent);
    // As wxGetTextFromUser: the typed text, empty when cancelled.
    virtual wxString GetTextFromUser(const wxString& message, const wxString& caption,
                                     const wxString& defaultValue, wxWindow* parent,
                                     bool centre);
    virtual void ShowAbout(const wxAboutDialogInfo& info, wxWindow* parent);
    // As wxGetSingleChoiceIndex, centred over the parent with `initial` preselected:
    // the chosen position, -1 when cancelled.
    virtual int SingleChoice(const wxString& message, const wxString& caption,
                             const wxArrayString& choices, int initial, wxWindow* parent);
    // As wxGetNumberFromUser: the entered number, -1 when cancelled.
    virtual long GetNumber(const wxString& message, const wxString& prompt,
                           const wxString& caption, long value, long min, long max,
                           wxWindow* parent);
    // As ShowJointDialog: the chosen position (the three flags then hold the check
    // boxes), -1 when cancelled (the flags unchanged).
    virtual int ChooseJoint(wxWindow* parent, const wxArrayString& choices, int initial,
                            const wxString& caption, const wxString& message, bool& move,
                            bool& rotate, bool& keep);
};

// The list size of the choice dialog: wide enough for its title, with the title bar's
// buttons, and for its longest choice.
constexpr int kTitleButtonsWidth = 120;
constexpr int kChoiceMargin = 40;
wxSize ChoiceListSize(wxWindow* parent, const wxString& caption, const wxArrayString& choices);

// The prompter in use; never null (the toolkit's dialogs unless one was installed).
dvPrompter& GetPrompter();
// Installs a prompter (not owned) and returns the previous one; null restores the
// toolkit's dialogs.
dvPrompter* SetPrompter(dvPrompter* prompter);
