// The main window with a simulation: opening, the command rules for a stopped and a
// running world, run and frame commands, saving under a new name and reopening,
// recovery of the last session and a malformed model.
#include "test_frame_fixture.h"

#include "DravixApp.h"
#include "dvAppGlobals.h"
#include "GLCanvas/dvSimCanvas.h"
#include "MyStatusBar.h"
#include "dyna_system/dyna_world.h"
#include "dvMainNotebook.h"

#include <wx/propgrid/propgrid.h>
#include "math/num_text.h"
#include "math/value_helpers.h"
#include "utils/dvScript.h"
#include "dvAppSettings.h"
#include "objects/dvVrpnTracker.h"
#include "utils/GraphWindow.h"
#include "utils/dvScriptEditor.h"

#include <algorithm>
#include <wx/config.h>
#include <wx/propgrid/propgrid.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/ffile.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <clocale>
#include <memory>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {


std::string ReadFileBytes(const wxString& path)
{
    wxFFile file(path, "rb");
    wxString text;
    file.ReadAll(&text, wxConvUTF8);
    return std::string(text.utf8_str());
}

} // namespace

class FrameWorldTest : public FrameTest
{
protected:
    dynamic_world* OpenNew()
    {
        MakeFrame();
        EXPECT_TRUE(frame->OpenSimulation(wxString(), 1, false));
        return frame->GetCurrentWorld();
    }

    void Tick()
    {
        wxTimerEvent tick(frame->GetRefreshTimer());
        frame->GetEventHandler()->ProcessEvent(tick);
    }

    bool HasErrorStarting(const wxString& text) const
    {
        for (const RecordingLog::Record& r : log.records)
            if (r.level == wxLOG_Error && r.text.StartsWith(text))
                return true;
        return false;
    }

    // Saves the open model under `path` through Save As.
    void SaveAs(const wxString& path)
    {
        prompter.fileAnswers = {path};
        Command(wxID_SAVEAS);
    }

    void TearDown() override
    {
        if (frame && frame->GetCurrentWorld())
        {
            frame->GetCurrentWorld()->Stop();
            prompter.boxAnswers = {wxNO, wxNO};
            frame->CloseSimulation();
        }
        FrameTest::TearDown();
    }
};

// After File > Close the title no longer names the closed model.
TEST_F(FrameWorldTest, ClosingAModelTakesItsNameOffTheTitle)
{
    ASSERT_NE(OpenNew(), nullptr);
    const wxString named = frame->GetTitle();
    ASSERT_TRUE(named.EndsWith("]- New Simulation")) << named;
    Command(wxID_CLOSE);
    ASSERT_EQ(frame->GetCurrentWorld(), nullptr);
    EXPECT_EQ(frame->GetTitle(), named.BeforeLast(']') + "]");
}

TEST_F(FrameWorldTest, NewSimulationShowsOnePageAndRefusesASecond)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(frame->GetMainBook()->GetPageCount(), 1u);
    EXPECT_EQ(frame->GetMainBook()->GetPageText(0), "New Simulation");
    EXPECT_EQ(frame->GetMainBook()->GetPageToolTip(0), "New Simulation");
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Open Dynamics Engine");
    EXPECT_TRUE(frame->GetTitle().EndsWith("]- New Simulation")) << frame->GetTitle().utf8_str();

    Command(wxID_NEW);
    EXPECT_FALSE(frame->OpenSimulation(wxString(), 1, false));
    EXPECT_EQ(frame->GetMainBook()->GetPageCount(), 1u);
    Tick();
    EXPECT_EQ(frame->GetMyStatusBar()->GetLampState(), 1);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "Ready");
}

// With "Create ground at startup" a new model holds a ground and is modified, so
// closing asks to save; an opened model file gets none.
TEST_F(FrameWorldTest, NewModelGetsAGroundWhenTheSettingAsks)
{
    GetAppSettings().createGroundAuto = true;
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    EXPECT_TRUE(world->HasGround());
    EXPECT_TRUE(world->IsModified());
    prompter.boxAnswers = {wxNO};
    ASSERT_TRUE(frame->CloseSimulation());
    EXPECT_EQ(prompter.boxMessages.size(), 1u);

    // A model file without a ground stays without one.
    GetAppSettings().createGroundAuto = false;
    ASSERT_TRUE(frame->OpenSimulation(wxString(), 1, false));
    ASSERT_TRUE(frame->GetCurrentWorld()->Save(m_home + "/empty.drx", false));
    ASSERT_TRUE(frame->CloseSimulation());
    GetAppSettings().createGroundAuto = true;
    ASSERT_TRUE(frame->OpenSimulation(m_home + "/empty.drx", -1, false));
    EXPECT_FALSE(frame->GetCurrentWorld()->HasGround());
}

TEST_F(FrameWorldTest, CommandRulesForAStoppedAndARunningWorld)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    struct Row
    {
        int id;
        bool stopped;
        bool running;
    };
    const Row rows[] = {
        {wxID_OPEN, false, false}, {wxID_NEW, false, false}, {wxID_CLOSE, true, false},
        {wxID_SAVEAS, true, false}, {wxID_EXIT, true, false}, {wxID_ABOUT, true, true},
        {wxID_UNDO, false, false},
        {ID_START_STOP, true, true}, {ID_NEXT_FRAME, true, false},
        {ID_PREVIOUS_FRAME, false, false}, {ID_FIRST_FRAME, false, false},
        {ID_GOTO_TIME, true, false}, {ID_CLEAR_INITIAL_VELOCITIES, true, false},
        {wxID_EDIT, true, false}, {ID_ADD_VIEW, true, false}, {ID_ADD_SOLID, true, false},
        {ID_ADD_LAST_OBJECT, false, false}, {ID_LOAD_HEIGHTMAP, true, false},
        {ID_GENERIC_METER, true, false}, {ID_NEW_SCRIPT, true, false},
        {ID_OPEN_SCRIPT, false, false}, {ID_CHECK_SCRIPT, false, false},
        {ID_FULLSCREEN, true, true}, {ID_RESTORE_LAYOUT, true, true},
        {ID_CLEAR_MESSAGES, true, true}, {ID_EXIT_FULLSCREEN, true, true},
        {ID_SHOW_MODEL_PANE, true, true}, {kRecentFileFirstId, false, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(frame->EvaluateCommand(row.id).enabled, row.stopped) << "stopped, id " << row.id;
    world->SetRunning(true);
    for (const Row& row : rows)
        EXPECT_EQ(frame->EvaluateCommand(row.id).enabled, row.running) << "running, id " << row.id;
    world->SetRunning(false);
}

TEST_F(FrameWorldTest, RunStepAndSeekMoveTheTime)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    Command(ID_START_STOP);
    EXPECT_TRUE(world->IsRunning());
    EXPECT_TRUE(frame->IsShownRunning());
    for (int i = 0; i < 1000 && world->GetTimeMs() < 200; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Tick();
    EXPECT_GT(world->GetTimeMs(), 0.0);
    EXPECT_NE(frame->GetStatusBar()->GetStatusText(1), "Ready");
    Command(ID_START_STOP);
    EXPECT_FALSE(world->IsRunning());
    Tick();
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "Ready");
    EXPECT_FALSE(frame->GetTimeText()->GetValue().empty());

    const double frames = world->GetFrameCount();
    Command(ID_NEXT_FRAME);
    EXPECT_GE(world->GetFrameCount(), frames);
    Command(ID_FIRST_FRAME);
    EXPECT_EQ(world->GetCurrentFrame(), 0.0);

    // Goto Time offers the end time plus one in '.' notation and reads ',' as well.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    prompter.textAnswers = {"0,01"};
    Command(ID_GOTO_TIME);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(prompter.textDefaults.size(), 1u);
    EXPECT_EQ(prompter.textDefaults[0].Find(','), wxNOT_FOUND) << prompter.textDefaults[0].utf8_str();
    EXPECT_NEAR(world->GetTimeMs(), 10.0, 10.0);
    // Not a number: nothing happens.
    prompter.textAnswers = {"soon"};
    const double before = world->GetCurrentFrame();
    Command(ID_GOTO_TIME);
    EXPECT_EQ(world->GetCurrentFrame(), before);
    EXPECT_FALSE(world->IsRunning());

    // Close leaves no time of the closed model in the time box.
    Tick();
    ASSERT_FALSE(frame->GetTimeText()->GetValue().empty());
    prompter.boxAnswers = {wxNO, wxNO};
    Command(wxID_CLOSE);
    ASSERT_FALSE(frame->HasSimulation());
    EXPECT_EQ(frame->GetTimeText()->GetValue(), "");
}

// During a run the data lock is the tick's for the whole step. The refresh timer
// and the idle time of a window without instruments or messages need nothing under
// it: neither waits for the tick (the views take it when they paint).
TEST_F(FrameWorldTest, DuringARunTheTimerAndTheIdleTimeDoNotWaitForTheTick)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    Command(ID_START_STOP);
    ASSERT_TRUE(world->IsRunning());
    // Queued events only: the toolkit's loop would paint the running view, and on a
    // loaded machine a paint outlasts the refresh timer, so a yield that runs until
    // nothing is pending need not end.
    for (int i = 0; i < 3; ++i)
    {
        Tick();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
    DataMutex& data = world->GetDataMutex();
    // On a slow machine a display pass above may have waited its whole bound for a
    // tick; its request for a turn, which the next tick grants, would let the passes
    // below give up without waiting and prove nothing.
    for (int i = 0; data.IsDisplayWanted() && i < 6000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(data.IsDisplayWanted());
    // A long tick: another thread keeps the lock until the test is done (or a bound
    // passed, should something wait for it without a bound).
    std::promise<void> held, done;
    std::thread tick([&] {
        std::lock_guard<DataMutex> lock(data);
        held.set_value();
        done.get_future().wait_for(std::chrono::seconds(5));
    });
    held.get_future().wait();
    EXPECT_FALSE(data.IsDisplayWanted());
    // (The view's paint, which does wait, is the toolkit's: not dispatched here.)
    const unsigned long waits = data.GetDisplayWaits();
    wxTheApp->ProcessIdle();
    EXPECT_EQ(data.GetDisplayWaits(), waits) << "the idle time waited for the tick";
    Tick();
    EXPECT_EQ(data.GetDisplayWaits(), waits) << "the timer waited for the tick";
    done.set_value();
    tick.join();
    Command(ID_START_STOP);
    EXPECT_FALSE(world->IsRunning());
}

// Every step asks for the page to be shown again. The workspace page shows nothing
// a step changes: it is not rebuilt during the run, and once after it.
TEST_F(FrameWorldTest, TheWorkspacePageIsNotRebuiltAtEveryStepOfARun)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    // The page follows the view's first picture.
    const CSimCanvas* view = frame->GetCurrentCanvas();
    ASSERT_NE(view, nullptr);
    const unsigned long opened = frame->GetObjectPageBuilds();
    const wxLongLong end = wxGetLocalTimeMillis() + 60000;  // ends only a wait that fails anyway
    while ((view->GetPaintCount() == 0 || frame->GetObjectPageBuilds() == opened) && wxGetLocalTimeMillis() < end)
    {
        ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxMilliSleep(5);
    }
    ASSERT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_WORKSPACE);
    Command(ID_START_STOP);
    ASSERT_TRUE(world->IsRunning());
    wxTheApp->ProcessIdle();  // the start's own requests
    const unsigned long builds = frame->GetObjectPageBuilds();
    const double time = world->GetTimeMs();
    for (int i = 0; i < 1000 && world->GetTimeMs() < time + 50; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        wxTheApp->ProcessIdle();
    }
    ASSERT_GE(world->GetTimeMs(), time + 50) << "the run did not step";
    wxTheApp->ProcessIdle();
    EXPECT_EQ(frame->GetObjectPageBuilds(), builds);
    Command(ID_START_STOP);
    ASSERT_FALSE(world->IsRunning());
    wxTheApp->ProcessIdle();
    EXPECT_EQ(frame->GetObjectPageBuilds(), builds + 1) << "the page is shown again after the run";
    EXPECT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_WORKSPACE);
}

TEST_F(FrameWorldTest, SpeedSlidersShareOnePosition)
{
    ASSERT_NE(OpenNew(), nullptr);
    struct Row
    {
        int position;
        const char* text;
    };
    for (const Row& row : {Row{1, "0.10x "}, Row{20, "2.00x "}, Row{10, "1.00x "}})
    {
        frame->GetSpeedSlider()->SetValue(row.position);
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, ID_SPEED_SLIDER, row.position);
        event.SetEventObject(frame->GetSpeedSlider());
        frame->GetEventHandler()->ProcessEvent(event);
        EXPECT_EQ(frame->GetSpeedText()->GetValue(), row.text);
        EXPECT_EQ(frame->GetFullSpeedSlider()->GetValue(), row.position);
    }
}

TEST_F(FrameWorldTest, SaveAsThenReopenGivesTheSameModel)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    const wxString base = UserFolder() + "/Simulation Files/first";
    SaveAs(base);  // no extension: ".drx" is added
    const wxString path = base + ".drx";
    ASSERT_TRUE(wxFileName::FileExists(path));
    EXPECT_FALSE(world->IsModified());
    EXPECT_EQ(frame->GetMainBook()->GetPageText(0), "first");
    ASSERT_EQ(frame->GetRecentFiles().size(), 1u);
    EXPECT_EQ(frame->GetRecentFiles()[0], path);
    const double rate = world->GetFrequency();

    Command(wxID_CLOSE);
    EXPECT_FALSE(frame->HasSimulation());
    EXPECT_TRUE(wxFileName::FileExists(UserFolder() + "/Dravix.cfg"));
    EXPECT_TRUE(frame->EvaluateCommand(kRecentFileFirstId).enabled);

    Command(kRecentFileFirstId);
    dynamic_world* reopened = frame->GetCurrentWorld();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetFileTitle(), path);
    EXPECT_EQ(reopened->GetFrequency(), rate);
    EXPECT_FALSE(reopened->IsModified());
    EXPECT_EQ(frame->GetRecentFiles().size(), 1u);
}

TEST_F(FrameWorldTest, ClosingAModifiedModelAsksAndCancelKeepsIt)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    world->SetModified();
    prompter.boxAnswers = {wxCANCEL};
    EXPECT_FALSE(frame->CloseSimulation());
    EXPECT_TRUE(frame->HasSimulation());
    ASSERT_EQ(prompter.boxMessages.size(), 1u);
    EXPECT_EQ(prompter.boxMessages[0], "Save New Simulation");
    prompter.boxAnswers = {wxNO};
    EXPECT_TRUE(frame->CloseSimulation());
    EXPECT_FALSE(frame->HasSimulation());
}

TEST_F(FrameWorldTest, RecoveryOffersAnEndedSessionAsItsFileUntilSaved)
{
    // A session that ended without cleaning up: its model's recovery file, named for
    // that run, is left in the temporary folder. The model had a file of its own.
    const wxString model = m_home + "/recovered.drx";
    wxString recovery;
    {
        dynamic_world* world = OpenNew();
        ASSERT_NE(world, nullptr);
        ASSERT_TRUE(world->Save(model, false));
        world->SetModified();
        ASSERT_TRUE(world->AutoSave());
        recovery = GetTempFolder() + "/dravix-ended-0.~drx";
        ASSERT_TRUE(wxCopyFile(world->GetAutosavePath(), recovery));
        // A clean exit removes the session's own recovery file, not the ended one.
        const wxString own = world->GetAutosavePath();
        prompter.boxAnswers = {wxNO};
        ASSERT_TRUE(frame->CloseSimulation());
        DestroyFrame();
        EXPECT_FALSE(wxFileName::FileExists(own));
        EXPECT_TRUE(wxFileName::FileExists(recovery));
    }

    // Yes: the model comes back as its own file, modified, not in the recent files;
    // the recovery file is the model's now and stays until the model is saved.
    prompter.boxMessages.clear();
    prompter.boxAnswers = {wxYES};
    MakeFrame();
    ProcessPendingEvents();
    ASSERT_EQ(prompter.boxMessages.size(), 1u);
    EXPECT_TRUE(prompter.boxMessages[0].StartsWith("Dravix has stopped working."));
    dynamic_world* world = frame->GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->GetFileName(), model);
    EXPECT_TRUE(world->IsModified());
    EXPECT_TRUE(frame->GetRecentFiles().empty());
    EXPECT_FALSE(wxFileName::FileExists(recovery));
    EXPECT_TRUE(wxFileName::FileExists(world->GetAutosavePath()));
    EXPECT_TRUE(frame->FindRecoveryFiles().empty()) << "this session's own file is not offered";
    ProcessPendingEvents();
    EXPECT_TRUE(frame->GetMessageView()->GetValue().Contains("Loading recovery file"));
    // The file may hold other content than the recovered model: the title says the
    // model is recovered, and its first Save asks where, offering the original name.
    EXPECT_TRUE(frame->GetTitle().Contains("*recovered (recovered)")) << frame->GetTitle();
    const std::string onDisk = ReadFileBytes(model);
    prompter.fileAnswers = {wxString()};
    Command(wxID_SAVE);
    ASSERT_EQ(prompter.fileOffers.size(), 1u);
    EXPECT_EQ(prompter.fileOffers[0], model);
    EXPECT_TRUE(world->IsModified()) << "cancelled: nothing saved";
    EXPECT_EQ(ReadFileBytes(model), onDisk);
    prompter.fileAnswers = {model};
    Command(wxID_SAVE);
    EXPECT_FALSE(world->IsModified());
    EXPECT_FALSE(world->IsRecovered());
    EXPECT_FALSE(frame->GetTitle().Contains("recovered)"));
    EXPECT_FALSE(wxFileName::FileExists(world->GetAutosavePath()));
    world->SetModified();
    Command(wxID_SAVE);
    EXPECT_EQ(prompter.fileOffers.size(), 2u) << "a saved model saves to its file";
    EXPECT_FALSE(world->IsModified());
    ASSERT_TRUE(frame->CloseSimulation());
    DestroyFrame();

    // A recovery file that cannot be opened is kept after Yes (and not offered again in
    // this run), removed after No at a later start.
    WriteText(recovery, "not a model");
    prompter.boxMessages.clear();
    prompter.boxAnswers = {wxYES};
    MakeFrame();
    ProcessPendingEvents();
    EXPECT_FALSE(frame->HasSimulation());
    EXPECT_TRUE(wxFileName::FileExists(recovery));
    frame->RecoverLastSession();
    EXPECT_EQ(prompter.boxMessages.size(), 1u);
    DestroyFrame();
    prompter.boxAnswers = {wxNO};
    MakeFrame();
    ProcessPendingEvents();
    EXPECT_EQ(prompter.boxMessages.size(), 2u);
    EXPECT_FALSE(wxFileName::FileExists(recovery));
}

// The README starts the program with a model: the offer comes all the same, the
// model open gives way to the recovered one, and the file stays until the user has
// answered (Yes and a recovered model on show, or No).
TEST_F(FrameWorldTest, RecoveryIsOfferedWithAModelOpenAndKeptUntilAnswered)
{
    const wxString model = m_home + "/recovered.drx", started = m_home + "/started.drx";
    const wxString kept = m_home + "/kept.~drx";
    {
        dynamic_world* world = OpenNew();
        ASSERT_NE(world, nullptr);
        ASSERT_TRUE(world->Save(started, false));
        ASSERT_TRUE(world->Save(model, false));
        world->AddGround();
        ASSERT_TRUE(world->AutoSave());
        ASSERT_TRUE(wxCopyFile(world->GetAutosavePath(), kept));
        prompter.boxAnswers = {wxNO};
        ASSERT_TRUE(frame->CloseSimulation());
        DestroyFrame();
    }
    const wxString orphan = GetTempFolder() + "/dravix-ended-0.~drx";
    const auto exists = [&] { return wxFileName::FileExists(orphan); };
    const auto openName = [&] {
        dynamic_world* w = frame->GetCurrentWorld();
        return w ? w->GetFileName() : wxString();
    };
    // As the program starts with a model named on the command line.
    const auto startWith = [&](std::deque<int> answers, bool modify) {
        if (frame)
        {
            prompter.boxAnswers = {wxNO, wxNO};
            frame->CloseSimulation();
            DestroyFrame();
        }
        prompter.boxMessages.clear();
        prompter.boxAnswers = answers;
        frame = new DravixFrame(nullptr, "Dravix", m_exeFolder);
        frame->Show();
        ASSERT_TRUE(frame->OpenFile(started));
        if (modify)
            frame->GetCurrentWorld()->SetModified();
    };
    const auto asked = [&](size_t i) {
        return prompter.boxMessages.size() > i && prompter.boxMessages[i].StartsWith("Dravix has stopped working.");
    };

    // No: the model stays, the file goes.
    ASSERT_TRUE(wxCopyFile(kept, orphan));
    startWith({wxNO}, false);
    ProcessPendingEvents();
    EXPECT_TRUE(asked(0));
    EXPECT_EQ(openName(), started);
    EXPECT_FALSE(exists());

    // Yes: the unchanged model closes without a question and the recovered one opens.
    ASSERT_TRUE(wxCopyFile(kept, orphan));
    startWith({wxYES}, false);
    ProcessPendingEvents();
    EXPECT_EQ(prompter.boxMessages.size(), 1u);
    EXPECT_TRUE(asked(0));
    EXPECT_EQ(openName(), model);
    ASSERT_TRUE(frame->HasSimulation());
    EXPECT_TRUE(frame->GetCurrentWorld()->IsModified());
    EXPECT_FALSE(exists());
    EXPECT_TRUE(wxFileName::FileExists(frame->GetCurrentWorld()->GetAutosavePath()));

    // Yes with a changed model: Cancel at its question keeps both; the offer comes
    // again once that model is closed.
    ASSERT_TRUE(wxCopyFile(kept, orphan));
    startWith({wxYES, wxCANCEL}, true);
    ProcessPendingEvents();
    ASSERT_EQ(prompter.boxMessages.size(), 2u);
    EXPECT_EQ(prompter.boxMessages[1], "Save " + started);
    EXPECT_EQ(openName(), started);
    EXPECT_TRUE(exists());
    prompter.boxAnswers = {wxNO, wxYES};
    ASSERT_TRUE(frame->CloseSimulation());
    ProcessPendingEvents();
    EXPECT_TRUE(asked(3));
    EXPECT_EQ(openName(), model);
    EXPECT_FALSE(exists());

    // Yes, but the view cannot be made: the file stays where it was, and no second
    // offer comes in this run; the next start offers it again.
    ASSERT_TRUE(wxCopyFile(kept, orphan));
    startWith({wxYES}, false);
    DravixFrame::RefuseViewPages(true);
    ProcessPendingEvents();
    DravixFrame::RefuseViewPages(false);
    EXPECT_TRUE(asked(0));
    EXPECT_FALSE(frame->HasSimulation());
    EXPECT_TRUE(exists());
    ProcessPendingEvents();
    EXPECT_EQ(prompter.boxMessages.size(), 1u);
    startWith({wxCANCEL}, false);
    ProcessPendingEvents();
    EXPECT_TRUE(asked(0));
    EXPECT_TRUE(exists()) << "no answer, no removal";
}

// The offer waits while a question is on show (the model's own, asked as it opens):
// its answer could close the model that question is about.
TEST_F(FrameWorldTest, RecoveryOfferWaitsForAQuestionOnShow)
{
    const wxString model = m_home + "/m.drx";
    ASSERT_NE(OpenNew(), nullptr);
    ASSERT_TRUE(frame->GetCurrentWorld()->Save(model, false));
    ASSERT_TRUE(frame->CloseSimulation());
    DestroyFrame();
    ASSERT_TRUE(wxCopyFile(model, GetTempFolder() + "/dravix-ended-0.~drx"));

    prompter.boxAnswers = {wxNO};
    frame = new DravixFrame(nullptr, "Dravix", m_exeFolder);
    frame->Show();
    ASSERT_TRUE(frame->OpenFile(model));
    size_t askedInside = 99;
    {
        wxDialog question(frame, wxID_ANY, "question");
        // Runs inside the dialog's own loop.
        question.CallAfter([&] {
            wxTheApp->ProcessIdle();
            frame->RecoverLastSession();
            askedInside = prompter.boxMessages.size();
            question.EndModal(wxID_OK);
        });
        question.ShowModal();
    }
    EXPECT_EQ(askedInside, 0u);
    ProcessPendingEvents();
    EXPECT_EQ(prompter.boxMessages.size(), 1u);
    EXPECT_TRUE(frame->HasSimulation());
}

// Save renames a new file over the old one: a protected file, too, unless the user
// is asked first, as for a file changed on disk.
TEST_F(FrameWorldTest, SaveAsksBeforeReplacingAWriteProtectedFile)
{
    const wxString model = m_home + "/protected.drx", other = m_home + "/other.drx";
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    ASSERT_TRUE(world->Save(other, false));
    ASSERT_TRUE(world->Save(model, false));
    ASSERT_EQ(chmod(model.fn_str(), 0444), 0);
    ASSERT_EQ(chmod(other.fn_str(), 0444), 0);
    const std::string before = ReadFileBytes(model);
    world->AddGround();
    const struct
    {
        const char* what;
        std::function<bool()> save;
        wxString path;
    } saves[] = {
        {"Save", [&] { return frame->DoSave(); }, model},
        {"Save As", [&] {
             prompter.fileAnswers = {other};
             return frame->FileSaveAs();
         }, other},
    };
    for (const auto& c : saves)
    {
        SCOPED_TRACE(c.what);
        const std::string old = ReadFileBytes(c.path);
        prompter.boxMessages.clear();
        prompter.boxAnswers = {wxNO};
        EXPECT_FALSE(c.save());
        ASSERT_EQ(prompter.boxMessages.size(), 1u);
        EXPECT_EQ(prompter.boxMessages[0], c.path + " is write-protected.\nOverwrite it?");
        EXPECT_EQ(ReadFileBytes(c.path), old);
        prompter.boxAnswers = {wxYES};
        EXPECT_TRUE(c.save());
        EXPECT_NE(ReadFileBytes(c.path), old);
    }
    EXPECT_NE(ReadFileBytes(model), before);
}

// A failed autosave means no recovery: the Message View says so once for a run of
// failures, and again when it works.
TEST_F(FrameWorldTest, AFailingAutosaveIsToldOnce)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    const wxString temp = GetTempFolder(), aside = temp + ".aside";
    ASSERT_TRUE(wxRenameFile(temp, aside));
    WriteText(temp, "a file where the folder was");
    world->AddGround();
    EXPECT_FALSE(world->AutoSave());
    world->SetModified();
    EXPECT_FALSE(world->AutoSave());
    ProcessPendingEvents();
    const wxString text = frame->GetMessageView()->GetValue();
    const wxString notice = "could not be written";
    EXPECT_TRUE(text.Contains(world->GetAutosavePath() + " " + notice)) << text;
    EXPECT_EQ(text.Find(notice), text.rfind(notice)) << "once";
    wxRemoveFile(temp);
    ASSERT_TRUE(wxRenameFile(aside, temp));
    EXPECT_TRUE(world->AutoSave());
    ProcessPendingEvents();
    EXPECT_TRUE(frame->GetMessageView()->GetValue().Contains("The recovery file is written again."));
}

// The recent files name a model by its full path, whatever the command line said;
// the tree's root follows the model's name through Save As.
TEST_F(FrameWorldTest, RecentFilesKeepFullPathsAndTheTreeFollowsSaveAs)
{
    const wxString model = m_home + "/pendulum.drx";
    {
        dynamic_world w(nullptr, true, false, 1);
        w.AddGround();
        ASSERT_TRUE(w.Save(model, false));
    }
    const wxString cwd = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(m_home));
    MakeFrame();
    const bool opened = frame->OpenFile("./pendulum.drx");
    wxSetWorkingDirectory(cwd);
    ASSERT_TRUE(opened);
    ASSERT_EQ(frame->GetRecentFiles().size(), 1u);
    EXPECT_EQ(frame->GetRecentFiles()[0], model);
    EXPECT_EQ(frame->GetCurrentWorld()->GetFileName(), model);

    ProcessPendingEvents();
    wxTreeCtrl* tree = frame->GetModelTree();
    EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), "pendulum");
    SaveAs(m_home + "/renamed.drx");
    ProcessPendingEvents();
    EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), "renamed");
    EXPECT_EQ(frame->GetRecentFiles().size(), 2u);
}

TEST_F(FrameWorldTest, SaveAsksBeforeOverwritingAFileWrittenSinceItWasRead)
{
    const wxString model = m_home + "/shared.drx";
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    ASSERT_TRUE(world->Save(model, false));
    // Another copy of the program saves the same file meanwhile.
    {
        dynamic_world other(nullptr, true, false, -1);
        ASSERT_TRUE(other.Load(model, nullptr, nullptr, false));
        other.AddGround();
        ASSERT_TRUE(other.Save(wxString(), false));
    }
    const std::string theirs = ReadFileBytes(model);
    world->SetModified();
    prompter.boxAnswers = {wxNO};
    EXPECT_FALSE(frame->DoSave());
    ASSERT_EQ(prompter.boxMessages.size(), 1u);
    EXPECT_TRUE(prompter.boxMessages[0].Contains("was changed on disk")) << prompter.boxMessages[0];
    EXPECT_EQ(ReadFileBytes(model), theirs);
    EXPECT_TRUE(world->IsModified());
    prompter.boxAnswers = {wxYES};
    EXPECT_TRUE(frame->DoSave());
    EXPECT_NE(ReadFileBytes(model), theirs);
    // Saved by this window now: the next save asks nothing.
    world->SetModified();
    EXPECT_TRUE(frame->DoSave());
    EXPECT_EQ(prompter.boxMessages.size(), 2u);
}

TEST_F(FrameWorldTest, MalformedModelOnTheCommandLineLeavesAnEmptyWorkbench)
{
    MakeFrame();
    const wxString bad = m_home + "/bad.drx";
    WriteText(bad, "<drx version=\"0.81\" creator=\"Dravix\"><MODEL <<<");
    const wxString good = m_home + "/good.drx";
    wxArrayString paths;
    paths.Add(bad);
    EXPECT_EQ(OpenFirstFile(frame, paths), -1);
    EXPECT_FALSE(frame->HasSimulation());
    EXPECT_EQ(frame->GetMainBook()->GetPageCount(), 0u);
    EXPECT_FALSE(log.records.empty());
}

// Start-up silences only the catalogs it adds: a model named on the command line that
// does not load reports what File > Open reports.
TEST_F(FrameWorldTest, CommandLineModelThatFailsIsReported)
{
    wxLocale locale;
    AddMessageCatalogs(locale);
    MakeFrame();
    const wxString bad = m_home + "/bad.drx";
    WriteText(bad, "<drx version=\"0.81\" creator=\"Dravix\"><MODEL <<<");
    wxArrayString paths;
    paths.Add(bad);
    EXPECT_EQ(OpenFirstFile(frame, paths), -1);
    EXPECT_TRUE(HasErrorStarting("Unable to load simulation file"));
}

// A path on the command line that names no model file is refused with the reason,
// as File > Open refuses it; a malformed file's error gives the reader's line and
// column in the message the user sees first.
TEST_F(FrameWorldTest, CommandLineModelThatCannotBeOpenedSaysWhy)
{
    MakeFrame();
    const wxString folder = m_home + "/folder.drx";
    wxFileName::Mkdir(folder);
    const wxString fifo = m_home + "/fifo.drx";
    ASSERT_EQ(mkfifo(fifo.fn_str(), 0600), 0);
    const wxString truncated = m_home + "/truncated.drx";
    WriteText(truncated, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<drx version=\"0.81\" "
                         "creator=\"Dravix\">\n\t<MODEL>\n\t\t<SOLIDS NUMBER=\"1");
    const struct
    {
        wxString path;
        wxString says;
    } cases[] = {
        {m_home + "/missing.drx", "Unable to open simulation file " + m_home + "/missing.drx : not found"},
        {folder, "Unable to open simulation file " + folder + " : not a regular file"},
        {fifo, "Unable to open simulation file " + fifo + " : not a regular file"},
        {"/dev/zero", "Unable to open simulation file /dev/zero : not a regular file"},
        {truncated, "Unable to load simulation file truncated.drx: error at line 4, column"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path.ToStdString());
        log.records.clear();
        wxArrayString paths;
        paths.Add(c.path);
        EXPECT_EQ(OpenFirstFile(frame, paths), -1);
        EXPECT_FALSE(frame->HasSimulation());
        ASSERT_FALSE(log.records.empty());
        const RecordingLog::Record& last = log.records.back();
        EXPECT_EQ(last.level, wxLOG_Error);
        // The dialog's main text is the first line, which holds what went wrong where.
        EXPECT_TRUE(last.text.BeforeFirst('\n').Contains(c.says)) << last.text;
    }
}

// A new view's first paint only makes the window's size known to GL (see the
// canvas tests); its picture follows without anyone asking for it.
TEST_F(FrameWorldTest, AViewAddedToAModelDrawsItsPictureByItself)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    Command(ID_ADD_VIEW);
    CSimCanvas* added = frame->GetCurrentCanvas();
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(world->GetViewCount(), 2);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (added->GetPaintCount() == 0 && std::chrono::steady_clock::now() < until)
    {
        ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxMilliSleep(5);
    }
    EXPECT_GT(added->GetPaintCount(), 0u);
}

// The toolkit's frame clock runs its update phase only for animations (tick
// callbacks). One left on, as a pulsed load gauge leaves it, wakes the program 60
// times a second while nothing changes. Counted against the ticks of a timer with the
// refresh timer's interval (which itself rests while nothing changes), so that the
// machine's speed does not matter.
TEST_F(FrameWorldTest, AnOpenedModelLeavesTheToolkitsFrameClockStill)
{
    using GetClock = void* (*)(void*);
    using Connect = unsigned long (*)(void*, const char*, void (*)(void*, void*), void*, void*, int);
    using Disconnect = void (*)(void*, unsigned long);
    const auto getClock = reinterpret_cast<GetClock>(dlsym(RTLD_DEFAULT, "gtk_widget_get_frame_clock"));
    const auto connect = reinterpret_cast<Connect>(dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(RTLD_DEFAULT, "g_signal_handler_disconnect"));
    if (!getClock || !connect || !disconnect)
        GTEST_SKIP() << "not the GTK toolkit";
    wxString examples;
    if (!wxGetEnv("DRAVIX_EXAMPLES", &examples))
        examples = "examples";
    MakeFrame();
    ASSERT_TRUE(frame->OpenSimulation(examples + "/pendulum.drx", 1, false));
    void* clock = getClock(frame->GetHandle());
    ASSERT_NE(clock, nullptr);
    int updates = 0;
    const unsigned long handler = connect(
        clock, "update", [](void*, void* count) { ++*static_cast<int*>(count); }, &updates, nullptr, 0);

    // Runs the event loop until the timer ticked `count` times.
    int ticks = 0, wanted = 0;
    wxGUIEventLoop loop;
    wxTimer beat;
    beat.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (++ticks == wanted)
            loop.Exit();
    });
    beat.Start(frame->GetRefreshTimer().GetInterval());
    auto runTicks = [&](int count) {
        ticks = 0;
        wanted = count;
        loop.Run();
    };
    runTicks(10);  // what the opening itself animates ends
    updates = 0;
    runTicks(25);
    beat.Stop();
    disconnect(clock, handler);
    EXPECT_LT(updates, 5) << "frame-clock updates in 25 ticks of a model at rest";
}

// An opened model's view shows its first picture before the workspace page is
// built: a large model's page names every frame as a camera target, which took
// a tenth of the time to the first picture of a 30,000-link chain. The page comes
// right after it. Counted in the view's paints, so the machine's speed does not
// matter.
TEST_F(FrameWorldTest, AnOpenedModelsFirstPictureComesBeforeItsPage)
{
    wxString examples;
    if (!wxGetEnv("DRAVIX_EXAMPLES", &examples))
        examples = "examples";
    MakeFrame();
    for (int i = 0; i < 5; ++i)  // the empty window's own page
    {
        ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
    const unsigned long before = frame->GetObjectPageBuilds();
    ASSERT_TRUE(frame->OpenSimulation(examples + "/pendulum.drx", 1, false));
    CSimCanvas* view = frame->GetCurrentCanvas();
    ASSERT_NE(view, nullptr);
    // The pages built when the paint that draws the first picture starts.
    unsigned long atFirstPicture = 0;
    auto onPaint = [&](wxPaintEvent& event) {
        event.Skip();
        if (view->GetPaintCount() == 0)
            atFirstPicture = frame->GetObjectPageBuilds();
    };
    view->Bind(wxEVT_PAINT, onPaint);
    const wxLongLong end = wxGetLocalTimeMillis() + 60000;  // ends only a wait that fails anyway
    while ((view->GetPaintCount() == 0 || frame->GetObjectPageBuilds() == before) && wxGetLocalTimeMillis() < end)
    {
        ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxMilliSleep(5);
    }
    view->Unbind(wxEVT_PAINT, onPaint);
    ASSERT_GT(view->GetPaintCount(), 0u);
    EXPECT_EQ(atFirstPicture, before) << "the page was built before the first picture";
    EXPECT_GT(frame->GetObjectPageBuilds(), before) << "the page did not follow the picture";
    EXPECT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_WORKSPACE);
}

// The workspace page shows the view whose tab is chosen, so that its edits go to
// the view the user looks at.
TEST_F(FrameWorldTest, TheWorkspacePageFollowsTheChosenView)
{
    ASSERT_NE(OpenNew(), nullptr);
    Command(ID_ADD_VIEW);
    wxAuiNotebook* book = frame->GetMainBook();
    ASSERT_EQ(book->GetPageCount(), 2u);
    for (size_t i = 0; i < 2; ++i)
        dynamic_cast<CSimCanvas*>(book->GetPage(i))->SetSkyShown(i == 1);
    frame->ShowWorkspaceProperties();
    ASSERT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_WORKSPACE);
    for (int i : {0, 1, 0})
    {
        book->SetSelection(static_cast<size_t>(i));
        ProcessPendingEvents();
        wxPGProperty* sky = frame->GetObjectGrid()->GetPropertyByName("WORLD_SHOW_SKY");
        ASSERT_NE(sky, nullptr);
        EXPECT_EQ(sky->GetValue().GetBool(), i == 1) << "tab " << i;
    }
}

TEST_F(FrameWorldTest, ClosingViewsClosesTheWorldWithItsLastOne)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    Command(ID_ADD_VIEW);
    wxAuiNotebook* book = frame->GetMainBook();
    ASSERT_EQ(book->GetPageCount(), 2u);
    EXPECT_EQ(world->GetViewCount(), 2);
    EXPECT_TRUE(world->IsModified());

    auto closePage = [&](int index) {
        wxAuiNotebookEvent event(wxEVT_AUINOTEBOOK_PAGE_CLOSE, book->GetId());
        event.SetSelection(index);
        event.SetEventObject(book);
        frame->GetEventHandler()->ProcessEvent(event);
        return event.IsAllowed();
    };
    // A running world keeps its views.
    world->SetRunning(true);
    EXPECT_FALSE(closePage(1));
    world->SetRunning(false);

    EXPECT_TRUE(closePage(1));
    EXPECT_EQ(world->GetViewCount(), 1);
    book->RemovePage(1);  // what the notebook does after an allowed close

    // The last view asks about the unsaved model; Cancel keeps everything.
    prompter.boxAnswers = {wxCANCEL};
    EXPECT_FALSE(closePage(0));
    EXPECT_TRUE(frame->HasSimulation());
    prompter.boxAnswers = {wxNO};
    EXPECT_TRUE(closePage(0));
    EXPECT_FALSE(frame->HasSimulation());
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "Ready");
    ProcessPendingEvents();
    EXPECT_EQ(book->GetPageCount(), 0u);
}

// The window destroyed with a model still open and running (the toolkit deleting
// its windows at exit, a fixture): the run, the views, the graph and the world go
// without a question, and the unsaved model's recovery file stays to be offered.
TEST_F(FrameWorldTest, DestroyingTheWindowWithAModelOpenReleasesItQuietly)
{
    wxString examples;
    if (!wxGetEnv("DRAVIX_EXAMPLES", &examples))
        examples = "examples";
    const wxString path = examples + "/pendulum.drx";
    if (!wxFileName::FileExists(path))
        GTEST_SKIP() << "examples not found";
    MakeFrame();
    ASSERT_TRUE(frame->OpenSimulation(path, -1, false));
    dynamic_world* world = frame->GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    world->ClearSelection();
    Command(ID_GENERIC_METER);
    Command(ID_ADD_VIEW);
    ASSERT_EQ(world->GetViewCount(), 2);
    ASSERT_EQ(world->CountGraphWindows(), 1);
    world->SetModified();
    ASSERT_TRUE(world->AutoSave());
    const wxString recovery = world->GetAutosavePath();
    ASSERT_TRUE(wxFileName::FileExists(recovery));
    Command(ID_START_STOP);
    ASSERT_TRUE(world->IsRunning());

    prompter.boxMessages.clear();
    DestroyFrame();
    EXPECT_TRUE(prompter.boxMessages.empty());
    EXPECT_TRUE(wxFileName::FileExists(recovery));
}

// After a model is closed and another opened, the time box, the frame slider and
// the status bar follow the new model.
class DisplayTest : public FrameWorldTest
{
protected:
    // Both frame sliders run over the frames, 0 to count - 1, and show the frame (the
    // toolkit keeps a range of at least one).
    bool SliderShows(double count, double current)
    {
        for (wxSlider* s : {frame->GetTimeFrameSlider(), frame->GetFullFrameSlider()})
        {
            const int max = count > 1 ? static_cast<int>(count) - 1 : 0;
            if (s->GetValue() != static_cast<int>(current) ||
                !(s->GetMax() == max || (max == 0 && s->GetMax() == 1)))
                return false;
        }
        return true;
    }
};

TEST_F(DisplayTest, DisplaysFollowTheNextModelAfterAClose)
{
    dynamic_world* first = OpenNew();
    ASSERT_NE(first, nullptr);
    Command(ID_START_STOP);
    for (int i = 0; i < 2000 && first->GetFrameCount() < 50; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Command(ID_START_STOP);
    Tick();
    const int firstRange = frame->GetTimeFrameSlider()->GetMax();
    EXPECT_GT(firstRange, 10);
    EXPECT_FALSE(frame->GetTimeText()->GetValue().empty());
    prompter.boxAnswers = {wxNO};
    ASSERT_TRUE(frame->CloseSimulation());
    Tick();
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "Ready");
    EXPECT_TRUE(SliderShows(0, 0));
    EXPECT_TRUE(frame->GetTimeText()->GetValue().empty());

    ASSERT_TRUE(frame->OpenSimulation(wxString(), 1, false));
    dynamic_world* second = frame->GetCurrentWorld();
    Tick();
    EXPECT_TRUE(SliderShows(second->GetFrameCount(), second->GetCurrentFrame()));
    EXPECT_EQ(frame->GetTimeText()->GetValue(), FormatDuration(second->GetTimeMs() / 1000.0));
    Command(ID_START_STOP);
    for (int i = 0; i < 2000 && second->GetFrameCount() < 20; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Tick();
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "Calculating...");
    Command(ID_START_STOP);
    Tick();
    // A step under way when Stop came still ends and moves the time: the next ticks
    // show it.
    auto shown = [&] {
        return SliderShows(second->GetFrameCount(), second->GetCurrentFrame()) &&
               frame->GetTimeText()->GetValue() == FormatDuration(second->GetTimeMs() / 1000.0);
    };
    for (int i = 0; i < 500 && !shown(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Tick();
    }
    EXPECT_TRUE(SliderShows(second->GetFrameCount(), second->GetCurrentFrame()));
    EXPECT_EQ(frame->GetTimeText()->GetValue(), FormatDuration(second->GetTimeMs() / 1000.0));
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "Ready");
}

// A tick sets a frame slider only when the count or the frame changed: at a count of
// 0 too, which the toolkit holds as a range of one (set again at every tick, a stopped
// model at time 0 kept the window busy).
TEST_F(DisplayTest, FrameSlidersAreSetOnlyWhenTheFramesChange)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    Tick();
    for (wxSlider* slider : {frame->GetTimeFrameSlider(), frame->GetFullFrameSlider()})
        EXPECT_FALSE(DravixFrame::ShowFrameSlider(slider, world->GetFrameCount(), world->GetCurrentFrame()));
    const double rows[][2] = {{0, 0}, {1, 0}, {2, 1}, {0, 0}, {250, 17}, {250, 249}, {3, 2}, {0, 0}};
    for (wxSlider* slider : {frame->GetTimeFrameSlider(), frame->GetFullFrameSlider()})
        for (const auto& row : rows)
        {
            SCOPED_TRACE(testing::Message() << row[0] << " frames, at " << row[1]);
            DravixFrame::ShowFrameSlider(slider, row[0], row[1]);
            EXPECT_FALSE(DravixFrame::ShowFrameSlider(slider, row[0], row[1]));
            EXPECT_EQ(slider->GetValue(), static_cast<int>(row[1]));
            // No position past the last frame.
            EXPECT_EQ(slider->GetMax(), std::max(1, static_cast<int>(row[0]) - 1));
        }
}

// The workspace page follows the views: once the view it shows is closed, it
// shows the camera of a view that is still open.
TEST_F(FrameWorldTest, ClosingAViewTakesItsCameraOffTheWorkspacePage)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    Command(ID_ADD_VIEW);
    wxAuiNotebook* book = frame->GetMainBook();
    ASSERT_EQ(book->GetPageCount(), 2u);
    auto* kept = dynamic_cast<CSimCanvas*>(book->GetPage(0));
    auto* closed = dynamic_cast<CSimCanvas*>(book->GetPage(1));
    ASSERT_TRUE(kept && closed);
    kept->GetCamera().SetEye(1, 2, 3);
    closed->GetCamera().SetEye(7, 8, 9);
    book->SetSelection(1);
    ProcessPendingEvents();
    frame->ShowWorkspaceProperties();
    auto eyeX = [&] {
        wxPGProperty* row = frame->GetObjectGrid()->GetPropertyByName("eye_X");
        return row ? row->GetValue().GetDouble() : -1.0;
    };
    ASSERT_DOUBLE_EQ(eyeX(), 7.0);

    wxAuiNotebookEvent event(wxEVT_AUINOTEBOOK_PAGE_CLOSE, book->GetId());
    event.SetSelection(1);
    event.SetEventObject(book);
    frame->GetEventHandler()->ProcessEvent(event);
    ASSERT_TRUE(event.IsAllowed());
    book->DeletePage(1);  // what the notebook does after an allowed close
    ProcessPendingEvents();
    EXPECT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_WORKSPACE);
    EXPECT_DOUBLE_EQ(eyeX(), 1.0);
}

// The main notebook's tab areas come back with a model: which views each holds, in
// which order, and where each lies.
TEST_F(FrameWorldTest, MainNotebookLayoutReopensWithTheModel)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    frame->SetSize(1200, 900);
    Command(ID_ADD_VIEW);
    Command(ID_ADD_VIEW);
    Command(ID_ADD_VIEW);
    auto* book = dynamic_cast<dvMainNotebook*>(frame->GetMainBook());
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(book->GetPageCount(), 4u);
    // A layout no new page gets by itself: view 3 below, view 2 moved to the end of its area.
    book->Split(3, wxBOTTOM);
    wxAuiTabCtrl* ctrl = nullptr;
    int index = 0;
    ASSERT_TRUE(book->FindTab(book->GetPage(2), &ctrl, &index));
    ctrl->MovePage(book->GetPage(2), ctrl->GetPageCount() - 1);
    frame->GetPaneManager().Update();
    ProcessPendingEvents();

    auto describe = [&] {
        // Each area: its pages' view indices in tab order, and its place in eighths
        // of the notebook.
        std::vector<wxString> out;
        const wxSize size = book->GetClientSize();
        for (const std::vector<wxWindow*>& area : book->GetTabAreas())
        {
            wxString text;
            for (wxWindow* page : area)
                text += wxString::Format("%d ", world->GetViewIndex(dynamic_cast<CSimCanvas*>(page)));
            const wxRect r = book->GetTabAreaRect(area.front());
            text += wxString::Format("@ %d %d %d %d", r.x * 8 / size.x, r.y * 8 / size.y,
                                     r.GetRight() * 8 / size.x, r.GetBottom() * 8 / size.y);
            out.push_back(text);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<wxString> before = describe();
    ASSERT_EQ(before.size(), 3u);

    const wxString path = UserFolder() + "/Simulation Files/views.drx";
    SaveAs(path);
    EXPECT_TRUE(world->GetBookLayout().StartsWith("dvbook1|")) << world->GetBookLayout();
    ASSERT_TRUE(frame->CloseSimulation());
    ASSERT_TRUE(frame->OpenSimulation(path, -1, false));
    world = frame->GetCurrentWorld();
    book = dynamic_cast<dvMainNotebook*>(frame->GetMainBook());
    ASSERT_EQ(book->GetPageCount(), 4u);
    frame->GetPaneManager().Update();
    ProcessPendingEvents();
    const std::vector<wxString> after = describe();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i], before[i]);
}

// A layout text that is not the notebook's, or names no page there is, changes nothing.
TEST_F(FrameWorldTest, MalformedNotebookLayoutChangesNothing)
{
    ASSERT_NE(OpenNew(), nullptr);
    Command(ID_ADD_VIEW);
    auto* book = dynamic_cast<dvMainNotebook*>(frame->GetMainBook());
    ASSERT_NE(book, nullptr);
    const size_t areas = book->GetTabAreas().size();
    for (const char* text : {"", "layout2|", "dvbook1|", "dvbook1|a=view7;|layout2|",
                             "dvbook1|a=view0|nolayout", "dvbook1|=view0;|layout2|",
                             "dvbook1|a=view0,view0;b=view0;|layout2|name=a;state=0|"})
    {
        if (wxString(text).StartsWith("dvbook1|a=view0,view0"))
            EXPECT_TRUE(frame->LoadMainBookLayout(text));
        else
            EXPECT_FALSE(frame->LoadMainBookLayout(text)) << text;
        EXPECT_EQ(book->GetPageCount(), 2u) << text;
    }
    EXPECT_LE(book->GetTabAreas().size(), areas);
    EXPECT_FALSE(book->GetTabAreas().empty());
}

// A script's camera calls act on a real view: set_view_camera_default brings back
// the view's own default camera when it follows no target.
TEST_F(FrameWorldTest, ScriptCameraCallsMoveTheView)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    CSimCanvas* canvas = frame->GetCurrentCanvas();
    ASSERT_NE(canvas, nullptr);
    const wxString folder = MakeTempFolder("dravix_camera_");
    const wxString script = folder + "/camera.js";
    WriteText(script, "print(Sim.set_view_camera_pos(0, [5, 6, 7]), Sim.set_view_camera_lookat(0, [1, 2, 3]));\n"
                      "print(Sim.get_view_camera_pos(0), ' ', Sim.get_view_camera_lookat(0));\n");
    EXPECT_TRUE(ScriptCheck(script, world, nullptr, true));
    double e[3], c[3];
    canvas->GetCamera().GetEyeDouble(e[0], e[1], e[2]);
    canvas->GetCamera().GetCenterDouble(c[0], c[1], c[2]);
    EXPECT_EQ((std::vector<double>{e[0], e[1], e[2], c[0], c[1], c[2]}), (std::vector<double>{5, 6, 7, 1, 2, 3}));

    WriteText(script, "if (!Sim.set_view_camera_default(0)) nothing();\n"
                      "if (Sim.set_view_camera_default(1)) nothing();\n");
    EXPECT_TRUE(ScriptCheck(script, world, nullptr, true)) << "true for the view, false for none";
    canvas->GetCamera().GetEyeDouble(e[0], e[1], e[2]);
    canvas->GetCamera().GetCenterDouble(c[0], c[1], c[2]);
    EXPECT_EQ((std::vector<double>{e[0], e[1], e[2], c[0], c[1], c[2]}),
              (std::vector<double>{0, -4, 0.5, 0, 0, 0.5}));
    wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
}

// Goto Time proposes the recorded end plus one as "%g" writes it: an end time whose
// sum has a long binary tail (4.890000000000001) is offered as 4.89.
TEST_F(FrameWorldTest, GotoTimeProposesTheEndAsPercentG)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    double end = 0.0;
    for (int i = 0; i < 2000; ++i)
    {
        ASSERT_TRUE(world->make_step());
        end = world->GetEndTimeMs() / 1000.0;
        if (DoubleToString(end + 1) != wxString::Format("%g", end + 1))
            break;
    }
    const wxString shortest = DoubleToString(end + 1);
    ASSERT_NE(shortest, wxString::Format("%g", end + 1)) << "an end time with a long tail";
    prompter.textAnswers = {""};
    Command(ID_GOTO_TIME);
    ASSERT_EQ(prompter.textDefaults.size(), 1u);
    EXPECT_EQ(prompter.textDefaults[0], wxString::Format("%g", end + 1)) << shortest;
    EXPECT_LT(prompter.textDefaults[0].length(), shortest.length());
}

// While the GUI thread waits for a script that does not return, the window's
// timers still run (the clock goes on) and the wait ends at the time limit.
TEST_F(FrameWorldTest, TheWindowLivesWhileAScriptIsWaitedFor)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    const wxString folder = MakeTempFolder("dravix_wait_");
    const wxString script = folder + "/spin.js";
    // Would spin far past the limit; ends once abandoned (a native throws), called
    // seldom so the waiting caller gets their lock.
    WriteText(script, "var t = Date.now(), n = t; while (Date.now() - t < 20000) { if (Date.now() - n >= 10) {\n"
                      "  n = Date.now(); try { Sim.get_state(); } catch (e) { break; } } }\n");
    int ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&ticks](wxTimerEvent&) { ++ticks; });
    timer.Start(10);
    ScriptSetTimeLimit(400);
    EXPECT_FALSE(ScriptCheck(script, world, nullptr, true));
    timer.Stop();
    ScriptSetTimeLimit(0);
    EXPECT_GT(ticks, 0) << "timers ran during the wait";
    // The wait ended with the limit: the script was abandoned, not run out.
    bool abandoned = false;
    for (const RecordingLog::Record& r : log.records)
        abandoned = abandoned || r.text.Contains("does not return");
    EXPECT_TRUE(abandoned);
    for (int i = 0; i < 3000 && ScriptCountAbandoned() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ScriptCountAbandoned(), 0);
    wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
}

// A saved model whose first stage waits until its folder holds "release" (or the
// script is abandoned), with a graph window and the view's page in front.
class StageWaitTest : public FrameWorldTest
{
protected:
    using Clock = std::chrono::steady_clock;

    static bool InTime(Clock::time_point until) { return Clock::now() < until; }

    // Starts the run and returns once the tick waits for the stage (lent lock).
    dynamic_world* StartAWaitingStage(int limitMs)
    {
        dynamic_world* world = OpenNew();
        if (!world)
            return nullptr;
        SaveAs(m_home + "/model.drx");
        Command(ID_GENERIC_METER);
        wxAuiPaneInfoArray& panes = frame->GetPaneManager().GetAllPanes();
        for (size_t i = 0; i < panes.GetCount() && !graph; ++i)
            graph = dynamic_cast<TGraphWindow*>(panes[i].window);
        Command(ID_NEW_SCRIPT);
        TEdit* editor = frame->GetScriptEditor();
        if (!editor || !graph)
            return nullptr;
        editor->SetText("var waited;\n"
                        "if (Sim.get_state() == Sim.BEFORE && !waited) {\n"
                        "  waited = true;\n"
                        "  while (!Sim.file_exists('release')) {}\n"
                        "}\n");
        Command(ID_SAVE_SCRIPT);
        world->SetScriptBefore(true);
        ScriptSetTimeLimit(limitMs);
        canvas = frame->GetCurrentCanvas();
        if (!canvas)
            return nullptr;
        // The view's page in front again (the script page came over it).
        frame->GetMainBook()->SetSelection(frame->GetMainBook()->GetPageIndex(canvas));
        ProcessPendingEvents();
        Command(ID_START_STOP);
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (!(world->GetDataMutex().IsLent() && ScriptGetStage() == SCRIPT_STAGE_BEFORE) && InTime(until))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return world->GetDataMutex().IsLent() ? world : nullptr;
    }

    void Release() { WriteText(m_home + "/model.dir/release", ""); }

    void TearDown() override
    {
        ScriptSetTimeLimit(0);
        DravixFrame::SetCloseWait(0, nullptr);
        FrameWorldTest::TearDown();
    }

    CSimCanvas* canvas = nullptr;
    TGraphWindow* graph = nullptr;
};

// While a tick waits for its stage's script, the window goes on: its views, its
// instruments, its refresh timer, its idle work and its menu rules are handled
// without waiting for the script (the view draws the step published before that
// tick, nothing the script may be writing), and Stop is taken. Once the stage
// returns the model resets and runs.
TEST_F(StageWaitTest, TheWindowGoesOnWhileAStageWaitsForItsScript)
{
    // Far longer than the test takes to let the stage go: no abandonment ends the wait.
    dynamic_world* world = StartAWaitingStage(20000);
    ASSERT_NE(world, nullptr) << "the stage waits for its script";

    const unsigned long painted = canvas->GetPaintCount();
    const unsigned long skipped = canvas->GetSkippedPaintCount();
    const std::uint64_t published = world->GetDrawnPublishes();
    int timerTicks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&timerTicks](wxTimerEvent&) { ++timerTicks; });
    timer.Start(10);
    auto until = Clock::now() + std::chrono::seconds(20);
    while ((canvas->GetPaintCount() == painted || timerTicks < 3) && InTime(until))
    {
        canvas->Refresh(false);
        canvas->Update();
        graph->Refresh(false);
        graph->Update();
        Tick();
        frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxMilliSleep(5);
    }
    timer.Stop();
    GraphPicture picture;
    EXPECT_FALSE(graph->TakePicture(graph->GetClientSize(), picture)) << "no picture is taken from lent data";
    EXPECT_GT(canvas->GetPaintCount(), painted) << "the view paints during the wait";
    EXPECT_EQ(canvas->GetSkippedPaintCount(), skipped);
    EXPECT_EQ(world->GetDrawnPublishes(), published) << "nothing published from data the script may be writing";
    EXPECT_EQ(world->GetDrawnTaken(), published) << "the view drew the step published before the tick";
    EXPECT_GE(timerTicks, 3);
    Command(ID_START_STOP);
    EXPECT_FALSE(world->IsRunning()) << "Stop is taken during the wait";
    EXPECT_TRUE(world->GetDataMutex().IsLent()) << "all of the above was handled while the stage waited";

    Release();
    EXPECT_TRUE(world->WaitForTickFor(20000));
    EXPECT_FALSE(world->IsRunning()) << "the stopped run makes no further tick";
    EXPECT_EQ(world->GetFrameCount(), 2.0) << "the initial state and the one step";
    until = Clock::now() + std::chrono::seconds(20);
    while (canvas->GetPaintCount() == painted && InTime(until))
    {
        Tick();
        canvas->Update();
        ProcessPendingEvents();
        wxMilliSleep(5);
    }
    EXPECT_GT(canvas->GetPaintCount(), painted) << "the view paints again after the wait";
    EXPECT_TRUE(graph->TakePicture(graph->GetClientSize(), picture));

    Command(ID_RESET);
    EXPECT_EQ(world->GetFrameCount(), 0.0);
    Command(ID_START_STOP);
    until = Clock::now() + std::chrono::seconds(20);
    while (world->GetFrameCount() < 5.0 && InTime(until))
    {
        ProcessPendingEvents();
        wxMilliSleep(5);
    }
    Command(ID_START_STOP);
    EXPECT_GE(world->GetFrameCount(), 5.0) << "the model runs again";
    EXPECT_TRUE(world->WaitForTickFor(20000));
}

// Closing while a stage waits: the close waits for the stage to be abandoned,
// then asks about the unsaved model as always, and the model goes.
TEST_F(StageWaitTest, ClosingWhileAStageWaitsStillAsksToSave)
{
    dynamic_world* world = StartAWaitingStage(1000);
    ASSERT_NE(world, nullptr) << "the stage waits for its script";
    world->SetModified();
    // Far past the stage's limit, even on a loaded machine.
    DravixFrame::SetCloseWait(20000, nullptr);
    prompter.boxMessages.clear();
    prompter.boxAnswers = {wxNO};
    EXPECT_TRUE(frame->CloseSimulation());
    EXPECT_FALSE(frame->HasSimulation());
    ASSERT_EQ(prompter.boxMessages.size(), 1u);
    EXPECT_TRUE(prompter.boxMessages[0].StartsWith("Save ")) << prompter.boxMessages[0];
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (ScriptCountAbandoned() > 0 && InTime(until))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ScriptCountAbandoned(), 0);
}

// A model whose tracker host the user allowed before opens its tracker with the
// model: no Reset is needed. Without a stored answer it is not contacted.
TEST_F(FrameWorldTest, StoredConsentOpensTheModelsTrackerWithTheModel)
{
    dynamic_world* world = OpenNew();
    ASSERT_NE(world, nullptr);
    ASSERT_TRUE(world->AddVrpnGeometry());
    world->SetVrpnNames(GetAppSettings().vrpnAnalog, "Head@127.0.0.2");
    const wxString path = m_home + "/tracked.drx";
    ASSERT_TRUE(world->Save(path, false));
    const wxString digest = world->GetConsentDigest();
    prompter.boxAnswers = {wxNO, wxNO};
    ASSERT_TRUE(frame->CloseSimulation());
    EXPECT_FALSE(IsKinematicsVrpnOpen());

    for (int stored : {1, 0})
    {
        SCOPED_TRACE(stored);
        {
            std::unique_ptr<wxConfigBase> config(frame->OpenSettingsFile(true));
            ASSERT_TRUE(config);
            WriteModelConsent(*config, path, digest, stored == 1);
        }
        prompter.boxAnswers.clear();
        prompter.boxMessages.clear();
        ASSERT_TRUE(frame->OpenSimulation(path, -1, false));
        ProcessPendingEvents();
        EXPECT_TRUE(prompter.boxMessages.empty()) << "the stored answer holds";
        EXPECT_EQ(IsKinematicsVrpnOpen(), stored == 1);
        frame->GetCurrentWorld()->Stop();
        prompter.boxAnswers = {wxNO, wxNO};
        ASSERT_TRUE(frame->CloseSimulation());
    }
}
