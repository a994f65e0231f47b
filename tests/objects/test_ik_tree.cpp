// IK joint tree: numbering, pre-order walks and forward kinematics of planar
// arms against their closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "math/math_constants.h"
#include "objects/dvIKTree.h"

namespace
{
// Owns the nodes of one tree, as the chain code does.
struct TreeFixture
{
    IkTree tree;
    // Each node has its own allocation, so the pointers Make returns stay valid while the vector
    // grows. Members are destroyed in reverse order, so the nodes go before the tree.
    std::vector<std::unique_ptr<IkNode>> nodes;

    IkNode* Make(const IkVector3& at, const IkVector3& axis, int purpose)
    {
        // Points are absolute positions with all angles at zero, not offsets from a parent. Making
        // a node does not insert it; the caller does that, and the order of insertion decides its
        // number.
        nodes.push_back(std::make_unique<IkNode>(at, axis, 0.1, purpose, -kPi, kPi, 0.0));
        return nodes.back().get();
    }
    // A path of joints about Z at the given points, ending in an effector.
    IkNode* PlanarArm(const std::vector<IkVector3>& joints, const IkVector3& tip)
    {
        IkNode* prev = nullptr;
        for (const IkVector3& p : joints)
        {
            IkNode* n = Make(p, IkVector3::UnitZ, IkNode::kJoint);
            // The first joint becomes the root and each later one the child of the joint before
            // it. At least one joint is needed, or the effector would have no parent to go under.
            prev ? tree.InsertChild(prev, n) : tree.InsertRoot(n);
            prev = n;
        }
        IkNode* e = Make(tip, IkVector3::Zero, IkNode::kEffector);
        tree.InsertChild(prev, e);
        return e;
    }
};

void ExpectVectorNear(const IkVector3& a, const IkVector3& b, double tol = 1e-12)
{
    // A tolerance of 0.0 turns these into checks for equality.
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
}  // namespace

TEST(IkTree, NumbersFollowInsertionOrderAndWalksArePreOrder)
{
    TreeFixture f;
    IkNode* j0 = f.Make({0, 0, 0}, IkVector3::UnitZ, IkNode::kJoint);
    IkNode* j1 = f.Make({1, 0, 0}, IkVector3::UnitZ, IkNode::kJoint);
    IkNode* e0 = f.Make({2, 0, 0}, IkVector3::Zero, IkNode::kEffector);
    IkNode* j2 = f.Make({0, 1, 0}, IkVector3::UnitX, IkNode::kJoint);
    IkNode* e1 = f.Make({0, 2, 0}, IkVector3::Zero, IkNode::kEffector);
    f.tree.InsertRoot(j0);
    f.tree.InsertChild(j0, j1);
    f.tree.InsertChild(j1, e0);
    // j2 becomes a child of j0, the parent of j1, and not of j1 itself.
    f.tree.InsertSibling(j1, j2);  // a second branch under the root
    f.tree.InsertChild(j2, e1);

    // Joints and effectors are counted apart, and a node has -1 for the kind it is not: j2, the
    // fourth node inserted, is joint 2 and effector -1.
    const int joints[] = {0, 1, -1, 2, -1};
    const int effectors[] = {-1, -1, 0, -1, 1};
    // In this tree the order of insertion is also the pre-order, so one array serves both checks.
    const IkNode* order[] = {j0, j1, e0, j2, e1};
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ(order[k]->GetJointNumber(), joints[k]) << k;
        EXPECT_EQ(order[k]->GetEffectorNumber(), effectors[k]) << k;
    }
    EXPECT_EQ(f.tree.GetNodeCount(), 5);
    EXPECT_EQ(f.tree.GetJointCount(), 3);
    EXPECT_EQ(f.tree.GetEffectorCount(), 2);

    // Pre-order: the leaf e0 continues at its parent's sibling j2.
    const IkNode* n = f.tree.GetRoot();
    for (const IkNode* expected : order)
    {
        EXPECT_EQ(n, expected);
        n = f.tree.NextNode(n);
    }
    EXPECT_EQ(n, nullptr);

    // Measured from the parent j0 at the origin; taken from the sibling j1 at (1, 0, 0) it would
    // be (-1, 1, 0).
    ExpectVectorNear(j2->GetRelativePosition(), IkVector3(0, 1, 0), 0.0);
    EXPECT_EQ(f.tree.ParentOf(j2), j0);
    EXPECT_EQ(f.tree.FindJoint(2), j2);
    EXPECT_EQ(f.tree.FindJoint(7), nullptr);
    EXPECT_EQ(f.tree.FindEffector(1), e1);
}

TEST(IkTree, RootStaysAtItsAttachWhateverItsAngle)
{
    TreeFixture f;
    IkNode* root = f.Make({1, 2, 3}, IkVector3::UnitZ, IkNode::kJoint);
    f.tree.InsertRoot(root);
    ExpectVectorNear(root->GetRelativePosition(), IkVector3(1, 2, 3), 0.0);
    // A joint's own angle turns only what hangs below it, so neither the position nor the axis of
    // the root may change.
    root->AddToAngle(1.3);
    f.tree.Compute();
    ExpectVectorNear(root->GetGlobalPosition(), IkVector3(1, 2, 3), 0.0);
    ExpectVectorNear(root->GetGlobalAxis(), IkVector3::UnitZ, 0.0);
}

TEST(IkTree, PlanarArmsMatchClosedForms)
{
    struct Case
    {
        std::vector<double> lengths;
        std::vector<double> angles;
    };
    // In the last case the summed angles are pi, 3/2 pi and 2 pi, so the arm runs through (-1, 0)
    // and (-1, -1) to a tip at (0, -1).
    const Case cases[] = {
        {{1.0, 0.5}, {kHalfPi, 0.0}},
        {{1.0, 0.5}, {0.3, -1.1}},
        {{2.0, 1.0, 0.25}, {0.4, 0.9, -2.0}},
        {{1.0, 1.0, 1.0}, {kPi, kHalfPi, kHalfPi}},
    };
    for (const Case& c : cases)
    {
        TreeFixture f;
        std::vector<IkVector3> joints;
        double x = 0.0;
        for (double len : c.lengths)
        {
            joints.push_back({x, 0, 0});
            x += len;
        }
        IkNode* tip = f.PlanarArm(joints, {x, 0, 0});
        IkNode* j = f.tree.GetRoot();
        for (double a : c.angles)
        {
            // Each case needs as many angles as lengths. In an unbranched arm NextNode visits the
            // joints from the root outward, and after the last angle j rests on the effector,
            // which is not turned.
            j->AddToAngle(a);
            j = f.tree.NextNode(j);
        }
        f.tree.Compute();

        // Closed form: each joint sits at the sum of the links before it, each
        // link turned by the sum of the angles up to it.
        double px = 0.0, py = 0.0, sum = 0.0;
        const IkNode* n = f.tree.GetRoot();
        for (size_t k = 0; k < c.lengths.size(); ++k)
        {
            // Checked before this joint's angle joins the sum, since that angle moves only the
            // links after it.
            ExpectVectorNear(n->GetGlobalPosition(), IkVector3(px, py, 0));
            ExpectVectorNear(n->GetGlobalAxis(), IkVector3::UnitZ);
            sum += c.angles[k];
            px += c.lengths[k] * std::cos(sum);
            py += c.lengths[k] * std::sin(sum);
            n = f.tree.NextNode(n);
        }
        ExpectVectorNear(tip->GetGlobalPosition(), IkVector3(px, py, 0));
        ExpectVectorNear(f.tree.EffectorPosition(0), IkVector3(px, py, 0));
    }
}

TEST(IkTree, AxesTurnWithTheirAncestors)
{
    TreeFixture f;
    IkNode* base = f.Make({0, 0, 0}, IkVector3::UnitZ, IkNode::kJoint);
    IkNode* elbow = f.Make({1, 0, 0}, IkVector3::UnitX, IkNode::kJoint);
    IkNode* tip = f.Make({1, 1, 0}, IkVector3::Zero, IkNode::kEffector);
    f.tree.InsertRoot(base);
    f.tree.InsertChild(base, elbow);
    f.tree.InsertChild(elbow, tip);
    base->AddToAngle(kHalfPi);
    elbow->AddToAngle(kHalfPi);
    f.tree.Compute();
    // The quarter turn of the base about Z takes the elbow's X axis to Y; the elbow's own angle
    // has no part in this.
    ExpectVectorNear(elbow->GetGlobalAxis(), IkVector3::UnitY);
    ExpectVectorNear(elbow->GetGlobalPosition(), IkVector3(0, 1, 0));
    // (0, 1, 0) from the elbow turns to (0, 0, 1) about X, then stays about Z.
    ExpectVectorNear(tip->GetGlobalPosition(), IkVector3(0, 1, 1));

    f.tree.Init();
    EXPECT_EQ(base->GetAngle(), 0.0);
    EXPECT_EQ(elbow->GetAngle(), 0.0);
    ExpectVectorNear(tip->GetGlobalPosition(), IkVector3(0, 1, 1));  // until the next Compute
    f.tree.Compute();
    ExpectVectorNear(tip->GetGlobalPosition(), IkVector3(1, 1, 0), 0.0);
}

TEST(IkTree, PrintListsFourLinesAndTheParentWhenThereIsOne)
{
    TreeFixture f;
    IkNode* tip = f.PlanarArm({{0, 0, 0}}, {1, 0, 0});
    f.tree.Compute();
    // One capture spans both calls, so the expected text is the root's four lines followed by the
    // effector's five.
    testing::internal::CaptureStdout();
    f.tree.GetRoot()->Print();
    tip->Print();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Attach : (<0,0,0>)\nr : (<0,0,0>)\ns : (<0,0,0>)\nw : (<0,0,1>)\n"
              "Attach : (<1,0,0>)\nr : (<1,0,0>)\ns : (<1,0,0>)\nw : (<0,0,0>)\nrealparent : 0\n");
}
