// The main window without a simulation: construction and teardown, folders, title
// and status texts, the command rules, recent files, the message view and the
// standard streams, the drop target and the about box.
#include "test_frame_fixture.h"

#include "GLCanvas/dvSimCanvas.h"

#include <wx/display.h>

#include "MyStatusBar.h"
#include "SimFrameDnDFile.h"

#include <wx/propgrid/propgrid.h>

#include <wx/eventfilter.h>
#include <wx/ffile.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <iostream>
#include <thread>

namespace {

void Touch(const wxString& path)
{
    wxFFile file(path, "w");
    file.Write("x");
}

} // namespace

TEST_F(FrameTest, ConstructionCreatesTheUserFoldersWithPrivateSnapshots)
{
    wxFileName::Mkdir(m_exeFolder + "/Primitive Files", 0755);
    wxFileName::Mkdir(m_exeFolder + "/Texture Files", 0755);
    MakeFrame();

    const char* made[] = {"Simulation Files", "Mesh Files", "Texture Files", "Template Files",
                          "Object Files", "Tmp Files", "Map Files", "JavaScript Lib Files",
                          "Export Files"};
    for (const char* name : made)
    {
        const wxString path = UserFolder() + "/" + name;
        EXPECT_TRUE(wxFileName::DirExists(path)) << name;
        EXPECT_EQ(FolderPermissions(path), wxString(name) == "Tmp Files" ? 0700 : 0755) << name;
    }
    EXPECT_EQ(FolderPermissions(UserFolder()), 0755);
    // The executable's folder has its own primitives: the user gets none.
    EXPECT_FALSE(wxFileName::DirExists(UserFolder() + "/Primitive Files"));

    EXPECT_EQ(GetTempFolder(), UserFolder() + "/Tmp Files");
    EXPECT_EQ(GetSharedTextureFolder(), m_exeFolder + "/Texture Files");
    EXPECT_EQ(GetUserTextureFolder(), UserFolder() + "/Texture Files");
    EXPECT_EQ(GetDataMeshFolder(), wxString());  // no "Mesh Files" beside the executable
    EXPECT_EQ(GetUserMeshFolder(), UserFolder() + "/Mesh Files");
}

TEST_F(FrameTest, WithoutProgramFoldersTheUserOnesServe)
{
    MakeFrame();
    EXPECT_TRUE(wxFileName::DirExists(UserFolder() + "/Primitive Files"));
    EXPECT_EQ(GetSharedTextureFolder(), UserFolder() + "/Texture Files");
}

TEST_F(FrameTest, TitleStatusAndMinimumSize)
{
    MakeFrame();
    EXPECT_EQ(frame->GetTitle(), "Dravix - 0.81 [" + UserFolder() + "/Simulation Files]");
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Dravix version 0.81");
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "Ready");
    EXPECT_EQ(frame->GetMinSize(), wxSize(800, 800));
    frame->SetSize(300, 200);
    EXPECT_GE(frame->GetSize().x, 800);
    EXPECT_GE(frame->GetSize().y, 800);

    wxAuiManager& manager = frame->GetPaneManager();
    for (const char* pane : {"main_book", "workspace_settings", "file_settings", "message_pane",
                             "tbFile", "tbEdit", "tbObject", "tbSimulation", "tbPlay", "tbTime"})
    {
        EXPECT_TRUE(manager.GetPane(pane).IsOk()) << pane;
        EXPECT_TRUE(manager.GetPane(pane).IsShown()) << pane;
    }
    // The navigation bars are not part of the default layout: they stay hidden.
    EXPECT_FALSE(manager.GetPane("tbNavigation").IsShown());
    EXPECT_FALSE(manager.GetPane("tbNavigationFull").IsShown());
    EXPECT_EQ(frame->GetWorkspaceBook()->GetSelection(),
              frame->GetWorkspaceBook()->GetPageIndex(frame->GetApplicationGrid()));
    // No simulation: the timer hides the lamp.
    wxTimerEvent tick(frame->GetRefreshTimer());
    frame->GetEventHandler()->ProcessEvent(tick);
    EXPECT_FALSE(frame->GetMyStatusBar()->IsLampShown());
}

// The first start (no settings yet) opens at a good share of the screen, and the
// 3D view gets most of the window's width.
TEST_F(FrameTest, FirstStartGivesTheViewMostOfAGoodShareOfTheScreen)
{
    MakeFrame();
    ASSERT_TRUE(frame->OpenSimulation(wxString(), 1, false));
    ProcessPendingEvents();
    const wxRect area = wxDisplay(0u).GetClientArea();
    const wxSize size = frame->GetSize();
    EXPECT_GE(size.x, std::max(800, area.width * 8 / 10));
    EXPECT_GE(size.y, std::max(800, std::min(area.height * 8 / 10, area.height)));
    ASSERT_NE(frame->GetCurrentCanvas(), nullptr);
    EXPECT_GT(frame->GetCurrentCanvas()->GetClientSize().x, frame->GetClientSize().x / 2);
    prompter.boxAnswers = {wxNO, wxNO};
    frame->CloseSimulation();
}

TEST_F(FrameTest, CommandRulesWithoutASimulation)
{
    MakeFrame();
    struct Row
    {
        int id;
        bool enabled;
    };
    const Row rows[] = {
        {wxID_OPEN, true}, {wxID_NEW, true}, {wxID_EXIT, true}, {wxID_ABOUT, true},
        {wxID_CLOSE, false}, {wxID_SAVE, false}, {wxID_SAVEAS, false}, {wxID_UNDO, false},
        {ID_START_STOP, false}, {ID_NEXT_FRAME, false}, {ID_RESET, false}, {ID_GOTO_TIME, false},
        {ID_CLEAR_INITIAL_VELOCITIES, false},
        {wxID_EDIT, false}, {wxID_CUT, false}, {wxID_COPY, false}, {wxID_DELETE, false},
        {ID_ADD_VIEW, false}, {ID_ADD_SOLID, false}, {ID_ADD_GROUND, false},
        {ID_GENERIC_METER, false}, {ID_MEASURE_POSITION, false},
        {ID_NEW_SCRIPT, false}, {ID_CHECK_SCRIPT, false},
        {ID_FULLSCREEN, true}, {ID_RESTORE_LAYOUT, true}, {ID_CLEAR_MESSAGES, true},
        {ID_EXIT_FULLSCREEN, true}, {ID_SHOW_WORKSPACE_PANE, true}, {ID_SHOW_MODEL_PANE, true},
        {ID_SHOW_MESSAGE_PANE, true},
        // The nine "No file." placeholders.
        {kRecentFileFirstId, false}, {kRecentFileFirstId + 8, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(frame->EvaluateCommand(row.id).enabled, row.enabled) << "id " << row.id;

    // The edit-mode tick follows the mode with or without a simulation.
    EXPECT_FALSE(frame->EvaluateCommand(wxID_EDIT).checked);
    SetEditMode(true);
    EXPECT_TRUE(frame->EvaluateCommand(wxID_EDIT).checked);
    // The panel ticks follow the panes.
    EXPECT_TRUE(frame->EvaluateCommand(ID_SHOW_MESSAGE_PANE).checked);
    Command(ID_SHOW_MESSAGE_PANE);
    EXPECT_FALSE(frame->EvaluateCommand(ID_SHOW_MESSAGE_PANE).checked);
    EXPECT_TRUE(frame->EvaluateCommand(ID_SHOW_MESSAGE_PANE).enabled);
    Command(ID_SHOW_MESSAGE_PANE);
    EXPECT_TRUE(frame->EvaluateCommand(ID_SHOW_MESSAGE_PANE).checked);
}

TEST_F(FrameTest, RecentFilesKeepTheLastNineOldestFirst)
{
    MakeFrame();
    wxMenu* menu = frame->GetRecentFilesMenu();
    ASSERT_EQ(menu->GetMenuItemCount(), 9u);
    EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabelText(), "No file.");
    // The first rebuild removes the placeholders even with nothing to show.
    frame->RebuildRecentFilesMenu();
    EXPECT_EQ(menu->GetMenuItemCount(), 0u);

    EXPECT_FALSE(frame->AddToRecentFiles(m_home + "/missing.drx"));
    std::vector<wxString> files;
    for (int i = 0; i < 10; ++i)
    {
        files.push_back(wxString::Format("%s/model%d.drx", m_home, i));
        Touch(files.back());
        EXPECT_TRUE(frame->AddToRecentFiles(files.back()));
    }
    // Opening one that is listed keeps its place.
    EXPECT_TRUE(frame->AddToRecentFiles(files[5]));

    const wxArrayString& recent = frame->GetRecentFiles();
    ASSERT_EQ(recent.size(), 9u);
    ASSERT_EQ(menu->GetMenuItemCount(), 9u);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(recent[i], files[i + 1]);
        wxMenuItem* item = menu->FindItemByPosition(i);
        EXPECT_EQ(item->GetId(), kRecentFileFirstId + i);
        EXPECT_EQ(item->GetItemLabelText(), files[i + 1]);
        EXPECT_TRUE(frame->EvaluateCommand(kRecentFileFirstId + i).enabled);
    }
    // A deleted file shows disabled; choosing it logs and keeps the entry.
    wxRemoveFile(files[1]);
    EXPECT_FALSE(frame->EvaluateCommand(kRecentFileFirstId).enabled);
    Command(kRecentFileFirstId);
    EXPECT_TRUE(log.Has(wxLOG_Error, "Unable to find " + files[1]));
    EXPECT_EQ(frame->GetRecentFiles().size(), 9u);
}

TEST_F(FrameTest, SetMessageAppendsAndLogsOnlyLeadingErrorOrWarning)
{
    MakeFrame();
    struct Row
    {
        const char* text;
        int logLevel;  // -1: not logged
    };
    const Row rows[] = {
        {"Error 100% wrong\n", wxLOG_Error},
        {"Warning", wxLOG_Warning},
        {" Error : from the world\n", -1},
        {"error in lower case\n", -1},
        {"An Error further on\n", -1},
        {"", -1},
    };
    wxString expected;
    for (const Row& row : rows)
    {
        log.records.clear();
        frame->SetMessage(row.text);
        expected += row.text;
        EXPECT_EQ(frame->GetMessageView()->GetValue(), expected) << row.text;
        if (row.logLevel < 0)
            EXPECT_TRUE(log.records.empty()) << row.text;
        else
            EXPECT_TRUE(log.Has(row.logLevel, row.text)) << row.text;
    }
    Command(ID_CLEAR_MESSAGES);
    EXPECT_EQ(frame->GetMessageView()->GetValue(), wxString());
}

TEST_F(FrameTest, StandardStreamsFromAnyThreadReachTheViewInOrder)
{
    std::streambuf* const originalCerr = std::cerr.rdbuf();
    std::cout << "before the window" << std::endl;
    MakeFrame();
    frame->GetMessageView()->Clear();

    std::cout << "gui 1\n";
    std::thread worker([] {
        for (int i = 0; i < 200; ++i)
        {
            if (i % 2)
                std::printf("worker %d\n", i);
            else
                std::cout << "worker " << i << "\n";
        }
        std::cerr << "worker error\n";
    });
    worker.join();
    frame->SetMessage("gui 2\n");
    ProcessPendingEvents();

    wxString expected = "gui 1\n";
    for (int i = 0; i < 200; ++i)
        expected += wxString::Format("worker %d\n", i);
    expected += "worker error\ngui 2\n";
    EXPECT_EQ(frame->GetMessageView()->GetValue(), expected);

    // Script output arriving on another thread takes the same road.
    std::thread script([this] { frame->SetMessage("Error from a script\n"); });
    script.join();
    EXPECT_EQ(frame->GetMessageView()->GetValue(), expected);  // not touched off the GUI thread
    ProcessPendingEvents();
    EXPECT_EQ(frame->GetMessageView()->GetValue(), expected + "Error from a script\n");

    DestroyFrame();
    EXPECT_EQ(std::cerr.rdbuf(), originalCerr);
    std::cout << "after the window" << std::endl;
}

// A flood of small messages from a script's thread costs the GUI thread a
// bounded amount of work: the view is written once per drain, and the log (whose
// dialog lists every record) gets a bounded number of records, the rest counted.
// A program message after the flood is never crowded out.
TEST_F(FrameTest, AFloodOfSmallMessagesKeepsTheWindowAnswering)
{
    MakeFrame();
    frame->GetMessageView()->Clear();
    ProcessPendingEvents();
    log.records.clear();
    const std::size_t writesBefore = frame->GetMessageViewWrites();
    constexpr int kTiny = 40000, kErrors = 15000;
    std::thread script([this] {
        for (int i = 0; i < kTiny; ++i)
            frame->SetMessage("t\n");
        for (int i = 0; i < kErrors; ++i)
            frame->SetMessage(wxString::Format("Error %d\n", i));
        // Past the queue's room: the next program message must still show.
        const wxString block(100000, 'b');
        for (std::size_t n = 0; n < 2 * dvMessageQueue::kMaxPendingChars; n += block.length())
            frame->SetMessage(block);
    });
    script.join();
    frame->SetMessage("Error: after the flood\n");
    ProcessPendingEvents();

    EXPECT_LE(frame->GetMessageViewWrites() - writesBefore, 6u);
    std::size_t errors = 0;
    bool cut = false;
    for (const RecordingLog::Record& r : log.records)
    {
        errors += r.level == wxLOG_Error;
        // The queue kept what its entries hold; the rest of those it logs is counted.
        cut = cut || (r.text.StartsWith(wxString(L"\u2026 and ")) && r.text.EndsWith(" more"));
    }
    EXPECT_LE(errors, kMaxLogRecordsPerBatch + 2);
    EXPECT_TRUE(cut) << "the records past the bound are counted";
    EXPECT_TRUE(log.Has(wxLOG_Error, "Error: after the flood\n"));
    EXPECT_TRUE(frame->GetMessageView()->GetValue().EndsWith("Error: after the flood\n"));
}

TEST_F(FrameTest, DropOpensOnlyAnExistingFileAndReportsFailure)
{
    MakeFrame();
    SimFrameDnDFile target(frame);
    wxArrayString files;
    EXPECT_FALSE(target.OnDropFiles(0, 0, files));
    files.Add(m_home + "/missing.drx");
    files.Add(m_home + "/other.drx");
    EXPECT_FALSE(target.OnDropFiles(0, 0, files));
    EXPECT_FALSE(frame->HasSimulation());
}

TEST_F(FrameTest, AboutNamesTheLinkedVersions)
{
    MakeFrame();
    Command(wxID_ABOUT);
    ASSERT_EQ(prompter.aboutShown, 1);
    const wxArrayString lines = wxSplit(prompter.aboutDescription, '\n', '\0');
    ASSERT_GE(lines.size(), 6u);
    EXPECT_TRUE(lines[0].StartsWith("wxWidgets 3.2")) << lines[0].utf8_str();
    EXPECT_TRUE(lines[0].EndsWith("-Unicode build")) << lines[0].utf8_str();
    EXPECT_TRUE(lines[1].StartsWith("muParser version 2.")) << lines[1].utf8_str();
    EXPECT_EQ(lines[4], "Open Dynamics Engine 0.16.2");
    EXPECT_EQ(lines[5], "MuJS 1.3.2: an embeddable Javascript interpreter ");
}

TEST_F(FrameTest, StatusBarLampSetsEachPictureOnce)
{
    MakeFrame();
    MyStatusBar* bar = frame->GetMyStatusBar();
    EXPECT_EQ(bar->GetLampState(), -1);
    EXPECT_FALSE(bar->IsLampShown());
    const int before = bar->GetLampPictureChanges();
    bar->SetLampGreen();
    bar->SetLampGreen();
    EXPECT_EQ(bar->GetLampPictureChanges(), before + 1);
    EXPECT_TRUE(bar->IsLampShown());
    bar->SetLampRed();
    EXPECT_EQ(bar->GetLampState(), 2);
    bar->ShowLamp(false);
    EXPECT_EQ(bar->GetLampState(), -1);
    bar->SetLampRed();
    EXPECT_EQ(bar->GetLampPictureChanges(), before + 3);
    EXPECT_TRUE(bar->IsLampShown());
}

// A new time repaints the clock's field alone, and a time that did not change is not
// set again (each setting repaints at once).
TEST_F(FrameTest, StatusBarClockRepaintsOnlyItsFieldAndOnlyOnAChange)
{
    MakeFrame();
    MyStatusBar* bar = frame->GetMyStatusBar();
    bar->EnableClock(false);
    struct PaintCounter : wxEventFilter
    {
        const wxWindow* bar = nullptr;
        int paints = 0;
        int FilterEvent(wxEvent& e) override
        {
            paints += e.GetEventType() == wxEVT_PAINT && e.GetEventObject() == bar;
            return Event_Skip;
        }
    } counter;
    counter.bar = bar;
    // The bar shows itself first (bounded).
    for (int i = 0; i < 200 && !bar->IsShownOnScreen(); ++i)
        ProcessPendingEvents();
    ProcessPendingEvents();
    wxEvtHandler::AddFilter(&counter);
    const int clockBefore = bar->GetClockPaints();
    bar->SetStatusText("00:00:00", MyStatusBar::kClockField);
    for (int i = 0; i < 50 && bar->GetClockPaints() == clockBefore; ++i)
        ProcessPendingEvents();
    EXPECT_EQ(bar->GetClockPaints(), clockBefore + 1);
    // Every paint of the bar in this time was the clock's own (none of the whole bar).
    EXPECT_EQ(counter.paints, bar->GetClockPaints() - clockBefore);

    // Three settings within a moment: at most one of them finds a new second.
    bar->UpdateClock();
    ProcessPendingEvents();
    const int afterFirst = bar->GetClockPaints();
    bar->UpdateClock();
    bar->UpdateClock();
    ProcessPendingEvents();
    EXPECT_LE(bar->GetClockPaints() - afterFirst, 1);
    wxEvtHandler::RemoveFilter(&counter);
}

TEST_F(FrameTest, FullScreenEntersOnceAndRestoresPanes)
{
    MakeFrame();
    wxAuiManager& manager = frame->GetPaneManager();
    Command(ID_SHOW_MODEL_PANE);  // hidden before entering: stays hidden
    Command(ID_FULLSCREEN);
    EXPECT_EQ(frame->GetMenuBar(), nullptr);
    EXPECT_FALSE(manager.GetPane("workspace_settings").IsShown());
    EXPECT_TRUE(manager.GetPane("tbNavigationFull").IsShown());
    EXPECT_FALSE(frame->GetMyStatusBar()->IsClockEnabled());
    frame->EnterFullScreen();  // a second entry changes nothing
    Command(ID_EXIT_FULLSCREEN);
    EXPECT_EQ(frame->GetMenuBar(), frame->GetMainMenuBar());
    EXPECT_TRUE(manager.GetPane("workspace_settings").IsShown());
    EXPECT_TRUE(manager.GetPane("message_pane").IsShown());
    EXPECT_FALSE(manager.GetPane("file_settings").IsShown());
    EXPECT_FALSE(manager.GetPane("tbNavigationFull").IsShown());
    EXPECT_TRUE(manager.GetPane("tbPlay").IsShown());
    EXPECT_TRUE(frame->GetMyStatusBar()->IsClockEnabled());
    frame->LeaveFullScreen();  // not full screen: nothing
    EXPECT_EQ(frame->GetRecentFilesMenu()->GetMenuItemCount(), 9u);
}

// The left pane opens wide enough to read the grids, and each grid's label column
// holds its longest label while leaving room for the values.
TEST_F(FrameTest, WorkspacePaneShowsWholeLabels)
{
    MakeFrame();
    frame->SetSize(1200, 900);
    frame->GetPaneManager().Update();
    ProcessPendingEvents();
    EXPECT_GE(frame->GetWorkspaceBook()->GetSize().x, frame->FromDIP(300));
    for (wxPropertyGrid* grid : {frame->GetApplicationGrid(), frame->GetSimulationGrid()})
    {
        frame->GetWorkspaceBook()->SetSelection(frame->GetWorkspaceBook()->GetPageIndex(grid));
        ProcessPendingEvents();
        const int splitter = grid->GetSplitterPosition();
        EXPECT_LT(splitter, grid->GetClientSize().x);
        int widest = 0;
        for (wxPropertyGridIterator it = grid->GetIterator(); !it.AtEnd(); ++it)
        {
            if ((*it)->IsCategory())
                continue;
            widest = std::max(widest, grid->GetTextExtent((*it)->GetLabel()).x);
        }
        EXPECT_GT(widest, 0);
        EXPECT_GT(splitter, widest) << grid->GetName();
    }
}

// However much is written to it, the message view holds a bounded tail, and
// says what it dropped; clearing it starts afresh.
TEST_F(FrameTest, MessageViewKeepsABoundedTail)
{
    MakeFrame();
    frame->GetMessageView()->Clear();
    frame->SetMessage(wxString(4 * dvMessageTail::kMaxLineChars, 'x') + "\n");
    const wxString line = frame->GetMessageView()->GetValue();
    EXPECT_LT(line.length(), dvMessageTail::kMaxLineChars + 100) << "one line, cut";
    EXPECT_TRUE(line.Contains(wxString::Format("%zu characters dropped", 3 * dvMessageTail::kMaxLineChars)));

    const wxString block(999, 'y');
    for (size_t i = 0; i < 3 * dvMessageTail::kMaxChars / 1000; ++i)
        frame->SetMessage(block + "\n");
    frame->SetMessage("last\n");
    const wxString shown = frame->GetMessageView()->GetValue();
    EXPECT_LE(shown.length(), dvMessageTail::kMaxChars);
    EXPECT_LE(static_cast<size_t>(frame->GetMessageView()->GetNumberOfLines()), dvMessageTail::kMaxLines + 1);
    EXPECT_TRUE(shown.StartsWith("[... ")) << shown.Left(80);
    EXPECT_TRUE(shown.BeforeFirst('\n').Contains("earlier lines dropped")) << shown.Left(80);
    EXPECT_TRUE(shown.EndsWith(block + "\nlast\n"));

    Command(ID_CLEAR_MESSAGES);
    frame->SetMessage("fresh\n");
    EXPECT_EQ(frame->GetMessageView()->GetValue(), "fresh\n");
}

// A full-screen change relays the panes once and paints nothing while it works: each
// intermediate layout had the toolkit paint the whole window, the 3D view included,
// some 20 to 80 times per change.
TEST_F(FrameTest, FullScreenChangesLayOutOnceAndPaintAfterwards)
{
    MakeFrame();
    ASSERT_TRUE(frame->OpenSimulation(wxString(), 1, false));
    CSimCanvas* view = frame->GetCurrentCanvas();
    ASSERT_NE(view, nullptr);
    frame->SetSize(0, 0, 1000, 850);
    // The display server answers a change of size or a paint asynchronously: each wait
    // ends when what it waits for came (the bound only ends a wait that fails anyway).
    auto pumpUntil = [&](auto done) {
        const wxLongLong end = wxGetLocalTimeMillis() + 20000;
        while (!done() && wxGetLocalTimeMillis() < end)
        {
            ProcessPendingEvents();
            wxMilliSleep(5);
        }
        return done();
    };
    auto settle = [&] {
        for (int i = 0; i < 20; ++i)
            ProcessPendingEvents();
    };
    const wxSize normal = frame->GetSize();
    ASSERT_TRUE(pumpUntil([&] { return view->GetPaintCount() > 0 && frame->GetSize() == normal; }));
    settle();
    const wxSize screen = wxDisplay(static_cast<unsigned>(std::max(0, wxDisplay::GetFromWindow(frame))))
                              .GetGeometry().GetSize();

    for (const bool enter : {true, false, true, false})
    {
        SCOPED_TRACE(enter ? "entering" : "leaving");
        const unsigned long layouts = frame->GetLayoutCount();
        const unsigned long paints = view->GetPaintCount();
        if (enter)
            frame->EnterFullScreen();
        else
            frame->LeaveFullScreen();
        EXPECT_EQ(frame->GetLayoutCount() - layouts, 1u) << "one layout of the panes";
        EXPECT_EQ(view->GetPaintCount() - paints, 0u) << "nothing painted while the panes change";
        ASSERT_TRUE(pumpUntil([&] {
            const wxSize size = frame->GetSize();
            const bool placed = enter ? size.x >= screen.x && size.y >= screen.y : size == normal;
            return placed && view->GetPaintCount() > paints;
        }));
        settle();
        // Entering, the frame takes the screen's size when the display server says so,
        // after the change: that size gets the one further layout.
        EXPECT_LE(frame->GetLayoutCount() - layouts, enter ? 2u : 1u) << "layouts";
        EXPECT_LE(view->GetPaintCount() - paints, 6u) << "paints of the 3D view";
        EXPECT_EQ(frame->IsFullScreen(), enter);
    }
    EXPECT_EQ(frame->GetSize(), normal);
    prompter.boxAnswers = {wxNO, wxNO};
    frame->CloseSimulation();
}
