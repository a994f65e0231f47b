// The instrument-window records: lookup in pane order, deletion by binding, the
// per-step updates, and the values a script reads and sets.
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
    EXPECT_EQ(graph->GetSampleCount(), 100);
    EXPECT_EQ(w->GetCurrentFrame(), 40);
}
