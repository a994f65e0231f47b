// IK chains: the building rules, joining and the object list, the CCD solver
// (reaching a target, damping, Euler limits, incomplete chains), the Jacobian
// chain (its tree, every update method, a method that makes no step) and the
// chains' model-file nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/math_constants.h"
#include "objects/dvIKTree.h"
#include "objects/dvObjectLog.h"
#include "objects_fixture.h"
#include "test_ik_chain_fixture.h"

#include "objects/dvOscGeometry.h"

namespace
{

// Exercises the two kinds of IK chain on the geometries and frames of an IkScene. A chain grows in
// a fixed order of base, nodes, effector and target, and results are read back from the frames'
// world positions, so the geometries are the state that chain and test share. Setting the target
// has side effects: an active CCD chain solves at once, while a Jacobian chain gets its joint tree
// then and moves on the next Solve. Limits and damping meant for that first solve are therefore
// set before the target. The last group writes chains to XML nodes and reads them against the same
// geometry list.
TEST(IkChainBuild, RefusesInvalidSteps)
{
    // The scene is declared before the chain, so it is destroyed after it and the frames outlive
    // the chain that points to them. Keep this order in new tests.
    IkScene s;
    TIKCCD chain(kTolerance, kIterations);
    EXPECT_FALSE(chain.SetBase(static_cast<TCoord*>(nullptr)));
    EXPECT_FALSE(chain.CanAddNode(s.N0a(), s.N0b())) << "no base yet";
    ASSERT_TRUE(chain.SetBase(s.Base()));
    EXPECT_FALSE(chain.SetBase(s.N0a())) << "a second base";
    EXPECT_TRUE(chain.IsOpen());
    EXPECT_FALSE(chain.SetEffector(s.Effector())) << "no node yet";
    EXPECT_FALSE(chain.HasNode(s.N0a(), s.N0b()));

    // A node runs from a frame on the chain's last object to a frame on another object. With only
    // the base set, the last object is O0, so N1a on O1 cannot start a node.
    EXPECT_FALSE(chain.AddNode(s.N1a(), s.N1b(), false)) << "first frame not on the base object";
    EXPECT_FALSE(chain.AddNode(s.N0a(), s.Base(), false)) << "both frames on one object";
    ASSERT_TRUE(chain.AddNode(s.N0a(), s.N0b(), false));
    EXPECT_TRUE(chain.HasNode(s.N0b(), s.N0a())) << "stored pairs match in either order";
    EXPECT_FALSE(chain.AddNode(s.N0b(), s.N0a(), false)) << "the same node again";
    // Node 0 has made O1 the last object, so a frame on O0 is no longer a valid start even though
    // it was one for the first node.
    EXPECT_FALSE(chain.CanAddNode(s.N0a(), s.N1b())) << "later nodes start on the last object";
    ASSERT_TRUE(chain.AddNode(s.N1a(), s.N1b(), false));

    EXPECT_FALSE(chain.SetTarget(s.Target())) << "no effector yet";
    EXPECT_FALSE(chain.SetEffector(s.N1a())) << "effector not on the last object";
    ASSERT_TRUE(chain.SetEffector(s.Effector()));
    EXPECT_FALSE(chain.IsOpen());
    // Setting the effector closes the chain. N1b lies on O2, the last object, and Target on a new
    // object, so this pair would fit an open chain.
    EXPECT_FALSE(chain.CanAddNode(s.N1b(), s.Target())) << "closed chain";

    for (TCoord* own : {s.Base(), s.N0a(), s.N1b(), s.Effector()})
        EXPECT_FALSE(chain.SetTarget(own)) << "a frame of the chain as target";
    ASSERT_TRUE(chain.SetTarget(s.Target()));
    EXPECT_FALSE(chain.SetTarget(s.o1->GetCoord(1))) << "a second target";

    EXPECT_EQ(chain.GetNodeCount(), 2);
    // The target's object counts for HasObject, although GetObjects leaves it out and ShiftChain
    // does not move it.
    EXPECT_TRUE(chain.HasObject(s.ot));
    EXPECT_FALSE(chain.HasObject(nullptr));
}

TEST(IkChainBuild, AddNodeMarksJoinsAndReleases)
{
    IkScene s;
    // Open a gap at node 0: O1 sits 0.3 too high.
    const double raised[3] = {0, 0, 0.8};
    // With O1 centred at z 0.8 its lower frame N0b is at 0.8 - 0.5 = 0.3, while N0a is at 0.
    // Joining has to bring O1 down to 0.5.
    s.o1->SetInitialState(raised, nullptr, nullptr, nullptr);
    TIKCCD chain(kTolerance, kIterations);
    ASSERT_TRUE(chain.SetBase(s.Base()));
    // The last argument asks for the join. It moves the object of the second frame, here O1, and
    // leaves the base object where it is.
    ASSERT_TRUE(chain.AddNode(s.N0a(), s.N0b(), true));
    EXPECT_NEAR(Gap(s.N0a(), s.N0b()), 0.0, 1e-12);
    double initial[3];
    s.o1->GetInitialState(initial, nullptr, nullptr, nullptr);
    EXPECT_NEAR(initial[2], 0.5, 1e-12) << "the joined position is the new initial state";
    EXPECT_NEAR(s.o1->GetDisplayPosition()[2], 0.5, 1e-12);
    // No join is needed here: with O1 back at 0.5, N1a is at z 1.0, the same height as N1b at 1.5
    // - 0.5.
    ASSERT_TRUE(chain.AddNode(s.N1a(), s.N1b(), false));
    EXPECT_EQ(s.o0->GetGeoType(), GEO_TYPE_IK);
    EXPECT_EQ(s.o2->GetGeoType(), GEO_TYPE_IK);

    // A new node has no limits and no damping.
    EXPECT_FALSE(chain.HasLimits(0));
    EXPECT_FALSE(chain.HasDamping(0));
    // The chain has nodes 0 and 1, so 2 is the first index past the end. It gives false instead of
    // reading a node.
    EXPECT_FALSE(chain.HasLimits(2)) << "index out of range";
    // One bound moved inside +-2 pi is enough to count as a limit. The other two angles keep the
    // full range and the maximum is untouched.
    chain.SetMinRotation(1, -kTwoPi, -1.0, -kTwoPi);
    EXPECT_TRUE(chain.HasLimits(1));

    // Releasing gives every object back its own kind, the last one too.
    chain.ReleaseObjects();
    for (TGeometry* o : {s.o0, s.o1, s.o2})
        EXPECT_EQ(o->GetGeoType(), GEO_TYPE_NONE);
}

TEST(IkChainBuild, AnIKDrivenOscGeometryKeepsItsKindInTheFileAndAfterRelease)
{
    // Being IK-driven is a state laid over the geometry's own kind. GetGeoType reports the driven
    // state, but ToFile writes the own kind, so saving during IK does not lose it, and
    // SetGeoTypeUser lets it show again.
    TOscGeometry osc;
    osc.SetGeoTypeIK();
    EXPECT_EQ(osc.GetGeoType(), GEO_TYPE_IK) << "the pages and the list see it IK-driven";
    XmlNode node = XmlNode::CreateRoot("GEO");
    ASSERT_TRUE(osc.ToFile(node, true));
    EXPECT_EQ(node.GetAttribute("GEO_TYPE"), std::to_string(GEO_TYPE_OSC)) << "the file keeps its input";
    osc.SetGeoTypeUser();
    EXPECT_EQ(osc.GetGeoType(), GEO_TYPE_OSC);
}

TEST(IkChainBuild, ObjectsAndShift)
{
    IkScene s;
    TIKCCD chain(kTolerance, kIterations);
    ASSERT_TRUE(chain.SetBase(s.Base()));
    ASSERT_TRUE(chain.AddNode(s.N0a(), s.N0b(), false));
    std::vector<TGeometry*> objects;
    EXPECT_EQ(chain.GetObjects(objects, false), 1);
    EXPECT_EQ(objects, std::vector<TGeometry*>({s.o1}));
    // The same vector is passed again and ends up with exactly two entries, so GetObjects replaces
    // the old contents instead of appending. The flag adds the base object, and it comes first.
    EXPECT_EQ(chain.GetObjects(objects, true), 2);
    EXPECT_EQ(objects, std::vector<TGeometry*>({s.o0, s.o1}));
    // A node's object is the one its second frame sits on, so node 0 gives O1. An index past the
    // last node gives a null pointer, which callers have to check for.
    EXPECT_EQ(chain.GetNodeObject(0), s.o1);
    EXPECT_EQ(chain.GetNodeObject(1), nullptr);

    const double point[3] = {1, 2, 3};
    // The base frame is at the origin, so the shift is (0,0,0) - (1,2,3) = (-1,-2,-3). O0 goes to
    // x -1 and O1 from z 0.5 to -2.5, which puts the given point at the chain's new origin.
    chain.ShiftChain(point);
    // The base frame's object and the rest move by base - point.
    EXPECT_NEAR(s.o0->GetPositionValue()[0], -1.0, 1e-12);
    EXPECT_NEAR(s.o1->GetPositionValue()[2], 0.5 - 3.0, 1e-12);
    EXPECT_NEAR(s.ot->GetPositionValue()[0], 0.9, 1e-12) << "the target is not part of the chain";
}

// ---------------------------------------------------------------- CCD

// A joint is skipped only when its turn would move the effector by a small share
// of the tolerance, so CCD reaches a fine tolerance.
constexpr double kCcdTolerance = kTolerance;

TEST(IkChainCcd, ReachesReachableTarget)
{
    IkScene s;
    TIKCCD chain(kCcdTolerance, kIterations);
    s.Build(chain);  // SetTarget solves once
    // The target lies sqrt(0.81 + 1.69) = 1.58 from the base, within the arm's reach of 2, so the
    // tolerance can be met. The reported error must also equal the gap measured on the frames, or
    // it would describe an older pose.
    const double error = chain.GetCurrentError();
    EXPECT_LE(error, kCcdTolerance);
    EXPECT_NEAR(Gap(s.Effector(), s.Target()), error, 1e-9);
    // The links stay joined and keep their length.
    EXPECT_NEAR(Gap(s.N0a(), s.N0b()), 0.0, 1e-9);
    EXPECT_NEAR(Gap(s.N1a(), s.N1b()), 0.0, 1e-9);
    EXPECT_NEAR(Gap(s.N1b(), s.Effector()), 1.0, 1e-9);
    // Rotations about the plane's normal keep the arm in the XZ plane.
    EXPECT_NEAR(WorldOf(s.N1b())[1], 0.0, 1e-9);
    // Drawing reads the display poses, refreshed at the end of the solve.
    EXPECT_NEAR((s.o2->GetDisplayPosition() - s.o2->GetPositionValue()).Length(), 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(chain.GetTime(), 0.0);

    // Moving the target: the next solve follows it.
    s.ot->SetPosition(-0.5, 0, 1.4);
    EXPECT_LE(chain.Solve(0.5, 7), kCcdTolerance);
    EXPECT_NEAR(Gap(s.Effector(), s.Target()), chain.GetCurrentError(), 1e-9);
    EXPECT_DOUBLE_EQ(chain.GetTime(), 0.5);
    EXPECT_EQ(chain.GetFrame(), 7);
}

TEST(IkChainCcd, EffectorWithinToleranceTurnsNothing)
{
    IkScene s;
    // The target is 0.001 from the tip at (0,0,2), well under the tolerance of 0.02. The solve
    // must report that distance, not zero, and leave the tip at x 0.
    s.ot->SetPosition(0.001, 0, 2);
    TIKCCD chain(0.02, kIterations);
    s.Build(chain);
    EXPECT_NEAR(chain.GetCurrentError(), 0.001, 1e-12);
    EXPECT_NEAR(WorldOf(s.Effector())[0], 0.0, 1e-12);
}

TEST(IkChainCcd, IncompleteOrInactiveChainMovesNothing)
{
    IkScene s;
    TIKCCD open(kTolerance, kIterations);
    s.Build(open, false);
    s.o2->SetPosition(3, 3, 3);  // a gap that a solve would join
    // A Solve that is not carried out returns 0.0, the same value as a perfect hit. Callers cannot
    // tell the two apart by the result alone, so the test also checks that O2 stayed put.
    EXPECT_EQ(open.Solve(1.0, 1), 0.0);
    EXPECT_NEAR(s.o2->GetPositionValue()[0], 3.0, 1e-12) << "no join without a target";

    IkScene t;
    TIKCCD inactive(kTolerance, kIterations);
    // Switched off before Build, because Build sets the target and an active chain would turn the
    // arm there, before the reference position is taken.
    inactive.SetActive(false);
    t.Build(inactive);
    const t_vector3 before = WorldOf(t.Effector());
    EXPECT_EQ(inactive.Solve(1.0, 1), 0.0);
    EXPECT_NEAR((WorldOf(t.Effector()) - before).Length(), 0.0, 1e-12);
}

TEST(IkChainCcd, DampingCapsEachTurn)
{
    IkScene s;
    TIKCCD chain(kTolerance, 1);
    // Build stops before the target so that the damping is already in force when SetTarget runs
    // its solve. With the target set here, the undamped arm would move at once.
    s.Build(chain, false);
    // Damping on with value 0 at both joints: nothing turns.
    chain.SetUseDamping(0, true);
    chain.SetUseDamping(1, true);
    ASSERT_TRUE(chain.SetTarget(s.Target()));
    EXPECT_NEAR(WorldOf(s.Effector())[2], 2.0, 1e-12);

    // A cap of 0.01 rad per step: one sweep turns the arm tip by a little only.
    chain.SetDampValue(0, 0.01);
    chain.SetDampValue(1, 0.01);
    const double before = Gap(s.Effector(), s.Target());
    chain.Solve(0, 0);
    const double moved = (WorldOf(s.Effector()) - t_vector3(0, 0, 2)).Length();
    EXPECT_GT(moved, 0.0);
    // The tip is 2 from joint 0 and 1 from joint 1. Taking the larger radius for both gives 2 *
    // 0.01 * 2 = 0.04, compared with a gap to the target of about 1.14.
    EXPECT_LT(moved, 2 * 0.01 * 2.0 + 1e-9) << "two joints, at most 0.01 rad each, radius <= 2";
    EXPECT_LT(Gap(s.Effector(), s.Target()), before);
    // The error reported is the one after the last turn.
    EXPECT_NEAR(chain.GetCurrentError(), Gap(s.Effector(), s.Target()), 1e-12);
}

TEST(IkChainCcd, EulerLimitsClampTheRelativeTurn)
{
    IkScene s;
    TIKCCD chain(kTolerance, kIterations);
    s.Build(chain, false);
    // Node 1 may bend at most 0.2 rad about Y relative to O1; the restriction
    // switch stays off, the limits act anyway.
    const double limit = 0.2;
    // Bounds of +-2 pi leave the first and third angles as free as on a new node, so only the bend
    // about Y is limited. Both bounds must be in place before SetTarget, which solves.
    chain.SetMinRotation(1, -kTwoPi, -limit, -kTwoPi);
    chain.SetMaxRotation(1, kTwoPi, limit, kTwoPi);
    ASSERT_TRUE(chain.SetTarget(s.Target()));
    // The limit applies to O2's turn as seen from O1, not to its world rotation. The inverse of
    // O1's rotation takes out what O2 gets from turning along with O1.
    t_quaternion rel = s.o1->GetQuaternionValue().Inverse() * s.o2->GetQuaternionValue();
    t_vector3 angles;
    rel.GetEulerAngles(angles);
    EXPECT_LE(std::fabs(angles[1]), limit + 1e-9);
    // The target needs more bend than that, so the tolerance is not reached.
    EXPECT_GT(chain.GetCurrentError(), kTolerance);
    EXPECT_NEAR(Gap(s.N1a(), s.N1b()), 0.0, 1e-9);
}

TEST(IkChainCcd, IterationLimitBelowOneStillSteps)
{
    IkScene s;
    // An iteration limit of 0 is accepted and still gives one step. That step goes to the joint
    // nearest the tip, so a chain with too low a limit moves only its last link.
    TIKCCD chain(kTolerance, 0);
    s.Build(chain);
    // One step turns the last joint only: O1 keeps its pose.
    EXPECT_NEAR(s.o1->GetPositionValue()[2], 0.5, 1e-12);
    // Turning O2 about (0,0,1) straight towards the target would put the tip at x 0.9 / 0.949 =
    // 0.95, so 0.1 is a loose bound that only proves a real turn.
    EXPECT_GT(std::fabs(WorldOf(s.Effector())[0]), 0.1);
    EXPECT_NEAR(chain.GetCurrentError(), Gap(s.Effector(), s.Target()), 1e-12) << "after the turn";
}

// ---------------------------------------------------------------- Jacobian

TEST(IkChainJacobian, TreeOfAOneNodeChain)
{
    IkScene s;
    TIKJacobian chain(kTolerance, kIterations);
    ASSERT_TRUE(chain.SetBase(s.Base()));
    ASSERT_TRUE(chain.AddNode(s.N0a(), s.N0b(), true));
    // BuildTree needs both ends and reports failure without them. SetTarget below is the call that
    // leaves a tree behind, so no separate BuildTree is needed.
    EXPECT_FALSE(chain.BuildTree()) << "no effector, no target";
    ASSERT_TRUE(chain.SetEffector(s.N1a()));
    EXPECT_FALSE(chain.HasTree());
    ASSERT_TRUE(chain.SetTarget(s.Target()));
    ASSERT_TRUE(chain.HasTree());
    // One node gives three joints at the base, two at the node and the effector, 3 + 2 + 1 = 6.
    // The assert stops the test before the loop indexes a shorter tree.
    ASSERT_EQ(chain.GetTreeNodeCount(), 6);
    const IkVector3 axes[6] = {IkVector3::UnitY, IkVector3::UnitX, IkVector3::UnitZ,
                               IkVector3::UnitY, IkVector3::UnitX, IkVector3::Zero};
    for (int i = 0; i < 6; ++i)
    {
        const IkNode* n = chain.GetTreeNode(i);
        EXPECT_EQ(n->IsEffector(), i == 5) << i;
        EXPECT_NEAR((n->GetAxis() - axes[i]).Norm(), 0.0, 1e-12) << i;
        // The tree is a single line in which each entry hangs on the one before it. The effector
        // comes last with a zero axis, since it does not turn.
        EXPECT_EQ(n->GetParent(), i == 0 ? nullptr : chain.GetTreeNode(i - 1)) << i;
    }
    // N1a sits 0.5 above the centre of O1, which is at z 0.5, so the attach point is at 1.0 in
    // world coordinates.
    EXPECT_NEAR(chain.GetTreeNode(5)->GetAttach().z, 1.0, 1e-12) << "the effector frame";
}

// The parameter is the update method number handed to SetMethod, so each method runs as a test
// case of its own and a failure names it.
class IkChainJacobianMethod : public ::testing::TestWithParam<int>
{
};

TEST_P(IkChainJacobianMethod, ReachesReachableTarget)
{
    IkScene s;
    TIKJacobian chain(kTolerance, kIterations);
    chain.SetMethod(GetParam());
    ASSERT_EQ(chain.GetMethod(), GetParam());
    s.Build(chain);
    // Angles persist between solves: a few solves finish what one began.
    double error = 1.0;
    // The starting error of 1.0 makes the loop run at least once. Up to 40 solves of at most 50
    // iterations give slow methods 2000 steps, and 1e-3 is looser than the chain's own tolerance
    // of 1e-4.
    for (int k = 0; k < 40 && error > 1e-3; ++k)
        error = chain.Solve(k * 0.01, k);
    EXPECT_LE(error, 1e-3);
    // The segments are placed between their joints, Z along the link, so the
    // frames on the links' Z axes follow the tree.
    EXPECT_NEAR(Gap(s.Effector(), s.Target()), error, 1e-6);
    EXPECT_NEAR(Gap(s.N1a(), s.N1b()), 0.0, 1e-6);
    EXPECT_NEAR(Gap(s.Base(), s.N0b()), 0.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(AllMethods, IkChainJacobianMethod, ::testing::Values(1, 2, 3, 4));

TEST(IkChainJacobian, MethodOutsideRangeMakesNoStep)
{
    IkScene s;
    TIKJacobian chain(kTolerance, kIterations);
    chain.SetMethod(7);
    EXPECT_EQ(chain.GetMethod(), 1) << "the setter takes 1 to 4 only";

    // A file may store any number; it is kept and makes no step.
    XmlNode node = XmlNode::CreateRoot("IK");
    s.Build(chain);
    ASSERT_TRUE(chain.ToFile(node));
    // This replaces the method number that ToFile wrote. Reading takes the value as it is, whereas
    // the setter ignores numbers outside 1 to 4, so a loaded chain can hold a method the setter
    // would refuse.
    node.AddAttribute("IK_UPDATE_MODE", "9");
    TIKJacobian loaded(kTolerance, kIterations);
    ASSERT_TRUE(loaded.FromFile(node, &s.list));
    EXPECT_EQ(loaded.GetMethod(), 9);
    // Taken after loading, because building and reading a chain may join its nodes. Only the two
    // solves lie between this position and the comparison.
    const t_vector3 first = s.o2->GetPositionValue();
    loaded.Solve(0.1, 1);
    loaded.Solve(0.2, 2);
    EXPECT_NEAR((s.o2->GetPositionValue() - first).Length(), 0.0, 1e-12);
}

TEST(IkChainJacobian, RejoiningReturnsToTheBuildingLayout)
{
    IkScene s;
    TIKJacobian chain(kTolerance, kIterations);
    s.Build(chain);
    EXPECT_NEAR(WorldOf(s.Effector())[0], 0.0, 1e-12) << "the first solve ran before the tree existed";
    chain.Solve(0, 0);
    ASSERT_GT(std::fabs(WorldOf(s.Effector())[0]), 0.1) << "the solve moved the arm";
    chain.SetActive(false);
    EXPECT_EQ(chain.Solve(0, 0), 0.0);
    chain.SetActive(true);
    // The tree's joint angles carry over from solve to solve, so joining must also put them back
    // to zero. Otherwise the next solve would start from the bent pose.
    chain.JoinNodes();
    chain.SetMethod(3);
    chain.SetMaxIteration(1);
    // With the target on the straight arm's tip, a tree put back to zero has no error left to work
    // on. One iteration then has to show the building layout, and leftover bend would appear as a
    // tip off (0,0,2).
    s.ot->SetPosition(0, 0, 2);  // the arm's building-time tip
    chain.Solve(0, 0);
    EXPECT_NEAR((WorldOf(s.Effector()) - t_vector3(0, 0, 2)).Length(), 0.0, 1e-6);
}

TEST(IkChainJacobian, ChainComingBackToAnObject)
{
    // O0 -> O1 -> O2 -> O1 -> O2: four nodes but two distinct segment objects.
    IkScene s;
    TIKJacobian chain(kTolerance, kIterations);
    ASSERT_TRUE(chain.SetBase(s.Base()));
    ASSERT_TRUE(chain.AddNode(s.N0a(), s.N0b(), true));
    ASSERT_TRUE(chain.AddNode(s.N1a(), s.N1b(), true));
    // AddNewCoordXYZ returns the id of the new frame, which GetCoordById turns into the pointer
    // that the chain calls take.
    auto frame = [](TGeometry* o, double x) { return o->GetCoordById(o->AddNewCoordXYZ(x, 0, 0, 0, 0, 0)); };
    TCoord* back = frame(s.o1, 0.2);
    // Not joined, since joining moves the second frame's object. That is O1 here, which node 0 has
    // already placed.
    ASSERT_TRUE(chain.AddNode(s.Effector(), back, false));
    ASSERT_TRUE(chain.AddNode(frame(s.o1, 0.3), frame(s.o2, 0.1), false));
    ASSERT_TRUE(chain.SetEffector(frame(s.o2, 0.4)));
    ASSERT_TRUE(chain.SetTarget(s.Target()));
    std::vector<TGeometry*> objects;
    // O1 and O2 each serve two nodes but are listed once, so code must not use the node count as
    // the number of objects.
    EXPECT_EQ(chain.GetObjects(objects, false), 2);
    // The added frames do not form a consistent arm, so no target error is expected. The solve
    // only has to cope with repeated objects and return a finite number.
    EXPECT_TRUE(std::isfinite(chain.Solve(0, 0)));
}

// ---------------------------------------------------------------- model-file nodes

TEST(IkChainNode, CcdRoundTrip)
{
    IkScene s;
    TIKCCD chain(kTolerance, 33);
    s.Build(chain, false);
    chain.SetId(4);
    chain.SetVisible(false);
    chain.SetNodeSize(0.2);
    chain.SetNodeSize(-1);  // ignored
    chain.SetColor(0.25f, 0.5f, 0.75f, 0.9f);
    chain.SetUseDamping(0, true);
    chain.SetDampValue(0, 0.125);
    chain.SetUseRestriction(1, true);
    chain.SetMaxRotation(1, 0.5, 0.25, 2.0);
    chain.SetActive(false);  // keeps SetTarget's solve from moving the arm
    ASSERT_TRUE(chain.SetTarget(s.Target()));

    XmlNode node = XmlNode::CreateRoot("IK");
    ASSERT_TRUE(chain.ToFile(node));
    EXPECT_EQ(node.GetAttribute("IK_SEG_TYPE"), "IK_CCD");
    EXPECT_EQ(node.GetAttribute("m_rx_min[0]"), "-6.283185307179586");
    // OT is the fourth geometry added to the list, and ids count from 0.
    EXPECT_EQ(node.GetAttribute("target_o.id"), "3");
    EXPECT_FALSE(chain.ToFile(XmlNode()));

    // Built with a tolerance and an iteration limit unlike the saved ones, so the matches below
    // can only come from the file.
    TIKCCD loaded(1.0, 1);
    ASSERT_TRUE(loaded.FromFile(node, &s.list));
    EXPECT_EQ(loaded.GetId(), 4);
    EXPECT_EQ(loaded.GetMaxIteration(), 33);
    EXPECT_DOUBLE_EQ(loaded.GetMaxError(), kTolerance);
    EXPECT_FALSE(loaded.IsVisible());
    EXPECT_FALSE(loaded.IsActive());
    EXPECT_NEAR(loaded.GetNodeSize(), 0.2, 1e-6);
    EXPECT_FLOAT_EQ(loaded.GetColor()[2], 0.75f);
    EXPECT_FLOAT_EQ(loaded.GetColor()[3], 0.5f) << "alpha is not stored";
    EXPECT_EQ(loaded.GetBase(), s.Base());
    EXPECT_EQ(loaded.GetNodeFirst(1), s.N1a());
    EXPECT_EQ(loaded.GetNodeSecond(1), s.N1b());
    EXPECT_EQ(loaded.GetEffector(), s.Effector());
    EXPECT_EQ(loaded.GetTarget(), s.Target());
    EXPECT_TRUE(loaded.GetUseDamping(0));
    EXPECT_DOUBLE_EQ(loaded.GetDampValue(0), 0.125);
    EXPECT_TRUE(loaded.GetUseRestriction(1));
    EXPECT_FALSE(loaded.HasLimits(0)) << "+-6.28319 lies outside +-2 pi";
    double rx, ry, rz;
    loaded.GetMaxRotation(1, rx, ry, rz);
    EXPECT_DOUBLE_EQ(ry, 0.25);
}

TEST(IkChainNode, JacobianRoundTrip)
{
    IkScene s;
    TIKJacobian chain(kTolerance, kIterations);
    chain.SetMethod(4);
    chain.SetUseTarget(true);
    s.Build(chain);
    XmlNode node = XmlNode::CreateRoot("IK");
    ASSERT_TRUE(chain.ToFile(node));
    EXPECT_FALSE(node.HasAttribute("m_r_daming[0]")) << "the Jacobian chain keeps no node values";
    TIKJacobian loaded(kTolerance, kIterations);
    ASSERT_TRUE(loaded.FromFile(node, &s.list));
    EXPECT_EQ(loaded.GetTypeName(), "IK_JACOBIAN");
    EXPECT_EQ(loaded.GetType(), IK_KIND_JACOBIAN);
    EXPECT_EQ(loaded.GetMethod(), 4);
    EXPECT_TRUE(loaded.GetUseTarget());
    // Reading a complete chain leaves it with its tree, ready for Solve without another SetTarget.
    EXPECT_TRUE(loaded.HasTree());
}

TEST(IkChainNode, ReadingEdgeCases)
{
    IkScene s;
    // Builds an IK element holding just the type and the given attributes, so each case controls
    // exactly which ids are present.
    auto element = [](std::initializer_list<std::pair<const char*, const char*>> attrs) {
        XmlNode n = XmlNode::CreateRoot("IK");
        n.AddAttribute("IK_SEG_TYPE", "IK_CCD");
        for (const auto& a : attrs)
            n.AddAttribute(a.first, a.second);
        return n;
    };
    {
        // An unfinished chain of a base and no node comes back open, as saved.
        TIKCCD chain(kTolerance, kIterations);
        EXPECT_TRUE(chain.FromFile(element({{"IK_SEG_LINKS", "0"}, {"first_c.id", "0"}, {"first_o.id", "0"}}),
                                   &s.list));
        EXPECT_EQ(chain.GetBase(), s.Base());
        EXPECT_TRUE(chain.IsOpen());
        XmlNode again = XmlNode::CreateRoot("IK");
        ASSERT_TRUE(chain.ToFile(again));
        TIKCCD back(kTolerance, kIterations);
        ASSERT_TRUE(back.FromFile(again, &s.list));
        EXPECT_EQ(back.GetBase(), s.Base());
    }
    {
        // A chain whose second node fails gives back the objects its first marked.
        CaptureLog log;
        TIKCCD chain(kTolerance, kIterations);
        // Node 0 is complete and marks O0 and O1 as IK-driven. Node 1 asks for frame 5 on O2,
        // which has only frames 0 and 1, so reading fails halfway and the marks must be undone.
        EXPECT_FALSE(chain.FromFile(element({{"IK_SEG_LINKS", "2"}, {"first_c.id", "0"}, {"first_o.id", "0"},
                                             {"c1[0].id", "1"}, {"o1[0].id", "0"}, {"c2[0].id", "0"},
                                             {"o2[0].id", "1"}, {"c1[1].id", "1"}, {"o1[1].id", "1"},
                                             {"c2[1].id", "5"}, {"o2[1].id", "2"}}),
                                    &s.list));
        EXPECT_EQ(s.o0->GetGeoType(), GEO_TYPE_NONE);
        EXPECT_EQ(s.o1->GetGeoType(), GEO_TYPE_NONE);
        ASSERT_FALSE(log.entries.empty());
        EXPECT_EQ(log.entries.back().level, wxLOG_Warning);
    }
    {
        // Missing per-node ids bind no frame: the chain is refused with a warning
        // naming what is missing.
        CaptureLog log;
        TIKCCD chain(kTolerance, kIterations);
        EXPECT_FALSE(chain.FromFile(element({{"IK_SEG_LINKS", "1"}, {"first_c.id", "0"}, {"first_o.id", "0"},
                                             {"c2[0].id", "0"}, {"o2[0].id", "1"}}),
                                    &s.list));
        EXPECT_EQ(chain.GetNodeCount(), 0);
        // Exactly one entry is expected: a single warning for the refused chain, not one for each
        // missing id.
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_NE(log.entries[0].text.find("c1[0].id"), std::string::npos) << log.entries[0].text;
    }
    struct Refused
    {
        const char* why;
        // The list's backing array lives as long as the refused array only because both are
        // initialised in one declaration. A Refused returned from a function would be left with a
        // dangling list.
        std::initializer_list<std::pair<const char*, const char*>> attrs;
    };
    const Refused refused[] = {
        {"no base", {{"IK_SEG_LINKS", "1"}}},
        {"unknown base object",
         {{"IK_SEG_LINKS", "1"}, {"first_c.id", "0"}, {"first_o.id", "9"}}},
        {"node frame that no geometry has",
         {{"IK_SEG_LINKS", "1"}, {"first_c.id", "0"}, {"first_o.id", "0"},
          {"c2[0].id", "7"}, {"o2[0].id", "1"}}},
        {"more links than resolve",
         {{"IK_SEG_LINKS", "2000000000"}, {"first_c.id", "0"}, {"first_o.id", "0"},
          {"c2[0].id", "0"}, {"o2[0].id", "1"}}},
        {"effector on another object",
         {{"IK_SEG_LINKS", "1"}, {"first_c.id", "0"}, {"first_o.id", "0"},
          {"c2[0].id", "0"}, {"o2[0].id", "1"}, {"last_c.id", "0"}, {"last_o.id", "3"}}},
    };
    for (const Refused& r : refused)
    {
        TIKCCD chain(kTolerance, kIterations);
        EXPECT_FALSE(chain.FromFile(element(r.attrs), &s.list)) << r.why;
    }

    CaptureLog log;
    TIKCCD dynamic(kTolerance, kIterations);
    // A dynamic chain is turned down before its links matter: the element has no base or nodes,
    // yet the one entry logged is this error and not a warning about ids.
    EXPECT_FALSE(dynamic.FromFile(element({{"IK_SEG_DYNA", "1"}}), &s.list));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text, "Not implemented yet!");
    EXPECT_EQ(log.entries[0].level, wxLOG_Error);
    EXPECT_FALSE(dynamic.FromFile(XmlNode(), &s.list));
    EXPECT_FALSE(dynamic.FromFile(element({}), nullptr));
}
}
