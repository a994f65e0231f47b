// The ODE engine with bodies: falling and resting, contacts and their mixed
// materials, the heightfield, invalid input, and what parameter edits keep.
#include "engine_fixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "math/t_quaternion.h"
#include "math/t_vector3.h"
#include "shape/height_map_terrain.h"

namespace {

double Speed(TGeometry* g)
{
    double v[3];
    g->GetLinearVelocityArray(v);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void SetRestitution(TGeometry* g, double r)
{
    t_material m = *g->GetMaterial();
    m.values[t_material::RESTITUTION] = r;
    g->SetMaterial(&m);
}

} // namespace

TEST(OdeWorld, DroppedSphereComesToRestOnThePlane)
{
    OdeScene scene(0.001);
    scene.AddGround();
    TVisibleSolid* ball = scene.AddSphere(0, 0, 0.5, 0.1);
    SetRestitution(ball, 0.0);
    scene.Run(3000);
    EXPECT_NEAR(PositionZ(ball), 0.1, 0.005);
    EXPECT_LT(Speed(ball), 1e-2);
    EXPECT_TRUE(scene.engine->IsReady());
    // The anchored ground is a static geom: only the ball has a body.
    EXPECT_EQ(scene.engine->GetSolidLinkCount(), 1);
    // The trajectory recorded the fall, one frame per step.
    EXPECT_GT(ball->GetTrajectoryFrameCount(), 100);
    EXPECT_FALSE(scene.engine->HasError());
}

// An anchored solid that nothing moves is a static geom (ODE's cheap form) that
// carries its material; one a joint holds, or one the solid-update switch may
// free, stays a kinematic body.
TEST(OdeWorld, AnchoredSolidIsStaticUnlessItCanMove)
{
    OdeScene scene;
    TVisibleSolid* ground = scene.AddGround();
    TVisibleSolid* post = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    post->SetAnchored(true);
    TVisibleSolid* bob = scene.AddBox(0.3, 0, 1, 0.1, 0.1, 0.1);
    scene.AddConstraint(CT_BALL, {scene.CoordOn(post, 0, 0, 0), scene.CoordOn(bob, -0.3, 0, 0)});
    scene.Run(10);
    EXPECT_EQ(ground->GetBody(), nullptr);
    EXPECT_DOUBLE_EQ(PositionZ(ground), -0.5);
    dGeomID groundGeom = nullptr;
    dSpaceID space = scene.engine->GetSpace();
    for (int i = 0; i < dSpaceGetNumGeoms(space); ++i)
        if (!dGeomGetBody(dSpaceGetGeom(space, i)))
            groundGeom = dSpaceGetGeom(space, i);
    ASSERT_NE(groundGeom, nullptr);
    EXPECT_DOUBLE_EQ(dGeomGetPosition(groundGeom)[2], -0.5);
    auto* record = static_cast<t_body_record*>(dGeomGetData(groundGeom));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetSolid(), ground);
    auto* postBody = static_cast<dBodyID>(post->GetBody());
    ASSERT_NE(postBody, nullptr);
    EXPECT_TRUE(dBodyIsKinematic(postBody));
    EXPECT_DOUBLE_EQ(PositionZ(post), 1.0);

    OdeScene updating;
    updating.engine->SetSolidUpdate(true);
    TVisibleSolid* slab = updating.AddGround();
    updating.Run(2);
    ASSERT_NE(slab->GetBody(), nullptr);
    EXPECT_TRUE(dBodyIsKinematic(static_cast<dBodyID>(slab->GetBody())));
}

// Restitution and friction of two bodies and of a body against the ground.
TEST(OdeWorld, ContactMaterialsMix)
{
    OdeScene scene;
    TVisibleSolid* a = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    TVisibleSolid* b = scene.AddBox(0, 0, 2, 0.1, 0.1, 0.1);
    t_body_record ra(a, t_body_record::KIND_SOLID, nullptr);
    t_body_record rb(b, t_body_record::KIND_SOLID, nullptr);
    HeightMapTerrain terrain;
    struct Case
    {
        double r1, r2, bounce;
    };
    for (const Case& c : {Case{0.5, 0.7, 0.6}, Case{0.0, 0.9, 0.0}, Case{0.9, 1.5, 1.0}, Case{0.8, 1.6, 1.0}})
    {
        SetRestitution(a, c.r1);
        SetRestitution(b, c.r2);
        t_material m = *terrain.GetMaterial();
        m.values[t_material::RESTITUTION] = c.r2;
        terrain.SetMaterial(&m);
        double mu = 0, rho = 0, bounce = -1;
        scene.engine->MixContact(&ra, &rb, nullptr, mu, rho, bounce);
        EXPECT_DOUBLE_EQ(bounce, c.bounce) << c.r1 << " " << c.r2;
        scene.engine->MixContact(&ra, nullptr, &terrain, mu, rho, bounce);
        EXPECT_DOUBLE_EQ(bounce, c.bounce) << "ground " << c.r1 << " " << c.r2;
    }
    // Friction multiplies; rolling only when both roll.
    t_material ma = *a->GetMaterial();
    ma.values[t_material::STATIC_FRICTION] = 0.5;
    ma.values[t_material::ROLLING_FRICTION] = 0.1;
    a->SetMaterial(&ma);
    t_material mb = *b->GetMaterial();
    mb.values[t_material::STATIC_FRICTION] = 0.4;
    mb.values[t_material::ROLLING_FRICTION] = 0.0;
    b->SetMaterial(&mb);
    double mu = 0, rho = 0, bounce = 0;
    int mode = scene.engine->MixContact(&ra, &rb, nullptr, mu, rho, bounce);
    EXPECT_DOUBLE_EQ(mu, 0.2);
    EXPECT_EQ(mode & dContactRolling, 0);
    EXPECT_NE(mode & dContactBounce, 0);
    EXPECT_NE(mode & dContactApprox1, 0);
    EXPECT_EQ(mode & dContactSlip1, 0);
    EXPECT_EQ(mode & dContactMu2, 0);
    // Without a ground the body's own values stand, unclamped; a box cannot roll,
    // so its rolling friction adds nothing.
    SetRestitution(a, 1.5);
    mode = scene.engine->MixContact(&ra, nullptr, nullptr, mu, rho, bounce);
    EXPECT_DOUBLE_EQ(bounce, 1.5);
    EXPECT_DOUBLE_EQ(mu, 0.5);
    EXPECT_EQ(mode & dContactRolling, 0);
    TVisibleSolid* ball = scene.AddSphere(0, 0, 3, 0.1);
    ball->SetMaterial(&ma);
    t_body_record rball(ball, t_body_record::KIND_SOLID, nullptr);
    mode = scene.engine->MixContact(&rball, nullptr, nullptr, mu, rho, bounce);
    EXPECT_NE(mode & dContactRolling, 0);
    EXPECT_DOUBLE_EQ(rho, 0.1);
    // A material without rolling friction never asks for it.
    t_material none = ma;
    none.values[t_material::ROLLING_FRICTION] = 0.0;
    ball->SetMaterial(&none);
    mode = scene.engine->MixContact(&rball, nullptr, nullptr, mu, rho, bounce);
    EXPECT_EQ(mode & dContactRolling, 0);
    // Contact CFM 0 leaves the soft CFM bit off.
    const double zero = 0.0;
    scene.engine->SetParameter(21, 1, ENGINE_PARAM_DOUBLE, &zero);
    mode = scene.engine->MixContact(&ra, &rb, nullptr, mu, rho, bounce);
    EXPECT_EQ(mode & dContactSoftCFM, 0);
    EXPECT_NE(mode & dContactSoftERP, 0);
}

TEST(OdeWorld, BouncingFollowsTheMixedRestitution)
{
    // With changed, the ball's restitution is set only after the first steps of the
    // run: contacts use the material the object has at each step.
    auto rebound = [](double groundRestitution, double ballRestitution, bool changed = false) {
        OdeScene scene(0.001);
        // A hard contact: at this step the default contact CFM would swallow the bounce.
        const double hard = 0.0;
        scene.engine->SetParameter(21, 1, ENGINE_PARAM_DOUBLE, &hard);
        TVisibleSolid* ground = scene.AddGround();
        TVisibleSolid* ball = scene.AddSphere(0, 0, 1.1, 0.1);
        SetRestitution(ground, groundRestitution);
        SetRestitution(ball, changed ? 0.0 : ballRestitution);
        double best = 0.0;
        bool falling = true;
        for (int i = 0; i < 1500; ++i)
        {
            if (changed && i == 10)
                SetRestitution(ball, ballRestitution);
            scene.Run(1);
            double v[3];
            ball->GetLinearVelocityArray(v);
            if (falling && v[2] > 0.0 && PositionZ(ball) < 0.2)
                falling = false;
            if (!falling)
                best = std::max(best, PositionZ(ball) - 0.1);
        }
        return best;
    };
    const double none = rebound(0.0, 0.9);
    const double half = rebound(0.5, 0.5);
    const double mixed = rebound(0.3, 0.7);
    EXPECT_LT(none, 0.05);
    // Rebound height e^2 of the 1 m drop.
    EXPECT_NEAR(half, 0.25, 0.05);
    EXPECT_NEAR(mixed, half, 0.02);
    EXPECT_NEAR(rebound(0.5, 0.5, true), half, 1e-9);
}

TEST(OdeWorld, ContactsArePerPairCapped)
{
    OdeScene scene;
    scene.AddGround();
    TVisibleSolid* box = scene.AddBox(0, 0, 0.049, 0.1, 0.1, 0.1);
    const BodyOnGround pair = StepOnGround(scene, box);
    t_ode_engine& e = *scene.engine;
    ASSERT_NE(pair.geom, nullptr);
    ASSERT_NE(pair.ground, nullptr);
    auto contacts = [&](int maximum) {
        e.SetParameter(26, 1, ENGINE_PARAM_INT, &maximum);
        return ContactJoints(e, pair);
    };
    EXPECT_EQ(contacts(3), 3);
    EXPECT_EQ(contacts(10), 4);
    EXPECT_EQ(contacts(100), 4);
    EXPECT_EQ(e.GetContactCapacity(), 64);
}

TEST(OdeWorld, HingedBodiesDoNotCollideUnlessAsked)
{
    for (bool collideBodyJoint : {false, true})
    {
        OdeScene scene;
        TVisibleSolid* a = scene.AddBox(0, 0, 1, 0.2, 0.2, 0.2);
        TVisibleSolid* b = scene.AddBox(0.15, 0, 1, 0.2, 0.2, 0.2);  // overlapping
        scene.AddConstraint(CT_HINGE, {scene.CoordOn(a, 0.075, 0, 0), scene.CoordOn(b, -0.075, 0, 0)});
        scene.engine->SetParameter(5, 1, ENGINE_PARAM_BOOL, &collideBodyJoint);
        scene.Run(1);
        auto* ba = static_cast<dBodyID>(a->GetBody());
        auto* bb = static_cast<dBodyID>(b->GetBody());
        dJointGroupEmpty(scene.engine->GetContactGroup());
        scene.engine->Collide(dBodyGetFirstGeom(ba), dBodyGetFirstGeom(bb));
        // The hinge itself is one joint of each body.
        EXPECT_EQ(dBodyGetNumJoints(ba) > 1, collideBodyJoint);
        dJointGroupEmpty(scene.engine->GetContactGroup());
    }
    const bool off = false;
    t_dynamics_engine reset;
    reset.SetParameter(5, 1, ENGINE_PARAM_BOOL, &off);
}

TEST(OdeWorld, HeightfieldIsZUp)
{
    OdeScene scene(0.001);
    HeightMapTerrain terrain;
    std::vector<double> flat(8 * 8, 100.0);
    ASSERT_TRUE(terrain.SetSamples(8, 8, flat));
    terrain.SetCollide(true);  // a terrain collides only when asked to
    terrain.SetScaleXY(1.0);
    terrain.SetScaleH(0.01);  // surface at z = 1 above the terrain's position
    terrain.SetPosition(0.0, 0.0, -1.0);
    scene.engine->SetGround(&terrain);
    TVisibleSolid* ball = scene.AddSphere(0.3, 0.2, 0.5, 0.1);
    SetRestitution(ball, 0.0);
    scene.Run(2000);
    ASSERT_NE(scene.engine->GetHeightfieldGeom(), nullptr);
    EXPECT_NEAR(PositionZ(ball), 0.1, 0.01);

    terrain.SetCollide(false);
    OdeScene without(0.001);
    without.engine->SetGround(&terrain);
    TVisibleSolid* falling = without.AddSphere(0, 0, 0.5, 0.1);
    without.Run(500);
    EXPECT_EQ(without.engine->GetHeightfieldGeom(), nullptr);
    EXPECT_LT(PositionZ(falling), 0.0);
}

// A box whose size, mass and inertia answer what a damaged model could hold.
class DamagedBox : public TBox
{
public:
    DamagedBox(const double* p, const double* s, double sx, double mass, const double* inertia)
        : TBox(p, s), m_sx(sx), m_mass(mass)
    {
        for (int i = 0; i < 6; ++i)
            m_inertia[i] = inertia[i];
    }
    int GetSize(double* out) const override
    {
        TBox::GetSize(out);
        out[0] = m_sx;
        return SHAPE_BOX;
    }
    double GetMass() const override { return m_mass; }
    void GetInertiaValue(double* out) const override
    {
        for (int i = 0; i < 6; ++i)
            out[i] = m_inertia[i];
    }

private:
    double m_sx;
    double m_mass;
    double m_inertia[6];
};

// Sizes and masses that would make ODE abort stop the run with an error instead.
TEST(OdeWorld, InvalidSizesAndMassesNeverAbort)
{
    const double p[3] = {0, 0, 1};
    const double s[3] = {0.1, 0.1, 0.1};
    const double good[6] = {1e-3, 1e-3, 1e-3, 0, 0, 0};
    const double skewed[6] = {1.0, 1.0, 1.0, 5.0, 5.0, 5.0};
    struct Case
    {
        double sx, mass;
        const double* inertia;
        bool error;
    };
    for (const Case& c : {Case{-0.1, 1.0, good, true}, Case{std::nan(""), 1.0, good, true},
                          Case{0.1, 0.0, good, false}, Case{0.1, -2.0, good, false},
                          Case{0.1, 1.0, skewed, false}})
    {
        OdeScene scene;
        scene.AddGround();
        TVisibleSolid* box = scene.Add(new DamagedBox(p, s, c.sx, c.mass, c.inertia));
        scene.Run(5);
        EXPECT_EQ(scene.engine->HasError(), c.error) << c.sx << " " << c.mass;
        if (c.error)
        {
            EXPECT_TRUE(scene.engine->GetErrorText().StartsWith("Invalid solid"));
        }
        auto* body = static_cast<dBodyID>(box->GetBody());
        ASSERT_NE(body, nullptr);
        dMass m;
        dBodyGetMass(body, &m);
        EXPECT_EQ(m.mass, c.mass > 0.0 ? c.mass : 1.0);
        if (c.inertia == skewed)
        {
            EXPECT_EQ(m.I[1], 0.0);
        }
        EXPECT_EQ(dBodyGetFirstGeom(body) != nullptr, !c.error);
    }
}

TEST(OdeWorld, ParameterEditsKeepTheModelRunning)
{
    OdeScene scene(0.001);
    scene.AddGround();
    TVisibleSolid* ball = scene.AddSphere(0, 0, 1.0, 0.1);
    scene.Run(10);
    const int geoms = dSpaceGetNumGeoms(scene.engine->GetSpace());
    // An ODE parameter edit re-applies the world settings: the solids stay linked.
    const double erp = 0.3;
    scene.engine->SetParameter(6, 1, ENGINE_PARAM_DOUBLE, &erp);
    const double before = PositionZ(ball);
    scene.Run(50);
    EXPECT_LT(PositionZ(ball), before);
    EXPECT_EQ(dWorldGetERP(scene.engine->GetOdeWorld()), 0.3);
    // A new space kind keeps the geoms: the ball still lands.
    const int simple = 0;
    scene.engine->SetParameter(29, 1, ENGINE_PARAM_INT, &simple);
    EXPECT_EQ(dSpaceGetNumGeoms(scene.engine->GetSpace()), geoms);
    scene.Run(2000);
    EXPECT_NEAR(PositionZ(ball), 0.1, 0.01);
}

// "Auto Disable time" shows the time the world uses: a body needs half a second of
// rest before it sleeps, so a shorter time (the new world's 0 included) is stored as
// that half second; a longer one is kept.
TEST(OdeWorld, AutoDisableTimeShowsTheValueUsed)
{
    constexpr int kIndex = 6 + 4;
    OdeScene scene;
    auto shown = [&] {
        int count = 0, type = 0;
        return *static_cast<double*>(scene.engine->GetParameter(kIndex, &count, &type));
    };
    EXPECT_EQ(shown(), t_ode_engine::kAutoDisableRestTime);
    for (double typed : {0.0, 0.2, 0.5, 2.0})
    {
        scene.engine->SetParameter(kIndex, 1, ENGINE_PARAM_DOUBLE, &typed);
        EXPECT_EQ(shown(), std::max(typed, t_ode_engine::kAutoDisableRestTime)) << typed;
        EXPECT_EQ(dWorldGetAutoDisableTime(scene.engine->GetOdeWorld()), shown()) << typed;
    }
}

// Readouts are what the body did: a falling body accelerates at g, and its force
// readout is the net force (weight plus what the laws applied), its torque the
// change of its angular momentum.
TEST(OdeWorld, ReadoutsShowTheBodysRealMotion)
{
    OdeScene scene;
    TVisibleSolid* falling = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    TVisibleSolid* pushed = scene.AddBox(1, 0, 1, 0.1, 0.1, 0.1);
    TVisibleConstrain* push = scene.AddConstraint(CT_CONSTANT_FORCE, {scene.CoordOn(pushed, 0, 0, 0)});
    const double f[3] = {3.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i)
        push->SetParam(i, ENGINE_PARAM_DOUBLE, &f[i], "F", false);
    push->SetActive(true);
    const double spin[3] = {0.0, 0.0, 2.0};
    TVisibleConstrain* twist = scene.AddConstraint(CT_CONSTANT_TORQUE, {scene.CoordOn(falling, 0, 0, 0)});
    for (int i = 0; i < 3; ++i)
        twist->SetParam(i, ENGINE_PARAM_DOUBLE, &spin[i], "T", false);
    twist->SetActive(true);
    scene.Run(3);
    double a[3];
    falling->GetLinearAcceleration(a[0], a[1], a[2]);
    EXPECT_NEAR(a[2], -9.81, 0.0981);
    EXPECT_NEAR(a[0], 0.0, 1e-9);
    double fx, fy, fz;
    pushed->GetForce(fx, fy, fz);
    EXPECT_NEAR(fx, 3.0, 1e-6);
    EXPECT_NEAR(fz, -9.81 * pushed->GetMass(), 1e-6);
    double t[3];
    falling->GetTorque(t[0], t[1], t[2]);
    EXPECT_NEAR(t[2], 2.0, 1e-6);
    double alpha[3];
    falling->GetAngularAcceleration(alpha[0], alpha[1], alpha[2]);
    double inertia[6];
    falling->GetInertiaValue(inertia);
    EXPECT_NEAR(alpha[2], 2.0 / inertia[2], 1e-6 / inertia[2]);
}

// A body asleep on the ground: its copy to the model is skipped as long as neither
// side changed; whatever the model was given meanwhile (a replayed frame, an IK
// move) is copied over from the body at the next step, as for a moving body.
TEST(OdeWorld, SleepingBodyStillCopiesItsStateToTheModel)
{
    OdeScene scene;
    const bool autoDisable = true;
    scene.engine->SetParameter(13, 1, ENGINE_PARAM_BOOL, &autoDisable);
    scene.AddGround();
    TVisibleSolid* box = scene.AddBox(0, 0, 0.0505, 0.1, 0.1, 0.1);
    auto body = [&] { return static_cast<dBodyID>(box->GetBody()); };
    int steps = 0;
    scene.Run(1);
    while (dBodyIsEnabled(body()) && steps < 5000)
    {
        scene.Run(1);
        ++steps;
    }
    ASSERT_FALSE(dBodyIsEnabled(body()));
    scene.Run(3);
    auto expectModelIsBody = [&](const char* when) {
        double p[3], v[3], w[3];
        box->GetPositionArray(p);
        box->GetLinearVelocityArray(v);
        box->GetAngularVelocityArray(w);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(p[k], dBodyGetPosition(body())[k]) << when;
            EXPECT_EQ(v[k], 0.0) << when;
            EXPECT_EQ(w[k], 0.0) << when;
        }
        double f[3], t[3], a[3];
        box->GetForce(f[0], f[1], f[2]);
        box->GetTorque(t[0], t[1], t[2]);
        box->GetAngularAcceleration(a[0], a[1], a[2]);
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(f[k] == 0.0 && t[k] == 0.0 && a[k] == 0.0) << when;
    };
    const int frames = box->GetTrajectoryFrameCount();
    scene.Run(1);
    expectModelIsBody("asleep");
    // Every step still records a frame.
    EXPECT_EQ(box->GetTrajectoryFrameCount(), frames + 1);
    // The model is moved behind the engine's back (as an IK chain moves it).
    const double elsewhere[3] = {0.3, 0.2, 0.5};
    box->SetPositionArray(elsewhere);
    scene.Run(1);
    expectModelIsBody("after the model was moved");
    // A speed and a readout given to the model.
    box->SetLinearVelocity(1.0, 0.0, 0.0);
    box->SetForce(5.0, 0.0, 0.0);
    scene.Run(1);
    EXPECT_FALSE(dBodyIsEnabled(body()));
    // The change of velocity the model saw shows in this step's readout.
    double fx, fy, fz;
    box->GetForce(fx, fy, fz);
    EXPECT_NEAR(fx, -box->GetMass() / 0.001, 1e-9);
    scene.Run(1);
    expectModelIsBody("after the model was given a speed");
}

// Contacts take a body's mass from its record, which follows a mass the model
// changes during the run (solid update on).
TEST(OdeWorld, ContactMassFollowsTheBody)
{
    OdeScene scene;
    scene.engine->SetSolidUpdate(true);
    TVisibleSolid* box = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    scene.Run(1);
    auto* body = static_cast<dBodyID>(box->GetBody());
    auto* record = static_cast<t_body_record*>(dBodyGetData(body));
    ASSERT_NE(record, nullptr);
    EXPECT_DOUBLE_EQ(record->GetContactInverseMass(), 1.0 / box->GetMass());
    box->SetMass(4.0);
    box->TGeometry::SetModified(true);
    scene.Run(1);
    EXPECT_DOUBLE_EQ(record->GetContactInverseMass(), 0.25);
    box->SetAnchored(true);
    box->TGeometry::SetModified(true);
    scene.Run(1);
    EXPECT_TRUE(dBodyIsKinematic(body));
    EXPECT_EQ(record->GetContactInverseMass(), 0.0);
}

TEST(OdeWorld, ResetRebuildsFromTheModel)
{
    OdeScene scene;
    scene.AddGround();
    TVisibleSolid* ball = scene.AddSphere(0, 0, 1.0, 0.1);
    scene.Run(100);
    dWorldID first = scene.engine->GetOdeWorld();
    ball->Reset();
    scene.engine->Reset();
    EXPECT_EQ(ball->GetBody(), nullptr);
    EXPECT_EQ(scene.engine->GetStepCount(), 0);
    EXPECT_NE(scene.engine->GetOdeWorld(), nullptr);
    scene.Run(1);
    EXPECT_NE(ball->GetBody(), nullptr);
    EXPECT_EQ(scene.engine->GetSolidLinkCount(), 1);  // the anchored ground has no body
    EXPECT_EQ(dSpaceGetNumGeoms(scene.engine->GetSpace()), 2);
    (void)first;
}

// The step stays single-threaded unless attached, and no pool is built for it until then;
// an attached pool is built again with the next world.
TEST(OdeWorld, ThreadPoolIsBuiltOnlyWhenAttached)
{
    OdeScene scene;
    scene.AddGround();
    TVisibleSolid* ball = scene.AddSphere(0, 0, 0.5, 0.1);
    scene.Run(1);
    EXPECT_FALSE(scene.engine->IsThreadPoolBuilt());
    EXPECT_FALSE(scene.engine->IsStepThreadPoolAttached());
    scene.engine->SetStepThreadPoolAttached(true);
    EXPECT_TRUE(scene.engine->IsThreadPoolBuilt());
    scene.Run(200);
    EXPECT_LT(PositionZ(ball), 0.5);
    scene.engine->Reset();
    scene.Run(1);
    EXPECT_TRUE(scene.engine->IsThreadPoolBuilt());
    scene.engine->SetStepThreadPoolAttached(false);
    scene.Run(10);
}

// With the quick step, a model reset and run again repeats its first run exactly.
TEST(OdeWorld, AResetQuickStepRunRepeatsItself)
{
    OdeScene scene;
    const bool optimize = true;
    scene.engine->SetParameter(12, 1, ENGINE_PARAM_BOOL, &optimize);
    scene.AddGround();
    std::vector<TVisibleSolid*> boxes;
    for (int i = 0; i < 6; ++i)
        boxes.push_back(scene.AddBox(0.03 * i, 0.02 * (i % 2), 0.06 + 0.11 * i, 0.1, 0.1, 0.1));
    for (int i = 0; i < scene.Solids().GetCount(); ++i)
        scene.Solids().GetSolid(i)->StoreInitialState();
    auto run = [&]() {
        scene.Run(400);
        std::vector<double> z;
        for (TVisibleSolid* b : boxes)
            z.push_back(PositionZ(b));
        return z;
    };
    const std::vector<double> first = run();
    for (int i = 0; i < scene.Solids().GetCount(); ++i)
        scene.Solids().GetSolid(i)->RestoreInitialState();
    scene.engine->Reset();
    EXPECT_EQ(run(), first);
}

TEST(OdeWorld, GeomsFollowTheShapeKind)
{
    OdeScene scene;
    const double p[3] = {0, 0, 5};
    TVisibleSolid* cube = scene.Add(new TCube(p, 0.1));
    const double ellipsoidSize[3] = {0.2, 0.3, 0.4};
    TVisibleSolid* ellipsoid = scene.Add(new TEllipsoid(p, ellipsoidSize));
    TVisibleSolid* sphere = scene.AddSphere(0, 0, 5, 0.25);
    // Size z of a capsule is its whole length with both ends: 1 m with a 0.1 m radius
    // leaves 0.8 m of cylinder, the length ODE takes.
    const double capsuleSize[3] = {0.1, 0.1, 1.0};
    TVisibleSolid* capsule = scene.Add(new TCapsule(p, capsuleSize));
    TVisibleSolid* last = scene.Add(new THaltonShape(0.1, p));
    last->SetConvexId(89);
    TVisibleSolid* beyond = scene.Add(new THaltonShape(0.1, p));
    beyond->SetConvexId(90);
    TVisibleSolid* ghost = scene.AddBox(0, 0, 5, 0.1, 0.1, 0.1);
    ghost->SetCollide(false);
    scene.Run(1);
    auto geomOf = [](TGeometry* g) { return dBodyGetFirstGeom(static_cast<dBodyID>(g->GetBody())); };

    dVector3 sides;
    ASSERT_EQ(dGeomGetClass(geomOf(cube)), dBoxClass);
    dGeomBoxGetLengths(geomOf(cube), sides);
    double cubeSize[3];
    cube->TGeometry::GetSize(cubeSize);
    EXPECT_NEAR(sides[0], 0.1, 1e-12);
    EXPECT_NEAR(sides[2], cubeSize[0], 1e-12);
    // The ellipsoid collides as a convex hull of the drawn one (semi-axes 0.2, 0.3, 0.4).
    ASSERT_EQ(dGeomGetClass(geomOf(ellipsoid)), dConvexClass);
    dReal aabb[6];
    dGeomGetAABB(geomOf(ellipsoid), aabb);
    EXPECT_NEAR(aabb[1] - aabb[0], 0.4, 0.4 * 0.012);
    EXPECT_NEAR(aabb[3] - aabb[2], 0.6, 0.6 * 0.012);
    EXPECT_NEAR(aabb[5] - aabb[4], 0.8, 0.8 * 0.012);
    dReal radius = 0, length = 0;
    ASSERT_EQ(dGeomGetClass(geomOf(capsule)), dCapsuleClass);
    dGeomCapsuleGetParams(geomOf(capsule), &radius, &length);
    EXPECT_NEAR(radius, 0.1, 1e-12);
    EXPECT_NEAR(length, 0.8, 1e-12);
    ASSERT_EQ(dGeomGetClass(geomOf(sphere)), dSphereClass);
    EXPECT_NEAR(dGeomSphereGetRadius(geomOf(sphere)), 0.25, 1e-12);
    ASSERT_NE(geomOf(last), nullptr);
    EXPECT_EQ(dGeomGetClass(geomOf(last)), dConvexClass);
    EXPECT_EQ(geomOf(beyond), nullptr);
    // Without collision: a body with its mass, no geom, no user data.
    EXPECT_EQ(geomOf(ghost), nullptr);
    EXPECT_EQ(dBodyGetData(static_cast<dBodyID>(ghost->GetBody())), nullptr);
    EXPECT_NE(dBodyGetData(static_cast<dBodyID>(sphere->GetBody())), nullptr);
}

// ODE's messages reach the log formatted, a few per second; the exact solver's
// failures are not passed on as they come (the step that has one says so in words).
TEST(OdeWorld, OdeMessagesReachTheEngine)
{
    OdeScene scene;
    scene.Messages();
    dMessage(1, "LCP internal error, s <= 0 (s=%.4e)", 0.0);
    EXPECT_FALSE(scene.engine->HasMessage());
    EXPECT_TRUE(scene.Messages().empty());
    dMessage(2, "%s() [%s:%u]", "dxStep", "step.cpp", 42u);
    EXPECT_EQ(scene.engine->GetMessageText(), "Engine message : dxStep() [step.cpp:42]");
    for (int i = 0; i < 50; ++i)
        dMessage(3, "solver note %d", i);
    int notes = 0;
    for (const std::string& line : scene.Messages())
        if (line.find("solver note") != std::string::npos)
            ++notes;
    EXPECT_GE(notes, 1);
    EXPECT_LE(notes, 5);
}

// States that overflow ODE (which would end the process) are held to the bounds
// when they reach it, and a run whose state still leaves them stops with an error
// naming the solid while the model keeps its last good frame.
TEST(OdeWorld, HostileStatesNeverEndTheProcess)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        double v, w, z, mass, gz, dt;
    };
    const Case cases[] = {
        {"velocity", 1e12, 0, 1, 1, -9.81, 0.001},      {"velocity inf", inf, 0, 1, 1, -9.81, 0.001},
        {"angular velocity", 0, 1e50, 1, 1, -9.81, 0.001}, {"angular nan", 0, nan, 1, 1, -9.81, 0.001},
        {"position", 0, 0, 1e10, 1, -9.81, 0.001},     {"position -inf", 0, 0, -inf, 1, -9.81, 0.001},
        {"mass", 0, 0, 1, 1e308, -9.81, 0.001},         {"mass inf", 0, 0, 1, inf, -9.81, 0.001},
        {"gravity", 0, 0, 1, 1, -1e15, 0.001},          {"gravity inf", 0, 0, 1, 1, -inf, 0.001},
        {"gravity nan", 0, 0, 1, 1, nan, 0.001},        {"time step", 0, 0, 1, 1, -9.81, 1e308},
    };
    for (const Case& c : cases)
    {
        OdeScene scene(c.dt);
        const double g[3] = {0.0, 0.0, c.gz};
        scene.engine->SetGravity(g);
        scene.AddGround();
        TVisibleSolid* box = scene.AddBox(0, 0, c.z, 0.2, 0.2, 0.2);
        box->SetName("Hostile");
        box->SetMass(c.mass);
        box->SetLinearVelocity(c.v, 0, 0);
        box->SetAngularVelocity(c.w, c.w, 0);
        box->StoreInitialState();
        scene.Messages();
        bool stopped = false;
        for (int i = 0; i < 50 && !stopped; ++i)
            stopped = !scene.engine->Step() || scene.engine->HasError();
        double p[3];
        box->GetPositionArray(p);
        double v[3];
        box->GetLinearVelocityArray(v);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_TRUE(std::isfinite(p[k]) && std::isfinite(v[k])) << c.what;
        }
        if (stopped)
        {
            EXPECT_TRUE(scene.engine->GetErrorText().Contains("of solid \"")) << c.what;
        }
    }
}

// A body driven past the state bounds stops the run: the step fails with an
// error naming it, and the model keeps its pose of the last good step.
TEST(OdeWorld, RunawayBodyStopsAtTheLastGoodFrame)
{
    OdeScene scene;
    TVisibleSolid* box = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    box->SetName("Runaway");
    TVisibleConstrain* push = scene.AddConstraint(CT_CONSTANT_FORCE, {scene.CoordOn(box, 0, 0, 0)});
    scene.Run(3);
    double good[3];
    box->GetPositionArray(good);
    const double f[3] = {1e300, 0.0, 0.0};
    for (int i = 0; i < 3; ++i)
        push->SetParam(i, ENGINE_PARAM_DOUBLE, &f[i], "F", false);
    push->SetActive(true);
    const int steps = scene.engine->GetStepCount();
    EXPECT_FALSE(scene.engine->Step());
    EXPECT_TRUE(scene.engine->HasError());
    EXPECT_TRUE(scene.engine->GetErrorText().Contains("\"Runaway\""));
    EXPECT_EQ(scene.engine->GetStepCount(), steps);
    double p[3];
    box->GetPositionArray(p);
    EXPECT_EQ(p[0], good[0]);
    EXPECT_EQ(p[2], good[2]);
    // The body went back to the model's state: without the force the run goes on.
    push->SetActive(false);
    EXPECT_TRUE(scene.engine->Step());
    const dReal* bp = dBodyGetPosition(static_cast<dBodyID>(box->GetBody()));
    EXPECT_NEAR(bp[0], good[0], 1e-9);
}

// A flat ellipsoid comes to rest on its short semi-axis, as drawn; a solid whose
// centre of mass lies beyond its base tips over, and one left alone keeps its pose.
TEST(OdeWorld, EllipsoidRestsOnItsDrawnSurfaceAndTheCentreOfMassCounts)
{
    OdeScene scene;
    scene.AddGround();
    const double p[3] = {0, 0, 0.15};
    const double size[3] = {0.3, 0.2, 0.1};
    TVisibleSolid* ellipsoid = scene.Add(new TEllipsoid(p, size));
    SetRestitution(ellipsoid, 0.0);
    TVisibleSolid* centred = scene.AddBox(1, 0, 0.05, 0.1, 0.1, 0.1);
    TVisibleSolid* offset = scene.AddBox(-1, 0, 0.05, 0.1, 0.1, 0.1);
    offset->GetCenterOfMass()[0] = 0.08;
    scene.Run(2000);
    EXPECT_NEAR(PositionZ(ellipsoid), 0.1, 0.003);
    EXPECT_LT(Speed(ellipsoid), 1e-2);
    EXPECT_NEAR(PositionZ(centred), 0.05, 0.002);
    double r[3];
    centred->GetRotation(r[0], r[1], r[2]);
    EXPECT_NEAR(r[1], 0.0, 1e-3);
    offset->GetRotation(r[0], r[1], r[2]);
    EXPECT_GT(std::fabs(r[1]), 0.5);  // tipped over its +x edge

    OdeScene still;
    const double none[3] = {0.0, 0.0, 0.0};
    still.engine->SetGravity(none);
    TVisibleSolid* box = still.AddBox(0.5, 0.25, 1, 0.1, 0.2, 0.3);
    box->GetCenterOfMass()[2] = 0.1;
    box->SetRotation(0.3, 0.2, 0.1);
    box->StoreInitialState();
    double before[3];
    box->GetPositionArray(before);
    still.Run(100);
    double after[3];
    box->GetPositionArray(after);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(after[k], before[k], 1e-12);
}

// A tilted and turned terrain whose heights rise along both grid directions: the
// ball comes down on the surface as drawn (the grid points through the terrain's
// pose), not on a mirrored, unturned or stretched heightfield.
TEST(OdeWorld, HeightfieldCollidesWhereTheTerrainIsDrawn)
{
    const int nx = 12, ny = 10;
    const double s = 0.5;
    std::vector<double> heights(nx * ny);
    for (int r = 0; r < ny; ++r)
        for (int c = 0; c < nx; ++c)
            heights[c + r * nx] = 0.02 * c + 0.05 * r;  // scale H 1: rises along +x and along -y
    HeightMapTerrain terrain;
    ASSERT_TRUE(terrain.SetSamples(nx, ny, heights));
    terrain.SetCollide(true);
    terrain.SetScaleXY(s);
    terrain.SetScaleH(1.0);
    terrain.SetPosition(0.4, -0.3, -1.0);
    terrain.SetRotation(0.05, -0.04, 0.6);
    t_quaternion q;
    terrain.GetOrientation(q);
    double origin[3];
    terrain.GetPosition(origin[0], origin[1], origin[2]);
    auto world = [&](int c, int r) {
        double p[3];
        terrain.GetGridPoint(c, r, p);
        RotatePointByQuaternion(p[0], p[1], p[2], q);
        return t_vector3(origin[0] + p[0], origin[1] + p[1], origin[2] + p[2]);
    };
    // The drawn surface is one plane here; its upward normal.
    const t_vector3 a = world(0, 0), b = world(nx - 1, 0), c = world(0, ny - 1);
    t_vector3 n = (b - a).Cross(c - a);
    n = n * (1.0 / n.Length());
    if (n[2] < 0)
        n = n * -1.0;

    struct Drop
    {
        double x, y;
    } drops[] = {{0.4, -0.3}, {-1.5, 1.2}, {1.8, -1.4}};
    for (const Drop& d : drops)
    {
        OdeScene scene(0.001);
        scene.engine->SetGround(&terrain);
        // Start 0.3 above the drawn surface.
        const double surfaceZ = a[2] - (n[0] * (d.x - a[0]) + n[1] * (d.y - a[1])) / n[2];
        TVisibleSolid* ball = scene.AddSphere(d.x, d.y, surfaceZ + 0.3, 0.1);
        SetRestitution(ball, 0.0);
        scene.Run(600);
        double p[3];
        ball->GetPositionArray(p);
        const double distance = (t_vector3(p[0], p[1], p[2]) - a).Dot(n);
        EXPECT_NEAR(distance, 0.1, 0.004) << "dropped at " << d.x << ", " << d.y;
    }
}

// Five boxes dropped from rest in a column settle on each other whatever their
// mass: the contact softness follows the mass a contact moves, so a heavy stack
// is held within the correcting-velocity limit instead of sinking through.
TEST(OdeWorld, BoxStacksOfAnyMassSettle)
{
    for (double dt : {0.01, 0.001})
        for (double size : {0.2, 1.0})
        {
            OdeScene scene(dt);
            scene.AddGround();
            std::vector<TVisibleSolid*> boxes;
            for (int i = 0; i < 5; ++i)
                boxes.push_back(scene.AddBox(0.01 * i, 0, size / 2 + (size + 0.01) * i, size, size, size));
            scene.Run(static_cast<int>(2.0 / dt));
            double p[3];
            boxes.back()->GetPositionArray(p);
            EXPECT_NEAR(p[2] + size / 2, 5 * size, 0.01) << dt << " " << size;
            EXPECT_LT(Speed(boxes.back()), 0.01) << dt << " " << size;
        }
}

namespace {


// Every pair the space hands its near callback.
std::set<GeomPair> SpacePairs(dSpaceID space)
{
    std::set<GeomPair> pairs;
    dSpaceCollide(space, &pairs, [](void* data, dGeomID a, dGeomID b) {
        static_cast<std::set<GeomPair>*>(data)->insert(Ordered(a, b));
    });
    return pairs;
}

// Every pair of geoms of different bodies whose bounds overlap: what any space must find.
std::set<GeomPair> OverlappingPairs(dSpaceID space)
{
    std::set<GeomPair> pairs;
    const int n = dSpaceGetNumGeoms(space);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
        {
            dGeomID a = dSpaceGetGeom(space, i);
            dGeomID b = dSpaceGetGeom(space, j);
            if (dGeomGetBody(a) && dGeomGetBody(a) == dGeomGetBody(b))
                continue;
            dReal p[6];
            dReal q[6];
            dGeomGetAABB(a, p);
            dGeomGetAABB(b, q);
            if (p[0] <= q[1] && q[0] <= p[1] && p[2] <= q[3] && q[2] <= p[3] && p[4] <= q[5] && q[4] <= p[5])
                pairs.insert(Ordered(a, b));
        }
    return pairs;
}

int TopHashLevel(const OdeScene& scene)
{
    int low = 0;
    int high = 0;
    dHashSpaceGetLevels(scene.engine->GetSpace(), &low, &high);
    EXPECT_EQ(low, -3);
    return high;
}

} // namespace

// A ground far larger than the bodies does not make every body walk the hash levels up
// to its own: the top level is the bodies' largest (with room for any turn), so the
// ground is one of the few large geoms ODE tests against every geom. Whatever the
// levels, the callback sees every overlapping pair, the ground's with bodies over its
// edges, corners and faces included.
TEST(OdeWorld, AFewLargeStaticGeomsStayOutOfTheHashLevels)
{
    OdeScene scene;
    scene.AddGround();
    // Resting in the middle, over an edge, over a corner, against a side face and under
    // the bottom face; two boxes touching each other; one far from everything.
    const double places[][3] = {{0, 0, 0.05},       {9.98, 3, 0.05},   {-9.97, -9.97, 0.04}, {10.04, 0, -0.5},
                                {2, -3, -1.04},     {1, 1, 0.05},      {1.09, 1, 0.05},      {50, 50, 50}};
    for (const auto& p : places)
        scene.AddBox(p[0], p[1], p[2], 0.1, 0.1, 0.1);
    scene.Run(1);
    EXPECT_EQ(TopHashLevel(scene), -2);
    const dSpaceID space = scene.engine->GetSpace();
    const std::set<GeomPair> found = SpacePairs(space);
    EXPECT_EQ(found, OverlappingPairs(space));
    // The ground with seven boxes, and the two touching boxes.
    EXPECT_EQ(found.size(), 8u);
    dHashSpaceSetLevels(space, -3, 5);
    EXPECT_EQ(SpacePairs(space), found);
    // A space made again (a collision-mode edit) takes its levels from its geoms too.
    const int hashMode = 1;
    const int modeIndex = scene.engine->GetParameterCount() - 3;
    ASSERT_TRUE(scene.engine->SetParameter(modeIndex, 1, ENGINE_PARAM_INT, &hashMode));
    EXPECT_EQ(TopHashLevel(scene), -2);
    EXPECT_EQ(SpacePairs(scene.engine->GetSpace()).size(), found.size());

    // A large body raises the top with it; so do many large static geoms, which would
    // each be tested against every geom; the user's top stays the highest.
    OdeScene plank;
    plank.AddGround();
    plank.AddBox(0, 0, 1, 3.0, 0.1, 0.1);
    plank.Run(1);
    EXPECT_EQ(TopHashLevel(plank), 3);
    OdeScene slabs;
    for (int i = 0; i < 9; ++i)
        slabs.AddBox(0, 0, -0.5 - 2.0 * i, 20.0, 20.0, 1.0)->SetAnchored(true);
    slabs.AddBox(0, 0, 0.05, 0.1, 0.1, 0.1);
    slabs.Run(1);
    EXPECT_EQ(TopHashLevel(slabs), 5);
    OdeScene lowTop;
    const int top = 4;
    const int maxLevelIndex = lowTop.engine->GetParameterCount() - 1;
    ASSERT_TRUE(lowTop.engine->SetParameter(maxLevelIndex, 1, ENGINE_PARAM_INT, &top));
    lowTop.AddGround();
    lowTop.AddBox(0, 0, 1, 20.0, 0.1, 0.1);
    lowTop.Run(1);
    EXPECT_EQ(TopHashLevel(lowTop), 4);
}

// The ground is a finite box: bodies slide off its edges and fall, and meet its sides.
TEST(OdeWorld, BodiesFallOffTheGroundsEdgesAndMeetItsSides)
{
    OdeScene scene;
    scene.AddGround();
    TVisibleSolid* sliding = scene.AddBox(9.7, 0, 0.05, 0.1, 0.1, 0.1);
    sliding->SetLinearVelocity(4.0, 0.0, 0.0);
    TVisibleSolid* resting = scene.AddBox(9.0, 2.0, 0.05, 0.1, 0.1, 0.1);
    TVisibleSolid* thrown = scene.AddBox(-10.5, 0, -0.3, 0.1, 0.1, 0.1);
    thrown->SetLinearVelocity(5.0, 0.0, 0.0);
    double nearestToSide = -20.0;
    for (int i = 0; i < 1000; ++i)
    {
        scene.Run(1);
        double p[3];
        thrown->GetPositionArray(p);
        nearestToSide = std::max(nearestToSide, p[0]);
    }
    double p[3];
    sliding->GetPositionArray(p);
    EXPECT_GT(p[0], 10.0);
    EXPECT_LT(p[2], -1.0);
    EXPECT_NEAR(PositionZ(resting), 0.05, 0.002);
    // The side face at x = -10 stopped the thrown box, which then fell past the slab.
    EXPECT_LT(nearestToSide, -10.0 + 0.05 + 0.005);
    EXPECT_GT(nearestToSide, -10.0 - 0.05 - 0.02);
    EXPECT_LT(PositionZ(thrown), -1.0);
}
