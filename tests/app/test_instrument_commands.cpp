// The instrument, input and measure commands driven by menu events: what each
// command makes for a selection, the window docked as a floating pane, the windows
// of a saved model coming back when it is opened again, graphs of a run, and the
// windows following the deletion of what they watch.
#include "test_tree_support.h"

#include "dvFloatingFrames.h"
#include "utils/InstrumentWindow.h"
#include "utils/dvInstrumentRecords.h"
#include "dyna_system/world_windows.h"

#include "MyStatusBar.h"

#include <wx/aui/framemanager.h>
#include <wx/eventfilter.h>
#include <wx/timer.h>
#include <wx/filename.h>
#include <wx/image.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace {

wxString ExamplePath(const char* name)
{
    wxString folder;
    if (!wxGetEnv("DRAVIX_EXAMPLES", &folder))
        folder = "examples";
    return folder + "/" + name;
}

} // namespace

class InstrumentCommandTest : public ModelCommandTest
{
protected:
    dynamic_world* OpenHingeChain()
    {
        MakeFrame();
        const wxString path = ExamplePath("hinge_chain.drx");
        if (!wxFileName::FileExists(path))
            return nullptr;
        EXPECT_TRUE(frame->OpenSimulation(path, -1, false));
        world = frame->GetCurrentWorld();
        // The engine gives the joints their control parameters.
        for (int i = 0; world && i < 2; ++i)
        {
            Select({Constraint(i)});
            Command(ID_RESET_CONSTRAINT);
        }
        if (world)
            world->ClearSelection();
        return world;
    }

    TVisibleObject* Constraint(int i) { return world->GetConstrainManager()->GetConstrain(i); }
    TVisibleObject* Solid(int i) { return world->GetSolidManager()->GetSolid(i); }

    // The instrument windows docked in the main window, in pane order.
    std::vector<TInstrumentWindow*> Windows()
    {
        std::vector<TInstrumentWindow*> out;
        wxAuiPaneInfoArray& panes = frame->GetPaneManager().GetAllPanes();
        for (size_t i = 0; i < panes.GetCount(); ++i)
            if (TInstrumentWindow* w = AsInstrumentWindow(panes[i].window))
                out.push_back(w);
        return out;
    }

    int RecordCount(dvWindowKind kind)
    {
        std::lock_guard<DataMutex> lock(world->GetDataMutex());
        return world->GetWindows()->Count(kind);
    }
    TInstrumentRecord* LastRecord(dvWindowKind kind)
    {
        std::lock_guard<DataMutex> lock(world->GetDataMutex());
        const int n = world->GetWindows()->Count(kind);
        return n > 0 ? world->GetWindows()->Get(kind, n - 1) : nullptr;
    }

    // Every record has exactly one window, docked as a floating pane under its caption.
    void ExpectWindowsMatchRecords()
    {
        std::vector<TInstrumentWindow*> windows = Windows();
        std::lock_guard<DataMutex> lock(world->GetDataMutex());
        dvWindowRegistry* registry = world->GetWindows();
        ASSERT_EQ(static_cast<int>(windows.size()), registry->Count());
        for (TInstrumentWindow* w : windows)
        {
            TInstrumentRecord* r = w->FindRecord();
            ASSERT_NE(r, nullptr);
            wxAuiPaneInfo& pane = frame->GetPaneManager().GetPane(w->AsWindow());
            ASSERT_TRUE(pane.IsOk());
            EXPECT_TRUE(pane.IsFloating());
            EXPECT_EQ(pane.name, r->paneName);
            EXPECT_EQ(pane.caption, r->GetCaption());
            // Kept above the main window: a frame floating on it holds the window.
            wxWindow* top = wxGetTopLevelParent(w->AsWindow());
            ASSERT_NE(top, nullptr);
            EXPECT_NE(top, frame);
            EXPECT_EQ(top->GetParent(), frame);
            EXPECT_TRUE(top->HasFlag(wxFRAME_FLOAT_ON_PARENT));
            EXPECT_EQ(GetTransientParent(wxDynamicCast(top, wxTopLevelWindow)), frame);
        }
    }

    // The hinge chain with a window of every kind open (the input window, which is
    // polled, only when asked), nothing selected, the status bar's wall clock (which
    // changes by itself) off.
    bool OpenEveryKindOfWindow(bool input = true)
    {
        if (!OpenHingeChain())
            return false;
        struct Add
        {
            int command;
            std::vector<TVisibleObject*> selection;
            std::deque<int> choices;
        };
        for (const Add& a : std::vector<Add>{{ID_GENERIC_METER, {}, {}},
                                             {ID_MEASURE_POSITION, {Solid(1)}, {}},
                                             {ID_ADD_SLIDER, {Constraint(0)}, {0}},
                                             {ID_ADD_TABLE, {Constraint(0)}, {0}},
                                             {ID_ADD_SWITCH, {Constraint(1)}, {}},
                                             {ID_ADD_TEXT, {}, {}},
                                             {ID_ADD_GENERIC_INPUT, {}, {}}})
        {
            if (a.command == ID_ADD_GENERIC_INPUT && !input)
                continue;
            Select(a.selection);
            prompter.choiceAnswers = a.choices;
            Command(a.command);
        }
        world->ClearSelection();
        frame->GetMyStatusBar()->EnableClock(false);
        return true;
    }

    // Counts the ticks of the main window's refresh timer.
    struct TickCounter : wxEventFilter
    {
        int ticks = 0;
        const wxTimer* timer = nullptr;
        int FilterEvent(wxEvent& e) override
        {
            if (e.GetEventType() == wxEVT_TIMER && &static_cast<wxTimerEvent&>(e).GetTimer() == timer)
                ++ticks;
            return Event_Skip;
        }
    };

    // Runs the event loop until `done` holds, at most 60 s; whether it held.
    template <typename Done>
    static bool RunUntil(Done done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < until)
        {
            wxTheApp->Yield(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    // Runs the event loop until `ticks` (which an event filter counts) reaches n, at
    // most 20 s; `ticks` is reset first.
    static bool RunTicks(int& ticks, int n)
    {
        ticks = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ticks < n && std::chrono::steady_clock::now() < until)
        {
            wxTheApp->Yield(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return ticks >= n;
    }
};

TEST_F(InstrumentCommandTest, ControlWindowsNeedOneConstraintWithParameters)
{
    if (!OpenHingeChain())
        GTEST_SKIP() << "examples not found";
    ASSERT_GE(world->GetConstrainManager()->GetCount(), 2);
    ASSERT_TRUE((Select({Constraint(0)}), world->CanControlSelectedConstraint()));

    struct Case
    {
        const char* what;
        int command;
        dvWindowKind kind;
        std::vector<TVisibleObject*> selection;
        std::deque<int> choices;
        bool made;
        int objectType;  // of the new record: 1 solid, 2 constraint; -1 not checked
        TVisibleObject* bound;
    };
    const std::vector<Case> cases = {
        {"table, nothing selected", ID_ADD_TABLE, WINDOW_TABLE, {}, {0}, false, 0, nullptr},
        {"table, two constraints", ID_ADD_TABLE, WINDOW_TABLE, {Constraint(0), Constraint(1)}, {0}, false, 0, nullptr},
        {"table, choice cancelled", ID_ADD_TABLE, WINDOW_TABLE, {Constraint(0)}, {-1}, false, 0, nullptr},
        {"table, one constraint", ID_ADD_TABLE, WINDOW_TABLE, {Constraint(0)}, {0}, true, 2, Constraint(0)},
        {"table, constraint and solid", ID_ADD_TABLE, WINDOW_TABLE, {Constraint(0), Solid(1)}, {0}, true, 1, Solid(1)},
        {"slider, only a solid", ID_ADD_SLIDER, WINDOW_SLIDER, {Solid(1)}, {0}, false, 0, nullptr},
        {"slider, two constraints", ID_ADD_SLIDER, WINDOW_SLIDER, {Constraint(0), Constraint(1)}, {0}, false, 0, nullptr},
        {"slider, one constraint", ID_ADD_SLIDER, WINDOW_SLIDER, {Constraint(1)}, {0}, true, 2, Constraint(1)},
        {"slider, constraint and solid", ID_ADD_SLIDER, WINDOW_SLIDER, {Solid(1), Constraint(1)}, {0}, true, 1, Solid(1)},
        {"switch, two constraints", ID_ADD_SWITCH, WINDOW_SWITCH, {Constraint(0), Constraint(1)}, {}, false, 0, nullptr},
        {"switch, one constraint", ID_ADD_SWITCH, WINDOW_SWITCH, {Constraint(1)}, {}, true, -1, Constraint(1)},
    };
    for (const Case& k : cases)
    {
        const int before = RecordCount(k.kind);
        Select(k.selection);
        prompter.choiceAnswers = k.choices;
        Command(k.command);
        ASSERT_EQ(RecordCount(k.kind), before + (k.made ? 1 : 0)) << k.what;
        if (!k.made)
            continue;
        TInstrumentRecord* r = LastRecord(k.kind);
        if (k.objectType > 0)
        {
            EXPECT_EQ(r->objectType, k.objectType) << k.what;
            EXPECT_EQ(prompter.choiceCaptions.back(), "Control List") << k.what;
        }
        EXPECT_EQ(r->GetBoundObject(), k.bound) << k.what;
        EXPECT_EQ(world->GetSelectionCount(true), 0) << k.what;
        EXPECT_TRUE(world->IsModified()) << k.what;
    }
    ExpectWindowsMatchRecords();

    // A switch starts from the constraint's flags.
    auto* sw = static_cast<TSwitchRecord*>(LastRecord(WINDOW_SWITCH));
    EXPECT_EQ(sw->caption, Constraint(1)->GetName());
    EXPECT_EQ(sw->GetRowCount(), 1);

    // Nothing is added while the world runs.
    Select({Constraint(0)});
    world->SetRunning(true);
    for (int id : {ID_ADD_TABLE, ID_ADD_SLIDER, ID_ADD_SWITCH, ID_ADD_TEXT, ID_ADD_GENERIC_INPUT, ID_GENERIC_METER})
        Command(id);
    world->SetRunning(false);
    EXPECT_EQ(world->GetWindows()->Count(), static_cast<int>(Windows().size()));
    EXPECT_EQ(RecordCount(WINDOW_TEXT) + RecordCount(WINDOW_INPUT) + RecordCount(WINDOW_GRAPH), 0);
}

TEST_F(InstrumentCommandTest, SliderRangeIsTheStartValueEitherSide)
{
    if (!OpenHingeChain())
        GTEST_SKIP() << "examples not found";
    // The constraint enables the command; the slider drives the solid.
    Select({Constraint(0), Solid(1)});
    TVisibleSolid* solid = world->GetSolidManager()->GetSolid(1);
    wxArrayString names;
    solid->GetPropertyNames(names);
    ASSERT_FALSE(names.empty());
    prompter.choiceAnswers = {0};
    Command(ID_ADD_SLIDER);
    auto* slider = static_cast<TSliderRecord*>(LastRecord(WINDOW_SLIDER));
    ASSERT_NE(slider, nullptr);
    const double v = solid->GetProperty(0);
    const double w = v != 0.0 ? std::fabs(v) : 1.0;
    EXPECT_DOUBLE_EQ(slider->value, v);
    EXPECT_DOUBLE_EQ(slider->minimum, v - w);
    EXPECT_DOUBLE_EQ(slider->maximum, v + w);
    EXPECT_EQ(slider->paramName, names[0]);
}

// A window manager that maps a floating window before the main window (at start-up)
// drops its transient hint, and a click on the main window then covers it: each
// activation of the main window writes the hint of every floating window again.
TEST_F(InstrumentCommandTest, ActivatingTheMainWindowRenewsTheFloatingWindowsParent)
{
    if (!OpenHingeChain())
        GTEST_SKIP() << "examples not found";
    for (int command : {ID_ADD_SLIDER, ID_ADD_TABLE})
    {
        Select({Constraint(1)});
        prompter.choiceAnswers = {0};
        Command(command);
    }
    const std::vector<TInstrumentWindow*> windows = Windows();
    ASSERT_EQ(windows.size(), 2u);
    std::vector<wxTopLevelWindow*> tops;
    for (TInstrumentWindow* w : windows)
    {
        tops.push_back(wxDynamicCast(wxGetTopLevelParent(w->AsWindow()), wxTopLevelWindow));
        ASSERT_NE(tops.back(), nullptr);
        ASSERT_EQ(GetTransientParent(tops.back()), frame);
        SetTransientParent(tops.back(), nullptr);
        ASSERT_EQ(GetTransientParent(tops.back()), nullptr);
    }
    wxActivateEvent activate(wxEVT_ACTIVATE, true, frame->GetId());
    frame->GetEventHandler()->ProcessEvent(activate);
    for (wxTopLevelWindow* top : tops)
        EXPECT_EQ(GetTransientParent(top), frame);
}

TEST_F(InstrumentCommandTest, InputsBindToTheSelectionOrStandAlone)
{
    if (!OpenHingeChain())
        GTEST_SKIP() << "examples not found";
    struct Case
    {
        const char* what;
        int command;
        std::vector<TVisibleObject*> selection;
        std::deque<int> choices;
        bool made;
        int sourceKind;  // of the record: 0 generic, 1 VRPN, 2 OSC
        int objectType;
    };
    const std::vector<Case> cases = {
        {"generic alone", ID_ADD_GENERIC_INPUT, {}, {}, true, 0, 0},
        {"vrpn alone", ID_ADD_VRPN_INPUT, {}, {}, true, 1, 0},
        {"osc alone", ID_ADD_OSC_INPUT, {}, {}, true, 2, 0},
        {"generic on a solid", ID_ADD_GENERIC_INPUT, {Solid(1)}, {0}, true, 0, 1},
        {"generic on a constraint", ID_ADD_GENERIC_INPUT, {Constraint(0)}, {0}, true, 0, 2},
        {"choice cancelled", ID_ADD_GENERIC_INPUT, {Constraint(0)}, {-1}, false, 0, 0},
    };
    for (const Case& k : cases)
    {
        const int before = RecordCount(WINDOW_INPUT);
        Select(k.selection);
        prompter.choiceAnswers = k.choices;
        Command(k.command);
        ASSERT_EQ(RecordCount(WINDOW_INPUT), before + (k.made ? 1 : 0)) << k.what;
        if (!k.made)
            continue;
        auto* r = static_cast<TInputRecord*>(LastRecord(WINDOW_INPUT));
        EXPECT_EQ(r->sourceKind, k.sourceKind) << k.what;
        EXPECT_EQ(r->channel, 0) << k.what;
        EXPECT_EQ(r->objectType, k.objectType) << k.what;
        if (k.objectType == 0)
        {
            EXPECT_EQ(r->caption, "Sand alone Input") << k.what;
            EXPECT_EQ(r->objectId, -1) << k.what;
        }
        else
            EXPECT_EQ(r->GetBoundObject(), k.selection[0]) << k.what;
    }
    ExpectWindowsMatchRecords();
}

TEST_F(InstrumentCommandTest, MeasuresFollowTheSelectionAndShowTheRun)
{
    if (!OpenHingeChain())
        GTEST_SKIP() << "examples not found";
    // Generic Meter with nothing selected: a formula graph of "time".
    world->ClearSelection();
    Command(ID_GENERIC_METER);
    ASSERT_EQ(RecordCount(WINDOW_GRAPH), 1);
    auto* generic = static_cast<TGraphRecord*>(LastRecord(WINDOW_GRAPH));
    EXPECT_EQ(generic->caption, "Generic Meter");
    EXPECT_EQ(generic->formulaX, "time");
    EXPECT_EQ(generic->graphLevel, 10);
    EXPECT_EQ(generic->objectType, 0);

    // Two solids and nothing else: no graph, an error.
    Select({Solid(1), Solid(2)});
    Command(ID_MEASURE_POSITION);
    EXPECT_EQ(RecordCount(WINDOW_GRAPH), 1);
    EXPECT_TRUE(log.Has(wxLOG_Error, "Unable to create a graph window !"));

    // The caption and the bound object of each measure.
    struct Case
    {
        int command;
        int code;
        const char* caption;
        std::vector<TVisibleObject*> selection;
        int objectType;
    };
    const std::vector<Case> cases = {
        {ID_MEASURE_POSITION, 0, "Position of ", {Solid(1)}, 2},
        {ID_MEASURE_VELOCITY, 1, "Velocity of ", {Constraint(0), Solid(2)}, 2},
        {ID_MEASURE_ACCELERATION, 2, "Acceleration of ", {Solid(1)}, 2},
        {ID_MEASURE_EULER, 3, "Euler angle of ", {Solid(1)}, 2},
        {ID_MEASURE_QUATERNION, 4, "Quaternion of ", {Solid(1)}, 2},
        {ID_MEASURE_ANGULAR_VELOCITY, 5, "Angular Velocity of ", {Solid(1)}, 2},
        {ID_MEASURE_FORCE, 7, "Force of ", {Constraint(0)}, 5},
        {ID_MEASURE_TORQUE, 8, "Torque of ", {Constraint(1)}, 5},
    };
    for (const Case& k : cases)
    {
        Select(k.selection);
        Command(k.command);
        auto* g = static_cast<TGraphRecord*>(LastRecord(WINDOW_GRAPH));
        ASSERT_NE(g, nullptr) << k.caption;
        EXPECT_EQ(g->graphLevel, k.code) << k.caption;
        EXPECT_EQ(g->graphType, 1) << k.caption;
        EXPECT_EQ(g->objectType, k.objectType) << k.caption;
        TVisibleObject* bound = k.objectType == 2 ? k.selection.back() : k.selection.front();
        EXPECT_EQ(g->GetBoundObject(), bound) << k.caption;
        EXPECT_EQ(g->caption, wxString(k.caption) + bound->GetName());
        EXPECT_EQ(world->GetSelectionCount(true), 0) << k.caption;
    }
    ExpectWindowsMatchRecords();

    // A measure added after a run holds the recorded frames at once, and the
    // current frame stays where it was.
    ASSERT_TRUE(world->GotoTime(0.2));
    for (int i = 0; i < 2000 && world->IsRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    world->Stop();
    auto tick = world->WaitForTick();
    tick.unlock();
    ASSERT_GT(world->GetFrameCount(), 2.0);
    ASSERT_TRUE(world->GotoFrame(1));
    Select({Solid(1)});
    Command(ID_MEASURE_POSITION);
    auto* afterRun = static_cast<TGraphRecord*>(LastRecord(WINDOW_GRAPH));
    EXPECT_EQ(afterRun->GetSampleCount(), static_cast<int>(world->GetFrameCount()));
    EXPECT_EQ(world->GetCurrentFrame(), 1.0);
}

TEST_F(InstrumentCommandTest, SavedWindowsComeBackAndDeletionsTakeTheirWindows)
{
    if (!OpenHingeChain())
        GTEST_SKIP() << "examples not found";
    Command(ID_ADD_TEXT);
    ASSERT_EQ(RecordCount(WINDOW_TEXT), 1);
    EXPECT_FALSE(log.Has(wxLOG_Error, "Error adding text window"));
    Select({Constraint(0)});
    prompter.choiceAnswers = {0};
    Command(ID_ADD_TABLE);
    Select({Constraint(1)});
    Command(ID_ADD_SWITCH);
    Select({Solid(1)});
    Command(ID_MEASURE_POSITION);
    ExpectWindowsMatchRecords();
    ASSERT_EQ(Windows().size(), 4u);

    const wxString path = m_home + "/windows.drx";
    ASSERT_TRUE(world->Save(path, false));
    world->Stop();
    prompter.boxAnswers = {wxNO, wxNO};
    ASSERT_TRUE(frame->CloseSimulation());
    EXPECT_TRUE(Windows().empty());

    ASSERT_TRUE(frame->OpenSimulation(path, -1, false));
    world = frame->GetCurrentWorld();
    ExpectWindowsMatchRecords();
    EXPECT_EQ(Windows().size(), 4u);
    // Each where a new window goes, below the menus and not on another.
    std::vector<wxPoint> places;
    for (TInstrumentWindow* w : Windows())
    {
        const wxPoint at = frame->GetPaneManager().GetPane(w->AsWindow()).floating_pos;
        EXPECT_GT(at.y, frame->ClientToScreen(wxPoint(0, 0)).y) << at.x << "," << at.y;
        EXPECT_EQ(std::count(places.begin(), places.end(), at), 0) << at.x << "," << at.y;
        places.push_back(at);
    }
    EXPECT_EQ(RecordCount(WINDOW_TEXT), 1);
    EXPECT_EQ(RecordCount(WINDOW_TABLE), 1);
    EXPECT_EQ(RecordCount(WINDOW_SWITCH), 1);
    EXPECT_EQ(RecordCount(WINDOW_GRAPH), 1);

    // Deleting the watched solid takes its graph's window along.
    Select({Solid(1)});
    Command(wxID_DELETE);
    EXPECT_EQ(RecordCount(WINDOW_GRAPH), 0);
    ExpectWindowsMatchRecords();

    // Undo brings the graph back, with a window again.
    Command(wxID_UNDO);
    world = frame->GetCurrentWorld();
    EXPECT_EQ(RecordCount(WINDOW_GRAPH), 1);
    ExpectWindowsMatchRecords();
}

TEST_F(InstrumentCommandTest, WithoutAWorldNothingHappens)
{
    MakeFrame();
    for (int id : {ID_ADD_TABLE, ID_ADD_SLIDER, ID_ADD_SWITCH, ID_ADD_TEXT, ID_ADD_OSC_INPUT, ID_ADD_VRPN_INPUT,
                   ID_ADD_GENERIC_INPUT, ID_GENERIC_METER, ID_MEASURE_POSITION})
        Command(id);
    EXPECT_TRUE(Windows().empty());
    EXPECT_TRUE(log.records.empty());
    EXPECT_TRUE(prompter.choiceCaptions.empty());
}

TEST_F(InstrumentCommandTest, HeightMapLoadsFromAnImageOrKeepsTheCurrentOne)
{
    ASSERT_NE(OpenNew(), nullptr);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.SetRGB(x, y, x * 16, x * 16, x * 16);
    const wxString good = m_home + "/ramp.png";
    ASSERT_TRUE(image.SaveFile(good, wxBITMAP_TYPE_PNG));

    EXPECT_TRUE(frame->LoadHeightMapFile(good, 16, 16, false, 0.3, 3.0));
    EXPECT_NE(world->GetHeightMap(), nullptr);
    EXPECT_FALSE(log.Has(wxLOG_Error, "Error loading HeightMap"));

    // A failed load logs the error and keeps the map the model has.
    const HeightMapTerrain* current = world->GetHeightMap();
    EXPECT_FALSE(frame->LoadHeightMapFile(m_home + "/missing.png", 16, 16, false, 0.3, 3.0));
    EXPECT_TRUE(log.Has(wxLOG_Error, "Error loading HeightMap"));
    EXPECT_EQ(world->GetHeightMap(), current);

    // Delete on its tree item, answered Yes, removes it; loading is offered again.
    frame->RebuildModelTree(true);
    wxTreeCtrl* tree = frame->GetModelTree();
    wxTreeItemId terrain;
    std::function<void(const wxTreeItemId&)> find = [&](const wxTreeItemId& item) {
        auto* data = dynamic_cast<MyTree3ModeltemData*>(tree->GetItemData(item));
        if (data && data->GetKind() == TREE_KIND_HEIGHTMAP)
            terrain = item;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
            find(c);
    };
    find(tree->GetRootItem());
    ASSERT_TRUE(terrain.IsOk());
    ClickItem(terrain);
    prompter.boxAnswers = {wxYES};
    wxTreeEvent key(wxEVT_TREE_KEY_DOWN, tree);
    wxKeyEvent del(wxEVT_KEY_DOWN);
    del.m_keyCode = WXK_DELETE;
    key.SetKeyEvent(del);
    tree->GetEventHandler()->ProcessEvent(key);
    EXPECT_EQ(world->GetHeightMap(), nullptr);
    wxUpdateUIEvent load(ID_LOAD_HEIGHTMAP);
    frame->GetEventHandler()->ProcessEvent(load);
    EXPECT_TRUE(load.GetEnabled());
}

// The tree lists the windows by kind with what they watch; closing a window's pane
// asks first and, on Yes, removes the window and its record after a snapshot.
TEST_F(InstrumentCommandTest, TreeListsTheWindowsAndClosingAPaneAsksFirst)
{
    if (!OpenHingeChain())
        GTEST_SKIP() << "examples not found";
    Command(ID_ADD_TEXT);
    Select({Constraint(0)});
    prompter.choiceAnswers = {0};
    Command(ID_ADD_SWITCH);
    frame->RebuildModelTree(false);
    const std::vector<std::string> lines = TreeLines();
    auto has = [&](const std::string& prefix) {
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(has("1:Switch [1]"));
    EXPECT_TRUE(has("1:Text [1]"));
    const wxTreeItemId text = FindItem("Text [1]");
    ASSERT_TRUE(text.IsOk());
    wxTreeItemIdValue cookie;
    const wxTreeItemId switchGroup = FindItem("Switch [1]");
    ASSERT_TRUE(switchGroup.IsOk());
    const wxTreeItemId switchItem = frame->GetModelTree()->GetFirstChild(switchGroup, cookie);
    ASSERT_TRUE(switchItem.IsOk());
    ModelCommandTest::Reveal(frame->GetModelTree(), switchItem);
    EXPECT_EQ(frame->GetModelTree()->GetChildrenCount(switchItem, false), 1u);  // the constraint it drives

    std::vector<TInstrumentWindow*> windows = Windows();
    ASSERT_EQ(windows.size(), 2u);
    auto closePane = [&](TInstrumentWindow* w) {
        wxAuiManagerEvent event(wxEVT_AUI_PANE_CLOSE);
        event.SetManager(&frame->GetPaneManager());
        event.SetPane(&frame->GetPaneManager().GetPane(w->AsWindow()));
        frame->GetEventHandler()->ProcessEvent(event);
        return event.GetVeto();
    };
    const int undo = world->GetUndoCount();
    prompter.boxAnswers = {wxNO};
    EXPECT_TRUE(closePane(windows[0]));
    EXPECT_EQ(Windows().size(), 2u);
    EXPECT_EQ(world->GetUndoCount(), undo);

    prompter.boxAnswers = {wxYES};
    closePane(windows[0]);
    EXPECT_EQ(Windows().size(), 1u);
    EXPECT_EQ(world->GetWindows()->Count(), 1);
    EXPECT_EQ(world->GetUndoCount(), undo + 1);
    EXPECT_TRUE(world->IsModified());
    ASSERT_FALSE(prompter.boxMessages.empty());
    EXPECT_TRUE(prompter.boxMessages.back().StartsWith("Are you sure you want to close "));
}

// A stopped model with a window of every kind open: once the windows have shown
// themselves, refresh ticks paint nothing (no view, instrument, tree, page, bar or
// status field), until the model changes.
TEST_F(InstrumentCommandTest, AStoppedWindowPaintsNothingUntilTheModelChanges)
{
    if (!OpenEveryKindOfWindow())
        GTEST_SKIP() << "examples not found";
    ASSERT_EQ(Windows().size(), 7u);

    struct PaintCounter : wxEventFilter
    {
        int paints = 0, ticks = 0;
        std::map<wxString, int> where;
        wxTimer* timer = nullptr;
        int FilterEvent(wxEvent& e) override
        {
            if (e.GetEventType() == wxEVT_PAINT)
            {
                ++paints;
                if (wxWindow* w = wxDynamicCast(e.GetEventObject(), wxWindow))
                    ++where[w->GetClassInfo()->GetClassName() + wxString(" ") + w->GetName()];
            }
            else if (e.GetEventType() == wxEVT_TIMER && &static_cast<wxTimerEvent&>(e).GetTimer() == timer)
                ++ticks;
            return Event_Skip;
        }
    } counter;
    counter.timer = &frame->GetRefreshTimer();
    wxEvtHandler::AddFilter(&counter);
    auto runTicks = [&](int n) {
        counter.paints = 0;
        counter.where.clear();
        return RunTicks(counter.ticks, n);
    };
    // The windows show themselves first (a few rounds, bounded).
    for (int round = 0; round < 10 && (!runTicks(5) || counter.paints > 0); ++round)
    {
    }
    // A loaded display server may expose every window once (each painted once, seen
    // while other test programs ran); a window that repaints by itself does so in each
    // round, so one quiet round of three is asked for.
    int fewest = -1;
    std::string painted;
    for (int round = 0; round < 3 && fewest != 0; ++round)
    {
        ASSERT_TRUE(runTicks(15));
        if (fewest < 0 || counter.paints < fewest)
        {
            fewest = counter.paints;
            painted.clear();
            for (const auto& [name, n] : counter.where)
                painted += " " + std::string(name.utf8_str()) + " x" + std::to_string(n);
        }
    }
    EXPECT_EQ(fewest, 0) << "painted:" << painted;

    // A change of the model is shown again.
    world->NoteDisplayChange();
    EXPECT_TRUE(runTicks(3));
    EXPECT_GT(counter.paints, 0);
    wxEvtHandler::RemoveFilter(&counter);
}

// The same model at rest (its input window, which is polled, keeps the refresh timer
// going): once its windows have shown themselves, a refresh tick that finds nothing
// changed does no work, idle events reach only the windows that handle them (not the
// tree, the pages or the instrument windows), and the tools do not take their states
// again; a change of the model brings all of it back.
TEST_F(InstrumentCommandTest, AStoppedWindowDoesNoWorkUntilTheModelChanges)
{
    if (!OpenEveryKindOfWindow())
        GTEST_SKIP() << "examples not found";
    ASSERT_EQ(Windows().size(), 7u);

    TickCounter counter;
    counter.timer = &frame->GetRefreshTimer();
    wxEvtHandler::AddFilter(&counter);
    // Idle events each window was given (one event goes through all windows in turn,
    // so a filter sees it only once: each window counts its own).
    std::map<wxWindow*, int> idle;
    std::vector<wxWindow*> watched = {frame, frame->GetMyStatusBar(), frame->GetModelTree()};
    for (TInstrumentWindow* w : Windows())
        watched.push_back(w->AsWindow());
    for (wxWindow* w : watched)
        w->Bind(wxEVT_IDLE, [&idle, w](wxIdleEvent& e) {
            ++idle[w];
            e.Skip();
        });
    auto runTicks = [&](int n) {
        idle.clear();
        return RunTicks(counter.ticks, n);
    };
    // The windows show themselves first (a few rounds, bounded).
    for (int round = 0; round < 10; ++round)
    {
        const unsigned long before = frame->GetWorkingTicks();
        if (runTicks(5) && frame->GetWorkingTicks() == before)
            break;
    }

    const unsigned long working = frame->GetWorkingTicks();
    const unsigned long updates = frame->GetCommandUpdates();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(runTicks(15));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(frame->GetWorkingTicks(), working);
    // Besides the once-a-second check for what the rules' inputs miss.
    EXPECT_LE(frame->GetCommandUpdates() - updates, 1 + static_cast<unsigned long>(seconds.count()));
    EXPECT_GT(idle[frame], 0) << "the main window's idle handler runs";
    EXPECT_GT(idle[frame->GetMyStatusBar()], 0) << "the status bar's idle handler runs";
    for (size_t i = 2; i < watched.size(); ++i)
        EXPECT_EQ(idle[watched[i]], 0) << wxString(watched[i]->GetClassInfo()->GetClassName()).utf8_str().data();

    // A change of the model is shown again, and the tools follow it.
    world->NoteDisplayChange();
    EXPECT_TRUE(runTicks(3));
    EXPECT_GT(frame->GetWorkingTicks(), working);
    EXPECT_GT(frame->GetCommandUpdates(), updates);
    wxEvtHandler::RemoveFilter(&counter);
}

// Without a polled input, a model at rest stops its refresh timer once a tick found
// nothing to show, so that the window wakes for nothing; whatever changes what a tick
// shows starts it again at the next idle time and is shown by a tick; a polled input
// keeps it going.
TEST_F(InstrumentCommandTest, AStoppedWindowWithoutLiveInputsRestsItsRefreshTimer)
{
    if (!OpenEveryKindOfWindow(false))
        GTEST_SKIP() << "examples not found";
    ASSERT_EQ(Windows().size(), 6u);
    TickCounter counter;
    counter.timer = &frame->GetRefreshTimer();
    wxEvtHandler::AddFilter(&counter);
    struct Removal
    {
        wxEventFilter* filter;
        ~Removal() { wxEvtHandler::RemoveFilter(filter); }
    } removal{&counter};

    // The model opened and its windows were made with no idle time between: the timer
    // that rested before (no model) wakes, shows them and rests again.
    ASSERT_TRUE(RunUntil([&] { return frame->GetWorkingTicks() > 0 && frame->IsRefreshParked(); }));
    EXPECT_FALSE(frame->GetRefreshTimer().IsRunning());
    // At rest for a while (however long the machine takes): no tick comes.
    const unsigned long working = frame->GetWorkingTicks();
    counter.ticks = 0;
    int quietTurns = 0;
    wxTimer turns;
    turns.Bind(wxEVT_TIMER, [&quietTurns](wxTimerEvent&) { ++quietTurns; });
    turns.Start(40);
    ASSERT_TRUE(RunUntil([&] { return quietTurns >= 15; }));
    turns.Stop();
    EXPECT_EQ(counter.ticks, 0);
    EXPECT_EQ(frame->GetWorkingTicks(), working);
    EXPECT_TRUE(frame->IsRefreshParked());

    wxWindow* tree = frame->GetModelTree();
    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"a change of the model (an edit, a script, a load)", [&] { world->NoteDisplayChange(); }},
        {"the user's key in the tree",
         [&] {
             wxKeyEvent key(wxEVT_KEY_DOWN);
             key.m_keyCode = WXK_SHIFT;
             key.SetEventObject(tree);
             tree->GetEventHandler()->ProcessEvent(key);
         }},
        {"a run and its end",
         [&] {
             Command(ID_START_STOP);
             ASSERT_TRUE(RunUntil([&] { return frame->IsShownRunning() && world->GetFrameCount() > 2; }));
             Command(ID_START_STOP);
         }},
        {"a frame sought", [&] { Command(ID_FIRST_FRAME); }},
    };
    for (const Case& c : cases)
    {
        const unsigned long before = frame->GetWorkingTicks();
        counter.ticks = 0;
        c.change();
        EXPECT_TRUE(RunUntil([&] { return frame->GetWorkingTicks() > before; })) << c.what;
        EXPECT_TRUE(RunUntil([&] { return frame->IsRefreshParked(); })) << c.what;
        EXPECT_GT(counter.ticks, 0) << c.what;
    }
    EXPECT_GT(world->GetFrameCount(), 1.0) << "the run recorded frames";
    EXPECT_EQ(world->GetCurrentFrame(), 0.0) << "the start sought";

    // A polled input's value changes with no event to tell of it: the ticks go on.
    Command(ID_ADD_GENERIC_INPUT);
    ASSERT_TRUE(RunUntil([&] { return frame->GetRefreshTimer().IsRunning(); }));
    counter.ticks = 0;
    ASSERT_TRUE(RunUntil([&] { return counter.ticks >= 15; }));
    EXPECT_FALSE(frame->IsRefreshParked());
}
