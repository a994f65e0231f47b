// The discrete force laws and PID controllers, through the ODE engine's bodies.
#include "engine_fixture.h"

#include <cmath>

namespace {

void SetParam(TConstrain* c, int i, double v)
{
    c->SetParam(i, ENGINE_PARAM_DOUBLE, &v, c->GetParams()[i].GetName(), false);
}


double AngularVelocityZ(TGeometry* g)
{
    double w[3];
    g->GetAngularVelocityArray(w);
    return w[2];
}

} // namespace

TEST(ForceLaws, SignedAngle)
{
    const double x[3] = {1, 0, 0};
    const double y[3] = {0, 1, 0};
    const double minusZ[3] = {0, 0, -1};
    const double z[3] = {0, 0, 1};
    EXPECT_NEAR(GetSignedAngle(x, y), kPi / 2, 1e-12);
    EXPECT_NEAR(GetSignedAngle(x, minusZ), -kPi / 2, 1e-12);
    EXPECT_EQ(GetSignedAngle(x, nullptr), 0.0);
    // About a reference axis the sign follows the turn, whatever the vectors.
    const double minusY[3] = {0, -1, 0};
    const double minusX[3] = {-1, 0, 0};
    EXPECT_NEAR(GetSignedAngle(y, minusX, z), kPi / 2, 1e-12);
    EXPECT_NEAR(GetSignedAngle(y, x, z), -kPi / 2, 1e-12);
    EXPECT_NEAR(GetSignedAngle(x, minusY, z), -kPi / 2, 1e-12);
}

TEST(ForceLaws, LinearSpringAtRestPushesNothing)
{
    for (int law : {0, 2})
    {
        OdeScene scene;
        SetGravityOff(scene);
        TVisibleSolid* a = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
        TVisibleSolid* b = scene.AddBox(0.5, 0, 1, 0.1, 0.1, 0.1);
        TVisibleConstrain* spring = scene.AddConstraint(
            CT_DISCRETE_LINEAR_SPRING, {scene.CoordOn(a, 0, 0, 0), scene.CoordOn(b, 0, 0, 0)});
        SetParam(spring, 3, law);
        scene.Run(3);
        double f[3];
        spring->GetForce(f[0], f[1], f[2]);
        EXPECT_NEAR(std::hypot(f[0], std::hypot(f[1], f[2])), 0.0, 1e-9) << law;
        EXPECT_NEAR(spring->GetValue(), 0.5, 1e-9);
        EXPECT_TRUE(spring->IsActive());
    }
}

// Moving a connected object re-initialises the law's placement, never the values
// the user gave it.
TEST(ForceLaws, ReinitKeepsTheUsersParameters)
{
    OdeScene scene;
    TVisibleSolid* a = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    TVisibleSolid* b = scene.AddBox(0.5, 0, 1, 0.1, 0.1, 0.1);
    TVisibleConstrain* spring =
        scene.AddConstraint(CT_DISCRETE_LINEAR_SPRING, {scene.CoordOn(a, 0, 0, 0), scene.CoordOn(b, 0, 0, 0)});
    TVisibleConstrain* pid =
        scene.AddConstraint(CT_LINEAR_PID, {scene.CoordOn(a, 0, 0, 0), scene.CoordOn(b, 0, 0, 0)});
    SetParam(spring, 0, 50.0);
    SetParam(spring, 1, 2.5);
    SetParam(pid, 0, 7.0);
    b->SetPosition(0.8, 0, 1);
    scene.constraints.ReinitConnected(b);
    EXPECT_EQ(spring->GetParamValue(0), 50.0);
    EXPECT_EQ(spring->GetParamValue(1), 2.5);
    EXPECT_EQ(pid->GetParamValue(0), 7.0);
    scene.constraints.ReinitAll();
    EXPECT_EQ(spring->GetParamValue(0), 50.0);
}

TEST(ForceLaws, StretchedSpringPullsAndBreaksAtItsMaximum)
{
    OdeScene scene;
    SetGravityOff(scene);
    TVisibleSolid* a = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    TVisibleSolid* b = scene.AddBox(0.5, 0, 1, 0.1, 0.1, 0.1);
    TVisibleConstrain* spring =
        scene.AddConstraint(CT_DISCRETE_LINEAR_SPRING, {scene.CoordOn(a, 0, 0, 0), scene.CoordOn(b, 0, 0, 0)});
    SetParam(spring, 0, 100.0);
    SetParam(spring, 2, 0.4);  // stretched by 0.1: 10 N
    scene.Run(1);
    double f[3];
    spring->GetForce(f[0], f[1], f[2]);
    EXPECT_NEAR(f[0], 10.0, 1e-6);  // on the first body, towards the second
    double va[3], vb[3];
    scene.Run(1);
    a->GetLinearVelocityArray(va);
    b->GetLinearVelocityArray(vb);
    EXPECT_GT(va[0], 0.0);
    EXPECT_LT(vb[0], 0.0);
    // Beyond its maximum the spring breaks and stays off.
    SetParam(spring, 2, 0.5 - 0.1);
    spring->GetForce(f[0], f[1], f[2]);
    SetParam(spring, 5, std::fabs(f[0]) * 0.5);
    scene.Run(1);
    EXPECT_FALSE(spring->IsActive());
}

// Two free bodies turned apart by an angular spring with damping only: the
// damping must slow their relative turn, never speed it up.
TEST(ForceLaws, AngularSpringDampingOpposesTheMotion)
{
    OdeScene scene(0.001);
    SetGravityOff(scene);
    TVisibleSolid* a = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    TVisibleSolid* b = scene.AddBox(0.5, 0, 1, 0.1, 0.1, 0.1);
    b->SetAngularVelocity(0, 0, 1.0);
    b->StoreInitialState();
    TVisibleConstrain* spring =
        scene.AddConstraint(CT_DISCRETE_ANGULAR_SPRING, {scene.CoordOn(a, 0, 0, 0), scene.CoordOn(b, 0, 0, 0)});
    SetParam(spring, 0, 0.0);  // no stiffness
    SetParam(spring, 1, 2e-5);
    SetParam(spring, 5, 0.0);  // unlimited
    scene.Run(5);
    const double relative0 = AngularVelocityZ(b) - AngularVelocityZ(a);
    scene.Run(300);
    const double relative1 = AngularVelocityZ(b) - AngularVelocityZ(a);
    EXPECT_GT(relative1, 0.0);
    EXPECT_LT(relative1, relative0);
    EXPECT_GT(spring->GetValue(), 0.0);  // b's frame turned positively about a's z
    EXPECT_TRUE(spring->IsActive());
}

TEST(ForceLaws, ConstantForceKeepsItsWorldDirection)
{
    OdeScene scene;
    SetGravityOff(scene);
    TVisibleSolid* box = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    box->SetRotation(kPi / 2, 0, 0);
    box->StoreInitialState();
    TVisibleConstrain* force = scene.AddConstraint(CT_CONSTANT_FORCE, {scene.CoordOn(box, 0, 0, 0)});
    SetParam(force, 2, -10.0);
    TVisibleConstrain* follow = scene.AddConstraint(CT_FOLLOWING_FORCE, {scene.CoordOn(box, 0, 0, 0)});
    SetParam(follow, 0, 0.0);
    scene.Run(10);
    double v[3];
    box->GetLinearVelocityArray(v);
    EXPECT_LT(v[2], 0.0);
    EXPECT_NEAR(v[1], 0.0, 1e-9);
    EXPECT_NEAR(force->GetValue(), 10.0, 1e-12);
    // A following force of amplitude 0 pushes nothing and reads 0.
    EXPECT_EQ(follow->GetValue(), 0.0);
}

TEST(ForceLaws, FollowingForceTurnsWithTheBody)
{
    OdeScene scene;
    SetGravityOff(scene);
    TVisibleSolid* box = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    box->SetRotation(kPi / 2, 0, 0);  // local z is world -y
    box->StoreInitialState();
    TVisibleConstrain* follow = scene.AddConstraint(CT_FOLLOWING_FORCE, {scene.CoordOn(box, 0, 0, 0)});
    SetParam(follow, 0, 5.0);
    scene.Run(10);
    double f[3];
    follow->GetForce(f[0], f[1], f[2]);
    EXPECT_NEAR(f[1], -5.0, 1e-9);
    double v[3];
    box->GetLinearVelocityArray(v);
    EXPECT_LT(v[1], 0.0);
}

// The PID state restarts at time 0, which only the first step after a reset sees.
TEST(ForceLaws, LinearPidStateAndUnlimitedMaximum)
{
    OdeScene scene(0.01);
    SetGravityOff(scene);
    TVisibleSolid* a = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    TVisibleSolid* b = scene.AddBox(0.5, 0, 1, 0.1, 0.1, 0.1);
    a->SetAnchored(true);
    b->SetAnchored(true);  // the length stays 0.5: a constant error
    TVisibleConstrain* pid =
        scene.AddConstraint(CT_LINEAR_PID, {scene.CoordOn(a, 0, 0, 0), scene.CoordOn(b, 0, 0, 0)});
    SetParam(pid, 3, 0.0);  // a maximum of 0 means no limit, as for every other law
    SetParam(pid, 4, 0.3);
    scene.Run(1);
    const std::vector<double>& state = pid->GetControlState();
    ASSERT_EQ(state.size(), 3u);
    EXPECT_NEAR(state[0], 0.2, 1e-12);  // I = e
    EXPECT_NEAR(pid->GetValue(), 0.5, 1e-12);
    scene.Run(1);
    EXPECT_NEAR(pid->GetControlState()[0], 0.4, 1e-12);
    scene.Run(1);
    EXPECT_NEAR(pid->GetControlState()[0], 0.6, 1e-12);
    EXPECT_TRUE(pid->IsActive());
}

TEST(ForceLaws, AngularPidTurnsTowardsItsTarget)
{
    OdeScene scene(0.001);
    SetGravityOff(scene);
    TVisibleSolid* a = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    a->SetAnchored(true);
    TVisibleSolid* b = scene.AddBox(0.5, 0, 1, 0.1, 0.1, 0.1);
    TVisibleConstrain* hinge = scene.AddConstraint(CT_HINGE, {scene.CoordOn(b, 0, 0, 0)});
    TVisibleConstrain* pid =
        scene.AddConstraint(CT_ANGULAR_PID, {scene.CoordOn(b, 0, 0, 0), scene.CoordOn(a, 0, 0, 0)});
    SetParam(pid, 0, 0.001);
    SetParam(pid, 1, 0.0);
    SetParam(pid, 2, 0.0005);
    SetParam(pid, 3, 0.0);
    SetParam(pid, 4, 20.0);  // degrees
    scene.Run(3000);
    // The PID measures a's X axis from b's: b turns by -20 degrees about its z.
    EXPECT_NEAR(pid->GetValue(), 20.0, 2.0);
    EXPECT_NEAR(std::fabs(hinge->GetValue()), 20.0, 2.0);
    EXPECT_TRUE(pid->IsActive());
}
