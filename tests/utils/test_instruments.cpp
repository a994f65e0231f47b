// Table, switch, slider, input and text records: their per-step work through the
// world, the queue of slider values, the shared VRPN buffer, and the elements of
// the model file.
#include "instrument_fixture.h"

#include <clocale>
#include <fstream>
#include <sstream>
#include <utility>

#include "math/num_text.h"
#include "utils/AnalogVrpn.h"

using Instruments = InstrumentTest;

namespace
{
// Fills the table through its text cells, as typing in the grid would, and then parses them into
// rows. Each call replaces whatever an earlier call left, so one record can serve several cases.
TTableRecord* TableOf(TTableRecord* t, std::vector<std::pair<double, double>> rows, bool interpolate)
{
    t->cells.clear();
    for (const auto& r : rows)
        t->cells.push_back({DoubleToString(r.first), DoubleToString(r.second)});
    // The lookups work on the parsed rows, not on the cells. Without this call the table would go
    // on using the rows of the previous contents.
    t->SyncRowsFromCells();
    t->interpolate = interpolate;
    return t;
}
}

TEST_F(Instruments, TableValuesAtTimes)
{
    auto* t = Add(new TTableRecord());
    t->objectType = 1;
    t->objectId = 1;
    t->property = 0; // static friction
    struct Case
    {
        bool interpolate;
        double time, value;
    };
    const Case cases[] = {{false, 0.5, 1}, {false, 1, 5}, {false, 1.9, 5}, {false, 10, 3},
                          {true, 0.5, 3},  {true, 1.5, 4}, {true, 10, 3}};
    for (const Case& c : cases)
    {
        TableOf(t, {{0, 1}, {1, 5}, {2, 3}}, c.interpolate);
        EXPECT_DOUBLE_EQ(t->GetValueAtTime(c.time), c.value) << c.interpolate << " @" << c.time;
    }

    // SetProperty takes the value first and the property index second: this sets static friction
    // to 4. With the single row (1, 10), time 0.5 then interpolates to 4 + (10 - 4) * 0.5 = 7.
    Solid(1)->SetProperty(4, 0);
    TableOf(t, {{1, 10}}, false);
    EXPECT_DOUBLE_EQ(t->GetValueAtTime(0.5), 4) << "before the first row: the current value";
    t->interpolate = true;
    EXPECT_DOUBLE_EQ(t->GetValueAtTime(0.5), 7) << "the line from (0, current) to the first row";
}

// A table remembers what it wrote last and writes again only when its value changes, so a change
// made from elsewhere between two rows stays until the next row is due.
TEST_F(Instruments, TablesWriteOnChangeAndMoveTheirRowAtReset)
{
    auto* t = Add(new TTableRecord());
    t->objectType = 1;
    t->objectId = 1;
    t->property = 0;
    TableOf(t, {{0, 0.3}, {1, 0.6}}, false);
    world->UpdateTablesAndSwitches(0.5);
    EXPECT_DOUBLE_EQ(Solid(1)->GetProperty(0), 0.3);
    EXPECT_EQ(t->currentRow, 0);
    // The outside value 0.9 makes a repeated write visible: at 0.6 row 0 still applies, and
    // writing its 0.3 again would replace the 0.9.
    Solid(1)->SetProperty(0.9, 0);
    world->UpdateTablesAndSwitches(0.6);
    EXPECT_DOUBLE_EQ(Solid(1)->GetProperty(0), 0.9) << "the same value is written only once";
    world->UpdateTablesAndSwitches(1.2);
    EXPECT_DOUBLE_EQ(Solid(1)->GetProperty(0), 0.6);
    EXPECT_EQ(t->currentRow, 1);
    world->UpdateTablesAndSwitches(0.0);
    EXPECT_EQ(t->currentRow, 0) << "a reset highlights row 0 again";
}

TEST_F(Instruments, ATableDrivesExactlyWhatItShows)
{
    auto* t = Add(new TTableRecord());
    t->objectType = 1;
    t->objectId = 1;
    t->property = 0;
    // Starting from 0.5 makes the first write observable. If the table took 0 as meaning that
    // nothing had changed, the property would stay at 0.5.
    Solid(1)->SetProperty(0.5, 0);
    TableOf(t, {{0, 0}, {1, 0.8}}, false);
    world->UpdateTablesAndSwitches(0.0);
    EXPECT_DOUBLE_EQ(Solid(1)->GetProperty(0), 0.0) << "a first value of 0 is written";

    // Every row removed: the old rows no longer drive the property.
    world->UpdateTablesAndSwitches(0.5);
    // Clearing the cells alone is not enough, because the rows are a parsed copy. If the old row
    // (1, 0.8) survived, the update at 1.5 would write 0.8.
    t->cells.clear();
    t->SyncRowsFromCells();
    EXPECT_TRUE(t->rows.empty());
    world->UpdateTablesAndSwitches(1.5);
    EXPECT_DOUBLE_EQ(Solid(1)->GetProperty(0), 0.0);
    world->UpdateTablesAndSwitches(0.0);
    EXPECT_DOUBLE_EQ(Solid(1)->GetProperty(0), 0.0);

    // A reset writes the first value again, even one the table wrote before.
    TableOf(t, {{0, 0.25}}, false);
    world->UpdateTablesAndSwitches(0.1);
    Solid(1)->SetProperty(0.9, 0);
    // Time 0 counts as a reset and drops the memory of the last written value. At any later time
    // in this row the 0.9 would stay, as 0.25 had already been written at 0.1.
    world->UpdateTablesAndSwitches(0.0);
    EXPECT_DOUBLE_EQ(Solid(1)->GetProperty(0), 0.25);
}

// Saves a world with one switch and one table, spoils the column count of both in the file's text
// and loads it into a second world. The load as a whole must still succeed, with the two records
// left out and the objects they would drive untouched.
TEST_F(Instruments, ARefusedElementIsSkippedAndChangesNothing)
{
    auto* s = Add(new TSwitchRecord());
    s->SetConstraint(0);
    auto* t = Add(new TTableRecord());
    t->objectType = 1;
    t->objectId = 1;
    t->property = 0;
    TableOf(t, {{0, 0.75}}, false);
    InstrumentTempFolder folder;
    const wxString path = folder.Path("refused.drx");
    ASSERT_TRUE(world->Save(path, false));
    std::string text;
    {
        std::ifstream in(std::string(path.utf8_str()));
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    // Each edit changes only the declared column count, 3 for a switch and 2 for a table, so the
    // count is the one reason for a refusal.
    for (const auto& edit : {std::make_pair("SWITCH_COLS=\"3\"", "SWITCH_COLS=\"2\""),
                             std::make_pair("TABLE_COLS=\"2\"", "TABLE_COLS=\"3\"")})
    {
        const size_t at = text.find(edit.first);
        // This must be an ASSERT: std::string::replace throws when its position is npos, so the
        // test has to stop here if the attribute is not found.
        ASSERT_NE(at, std::string::npos) << edit.first;
        text.replace(at, std::string(edit.first).size(), edit.second);
    }
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Load opens the same path.
    std::ofstream(std::string(path.utf8_str())) << text;

    dynamic_world again(nullptr, true, false, 0);
    InstrumentLog log;
    ASSERT_TRUE(again.Load(path, nullptr, nullptr, false));
    EXPECT_TRUE(log.Contains("Error loading switch table [0]"));
    EXPECT_TRUE(log.Contains("Error loading table [0]"));
    EXPECT_EQ(again.CountSwitchWindows(), 0);
    EXPECT_EQ(again.CountTableWindows(), 0);
    TVisibleConstrain* c = again.GetConstrainManager()->GetConstrain(0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->IsActive());
    // Friction is read before the reset to have something to compare with. A table that had been
    // kept would have its row (0, 0.75) due at time 0.
    const double friction = again.GetSolidManager()->GetSolid(1)->GetProperty(0);
    again.Reset(false);
    EXPECT_TRUE(c->IsActive()) << "no default row switched the constraint off";
    EXPECT_DOUBLE_EQ(again.GetSolidManager()->GetSolid(1)->GetProperty(0), friction);
}

// An empty last row continues the step between the two rows above it: from (0, 2) and (0.5, 3) the
// step is (0.5, 1), which gives (1, 4). With only one row above there is no step to take, so the
// time grows by 0.1 and the value is repeated.
TEST_F(Instruments, TableAddFillsRowsByExtrapolating)
{
    TTableRecord t;
    t.cells = {{"0", "2"}, {"0.5", "3"}, {"", ""}};
    t.FillEmptyCells();
    EXPECT_EQ(t.cells[2][0], "1");
    EXPECT_EQ(t.cells[2][1], "4");
    t.cells = {{"0", "2"}, {"", ""}};
    t.FillEmptyCells();
    EXPECT_EQ(t.cells[1][0], "0.1");
    EXPECT_EQ(t.cells[1][1], "2");
    t.cells = {{"0,5", "abc"}};
    t.SyncRowsFromCells();
    EXPECT_DOUBLE_EQ(t.rows[0].first, 0.5) << "a decimal comma is read";
    EXPECT_DOUBLE_EQ(t.rows[0].second, 0.0) << "a cell that does not parse counts as 0";
}

// A switch row holds a time, an active flag and a visible flag, all as text. The last step goes
// back to time 0 and must bring row 0 into force again.
TEST_F(Instruments, SwitchRowsApplyAtTheirTimes)
{
    auto* s = Add(new TSwitchRecord());
    s->SetConstraint(0);
    ASSERT_EQ(s->cells[0][0], "0");
    s->cells = {{"0", "1", "1"}, {"2", "0", "1"}, {"5", "0", "0"}};
    TVisibleConstrain* c = Constraint();
    struct Step
    {
        double t;
        bool active, shown;
    };
    const Step steps[] = {{1, true, true}, {2, false, true}, {5, false, false}, {0, true, true}};
    for (const Step& st : steps)
    {
        world->UpdateTablesAndSwitches(st.t);
        EXPECT_EQ(c->IsActive(), st.active) << st.t;
        EXPECT_EQ(c->IsVisible(), st.shown) << st.t;
    }

    // The same row found again is not applied again.
    c->SetActive(false);
    world->UpdateTablesAndSwitches(0.5);
    EXPECT_FALSE(c->IsActive());

    // The times are out of order on purpose. At t = 2 the rows with times 0 and 1 qualify and the
    // one with 3 does not, so row 2 wins by its place in the grid, and its last cell hides the
    // constraint.
    s->cells = {{"0", "1", "1"}, {"3", "0", "1"}, {"1", "1", "0"}};
    world->UpdateTablesAndSwitches(0.0);
    world->UpdateTablesAndSwitches(2);
    EXPECT_EQ(s->currentRow, 2) << "the last row in grid order whose time is not after t";
    EXPECT_FALSE(c->IsVisible());
}

TEST_F(Instruments, SlidersQueueWhileRunningAndApplyAtTheNextStep)
{
    TSliderRecord s;
    EXPECT_DOUBLE_EQ(s.value, 50);
    EXPECT_EQ(s.ThumbForValue(), 500);
    // Two equal ends would leave a range of no width, so it is opened by 0.5 to each side, giving
    // 1.5 to 2.5. The offered value 5 does not fit and is dropped, and the old 50 stays.
    s.SetRange(5, 2, 2);
    EXPECT_DOUBLE_EQ(s.minimum, 1.5);
    EXPECT_DOUBLE_EQ(s.maximum, 2.5);
    EXPECT_DOUBLE_EQ(s.value, 50) << "5 lies outside the range";
    s.SetRange(50, 0, 100);
    // Raising the minimum above the value pulls the value up with it. A minimum equal to the
    // maximum is refused and leaves 80 to 100 in force, so thumb position 250 of 1000 gives 80 +
    // 20 * 0.25 = 85.
    EXPECT_TRUE(s.SetMin(80));
    EXPECT_DOUBLE_EQ(s.value, 80);
    EXPECT_FALSE(s.SetMin(100));
    EXPECT_DOUBLE_EQ(s.ValueForThumb(250), 85);

    auto* live = Add(new TSliderRecord());
    live->objectType = 1;
    live->objectId = 1;
    live->property = 4; // restitution
    live->SetRange(0.25, 0, 1);
    // Queueing only marks the value as pending. The next UpdateTablesAndSwitches writes it and
    // clears the mark, which is why the 0.5 set afterwards survives the second step.
    live->QueueValue();
    EXPECT_NE(Solid(1)->GetProperty(4), 0.25) << "nothing before the step";
    world->UpdateTablesAndSwitches(0.01);
    EXPECT_DOUBLE_EQ(Solid(1)->GetProperty(4), 0.25);
    EXPECT_FALSE(live->pending);
    Solid(1)->SetProperty(0.5, 4);
    world->UpdateTablesAndSwitches(0.02);
    EXPECT_DOUBLE_EQ(Solid(1)->GetProperty(4), 0.5) << "a queued value applies once";
}

// Polling refreshes a record's value whether or not the world runs, but the property is written
// only during a run. The value is reading * scale + offset, with channels counted from 0: channel
// 2 reads 0.5, and 0.5 * 10 + 1 = 6.
TEST_F(Instruments, InputsReadTheSharedVrpnBufferAndWriteWhileRunning)
{
    auto* in = Add(new TInputRecord());
    in->objectType = 1;
    in->objectId = 1;
    in->property = 0;
    in->SetSensor(2, false);
    ASSERT_TRUE(IsAnalogVrpnOpen());
    in->scale = 10;
    in->offset = 1;
    const double four[4] = {0.1, 0.2, 0.5, 0.7};
    StoreAnalogVrpnReport(4, four);
    Solid(1)->SetProperty(0.3, 0);
    world->PollInputs();
    EXPECT_DOUBLE_EQ(in->value, 6.0);
    EXPECT_DOUBLE_EQ(Solid(1)->GetProperty(0), 0.3) << "stopped: nothing written";
    world->SetRunning(true);
    world->PollInputs();
    EXPECT_DOUBLE_EQ(Solid(1)->GetProperty(0), 6.0);

    in->SetSensorChannel(3);
    const double two[2] = {9, 9};
    StoreAnalogVrpnReport(2, two);
    EXPECT_EQ(GetAnalogVrpnChannelCount(), 2);
    // Zeroing the value proves that the poll computes it again from the reading it kept. Taking a
    // 9 from the new report would give 91 instead of 6.
    in->value = 0;
    world->PollInputs();
    EXPECT_DOUBLE_EQ(in->value, 6.0) << "a channel outside the device keeps the last reading";

    // This input has no sensor. Its value comes from SetInputValue, where 1 selects the second
    // input record added here, not the object it drives.
    auto* generic = Add(new TInputRecord());
    generic->objectType = 1;
    generic->objectId = 0;
    generic->property = 0;
    world->SetInputValue(1, 3.0);
    world->PollInputs();
    world->SetRunning(false);
    EXPECT_DOUBLE_EQ(Solid(0)->GetProperty(0), 3.0) << "a generic input writes what the script set";
    // The buffer is shared by all inputs and outlives the records, so it is closed here rather
    // than left open for later tests.
    CloseAnalogVrpn();
    EXPECT_FALSE(IsAnalogVrpnOpen());
    EXPECT_EQ(GetAnalogVrpnChannelCount(), 0);
}

// Every kind: write, read into a fresh record, write again: the same element.
TEST_F(Instruments, ElementsRoundTripInAnyLocale)
{
    auto slider = std::make_unique<TSliderRecord>();
    slider->caption = "Box";
    slider->paramName = "Mass";
    slider->objectType = 3;
    slider->objectId = 2;
    slider->property = 7;
    slider->SetRange(0.125, -1.5, 2.25);
    slider->colour = {10, 20, 30};
    slider->visible = false;
    auto table = std::make_unique<TTableRecord>();
    TableOf(table.get(), {{0, 1.5}, {2.5, -3}}, true);
    table->objectType = 4;
    table->objectId = 0;
    table->property = 2;
    auto sw = std::make_unique<TSwitchRecord>();
    sw->cells = {{"0", "1", "1"}, {"1.5", "0", "1"}};
    sw->objectId = 0;
    auto text = std::make_unique<TTextRecord>();
    text->text = "Line one\nLine <two> & \"three\"";
    text->fontDesc = "Serif 12";
    text->bar = true;
    auto input = std::make_unique<TInputRecord>();
    input->firstName = "";
    input->scale = 0.001;
    input->offset = -2.5;
    input->channel = 3;
    input->objectType = 2;
    const TInstrumentRecord* records[] = {slider.get(), table.get(), sw.get(), text.get(), input.get()};

    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The pointer returned by setlocale may be overwritten by the next call, so the name is copied
    // before the locale is changed.
    const std::string saved = previous ? previous : "C";
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    for (const TInstrumentRecord* r : records)
    {
        XmlNode node = XmlNode::CreateRoot(GetWindowChildTag(r->GetKind()));
        // The pane is named with number 7, so reading it back must raise the counter of that kind
        // to at least 8.
        ASSERT_TRUE(r->ToFile(node, wxString::Format(GetWindowPaneFormat(r->GetKind()), 7)));
        std::unique_ptr<TInstrumentRecord> back(NewInstrumentRecord(r->GetKind()));
        ASSERT_TRUE(back->FromFile(node)) << GetWindowChildTag(r->GetKind());
        XmlNode again = XmlNode::CreateRoot(node.GetName());
        // Writing again under the name that was read back leaves the pane name out of the
        // differences: any other mismatch is a field lost or changed on the way.
        back->ToFile(again, back->paneName);
        EXPECT_EQ(Attributes(again), Attributes(node)) << GetWindowChildTag(r->GetKind());
        EXPECT_GE(GetInstrumentPaneCounter(r->GetKind()), 8) << "new names never repeat a loaded one";
        // Under a locale with a decimal comma, a number formatted with it would show up here, for
        // example 0.125 as "0,125".
        for (const XmlAttribute& a : node.Attributes())
            EXPECT_EQ(a.value.find("0,"), std::string::npos) << a.name << "=" << a.value;
    }
    // The numeric locale belongs to the whole process. It is restored before GTEST_SKIP, which
    // returns from the test.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma)
        GTEST_SKIP() << "no de_DE.UTF-8 locale: checked in the C locale only";
}

TEST_F(Instruments, ElementsThatAreRefused)
{
    struct Case
    {
        dvWindowKind kind;
        // Attribute pairs a case leaves out are null pointers, and the loop below skips them.
        const char* attributes[3][2];
        const char* message;
    };
    const Case cases[] = {
        {WINDOW_TABLE, {{"TABLE_COLS", "3"}, {"TABLE_ROWS", "1"}}, "Table error : invalid number of cols"},
        {WINDOW_TABLE, {{"TABLE_COLS", "2"}, {"TABLE_ROWS", "2000000000"}}, "Table error : invalid number of rows"},
        {WINDOW_SWITCH, {{"SWITCH_COLS", "2"}}, "Switch Table error : invalid number of cols"},
        {WINDOW_SWITCH, {{"SWITCH_COLS", "3"}, {"SWITCH_ROWS", "-1"}}, "Switch Table error : invalid number of rows"},
    };
    for (const Case& c : cases)
    {
        XmlNode node = XmlNode::CreateRoot(GetWindowChildTag(c.kind));
        for (const auto& a : c.attributes)
            if (a[0])
                node.AddAttribute(a[0], a[1]);
        InstrumentLog log;
        std::unique_ptr<TInstrumentRecord> r(NewInstrumentRecord(c.kind));
        EXPECT_FALSE(r->FromFile(node)) << c.message;
        EXPECT_TRUE(log.Contains(c.message)) << c.message;
    }
    // Zero rows is a valid table, unlike a negative or huge count, so an emptied table can be
    // loaded again.
    XmlNode empty = XmlNode::CreateRoot("TABLE");
    empty.AddAttribute("TABLE_COLS", "2");
    empty.AddAttribute("TABLE_ROWS", "0");
    TTableRecord t;
    EXPECT_TRUE(t.FromFile(empty));
    EXPECT_EQ(t.GetRowCount(), 0);
    for (int k = 0; k < WINDOW_KIND_COUNT; ++k)
    {
        std::unique_ptr<TInstrumentRecord> r(NewInstrumentRecord(static_cast<dvWindowKind>(k)));
        InstrumentLog quiet;
        EXPECT_FALSE(r->FromFile(XmlNode())) << k;
        EXPECT_FALSE(r->ToFile(XmlNode(), "x")) << k;
    }
}

TEST_F(Instruments, APropertyIndexReadBeforeItsObjectSurvives)
{
    // The world reads the windows before the objects: the index must not fall back to 0.
    XmlNode node = XmlNode::CreateRoot("SLIDER");
    node.AddAttribute("SLIDER_OBJECT_TYPE", "1");
    node.AddAttribute("SLIDER_OBJECT_ID", "9");
    node.AddAttribute("SLIDER_PROP_ID", "5");
    node.AddAttribute("SLIDER_PARAM", "Young Coefficient");
    TSliderRecord s;
    // The record stands alone, with no world in which to look up object 9. The index 5 and the
    // parameter name must therefore come straight from the attributes, and the caption has nothing
    // before its dash.
    ASSERT_TRUE(s.FromFile(node));
    EXPECT_EQ(s.property, 5);
    EXPECT_EQ(s.GetCaption(), " - Young Coefficient");
}

// The counters are shared by the whole process and other tests move them, so everything is
// measured from the starting value. Reading before + 7 sets the next number to before + 8; making
// a name uses that one and leaves before + 9. The two refused names change nothing.
TEST(InstrumentPaneNames, ReadingANameRaisesTheCounter)
{
    const int before = GetInstrumentPaneCounter(WINDOW_SLIDER);
    EXPECT_TRUE(ReadSliderPaneName(wxString::Format("SLIDER_POSITION %d", before + 7)));
    EXPECT_EQ(MakeSliderPaneName(true), wxString::Format("SLIDER_POSITION %d", before + 8));
    EXPECT_FALSE(ReadSliderPaneName("TABLE_POSITION 99"));
    EXPECT_FALSE(ReadSliderPaneName("SLIDER_POSITION x"));
    EXPECT_EQ(GetInstrumentPaneCounter(WINDOW_SLIDER), before + 9);

    // If the counter stood at 0, reading number 3 would make 4 the next one. The new pane takes 4,
    // and the record created after it is titled "Text 5".
    ReadTextPaneName(wxString::Format("TEXT_POSITION %d", GetInstrumentPaneCounter(WINDOW_TEXT) + 3));
    const wxString pane = MakeTextPaneName(true);
    TTextRecord text;
    const long n = wxAtol(pane.AfterFirst(' '));
    EXPECT_EQ(text.caption, wxString::Format("Text %ld", n + 1)) << "the title counts from the next number";
}
