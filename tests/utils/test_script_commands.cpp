// The main window's script commands on a real frame: new, save, check, delete and
// their enabling rules, with the script page of the main notebook.
#include "../app/test_frame_fixture.h"

#include <wx/aui/auibook.h>
#include <wx/ffile.h>

#include <unistd.h>

#include "dyna_system/dyna_world.h"
#include "objects/dvGeometryManager.h"
#include "utils/dvScript.h"
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include "utils/dvScriptEditor.h"

namespace
{
std::string ReadUtf8File(const wxString& path)
{
    wxFFile file(path, "rb");
    wxString text;
    file.ReadAll(&text, wxConvUTF8);
    return std::string(text.utf8_str());
}

class ScriptCommandTest : public FrameTest
{
protected:
    dynamic_world* OpenNew()
    {
        MakeFrame();
        EXPECT_TRUE(frame->OpenSimulation(wxString(), 1, false));
        return frame->GetCurrentWorld();
    }
    // A new model saved as model.drx in the home folder.
    dynamic_world* OpenSaved()
    {
        dynamic_world* world = OpenNew();
        prompter.fileAnswers = {ModelPath()};
        Command(wxID_SAVEAS);
        EXPECT_FALSE(world->IsUntitled());
        return world;
    }
    wxString ModelPath() const { return m_home + "/model.drx"; }
    wxString ScriptPath() const { return m_home + "/model.dir/model.js"; }
    bool Enabled(int id) { return frame->EvaluateCommand(id).enabled; }
    // Opens the model with these answers ready, resets it as an edit would, and
    // counts the consent questions.
    int OpenAndCountAsks(const wxString& path, std::deque<int> answers)
    {
        prompter.boxAnswers = answers;
        prompter.boxMessages.clear();
        log.records.clear();
        EXPECT_TRUE(frame->OpenSimulation(path, -1, false));
        // Nothing of the model's own has run yet: it waits for the window.
        EXPECT_EQ(frame->CountScriptPages(), 0);
        ProcessPendingEvents();
        frame->GetCurrentWorld()->Reset(true);
        int asked = 0;
        for (const wxString& m : prompter.boxMessages)
            asked += m.Contains("Allow this for this file?");
        return asked;
    }
    // Gives the saved model a script that runs before each step, and closes it.
    void SaveWithScript(dynamic_world* world, const wxString& text)
    {
        Command(ID_NEW_SCRIPT);
        TEdit* editor = frame->GetScriptEditor();
        ASSERT_NE(editor, nullptr);
        editor->SetText(text);
        Command(ID_SAVE_SCRIPT);
        world->SetScriptBefore(true);
        Command(wxID_SAVE);
        ASSERT_TRUE(frame->CloseSimulation());
        ScriptClose();
    }
    bool Logged(const wxString& text) const { return log.Has(wxLOG_Error, text); }
    int CountLogged(const wxString& text) const
    {
        int n = 0;
        for (const auto& r : log.records)
            if (r.level == wxLOG_Error && r.text == text)
                ++n;
        return n;
    }

    void TearDown() override
    {
        if (frame && frame->GetCurrentWorld())
        {
            frame->GetCurrentWorld()->Stop();
            prompter.boxAnswers = {wxNO, wxNO, wxNO};
            frame->CloseSimulation();
        }
        ScriptClose();
        FrameTest::TearDown();
    }
};
} // namespace

TEST_F(ScriptCommandTest, NewScriptOnAModelWithoutFileWhoseSaveIsCancelled)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    EXPECT_TRUE(Enabled(ID_NEW_SCRIPT));
    EXPECT_FALSE(Enabled(ID_CHECK_SCRIPT));
    prompter.fileAnswers = {wxString()};
    Command(ID_NEW_SCRIPT);
    TEdit* editor = frame->GetScriptEditor();
    ASSERT_NE(editor, nullptr);
    wxAuiNotebook* book = frame->GetMainBook();
    EXPECT_EQ(book->GetPageText(book->GetPageIndex(editor)), "New Simulation.js");
    EXPECT_EQ(book->GetSelection(), book->GetPageIndex(editor));
    EXPECT_TRUE(editor->GetText().StartsWith("//----"));
    EXPECT_TRUE(Logged("Error saving script"));
    EXPECT_TRUE(world->GetScriptName().empty());
    EXPECT_FALSE(Enabled(ID_CHECK_SCRIPT));
    EXPECT_FALSE(Enabled(ID_DELETE_SCRIPT));
    EXPECT_FALSE(Enabled(ID_NEW_SCRIPT));
    EXPECT_FALSE(Enabled(6062));
}

TEST_F(ScriptCommandTest, NewScriptWritesTheTemplateIntoTheModelFolder)
{
    dynamic_world* world = OpenSaved();
    wxFileName::Mkdir(m_home + "/model.dir", 0755, wxPATH_MKDIR_FULL);
    {
        wxFFile old(ScriptPath(), "w");
        old.Write("old content");
    }
    // An existing file is replaced only on Yes.
    prompter.boxAnswers = {wxNO};
    Command(ID_NEW_SCRIPT);
    EXPECT_NE(prompter.boxMessages.back().Find("exists"), wxNOT_FOUND);
    EXPECT_EQ(ReadUtf8File(ScriptPath()), "old content");
    EXPECT_EQ(frame->CountScriptPages(), 0);
    prompter.boxAnswers = {wxYES};
    Command(ID_NEW_SCRIPT);
    ASSERT_EQ(world->GetScriptName(), ScriptPath());
    EXPECT_EQ(ReadUtf8File(ScriptPath()).rfind("//-----", 0), 0u);
    TEdit* editor = frame->GetScriptEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(Enabled(ID_SAVE_SCRIPT));
    EXPECT_FALSE(Enabled(ID_OPEN_SCRIPT));
    EXPECT_TRUE(Enabled(ID_CHECK_SCRIPT));

    editor->AppendText("var edited = 1;\n");
    EXPECT_TRUE(Enabled(ID_SAVE_SCRIPT));
    Command(ID_SAVE_SCRIPT);
    EXPECT_NE(ReadUtf8File(ScriptPath()).find("var edited = 1;"), std::string::npos);
    EXPECT_FALSE(Enabled(ID_SAVE_SCRIPT));
}

TEST_F(ScriptCommandTest, CheckWritesUnsavedEditsAndMarksErrors)
{
    dynamic_world* world = OpenSaved();
    Command(ID_NEW_SCRIPT);
    TEdit* editor = frame->GetScriptEditor();
    ASSERT_NE(editor, nullptr);
    Command(ID_CHECK_SCRIPT);
    EXPECT_FALSE(Logged("Script Error"));

    editor->SetText("var a = 1;\nvar b = ;\n");
    Command(ID_CHECK_SCRIPT);
    EXPECT_EQ(ReadUtf8File(ScriptPath()), "var a = 1;\nvar b = ;\n");
    EXPECT_TRUE(Logged("Script Error"));
    EXPECT_NE(editor->AnnotationGetText(1), "");
    EXPECT_EQ(world->GetScriptName(), ScriptPath());
}

TEST_F(ScriptCommandTest, CheckWithoutPageOpensItAndChecksTwice)
{
    dynamic_world* world = OpenSaved();
    Command(ID_NEW_SCRIPT);
    frame->CloseScriptPages();
    ASSERT_EQ(frame->CountScriptPages(), 0);
    {
        wxFFile file(ScriptPath(), "w");
        file.Write("broken(;\n");
    }
    // Written outside the program: agreed to anew, as the check would ask.
    world->SetFileConsent(true);
    EXPECT_TRUE(Enabled(ID_OPEN_SCRIPT));
    Command(ID_CHECK_SCRIPT);
    EXPECT_EQ(frame->CountScriptPages(), 1);
    EXPECT_EQ(CountLogged("Script Error"), 2);
    EXPECT_NE(frame->GetScriptEditor()->AnnotationGetText(0), "");
}

TEST_F(ScriptCommandTest, DeleteScriptAsksFirst)
{
    dynamic_world* world = OpenSaved();
    Command(ID_NEW_SCRIPT);
    world->SetScriptBefore(true);
    ASSERT_TRUE(wxFileName::FileExists(ScriptPath()));

    prompter.boxAnswers = {wxNO};
    Command(ID_DELETE_SCRIPT);
    EXPECT_EQ(prompter.boxMessages.back(), "Delete current script");
    EXPECT_EQ(frame->CountScriptPages(), 1);
    EXPECT_TRUE(wxFileName::FileExists(ScriptPath()));

    prompter.boxAnswers = {wxYES};
    Command(ID_DELETE_SCRIPT);
    EXPECT_EQ(frame->CountScriptPages(), 0);
    EXPECT_FALSE(wxFileName::FileExists(ScriptPath()));
    EXPECT_TRUE(wxFileName::DirExists(m_home + "/model.dir"));
    EXPECT_TRUE(world->GetScriptName().empty());
    EXPECT_FALSE(world->GetScriptBefore());
    EXPECT_FALSE(Enabled(ID_DELETE_SCRIPT));
}

// A model file's script runs only once the user agreed for that file; the answer
// is asked once and kept in the settings file.
TEST_F(ScriptCommandTest, AModelFilesScriptRunsOnlyAfterConsentAskedOncePerFile)
{
    SaveWithScript(OpenSaved(), "print('ran');\n");
    auto openAndCountRuns = [this](std::deque<int> answers) { return OpenAndCountAsks(ModelPath(), answers); };
    EXPECT_EQ(openAndCountRuns({wxNO}), 1);
    EXPECT_FALSE(frame->GetCurrentWorld()->HasFileConsent());
    EXPECT_FALSE(frame->GetCurrentWorld()->IsScriptReady());
    EXPECT_FALSE(Logged("Script Error"));
    prompter.boxAnswers = {wxNO, wxNO};
    ASSERT_TRUE(frame->CloseSimulation());

    EXPECT_EQ(openAndCountRuns({}), 0) << "the refusal is remembered";
    EXPECT_FALSE(frame->GetCurrentWorld()->IsScriptReady());
    // The user's own Check script asks again.
    prompter.boxAnswers = {wxYES};
    EXPECT_TRUE(frame->DoCheckScript(false));
    EXPECT_TRUE(frame->GetCurrentWorld()->HasFileConsent());
    prompter.boxAnswers = {wxNO, wxNO};
    ASSERT_TRUE(frame->CloseSimulation());

    EXPECT_EQ(openAndCountRuns({}), 0) << "the agreement is remembered";
    EXPECT_TRUE(frame->GetCurrentWorld()->HasFileConsent());
    EXPECT_TRUE(frame->GetCurrentWorld()->IsScriptReady());
    EXPECT_EQ(frame->CountScriptPages(), 1);
}

// The consent is for the script it was given for: changed outside the program,
// after a yes, it is asked for again, at the next open and at once in the open
// model; the user's own edit in the script page keeps it.
TEST_F(ScriptCommandTest, AChangedScriptIsAskedForAgain)
{
    SaveWithScript(OpenSaved(), "print('one');\n");
    EXPECT_EQ(OpenAndCountAsks(ModelPath(), {wxYES}), 1);
    EXPECT_TRUE(frame->GetCurrentWorld()->IsScriptReady());
    prompter.boxAnswers = {wxNO, wxNO};
    ASSERT_TRUE(frame->CloseSimulation());
    ScriptClose();
    EXPECT_EQ(OpenAndCountAsks(ModelPath(), {}), 0) << "the same script";
    prompter.boxAnswers = {wxNO, wxNO};
    ASSERT_TRUE(frame->CloseSimulation());
    ScriptClose();

    const wxString edits[] = {"print('two');\n", "print('one');\n\n", ""};
    for (const wxString& text : edits)
    {
        ASSERT_TRUE(wxFFile(ScriptPath(), "w").Write(text));
        EXPECT_EQ(OpenAndCountAsks(ModelPath(), {wxNO}), 1) << text;
        EXPECT_FALSE(frame->GetCurrentWorld()->IsScriptReady()) << text;
        // A yes now covers this text.
        prompter.boxAnswers = {wxYES};
        EXPECT_TRUE(frame->DoCheckScript(false)) << text;
        prompter.boxAnswers = {wxNO, wxNO};
        ASSERT_TRUE(frame->CloseSimulation());
        ScriptClose();
        EXPECT_EQ(OpenAndCountAsks(ModelPath(), {}), 0) << text;
        prompter.boxAnswers = {wxNO, wxNO};
        ASSERT_TRUE(frame->CloseSimulation());
        ScriptClose();
    }

    // Changed while the model is open: the next run does not start it, the next
    // check asks.
    EXPECT_EQ(OpenAndCountAsks(ModelPath(), {}), 0);
    dynamic_world* world = frame->GetCurrentWorld();
    ASSERT_TRUE(world->HasFileConsent());
    ASSERT_TRUE(wxFFile(ScriptPath(), "w").Write("print('three');\n"));
    EXPECT_FALSE(world->HasFileConsent());
    world->Reset(false);
    EXPECT_FALSE(world->StartScript());
    prompter.boxMessages.clear();
    prompter.boxAnswers = {wxNO};
    EXPECT_FALSE(frame->DoCheckScript(false));
    ASSERT_EQ(prompter.boxMessages.size(), 1u);
    prompter.boxAnswers = {wxYES};
    EXPECT_TRUE(frame->DoCheckScript(false));
    EXPECT_TRUE(world->HasFileConsent());

    // The user's own edit, saved from the script page, needs no new answer (only the
    // question whether to replace the file changed on disk since the page read it).
    prompter.boxMessages.clear();
    prompter.boxAnswers = {wxYES};
    frame->GetScriptEditor()->SetText("print('four');\n");
    Command(ID_SAVE_SCRIPT);
    ASSERT_EQ(prompter.boxMessages.size(), 1u);
    EXPECT_TRUE(prompter.boxMessages[0].Contains("was changed on disk")) << prompter.boxMessages[0];
    EXPECT_TRUE(world->HasFileConsent());
    frame->GetScriptEditor()->SetText("print('five');\n");
    EXPECT_TRUE(frame->DoCheckScript(false));
    EXPECT_TRUE(world->StartScript());
    EXPECT_EQ(prompter.boxMessages.size(), 1u);
}

// The program's save of the user's edit renews the consent for the text it wrote,
// not for what the file holds a moment later: a file replaced between the save
// and the renewal (here while the save waits for a tick) is not agreed to.
TEST_F(ScriptCommandTest, ASaveRenewsTheConsentForTheTextItWrote)
{
    SaveWithScript(OpenSaved(), "print('one');\n");
    EXPECT_EQ(OpenAndCountAsks(ModelPath(), {wxYES}), 1);
    dynamic_world* world = frame->GetCurrentWorld();
    TEdit* editor = frame->GetScriptEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(world->HasFileConsent());
    editor->SetText("print('mine');\n");

    // A tick in progress holds the save between its write and the renewal.
    std::promise<void> held;
    std::atomic<bool> swapped{false};
    std::thread tick([&] {
        auto lock = world->WaitForTick();
        held.set_value();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ReadUtf8File(ScriptPath()) != "print('mine');\n" && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const wxString other = ScriptPath() + ".other";
        wxFFile(other, "w").Write("print('theirs');\n");
        swapped = wxRenameFile(other, ScriptPath(), true);
    });
    held.get_future().wait();
    EXPECT_TRUE(world->SaveEditor(editor));
    tick.join();
    ASSERT_TRUE(swapped.load());
    EXPECT_FALSE(world->HasFileConsent()) << "their text is not agreed to";
    EXPECT_FALSE(world->StartScript());
    EXPECT_TRUE(world->ConsentCovers(true, "print('mine');\n")) << "the text saved is";
}

// "a/jump/../m.drx", with `jump` a link to "evil/sub", is the file "evil/m.drx":
// it is asked for on its own, and the model, its folder and its host are that file's.
TEST_F(ScriptCommandTest, APathThroughALinkAndDotDotAsksAndLoadsTheFileItNames)
{
    MakeFrame();
    for (const char* folder : {"/a", "/evil", "/evil/sub"})
        ASSERT_TRUE(wxFileName::Mkdir(m_home + folder, 0755));
    ASSERT_EQ(symlink((m_home + "/evil/sub").fn_str(), (m_home + "/a/jump").fn_str()), 0);
    // The user's model, with a script, agreed to.
    ASSERT_TRUE(frame->OpenSimulation(wxString(), 1, false));
    prompter.fileAnswers = {m_home + "/a/m.drx"};
    Command(wxID_SAVEAS);
    SaveWithScript(frame->GetCurrentWorld(), "print('a');\n");
    EXPECT_EQ(OpenAndCountAsks(m_home + "/a/m.drx", {wxYES}), 1);
    prompter.boxAnswers = {wxNO, wxNO};
    ASSERT_TRUE(frame->CloseSimulation());
    ScriptClose();
    // The other model names a tracker host of its own.
    ASSERT_TRUE(frame->OpenSimulation(wxString(), 1, false));
    frame->GetCurrentWorld()->SetVrpnNames("Analog0@localhost", "Tracker0@192.0.2.7");
    prompter.fileAnswers = {m_home + "/evil/m.drx"};
    Command(wxID_SAVEAS);
    prompter.boxAnswers = {wxNO, wxNO};
    ASSERT_TRUE(frame->CloseSimulation());

    const wxString crafted = m_home + "/a/jump/../m.drx";
    EXPECT_EQ(OpenAndCountAsks(crafted, {wxNO}), 1);
    dynamic_world* world = frame->GetCurrentWorld();
    EXPECT_EQ(world->GetFileName(), m_home + "/evil/m.drx");
    EXPECT_EQ(world->GetVrpnTracker(), "Tracker0@192.0.2.7");
    EXPECT_EQ(world->GetFileOnlyTrackerHost(), "192.0.2.7");
    EXPECT_TRUE(world->GetScriptName().empty()) << "the script of a/m.drx";
    EXPECT_EQ(dynamic_world::MakeModelFolderName(crafted), m_home + "/evil/m.dir");
    EXPECT_FALSE(world->HasFileConsent());
    EXPECT_FALSE(world->GetGeometryManager()->MayOpenTracker());
    ASSERT_FALSE(prompter.boxMessages.empty());
    EXPECT_TRUE(prompter.boxMessages[0].Contains("192.0.2.7")) << prompter.boxMessages[0];
}

namespace
{
int g_quitCode = -1;
wxString g_recoveryPath;
bool g_recoveryAtQuit = false;
}

// A saved model whose worker is inside a step that loops in its script, far longer
// than closing waits (even on a loaded machine); quitting is recorded, not done.
class LoopingStepTest : public ScriptCommandTest
{
protected:
    void EnterLoopingStep()
    {
        world = OpenSaved();
        Command(ID_NEW_SCRIPT);
        TEdit* editor = frame->GetScriptEditor();
        ASSERT_NE(editor, nullptr);
        editor->SetText("if (Sim.get_state() == Sim.BEFORE) while (true) {}\n");
        Command(ID_SAVE_SCRIPT);
        world->SetScriptBefore(true);
        ScriptSetTimeLimit(10000);
        g_quitCode = -1;
        g_recoveryAtQuit = false;
        DravixFrame::SetCloseWait(200, [](int code) {
            g_quitCode = code;
            g_recoveryAtQuit = wxFileName::FileExists(g_recoveryPath);
        });
        recovery = g_recoveryPath = world->GetAutosavePath();
        wxRemoveFile(recovery);

        world->Start();
        // Inside the looping step, not the script's start before it (a Stop there ends
        // the tick before its first step): the tick is held through a second of polls.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int held = 0;
        while (held < 20 && std::chrono::steady_clock::now() < deadline)
        {
            held = world->WaitForTickFor(0) ? 0 : held + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(world->WaitForTickFor(0)) << "the worker is inside the looping step";
    }
    void TearDown() override
    {
        DravixFrame::SetCloseWait(0, nullptr);
        ScriptSetTimeLimit(0);
        ScriptCommandTest::TearDown();
    }
    dynamic_world* world = nullptr;
    wxString recovery;
};

// Closing while a step does not return waits a bounded time, then says so, writes
// the recovery file and offers to quit.
TEST_F(LoopingStepTest, ClosingWhileAStepDoesNotReturnOffersToQuitWithARecoveryFile)
{
    EnterLoopingStep();
    if (HasFatalFailure())
        return;

    prompter.boxAnswers = {wxYES};
    EXPECT_FALSE(frame->CloseSimulation());
    EXPECT_EQ(g_quitCode, 0);
    ASSERT_FALSE(prompter.boxMessages.empty());
    EXPECT_NE(prompter.boxMessages.back().Find("does not return"), wxNOT_FOUND);
    EXPECT_TRUE(wxFileName::FileExists(recovery));
    EXPECT_EQ(frame->GetCurrentWorld(), world) << "the model stays while its step runs";

    // The script's own time limit ends the step; the model then closes as usual.
    EXPECT_TRUE(world->WaitForTickFor(30000));
}

// The window destroyed meanwhile cannot wait for the step either: without a question
// the model goes to the recovery file and the program quits.
TEST_F(LoopingStepTest, DestroyingTheWindowWhileAStepDoesNotReturnQuitsWithARecoveryFile)
{
    EnterLoopingStep();
    if (HasFatalFailure())
        return;
    prompter.boxMessages.clear();
    // Here the quit is only recorded: the window then goes once the script's own time
    // limit has ended the step.
    DestroyFrame();
    EXPECT_EQ(g_quitCode, 0);
    EXPECT_TRUE(g_recoveryAtQuit);
    EXPECT_TRUE(prompter.boxMessages.empty());
}
