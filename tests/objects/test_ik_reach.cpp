// IK chains against closed forms: every solver brings 2- and 3-link arms onto a
// reachable target within the chain's tolerance, with the elbow bend the law of
// cosines gives, and points them straight at a target out of reach.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "test_ik_chain_fixture.h"

namespace
{
constexpr int kSweeps = 50;
constexpr int kSolves = 20;
constexpr double kDirectionTolerance = 0.01;  // rad

// An arm of kinematic links stacked along Z from a base object at the origin:
// link k is centred on its segment with frames at both ends; the target object
// carries one frame at its origin.
struct Arm
{
    TGeometryManager list;
    TGeometry* base = nullptr;
    std::vector<TGeometry*> links;
    TGeometry* target = nullptr;

    explicit Arm(const std::vector<double>& lengths)
    {
        base = Add(0, 0, 0);
        base->AddNewCoordXYZ(0, 0, 0, 0, 0, 0);  // base frame
        base->AddNewCoordXYZ(0, 0, 0, 0, 0, 0);  // node 0, first frame
        double z = 0;
        for (double l : lengths)
        {
            TGeometry* link = Add(0, 0, z + l / 2);
            link->AddNewCoordXYZ(0, 0, -l / 2, 0, 0, 0);  // this node's second frame
            link->AddNewCoordXYZ(0, 0, l / 2, 0, 0, 0);   // next node's first frame, or the effector
            links.push_back(link);
            z += l;
        }
        target = Add(0, 0, 0);
        target->AddNewCoordXYZ(0, 0, 0, 0, 0, 0);
    }

    TGeometry* Add(double x, double y, double z) { return AddKinematicObject(list, x, y, z); }

    // The chain over every link; the target placed at `at`.
    void Build(TIK& chain, const t_vector3& at)
    {
        target->SetPosition(at[0], at[1], at[2]);
        ASSERT_TRUE(chain.SetBase(base->GetCoord(0)));
        TCoord* first = base->GetCoord(1);
        for (TGeometry* link : links)
        {
            ASSERT_TRUE(chain.AddNode(first, link->GetCoord(0), true));
            first = link->GetCoord(1);
        }
        ASSERT_TRUE(chain.SetEffector(first));
        ASSERT_TRUE(chain.SetTarget(target->GetCoord(0)));
    }

    // World positions of the joints (node k's second frame) and, last, the effector.
    std::vector<t_vector3> Points() const
    {
        std::vector<t_vector3> p;
        for (TGeometry* link : links)
            p.push_back(link->GetCoord(0)->ComputeGlobalPosition().value());
        p.push_back(links.back()->GetCoord(1)->ComputeGlobalPosition().value());
        return p;
    }

    t_vector3 TargetPosition() const { return target->GetCoord(0)->ComputeGlobalPosition().value(); }
};

double AngleBetween(const t_vector3& a, const t_vector3& b)
{
    return std::atan2(a.Cross(b).Length(), a.Dot(b));
}

struct Solver
{
    const char* name;
    int method;  // 0 CCD, else the Jacobian update method
};

std::unique_ptr<TIK> MakeChain(const Solver& s)
{
    if (s.method == 0)
        return std::make_unique<TIKCCD>(kTolerance, kSweeps);
    auto chain = std::make_unique<TIKJacobian>(kTolerance, kSweeps);
    chain->SetMethod(s.method);
    return chain;
}

// Solves as the run does, once per step, until within tolerance or the solves run out.
double SolveRepeatedly(TIK& chain, int solves)
{
    double error = chain.Solve(0, 0);
    for (int k = 1; k < solves && !(error <= kTolerance); ++k)
        error = chain.Solve(k * 0.01, k);
    return error;
}

const Solver kSolvers[] = {{"CCD", 0},
                           {"Transpose", TIKJacobian::kTranspose},
                           {"PseudoInverse", TIKJacobian::kInverse},
                           {"DampedLeastSquares", TIKJacobian::kDampedLeastSquares},
                           {"SelectivelyDamped", TIKJacobian::kSelectivelyDamped}};

class IkReach : public ::testing::TestWithParam<Solver>
{
};

// Two links of 1 and 0.8: the elbow bend is fixed by the target's distance.
TEST_P(IkReach, TwoLinkArmReachesTheTargetWithTheClosedFormElbow)
{
    const double l1 = 1.0, l2 = 0.8;
    const t_vector3 targets[] = {t_vector3(0.9, 0, 1.3), t_vector3(-0.5, 0.7, 1.1), t_vector3(1.2, -0.4, 0.2)};
    for (const t_vector3& at : targets)
    {
        Arm arm({l1, l2});
        auto chain = MakeChain(GetParam());
        arm.Build(*chain, at);
        const double error = SolveRepeatedly(*chain, GetParam().method == 0 ? kSolves : 1000);
        const std::vector<t_vector3> p = arm.Points();
        EXPECT_LE(error, kTolerance) << at[0] << " " << at[1] << " " << at[2];
        EXPECT_NEAR((p[2] - at).Length(), error, 1e-9);
        EXPECT_NEAR((p[1] - p[0]).Length(), l1, 1e-9);
        EXPECT_NEAR((p[2] - p[1]).Length(), l2, 1e-9);
        const double d = at.Length();
        const double elbow = std::acos((d * d - l1 * l1 - l2 * l2) / (2 * l1 * l2));
        EXPECT_NEAR(AngleBetween(p[1] - p[0], p[2] - p[1]), elbow, 1e-3);
    }
}

// Three links: redundant, so only the reach and the link lengths are fixed.
TEST_P(IkReach, ThreeLinkArmReachesTheTarget)
{
    const std::vector<double> lengths = {1.0, 0.8, 0.6};
    for (const t_vector3& at : {t_vector3(0.9, 0, 1.3), t_vector3(-1.2, 0.8, 0.5)})
    {
        Arm arm(lengths);
        auto chain = MakeChain(GetParam());
        arm.Build(*chain, at);
        const double error = SolveRepeatedly(*chain, GetParam().method == 0 ? kSolves : 1000);
        const std::vector<t_vector3> p = arm.Points();
        EXPECT_LE(error, kTolerance) << at[0] << " " << at[1] << " " << at[2];
        for (size_t k = 0; k < lengths.size(); ++k)
            EXPECT_NEAR((p[k + 1] - p[k]).Length(), lengths[k], 1e-9) << k;
    }
}

// Out of reach, every link lies on the line from the base to the target.
TEST_P(IkReach, ArmsPointStraightAtATargetOutOfReach)
{
    for (const std::vector<double>& lengths : {std::vector<double>{1.0, 0.8}, std::vector<double>{1.0, 0.8, 0.6}})
    {
        for (const t_vector3& at : {t_vector3(3, 0, 2), t_vector3(-2, 2.5, -1)})
        {
            Arm arm(lengths);
            auto chain = MakeChain(GetParam());
            arm.Build(*chain, at);
            SolveRepeatedly(*chain, 200);
            const std::vector<t_vector3> p = arm.Points();
            for (size_t k = 0; k + 1 < p.size(); ++k)
                EXPECT_LE(AngleBetween(p[k + 1] - p[k], at - arm.Points()[0]), kDirectionTolerance)
                    << lengths.size() << " links, link " << k << ", target " << at[0] << " " << at[1] << " "
                    << at[2];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EverySolver, IkReach, ::testing::ValuesIn(kSolvers),
                         [](const ::testing::TestParamInfo<Solver>& info) { return std::string(info.param.name); });
}
