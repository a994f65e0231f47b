// The instrument-window pages (graph, slider, table, switch, text, input) and the
// script page of the object grid: the rows each page shows, the edits and the
// checks that refuse a value, the current-window ids, and the rows locked while
// the world runs.
#include "test_tree_support.h"

#include "../udp_port.h"
#include "objects/dvOscClient.h"
#include "platform/osc.h"
#include "platform/udp_socket.h"
#include "utils/GraphWindow.h"
#include "utils/InputWindow.h"
#include "utils/InstrumentWindow.h"
#include "utils/SliderWindow.h"
#include "utils/TableWindow.h"
#include "utils/TextWindow.h"
#include "utils/switch_window.h"

#include <wx/richtext/richtextctrl.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

// Fixture for tests that follow one path: Open puts a record into the world and builds its window,
// a Show...Properties call fills the grid and sets the current id, Edit hands a value to the
// page's handler, and the test reads the result back from the record, the window or the world.
class ToolPageTest : public ModelCommandTest
{
protected:
    void TearDown() override
    {
        // A test can stop before the frame exists, and the frame can have no current world, so
        // both are checked.
        if (frame)
        {
            // Several tests end with the world still running, so it is stopped before its windows
            // and the frame are torn down.
            if (dynamic_world* w = frame->GetCurrentWorld())
                w->SetRunning(false);
            // The windows go before their world.
            DestroyOrphanInstrumentWindows(&frame->GetPaneManager(), nullptr);
        }
        // The base teardown comes last because the steps above still use the frame and its pane
        // manager.
        ModelCommandTest::TearDown();
    }

    // Adds the record to the world under the given own id and opens its window.
    template <class W> W* Open(TInstrumentRecord* record, int id)
    {
        // The id goes into the record before the world or the window sees it, because the tests
        // later compare it with the g_current...Id values.
        record->id = id;
        world->AddWindowRecord(record);
        TInstrumentWindow* w = CreateInstrumentWindow(frame, &frame->GetPaneManager(), world, record);
        // wxAUI applies pane changes when Update is called, so the new pane is laid out before the
        // test looks at it.
        frame->GetPaneManager().Update();
        // The cast gives null when the created window is not a W, which is why callers assert the
        // result before using it.
        return dynamic_cast<W*>(w);
    }

    wxPropertyGrid* Grid() const { return frame->GetObjectGrid(); }
    wxPGProperty* Row(const char* id) const { return Grid()->GetPropertyByName(id); }

    // The grid's rows (categories included, a row's own parts not) as ids, in order.
    std::vector<std::string> RowIds() const
    {
        // wxPG_ITERATE_ALL also visits the parts of a composite row. A row is kept when its parent
        // is the root or a category, so TEXTWIN_FONT is listed while its own parts, whose parent
        // is TEXTWIN_FONT, are skipped.
        std::vector<std::string> ids;
        for (wxPropertyGridIterator it = Grid()->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it)
            if ((*it)->GetParent() == Grid()->GetRoot() || (*it)->GetParent()->IsCategory())
                ids.push_back((*it)->GetName().ToStdString());
        return ids;
    }

    // A changed-row event as the grid sends it, for a row of the page or, when the
    // page has none of that id, a loose row.
    using Handler = void (DravixFrame::*)(wxPropertyGridEvent&);
    // Calls the handler directly with a hand-made event. The grid's read-only check is bypassed,
    // so a refused edit proves that the handler itself refuses. The value travels in the event and
    // is not written to the row here.
    void Edit(Handler handler, const char* id, const wxVariant& value)
    {
        wxPGProperty* row = Row(id);
        // Owns the loose row until the handler has returned, since the event holds a bare pointer
        // to it. It stays empty when the page has the row, which the grid owns.
        std::unique_ptr<wxPGProperty> loose;
        if (!row)
        {
            // The id serves as both label and name, so the handler can still read it from the
            // event. "GRF_GRAPH_NUM 4" takes this way, as the page stops at index 3.
            loose.reset(new wxStringProperty(id, id));
            row = loose.get();
        }
        wxPropertyGridEvent event(wxEVT_PG_CHANGED, ID_OBJECT_GRID);
        event.SetPropertyGrid(Grid());
        event.SetProperty(row);
        event.SetPropertyValue(value);
        DravixFrame* target = frame;
        (target->*handler)(event);
    }

    static wxVariant Colour(const wxColour& c)
    {
        // wxVariant has no constructor for a wxColour; the value goes in through the stream
        // operator that wxWidgets supplies for it.
        wxVariant v;
        v << c;
        return v;
    }
};

// --- graph ------------------------------------------------------------------------------

TEST_F(ToolPageTest, GraphPageRowsFollowTheMeterKindAndTheTimeAxis)
{
    ASSERT_NE(OpenNew(), nullptr);
    auto* plain = new TGraphRecord();
    plain->caption = "Position";
    // The two records differ in graphLevel (0 and 10) and in useTime, so the first page should
    // show the moving-axis row and the second the formula rows instead.
    plain->graphLevel = 0;
    plain->useTime = true;
    auto* meter = new TGraphRecord();
    meter->graphLevel = 10;
    meter->useTime = false;
    meter->formulaX = "t";
    TGraphWindow* first = Open<TGraphWindow>(plain, 3);
    TGraphWindow* second = Open<TGraphWindow>(meter, 4);
    ASSERT_TRUE(first && second);

    frame->ShowGraphProperties(first);
    EXPECT_EQ(DravixFrame::g_currentGraphId, 3);
    // The full list is compared, so a missing, extra or reordered row fails. Indexed rows carry a
    // zero-based number after a space, while their labels count from one: "GRF_GRAPH_COLOR 3"
    // reads "Curve[4] Colour".
    const std::vector<std::string> rows = {"GRF_NAME", "GRF_VIS", "GRAPH_PROP", "GRF_GRAPH_TYPE", "GRF_GRAPH_TIME",
                                           "GRF_GRAPH_NUM 0", "GRF_GRAPH_NUM 1", "GRF_GRAPH_NUM 2", "GRF_GRAPH_NUM 3",
                                           "GRF_GRAPH_COLOR 0", "GRF_GRAPH_COLOR 1", "GRF_GRAPH_COLOR 2",
                                           "GRF_GRAPH_COLOR 3", "GRF_BKCOLOR", "GRF_GRIDCOLOR", "GRF_GRIDX",
                                           "GRF_GRIDY", "GRF_GRAPH_MOVING_AXIS"};
    EXPECT_EQ(RowIds(), rows);
    EXPECT_EQ(Row("GRF_NAME")->GetValue().GetString(), "Position");
    EXPECT_EQ(Row("GRF_GRAPH_NUM 0")->GetLabel(), "Curve[1]");
    EXPECT_EQ(Row("GRF_GRAPH_COLOR 3")->GetLabel(), "Curve[4] Colour");
    // The time row takes its number of decimals from the frame's display precision, not from a
    // fixed value.
    EXPECT_EQ(Row("GRF_GRAPH_TIME")->GetAttribute("Precision").GetLong(), frame->GetDisplayPrecision());

    // Showing the second window replaces the first page, so a row left over from the first would
    // show up here.
    frame->ShowGraphProperties(second);
    EXPECT_EQ(DravixFrame::g_currentGraphId, 4);
    EXPECT_EQ(Row("GRF_GRAPH_MOVING_AXIS"), nullptr);
    ASSERT_NE(Row("GRF_GRAPH_FORMULA"), nullptr);
    EXPECT_EQ(Row("GRF_FORMULA_X")->GetValue().GetString(), "t");
    EXPECT_EQ(Row("GRF_FORMULA 3")->GetLabel(), "Y4");
    EXPECT_EQ(RowIds().back(), "GRF_FORMULA 3");

    // Nothing is built (not even cleared) without a window.
    frame->ShowGraphProperties(nullptr);
    // The formula row belongs to the second graph's page, so finding it shows that the null call
    // left that page standing.
    EXPECT_NE(Row("GRF_FORMULA_X"), nullptr);
}

TEST_F(ToolPageTest, GraphEditsApplyOrAreRefusedAfterTheModifiedMark)
{
    ASSERT_NE(OpenNew(), nullptr);
    auto* record = new TGraphRecord();
    record->graphLevel = 10;
    // A valid formula is stored first, so that the later refusal of "1+*" has a known text to
    // leave in place.
    record->SetFormulaY(2, "1+1");
    TGraphWindow* window = Open<TGraphWindow>(record, 0);
    ASSERT_NE(window, nullptr);
    frame->ShowGraphProperties(window);
    const auto handler = &DravixFrame::OnPropertyGraphChange;

    // Neither 0 nor -3 is taken as a grid count: gradX reads 5 afterwards, while the 7 sent to
    // GRF_GRIDY is stored.
    Edit(handler, "GRF_GRIDX", wxVariant(0L));
    EXPECT_TRUE(world->IsModified());
    Edit(handler, "GRF_GRIDX", wxVariant(-3L));
    Edit(handler, "GRF_GRIDY", wxVariant(7L));
    // The display time may be negative, unlike the grid counts: -2.5 is stored as it is.
    Edit(handler, "GRF_GRAPH_TIME", wxVariant(-2.5));
    Edit(handler, "GRF_GRAPH_NUM 1", wxVariant(false));
    // The indexes run from 0 to 3. The check that channels[3] is still true shows that index 4 is
    // dropped and not pulled back to the last curve.
    Edit(handler, "GRF_GRAPH_NUM 4", wxVariant(false));  // no fifth curve
    Edit(handler, "GRF_GRAPH_COLOR 2", Colour(wxColour(10, 20, 30)));
    Edit(handler, "GRF_BKCOLOR", Colour(wxColour(1, 2, 3)));
    Edit(handler, "GRF_GRAPH_TYPE", wxVariant(0L));
    // Surrounding blanks are cut before the formula is stored, so "  2*3 " becomes "2*3".
    Edit(handler, "GRF_FORMULA_X", wxVariant("  2*3 "));
    Edit(handler, "GRF_FORMULA 2", wxVariant("1+*"));
    {
        // The block ends the life of this record accessor before the next Edit, whose handler
        // works on the same record.
        dvLockedRecord<TGraphRecord> r(window);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->gradX, 5);
        EXPECT_EQ(r->gradY, 7);
        EXPECT_DOUBLE_EQ(r->displayTime, -2.5);
        EXPECT_FALSE(r->channels[1]);
        EXPECT_TRUE(r->channels[3]);
        EXPECT_EQ(r->curve[2], (dvRGB{10, 20, 30}));
        EXPECT_EQ(r->background, (dvRGB{1, 2, 3}));
        EXPECT_EQ(r->graphType, 0);
        EXPECT_EQ(r->formulaX, "2*3");
        EXPECT_EQ(r->formulaY[2], "1+1");  // the refused text is not stored
        EXPECT_TRUE(r->channels[2]);
    }
    // The colour must reach the open window as well as the record, or the graph would keep its old
    // background on screen.
    EXPECT_EQ(window->GetBackgroundColour(), wxColour(1, 2, 3));

    // An empty formula is accepted, unlike a malformed one, and switches its curve off:
    // formulaY[2] becomes empty and channels[2] false. The refused "1+*" left that channel on.
    Edit(handler, "GRF_FORMULA 2", wxVariant(""));
    Edit(handler, "GRF_NAME", wxVariant("Speed"));
    {
        dvLockedRecord<TGraphRecord> r(window);
        EXPECT_EQ(r->formulaY[2], "");
        EXPECT_FALSE(r->channels[2]);
    }
    EXPECT_EQ(window->GetGraphName(), "Speed");
    // The name is kept in the window and in the pane caption, and a rename has to change both.
    EXPECT_EQ(frame->GetPaneManager().GetPane(window).caption, "Speed");

    // Hiding also has two sides: the pane disappears and the record's visible flag is cleared.
    Edit(handler, "GRF_VIS", wxVariant(false));
    EXPECT_FALSE(frame->GetPaneManager().GetPane(window).IsShown());
    EXPECT_FALSE(dvLockedRecord<TGraphRecord>(window)->visible);

    // Without a current graph the edit is dropped.
    frame->ResetPageTargets();
    EXPECT_EQ(DravixFrame::g_currentGraphId, -1);
    // The graph window is still open, but the current id is -1, so the handler has no target and
    // gradY stays at the 7 stored earlier.
    Edit(handler, "GRF_GRIDY", wxVariant(9L));
    EXPECT_EQ(dvLockedRecord<TGraphRecord>(window)->gradY, 7);
}

TEST_F(ToolPageTest, GraphRowsLockedWhileRunningExceptCurveFlagsAndColours)
{
    ASSERT_NE(OpenNew(), nullptr);
    TGraphWindow* window = Open<TGraphWindow>(new TGraphRecord(), 0);
    ASSERT_NE(window, nullptr);
    // The world starts running before the page is shown, since the read-only flags are read from
    // the rows which that call builds.
    world->SetRunning(true);
    frame->ShowGraphProperties(window);
    EXPECT_TRUE(Row("GRF_NAME")->HasFlag(wxPG_PROP_READONLY));
    EXPECT_TRUE(Row("GRF_GRAPH_TIME")->HasFlag(wxPG_PROP_READONLY));
    EXPECT_FALSE(Row("GRF_GRAPH_NUM 0")->HasFlag(wxPG_PROP_READONLY));
    EXPECT_FALSE(Row("GRF_GRAPH_COLOR 0")->HasFlag(wxPG_PROP_READONLY));
    // The curve flag changes while the world runs, but the undo count must stay the same: such an
    // edit adds no undo step.
    const int undo = world->GetUndoCount();
    Edit(&DravixFrame::OnPropertyGraphChange, "GRF_GRAPH_NUM 0", wxVariant(false));
    EXPECT_FALSE(dvLockedRecord<TGraphRecord>(window)->channels[0]);
    EXPECT_EQ(world->GetUndoCount(), undo);
}

TEST_F(ToolPageTest, PickingAToolItemInTheTreeOpensItsWindowsPage)
{
    ASSERT_NE(OpenNew(), nullptr);
    auto* record = new TGraphRecord();
    record->caption = "Picked";
    TGraphWindow* graph = Open<TGraphWindow>(record, 0);
    auto* tableRecord = new TTableRecord();
    tableRecord->caption = "Rows";
    CTableWindow* table = Open<CTableWindow>(tableRecord, 0);
    ASSERT_TRUE(graph && table);
    NumberInstrumentWindows(&frame->GetPaneManager());
    // The id is read back after the numbering step, which may have changed the 0 given to Open.
    const int pane = dvLockedRecord<TGraphRecord>(graph)->id;

    frame->RebuildModelTree(false);
    wxTreeCtrl* tree = frame->GetModelTree();
    // The items are added by hand with the data a click relies on. Graph and table can both have
    // id 0, so the tree kind in that data has to decide which page opens.
    const wxTreeItemId graphItem =
        tree->AppendItem(tree->GetRootItem(), "Picked", -1, -1, new MyTree3ModeltemData("Picked", pane, -1, TREE_KIND_GRAPH, true));
    const wxTreeItemId tableItem =
        tree->AppendItem(tree->GetRootItem(), "Rows", -1, -1, new MyTree3ModeltemData("Rows", 0, -1, TREE_KIND_TABLE, true));

    ClickItem(graphItem);
    EXPECT_EQ(DravixFrame::g_currentGraphId, pane);
    ASSERT_NE(Row("GRF_NAME"), nullptr);
    EXPECT_EQ(Row("GRF_NAME")->GetValue().GetString(), "Picked");

    ClickItem(tableItem);
    EXPECT_EQ(DravixFrame::g_currentTableId, 0);
    ASSERT_NE(Row("TAB_NAME"), nullptr);
    EXPECT_EQ(Row("TAB_NAME")->GetValue().GetString(), "Rows");
}

// --- slider ---------------------------------------------------------------------------

TEST_F(ToolPageTest, SliderPageBoundsAndProperty)
{
    ASSERT_NE(OpenNew(), nullptr);
    // The slider needs a real object to act on, so a box is added and its own id goes into the
    // record below.
    AddSolid(BOX);
    ASSERT_EQ(Solids(), 1);
    auto* record = new TSliderRecord();
    record->caption = "Force";
    record->objectType = 1;
    record->objectId = world->GetSolidManager()->GetSolid(0)->GetId();
    // The arguments are value, minimum and maximum: 50 within 0 to 100. The bound edits below
    // start from these numbers.
    record->SetRange(50, 0, 100);
    TSliderWindow* window = Open<TSliderWindow>(record, 2);
    ASSERT_NE(window, nullptr);
    wxArrayString names;
    const int count = window->GetPropertyNames(names);
    // At least two properties are needed, because the test later switches from index 0 to index 1.
    ASSERT_GT(count, 1);
    // Selecting the property fixes the second half of the caption, so the expected text can be
    // built from names[0].
    window->SetProperty(0);

    frame->ShowSliderProperties(window);
    EXPECT_EQ(DravixFrame::g_currentSliderId, 2);
    EXPECT_EQ(RowIds(), (std::vector<std::string>{"SL_NAME", "SL_VIS", "SLIDER_PROP", "SL_MINV", "SL_MAXV",
                                                  "SL_PARAM_TYPE", "SL_COLOR"}));
    const wxString caption = "Force - " + names[0];
    EXPECT_EQ(Row("SL_NAME")->GetValue().GetString(), caption);
    // The bound rows carry no Precision attribute, unlike the graph's time row.
    EXPECT_TRUE(Row("SL_MINV")->GetAttribute("Precision").IsNull());

    const auto handler = &DravixFrame::OnPropertySliderChange;
    // The row shows the caption; the title stored from it is the name alone.
    Edit(handler, "SL_NAME", wxVariant("Push - " + names[0]));
    // GetCaption adds the property name to the stored title. If the handler kept the suffix from
    // the row, the name would appear twice here; "Pull", sent without a suffix, gains one.
    EXPECT_EQ(window->GetCaption(), "Push - " + names[0]);
    Edit(handler, "SL_NAME", wxVariant("Pull"));
    EXPECT_EQ(window->GetCaption(), "Pull - " + names[0]);

    // The minimum must lie strictly below the maximum, so 100 against a maximum of 100 is refused
    // and 0 stays.
    Edit(handler, "SL_MINV", wxVariant(100.0));  // not below the maximum
    EXPECT_DOUBLE_EQ(window->GetMinValue(), 0.0);
    // 70 is below the maximum of 100 and is accepted. The value of 50 would then lie outside the
    // range, so it moves up to 70.
    Edit(handler, "SL_MINV", wxVariant(70.0));   // raises the value
    EXPECT_DOUBLE_EQ(window->GetMinValue(), 70.0);
    EXPECT_DOUBLE_EQ(window->GetValue(), 70.0);
    // The minimum is now 70, so a maximum of 60 would turn the range round; it is refused and 100
    // stays.
    Edit(handler, "SL_MAXV", wxVariant(60.0));   // not above the minimum
    EXPECT_DOUBLE_EQ(window->GetMaxValue(), 100.0);

    // Valid indexes run from 0 to count - 1, so count is the first one outside. It is refused, not
    // clamped, and the type stays 0.
    Edit(handler, "SL_PARAM_TYPE", wxVariant(static_cast<long>(count)));  // outside the list
    EXPECT_EQ(window->GetParamType(), 0);
    Edit(handler, "SL_PARAM_TYPE", wxVariant(1L));
    EXPECT_EQ(window->GetParamType(), 1);
    Edit(handler, "SL_COLOR", Colour(wxColour(200, 100, 0)));
    EXPECT_EQ(window->GetColour(), wxColour(200, 100, 0));
}

// --- table and switch ---------------------------------------------------------------------

TEST_F(ToolPageTest, TableAndSwitchPages)
{
    ASSERT_NE(OpenNew(), nullptr);
    auto* tableRecord = new TTableRecord();
    tableRecord->caption = "Schedule";
    // The parameter name forms the second half of the table's caption, giving "Schedule - PX" on
    // the page.
    tableRecord->paramName = "PX";
    CTableWindow* table = Open<CTableWindow>(tableRecord, 0);
    auto* switchRecord = new TSwitchRecord();
    switchRecord->caption = "Gate";
    CSwitchWindow* sw = Open<CSwitchWindow>(switchRecord, 0);  // ids are per kind
    ASSERT_TRUE(table && sw);

    frame->ShowTableProperties(table);
    EXPECT_EQ(DravixFrame::g_currentTableId, 0);
    EXPECT_EQ(RowIds(), (std::vector<std::string>{"TAB_NAME", "TAB_VIS", "TAB_INTER"}));
    Edit(&DravixFrame::OnPropertyTableChange, "TAB_INTER", wxVariant(true));
    EXPECT_TRUE(dvLockedRecord<TTableRecord>(table)->interpolate);
    EXPECT_EQ(Row("TAB_NAME")->GetValue().GetString(), "Schedule - PX");
    // As with the slider, the suffix is taken off before storing; otherwise the caption would read
    // "Ramp - PX - PX".
    Edit(&DravixFrame::OnPropertyTableChange, "TAB_NAME", wxVariant("Ramp - PX"));
    EXPECT_EQ(table->GetCaption(), "Ramp - PX");

    // While running the rows are read-only and the handler refuses.
    world->SetRunning(true);
    // The page is built again after the start so that its rows carry the running state.
    frame->ShowTableProperties(table);
    EXPECT_TRUE(Row("TAB_INTER")->HasFlag(wxPG_PROP_READONLY));
    // Edit goes past the read-only row, so the flag staying true is the work of the handler's own
    // check.
    Edit(&DravixFrame::OnPropertyTableChange, "TAB_INTER", wxVariant(false));
    EXPECT_TRUE(dvLockedRecord<TTableRecord>(table)->interpolate);
    world->SetRunning(false);

    frame->ShowSwitchProperties(sw);
    EXPECT_EQ(DravixFrame::g_currentSwitchId, 0);
    EXPECT_EQ(RowIds(), (std::vector<std::string>{"SW_NAME", "SW_VIS"}));
    EXPECT_EQ(Row("SW_NAME")->GetValue().GetString(), "Gate");
    // Through the grid's own change event and the object grid's dispatch.
    Grid()->ChangePropertyValue("SW_NAME", wxVariant("Door"));
    // ChangePropertyValue makes the grid send wxEVT_PG_CHANGED itself. This also covers the event
    // binding and the choice of handler for the page, which Edit skips.
    Grid()->ChangePropertyValue("SW_VIS", wxVariant(false));
    EXPECT_EQ(sw->GetCaption(), "Door");
    EXPECT_FALSE(frame->GetPaneManager().GetPane(sw).IsShown());

    // A window that is gone: the edit is dropped, but marked and snapshotted first.
    frame->ResetPageTargets();
    // The reset clears the current id and this call sets it again, so after the close below the
    // handler has an id with no window behind it.
    frame->ShowSwitchProperties(sw);
    static_cast<TInstrumentWindow*>(sw)->Close();
    const int undo = world->GetUndoCount();
    Edit(&DravixFrame::OnPropertySwitchChange, "SW_NAME", wxVariant("Lost"));
    // One more undo step although nothing was renamed: the snapshot is taken before the handler
    // looks for the window.
    EXPECT_EQ(world->GetUndoCount(), undo + 1);
}

// --- text -------------------------------------------------------------------------------

TEST_F(ToolPageTest, TextPageStaysEditableWhileRunning)
{
    ASSERT_NE(OpenNew(), nullptr);
    auto* record = new TTextRecord();
    record->caption = "Notes";
    CTextWindow* window = Open<CTextWindow>(record, 5);
    ASSERT_NE(window, nullptr);
    // The world runs during the whole test, so every edit below shows that the text page ignores
    // the lock applied to the other pages.
    world->SetRunning(true);
    frame->ShowTextWindowProperties(window);
    EXPECT_EQ(DravixFrame::g_currentTextWindowId, 5);
    EXPECT_EQ(RowIds(), (std::vector<std::string>{"TEXTWIN_NAME", "TEXTWIN_VIS", "TEXTWIN_PROP", "TEXTWIN_COLOR",
                                                  "TEXTWIN_FONT"}));
    EXPECT_FALSE(Row("TEXTWIN_NAME")->HasFlag(wxPG_PROP_READONLY));

    const auto handler = &DravixFrame::OnPropertyTextWindowChange;
    Edit(handler, "TEXTWIN_COLOR", Colour(wxColour(0, 128, 255)));
    // The colour is applied to the inner text control, which covers the window's face, and is
    // stored in the record too.
    EXPECT_EQ(window->GetTextCtrl()->GetBackgroundColour(), wxColour(0, 128, 255));
    EXPECT_EQ(dvLockedRecord<TTextRecord>(window)->colour, (dvRGB{0, 128, 255}));
    wxFont font(wxFontInfo(17).Family(wxFONTFAMILY_TELETYPE));
    // Like a colour, a font enters the variant through its stream operator.
    wxVariant fontValue;
    fontValue << font;
    Edit(handler, "TEXTWIN_FONT", fontValue);
    EXPECT_EQ(window->GetTextCtrl()->GetFont().GetPointSize(), 17);
    // The colour and font edits leave no panel refresh pending. The rename below does request one,
    // so this check must come before it.
    EXPECT_FALSE(frame->IsPanelRefreshPending());
    Edit(handler, "TEXTWIN_NAME", wxVariant("Diary"));
    EXPECT_EQ(window->GetCaption(), "Diary");
    EXPECT_TRUE(frame->IsPanelRefreshPending());
}

// --- input ------------------------------------------------------------------------------

TEST_F(ToolPageTest, GenericInputPageAndItsChecks)
{
    ASSERT_NE(OpenNew(), nullptr);
    auto* record = new TInputRecord();
    record->caption = "Knob";
    record->paramName = "Gain";
    // With objectId -1 the input is bound to no object, which decides the row list expected below.
    record->objectId = -1;
    TInputValue* window = Open<TInputValue>(record, 0);
    ASSERT_NE(window, nullptr);
    frame->ShowInputProperties(window);
    EXPECT_EQ(DravixFrame::g_currentInputId, 0);
    // Not bound to an object: no parameter row; generic: no server choice.
    EXPECT_EQ(RowIds(), (std::vector<std::string>{"INPUT_NAME", "INPUT_FIRST_NAME", "INPUT_VIS", "INPUT_SERVER_TYPE",
                                                  "INPUT_SENSOR", "INPUT_SCALE", "INPUT_OFFSET"}));
    // A selection of -1 means that no choice is picked, as the input has no server yet.
    EXPECT_EQ(Row("INPUT_SERVER_TYPE")->GetChoiceSelection(), -1);

    const auto handler = &DravixFrame::OnPropertyInputChange;
    // The flag is cleared first so that finding it set afterwards can be put down to the rename.
    frame->treeRebuildRequest = false;
    Edit(handler, "INPUT_NAME", wxVariant("Dial - Gain"));
    EXPECT_TRUE(frame->treeRebuildRequest.load());
    Edit(handler, "INPUT_FIRST_NAME", wxVariant("Angle"));
    // A negative scale is accepted, so the input's direction can be reversed.
    Edit(handler, "INPUT_SCALE", wxVariant(-2.0));
    Edit(handler, "INPUT_OFFSET", wxVariant(0.5));
    EXPECT_EQ(window->GetCaption(), "Dial - Gain") << "the title is the name alone";
    EXPECT_EQ(window->GetFirstName(), "Angle");
    EXPECT_DOUBLE_EQ(window->GetScale(), -2.0);
    EXPECT_DOUBLE_EQ(window->GetOffset(), 0.5);

    // No analog report yet: every channel is refused with the warning.
    ASSERT_EQ(GetAnalogVrpnChannelCount(), 0);
    // The upper limit is the channel count minus one. With a count of 0 the range becomes 0 to -1,
    // which no channel can meet, and the sensor stays 0.
    Edit(handler, "INPUT_SENSOR", wxVariant(3L));
    EXPECT_EQ(window->GetSensor(), 0);
    EXPECT_TRUE(log.Has(wxLOG_Warning, "Invalid value : 3 [0 to -1] "));

    // Choosing VRPN binds the shared analog device, keeping the channel number.
    {
        dvLockedRecord<TInputRecord> r(window);
        // The channel is written straight into the record, because the page would refuse it while
        // the device reports no channels.
        r->channel = 2;
    }
    // Choice 0 is the VRPN server, stored as sourceKind 1. Channel 2 survives although the device
    // has no channels, so binding does not apply the range check.
    Edit(handler, "INPUT_SERVER_TYPE", wxVariant(0L));
    {
        dvLockedRecord<TInputRecord> r(window);
        EXPECT_EQ(r->sourceKind, 1);
        EXPECT_EQ(r->channel, 2);
        EXPECT_TRUE(r->HasVrpnSensor());
    }

    // While running the input page refuses every edit.
    world->SetRunning(true);
    Edit(handler, "INPUT_SCALE", wxVariant(4.0));
    EXPECT_DOUBLE_EQ(window->GetScale(), -2.0);
}

// An OSC input changes channel within the OSC client's values, whatever the VRPN
// device reports (here: nothing).
TEST_F(ToolPageTest, OscInputChannelIsCheckedAgainstTheOscValues)
{
    ASSERT_NE(OpenNew(), nullptr);
    UdpSocket peer;
    // Port 0 lets the system choose a free port, which avoids clashes with other programs;
    // LocalPort then tells the settings which one it was.
    ASSERT_TRUE(peer.Bind(0, "127.0.0.1"));
    OscSettings settings;
    settings.address = "127.0.0.1";
    settings.broadcastPort = peer.LocalPort();
    settings.listeningPort = FreeUdpPort();
    // The settings must be in place before the server type is chosen below, as that edit starts
    // the OSC client.
    SetOscSettings(settings);
    auto* record = new TInputRecord();
    record->objectId = -1;
    TInputValue* window = Open<TInputValue>(record, 0);
    ASSERT_NE(window, nullptr);
    frame->ShowInputProperties(window);
    const auto handler = &DravixFrame::OnPropertyInputChange;
    Edit(handler, "INPUT_SERVER_TYPE", wxVariant(1L));
    ASSERT_TRUE(IsAnalogOscRunning());

    osc::Message m("/server/analog");
    // Four floats make four channels, so the valid sensor numbers become 0 to 3.
    for (float v : {1.f, 2.f, 3.f, 4.f})
        m.PushFloat(v);
    const std::vector<uint8_t> bytes = m.Encode();
    UdpAddress to;
    UdpAddress::Resolve("127.0.0.1", settings.listeningPort, &to);
    peer.SendTo(bytes.data(), bytes.size(), to);
    std::vector<double> values;
    // The datagram arrives at its own time, so the client is polled until four values are there.
    // 4000 rounds of 5 ms give up after about 20 seconds, and the assert below then reports the
    // failure.
    for (int i = 0; i < 4000 && values.size() != 4; ++i)
    {
        wxMilliSleep(5);
        PollAnalogOsc();
        CopyAnalogOscValues(&values);
    }
    ASSERT_EQ(values.size(), 4u);
    // With no VRPN channels a check against that device would refuse everything, so accepting 3
    // below proves that the OSC values set the limit.
    ASSERT_EQ(GetAnalogVrpnChannelCount(), 0);

    Edit(handler, "INPUT_SENSOR", wxVariant(3L));
    EXPECT_EQ(window->GetSensor(), 3);
    // Channel 4 is the first past the end: it is refused, the sensor stays 3, and the warning
    // names the OSC range.
    Edit(handler, "INPUT_SENSOR", wxVariant(4L));
    EXPECT_EQ(window->GetSensor(), 3);
    EXPECT_TRUE(log.Has(wxLOG_Warning, "Invalid value : 4 [0 to 3] "));
    // The client and its settings are reached through free functions and outlive the fixture, so
    // both are put back for the tests that follow.
    CloseAnalogOsc();
    SetOscSettings(OscSettings());
}

// --- script -----------------------------------------------------------------------------

TEST_F(ToolPageTest, ScriptPageFlags)
{
    ASSERT_NE(OpenNew(), nullptr);
    // This page takes no window: its flags belong to the world, and the edits are checked there.
    frame->ShowScriptProperties();
    EXPECT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_SCRIPT);
    EXPECT_EQ(RowIds(), (std::vector<std::string>{"SCRIPT_BEFORE", "SCRIPT_AFTER", "SCRIPT_STRICT"}));
    EXPECT_FALSE(Row("SCRIPT_BEFORE")->GetValue().GetBool());
    EXPECT_FALSE(Row("SCRIPT_AFTER")->GetValue().GetBool());
    // In a new world strict is on and the other two are off. The edits below flip one flag each
    // way and leave SCRIPT_AFTER alone, which would reveal a mix-up between the rows.
    EXPECT_TRUE(Row("SCRIPT_STRICT")->GetValue().GetBool());
    EXPECT_FALSE(Row("SCRIPT_STRICT")->HasFlag(wxPG_PROP_READONLY));

    const int undo = world->GetUndoCount();
    Edit(&DravixFrame::OnPropertyScriptChange, "SCRIPT_BEFORE", wxVariant(true));
    Edit(&DravixFrame::OnPropertyScriptChange, "SCRIPT_STRICT", wxVariant(false));
    EXPECT_TRUE(world->GetScriptBefore());
    EXPECT_FALSE(world->GetScriptAfter());
    EXPECT_FALSE(world->GetScriptStrict());
    EXPECT_TRUE(world->IsModified());
    // Script flags mark the world as modified but add no undo step, unlike the switch rename
    // above.
    EXPECT_EQ(world->GetUndoCount(), undo);

    world->SetRunning(true);
    // The page is shown again because the rows built before the start were editable.
    frame->ShowScriptProperties();
    for (const char* id : {"SCRIPT_BEFORE", "SCRIPT_AFTER", "SCRIPT_STRICT"})
        EXPECT_TRUE(Row(id)->HasFlag(wxPG_PROP_READONLY)) << id;
}
