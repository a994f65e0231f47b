// The CONSTRAINT element: both frame-reference forms, typed parameters, formulas,
// the failures that refuse an element, and round trips of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "constrain_fixture.h"
#include "math/locale_guard.h"
#include "objects/dvConstrain.h"
#include "platform/xml_reader.h"
#include "platform/xml_writer.h"
#include "utils/dvParser.h"

namespace
{
// These tests write constraints to a CONSTRAINT element, read them back and compare, or feed
// hand-written elements to the reader and check the result and the log. The fixture supplies a
// small model whose frames have known ids, and Read builds a constraint from an element over that
// model. Frames can be stored in a list form or in older keys for the first and last frame, and
// parameters are stored under an engine prefix. The kinds run from 1 to 32 without 13.
const int kAllKinds[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 15, 16, 17,
                         18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// Through text, as a file would go.
XmlNode Reparse(const XmlNode& element)
{
    // The text is kept so that a parse failure can show it. The returned node is used after the
    // local document has gone out of scope.
    const std::string text = XmlToString(element);
    XmlDocument doc = XmlParseString(text);
    EXPECT_TRUE(doc.Ok()) << text;
    return doc.Root();
}

// Two solids 1 apart (frames 0 and 1 on each) and a kinematic geometry with a frame.
class ConstrainNode : public testing::Test
{
protected:
    void SetUp() override
    {
        // The time that formulas see is not part of the fixture, so it is set to 0 before each
        // test: "time < 0,5" then holds and "time > 1" does not.
        mpSetTimeFrame(0.0, 0.0);
        model.AddSolid(0, 0, 0);
        model.AddSolid(1, 0, 0);
        model.AddGeometry(2, 0, 0);
        // Creation order fixes the ids the hand-written elements use: a and a2 are frames 0 and 1
        // of solid 0, b and b2 the same on solid 1, and g is frame 0 of geometry 0.
        a = model.SolidCoord(0, 0, 0, 0);
        a2 = model.SolidCoord(0, 0, 0.2, 0);
        b = model.SolidCoord(1, 0, 0, 0);
        b2 = model.SolidCoord(1, 0, 0.2, 0);
        g = model.GeometryCoord(0, 0, 0, 0);
    }

    // The prefix begins the parameter keys, as in ODE_CT_DATA[0]; a different one makes the reader
    // look for other keys.
    std::unique_ptr<TConstrain> Read(const XmlNode& node, const wxString& prefix = "ODE")
    {
        return std::make_unique<TConstrain>(&model.solids, &model.geometries, node, prefix, nullptr);
    }
    // An element from attributes written by hand.
    static XmlNode Element(std::initializer_list<std::pair<const char*, const char*>> attributes)
    {
        XmlNode e = XmlNode::CreateRoot("CONSTRAINT");
        for (const auto& kv : attributes)
            e.AddAttribute(kv.first, kv.second);
        return e;
    }
    // Only the first frame varies: its object, whether that is a solid ("1") or a geometry ("0"),
    // and its id. The second is always frame 0 of solid 1, so passing object "1" puts both frames
    // on one solid.
    static XmlNode ListForm(const char* kind, const char* o0, const char* d0, const char* c0)
    {
        return Element({{"CT_TYPE", kind}, {"CT_COORD_COUNT", "2"}, {"CT_COORD_ID[0]", c0},
                        {"CT_COORD_OBJ_ID[0]", o0}, {"CT_COORD_OBJ_DYNA[0]", d0},
                        {"CT_COORD_ID[1]", "0"}, {"CT_COORD_OBJ_ID[1]", "1"},
                        {"CT_COORD_OBJ_DYNA[1]", "1"}});
    }

    // The list form with only a frame on the first solid.
    static XmlNode OneFrame(const char* kind)
    {
        return Element({{"CT_TYPE", kind}, {"CT_COORD_COUNT", "1"}, {"CT_COORD_ID[0]", "0"},
                        {"CT_COORD_OBJ_ID[0]", "0"}, {"CT_COORD_OBJ_DYNA[0]", "1"}});
    }

    // Frames are compared by pointer, so both constraints must have been built over the same
    // model.
    void ExpectEqual(const TConstrain& x, const TConstrain& y)
    {
        EXPECT_EQ(x.GetType(), y.GetType());
        EXPECT_EQ(x.GetConstrainName(), y.GetConstrainName());
        EXPECT_EQ(x.GetFormula(), y.GetFormula());
        EXPECT_EQ(x.GetInputFormula(), y.GetInputFormula());
        EXPECT_EQ(x.IsActive(), y.IsActive());
        EXPECT_EQ(x.GetActiveFlag(), y.GetActiveFlag());
        EXPECT_EQ(x.GetRecordValue(), y.GetRecordValue());
        EXPECT_EQ(x.GetRecordError(), y.GetRecordError());
        EXPECT_EQ(x.GetRecordForce(), y.GetRecordForce());
        EXPECT_EQ(x.GetRecordTorque(), y.GetRecordTorque());
        EXPECT_EQ(x.GetMove(), y.GetMove());
        EXPECT_EQ(x.GetRotate(), y.GetRotate());
        EXPECT_EQ(x.GetKeep(), y.GetKeep());
        // The counts are asserted before the loops so that no index runs past the shorter side. A
        // failed ASSERT leaves only this helper; the caller goes on.
        ASSERT_EQ(x.GetCoordCount(), y.GetCoordCount());
        for (int i = 0; i < x.GetCoordCount(); ++i)
            EXPECT_EQ(x.GetCoord(i), y.GetCoord(i));
        ASSERT_EQ(x.GetParamCount(), y.GetParamCount());
        // GetParams is reached here through non-const references; the casts serve reading only.
        auto& px = const_cast<TConstrain&>(x);
        auto& py = const_cast<TConstrain&>(y);
        for (int i = 0; i < x.GetParamCount(); ++i)
        {
            EXPECT_EQ(px.GetParams()[i].ToString(), py.GetParams()[i].ToString()) << "parameter " << i;
            EXPECT_EQ(px.GetParams()[i].GetName(), py.GetParams()[i].GetName()) << "parameter " << i;
        }
    }

    void RoundTripEveryKind()
    {
        for (int kind : kAllKinds)
        {
            // The flags vary with the kind so that a mix-up shows: kind 6 sets the first two, kind
            // 4 only the first, kind 9 only the second and kind 7 neither.
            TConstrain c({a, b}, kind, 0, kind % 2 == 0, kind % 3 == 0, false, 0.0, nullptr);
            ASSERT_TRUE(c.IsValid()) << kind;
            c.SetName(wxString::Format("joint %d", kind));
            // Kinds divisible by 4 have torque recording off, so both values of the flag are
            // written and read.
            c.SetRecordTorque(kind % 4 != 0);
            // Decimal commas in the formulas must come back as typed, whatever the locale.
            c.SetInputFormula("2,5");
            c.SetFormula("time < 0,5");
            // The kinds left out here keep the parameter table from their own set-up, and that
            // table is what goes through the file.
            if (!(kind >= 19 && kind <= 24) && kind != 31 && kind != 32)
            {
                // What an engine puts into a joint's table.
                c.SetParamCount(3);
                for (int i = 0; i < 3; ++i)
                {
                    // Each value is unique to its kind and slot: kind 7, slot 1 gives 0.5 + 1 +
                    // 0.007 = 1.507. Swapped slots or values left from another kind would show.
                    const double v = 0.5 + i + kind / 1000.0;
                    c.SetParam(i, CT_PARAM_DOUBLE, &v, wxString::Format("p%d", i), false);
                }
            }
            XmlNode e = XmlNode::CreateRoot("CONSTRAINT");
            ASSERT_TRUE(c.ToFile(e, "ODE"));
            auto back = Read(Reparse(e));
            ASSERT_TRUE(back->IsValid()) << kind;
            // ExpectEqual does not know the kind, so the trace adds it to its failure messages.
            SCOPED_TRACE(kind);
            ExpectEqual(c, *back);
            // The number is compared too, since the printed form may hold fewer digits.
            EXPECT_DOUBLE_EQ(back->GetParamValue(0), c.GetParamValue(0));
        }
    }

    ConstrainModel model;
    TCoord *a = nullptr, *a2 = nullptr, *b = nullptr, *b2 = nullptr, *g = nullptr;
};
} // namespace

TEST_F(ConstrainNode, EveryKindRoundTrips)
{
    RoundTripEveryKind();
}

TEST_F(ConstrainNode, EveryKindRoundTripsUnderACommaLocale)
{
    // Under such a locale the C library prints 0.5 as "0,5". The element's numbers must not follow
    // it, or they could not be read back elsewhere. Where the locale is not installed the test is
    // skipped.
    ScopedLocale locale(CommaLocaleName());
    if (!locale.ok())
        GTEST_SKIP() << "no " << CommaLocaleName() << " locale";
    RoundTripEveryKind();
}

TEST_F(ConstrainNode, KeysAndBothFrameForms)
{
    // Three frames on solid 0, solid 1 and the geometry: more than the older keys can name, so the
    // two forms differ.
    TConstrain c({a, b2, g}, CT_DISCRETE_LINEAR_SPRING, 0, true, false, false, 0.0, nullptr);
    ASSERT_TRUE(c.IsValid());
    XmlNode e = XmlNode::CreateRoot("CONSTRAINT");
    ASSERT_TRUE(c.ToFile(e, "ODE"));
    // Only the leading attributes are checked in order; later ones are looked up by name.
    const std::vector<std::string> expectedOrder = {
        "CT_NAME", "ACTIVE", "VALUE", "ERROR", "FORCE", "TORQUE", "CT_INPUT_FORMULA", "CT_FORMULA",
        "CT_TYPE", "CT_ACTIVE", "CT_MOVE", "CT_ROTATE", "CT_KEEP", "CT_COORD_COUNT", "CT_NUM_COORD",
        "CT_C1_COORD", "CT_O1_COORD", "CT_C2_COORD", "CT_O2_COORD", "CT_O2_DYNA", "CT_COORD_ID[0]",
        "CT_COORD_OBJ_ID[0]", "CT_COORD_OBJ_DYNA[0]"};
    for (size_t i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ(e.Attributes()[i].name, expectedOrder[i]);
    // The older form names the first and the last frame.
    EXPECT_EQ(e.GetAttribute("CT_NUM_COORD"), "2");
    EXPECT_EQ(e.GetAttribute("CT_C2_COORD"), std::to_string(g->GetId()));
    // The last frame lies on a geometry, so the flag that marks a solid is 0.
    EXPECT_EQ(e.GetAttribute("CT_O2_DYNA"), "0");
    EXPECT_EQ(e.GetAttribute("CT_COORD_OBJ_ID[1]"), "1");
    EXPECT_EQ(e.GetAttribute("CT_DATA_COUNT"), "6");
    EXPECT_EQ(e.GetAttribute("ODE_CT_DATA_NAME[0]"), "Kd");
    EXPECT_EQ(e.GetAttribute("ODE_CT_DATA[0]"), "VP_DOUBLE 10");
    EXPECT_EQ(e.GetAttribute("ODE_CT_DATA[3]"), "VP_ENUM 0");

    // The list form wins over the older keys.
    auto back = Read(e);
    // CT_NUM_COORD says 2, yet three frames return. The middle one, b2, stands only in the list
    // form, which proves that this form was read.
    ASSERT_TRUE(back->IsValid());
    EXPECT_EQ(back->GetCoordCount(), 3);
    EXPECT_EQ(back->GetCoord(1), b2);
}

TEST_F(ConstrainNode, OlderForm)
{
    // Frame id 1 on object 0 is a2, which shows that the id and the object are not mixed up.
    auto one = Read(Element({{"CT_TYPE", "2"}, {"CT_NUM_COORD", "1"}, {"CT_C1_COORD", "1"},
                             {"CT_O1_COORD", "0"}}));
    ASSERT_TRUE(one->IsValid());
    EXPECT_EQ(one->GetCoordCount(), 1);
    EXPECT_EQ(one->GetFirstCoord(), a2);

    // The older form has keys for two frames only. A count of 3 reads just the first, although the
    // keys of the second are present.
    auto three = Read(Element({{"CT_TYPE", "2"}, {"CT_NUM_COORD", "3"}, {"CT_C1_COORD", "0"},
                               {"CT_O1_COORD", "0"}, {"CT_C2_COORD", "0"}, {"CT_O2_COORD", "1"}}));
    ASSERT_TRUE(three->IsValid());
    EXPECT_EQ(three->GetCoordCount(), 1);

    // Object 0 and frame 0 are named twice; CT_O2_DYNA = 0 sends the second look-up to the
    // geometries, so it finds g and not a.
    auto onGeometry = Read(Element({{"CT_TYPE", "4"}, {"CT_NUM_COORD", "2"}, {"CT_C1_COORD", "0"},
                                    {"CT_O1_COORD", "0"}, {"CT_C2_COORD", "0"}, {"CT_O2_COORD", "0"},
                                    {"CT_O2_DYNA", "0"}}));
    ASSERT_TRUE(onGeometry->IsValid());
    EXPECT_EQ(onGeometry->GetLastCoord(), g);
}

TEST_F(ConstrainNode, RefusedElements)
{
    // The message needs to be only a part of the logged text, but it must appear at the given
    // level.
    struct Case
    {
        XmlNode element;
        const char* message;
        wxLogLevel level;
    };
    const Case cases[] = {
        {Element({{"CT_TYPE", "1"}}), "Coord number error", wxLOG_Error},
        {ListForm("1", "0", "1", "-2"), "Error reading coord id [-2]", wxLOG_Error},
        {ListForm("1", "-1", "1", "0"), "Error reading object id [-1]", wxLOG_Error},
        // An id beyond int is shown as written, with the key it stands in.
        {ListForm("1", "2147483648", "1", "0"),
         "Error reading object id [2147483648]: CONSTRAINT \"\" at line 0, CT_COORD_OBJ_ID[0]=\"2147483648\"",
         wxLOG_Error},
        {ListForm("1", "7", "1", "0"), "Error reading object: CONSTRAINT \"\" at line 0, CT_COORD_OBJ_ID[0]=\"7\"",
         wxLOG_Error},
        // Every frame on one solid: a ball, springs of both kinds and a force law alike.
        {ListForm("1", "1", "1", "1"), "at line 0 (Ball and socket) joins", wxLOG_Error},
        {ListForm("14", "1", "1", "1"), "to itself: all its frames lie on that object", wxLOG_Error},
        {ListForm("15", "1", "1", "1"), "to itself: all its frames lie on that object", wxLOG_Error},
        {ListForm("22", "1", "1", "1"), "to itself: all its frames lie on that object", wxLOG_Error},
        {ListForm("1", "7", "1", "0"), "Error reading object", wxLOG_Error},
        // Kinds that join two objects, with one frame: a hinge-2, a PU, a double ball, a spring.
        {OneFrame("7"), "CONSTRAINT \"\" at line 0 (Two Hinges) needs two frames", wxLOG_Error},
        {OneFrame("9"), "needs two frames, on the two objects it joins, and has one", wxLOG_Error},
        {OneFrame("10"), "needs two frames, on the two objects it joins, and has one", wxLOG_Error},
        {OneFrame("19"), "needs two frames, on the two objects it joins, and has one", wxLOG_Error},
        {ListForm("1", "0", "1", "9"), "Error reading coord", wxLOG_Error},
        {ListForm("1", "0", "0", "0"), "Error reading coord", wxLOG_Message},
        {Element({{"CT_TYPE", "1"}, {"CT_COORD_COUNT", "2"}, {"CT_COORD_ID[0]", "0"},
                  {"CT_COORD_OBJ_ID[0]", "0"}, {"CT_COORD_OBJ_DYNA[0]", "1"}, {"CT_COORD_ID[1]", "0"},
                  {"CT_COORD_OBJ_ID[1]", "5"}, {"CT_COORD_OBJ_DYNA[1]", "0"}}),
         "Error reading object", wxLOG_Error},
        {Element({{"CT_NUM_COORD", "1"}, {"CT_C1_COORD", "-1"}}), "Error reading coord id", wxLOG_Error},
        {Element({{"CT_NUM_COORD", "1"}, {"CT_C1_COORD", "0"}}), "Error reading object id", wxLOG_Error},
        {Element({{"CT_NUM_COORD", "1"}, {"CT_C1_COORD", "0"}, {"CT_O1_COORD", "4"}}),
         "Error reading object index", wxLOG_Error},
        {Element({{"CT_NUM_COORD", "1"}, {"CT_C1_COORD", "8"}, {"CT_O1_COORD", "0"}}),
         "Error reading coord object", wxLOG_Error},
        {Element({{"CT_NUM_COORD", "2"}, {"CT_C1_COORD", "0"}, {"CT_O1_COORD", "0"}, {"CT_O2_COORD", "1"}}),
         "Error reading coord #2", wxLOG_Error},
        {Element({{"CT_NUM_COORD", "2"}, {"CT_C1_COORD", "0"}, {"CT_O1_COORD", "0"}, {"CT_C2_COORD", "0"}}),
         "Error reading object #2", wxLOG_Error},
        {Element({{"CT_NUM_COORD", "2"}, {"CT_C1_COORD", "0"}, {"CT_O1_COORD", "0"}, {"CT_C2_COORD", "0"},
                  {"CT_O2_COORD", "3"}, {"CT_O2_DYNA", "0"}}),
         "Error reading object index #2", wxLOG_Error},
        {Element({{"CT_NUM_COORD", "2"}, {"CT_C1_COORD", "0"}, {"CT_O1_COORD", "0"}, {"CT_C2_COORD", "6"},
                  {"CT_O2_COORD", "1"}, {"CT_O2_DYNA", "1"}}),
         "Error reading coord #2", wxLOG_Error},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case keeps a message from an earlier one from satisfying this
        // check.
        LogCapture log;
        auto read = Read(c.element);
        EXPECT_FALSE(read->IsValid()) << c.message;
        EXPECT_TRUE(log.Contains(c.message, c.level)) << c.message;
        // The loading state must end on the failing paths too, not just after a successful read.
        EXPECT_FALSE(read->IsLoading());
    }
}

TEST_F(ConstrainNode, FramelessConstraintWritesNothing)
{
    TConstrain empty(nullptr);
    LogCapture log;
    XmlNode e = XmlNode::CreateRoot("CONSTRAINT");
    EXPECT_FALSE(empty.ToFile(e, "ODE"));
    // The check for frames comes before the first attribute is written, so a refused constraint
    // leaves the element untouched.
    EXPECT_EQ(e.GetAttributeCount(), 0);
    EXPECT_TRUE(log.Contains("Invalid constrain", wxLOG_Error));
}

TEST_F(ConstrainNode, ParametersUnderAnotherEnginePrefixAreNotFound)
{
    TConstrain c({a, b}, CT_DISCRETE_LINEAR_SPRING, 0, false, false, true, 0.0, nullptr);
    // 50 differs from the set-up's 10, so the two reads below show whether the stored value or the
    // default was used.
    c.SetDoubleParam(50.0, 0);
    XmlNode e = XmlNode::CreateRoot("CONSTRAINT");
    ASSERT_TRUE(c.ToFile(e, "ODE"));
    EXPECT_DOUBLE_EQ(Read(e, "ODE")->GetParamValue(0), 50.0);
    // With the prefix NONE no ODE_ key matches. The element is still valid, because frames and
    // kind carry no prefix, and the parameters keep what the set-up gave them.
    auto generic = Read(e, "NONE");
    ASSERT_TRUE(generic->IsValid());
    EXPECT_DOUBLE_EQ(generic->GetParamValue(0), 10.0);  // the set-up's value
    EXPECT_DOUBLE_EQ(generic->GetParamValue(2), 1.0);   // Length: the frames' distance
}

TEST_F(ConstrainNode, ParameterRestoring)
{
    // The six slots cover different cases: a good value with a name, text that is no number, a
    // number with a trailing letter, a bool of 2, no keys at all, and a good value without a name.
    XmlNode e = Element({{"CT_TYPE", "20"}, {"CT_KEEP", "1"}, {"CT_COORD_COUNT", "2"},
                         {"CT_COORD_ID[0]", "0"}, {"CT_COORD_OBJ_ID[0]", "0"}, {"CT_COORD_OBJ_DYNA[0]", "1"},
                         {"CT_COORD_ID[1]", "0"}, {"CT_COORD_OBJ_ID[1]", "1"}, {"CT_COORD_OBJ_DYNA[1]", "1"},
                         {"CT_DATA_COUNT", "6"}, {"ODE_CT_DATA_NAME[0]", "Ka"}, {"ODE_CT_DATA[0]", "VF_DOUBLE 2.5"},
                         {"ODE_CT_DATA[1]", "VF_DOUBLE nothing"}, {"ODE_CT_DATA[2]", "VF_INT 3x"},
                         {"ODE_CT_DATA_NAME[3]", "Ka Type"}, {"ODE_CT_DATA[3]", "VF_BOOL 2"},
                         {"ODE_CT_DATA[5]", "VF_DOUBLE 1.23456789"}});
    auto c = Read(e);
    ASSERT_TRUE(c->IsValid());
    constrain_data* p = c->GetParams();
    // Values are read with the VF_ tags and printed with VP_ ones.
    EXPECT_EQ(p[0].ToString(), "VP_DOUBLE 2.5");  // kind 20 keeps every parameter
    EXPECT_EQ(p[1].ToString(), "VP_DOUBLE 0");     // left as the set-up made it
    // "3x" is not accepted as an int, so the slot stays as it was and keeps the set-up's name.
    // Slot 5 differs: its value is good, so its name is replaced as well, by an empty one.
    EXPECT_EQ(p[2].GetName(), "Angle");
    EXPECT_EQ(p[3].GetType(), CT_PARAM_BOOL);
    // Any bool is stored as 0 or 1, so the 2 in the element comes back as 1.
    EXPECT_EQ(p[3].ToString(), "VP_BOOL 1");
    EXPECT_EQ(p[4].GetName(), "Kw Type");
    EXPECT_TRUE(p[5].GetName().empty());  // no name key: the stored name is empty
    EXPECT_DOUBLE_EQ(c->GetParamValue(5), 1.23456789);
}

TEST_F(ConstrainNode, DataCount)
{
    // A null count leaves the key out. Slot 31 is the last of the 32, so reading it shows that the
    // whole table was restored.
    auto element = [](const char* count) {
        XmlNode e = ListForm("1", "0", "1", "0");
        if (count)
            e.AddAttribute("CT_DATA_COUNT", count);
        e.AddAttribute("ODE_CT_DATA[31]", "VF_INT 7");
        return e;
    };
    EXPECT_EQ(Read(element(nullptr))->GetParamCount(), 32);
    LogCapture log;
    auto big = Read(element("1000"));
    ASSERT_TRUE(big->IsValid());
    EXPECT_EQ(big->GetParamCount(), 32);
    // Limiting 1000 to 32 must not drop the values that do fit: the last slot still holds its 7.
    EXPECT_EQ(big->GetParamValue(31), 7.0);
    EXPECT_TRUE(log.Contains("CT_DATA_COUNT", wxLOG_Warning));
    // A negative count is limited at the other end and gives an empty table.
    EXPECT_EQ(Read(element("-3"))->GetParamCount(), 0);

    // The warning names the constraint and the line of its element.
    for (const char* count : {"1000", "-3"})
    {
        SCOPED_TRACE(count);
        const std::string text = std::string("<CONTRAINTS>\n\n<CONTRAINT_0 CT_NAME=\"Knee\" CT_TYPE=\"1\" "
                                             "CT_COORD_COUNT=\"2\" CT_COORD_ID[0]=\"0\" CT_COORD_OBJ_ID[0]=\"0\" "
                                             "CT_COORD_OBJ_DYNA[0]=\"1\" CT_COORD_ID[1]=\"0\" CT_COORD_OBJ_ID[1]=\"1\" "
                                             "CT_COORD_OBJ_DYNA[1]=\"1\" CT_DATA_COUNT=\"") +
                                 count + "\"/>\n</CONTRAINTS>\n";
        const XmlDocument doc = XmlParseString(text);
        ASSERT_TRUE(doc.Ok());
        LogCapture named;
        // The constraint itself is dropped at once; only the warning it logs matters.
        Read(doc.Root().GetChild(0));
        EXPECT_TRUE(named.Contains("Constraint \"Knee #0\" at line 3: CT_DATA_COUNT " + std::string(count) +
                                       " out of range 0 to 32: limited",
                                   wxLOG_Warning))
            << named.Text();
    }
}

TEST_F(ConstrainNode, LoadingPlacesNoBodyButFormulaDecidesActivity)
{
    // The frames are 1 apart and CT_MOVE is set, so a load that placed bodies as a fresh set-up
    // does would shift solid 0 from x = 0 to x = 1.
    XmlNode e = ListForm("1", "0", "1", "0");
    e.AddAttribute("CT_MOVE", "1");
    e.AddAttribute("CT_ACTIVE", "1");
    e.AddAttribute("CT_FORMULA", "time > 1");
    auto c = Read(e);
    ASSERT_TRUE(c->IsValid());
    // CT_ACTIVE is 1, but the formula is false at time 0 and decides.
    EXPECT_FALSE(c->IsActive());
    double p[3];
    model.Solid(0)->GetPositionArray(p);
    EXPECT_EQ(p[0], 0.0);  // the 1.0 gap stays
    // The loaded constraint is attached to its solid although it is inactive.
    EXPECT_EQ(model.Solid(0)->GetConstraintCount(), 1);
}

TEST_F(ConstrainNode, LoadingStillTurnsTheFirstFrame)
{
    // This frame is turned against its solid, unlike a. Its id is asked for rather than written
    // down, so the test does not depend on how many frames SetUp made.
    TCoord* turned = model.SolidCoord(0, 0, 0, 0, 0, 0, 1.0);
    XmlNode e = ListForm("2", "0", "1", std::to_string(turned->GetId()).c_str());
    auto c = Read(e);
    ASSERT_TRUE(c->IsValid());
    const t_quaternion q = turned->GetGlobalQuaternion();
    // A quaternion and its negative describe the same rotation, so the absolute value is taken. A
    // W of 1 means no turn is left: the frame now agrees with the unturned one on solid 1.
    EXPECT_NEAR(std::fabs(q.GetW()), 1.0, 1e-9);
}
