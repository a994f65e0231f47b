// Jacobian IK solver over chain-shaped joint trees (three joints at the base,
// two per further node, one effector): convergence of every update method on a
// reachable target, behaviour at an unreachable target and at a singular pose,
// the per-step bounds, frozen joints and the clamp distances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "math/math_constants.h"
#include "objects/dvIKJacobianSolver.h"
#include "objects/dvIKTree.h"

namespace
{
// A chain tree as the Jacobian chain builds it: joints Y, X, Z at the base,
// Y, X at every node, the effector at the tip.
struct Chain
{
    // The tree and the solver work with raw pointers: the tree to the nodes, the solver to the
    // tree and to target. A Chain must therefore stay at one address, which is why TwoLinkChain
    // hands it out through a unique_ptr. Members are destroyed in reverse order, so the solver
    // goes first.
    IkTree tree;
    std::vector<std::unique_ptr<IkNode>> nodes;
    IkNode* effector = nullptr;
    IkVector3 target;
    std::unique_ptr<IkJacobian> solver;

    Chain(const IkVector3& base, const std::vector<IkVector3>& links, const IkVector3& tip)
    {
        // Insertion order fixes the joint numbers the tests use: 0, 1 and 2 are Y, X and Z at the
        // base, 3 and 4 are Y and X at the first link. So nodes[3] is the elbow's bend about Y.
        IkNode* prev = Add(base, IkVector3::UnitY, IkNode::kJoint, nullptr);
        prev = Add(base, IkVector3::UnitX, IkNode::kJoint, prev);
        prev = Add(base, IkVector3::UnitZ, IkNode::kJoint, prev);
        for (const IkVector3& p : links)
        {
            prev = Add(p, IkVector3::UnitY, IkNode::kJoint, prev);
            prev = Add(p, IkVector3::UnitX, IkNode::kJoint, prev);
        }
        effector = Add(tip, IkVector3::Zero, IkNode::kEffector, prev);
        // The nodes must be in the tree before the solver is made, because its matrices are sized
        // from the tree. Compute turns joint angles into positions, and a test that changes an
        // angle by hand calls it again before reading them.
        tree.Compute();
        solver = std::make_unique<IkJacobian>(&tree);
        solver->AddTarget(&target);
    }

    IkNode* Add(const IkVector3& at, const IkVector3& axis, int purpose, IkNode* parent)
    {
        // Positions are absolute, not relative to the parent: a tip given as (0,0,2) above a node
        // at (0,0,1) ends up at height 2. The vector may reallocate as it grows, but the nodes
        // themselves stay in place, so the tree's pointers remain valid.
        nodes.push_back(std::make_unique<IkNode>(at, axis, 0.1, purpose, -kPi, kPi, 0.0));
        IkNode* n = nodes.back().get();
        parent ? tree.InsertChild(parent, n) : tree.InsertRoot(n);
        return n;
    }

    double Error() const { return (target - effector->GetGlobalPosition()).Norm(); }

    // One solve as the chain code runs it; returns the largest joint change of
    // any single step.
    double Solve(int method, int iterations, double tolerance = 1e-6)
    {
        double largest = 0.0;
        for (int k = 0; k < iterations; ++k)
        {
            // The order matters: ComputeJacobian takes the error and the matrices at the present
            // angles, Step derives the joint changes from them, and ApplyStep adds these to the
            // angles. Skipping the first call would repeat a step for an outdated pose.
            solver->ComputeJacobian();
            solver->Step(method);
            largest = std::max(largest, solver->GetJointStep().MaxAbs());
            solver->ApplyStep();
            // ApplyStep also refreshes the positions, so the error is current here. A tolerance of
            // 0 runs all iterations unless the hit is exact, and a NaN error compares false and
            // does not end the loop either.
            if (Error() <= tolerance)
                break;
        }
        // Called once per solve, not per step. It compares the present error with the one taken by
        // the last ComputeJacobian.
        solver->UpdateClamps();
        return largest;
    }

    bool AnglesFinite() const
    {
        for (const auto& n : nodes)
            if (!std::isfinite(n->GetAngle()))
                return false;
        return true;
    }
};

// Base at the origin, one node at height 1, tip at height 2.
std::unique_ptr<Chain> TwoLinkChain()
{
    return std::make_unique<Chain>(IkVector3(0, 0, 0), std::vector<IkVector3>{{0, 0, 1}},
                                   IkVector3(0, 0, 2));
}

const int kMethods[] = {IkJacobian::kTranspose, IkJacobian::kPseudoInverse,
                        IkJacobian::kDampedLeastSquares, IkJacobian::kSelectivelyDamped};

double CapOf(int method)
{
    // Largest change of a single joint allowed in one step, in radians. The two damped methods
    // share the default of a quarter of pi.
    switch (method)
    {
    case IkJacobian::kTranspose:
        return IkJacobian::kMaxAngleTranspose;
    case IkJacobian::kPseudoInverse:
        return IkJacobian::kMaxAnglePseudoInverse;
    default:
        return kPi / 4;
    }
}
}  // namespace

TEST(IkJacobian, SizesFollowTheTree)
{
    Chain one(IkVector3(0, 0, 0), {}, IkVector3(0, 0, 1));
    // Three rows for the one effector's x, y and z, and a column for each joint: 3 without links,
    // 3 + 2 * 2 = 7 with two. The number of singular values is the smaller dimension, so it stays
    // 3.
    EXPECT_EQ(one.solver->GetActiveJacobian().GetNumRows(), 3);
    EXPECT_EQ(one.solver->GetActiveJacobian().GetNumColumns(), 3);
    EXPECT_EQ(one.solver->GetSingularValues().GetLength(), 3);
    Chain three(IkVector3(0, 0, 0), {{0, 0, 1}, {0, 0, 2}}, IkVector3(0, 0, 3));
    EXPECT_EQ(three.solver->GetActiveJacobian().GetNumColumns(), 7);
    EXPECT_EQ(three.solver->GetSingularValues().GetLength(), 3);
    EXPECT_FALSE(three.solver->UsesTargetJacobian());
    EXPECT_EQ(three.solver->GetDamping(), 1.1);
}

TEST(IkJacobian, EveryMethodReachesAReachableTargetWithinItsStepBound)
{
    // The distances from the base are about 1.53, 1.38 and 1.68, all within the arm's reach of 2.
    const IkVector3 targets[] = {{0.5, 0.8, 1.2}, {-1.0, 0.3, -0.9}, {1.2, -1.1, 0.4}};
    // Indexed by method number, so slot 0 is only a filler. The transpose method gets ten times
    // the iterations of the others because it converges far more slowly.
    const int budget[] = {0, 4000, 400, 400, 400};
    for (int method : kMethods)
    {
        for (const IkVector3& t : targets)
        {
            auto chain = TwoLinkChain();
            // Start off the singular straight pose.
            chain->nodes[3]->AddToAngle(0.3);
            chain->tree.Compute();
            chain->target = t;
            const double largest = chain->Solve(method, budget[method]);
            EXPECT_LT(chain->Error(), 1e-5) << "method " << method << " target " << t;
            EXPECT_LE(largest, CapOf(method) + 1e-15) << "method " << method;
            if (method == IkJacobian::kSelectivelyDamped)
            {
                EXPECT_LT(largest, kPi / 4);
            }
        }
    }
}

TEST(IkJacobian, UnreachableTargetStretchesTheArmTowardsIt)
{
    const IkVector3 target(3, -1, 2.5);  // 4.03 away, the arm reaches 2
    for (int method : kMethods)
    {
        auto chain = TwoLinkChain();
        chain->nodes[3]->AddToAngle(0.5);
        chain->tree.Compute();
        chain->target = target;
        // The closest the tip can come: the target is sqrt(9 + 1 + 6.25) = 4.03 from the base,
        // less 2 for the stretched arm, which leaves 2.03. An error below this would mean that the
        // links had changed length.
        const double best = target.Norm() - 2.0;
        const double largest = chain->Solve(method, 3000, 0.0);
        EXPECT_TRUE(chain->AnglesFinite()) << method;
        EXPECT_LE(largest, CapOf(method) + 1e-15) << method;
        EXPECT_GE(chain->Error(), best - 1e-12) << method;
        // Near the straight, singular pose the transpose step keeps hitting its
        // bound and the pseudo-inverse drops the small directions, so neither
        // settles; the damped methods stretch the arm fully towards the target.
        if (method == IkJacobian::kDampedLeastSquares || method == IkJacobian::kSelectivelyDamped)
        {
            EXPECT_NEAR(chain->Error(), best, 2e-3) << method;
            EXPECT_NEAR(chain->effector->GetGlobalPosition().Norm(), 2.0, 1e-3) << method;
        }
    }
}

TEST(IkJacobian, SingularPoseGivesAFiniteStepThatMovesNothing)
{
    // Straight arm, target on its line: the error lies outside the range of J.
    for (const IkVector3& t : {IkVector3(0, 0, 5), IkVector3(0, 0, 1.5)})
        for (int method : kMethods)
        {
            auto chain = TwoLinkChain();
            // The errors are (0,0,3) and (0,0,-0.5). On a straight arm along Z, a turn about X or
            // Y shifts the tip sideways and one about Z not at all, so no joint can reduce them
            // and the step must come out as zero.
            chain->target = t;
            chain->solver->ComputeJacobian();
            chain->solver->Step(method);
            EXPECT_NEAR(chain->solver->GetJointStep().MaxAbs(), 0.0, 1e-12) << method;
            chain->solver->ApplyStep();
            EXPECT_TRUE(chain->AnglesFinite());
            EXPECT_NEAR((chain->effector->GetGlobalPosition() - IkVector3(0, 0, 2)).Norm(), 0.0, 1e-12);
        }
}

TEST(IkJacobian, EffectorOnTargetMakesNoStep)
{
    // The list also holds 0 and 99, which are not among kMethods. With no error, an unknown number
    // must give a zero step as well.
    for (int method : {0, 1, 2, 3, 4, 99})
    {
        auto chain = TwoLinkChain();
        chain->nodes[0]->AddToAngle(0.4);
        chain->tree.Compute();
        // The target is copied from the tip after Compute, so the difference is exactly zero and
        // the checks can use equality instead of a tolerance.
        chain->target = chain->effector->GetGlobalPosition();
        chain->solver->ComputeJacobian();
        EXPECT_EQ(chain->solver->GetErrorVector().MaxAbs(), 0.0);
        chain->solver->Step(method);
        EXPECT_EQ(chain->solver->GetJointStep().MaxAbs(), 0.0) << method;
    }
}

TEST(IkJacobian, FrozenJointGetsZeroColumnsAndNoIncrement)
{
    auto chain = TwoLinkChain();
    chain->nodes[3]->AddToAngle(0.3);
    chain->tree.Compute();
    chain->nodes[1]->Freeze();  // joint 1, about X at the base
    chain->target = IkVector3(0.5, 0.8, 1.2);
    chain->solver->ComputeJacobian();
    // Freezing has to reach both matrices, because either one may be the active one.
    for (const IkMatrixMN* j : {&chain->solver->GetEndEffectorJacobian(), &chain->solver->GetTargetJacobian()})
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ((*j)(r, 1), 0.0);
    for (int method : {IkJacobian::kTranspose, IkJacobian::kDampedLeastSquares})
    {
        // Both methods work from the same computed matrices. Nothing is applied in between, so the
        // second starts from the same pose as the first.
        chain->solver->Step(method);
        EXPECT_EQ(chain->solver->GetJointStep()[1], 0.0) << method;
        EXPECT_GT(chain->solver->GetJointStep().MaxAbs(), 0.0) << method;
    }
    chain->tree.UnfreezeAll();
    // Unfreezing alone does not bring the column back: its zeros are stored in the computed
    // matrices until they are worked out again.
    chain->solver->ComputeJacobian();
    chain->solver->StepTranspose();
    EXPECT_NE(chain->solver->GetJointStep()[1], 0.0);
}

TEST(IkJacobian, TransposeStepIsUnscaledWhenItsEffectIsNegligible)
{
    auto chain = TwoLinkChain();
    chain->nodes[3]->AddToAngle(0.3);
    chain->tree.Compute();
    // The error is only about 2.2e-7 long, so the movement that the step would cause is too small
    // to derive a scale from. The step must then be the plain product of the transposed Jacobian
    // and the error.
    chain->target = chain->effector->GetGlobalPosition() + IkVector3(2e-7, -1e-7, 0);
    chain->solver->ComputeJacobian();
    chain->solver->StepTranspose();
    const IkVectorN step = chain->solver->GetJointStep();
    IkVectorN jte(step.GetLength());
    // The same product worked out independently. Comparing for equality exposes any factor other
    // than 1.
    chain->solver->GetActiveJacobian().MultiplyTransposedVector(chain->solver->GetErrorVector(), jte);
    for (int j = 0; j < step.GetLength(); ++j)
        EXPECT_EQ(step[j], jte[j]);
}

TEST(IkJacobian, PseudoInverseIgnoresASingularValueAtATenthOfAPercent)
{
    // Joint Y 1000 from the effector, joint X 1 from it: J = [1000 0; 0 -1; 0 0],
    // whose smaller singular value is exactly 0.1% of the larger.
    IkTree tree;
    // The Y joint is 1 - (-999) = 1000 below the tip and gives the column (1000,0,0). The X joint
    // at distance 1 gives (0,-1,0).
    IkNode far({0, 0, -999}, IkVector3::UnitY, 0.1, IkNode::kJoint, -kPi, kPi, 0);
    IkNode near({0, 0, 0}, IkVector3::UnitX, 0.1, IkNode::kJoint, -kPi, kPi, 0);
    IkNode tip({0, 0, 1}, IkVector3::Zero, 0.1, IkNode::kEffector, -kPi, kPi, 0);
    tree.InsertRoot(&far);
    tree.InsertChild(&far, &near);
    tree.InsertChild(&near, &tip);
    tree.Compute();
    IkJacobian solver(&tree);
    IkVector3 target(1, 1, 1);
    solver.AddTarget(&target);
    solver.ComputeJacobian();
    solver.StepPseudoInverse();
    // The error is (1,1,1) - (0,0,1) = (1,1,0). The value 1 equals 1000 * 0.001 and must already
    // be dropped, so the cut includes equality. If it were kept, this joint would get a step.
    // Joint 0 keeps its 1 / 1000 = 0.001.
    EXPECT_EQ(solver.GetJointStep()[1], 0.0);
    EXPECT_NEAR(std::fabs(solver.GetJointStep()[0]), 0.001, 1e-15);
}

TEST(IkJacobian, TargetJacobianChangesTheStepNotTheError)
{
    auto a = TwoLinkChain();
    auto b = TwoLinkChain();
    for (auto* c : {a.get(), b.get()})
    {
        c->nodes[3]->AddToAngle(0.3);
        c->tree.Compute();
        c->target = IkVector3(0.9, 0.2, 0.6);
    }
    // The two chains have the same pose and target, so this switch is the only difference between
    // them. It changes how the step is derived, while the error is still measured from tip to
    // target.
    b->solver->UseTargetJacobian();
    for (auto* c : {a.get(), b.get()})
    {
        c->solver->ComputeJacobian();
        c->solver->StepDampedLeastSquares();
    }
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(a->solver->GetErrorVector()[r], b->solver->GetErrorVector()[r]);
    double diff = 0.0;
    for (int j = 0; j < 7 && j < a->solver->GetJointStep().GetLength(); ++j)
        diff += std::fabs(a->solver->GetJointStep()[j] - b->solver->GetJointStep()[j]);
    EXPECT_GT(diff, 1e-6);
    // Both Jacobians are always computed; the inactive one too.
    EXPECT_NE(a->solver->GetTargetJacobian()(0, 0), a->solver->GetEndEffectorJacobian()(0, 0));
}

TEST(IkJacobian, ClampDistancesTrackTheLastStep)
{
    auto chain = TwoLinkChain();
    chain->nodes[3]->AddToAngle(0.3);
    chain->tree.Compute();
    chain->target = IkVector3(0.5, 0.8, 1.2);
    EXPECT_EQ(chain->solver->GetClampDistances()[0], std::numeric_limits<double>::infinity());

    // One step is enough to set the clamp: when the error has shrunk, the distance drops from
    // infinity to the base value of 0.4.
    chain->Solve(IkJacobian::kDampedLeastSquares, 1);  // approaches the target
    EXPECT_EQ(chain->solver->GetClampDistances()[0], 0.4);

    // Moving away after the error was taken widens the clamp by the growth.
    chain->solver->ComputeJacobian();
    const double before = chain->Error();
    // Turned by hand after the error was recorded, so UpdateClamps sees the growth as if a step
    // had caused it. The assert below makes sure that the error really grew, since the expected
    // value holds only for that case.
    chain->nodes[0]->AddToAngle(1.0);
    chain->tree.Compute();
    const double after = chain->Error();
    ASSERT_GT(after, before);
    chain->solver->UpdateClamps();
    EXPECT_NEAR(chain->solver->GetClampDistances()[0], 0.4 + (after - before), 1e-14);

    chain->solver->Reset();
    EXPECT_EQ(chain->solver->GetClampDistances()[0], std::numeric_limits<double>::infinity());
}

TEST(IkJacobian, NonFiniteTargetLeavesTheAnglesUsable)
{
    auto chain = TwoLinkChain();
    chain->nodes[3]->AddToAngle(0.3);
    chain->tree.Compute();
    for (int method : kMethods)
    {
        // The four methods run in turn on one chain without a reset, so a NaN that got into the
        // angles would carry over into the next method.
        chain->target = IkVector3(std::numeric_limits<double>::quiet_NaN(), 0, 1);
        chain->Solve(method, 3);
        EXPECT_TRUE(chain->AnglesFinite()) << method;
    }
    chain->target = IkVector3(0.5, 0.8, 1.2);
    // A finite target on the same chain must converge again, which shows that neither the angles
    // nor the solver's stored state kept a NaN.
    chain->Solve(IkJacobian::kDampedLeastSquares, 400);
    EXPECT_LT(chain->Error(), 1e-5);
}

TEST(IkJacobian, TargetList)
{
    auto chain = TwoLinkChain();
    IkVector3 other;
    chain->solver->AddTarget(nullptr);
    EXPECT_EQ(chain->solver->GetTargetCount(), 1);
    // Targets are found by address, not by value, and -1 means not in the list.
    EXPECT_EQ(chain->solver->IndexOfTarget(&chain->target), 0);
    EXPECT_EQ(chain->solver->IndexOfTarget(&other), -1);
    chain->solver->AddTarget(&other);
    // Removing the first entry closes the gap, so the other target moves from index 1 to 0. An
    // index kept from before a removal is therefore no longer valid.
    chain->solver->RemoveTarget(&chain->target);
    EXPECT_EQ(chain->solver->IndexOfTarget(&other), 0);
    chain->solver->RemoveTarget(&other);
    // Without a target the effector counts as on it.
    chain->solver->ComputeJacobian();
    chain->solver->StepTranspose();
    EXPECT_EQ(chain->solver->GetJointStep().MaxAbs(), 0.0);
}

TEST(IkJacobian, ErrorComparisons)
{
    auto a = TwoLinkChain();
    auto b = TwoLinkChain();
    a->target = IkVector3(0, 0, 3);  // 1 away
    b->target = IkVector3(0, 0, 4);  // 2 away
    EXPECT_DOUBLE_EQ(a->solver->GetErrorSum(), 1.0);
    EXPECT_DOUBLE_EQ(b->solver->GetErrorSum(), 2.0);
    double sa, sb;
    // Each error is divided by the larger of the two: 1 / 2 = 0.5 and 2 / 2 = 1.
    IkJacobian::CompareErrorRatios(*a->solver, *b->solver, sa, sb);
    EXPECT_DOUBLE_EQ(sa, 0.5);
    EXPECT_DOUBLE_EQ(sb, 1.0);
    int wa, wb, ties;
    // The smaller error wins, so a scores one for its single effector. Comparing a solver with
    // itself gives equal errors, which count as a tie and not as a win.
    IkJacobian::CountErrorWins(*a->solver, *b->solver, wa, wb, ties);
    EXPECT_EQ(wa, 1);
    EXPECT_EQ(wb, 0);
    IkJacobian::CountErrorWins(*a->solver, *a->solver, wa, wb, ties);
    EXPECT_EQ(ties, 1);
}
