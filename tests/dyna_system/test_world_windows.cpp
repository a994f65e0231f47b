// The instrument-window records: lookup in pane order, deletion by binding, the
// per-step updates, the values a script reads and sets, and the adders that bind
// a new record to the selection.
#include "edit_fixture.h"
#include "world_fixture.h"

#include "GLCanvas/dvVisibleSolid.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"

using Windows = WorldTest;

TEST_F(Windows, LookupFollowsPaneOrderAndDeletionFollowsTheBinding)
{
    auto w = NewWorld(1, &frame);
    w->AddWindowRecord(new TGraphRecord());
    auto* textA = static_cast<TTextRecord*>(w->AddWindowRecord(new TTextRecord()));
    w->AddWindowRecord(new TSliderRecord());
    auto* textB = static_cast<TTextRecord*>(w->AddWindowRecord(new TTextRecord()));
    EXPECT_EQ(w->GetWindowRecord(WINDOW_TEXT, 0), textA);
    EXPECT_EQ(w->GetWindowRecord(WINDOW_TEXT, 1), textB);
    EXPECT_EQ(w->GetWindowRecord(WINDOW_TEXT, 2), nullptr);
    EXPECT_EQ(textA->paneName, "TEXT_POSITION 0");
    EXPECT_EQ(textB->paneName, "TEXT_POSITION 1");
    // Each kind's order follows removals (a save walks every kind by position).
    auto* textC = static_cast<TTextRecord*>(w->AddWindowRecord(new TTextRecord()));
    EXPECT_TRUE(w->RemoveWindowRecord(textA));
    EXPECT_EQ(w->GetWindowRecord(WINDOW_TEXT, 0), textB);
    EXPECT_EQ(w->GetWindowRecord(WINDOW_TEXT, 1), textC);
    EXPECT_EQ(w->CountTextWindows(), 2);
    EXPECT_EQ(w->CountSliderWindows(), 1);

    auto* ownId3 = static_cast<TInputRecord*>(w->AddWindowRecord(new TInputRecord()));
    ownId3->id = 3;
    ownId3->objectType = 1;
    ownId3->objectId = 0;
    auto* boundTo3 = static_cast<TInputRecord*>(w->AddWindowRecord(new TInputRecord()));
    boundTo3->id = 0;
    boundTo3->objectType = 1;
    boundTo3->objectId = 3;
    frame.layoutRequest = false;
    EXPECT_EQ(w->DeleteWindowRecordsOf(WINDOW_INPUT, 1, 3), 1);
    EXPECT_TRUE(frame.layoutRequest.load());
    ASSERT_EQ(w->CountInputWindows(), 1);
    EXPECT_EQ(w->FindWindowRecord(WINDOW_INPUT, 3), ownId3);
    EXPECT_EQ(w->FindWindowRecord(WINDOW_INPUT, -1), nullptr);

    w->CloseAllWindows();
    EXPECT_EQ(w->CountGraphWindows() + w->CountTextWindows() + w->CountInputWindows() + w->CountSliderWindows(), 0);
}

TEST_F(Windows, TablesWriteTheBoundValueAndInputsFollowTheirSource)
{
    auto w = NewWorld(1);
    const double p[3] = {0, 0, 0};
    w->GetSolidManager()->AddSolid(new TSphere(p, 0.1));
    TGeometry* solid = w->GetSolidManager()->GetSolid(0);
    wxArrayString names;
    ASSERT_GT(solid->GetPropertyNames(names), 0);

    auto* table = static_cast<TTableRecord*>(w->AddWindowRecord(new TTableRecord()));
    table->objectType = 1;
    table->objectId = 0;
    table->property = 0;
    table->rows = {{0.0, 0.25}, {1.0, 0.5}};
    w->UpdateTablesAndSwitches(1.5);
    EXPECT_DOUBLE_EQ(solid->GetProperty(0), 0.5);

    auto* input = static_cast<TInputRecord*>(w->AddWindowRecord(new TInputRecord()));
    input->objectType = 1;
    input->objectId = 0;
    input->property = 0;
    input->scale = 2.0;
    input->offset = 0.1;
    w->SetInputValue(0, 0.9);
    EXPECT_DOUBLE_EQ(w->GetInputValue(0), 0.9);
    EXPECT_DOUBLE_EQ(w->GetInputValue(1), 0.0) << "no such input";
    w->PollInputs();
    EXPECT_DOUBLE_EQ(solid->GetProperty(0), 0.5) << "inputs write only while running";
    w->SetRunning(true);
    w->PollInputs();
    w->SetRunning(false);
    EXPECT_DOUBLE_EQ(solid->GetProperty(0), 0.9);
}

TEST_F(Windows, AGraphAddedAfterARunHoldsTheWholeRun)
{
    auto w = NewWorld(1);
    for (int i = 0; i < 100; ++i)
        w->make_step();
    ASSERT_TRUE(w->GotoFrame(40));
    auto* graph = static_cast<TGraphRecord*>(w->AddWindowRecord(new TGraphRecord()));
    w->FillGraphFromRun(graph);
    EXPECT_EQ(graph->GetSampleCount(), 101) << "the initial state and one per step";
    EXPECT_EQ(w->GetCurrentFrame(), 40);
}

// Each sample holds the state of the time it is stamped with: the first is the
// state the run starts from, at t = 0, and sample k the state after k steps, at
// k x dt; a graph filled from the recorded frames afterwards stamps them alike,
// and going to a frame puts the cursor on the sample of its state.
TEST_F(Windows, GraphSamplesCarryTheTimeOfTheStateTheyHold)
{
    auto w = NewWorld(1);
    const double p[3] = {0, 0, 0};
    w->GetSolidManager()->AddSolid(new TSphere(p, 0.1));
    TGraphRecord* live = AddGraph(*w);
    live->graphLevel = 0;  // the position of the sphere
    live->objectType = 2;
    live->objectId = 0;
    ASSERT_TRUE(w->Reset(false));
    const double dt = w->GetEngine()->GetTimeStep();
    std::vector<double> heights;  // after k steps
    for (int k = 0; k <= 30; ++k)
    {
        if (k > 0)
            ASSERT_TRUE(w->make_step());
        double at[3];
        w->GetSolidManager()->GetSolid(0)->GetPosition(at);
        heights.push_back(at[2]);
    }
    ASSERT_LT(heights.back(), heights.front() - 0.01) << "the sphere falls";
    ASSERT_EQ(live->GetSampleCount(), 31);
    for (int k = 0; k <= 30; ++k)
    {
        EXPECT_NEAR(live->GetTime(k), k * dt, 1e-12) << k;
        EXPECT_DOUBLE_EQ(live->GetSample(2, k), heights[static_cast<size_t>(k)]) << k;
    }

    // A graph made now, as the measure command makes it, from the recorded frames.
    w->GetSolidManager()->GetSolid(0)->SetSelectionOrder(1);
    w->UpdateSelection();
    TGraphRecord* later = w->AddMeterGraph(0);
    ASSERT_NE(later, nullptr);
    // The recorded frames: the initial state, then the state after each step, the
    // first one's (t = dt) included.
    ASSERT_EQ(later->GetSampleCount(), 31);
    for (int i = 0; i <= 30; ++i)
    {
        EXPECT_NEAR(later->GetTime(i), i * dt, 1e-12) << i;
        EXPECT_DOUBLE_EQ(later->GetSample(2, i), heights[static_cast<size_t>(i)]) << i;
    }
    // Going to a frame puts the cursor on the sample that holds its state.
    ASSERT_TRUE(w->GotoFrame(9));
    EXPECT_EQ(live->cursor, 9);
}

// A load reads into a fresh world and swaps it in: the records must resolve their
// bindings in the world that now holds them, not in the one that read them.
TEST_F(Windows, LoadedRecordsBindInTheWorldThatHoldsThem)
{
    auto w = NewWorld(1);
    const double p[3] = {0, 0, 0};
    w->GetSolidManager()->AddSolid(new TSphere(p, 0.1));
    auto* table = static_cast<TTableRecord*>(w->AddWindowRecord(new TTableRecord()));
    table->objectType = 1;
    table->objectId = 0;
    const wxString path = temp.Path() + "/bound.drx";
    ASSERT_TRUE(w->Save(path, false));

    auto loaded = NewWorld(1);
    ASSERT_TRUE(loaded->Load(path, nullptr, nullptr, false));
    TInstrumentRecord* back = loaded->GetWindowRecord(WINDOW_TABLE, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetWorld(), loaded.get());
    EXPECT_EQ(back->GetBoundObject(), loaded->GetSolidManager()->GetSolid(0));
}

// --- the adders -----------------------------------------------------------------------

namespace
{
// Answers the parameter choice and remembers what it was asked.
struct RecordingChooser : dynamic_world::ParameterChooser
{
    int answer = 0;
    std::vector<wxString> captions, prompts;
    int Choose(const wxString& caption, const wxString& prompt, const wxArrayString&) override
    {
        captions.push_back(caption);
        prompts.push_back(prompt);
        return answer;
    }
};
} // namespace

using WindowAdders = EditTest;

TEST_F(WindowAdders, MeterGraphBindsTheFirstFittingKindOfTheSelection)
{
    Box("base", 0, 0, 0);
    TVisibleSolid* box = Box("box", 1, 0, 0);
    TVisibleGeometry* geometry = Geometry(0, 1, 0);
    TCoord* solidFrame = Frame(box);
    TCoord* geometryFrame = Frame(geometry->GetInnerGeometry());
    TVisibleConstrain* joint = Join(2, {Frame(Solids()->GetSolid(0)), Frame(box, 0.1)});
    auto select = [&](const std::vector<TVisibleObject*>& objects) {
        world->ClearSelection();
        int order = 1;
        for (TVisibleObject* o : objects)
            o->SetSelectionOrder(order++);
        world->UpdateSelection();
    };
    struct Case
    {
        const char* what;
        std::vector<TVisibleObject*> selection;
        int type;  // 0: no graph
        TVisibleObject* bound;
    };
    const std::vector<Case> cases = {
        {"solid", {box}, 2, box},
        {"solid before a geometry", {geometry, box}, 2, box},
        {"frame of a solid", {Drawn(solidFrame)}, 4, Drawn(solidFrame)},
        {"geometry", {geometry}, 1, geometry},
        {"frame of a geometry", {Drawn(geometryFrame)}, 3, Drawn(geometryFrame)},
        {"constraint", {joint}, 5, joint},
        {"two solids", {box, Solids()->GetSolid(0)}, 0, nullptr},
        {"nothing", {}, 0, nullptr},
    };
    for (const Case& k : cases)
    {
        select(k.selection);
        TGraphRecord* g = world->AddMeterGraph(0);
        if (!k.type)
        {
            EXPECT_EQ(g, nullptr) << k.what;
            continue;
        }
        ASSERT_NE(g, nullptr) << k.what;
        EXPECT_EQ(g->objectType, k.type) << k.what;
        EXPECT_EQ(g->GetBoundObject(), k.bound) << k.what;
        EXPECT_EQ(g->caption, "Position of " + k.bound->GetName()) << k.what;
        EXPECT_EQ(world->GetSelectionCount(true), 0) << k.what;
    }
    select({box});
    EXPECT_EQ(world->AddMeterGraph(-1), nullptr);
    EXPECT_EQ(world->AddMeterGraph(11), nullptr);
    EXPECT_EQ(world->CountGraphWindows(), 6);
}

TEST_F(WindowAdders, GeometriesDriveSlidersAndInputsButNoTables)
{
    TVisibleGeometry* geometry = Geometry(0, 1, 0);
    geometry->SetSelectionOrder(1);
    world->UpdateSelection();
    RecordingChooser chooser;
    EXPECT_EQ(world->AddTableWindow(&chooser), nullptr);
    EXPECT_TRUE(chooser.captions.empty());

    TSliderRecord* slider = world->AddSliderWindow(&chooser);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->objectType, 3);
    EXPECT_EQ(slider->GetBoundObject(), geometry);
    EXPECT_EQ(chooser.captions.back(), "Control List");
    EXPECT_EQ(chooser.prompts.back(), "Select one Control Parameter");

    // The selection went with the slider; a cancelled choice makes nothing.
    geometry->SetSelectionOrder(1);
    world->UpdateSelection();
    chooser.answer = -1;
    EXPECT_EQ(world->AddInputWindow(-1, &chooser), nullptr);
    chooser.answer = 0;
    TInputRecord* input = world->AddInputWindow(-1, &chooser);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->objectType, 3);
    EXPECT_EQ(input->GetBoundObject(), geometry);
    EXPECT_EQ(world->CountInputWindows(), 1);
    EXPECT_EQ(world->CountSliderWindows(), 1);
}

TEST_F(WindowAdders, TextWindowsNeedAMainWindow)
{
    TTextRecord* text = world->AddTextWindow();
    ASSERT_NE(text, nullptr);
    // The pane name is taken first; the title counts from the next number.
    EXPECT_EQ(text->paneName, "TEXT_POSITION 0");
    EXPECT_EQ(text->caption, "Text 1");
    TTextRecord* second = world->AddTextWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->caption, "Text 2");
    EXPECT_TRUE(world->IsModified());
    EXPECT_TRUE(frame.layoutRequest.load());

    auto headless = NewWorld(1);
    EXPECT_EQ(headless->AddTextWindow(), nullptr);
    EXPECT_EQ(headless->CountTextWindows(), 0);
}
