// Set-up of the kinds: the initial placement of bodies and frames, validity,
// parameter sets of the force laws and registration with the first solid.
#include <gtest/gtest.h>

#include <cmath>

#include "constrain_fixture.h"
#include "objects/dvConstrain.h"

namespace
{
// The angle is in radians, while the angular PID kind reports the same turn back as 90, in
// degrees.
constexpr double kQuarterTurn = 1.5707963267948966;

// The tolerance is per component, and the streamed index tells which of x, y and z is off.
void ExpectSamePoint(const double* a, const double* b, double tol = 1e-9)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(a[k], b[k], tol) << "component " << k;
}

// A quaternion and its negative stand for the same rotation, so the absolute value of the dot
// product is compared with 1. Both arguments must be unit quaternions. Identity against a quarter
// turn gives cos(45 degrees), about 0.707, and fails.
void ExpectSameOrientation(const t_quaternion& a, const t_quaternion& b)
{
    const double dot = a.GetW() * b.GetW() + a.GetX() * b.GetX() + a.GetY() * b.GetY() + a.GetZ() * b.GetZ();
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9);
}

// Solid 0 at the origin with frame A, solid 1 at (gap, 0, 0) with frame B; frame A
// may be turned about Z so that placement has something to turn.
class ConstrainSetup : public testing::Test
{
protected:
    // Must run before Make is called without frames, because a and b are null until then. Both
    // frames sit at the origin of their own solid, so the gap between the solids is also the gap
    // between the frames.
    void Build(double gap, double yawA = 0.0)
    {
        model.AddSolid(0, 0, 0);
        model.AddSolid(gap, 0, 0);
        a = model.SolidCoord(0, 0, 0, 0, 0, 0, yawA);
        b = model.SolidCoord(1, 0, 0, 0);
    }
    // An empty list stands for the pair {a, b}, so a constraint without any frame cannot be made
    // through this helper. The result is held in a local of the test body and is therefore
    // destroyed before the fixture's model, whose solids count the constraints registered with
    // them.
    std::unique_ptr<TConstrain> Make(int kind, bool move, bool rotate, bool keep,
                                     std::vector<TCoord*> coords = {})
    {
        if (coords.empty())
            coords = {a, b};
        return std::make_unique<TConstrain>(coords, kind, 0, move, rotate, keep, 0.0, nullptr);
    }
    void SolidPosition(int i, double* p) { model.Solid(i)->GetPositionArray(p); }

    ConstrainModel model;
    TCoord* a = nullptr;
    TCoord* b = nullptr;
};

// The kinds from 1 to 32 except 13 and 18. The loops over this table reuse one model for all
// kinds, so a change left behind by one kind would show up in the checks of the next.
const int kSetupKinds[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 15, 16,
                         17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
} // namespace

TEST_F(ConstrainSetup, BallJointTurnsTheFrameThenMovesTheSolidAcrossTheGap)
{
    // Frame A starts a quarter turn away from B. With rotate off the frame takes up the turn, and
    // the solid then travels the full 0.3, since A lies at the solid's origin.
    Build(0.3, kQuarterTurn);
    auto c = Make(CT_BALL, true, false, false);
    ASSERT_TRUE(c->IsValid());
    ExpectSameOrientation(a->GetGlobalQuaternion(), b->GetGlobalQuaternion());
    double p[3], initial[3], pa[3], pb[3];
    SolidPosition(0, p);
    const double moved[3] = {0.3, 0, 0};
    ExpectSamePoint(p, moved);
    // The stored initial position has to follow the placement too, otherwise restoring the initial
    // state would pull the joint apart again.
    model.Solid(0)->GetInitialPosition(initial[0], initial[1], initial[2]);
    ExpectSamePoint(initial, moved);
    WorldPosition(a, pa);
    WorldPosition(b, pb);
    ExpectSamePoint(pa, pb);
}

TEST_F(ConstrainSetup, WithoutMoveOnlyTheFrameIsPlaced)
{
    Build(0.3);
    auto c = Make(CT_BALL, false, false, false);
    ASSERT_TRUE(c->IsValid());
    double p[3], local[3];
    SolidPosition(0, p);
    const double origin[3] = {0, 0, 0};
    ExpectSamePoint(p, origin);
    // The gap ends up in the frame's local position instead: the solid stays at 0 and A moves to
    // 0.3 within it, which is where B lies.
    a->GetLocalPosition(local[0], local[1], local[2]);
    const double expected[3] = {0.3, 0, 0};
    ExpectSamePoint(local, expected);
}

TEST_F(ConstrainSetup, RotateTurnsTheSolidSoBothFramesAlign)
{
    Build(0.3, kQuarterTurn);
    auto c = Make(CT_HINGE, true, true, false);
    ASSERT_TRUE(c->IsValid());
    // Only the world poses of the two frames are compared: orientations up to the quaternion's
    // sign, then origins.
    ExpectSameOrientation(a->GetGlobalQuaternion(), b->GetGlobalQuaternion());
    double pa[3], pb[3];
    WorldPosition(a, pa);
    WorldPosition(b, pb);
    ExpectSamePoint(pa, pb);
}

TEST_F(ConstrainSetup, TinyGapMovesNothing)
{
    Build(1e-11);
    auto c = Make(CT_BALL, true, false, false);
    double p[3];
    SolidPosition(0, p);
    // The comparison is exact on purpose. ExpectSamePoint allows 1e-9 and would also accept a
    // solid that had moved by the 1e-11 gap.
    EXPECT_EQ(p[0], 0.0);
}

TEST_F(ConstrainSetup, KeepLeavesEverythingInPlaceForEveryKind)
{
    Build(0.3, kQuarterTurn);
    // A copy taken before the first constraint exists, so each pass is compared with the untouched
    // frame and not with what the previous kind left.
    const t_quaternion localA = a->GetLocalQuaternion();
    for (int kind : kSetupKinds)
    {
        // Keep overrides both move and rotate, which are on here and would otherwise close the 0.3
        // gap and the quarter turn.
        auto c = Make(kind, true, true, true);
        double p[3], local[3];
        SolidPosition(0, p);
        EXPECT_EQ(p[0], 0.0) << kind;
        a->GetLocalPosition(local[0], local[1], local[2]);
        EXPECT_EQ(local[0], 0.0) << kind;
        ExpectSameOrientation(a->GetLocalQuaternion(), localA);
        ExpectSameOrientation(model.Solid(0)->GetQuaternionValue(), t_quaternion());
    }
}

TEST_F(ConstrainSetup, SingleFrameKinds)
{
    Build(0.3);
    // Frame A lies at the solid's origin, so an anchor taken from it must read (1, 2, 3).
    model.Solid(0)->SetPosition(1, 2, 3);
    for (int kind : kSetupKinds)
    {
        testing::internal::CaptureStdout();
        auto c = Make(kind, true, false, false, {a});
        testing::internal::GetCapturedStdout();
        // With one frame, kinds 1 to 6 and 8 hold the solid against the world and take their
        // anchor from the frame. Kinds 21 to 24 are valid as well, but no anchor is checked for
        // them. The rest are refused, yet still answer with null and a length of 0.
        const bool againstWorld = (kind >= 1 && kind <= 6) || kind == 8;
        const bool forceOnly = kind >= 21 && kind <= 24;
        EXPECT_EQ(c->IsValid(), againstWorld || forceOnly) << kind;
        EXPECT_EQ(c->GetLastCoord(), nullptr);
        EXPECT_EQ(c->GetSecondObject(), nullptr);
        EXPECT_EQ(c->GetLength(), 0.0);
        if (againstWorld)
        {
            const double expected[3] = {1, 2, 3};
            ExpectSamePoint(c->GetAnchor(), expected);
        }
    }
}

TEST_F(ConstrainSetup, FirstFrameOnAKinematicGeometryIsRefused)
{
    Build(0.3);
    model.AddGeometry(0, 0, 0);
    TCoord* g = model.GeometryCoord(0, 0, 0, 0);
    for (int kind : kSetupKinds)
    {
        testing::internal::CaptureStdout();
        // The order of the frames decides: the next test passes a geometry's frame second and is
        // accepted.
        auto c = Make(kind, true, false, false, {g, b});
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(c->IsValid()) << kind;
        EXPECT_EQ(out, "The first body must be a solid body\n") << kind;
    }
}

TEST_F(ConstrainSetup, SecondObjectMayBeAKinematicGeometry)
{
    Build(0.3);
    model.AddGeometry(0.5, 0, 0);
    TCoord* g = model.GeometryCoord(0, 0, 0, 0);
    auto c = Make(CT_SLIDER, true, false, false, {a, g});
    ASSERT_TRUE(c->IsValid());
    EXPECT_EQ(c->GetSecondObject(), model.Geometry(0));
    EXPECT_NEAR(c->GetLength(), 0.0, 1e-9);  // the solid moved onto the geometry's frame
}

TEST_F(ConstrainSetup, DiscreteLinearSpringParametersAndReinit)
{
    Build(2.0);
    auto c = Make(CT_DISCRETE_LINEAR_SPRING, true, false, false);
    ASSERT_TRUE(c->IsValid());
    EXPECT_EQ(c->GetParamCount(), 6);
    // The rest length is taken from the distance between the frames at construction, here the gap
    // of 2.
    EXPECT_DOUBLE_EQ(c->GetParamValue(2), 2.0);  // Length
    EXPECT_DOUBLE_EQ(c->GetValue(), 2.0);
    double p[3];
    SolidPosition(0, p);
    EXPECT_EQ(p[0], 0.0);  // force laws move nothing

    wxArrayString names;
    EXPECT_EQ(c->GetDoubleParamNames(names), 4);
    EXPECT_EQ(names[3], "Max force");  // the two ENUM entries are skipped
    // Indices of SetDoubleParam count the double entries only, while GetParamValue counts all six.
    // Double 3 is therefore parameter 5, and double 4 is already past the end.
    EXPECT_TRUE(c->SetDoubleParam(5.0, 3));
    EXPECT_DOUBLE_EQ(c->GetParamValue(5), 5.0);
    EXPECT_FALSE(c->SetDoubleParam(1.0, 4));

    EXPECT_TRUE(c->SetDoubleParam(50.0, 0));
    EXPECT_TRUE(c->IsChanged());
    EXPECT_TRUE(c->Reinit());
    EXPECT_DOUBLE_EQ(c->GetParamValue(0), 50.0);  // the user's value stays
    EXPECT_TRUE(c->GetRecordForce());
    EXPECT_FALSE(c->GetRecordTorque());
}

TEST_F(ConstrainSetup, AngularPidTarget)
{
    Build(0.0, kQuarterTurn);
    {
        // Without keep, A is turned onto B during construction, so the target angle starts at 0.
        auto turned = Make(CT_ANGULAR_PID, true, false, false);
        ASSERT_TRUE(turned->IsValid());
        EXPECT_NEAR(turned->GetParamValue(4), 0.0, 1e-6);
        EXPECT_NEAR(turned->GetValue(), 0.0, 1e-6);
    }
    // The constraint above has already turned frame A, so the keep case needs a fresh model whose
    // frames are still a quarter turn apart. That angle then becomes the target, 90 degrees.
    ConstrainModel other;
    other.AddSolid(0, 0, 0);
    other.AddSolid(0, 0, 0);
    TCoord* a2 = other.SolidCoord(0, 0, 0, 0, 0, 0, kQuarterTurn);
    TCoord* b2 = other.SolidCoord(1, 0, 0, 0);
    TConstrain kept({a2, b2}, CT_ANGULAR_PID, 0, true, false, true, 0.0, nullptr);
    EXPECT_NEAR(kept.GetParamValue(4), 90.0, 1e-6);
    EXPECT_NEAR(kept.GetValue(), 90.0, 1e-6);
    EXPECT_TRUE(kept.GetRecordError());
    int type;
    kept.GetParam(5, &type);
    EXPECT_EQ(type, CT_PARAM_TEXT);
}

TEST_F(ConstrainSetup, RegistrationWithTheFirstSolid)
{
    Build(0.3);
    TVisibleSolid* first = model.Solid(0);
    {
        // The inner block ends the motor's life, and its destruction must take it off the solid's
        // list: the count goes from 1 back to 0.
        auto motor = Make(CT_ANGULAR_MOTOR, true, false, false);
        ASSERT_TRUE(motor->IsValid());
        EXPECT_EQ(first->GetConstraintCount(), 1);
        motor->Reinit();  // no second registration
        EXPECT_EQ(first->GetConstraintCount(), 1);
    }
    EXPECT_EQ(first->GetConstraintCount(), 0);
    auto spring = Make(CT_DISCRETE_LINEAR_SPRING, true, false, false);
    EXPECT_EQ(first->GetConstraintCount(), 0);  // force laws never register
}

TEST_F(ConstrainSetup, ReinitIfActiveOnAnInactiveConstraintMovesNothing)
{
    Build(0.3);
    // Built with keep on, so construction leaves the gap open. Keep is then cleared, which leaves
    // the inactive state as the only thing that can stop ReinitIfActive from placing the frame.
    auto c = Make(CT_BALL, false, false, true);
    c->SetActive(false);
    c->SetKeep(false);
    EXPECT_TRUE(c->ReinitIfActive());
    double local[3];
    a->GetLocalPosition(local[0], local[1], local[2]);
    EXPECT_EQ(local[0], 0.0);
    // Reinit does not look at the active state. With move off it is the frame that crosses the
    // gap, so its local x becomes 0.3.
    EXPECT_TRUE(c->Reinit());
    a->GetLocalPosition(local[0], local[1], local[2]);
    EXPECT_NEAR(local[0], 0.3, 1e-12);
}
