// The simulation and application grids: their rows without and with a model, the
// range checks of their edits, edits reaching the world, its engine, the refresh
// timer and the live-input clients, and the locks that follow the run state.
#include "test_tree_support.h"

#include "engine/dvDynamicsEngine.h"
#include "objects/dvOscClient.h"
#include "utils/AnalogVrpn.h"

#include <wx/display.h>
#include <wx/textctrl.h>
#include <wx/propgrid/propgrid.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Drives both property grids through the main window's change handler, without real keyboard
// input. Edit puts a value into a row and sends the event, and the tests then read the settings,
// the world or the engine to see whether it was taken. Pages show the values they were built with,
// so many tests call ShowSimulationParameters or ShowApplicationParameters again after changing
// something behind the grid. The live-input clients and their settings are shared by the whole
// program and outlast a test's window.
class PropsGridsTest : public ModelCommandTest
{
protected:
    // Puts the shared live-input state back, so that a client left running or a renamed device
    // does not reach the next test. The base class comes last, after the clients are closed.
    void TearDown() override
    {
        CloseKinematicsOsc();
        if (IsAnalogVrpnOpen())
            CloseAnalogVrpn();
        AnalogVrpnDeviceName = "Analog0@localhost";
        SetOscSettings(OscSettings());
        ModelCommandTest::TearDown();
    }

    // Lists the row names in grid order, categories included, so that a comparison with an
    // expected list also catches a moved or an extra row.
    static std::vector<std::string> Ids(wxPropertyGrid* grid)
    {
        std::vector<std::string> ids;
        for (wxPropertyGridIterator it = grid->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it)
            ids.push_back(std::string((*it)->GetName().utf8_str()));
        return ids;
    }

    static bool Has(wxPropertyGrid* grid, const char* id) { return grid->GetPropertyByName(id) != nullptr; }

    // As the grid does after the user entered a value: the property takes it, then
    // the changed event reaches the main window.
    void Edit(wxPropertyGrid* grid, const wxString& id, const wxVariant& value)
    {
        // A failed assertion here leaves only this helper. The calling test goes on, so its later
        // checks may fail as well.
        wxPGProperty* property = grid->GetPropertyByName(id);
        ASSERT_NE(property, nullptr) << id;
        // Setting a value from code sends no changed event, which is why the event is built by
        // hand below. The editor and its read-only lock are passed over too, so an edit of a
        // locked row still reaches the handler.
        property->SetValue(value);
        wxPropertyGridEvent event(wxEVT_PG_CHANGED, grid->GetId());
        event.SetEventObject(grid);
        event.SetProperty(property);
        event.SetPropertyGrid(grid);
        event.SetPropertyValue(value);
        // The event is handled before this call returns, so a test can check the outcome on its
        // next line.
        frame->GetEventHandler()->ProcessEvent(event);
    }
    void EditSim(const wxString& id, const wxVariant& value) { Edit(frame->GetSimulationGrid(), id, value); }
    void EditApp(const wxString& id, const wxVariant& value) { Edit(frame->GetApplicationGrid(), id, value); }

    // The row must exist, as the result of the lookup is used at once. Tests check the list of
    // rows first where that is in question.
    wxVariant Value(wxPropertyGrid* grid, const char* id) { return grid->GetPropertyByName(id)->GetValue(); }

    // Reads the engine's own storage and returns a copy, so a value taken before an edit can be
    // compared with the one after it. The index must be that of a double parameter: the type that
    // comes back is not looked at.
    double EngineDouble(int index)
    {
        int count = 0, type = 0;
        return *static_cast<double*>(world->GetEngine()->GetParameter(index, &count, &type));
    }

    // Finds the text anywhere in a record of any level, whereas log.Has is also given the level.
    // This suits long messages of which a test knows only a part.
    bool Logged(const wxString& text) const
    {
        for (const RecordingLog::Record& r : log.records)
            if (r.text.Contains(text))
                return true;
        return false;
    }
};

TEST_F(PropsGridsTest, SimulationGridWithoutModel)
{
    // Both settings are set before the window is made, because its first page is built from them.
    // The rate row holds whole numbers, so 100.7 is shown as 100.
    GetAppSettings().stepCount = 3;
    GetAppSettings().defaultSimulationRate = 100.7;
    MakeFrame();
    wxPropertyGrid* grid = frame->GetSimulationGrid();
    const std::vector<std::string> expected = {
        "APP_PARAM",     "try_rt_simulation",   "g_display_stat",      "use_object_tool_tip",
        "IKPARAM",       "default_ik_iter",     "default_ik_error",    "SIM_PARAM",
        "create_ground_auto", "step_count",     "default_simulation_rate", "save_solid_trajectory"};
    EXPECT_EQ(Ids(grid), expected);
    EXPECT_EQ(grid->GetPropertyByName("g_display_stat")->GetLabel(), "Show Time Stats");
    EXPECT_EQ(Value(grid, "step_count").GetLong(), 3);
    EXPECT_EQ(Value(grid, "default_simulation_rate").GetLong(), 100);

    // With no model open this call builds the same rows in the same order as at the start. Only
    // the label of g_display_stat tells the two pages apart.
    frame->ShowSimulationParameters();
    EXPECT_EQ(Ids(grid), expected);
    EXPECT_EQ(grid->GetPropertyByName("g_display_stat")->GetLabel(), "Display Time Stats");
}

TEST_F(PropsGridsTest, SimulationGridWithModelAndItsRunLocks)
{
    ASSERT_NE(OpenNew(), nullptr);
    // A count that belongs to the model, so the 5 in the row below shows that the page reads the
    // world once one is open.
    world->SetStepCount(5);
    frame->ShowSimulationParameters();
    wxPropertyGrid* grid = frame->GetSimulationGrid();
    EXPECT_FALSE(Has(grid, "save_solid_trajectory"));
    EXPECT_EQ(Value(grid, "step_count").GetLong(), 5);

    t_dynamics_engine* engine = world->GetEngine();
    // Filled with parameter indices, not values. The first one stands for the collision group in
    // the checks that follow.
    std::vector<int> collision;
    engine->GetCollisionParameters(collision);
    ASSERT_FALSE(collision.empty());
    // Engine rows are named by the parameter's key, while the engine itself is asked by index.
    // Index 2 is the gravity component used throughout these tests, and index 3 is the time step.
    const wxString gravityKey = engine->GetParameterKey(2);
    const wxString collisionKey = engine->GetParameterKey(collision.front());
    ASSERT_TRUE(Has(grid, gravityKey.utf8_str()));
    EXPECT_EQ(grid->GetPropertyByName(gravityKey)->GetParent()->GetName(), "ENGINE_PARAM");
    EXPECT_EQ(grid->GetPropertyByName(collisionKey)->GetParent()->GetName(), "COLLISION");
    EXPECT_EQ(grid->GetPropertyByName(gravityKey)->GetLabel(), engine->GetParameterName(2));
    const std::vector<std::string> ids = Ids(grid);
    // The stop controls must close the page. Only the last four names are compared, since the rows
    // before them depend on the engine.
    const std::vector<std::string> tail(ids.end() - 4, ids.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"CONTROL_PROP", "STOP_MESSAGE", "STOP_WARNING", "STOP_CONDITION"}));

    const char* locked[] = {"try_rt_simulation", "STOP_MESSAGE", "STOP_WARNING", "STOP_CONDITION"};
    for (const char* id : locked)
        EXPECT_FALSE(grid->GetPropertyByName(id)->HasFlag(wxPG_PROP_READONLY)) << id;
    EXPECT_FALSE(grid->GetPropertyByName(gravityKey)->HasFlag(wxPG_PROP_READONLY));

    // A run that starts after the page was built locks it at the next idle time.
    world->SetRunning(true);
    // The lock follows the run state at idle time, not inside SetRunning, so without this call the
    // rows would still be open.
    Idle();
    EXPECT_TRUE(frame->IsSimulationGridLocked());
    for (const char* id : locked)
        EXPECT_TRUE(grid->GetPropertyByName(id)->HasFlag(wxPG_PROP_READONLY)) << id;
    EXPECT_TRUE(grid->GetPropertyByName(gravityKey)->HasFlag(wxPG_PROP_READONLY));
    // The number of steps per tick may be changed during a run, so its row stays out of the lock.
    EXPECT_FALSE(grid->GetPropertyByName("step_count")->HasFlag(wxPG_PROP_READONLY));

    // An engine edit that still arrives during the run does not reach the engine.
    const double gravity = EngineDouble(2);
    // The row is read-only by now, but Edit does not ask the grid. This checks the handler's own
    // refusal, which also covers an edit begun before the run started.
    EditSim(gravityKey, wxVariant(-3.5));
    EXPECT_DOUBLE_EQ(EngineDouble(2), gravity);
    // The opposite of the present value is sent, so an accepted edit would be a real change and
    // would mark the model as modified.
    EditSim("STOP_MESSAGE", wxVariant(!world->GetStopOnMessage()));
    EXPECT_FALSE(world->IsModified());

    world->SetRunning(false);
    // Unlocking waits for idle time as well, and it works on the page as it stands: no rebuild is
    // asked for between the two states.
    Idle();
    EXPECT_FALSE(frame->IsSimulationGridLocked());
    EXPECT_FALSE(grid->GetPropertyByName(gravityKey)->HasFlag(wxPG_PROP_READONLY));
}

TEST_F(PropsGridsTest, SimulationSettingEditsAndTheirRanges)
{
    // No model is opened, so these edits can only reach the application's settings.
    MakeFrame();
    dvAppSettings& s = GetAppSettings();
    // An edit and what must be stored after it. The value is read through a function because it
    // has to be fetched after the edit, not when the table is built.
    struct Case
    {
        const char* id;
        wxVariant value;
        std::function<double()> read;
        double expected;
    };
    // The order of the cases matters where an id is repeated. A refused value comes first and must
    // leave the default, then an accepted one must replace it: a rate of 1 leaves 1000, and 250 is
    // then stored. For step_count both ends of the range, 1 and 100000, are touched.
    const std::vector<Case> cases = {
        {"default_simulation_rate", wxVariant(1L), [&] { return s.defaultSimulationRate; }, 1000},
        {"default_simulation_rate", wxVariant(250L), [&] { return s.defaultSimulationRate; }, 250},
        {"step_count", wxVariant(0L), [&] { return double(s.stepCount); }, 1},
        {"step_count", wxVariant(4L), [&] { return double(s.stepCount); }, 4},
        {"step_count", wxVariant(100000L), [&] { return double(s.stepCount); }, 100000},
        {"default_ik_iter", wxVariant(1L), [&] { return double(s.defaultIkIter); }, 50},
        {"default_ik_iter", wxVariant(20L), [&] { return double(s.defaultIkIter); }, 20},
        {"default_ik_error", wxVariant(0.0), [&] { return s.defaultIkError; }, 0.0001},
        {"default_ik_error", wxVariant(0.01), [&] { return s.defaultIkError; }, 0.01},
        {"create_ground_auto", wxVariant(true), [&] { return double(s.createGroundAuto); }, 1},
        {"try_rt_simulation", wxVariant(false), [&] { return double(s.tryRtSimulation); }, 0},
        {"use_object_tool_tip", wxVariant(true), [&] { return double(s.useObjectToolTip); }, 1},
        {"g_display_stat", wxVariant(true), [&] { return double(s.displayStat); }, 1},
        {"save_solid_trajectory", wxVariant(false), [] { return double(GetSaveSolidTrajectory()); }, 0},
    };
    for (const Case& c : cases)
    {
        EditSim(c.id, c.value);
        EXPECT_DOUBLE_EQ(c.read(), c.expected) << c.id << " = " << c.value.MakeString();
    }
    // The trajectory setting was edited above, but with no simulation open there is nothing to
    // reload and the message must not appear.
    EXPECT_FALSE(Logged("You need to reload the simulation."));
}

TEST_F(PropsGridsTest, SimulationSettingEditsWithAModel)
{
    ASSERT_NE(OpenNew(), nullptr);
    // Only the reduced page offers "Store object state"; the handler still takes it.
    frame->ShowDefaultSimulationParameters();
    EditSim("save_solid_trajectory", wxVariant(false));
    EXPECT_FALSE(GetSaveSolidTrajectory());
    EXPECT_TRUE(log.Has(wxLOG_Message, "You need to reload the simulation."));

    frame->ShowSimulationParameters();
    // Taken after the page is rebuilt, so the difference of one below belongs to the single edit
    // that follows.
    const size_t undo = world->GetUndoCount();
    EditSim("use_object_tool_tip", wxVariant(true));
    EXPECT_TRUE(GetAppSettings().useObjectToolTip);
    // An application setting edited with a model open takes an undo step, yet it leaves the model
    // unmodified, because it is not part of what the model saves.
    EXPECT_EQ(world->GetUndoCount(), undo + 1);
    EXPECT_FALSE(world->IsModified());

    EditSim("step_count", wxVariant(7L));
    EXPECT_EQ(world->GetStepCount(), 7u);
    // A refused count must leave the 7 from the edit before, not fall back to a default.
    EditSim("step_count", wxVariant(0L));
    EXPECT_EQ(world->GetStepCount(), 7u);

    // Real time follows the setting only while the world is stopped.
    const bool realTime = world->GetRealTime();
    // The first edit turns the world to the opposite of its starting value. The second, made
    // during the run, turns the setting back while the world keeps the value from the first, so
    // the two end up different.
    EditSim("try_rt_simulation", wxVariant(!realTime));
    EXPECT_EQ(world->GetRealTime(), !realTime);
    world->SetRunning(true);
    EditSim("try_rt_simulation", wxVariant(realTime));
    // Stopping does not hand the stored setting to the world: the checks below still find the old
    // value there.
    world->SetRunning(false);
    EXPECT_EQ(GetAppSettings().tryRtSimulation, realTime);
    EXPECT_EQ(world->GetRealTime(), !realTime);
    EXPECT_FALSE(world->IsModified());
}

TEST_F(PropsGridsTest, StopControlsAndEngineParameters)
{
    ASSERT_NE(OpenNew(), nullptr);
    frame->ShowSimulationParameters();

    // A value the engine refuses (a time step of 0) changes nothing and says why.
    ASSERT_TRUE(world->NextFrame());
    // At least one frame is needed before the refused edit, because a reset could not be noticed
    // from a count of 0.
    const int frames = static_cast<int>(world->GetFrameCount());
    ASSERT_GT(frames, 0);
    ASSERT_FALSE(world->IsModified());
    const double step = EngineDouble(3);
    frame->ShowSimulationParameters();
    // The refusal must come before anything else happens: no new step, no modified mark and no
    // reset of the run.
    EditSim(world->GetEngine()->GetParameterKey(3), wxVariant(0.0));
    EXPECT_DOUBLE_EQ(EngineDouble(3), step);
    EXPECT_FALSE(world->IsModified());
    EXPECT_EQ(static_cast<int>(world->GetFrameCount()), frames) << "no reset";
    // A refusal leaves two texts: an error with the parameter's key and index, and a line with its
    // readable name, the value and the reason.
    EXPECT_TRUE(log.Has(wxLOG_Error, "Error setting double value :  " + world->GetEngine()->GetParameterKey(3) + " (id=3)"));
    EXPECT_TRUE(Logged("Value refused: Time step (s) = 0: the time step must be"));

    EditSim("STOP_WARNING", wxVariant(true));
    EXPECT_TRUE(world->GetStopOnWarning());
    EXPECT_TRUE(world->IsModified());

    // Three cases in a row: a valid condition is stored, one with an open bracket is refused and
    // the former one stays, and an empty text is accepted and removes the condition.
    EditSim("STOP_CONDITION", wxVariant(wxString("time > 2")));
    EXPECT_EQ(world->GetStopCondition(), "time > 2");
    EditSim("STOP_CONDITION", wxVariant(wxString("time > (")));
    EXPECT_TRUE(log.Has(wxLOG_Error, "Error setting stop condition: time > ("));
    EXPECT_EQ(world->GetStopCondition(), "time > 2");
    EditSim("STOP_CONDITION", wxVariant(wxString()));
    EXPECT_EQ(world->GetStopCondition(), "");

    const wxString gravityKey = world->GetEngine()->GetParameterKey(2);
    frame->ShowSimulationParameters();
    EditSim(gravityKey, wxVariant(-4.25));
    EXPECT_DOUBLE_EQ(EngineDouble(2), -4.25);
    EXPECT_TRUE(world->IsModified());

    // Gravity and time steps the integrator cannot hold are refused with the reason.
    for (double hostile : {-1e15, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    {
        // The page is built afresh for each value, so every edit starts from a row that shows the
        // engine's -4.25. A NaN is tried besides infinity because it compares false with any
        // bound, and a plain test for too small or too large would let it pass.
        frame->ShowSimulationParameters();
        EditSim(gravityKey, wxVariant(hostile));
        EXPECT_DOUBLE_EQ(EngineDouble(2), -4.25);
        EXPECT_TRUE(Logged("a gravity component must be"));
    }
    const double dt = EngineDouble(3);
    frame->ShowSimulationParameters();
    // This value is finite, so a check for infinity alone would not stop it. The text looked for
    // below includes the number, to tell this refusal from that of the step of 0 above.
    EditSim(world->GetEngine()->GetParameterKey(3), wxVariant(1e308));
    EXPECT_DOUBLE_EQ(EngineDouble(3), dt);
    EXPECT_TRUE(Logged("= 1e+308: the time step must be"));
    // The engine must still be able to step after all these refusals, which shows that none of the
    // values got through to it.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(world->make_step());

    // A boolean engine parameter takes its one-byte value.
    std::vector<int> collision;
    world->GetEngine()->GetCollisionParameters(collision);
    ASSERT_FALSE(collision.empty());
    int count = 0, type = 0;
    // The pointer is read only after the type has been checked to be a boolean. The value is then
    // copied, because the edit writes to the engine's own storage, and the pointer is fetched
    // again afterwards.
    bool* use = static_cast<bool*>(world->GetEngine()->GetParameter(collision.front(), &count, &type));
    ASSERT_EQ(type, ENGINE_PARAM_BOOL);
    const bool before = *use;
    EditSim(world->GetEngine()->GetParameterKey(collision.front()), wxVariant(!before));
    EXPECT_EQ(*static_cast<bool*>(world->GetEngine()->GetParameter(collision.front(), &count, &type)), !before);
}

TEST_F(PropsGridsTest, ApplicationGridRowsAndValues)
{
    // The rows show other units than the settings hold: an interval of 40 ms is shown as 1000 / 40
    // = 25 Hz, and 300000 ms of autosave as 300 seconds.
    GetAppSettings().timerIntervalMs = 40;
    GetAppSettings().autosaveMs = 300000;
    GetAppSettings().fullScreenDisplay = 5;
    MakeFrame();
    wxPropertyGrid* grid = frame->GetApplicationGrid();
    const std::vector<std::string> expected = {
        "APP_PARAM", "worker_priority", "use_fast_clock", "DISPLAY_RATE", "autosave_ms", "DISPLAY_PREC",
        "use_extented_paste", "APP_Screen", "full_screen_display", "fullscreen_show_tool_bar", "APP_OSC",
        "OSC_ADDRESS", "OSC_BROADCAST_PORT", "OSC_LISTENING_PORT", "OSC_TIMEOUT", "osc_server_name",
        "APP_OSC_KINE", "osc_client_data", "osc_client_device", "OSC_DIVIDER", "APP_OSC_ANALOG",
        "osc_client_analog_data", "APP_VRPN", "VRPN_TRACKER_NAME", "VRPN_DIVIDER", "VRPN_ANALOG_NAME"};
    EXPECT_EQ(Ids(grid), expected);
    EXPECT_EQ(Value(grid, "DISPLAY_RATE").GetLong(), 25);
    EXPECT_EQ(Value(grid, "autosave_ms").GetLong(), 300);
    EXPECT_EQ(Value(grid, "DISPLAY_PREC").GetLong(), 4);
    EXPECT_EQ(Value(grid, "worker_priority").GetLong(), 2);
    // A stored display that does not exist shows the one holding the window.
    EXPECT_EQ(Value(grid, "full_screen_display").GetLong(), std::max(0, wxDisplay::GetFromWindow(frame)));
    // The choices are built from the displays present on the machine, so the test asks only for at
    // least one, and for one of them to be marked as primary.
    const wxPGChoices& displays = grid->GetPropertyByName("full_screen_display")->GetChoices();
    ASSERT_GE(displays.GetCount(), 1u);
    bool primary = false;
    for (unsigned i = 0; i < displays.GetCount(); ++i)
        primary = primary || displays.GetLabel(i).EndsWith(" [primary]");
    EXPECT_TRUE(primary);
    // With no model open the tracker can still be renamed, which is the counterpart to the locks
    // checked below.
    EXPECT_FALSE(grid->GetPropertyByName("VRPN_TRACKER_NAME")->HasFlag(wxPG_PROP_READONLY));

    // Built with a model open, the settings that a world took at opening are locked.
    ASSERT_TRUE(frame->OpenSimulation(wxString(), 1, false));
    // The simulation is opened on the existing window here, so the fixture's world pointer has to
    // be set by hand.
    world = frame->GetCurrentWorld();
    // These locks are decided when the page is built, so it is built again now that a model is
    // open.
    frame->ShowApplicationParameters();
    for (const char* id : {"use_fast_clock", "DISPLAY_RATE", "VRPN_TRACKER_NAME", "VRPN_DIVIDER", "VRPN_ANALOG_NAME"})
        EXPECT_TRUE(grid->GetPropertyByName(id)->HasFlag(wxPG_PROP_READONLY)) << id;
    // The display precision is not taken over by a world at opening, so it stays open to edits.
    EXPECT_FALSE(grid->GetPropertyByName("DISPLAY_PREC")->HasFlag(wxPG_PROP_READONLY));
}

TEST_F(PropsGridsTest, ApplicationEditsTimerAndPrecision)
{
    GetAppSettings().timerIntervalMs = 40;
    MakeFrame();
    dvAppSettings& s = GetAppSettings();

    // A rate of 10 Hz would need an interval of 100 ms. It is refused, and the 40 ms stay.
    EditApp("DISPLAY_RATE", wxVariant(10L));
    EXPECT_EQ(s.timerIntervalMs, 40);
    // The timer is stopped first, so that finding it running afterwards shows that the edit itself
    // started it.
    frame->GetRefreshTimer().Stop();
    EditApp("DISPLAY_RATE", wxVariant(30L));
    // 1000 / 30 is 33.3, and the fraction is dropped.
    EXPECT_EQ(s.timerIntervalMs, 33);
    EXPECT_TRUE(frame->GetRefreshTimer().IsRunning());
    EXPECT_EQ(frame->GetRefreshTimer().GetInterval(), 33);
    // Past 1000 Hz the interval stays at 1 ms rather than 0.
    EditApp("DISPLAY_RATE", wxVariant(5000L));
    // 1000 / 5000 is 0 in whole numbers, so this checks the lower limit.
    EXPECT_EQ(frame->GetRefreshTimer().GetInterval(), 1);

    // The row is in seconds and the setting in milliseconds. Ten seconds are refused and leave
    // 300000, while 11 is accepted and stored as 11000.
    EditApp("autosave_ms", wxVariant(10L));
    EXPECT_EQ(s.autosaveMs, 300000);
    EditApp("autosave_ms", wxVariant(11L));
    EXPECT_EQ(s.autosaveMs, 11000);

    // A negative precision is refused and leaves 4. Zero is a valid choice, not a sign for unset.
    EditApp("DISPLAY_PREC", wxVariant(-1L));
    EXPECT_EQ(frame->GetDisplayPrecision(), 4);
    EditApp("DISPLAY_PREC", wxVariant(0L));
    EXPECT_EQ(frame->GetDisplayPrecision(), 0);
    // The property is never added to a grid, so the test owns it and must free it. It shows that
    // rows made after the edit take the new precision.
    std::unique_ptr<wxPGProperty> made(frame->AddFloatProperty("x", "X", 1.5));
    EXPECT_EQ(made->GetAttribute("Precision").GetLong(), 0);

    EditApp("worker_priority", wxVariant(0L));
    EXPECT_EQ(s.workerPriority, 0);
    EditApp("use_fast_clock", wxVariant(false));
    EXPECT_FALSE(s.useFastClock);
    EditApp("use_extented_paste", wxVariant(false));
    EXPECT_FALSE(s.useExtendedPaste);
    EditApp("fullscreen_show_tool_bar", wxVariant(true));
    EXPECT_TRUE(s.fullscreenShowToolBar);
}

TEST_F(PropsGridsTest, OscEditsCloseTheKinematicsClientOnlyForConnectionSettings)
{
    MakeFrame();
    dvAppSettings& s = GetAppSettings();
    // Starts a fresh client, closing one that may still run. Port 0 goes only into the live
    // inputs' copy of the settings, not into the application's, so the stored port can still be
    // checked as 12000 below.
    auto startClient = [] {
        OscSettings osc = GetOscSettings();
        osc.listeningPort = 0; // any free port
        SetOscSettings(osc);
        CloseKinematicsOsc();
        ASSERT_TRUE(StartKinematicsOsc());
    };

    // Refused values and pattern texts leave the client running.
    startClient();
    struct Keep
    {
        const char* id;
        wxVariant value;
    };
    // The first five values are refused: zero ports, a zero timeout, an empty address and a zero
    // divider. The last two are accepted, but they only change which messages are looked for, so
    // the connection has no need to close. An empty device text is valid, unlike an empty address.
    const std::vector<Keep> keep = {
        {"OSC_LISTENING_PORT", wxVariant(0L)}, {"OSC_BROADCAST_PORT", wxVariant(0L)},
        {"OSC_TIMEOUT", wxVariant(0L)},        {"OSC_ADDRESS", wxVariant(wxString())},
        {"OSC_DIVIDER", wxVariant(0.0)},       {"osc_client_data", wxVariant(wxString("/pose"))},
        {"osc_client_device", wxVariant(wxString(""))},
    };
    for (const Keep& k : keep)
    {
        EditApp(k.id, k.value);
        EXPECT_TRUE(IsKinematicsOscRunning()) << k.id;
    }
    EXPECT_EQ(s.oscListeningPort, 12000);
    EXPECT_EQ(s.oscAddress, "127.0.0.1");
    EXPECT_DOUBLE_EQ(s.oscDivider, 1.0);
    EXPECT_EQ(s.oscClientData, "/pose");
    EXPECT_EQ(s.oscClientDevice, "");
    // The polls read the live inputs' copy: it follows.
    EXPECT_EQ(GetOscSettings().KinematicsAddress(), "/pose");

    struct Close
    {
        const char* id;
        wxVariant value;
        std::function<bool()> stored;
    };
    // Some cases look at the application's settings and others at the live inputs' copy, so
    // together they show that an edit reaches both.
    const std::vector<Close> closing = {
        {"OSC_LISTENING_PORT", wxVariant(12001L), [&] { return s.oscListeningPort == 12001; }},
        {"OSC_BROADCAST_PORT", wxVariant(32001L), [&] { return GetOscSettings().broadcastPort == 32001; }},
        {"OSC_TIMEOUT", wxVariant(20L), [&] { return GetOscSettings().timeOutMs == 20; }},
        {"OSC_ADDRESS", wxVariant(wxString("127.0.0.2")), [&] { return GetOscSettings().address == "127.0.0.2"; }},
        {"OSC_DIVIDER", wxVariant(2.5), [&] { return s.oscDivider == 2.5; }},
    };
    for (const Close& c : closing)
    {
        // The case before has closed the client. Without a new start, the check that it is closed
        // would pass whatever the edit did.
        startClient();
        EditApp(c.id, c.value);
        EXPECT_FALSE(IsKinematicsOscRunning()) << c.id;
        EXPECT_TRUE(c.stored()) << c.id;
    }
}

TEST_F(PropsGridsTest, VrpnEdits)
{
    ASSERT_NE(OpenNew(), nullptr);
    dvAppSettings& s = GetAppSettings();

    // An empty name is refused and the default stays, so the tracker always has a name here.
    EditApp("VRPN_TRACKER_NAME", wxVariant(wxString()));
    EXPECT_EQ(s.vrpnTracker, "Tracker0@localhost");
    EditApp("VRPN_TRACKER_NAME", wxVariant(wxString("Head@tracker.local")));
    EXPECT_EQ(s.vrpnTracker, "Head@tracker.local");
    // The next model save writes the new name.
    EXPECT_EQ(world->GetVrpnTracker(), "Head@tracker.local");

    // Zero cannot serve as a divider and is refused, leaving 1.
    EditApp("VRPN_DIVIDER", wxVariant(0.0));
    EXPECT_DOUBLE_EQ(s.vrpnDivider, 1.0);
    EditApp("VRPN_DIVIDER", wxVariant(100.0));
    EXPECT_DOUBLE_EQ(s.vrpnDivider, 100.0);

    // Closed: only the name changes.
    EditApp("VRPN_ANALOG_NAME", wxVariant(wxString("Knobs@localhost")));
    EXPECT_EQ(AnalogVrpnDeviceName, "Knobs@localhost");
    EXPECT_FALSE(IsAnalogVrpnOpen());
    EXPECT_EQ(world->GetVrpnAnalog(), "Knobs@localhost");
    // Open: reopened under the new name.
    OpenAnalogVrpn();
    ASSERT_TRUE(IsAnalogVrpnOpen());
    EditApp("VRPN_ANALOG_NAME", wxVariant(wxString("Pedals@localhost")));
    // The client must be open again after the rename, so a handler that only closed it would fail
    // here.
    EXPECT_TRUE(IsAnalogVrpnOpen());
    EXPECT_EQ(AnalogVrpnDeviceName, "Pedals@localhost");
    EXPECT_EQ(s.vrpnAnalog, "Pedals@localhost");
}

// A refused simulation value is told in the log and in the Message View, naming the
// typed value; it takes no undo step, and the row shows what the model kept.
TEST_F(PropsGridsTest, RefusedSimulationValuesAreToldAndTheRowShowsTheModel)
{
    ASSERT_NE(OpenNew(), nullptr);
    frame->ShowSimulationParameters();
    wxPropertyGrid* grid = frame->GetSimulationGrid();
    const wxString stepKey = world->GetEngine()->GetParameterKey(3);
    const double step = EngineDouble(3);
    // The rate, the time step and the undo count are noted before the refusals and compared once
    // after all of them, so a change by any case would show.
    const double rate = GetAppSettings().defaultSimulationRate;
    const size_t undo = world->GetUndoCount();
    // A row, the value typed into it and the text that must be reported. The text is searched for
    // inside the message, so it may stop before a part that varies, such as the value that stays.
    struct Case
    {
        wxString id;
        wxVariant typed;
        const char* said;
    };
    // Engine parameters and plain settings are mixed on purpose: both kinds must report a refusal
    // in the same form, with the row's label, the typed value and the reason. step_count is tried
    // on both sides of its range, and 100001 is the first value above it.
    const Case cases[] = {
        {stepKey, wxVariant(0.0), "Value refused: Time step (s) = 0: the time step must be"},
        {world->GetEngine()->GetParameterKey(0), wxVariant(1e300), "Value refused: gx (m/s/s) = 1e+300: "},
        {"default_simulation_rate", wxVariant(0L),
         "Value refused: Default simulation rate (Hz) = 0: must be a whole number above 1 and at most 10000000 Hz; "
         "the value stays "},
        {"step_count", wxVariant(-2L), "Value refused: Simulation skip frame = -2: must be a whole number from 1 to "
                                       "100000; the value stays 1"},
        // The bound the reader keeps a model's steps per tick within: a tick that
        // long still ends, but no model needs more.
        {"step_count", wxVariant(100001L), "Value refused: Simulation skip frame = 100001: must be a whole number "
                                           "from 1 to 100000; the value stays 1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        // Both places are emptied first, so that a message left by an earlier case cannot satisfy
        // this one.
        frame->GetMessageView()->Clear();
        log.records.clear();
        EditSim(c.id, c.typed);
        EXPECT_TRUE(Logged(c.said));
        EXPECT_TRUE(frame->GetMessageView()->GetValue().Contains(c.said)) << frame->GetMessageView()->GetValue();
        Idle();
        // The row is put right at idle time, so the grid is fetched again after it and then
        // compared with what was typed.
        grid = frame->GetSimulationGrid();
        EXPECT_NE(grid->GetPropertyValueAsString(c.id), c.typed.MakeString()) << "the row shows the model's";
    }
    // An exact comparison is right here, since the value must be untouched and not merely close.
    EXPECT_EQ(EngineDouble(3), step);
    EXPECT_EQ(grid->GetPropertyByName(stepKey)->GetValue().GetDouble(), step);
    EXPECT_EQ(GetAppSettings().defaultSimulationRate, rate);
    EXPECT_EQ(world->GetUndoCount(), undo);
    EXPECT_FALSE(world->IsModified());
}

// Small values keep their significant digits in the row and in its editor.
TEST_F(PropsGridsTest, SmallValuesShowTheirSignificantDigits)
{
    ASSERT_NE(OpenNew(), nullptr);
    t_dynamics_engine* engine = world->GetEngine();
    // The engine's own parameters follow the common ones, so the base count is the index of the
    // first of them and the next index is this one. The name is checked below, because a changed
    // order would otherwise test another parameter unnoticed.
    const int cfm = engine->GetBaseParameterCount() + 1;  // "Constraint force mixing"
    ASSERT_EQ(engine->GetParameterName(cfm), "Constraint force mixing");
    const int erp = engine->GetBaseParameterCount();
    struct Case
    {
        int index;
        double value;
        const char* shown;
    };
    // With a fixed four decimals, 1e-10 and 4.69e-5 would read as 0.0000 and 0.0000 or 0.0001. The
    // 0.25 shows that ordinary values keep a plain form without added zeros.
    for (const Case& c : {Case{cfm, 1e-10, "1e-10"}, Case{cfm, 4.69e-5, "4.69e-05"}, Case{erp, 0.25, "0.25"}})
    {
        // The value is set on the engine directly, past the grid, so the page has to be built
        // again before its row shows it.
        ASSERT_TRUE(engine->SetParameter(c.index, 1, ENGINE_PARAM_DOUBLE, &c.value));
        frame->ShowSimulationParameters();
        wxPropertyGrid* grid = frame->GetSimulationGrid();
        const wxString key = engine->GetParameterKey(c.index);
        EXPECT_EQ(grid->GetPropertyValueAsString(key), c.shown);
        // The text control exists only while a row is being edited. Selecting the row with focus
        // opens its editor, whose text is made separately from the row's own and is therefore
        // checked as well.
        ASSERT_TRUE(grid->SelectProperty(key, true));
        ASSERT_NE(grid->GetEditorTextCtrl(), nullptr);
        EXPECT_EQ(grid->GetEditorTextCtrl()->GetValue(), c.shown);
    }
}
