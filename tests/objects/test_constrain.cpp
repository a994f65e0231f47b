// The constraint itself: kind table, names, state, parameters, formulas, engine
// handles, recording and replay of its readouts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "constrain_fixture.h"
#include "dvAppGlobals.h"
#include "engine/dvDynamicsEngine.h"
#include "objects/dvConstrain.h"

#include "dyna_system/t_state_trajectory.h"
#include "platform/xml_node.h"
#include "utils/dvParser.h"

namespace
{
// An engine that only counts the feedback records it is asked to free.
class CountingEngine : public t_dynamics_engine
{
public:
    // Reads the feedback pointer while the call runs, so a test can tell that the constraint still
    // held its record when it asked the engine to free it. The false result lets the release test
    // show that the constraint drops its handles whatever the engine answers.
    bool DestroyJoint(TConstrain* c) override
    {
        ++destroyed;
        lastFeedback = c->GetJointFeedback();
        return false;
    }
    int destroyed = 0;
    void* lastFeedback = nullptr;
};

// A constraint of the kind, without frames (its set-up fails but stores the kind).
std::unique_ptr<TConstrain> Unattached(int kind, int index = 0)
{
    // The engine is null as well, so constraints made here are fit only for questions about kind,
    // name and index.
    auto c = std::make_unique<TConstrain>(nullptr);
    // Whatever Init prints while failing is captured and dropped. Google Test allows one stdout
    // capture at a time, so this helper must not be called inside another capture.
    testing::internal::CaptureStdout();
    c->Init(kind, 0.0, false);
    testing::internal::GetCapturedStdout();
    // The index counts from 0, while display names count from 1.
    c->SetIndex(index);
    return c;
}
} // namespace

// The numbering has gaps: 13 and 18 lie inside the range but have no name. They give the same
// "Unknown" as the numbers just outside it, -1, 0 and 33, so a caller can pass any of these
// without a check of its own.
TEST(Constrain, KindDisplayNames)
{
    const struct
    {
        int kind;
        const char* name;
    } names[] = {{1, "Ball and socket"},         {2, "Line hinge"},
                 {3, "Rigid joint"},             {4, "Slider"},
                 {5, "Piston"},                  {6, "Universal"},
                 {7, "Two Hinges"},              {8, "Prismatic and Rotoide"},
                 {9, "Prismatic Universal"},     {10, "Double Ball and Socket"},
                 {11, "Double Hinge"},           {12, "Transmission"},
                 {14, "Linear Spring"},          {15, "Angular Spring"},
                 {16, "Angular Motor"},          {17, "Linear Motor"},
                 {19, "Discrete Linear Spring"}, {20, "Discrete Angular Spring"},
                 {21, "Discrete following force"}, {22, "Discrete constant force"},
                 {23, "Discrete following torque"}, {24, "Discrete constant torque"},
                 {25, "Angular Motor X"},        {26, "Angular Motor Y"},
                 {27, "Angular Motor Z"},        {28, "Linear Motor X"},
                 {29, "Linear Motor Y"},         {30, "Linear Motor Z"},
                 {31, "Discrete Linear PID"},    {32, "Discrete Angular PID"},
                 {13, "Unknown"},                {18, "Unknown"},
                 {0, "Unknown"},                 {33, "Unknown"},
                 {-1, "Unknown"}};
    for (const auto& n : names)
        EXPECT_EQ(GetConstrainTypeName(n.kind), n.name) << n.kind;
}

// Having axes does not make a kind a joint: motor 16 has three axes and spring 14 has one, yet
// both answer false, while the rigid joint 3 is a joint with none. The unnamed kind 13 falls back
// to no axes and no joint. The counts come from the kind alone, since these constraints have no
// frames.
TEST(Constrain, AxisCountsAndJointKinds)
{
    const struct
    {
        int kind;
        int axes;
        bool joint;
    } kinds[] = {{1, 3, true},   {3, 0, true},   {5, 2, true},   {9, 3, true},  {12, 1, true},
                 {14, 1, false}, {16, 3, false}, {19, 0, false}, {25, 1, false}, {28, 0, false},
                 {13, 0, false}, {32, 0, false}};
    for (const auto& k : kinds)
    {
        auto c = Unattached(k.kind);
        EXPECT_EQ(c->GetAxisCount(), k.axes) << k.kind;
        EXPECT_EQ(c->IsJoint(), k.joint) << k.kind;
    }
}

// The number shown is the index plus one, so index 2 gives "#3". Passing true leaves the number
// out. A name of its own replaces the kind name but not the number.
TEST(Constrain, DisplayName)
{
    auto hinge = Unattached(2, 0);
    EXPECT_EQ(hinge->GetDisplayName(), "Line hinge #1");
    EXPECT_EQ(hinge->GetDisplayName(true), "Line hinge");
    // An unnamed kind is still stored and gets a numbered display name.
    EXPECT_EQ(Unattached(13, 0)->GetDisplayName(), "Unknown #1");
    hinge->SetName("Elbow");
    hinge->SetIndex(2);
    EXPECT_EQ(hinge->GetDisplayName(), "Elbow #3");
}

// The changed flag follows transitions, not calls: a new constraint is inactive, so setting it to
// false leaves the flag down, and the first true raises it. SetActive does not lower the flag
// again; the caller does that through SetChanged.
TEST(Constrain, ActiveStateMarksChangeOnlyWhenItChanges)
{
    TConstrain c(nullptr);
    EXPECT_FALSE(c.IsActive());
    c.SetActive(false);
    EXPECT_FALSE(c.IsChanged());
    c.SetActive(true);
    EXPECT_TRUE(c.IsChanged());
    // Lowered by hand, because otherwise the repeated true below could not be told from the first
    // one.
    c.SetChanged(false);
    c.SetActive(true);
    EXPECT_FALSE(c.IsChanged());
}

TEST(Constrain, ParameterIndicesAreCheckedAgainstTheCount)
{
    TConstrain c(nullptr);
    // A count of 2 makes indices 0 and 1 valid.
    c.SetParamCount(2);
    const double v = 3.5;
    // The value is passed by address together with a type tag, so the tag must match the object
    // pointed to.
    c.SetParam(1, CT_PARAM_DOUBLE, &v, "Kp", false);
    c.SetParam(2, CT_PARAM_DOUBLE, &v, "beyond", false);  // ignored
    // Reused for the bad indices below, where it must be overwritten with CT_PARAM_UNSET instead
    // of keeping CT_PARAM_DOUBLE from the good read.
    int type = 0;
    EXPECT_DOUBLE_EQ(c.GetParamValue(1, &type), 3.5);
    EXPECT_EQ(type, CT_PARAM_DOUBLE);
    // One index from each side of the limits: negative, the first past the count, the last slot of
    // the table (31, still past the count of 2) and the first past the table. The answers are 0,
    // null or an empty text.
    for (int i : {-1, 2, 31, 32})
    {
        EXPECT_EQ(c.GetParamValue(i, &type), 0.0);
        EXPECT_EQ(type, CT_PARAM_UNSET);
        EXPECT_EQ(c.GetParam(i), nullptr);
        EXPECT_TRUE(c.GetParamText(i, &type).empty());
    }
    c.SetParamCount(40);  // a table holds 32
    EXPECT_EQ(c.GetParamCount(), CT_MAX_PARAMS);
}

// No count is set first: a new constraint already accepts indices 0 to 3.
TEST(Constrain, ParameterTexts)
{
    TConstrain c(nullptr);
    const bool b = true;
    const int i = 4;
    const double d = 0.25;
    const wxString t = "time";
    c.SetParam(0, CT_PARAM_BOOL, &b, "on", false);
    c.SetParam(1, CT_PARAM_ENUM, &i, "law", false);
    c.SetParam(2, CT_PARAM_DOUBLE, &d, "Kd", false);
    c.SetParam(3, CT_PARAM_TEXT, &t, "Input", true);
    // These texts are for display and differ from the saved form: a true flag reads "TRUE" here,
    // but constrain_data writes it as "VF_BOOL 1".
    EXPECT_EQ(c.GetParamText(0), "TRUE");
    EXPECT_EQ(c.GetParamText(1), "4");
    EXPECT_EQ(c.GetParamText(2), "0.25");
    EXPECT_EQ(c.GetParamText(3), "time");
    EXPECT_TRUE(c.GetParamText(4).empty());
    // As a number, a true flag reads as 1 and a text parameter as 0, so a 0 alone does not tell a
    // number from a text; the type has to be asked for.
    EXPECT_EQ(c.GetParamValue(0), 1.0);
    EXPECT_EQ(c.GetParamValue(3), 0.0);
    // ClearParams keeps the kept (VP) entry only.
    c.ClearParams();
    EXPECT_EQ(c.GetParamText(3), "time");
    EXPECT_TRUE(c.GetParamText(2).empty());
}

TEST(Constrain, FormulasConditionAndInput)
{
    // Formulas take their time from this global frame, not from the constraint, so the test sets
    // it at the start and puts it back at the end for the tests that follow.
    mpSetTimeFrame(0.0, 0.0);
    TConstrain c(nullptr);

    // The comma is an argument separator for the input formula, a decimal mark
    // for the condition formula.
    c.SetInputFormula("2,5");
    // The part before the comma gives the result, 2 and not 2.5. It can be read before any
    // EvaluateInput call, since setting the formula already evaluates it.
    EXPECT_EQ(c.GetInputValue(), 2.0);
    EXPECT_TRUE(c.EvaluateInput());
    // The outer blanks are trimmed and the comma becomes a point, so the stored text is "2.5". Any
    // constant other than zero would count as a true condition, and the constraint, inactive until
    // now, turns active at once.
    c.SetFormula(" 2,5 ");
    EXPECT_EQ(c.GetFormula(), "2.5");
    EXPECT_TRUE(c.IsActive());

    // Evaluated on being set, at time 0, so the constraint turns inactive immediately.
    c.SetFormula("time > 1");
    EXPECT_FALSE(c.IsActive());
    // Moving the time evaluates nothing by itself; the condition would now hold, but it takes an
    // EvaluateCondition call with the switch on to act on it.
    mpSetTimeFrame(2.0, 200.0);
    c.SetConditionFlag(false);
    EXPECT_FALSE(c.EvaluateCondition());  // the switch is off: not evaluated
    c.SetConditionFlag(true);
    // Lowered so that the flag seen below can come only from the evaluation that turns the
    // constraint active.
    c.SetChanged(false);
    EXPECT_TRUE(c.EvaluateCondition());
    EXPECT_TRUE(c.IsChanged());

    // A syntax error changes nothing and keeps the text.
    c.SetFormula("time >");
    EXPECT_TRUE(c.IsActive());
    EXPECT_EQ(c.GetFormula(), "time >");
    // The parser stays even though the text does not parse, and evaluating it still answers true,
    // in line with the active state left by "time > 1". A half-typed formula therefore does not
    // switch a constraint off.
    EXPECT_NE(c.GetFormulaParser(), nullptr);
    EXPECT_TRUE(c.EvaluateCondition());

    // A failed input evaluation is reported by the result, while the last good value, 2, stays
    // readable. Callers that must know whether the value is current have to look at the result.
    c.SetInputFormula("time *");
    EXPECT_FALSE(c.EvaluateInput());
    EXPECT_EQ(c.GetInputValue(), 2.0);
    // An empty input formula counts as nothing to evaluate, so the answer is false, as for a
    // broken one.
    c.SetInputFormula("");
    EXPECT_FALSE(c.EvaluateInput());
    // Unlike a syntax error, an empty condition does away with the parser, which is how the two
    // cases can be told apart.
    c.SetFormula("");
    EXPECT_EQ(c.GetFormulaParser(), nullptr);
    mpSetTimeFrame(0.0, 0.0);
}

TEST(Constrain, ReleaseJointFreesOnlyOwnedFeedbackThroughTheEngine)
{
    CountingEngine engine;
    // Only the addresses of these two matter; CountingEngine stores the pointer and does not look
    // behind it.
    int joint = 0, record = 0;
    TConstrain c(&engine);
    // The last argument says whether the constraint owns the feedback record. With false, a
    // release clears both handles and the joint values without calling the engine.
    c.SetJoint(&joint, &record, false);
    c.AddJointValue(1.5);
    c.ReleaseJoint();
    EXPECT_EQ(engine.destroyed, 0);
    EXPECT_EQ(c.GetJoint(), nullptr);
    EXPECT_EQ(c.GetJointFeedback(), nullptr);
    EXPECT_EQ(c.GetJointValueCount(), 0);

    // Now owned: the engine is called exactly once, with the record still attached, and the handle
    // is cleared afterwards. Clearing it before the call would leave the engine with nothing to
    // free.
    c.SetJoint(&joint, &record, true);
    c.ReleaseJoint();
    EXPECT_EQ(engine.destroyed, 1);
    EXPECT_EQ(engine.lastFeedback, &record);
    EXPECT_EQ(c.GetFeedback(), nullptr);
}

// The list grows only through AddJointValue. Setting index 2 of two entries is refused and appends
// nothing, and reading a bad index gives 0 instead of failing.
TEST(Constrain, JointValueList)
{
    TConstrain c(nullptr);
    c.AddJointValue(1.0);
    c.AddJointValue(2.0);
    EXPECT_TRUE(c.SetJointValue(1, 5.0));
    EXPECT_FALSE(c.SetJointValue(2, 5.0));
    EXPECT_EQ(c.GetJointValue(1), 5.0);
    EXPECT_EQ(c.GetJointValue(-1), 0.0);
    EXPECT_EQ(c.GetJointValueCount(), 2);
}

// --- recording and replay -------------------------------------------------------

class ConstrainRecording : public testing::Test
{
protected:
    // The recording switch is global and some of these tests turn it off, so it is turned on both
    // before and after each one.
    void SetUp() override { SetSaveSolidTrajectory(true); }
    void TearDown() override { SetSaveSolidTrajectory(true); }

    // Each readout gets its own multiple of f, so that swapped columns would show. Step(0.01, 1,
    // 4, 7) sets force (4, 8, 12), torque (-4, 0, 0), error 0.4 and value 7; RecordFrame then
    // stores what is set at that moment, so it has to come last.
    void Step(double t, int frame, double f, double v)
    {
        c.SetForce(f, 2 * f, 3 * f);
        c.SetTorque(-f, 0, 0);
        c.SetError(f / 10);
        c.SetValue(v);
        c.RecordFrame(t, frame);
    }
    TConstrain c{nullptr};
};

// With the zero row in front, row n belongs to frame n as long as every frame comes with a later
// time. GoToFrame relies on this when it looks up a row by frame number.
TEST_F(ConstrainRecording, FirstFrameAddsTheZeroRow)
{
    c.ResetState();
    Step(0.01, 1, 4.0, 7.0);
    EXPECT_EQ(c.GetSeries(TConstrain::SERIES_TIME), (std::vector<double>{0.0, 0.01}));
    EXPECT_EQ(c.GetSeries(TConstrain::SERIES_FX), (std::vector<double>{0.0, 4.0}));
    EXPECT_EQ(c.GetSeries(TConstrain::SERIES_VALUE), (std::vector<double>{0.0, 7.0}));
    EXPECT_EQ(c.GetRecordCount(), 2);

    // A time not later than the last appends nothing but is still remembered.
    Step(0.01, 5, 9.0, 9.0);
    EXPECT_EQ(c.GetRecordCount(), 2);
    // The frame comes back as the result, and it is 5 although the rows end at frame 1: the last
    // record and the row count are kept apart.
    double t, frame;
    EXPECT_EQ(c.GetLastRecord(t, frame), 5);
}

TEST_F(ConstrainRecording, SwitchedOffReadoutsAreNeitherRecordedNorRestored)
{
    c.SetRecordForce(false);
    c.ResetState();
    Step(0.01, 1, 4.0, 7.0);
    Step(0.02, 2, 5.0, 8.0);
    EXPECT_EQ(c.GetSeries(TConstrain::SERIES_FX).size(), 1u);  // the zero row only
    // A marker: if the replay touched the force it would not stay 42. Value and torque were
    // recorded, so they come back from row 1 as 7 and -4.
    c.SetForce(42, 0, 0);
    c.GoToFrame(0.01, 1);
    double fx, fy, fz;
    c.GetForce(fx, fy, fz);
    EXPECT_EQ(fx, 42.0);
    EXPECT_EQ(c.GetValue(), 7.0);
    double tx, ty, tz;
    c.GetTorque(tx, ty, tz);
    EXPECT_EQ(tx, -4.0);
}

TEST_F(ConstrainRecording, GoToFrameRestoresRowsAndIgnoresTheShownFrame)
{
    c.ResetState();
    Step(0.01, 1, 4.0, 7.0);
    Step(0.02, 2, 5.0, 8.0);
    c.GoToFrame(0.01, 1);
    EXPECT_EQ(c.GetValue(), 7.0);
    // Another marker, overwritten only if the row is really read again.
    c.SetValue(-1);
    c.GoToFrame(0.01, 1);  // already shown: nothing
    EXPECT_EQ(c.GetValue(), -1.0);
    c.GoToFrame(5.0, 50);  // beyond the rows: only the replay frame moves
    EXPECT_EQ(c.GetValue(), -1.0);
    // Frame 1 is read again because the jump to 50 changed the shown frame. Had that jump left it
    // at 1, this call would be skipped and the value would stay -1.
    c.GoToFrame(0.01, 1);
    EXPECT_EQ(c.GetValue(), 7.0);

    // Right after a reset frame 0 is the shown frame.
    c.ResetState();
    c.SetValue(3);
    c.GoToFrame(0, 0);
    EXPECT_EQ(c.GetValue(), 3.0);
}

TEST_F(ConstrainRecording, RecordingOffKeepsSeriesEmpty)
{
    // Switched off before the reset. No rows and no bytes are taken, but the time and frame of the
    // last step are still tracked.
    SetSaveSolidTrajectory(false);
    c.ResetState();
    Step(0.01, 1, 4.0, 7.0);
    EXPECT_EQ(c.GetRecordCount(), 0);
    EXPECT_EQ(c.GetSeriesBytes(), 0u);
    double t, frame;
    EXPECT_EQ(c.GetLastRecord(t, frame), 1);
    EXPECT_EQ(t, 0.01);
}

TEST_F(ConstrainRecording, RoomForRowsIsTakenAsRowsAreRecordedCountedAndKeptForTheNextRun)
{
    // A model of thousands of joints must not hold room for rows ahead, from its
    // creation or load on: room comes with the rows, counted with the states, and a
    // reset keeps it for the next run (which then takes nothing), unless recording is
    // off.
    TConstrain fresh(nullptr);
    fresh.ResetState();
    EXPECT_EQ(fresh.GetSeriesBytes(), 0u);
    // The byte count is shared by all recorded states, so only differences from this starting
    // figure say anything about this constraint.
    const size_t before = t_state_trajectory::GetRecordedBytes();
    // Times rise with each call, so all 1000 frames add a row, and with the zero row a run makes
    // 1001. The last value is 1000 times the factor.
    const auto run = [&fresh](double value) {
        for (int i = 1; i <= 1000; ++i)
        {
            fresh.SetValue(value * i);
            fresh.RecordFrame(0.01 * i, i);
        }
    };
    run(1.0);
    const size_t room = fresh.GetSeriesBytes();
    EXPECT_EQ(t_state_trajectory::GetRecordedBytes() - before, room);
    // A row is nine doubles. The room must cover 1001 rows and may exceed them by at most 256:
    // with 8-byte doubles, between 72072 and 90504 bytes.
    EXPECT_GE(room, 9u * 1001u * sizeof(double));
    EXPECT_LE(room, 9u * (1001u + 256u) * sizeof(double));
    fresh.ResetState();
    EXPECT_EQ(fresh.GetRecordCount(), 0);
    // The other factor tells the runs apart: a last value of 2000, not 1000, shows that the kept
    // room holds the new rows.
    run(2.0);
    EXPECT_EQ(fresh.GetSeriesBytes(), room) << "the second run reuses the first one's room";
    EXPECT_EQ(t_state_trajectory::GetRecordedBytes() - before, room);
    const std::vector<double> values = fresh.GetSeries(TConstrain::SERIES_VALUE);
    ASSERT_EQ(values.size(), 1001u);
    EXPECT_EQ(values[0], 0.0);
    EXPECT_EQ(values[1000], 2000.0);
    // The switch must be off while the reset runs, since the reset is what gives the room back.
    // Turning it on again takes none.
    SetSaveSolidTrajectory(false);
    fresh.ResetState();
    SetSaveSolidTrajectory(true);
    EXPECT_EQ(fresh.GetSeriesBytes(), 0u);
    EXPECT_EQ(t_state_trajectory::GetRecordedBytes(), before) << "with recording off a reset gives the room back";
    // Recording still works without a reset first.
    TConstrain unreset(nullptr);
    unreset.SetValue(2.0);
    unreset.RecordFrame(0.01, 1);
    EXPECT_EQ(unreset.GetSeries(TConstrain::SERIES_VALUE), (std::vector<double>{0.0, 2.0}));
}

// Constraints that record in step share one store of rows side by side; each reads
// back its own series, the rows recorded before it joined included, also those of
// a series switched off for a while (shorter than TIME).
TEST_F(ConstrainRecording, ConstraintsSharingAStoreKeepTheirOwnSeries)
{
    constexpr int kRows = TConstrain::kSeriesBlockRows;
    // A store with two slots, for constraints 0 and 1. The row width must equal SERIES_COUNT, or
    // ShareSeries refuses it.
    auto store = std::make_shared<t_record_store>(TConstrain::SERIES_COUNT, 2, kRows);
    TConstrain other(nullptr);
    c.ResetState();
    other.ResetState();
    Step(0.01, 1, 4.0, 7.0);
    // Off for frame 2 only, so the torque series is already one row short when the constraint
    // joins the store.
    c.SetRecordTorque(false);
    Step(0.02, 2, 5.0, 8.0);
    // The first constraint joins with three rows, the second with none, so their row numbers
    // differ by two from here on although they record at the same times.
    ASSERT_TRUE(c.ShareSeries(store, 0));
    ASSERT_TRUE(other.ShareSeries(store, 1));
    EXPECT_FALSE(other.ShareSeries(std::make_shared<t_record_store>(14, 2, kRows), 1)) << "rows of another width";
    EXPECT_FALSE(other.ShareSeries(store, 2)) << "no such slot";
    c.SetRecordTorque(true);
    // Runs past kRows so that the series cross from one block into the next. The loop adds kRows +
    // 7 rows: the first constraint ends with kRows + 10, the second, with its own zero row, with
    // kRows + 8.
    for (int i = 3; i < kRows + 10; ++i)
    {
        Step(0.01 * i, i, i, -i);
        other.SetValue(100.0 * i);
        other.RecordFrame(0.01 * i, i);
    }
    // Two blocks are needed for kRows + 10 rows. The figure covers one slot only, not the
    // neighbour's share of the store.
    EXPECT_EQ(c.GetSeriesBytes(), 2u * kRows * TConstrain::SERIES_COUNT * sizeof(double));
    const std::vector<double> value = c.GetSeries(TConstrain::SERIES_VALUE);
    ASSERT_EQ(value.size(), static_cast<size_t>(kRows + 10));
    EXPECT_EQ(value[1], 7.0);
    EXPECT_EQ(value[2], 8.0);
    EXPECT_EQ(value[kRows + 9], -(kRows + 9.0));
    const std::vector<double> torque = c.GetSeries(TConstrain::SERIES_TX);
    ASSERT_EQ(torque.size(), static_cast<size_t>(kRows + 9)) << "a row short while switched off";
    EXPECT_EQ(torque[1], -4.0);
    EXPECT_EQ(torque[2], -3.0) << "the next switched-on row follows";
    // Row 1 holds frame 3, so row j holds 100 * (j + 2), which makes the last row, kRows + 7, 100
    // * (kRows + 9).
    const std::vector<double> others = other.GetSeries(TConstrain::SERIES_VALUE);
    ASSERT_EQ(others.size(), static_cast<size_t>(kRows + 8));
    EXPECT_EQ(others[kRows + 7], 100.0 * (kRows + 9));
    // This row was recorded before the constraint joined the store and must still replay.
    c.GoToFrame(0.02, 2);
    EXPECT_EQ(c.GetValue(), 8.0);
}

TEST_F(ConstrainRecording, RowsRoundTripAndShortSeriesReadAsZero)
{
    c.SetIndex(3);
    c.ResetState();
    Step(0.01, 1, 4.0, 7.0);
    c.SetRecordValue(false);
    Step(0.02, 2, 5.0, 8.0);  // VALUE lacks this row
    c.SetRecordValue(true);

    XmlNode root = XmlNode::CreateRoot("ROOT");
    // Rows go into a child named after the index, here C_DATA_3, with one FRAME per row, the zero
    // row included: 3 for two steps.
    ASSERT_TRUE(c.DataToFile(root));
    XmlNode rows = root.GetChild("C_DATA_3");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows.GetChildCount("FRAME"), 3);
    XmlNode last = rows.GetChild("FRAME", 2);
    EXPECT_EQ(last.Attributes().front().name, "TIME");
    // The missing row is written as 0 and not left out. FY is twice the force of 5, hence 10.
    EXPECT_EQ(last.GetAttribute("VALUE"), "0");
    EXPECT_EQ(last.GetAttribute("FY"), "10");

    TConstrain back(nullptr);
    // The index has to be set before reading, since it selects the child to read. The result is
    // the number of rows read.
    back.SetIndex(3);
    EXPECT_EQ(back.DataFromFile(root), 3);
    // The gap comes back as a real 0, so a series that was short before saving is as long as TIME
    // after loading.
    EXPECT_EQ(back.GetSeries(TConstrain::SERIES_VALUE), (std::vector<double>{0.0, 7.0, 0.0}));
    EXPECT_EQ(back.GetSeries(TConstrain::SERIES_TZ), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(back.GetSeries(TConstrain::SERIES_TIME), (std::vector<double>{0.0, 0.01, 0.02}));

    TConstrain other(nullptr);
    other.SetIndex(4);  // no C_DATA_4
    // Without a matching child nothing is read and the result is 0; writing to an empty node is
    // refused with false.
    EXPECT_EQ(other.DataFromFile(root), 0);
    EXPECT_FALSE(other.DataToFile(XmlNode()));
}

TEST_F(ConstrainRecording, TorqueSwitchOffWritesNoTorqueAttributes)
{
    c.SetRecordTorque(false);
    c.ResetState();
    Step(0.01, 1, 4.0, 7.0);
    XmlNode root = XmlNode::CreateRoot("ROOT");
    c.DataToFile(root);
    // Frame 1 is the recorded step, after the zero row. With the switch off the torque attributes
    // are absent, not zero as for a row that a switched-on series lacks.
    XmlNode frame = root.GetChild(0).GetChild("FRAME", 1);
    EXPECT_FALSE(frame.HasAttribute("TX"));
    EXPECT_TRUE(frame.HasAttribute("FX"));
}
