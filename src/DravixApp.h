// DravixApp: the application object. Start-up (command line, locale and message
// catalogs, the default settings store, image handlers, the main window, the first
// model file named on the command line) and the offer to make the program the
// default application for model files.
#pragma once

#include <wx/app.h>
#include <wx/intl.h>

class DravixFrame;
class wxCmdLineParser;
class wxConfigBase;

class DravixApp : public wxApp
{
public:
    bool OnInit() override;
    int OnExit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    // An exception that leaves an event handler is reported and the program goes
    // on with the open model, instead of ending.
    bool OnExceptionInMainLoop() override;
    void OnUnhandledException() override;

private:
    wxLocale m_locale;
    int m_language = wxLANGUAGE_DEFAULT;
};

// Called inside a catch block: logs the exception being handled as an error
// ("out of memory" for std::bad_alloc, the text of a std::exception) and returns
// the text logged.
wxString ReportCurrentException();
// Adds the message catalogs "wxstd", "fr" and "Dravix" under the lookup prefix ".";
// missing catalogs are not reported, and logging is as before when it returns.
void AddMessageCatalogs(wxLocale& locale);

// Opens the first path that opens, in order; the others are not tried. Returns its
// position, or -1 when none opened.
int OpenFirstFile(DravixFrame* frame, const wxArrayString& paths);

// The association offer: nothing when this executable is associated already;
// otherwise asks (through the prompter); Yes registers (a failure is reported in the
// message view), No records the refusal in the store so the question is not asked
// again. `store` is the default settings store.
void CheckFileAssociation(DravixFrame* frame, wxConfigBase* store, const wxString& executable);

// The start-up test of the association offer: the store key reads exactly 1
// (its default, recorded when missing).
bool ShouldCheckAssociations(wxConfigBase* store);
