// Support of the main-window tests: a temporary HOME (so the user folder and the
// settings file live in it), a prompter that answers from the test, a log target
// that records what was logged, and a frame built and destroyed per test.
#pragma once

#include "gui_fixture.h"

#include "DravixFrame.h"
#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dvPrompter.h"

#include <wx/aboutdlg.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Answers every question from queues filled by the test; records what was asked.
class ScriptedPrompter : public dvPrompter
{
public:
    std::deque<int> boxAnswers;          // wxYES, wxNO, wxCANCEL...
    std::deque<wxString> fileAnswers;    // empty: cancelled
    std::deque<wxString> textAnswers;
    std::vector<wxString> boxMessages;
    std::vector<wxString> fileOffers;    // folder + "/" + proposed name of each file dialog
    std::vector<wxString> textDefaults;
    int aboutShown = 0;
    wxString aboutDescription;
    std::deque<int> choiceAnswers;       // list position; -1 or none left: cancelled
    std::deque<long> numberAnswers;      // none left: cancelled (-1)
    std::deque<int> jointAnswers;        // list position; -1 or none left: cancelled
    std::vector<wxString> choiceCaptions;
    std::vector<wxArrayString> choiceLists;
    std::vector<long> numberDefaults;
    std::vector<int> jointInitials;

    int MessageBox(const wxString& message, const wxString&, long, wxWindow*) override
    {
        boxMessages.push_back(message);
        if (boxAnswers.empty())
            return wxCANCEL;
        const int answer = boxAnswers.front();
        boxAnswers.pop_front();
        return answer;
    }
    wxString FileSelector(const wxString&, const wxString& folder, const wxString& name, const wxString&,
                          const wxString&, int, wxWindow*) override
    {
        fileOffers.push_back(folder + "/" + name);
        return Pop(fileAnswers);
    }
    wxString GetTextFromUser(const wxString&, const wxString&, const wxString& defaultValue,
                             wxWindow*, bool) override
    {
        textDefaults.push_back(defaultValue);
        return Pop(textAnswers);
    }
    void ShowAbout(const wxAboutDialogInfo& info, wxWindow*) override
    {
        ++aboutShown;
        aboutDescription = info.GetDescription();
    }
    int SingleChoice(const wxString&, const wxString& caption, const wxArrayString& choices, int,
                     wxWindow*) override
    {
        choiceCaptions.push_back(caption);
        choiceLists.push_back(choices);
        return PopInt(choiceAnswers);
    }
    long GetNumber(const wxString&, const wxString&, const wxString&, long value, long, long,
                   wxWindow*) override
    {
        numberDefaults.push_back(value);
        if (numberAnswers.empty())
            return -1;
        const long answer = numberAnswers.front();
        numberAnswers.pop_front();
        return answer;
    }
    int ChooseJoint(wxWindow*, const wxArrayString& choices, int initial, const wxString& caption,
                    const wxString&, bool&, bool&, bool&) override
    {
        choiceCaptions.push_back(caption);
        choiceLists.push_back(choices);
        jointInitials.push_back(initial);
        return PopInt(jointAnswers);
    }

private:
    static int PopInt(std::deque<int>& q)
    {
        if (q.empty())
            return -1;
        const int answer = q.front();
        q.pop_front();
        return answer;
    }
    static wxString Pop(std::deque<wxString>& q)
    {
        if (q.empty())
            return wxString();
        wxString s = q.front();
        q.pop_front();
        return s;
    }
};

// Keeps every log record (level and text) instead of showing it.
class RecordingLog : public wxLog
{
public:
    struct Record
    {
        wxLogLevel level;
        wxString text;
    };
    std::vector<Record> records;

    bool Has(wxLogLevel level, const wxString& text) const
    {
        for (const Record& r : records)
            if (r.level == level && r.text == text)
                return true;
        return false;
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        records.push_back(Record{level, msg});
    }
};

inline wxString MakeTempFolder(const char* prefix)
{
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    return made ? wxString(made) : wxString();
}

inline int FolderPermissions(const wxString& path)
{
    struct stat st;
    if (stat(path.fn_str(), &st) != 0)
        return -1;
    return st.st_mode & 0777;
}

class FrameTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        if (IsSkipped())
            return;
        m_home = MakeTempFolder("dravix_home_");
        ASSERT_FALSE(m_home.empty());
        wxGetEnv("HOME", &m_savedHome);
        wxSetEnv("HOME", m_home);
        m_exeFolder = m_home + "/exe";
        wxFileName::Mkdir(m_exeFolder, 0755);
        m_previousPrompter = SetPrompter(&prompter);
        m_previousLog = wxLog::SetActiveTarget(&log);
        GetAppSettings() = dvAppSettings();
        SetSaveSolidTrajectory(true);
        SetEditMode(false);
        m_ready = true;
    }

    void TearDown() override
    {
        // A test that skips after this set-up (no examples, no comma locale) is
        // undone too: its log target and frame must not outlive it.
        if (!m_ready)
            return;
        DestroyFrame();
        wxLog::SetActiveTarget(m_previousLog);
        SetPrompter(m_previousPrompter);
        wxSetEnv("HOME", m_savedHome);
        if (!m_home.empty())
            wxFileName::Rmdir(m_home, wxPATH_RMDIR_RECURSIVE);
    }

    DravixFrame* MakeFrame()
    {
        frame = new DravixFrame(nullptr, "Dravix", m_exeFolder);
        frame->Show();
        ProcessPendingEvents();
        return frame;
    }

    // Destroys the frame now (its destructor runs before this returns).
    void DestroyFrame()
    {
        if (!frame)
            return;
        if (!frame->IsBeingDeleted())
            frame->Destroy();
        frame = nullptr;
        if (wxTheApp)
            wxTheApp->ProcessIdle();
    }

    // Posts a menu command as the menus and tool bars do, and handles it.
    void Command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }

    wxString UserFolder() const { return m_home + "/Dravix"; }

    ScriptedPrompter prompter;
    RecordingLog log;
    DravixFrame* frame = nullptr;
    wxString m_home;
    wxString m_exeFolder;

private:
    wxString m_savedHome;
    dvPrompter* m_previousPrompter = nullptr;
    wxLog* m_previousLog = nullptr;
    bool m_ready = false;  // the set-up ran to its end
};

// Writes the text as the whole file.
inline void WriteText(const wxString& path, const char* text)
{
    wxFFile file(path, "w");
    file.Write(text);
}
