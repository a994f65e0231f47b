// The constraint list: creation by kind, numbering, look-ups, errors, the kinds
// each engine offers, and the CONTRAINTS node.
#include <gtest/gtest.h>

#include "GLCanvas/dvVisibleConstrain.h"
#include "constrain_fixture.h"
#include "engine/dvDynamicsEngine.h"
#include "engine/dvOdeEngine.h"
#include "objects/dvConstrainManager.h"
#include "platform/xml_reader.h"
#include "platform/xml_writer.h"

namespace
{
// These tests drive a constraint list over four solids one unit apart, each with one frame, and
// check what the list reports after adding, removing, selecting, recording and loading. AddBall
// joins two of those frames by index, and most tests build a short chain 0-1, 1-2, 2-3 with it, so
// that neighbouring joints share a solid. Constraints refer to the frames of the shared model, so
// the list is emptied in TearDown while the solids still exist. Node tests save into a MODEL node
// and read it back over the same solids, which lets frames be compared by pointer.
class ConstrainList : public testing::Test
{
protected:
    void SetUp() override
    {
        // Solid i stands at x = i and coords[i] is its frame, so one index serves for both in the
        // tests.
        for (int i = 0; i < 4; ++i)
        {
            model.AddSolid(i, 0, 0);
            coords.push_back(model.SolidCoord(i, 0, 0, 0));
        }
    }
    void TearDown() override { list.Clear(); }

    // With the first flag off, adding the joint does not pull the solids together, so their unit
    // spacing stays.
    bool AddBall(int from, int to) { return list.AddConstrain({coords[from], coords[to]}, CT_BALL, false, false, true); }

    ConstrainModel model;
    std::vector<TCoord*> coords;
    TConstrainManager list;
};

std::vector<int> Range(int first, int last)
{
    std::vector<int> v;
    for (int k = first; k <= last; ++k)
        v.push_back(k);
    return v;
}
} // namespace

TEST_F(ConstrainList, UnknownKindsAreRefused)
{
    // 0 and 33 lie just outside the range of kinds, and 13 is the gap inside it.
    for (int kind : {13, 0, 33})
    {
        // Capturing anew on each pass lets the comparison prove that one refusal prints exactly
        // one message.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(list.AddConstrain({coords[0], coords[1]}, kind, true, false, false));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "<CM> Error : Constraint not implemented  : Unknown\n");
    }
    EXPECT_EQ(list.GetCount(), 0);
    // 18 is created like any kind from 14 to 32.
    EXPECT_TRUE(list.AddConstrain({coords[0], coords[1]}, 18, true, false, true));
    EXPECT_EQ(list.GetConstrain(0)->GetType(), 18);
}

TEST_F(ConstrainList, InvalidSetUpAddsNothing)
{
    // The capture only keeps the refusal's output out of the test log; its text is not checked. A
    // double ball needs two frames and gets one.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(list.AddConstrain({coords[0]}, CT_DOUBLE_BALL, true, false, false));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(ConstrainList, RemovingRenumbers)
{
    ASSERT_TRUE(AddBall(0, 1));
    ASSERT_TRUE(AddBall(1, 2));
    ASSERT_TRUE(AddBall(2, 3));
    // The pointer is taken before the removal, because afterwards position 2 is empty and this
    // constraint stands at 1.
    TVisibleConstrain* third = list.GetConstrain(2);
    list.Remove(list.GetConstrain(1));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(third->GetIndex(), 1);
    // The qualified call asks the base class for its own answer, so the number must be right
    // through both classes after a removal.
    EXPECT_EQ(third->TVisibleObject::GetIndex(), 1);
    EXPECT_EQ(list.FindByIndex(1), third);
    EXPECT_EQ(list.FindByIndex(2), nullptr);
    EXPECT_EQ(list.IndexOf(third), 1);
    // Positions outside 0 to count - 1 give null: here -1, and 2 with two constraints left.
    EXPECT_EQ(list.GetConstrain(-1), nullptr);
    EXPECT_EQ(list.GetConstrain(2), nullptr);

    list.RemoveByCoord(coords[3]);  // the last frame of the former third
    EXPECT_EQ(list.GetCount(), 1);
    // Solid 2 was held by the joints 1-2 and 2-3. Both are gone now, so its count must be back to
    // 0: a removal also detaches the constraint from its solids.
    EXPECT_EQ(model.Solid(2)->GetConstraintCount(), 0);
}

TEST_F(ConstrainList, LookUpsAndSelection)
{
    ASSERT_TRUE(AddBall(0, 1));
    ASSERT_TRUE(AddBall(1, 2));
    EXPECT_EQ(list.FindByCoord(coords[2]), list.GetConstrain(1));
    // The joint was made from solid 0 to solid 1 and is asked for the other way round, so order
    // must not matter. Solids 0 and 2 are linked only through solid 1, which does not count as
    // connected.
    EXPECT_TRUE(list.AreConnected(model.Solid(1), model.Solid(0)));
    EXPECT_FALSE(list.AreConnected(model.Solid(0), model.Solid(2)));
    EXPECT_TRUE(list.HasConstrain(model.Solid(2)));
    EXPECT_FALSE(list.HasConstrain(model.Solid(3)));

    list.GetConstrain(0)->SetForce(1, 2, 3);
    list.GetConstrain(1)->SetForce(1, 0, 0);
    double fx, fy, fz;
    // coords[1] ends the first joint and starts the second, so both forces are added without a
    // change of sign: (1,2,3) + (1,0,0) gives x = 2 and z = 3. The result is the number of joints
    // that contributed.
    EXPECT_EQ(list.GetForceAtCoord(coords[1], fx, fy, fz), 2);
    EXPECT_EQ(fx, 2.0);
    EXPECT_EQ(fz, 3.0);

    // The second argument is the place in the selection, counted from 1, and GetSelected uses the
    // same number.
    list.Select(1, 1);
    EXPECT_EQ(list.GetSelectedCount(), 1);
    EXPECT_EQ(list.GetSelected(1), list.GetConstrain(1));
    EXPECT_EQ(list.RemoveSelected(), 1);
    EXPECT_EQ(list.GetCount(), 1);
    // The selection went with the removed constraint, so a second call finds nothing to remove.
    EXPECT_EQ(list.RemoveSelected(), 0);
}

TEST_F(ConstrainList, ErrorOfTheSelection)
{
    ASSERT_TRUE(AddBall(0, 1));
    ASSERT_TRUE(AddBall(1, 2));
    ASSERT_TRUE(AddBall(2, 3));
    list.GetConstrain(1)->SetError(0.4);
    list.GetConstrain(2)->SetError(0.4);  // a tie keeps the first
    int index;
    EXPECT_EQ(list.GetMaxError(index), 0.4);
    EXPECT_EQ(index, 1);
    list.Select(0, 1);  // its error is 0: the largest is shown
    EXPECT_EQ(list.GetError(), 0.4);
    // A single selected constraint shows its own error once that is not 0, even though 0.4
    // elsewhere is larger.
    list.GetConstrain(0)->SetError(0.1);
    EXPECT_EQ(list.GetError(), 0.1);
    list.Select(1, 2);  // two selected
    EXPECT_EQ(list.GetError(), 0.4);
}

TEST_F(ConstrainList, RecordingAndReplayOfTheList)
{
    ASSERT_TRUE(AddBall(0, 1));
    TVisibleConstrain* c = list.GetConstrain(0);
    list.ResetData();
    c->SetValue(5);
    list.RecordFrame(0.01, 1);
    c->SetValue(6);
    list.RecordFrame(0.02, 2);
    EXPECT_EQ(list.GetLastRecordedFrame(), 2);
    // Frame 3 was never recorded, so the replay stops at the last one, frame 2, whose value is 6.
    list.GoToFrame(0.03, 3);  // beyond the last recorded frame
    EXPECT_EQ(c->GetValue(), 6.0);
    list.GoToFrame(0.01, 1);
    EXPECT_EQ(c->GetValue(), 5.0);

    XmlNode rows = XmlNode::CreateRoot("ROWS");
    EXPECT_TRUE(list.DataToFile(rows));
    // Clearing first ensures that the count comes from the rows. It is 3, one more than the last
    // frame number, 2.
    list.ResetData();
    EXPECT_EQ(list.DataFromFile(rows), 3);
}

TEST_F(ConstrainList, ReinitConnectedFindsSolidsNotGeometryEntries)
{
    ASSERT_TRUE(list.AddConstrain({coords[0], coords[1]}, CT_BALL, true, false, false));
    // Solid 0 is pushed away by hand; reinitialising from solid 1 must bring its frame back onto
    // the one at x = 1.
    model.Solid(0)->SetPosition(-5, 0, 0);
    list.ReinitConnected(model.Solid(1));
    double p[3];
    model.Solid(0)->GetPositionArray(p);
    EXPECT_NEAR(p[0], 1.0, 1e-12);

    model.AddGeometry(0, 0, 0);
    model.Solid(0)->SetPosition(-5, 0, 0);
    // The geometry has index 0, as solid 0 has. If the look-up matched by index alone, the joint
    // would be found and solid 0 would jump from -5 to 1.
    list.ReinitConnected(model.geometries.GetGeometry(0));
    model.Solid(0)->GetPositionArray(p);
    EXPECT_EQ(p[0], -5.0);
}

TEST_F(ConstrainList, KindsOfferedWithoutAnEngine)
{
    // The list starts with a stray entry to show that the call empties it even when it fails.
    std::vector<int> kinds = {99};
    testing::internal::CaptureStdout();
    EXPECT_EQ(list.GetJointTypes(kinds, 2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error : dynamics system not found !!!\n");
    EXPECT_TRUE(kinds.empty());
    // Without an engine, asking for constraint kinds gives 0 as well, but prints nothing.
    testing::internal::CaptureStdout();
    EXPECT_EQ(list.GetConstraintTypes(kinds, 2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(list.GetAllJointTypes(kinds), 12);
    EXPECT_EQ(list.GetAllForceTypes(kinds), 14);
}

TEST(ConstrainKinds, EachEngineOffersItsKinds)
{
    t_dynamics_engine generic;
    t_ode_engine ode;
    // One row holds an engine, the number of frames picked, and the kinds expected in their exact
    // order.
    struct Case
    {
        t_dynamics_engine* engine;
        int frames;
        std::vector<int> joints;
        std::vector<int> constraints;
    };
    std::vector<int> odeTwo = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};
    std::vector<int> odeConstraintsTwo = {16, 17, 19, 20, 25, 26, 27, 28, 29, 30, 31, 32};
    const Case cases[] = {
        {&generic, 1, {}, {21, 22, 23, 24}},
        {&generic, 2, {}, {19, 20, 31, 32}},
        {&generic, 3, {}, {19}},
        {&ode, 1, Range(1, 6), {21, 22, 23, 24}},
        {&ode, 2, odeTwo, odeConstraintsTwo},
        {&ode, 3, {}, {19}},
    };
    for (const Case& c : cases)
    {
        // A new list for each row keeps one engine's state from reaching the next; the engines
        // themselves outlive the lists.
        TConstrainManager list;
        list.SetEngine(c.engine);
        std::vector<int> kinds;
        testing::internal::CaptureStdout();
        EXPECT_EQ(list.GetJointTypes(kinds, c.frames), static_cast<int>(c.joints.size()));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(kinds, c.joints) << c.engine->GetShortName() << " " << c.frames;
        // The same vector is passed again, so the joint kinds from the call above must be
        // replaced, not added to.
        EXPECT_EQ(list.GetConstraintTypes(kinds, c.frames), static_cast<int>(c.constraints.size()));
        EXPECT_EQ(kinds, c.constraints) << c.engine->GetShortName() << " " << c.frames;
    }
}

// --- the CONTRAINTS node -----------------------------------------------------------

TEST_F(ConstrainList, ListNodeRoundTrip)
{
    ASSERT_TRUE(AddBall(0, 1));
    ASSERT_TRUE(list.AddConstrain({coords[1], coords[2]}, CT_DISCRETE_LINEAR_SPRING, false, false, true));
    list.GetConstrain(1)->SetName("spring");
    list.GetConstrain(1)->SetSize(0.2);
    XmlNode modelNode = XmlNode::CreateRoot("MODEL");
    ASSERT_TRUE(list.ToFile(modelNode, "ODE", false));
    XmlNode node = modelNode.GetChild("CONTRAINTS");
    ASSERT_TRUE(node);
    EXPECT_EQ(node.GetAttribute("NUMBER"), "2");
    XmlNode second = node.GetChild("CONSTRAINT", 1);
    EXPECT_EQ(second.GetAttribute("VCT_SIZE"), "0.2");
    EXPECT_TRUE(second.HasAttribute("VO_COLOR[0]"));

    // Going through text and back checks the saved form itself, not just the nodes in memory.
    XmlDocument doc = XmlParseString(XmlToString(modelNode));
    ASSERT_TRUE(doc.Ok());
    TConstrainManager back;
    ASSERT_TRUE(back.FromFile(doc.Root(), &model.solids, &model.geometries, "ODE"));
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetConstrain(1)->GetIndex(), 1);
    // The display name counts from 1, so index 1 shows as #2.
    EXPECT_EQ(back.GetConstrain(1)->GetDisplayName(), "spring #2");
    EXPECT_EQ(back.GetConstrain(1)->GetSize(), 0.2);
    EXPECT_EQ(back.GetConstrain(1)->GetCoord(1), coords[2]);
    back.Clear();
}

TEST_F(ConstrainList, ListNodeCountsElementsNotNumber)
{
    XmlNode modelNode = XmlNode::CreateRoot("MODEL");
    XmlNode node = modelNode.AddChild("CONTRAINTS");
    // NUMBER says 1 but three elements follow; all three must load.
    node.AddAttribute("NUMBER", "1");
    for (int i = 0; i < 3; ++i)
    {
        XmlNode e = node.AddChild("CONSTRAINT");
        TConstrain c({coords[i], coords[i + 1]}, CT_HINGE, i, false, false, true, 0.0, nullptr);
        ASSERT_TRUE(c.ToFile(e, "ODE"));
    }
    ASSERT_TRUE(list.FromFile(modelNode, &model.solids, &model.geometries, "ODE"));
    EXPECT_EQ(list.GetCount(), 3);
    list.Clear();

    // A NUMBER of 0 is obeyed even though the three elements are still there.
    node.AddAttribute("NUMBER", "0");
    ASSERT_TRUE(list.FromFile(modelNode, &model.solids, &model.geometries, "ODE"));
    EXPECT_EQ(list.GetCount(), 0);

    // The node is looked up as CONTRAINTS, the spelling that saving uses, so the regular spelling
    // is not found and loading fails.
    XmlNode misspelt = XmlNode::CreateRoot("MODEL");
    misspelt.AddChild("CONSTRAINTS").AddAttribute("NUMBER", "0");
    EXPECT_FALSE(list.FromFile(misspelt, &model.solids, &model.geometries, "ODE"));
}

TEST_F(ConstrainList, BadElementIsSkippedAndTheRestLoad)
{
    ASSERT_TRUE(AddBall(0, 1));
    ASSERT_TRUE(AddBall(1, 2));
    ASSERT_TRUE(AddBall(2, 3));
    XmlNode modelNode = XmlNode::CreateRoot("MODEL");
    ASSERT_TRUE(list.ToFile(modelNode, "ODE", false));
    list.Clear();
    // The second element names an object that does not exist.
    modelNode.GetChild("CONTRAINTS").GetChild("CONSTRAINT", 1).AddAttribute("CT_COORD_OBJ_ID[0]", "77");

    LogCapture log;
    ASSERT_TRUE(list.FromFile(modelNode, &model.solids, &model.geometries, "ODE"));
    ASSERT_EQ(list.GetCount(), 2);
    // The survivors are numbered without a gap: the third element becomes index 1. The message
    // below still counts elements, so its #1 is the broken one.
    EXPECT_EQ(list.GetConstrain(1)->GetIndex(), 1);
    EXPECT_EQ(list.GetConstrain(1)->GetFirstCoord(), coords[2]);
    EXPECT_TRUE(log.Contains("Error loading constraint #1 (CONSTRAINT at line", wxLOG_Error));
    EXPECT_TRUE(log.Contains("Error reading object: CONSTRAINT", wxLOG_Error));
}

// Many broken elements: the first twenty are named, the rest counted in one line, and
// the good one after them still loads.
TEST_F(ConstrainList, ManyBadElementsGiveABoundedCountOfMessages)
{
    ASSERT_TRUE(AddBall(0, 1));
    XmlNode modelNode = XmlNode::CreateRoot("MODEL");
    ASSERT_TRUE(list.ToFile(modelNode, "ODE", false));
    list.Clear();
    XmlNode group = modelNode.GetChild("CONTRAINTS");
    // The handle is kept after the removal, because its attributes are copied into the last
    // element below.
    const XmlNode good = group.GetChild("CONSTRAINT", 0);
    group.RemoveChild(good);
    for (int i = 0; i < 500; ++i)
    {
        XmlNode bad = group.AddChild("CONSTRAINT");
        bad.AddAttribute("CT_NAME", "broken");
    }
    XmlNode last = group.AddChild("CONSTRAINT");
    for (const XmlAttribute& a : good.Attributes())
        last.AddAttribute(a.name, a.value);

    LogCapture log;
    ASSERT_TRUE(list.FromFile(modelNode, &model.solids, &model.geometries, "ODE"));
    EXPECT_EQ(list.GetCount(), 1);
    const std::string text = log.Text();
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    // Twenty named failures may take more than one line each, plus the summary; 50 leaves room for
    // that but not for 500.
    EXPECT_LE(lines, 50u) << text.substr(0, 2000);
    // Elements count from 0, so #19 is the twentieth and last one named, and 500 - 20 leaves 480
    // for the summary.
    EXPECT_TRUE(log.Contains("Error loading constraint #19 (CONSTRAINT at line", wxLOG_Error));
    EXPECT_FALSE(log.Contains("Error loading constraint #20 "));
    EXPECT_TRUE(log.Contains("480 more constraints could not be loaded", wxLOG_Error));
}

TEST_F(ConstrainList, UnwritableConstraintFailsTheSave)
{
    ASSERT_TRUE(AddBall(0, 1));
    // Add takes a finished constraint, which gets one without any frame into the list.
    list.Add(new TVisibleConstrain({}, CT_BALL, 0, false, false, true, 0.0, nullptr));
    XmlNode modelNode = XmlNode::CreateRoot("MODEL");
    LogCapture log;
    EXPECT_FALSE(list.ToFile(modelNode, "ODE", false));
    XmlNode node = modelNode.GetChild("CONTRAINTS");
    // The failed constraint leaves an empty element behind, which is why the load further down
    // reports #1 and still brings in the first.
    EXPECT_EQ(node.GetChild("CONSTRAINT", 1).GetAttributeCount(), 0);
    EXPECT_TRUE(log.Contains("Error saving constraint #1", wxLOG_Error));

    list.Clear();
    ASSERT_TRUE(list.FromFile(modelNode, &model.solids, &model.geometries, "ODE"));
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_TRUE(log.Contains("Error loading constraint #1", wxLOG_Error));
    EXPECT_TRUE(log.Contains("Coord number error", wxLOG_Error));
}
