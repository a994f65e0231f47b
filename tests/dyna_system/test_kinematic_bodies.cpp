// Bodies the program moves (formula, data rows, a script, a live input) move ODE's
// bodies at the velocity they move with: what rests on, is pushed by or hangs from
// them moves as closed form and plain ODE with that velocity say. Anchored solids
// never move, whatever velocity they were given.
#include "world_fixture.h"

#include <ode/ode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "engine/dvOdeEngine.h"
#include "math/formula.h"
#include "math/math_constants.h"
#include "math/t_quaternion.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvDataGeometry.h"
#include "objects/dvDrivenGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvLiveGeometry.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"

namespace
{
constexpr double kDt = 0.01;

enum class Driver
{
    Formula,
    DataRows,
    Script,
    LiveInput
};

const char* NameOf(Driver d)
{
    switch (d)
    {
    case Driver::Formula: return "formula";
    case Driver::DataRows: return "data rows";
    case Driver::Script: return "script pose";
    default: return "live input";
    }
}

// Drivers evaluated ahead give the velocity to the step's end; the others, the
// change over the step before.
bool LooksAhead(Driver d) { return d == Driver::Formula || d == Driver::DataRows; }

// Steps a driver's motion reaches the body late: a script's by the step whose change
// it needs, a live input's by one more, as it is sampled when each tick ends (what the
// frame drawn holds).
int StepsLate(Driver d) { return d == Driver::Script ? 1 : d == Driver::LiveInput ? 2 : 0; }

// A kinematic body's motion: position and angles (radians about x, y, z) at t, and
// the same as the model's formulas (angles in degrees; null: constant) and as script
// text in t.
struct Motion
{
    std::function<void(double, double*)> pose;
    std::array<const char*, 6> formulas;
    const char* script;
};

void SetSurface(TGeometry* g, double friction)
{
    t_material* m = g->GetMaterial();
    m->values[t_material::STATIC_FRICTION] = friction;
    m->values[t_material::ROLLING_FRICTION] = 0.0;
    m->values[t_material::RESTITUTION] = 0.0;
}

double Distance(const dReal* a, const dReal* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

class KinematicBodies : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        NewScene();
    }

    // The world goes before the settings are restored: a destroyed engine leaves its
    // gravity to the next one.
    void TearDown() override
    {
        w.reset();
        WorldTest::TearDown();
    }

    // A new world with the ODE engine; the one before goes first (one script, one
    // tracker at a time).
    void NewScene()
    {
        w.reset();
        w = NewWorld(1);
        ASSERT_NE(Engine(), nullptr);
        driver = Driver::Formula;
        steps = 0;
    }

    t_ode_engine* Engine() { return dynamic_cast<t_ode_engine*>(w->GetEngine()); }

    void SetGravity(double z)
    {
        const double g[3] = {0.0, 0.0, z};
        Engine()->SetGravity(g);
    }

    // The driven body, first of the geometry list, a box of the size.
    TGeometry* AddMover(Driver d, const Motion& m, const double* size, double friction, int steps)
    {
        driver = d;
        motion = m;
        double pose[6];
        m.pose(0.0, pose);
        const int code = d == Driver::DataRows ? GEO_TYPE_DATA : d == Driver::LiveInput ? GEO_TYPE_VRPN : GEO_TYPE_USER;
        TUserGeometry* g = NewDrivenGeometry(code, pose, pose + 3, size);
        g->SetShapeType(SHAPE_BOX);
        SetSurface(g, friction);
        if (d == Driver::Formula)
        {
            void (TUserGeometry::*setters[6])(const wxString&) = {
                &TUserGeometry::SetFormulaPX, &TUserGeometry::SetFormulaPY, &TUserGeometry::SetFormulaPZ,
                &TUserGeometry::SetFormulaRX, &TUserGeometry::SetFormulaRY, &TUserGeometry::SetFormulaRZ};
            for (int i = 0; i < 6; ++i)
                if (m.formulas[i])
                    (g->*setters[i])(m.formulas[i]);
        }
        else if (d == Driver::DataRows)
        {
            auto* data = static_cast<TDataGeometry*>(g);
            for (int k = 0; k <= steps + 1; ++k)
            {
                double r[6];
                m.pose(k * kDt, r);
                t_quaternion q;
                q.FromEulerAngles(r[3], r[4], r[5]);
                data->AddRow(k * kDt, r[0], r[1], r[2], q.GetW(), q.GetX(), q.GetY(), q.GetZ());
            }
            data->Reset();
        }
        else if (d == Driver::LiveInput)
        {
            auto* live = static_cast<TLiveGeometry*>(g);
            live->SetPosDivider(1.0);
            live->SetSensorId(0);
        }
        else
        {
            // The script counts its own steps: its pose is that of the step's start.
            const wxString path = temp.Path("model.js");
            WriteFileBytes(path, std::string("var steps;\n"
                                             "if (Sim.get_state() == Sim.BEFORE) {\n"
                                             "  if (steps === undefined) steps = 0;\n"
                                             "  var t = steps * Sim.get_step();\n"
                                             "  steps = steps + 1;\n"
                                             "  Sim.set_geometry_position_array(0, ") +
                                     m.script + ");\n}\n");
            w->SetScriptName(path);
            w->SetScriptBefore(true);
        }
        w->GetGeometryManager()->AddGeometry(new TVisibleGeometry(g));
        return g;
    }

    TVisibleSolid* AddBox(double x, double y, double z, double s, double friction)
    {
        const double p[3] = {x, y, z};
        const double size[3] = {s, s, s};
        auto* box = new TBox(p, size);
        SetSurface(box, friction);
        w->GetSolidManager()->AddSolid(box);
        box->StoreInitialState();
        return box;
    }

    TCoord* CoordOn(TGeometry* owner, double x, double y, double z, double rx = 0.0)
    {
        return owner->GetCoordById(owner->AddNewCoordXYZ(x, y, z, rx, 0.0, 0.0));
    }

    TVisibleConstrain* AddHinge(TCoord* a, TCoord* b)
    {
        TConstrainManager* list = w->GetConstrainManager();
        auto* c = new TVisibleConstrain({a, b}, CT_HINGE, list->GetCount(), false, false, true, 0.0, Engine());
        list->Add(c);
        return c;
    }

    // Steps once; a live input gets the pose of the step's start first, as a tracker would.
    void Step()
    {
        if (driver == Driver::LiveInput)
        {
            double r[6];
            motion.pose(steps * kDt, r);
            t_quaternion q;
            q.FromEulerAngles(r[3], r[4], r[5]);
            const double xyzw[4] = {q.GetX(), q.GetY(), q.GetZ(), q.GetW()};
            w->GetGeometryManager()->OnTrackerReport(0, r, xyzw, steps * kDt);
        }
        w->make_step();
        ++steps;
    }

    std::unique_ptr<dynamic_world> w;
    Driver driver = Driver::Formula;
    Motion motion;
    int steps = 0;
};

const Driver kDrivers[] = {Driver::Formula, Driver::DataRows, Driver::Script, Driver::LiveInput};

// A platform under a box moving at 0.5 m/s, friction 0.4: the box speeds up at
// 0.4 g until it moves with the platform (after 0.127 s).
TEST_F(KinematicBodies, AMovingPlatformCarriesTheBoxOnIt)
{
    for (Driver d : kDrivers)
    {
        SCOPED_TRACE(NameOf(d));
        NewScene();
        const Motion m{[](double t, double* p) {
                           const double r[6] = {0.5 * t, 0, -0.05, 0, 0, 0};
                           std::copy(r, r + 6, p);
                       },
                       {"0.5*TIME", nullptr, nullptr, nullptr, nullptr, nullptr},
                       "[0.5 * t, 0, -0.05, 0, 0, 0]"};
        const double size[3] = {2.0, 1.0, 0.1};
        AddMover(d, m, size, 1.0, 100);
        TVisibleSolid* box = AddBox(0, 0, 0.05, 0.1, 0.4);
        ASSERT_TRUE(w->Reset(false));
        double at50ms = 0.0;
        while (steps < 100)
        {
            Step();
            if (steps == 5)
                at50ms = box->GetLinearVelocityPtr()[0];
        }
        const double v = box->GetLinearVelocityPtr()[0];
        std::printf("[ figures  ] platform, %s: box speed %.6f m/s after 1 s, %.4f after 0.05 s\n", NameOf(d), v,
                    at50ms);
        EXPECT_NEAR(v, 0.5, 1e-3);
        // 0.4 g for 0.05 s, less the steps the motion reached the body late.
        EXPECT_NEAR(at50ms, 0.4 * 9.81 * (0.05 - StepsLate(d) * kDt), 0.005);
    }
}

// A turntable at 30 degrees a second turns the box on it with it, once it caught up.
TEST_F(KinematicBodies, ATurntableTurnsTheBoxOnIt)
{
    for (Driver d : kDrivers)
    {
        SCOPED_TRACE(NameOf(d));
        NewScene();
        const Motion m{[](double t, double* p) {
                           const double r[6] = {0, 0, -0.05, 0, 0, 30.0 * t * kPi / 180.0};
                           std::copy(r, r + 6, p);
                       },
                       {nullptr, nullptr, nullptr, nullptr, nullptr, "30*TIME"},
                       "[0, 0, -0.05, 0, 0, 30 * t * Math.PI / 180]"};
        const double size[3] = {2.0, 2.0, 0.1};
        AddMover(d, m, size, 1.0, 200);
        TVisibleSolid* box = AddBox(0.5, 0, 0.05, 0.1, 1.0);
        ASSERT_TRUE(w->Reset(false));
        double angle15 = 0.0;
        while (steps < 200)
        {
            Step();
            if (steps == 150)
                angle15 = std::atan2(box->GetPositionPtr()[1], box->GetPositionPtr()[0]);
        }
        const double angle20 = std::atan2(box->GetPositionPtr()[1], box->GetPositionPtr()[0]);
        const double omega = 30.0 * kPi / 180.0;
        std::printf("[ figures  ] turntable, %s: box at %.3f deg after 2 s, turning %.5f rad/s (table %.5f)\n",
                    NameOf(d), angle20 * 180.0 / kPi, box->GetAngularVelocityPtr()[2], omega);
        EXPECT_NEAR((angle20 - angle15) / 0.5, omega, 0.01 * omega);
        EXPECT_NEAR(box->GetAngularVelocityPtr()[2], omega, 0.01 * omega);
        EXPECT_NEAR(std::hypot(box->GetLinearVelocityPtr()[0], box->GetLinearVelocityPtr()[1]), 0.5 * omega,
                    0.01 * 0.5 * omega);
    }
}

// A frictionless box (no gravity, no bounce) pushed by a pusher that speeds up
// smoothly to 0.5 m/s, v = 0.5 (1 - exp(-t / 0.2)): the pusher's push never ends, so
// the box moves at its speed, pressed against it and not sunk into it.
TEST_F(KinematicBodies, APusherPushesAtItsOwnSpeed)
{
    for (Driver d : kDrivers)
    {
        SCOPED_TRACE(NameOf(d));
        NewScene();
        SetGravity(0.0);
        // Starting 0.05 mm into the box (within the contacts' surface depth).
        const Motion m{[](double t, double* p) {
                           const double r[6] = {-0.09995 + 0.5 * (t - 0.2 + 0.2 * std::exp(-t / 0.2)), 0, 0, 0, 0, 0};
                           std::copy(r, r + 6, p);
                       },
                       {"-0.09995+0.5*(TIME-0.2+0.2*exp(-TIME/0.2))", nullptr, nullptr, nullptr, nullptr, nullptr},
                       "[-0.09995 + 0.5 * (t - 0.2 + 0.2 * Math.exp(-t / 0.2)), 0, 0, 0, 0, 0]"};
        const double size[3] = {0.1, 0.1, 0.1};
        TGeometry* pusher = AddMover(d, m, size, 0.0, 100);
        TVisibleSolid* box = AddBox(0, 0, 0, 0.1, 0.0);
        ASSERT_TRUE(w->Reset(false));
        double deepest = 0.0;
        while (steps < 100)
        {
            Step();
            // How far the pusher's body is into the box, as the next step starts.
            const double into = dBodyGetPosition(static_cast<dBodyID>(pusher->GetBody()))[0] + 0.05 -
                                (box->GetPositionPtr()[0] - 0.05);
            deepest = std::max(deepest, into);
        }
        const double v = box->GetLinearVelocityPtr()[0];
        const double pusherSpeed = 0.5 * (1.0 - std::exp(-1.0 / 0.2));
        std::printf("[ figures  ] push, %s: box at %.6f m/s (pusher %.6f) after 1 s, at most %.3f mm into it\n",
                    NameOf(d), v, pusherSpeed, deepest * 1e3);
        EXPECT_NEAR(v, pusherSpeed, 1e-3);
        EXPECT_LT(deepest, 0.2e-3);
    }
}

// A chain of 20 links on a post at x = 0.2 sin(2t), beside plain ODE with the post's
// velocity set by the driver's rule: the joints hold and the links move alike, under
// either solver (the quick step leaves the chain to the tree solver).
TEST_F(KinematicBodies, AChainOnAMovingPostMovesAsPlainOde)
{
    const Motion m{[](double t, double* p) {
                       const double r[6] = {0.2 * std::sin(2 * t), 0, 1, 0, 0, 0};
                       std::copy(r, r + 6, p);
                   },
                   {"0.2*sin(2*TIME*180/PI)", nullptr, nullptr, nullptr, nullptr, nullptr},
                   "[0.2 * Math.sin(2 * t), 0, 1, 0, 0, 0]"};
    for (bool quick : {false, true})
        for (Driver d : kDrivers)
        {
            SCOPED_TRACE(std::string(NameOf(d)) + (quick ? ", optimize speed" : ", exact"));
            NewScene();
            const bool off = false;
            Engine()->SetParameter(4, 1, ENGINE_PARAM_BOOL, &off); // no collision
            Engine()->SetParameter(12, 1, ENGINE_PARAM_BOOL, &quick);
            const double size[3] = {0.1, 0.1, 0.1};
            TGeometry* post = AddMover(d, m, size, 1.0, 100);
            std::vector<TVisibleSolid*> links;
            std::vector<TVisibleConstrain*> hinges;
            TGeometry* previous = post;
            for (int i = 0; i < 20; ++i)
            {
                TVisibleSolid* link = AddBox(0.1 + 0.1 * i, 0, 1, 0.1, 1.0);
                // Hinges about the vertical hold the chain up as a beam along the motion.
                hinges.push_back(AddHinge(CoordOn(link, -0.05, 0, 0), CoordOn(previous, 0.05, 0, 0)));
                links.push_back(link);
                previous = link;
            }
            ASSERT_TRUE(w->Reset(false));
            w->make_step(); // builds the bodies; the control starts from this state
            steps = 1;
            auto bodyOf = [](TGeometry* g) { return static_cast<dBodyID>(g->GetBody()); };
            ASSERT_NE(bodyOf(post), nullptr);

            dWorldID control = dWorldCreate();
            dWorldID own = Engine()->GetOdeWorld();
            dVector3 gravity;
            dWorldGetGravity(own, gravity);
            dWorldSetGravity(control, gravity[0], gravity[1], gravity[2]);
            dWorldSetERP(control, dWorldGetERP(own));
            dWorldSetCFM(control, dWorldGetCFM(own));
            auto copyBody = [&](dBodyID from) {
                dBodyID b = dBodyCreate(control);
                const dReal* p = dBodyGetPosition(from);
                dBodySetPosition(b, p[0], p[1], p[2]);
                dBodySetQuaternion(b, dBodyGetQuaternion(from));
                const dReal* v = dBodyGetLinearVel(from);
                const dReal* wv = dBodyGetAngularVel(from);
                dBodySetLinearVel(b, v[0], v[1], v[2]);
                dBodySetAngularVel(b, wv[0], wv[1], wv[2]);
                dMass mass;
                dBodyGetMass(from, &mass);
                dBodySetMass(b, &mass);
                dBodySetDamping(b, dBodyGetLinearDamping(from), dBodyGetAngularDamping(from));
                return b;
            };
            dBodyID controlPost = copyBody(bodyOf(post));
            dBodySetKinematic(controlPost);
            std::vector<dBodyID> controlLinks;
            std::vector<dJointID> controlHinges;
            for (TVisibleSolid* link : links)
                controlLinks.push_back(copyBody(bodyOf(link)));
            for (size_t i = 0; i < hinges.size(); ++i)
            {
                dJointID own = static_cast<dJointID>(hinges[i]->GetJoint());
                ASSERT_NE(own, nullptr);
                dJointID j = dJointCreateHinge(control, nullptr);
                controlHinges.push_back(j);
                dJointAttach(j, controlLinks[i], i == 0 ? controlPost : controlLinks[i - 1]);
                dVector3 a, axis;
                dJointGetHingeAnchor(own, a);
                dJointGetHingeAxis(own, axis);
                dJointSetHingeAnchor(j, a[0], a[1], a[2]);
                dJointSetHingeAxis(j, axis[0], axis[1], axis[2]);
                for (int param : {dParamLoStop, dParamHiStop, dParamVel, dParamFMax, dParamFudgeFactor, dParamBounce,
                                  dParamCFM, dParamStopERP, dParamStopCFM, dParamERP})
                    dJointSetHingeParam(j, param, dJointGetHingeParam(own, param));
            }

            // The post's x at frame k as the driver gives it: the formula as the model
            // evaluates it (in single precision), the others from the motion; a live
            // input reaches the engine a sample late (it is sampled as each tick ends).
            const int late = d == Driver::LiveInput ? 1 : 0;
            auto postX = [&](int k) {
                k = std::max(0, k - late);
                double v = 0.0;
                if (d == Driver::Formula)
                    EXPECT_TRUE(EvaluateFormula(k, k * kDt, m.formulas[0], &v));
                else
                {
                    double r[6];
                    m.pose(k * kDt, r);
                    v = r[0];
                }
                return v;
            };
            auto gapOf = [](dJointID j) {
                dVector3 a, b;
                dJointGetHingeAnchor(j, a);
                dJointGetHingeAnchor2(j, b);
                return Distance(a, b);
            };
            double worstGap = 0.0;
            double worstControlGap = 0.0;
            double worstApart = 0.0;
            while (steps < 100)
            {
                // The control's post: the pose of the step's start, the driver's velocity.
                const double now = postX(steps);
                dBodySetPosition(controlPost, now, 0, 1);
                const double vx = LooksAhead(d) ? (postX(steps + 1) - now) / kDt
                                  : steps > late ? (now - postX(steps - 1)) / kDt
                                                 : 0.0;
                dBodySetLinearVel(controlPost, vx, 0, 0);
                dWorldStep(control, kDt);
                Step();
                worstGap = std::max(worstGap, gapOf(static_cast<dJointID>(hinges[0]->GetJoint())));
                worstControlGap = std::max(worstControlGap, gapOf(controlHinges[0]));
                for (size_t i = 0; i < links.size(); ++i)
                    worstApart = std::max(worstApart, Distance(dBodyGetPosition(bodyOf(links[i])),
                                                               dBodyGetPosition(controlLinks[i])));
            }
            std::printf("[ figures  ] chain, %s, %s: post joint gap %.3g m (plain ODE %.3g m), links %.3g m from "
                        "plain ODE\n",
                        NameOf(d), quick ? "optimize speed" : "exact", worstGap, worstControlGap, worstApart);
            // A driver known only up to now starts a step late: the post's first step
            // opens its joint in plain ODE too.
            EXPECT_LT(worstGap, LooksAhead(d) ? 1e-6 : worstControlGap + 1e-6);
            EXPECT_LT(worstApart, 1e-6);
            dWorldDestroy(control);
        }
}

// An anchored solid given a velocity (VX = 0.5 in its file) stays where it is, and so
// does the joint of the chain hung on it.
TEST_F(KinematicBodies, AnAnchoredSolidNeverMovesWhateverItsVelocity)
{
    const bool off = false;
    Engine()->SetParameter(4, 1, ENGINE_PARAM_BOOL, &off);
    TVisibleSolid* post = AddBox(0, 0, 1, 0.1, 1.0);
    post->SetAnchored(true);
    post->SetLinearVelocity(0.5, 0, 0);
    post->SetAngularVelocity(0, 0, 1.0);
    post->StoreInitialState();
    TVisibleSolid* link = AddBox(0.1, 0, 1, 0.1, 1.0);
    // About the vertical: the link is held out as a beam, and stays where it is.
    TVisibleConstrain* hinge = AddHinge(CoordOn(link, -0.05, 0, 0), CoordOn(post, 0.05, 0, 0));
    ASSERT_TRUE(w->Reset(false));
    while (steps < 100)
        Step();
    dBodyID body = static_cast<dBodyID>(post->GetBody());
    ASSERT_NE(body, nullptr) << "a solid carrying a joint keeps a body";
    const dReal* p = dBodyGetPosition(body);
    const dReal start[3] = {0, 0, 1};
    dVector3 a, b;
    dJointGetHingeAnchor(static_cast<dJointID>(hinge->GetJoint()), a);
    dJointGetHingeAnchor2(static_cast<dJointID>(hinge->GetJoint()), b);
    // The chain's end joint stays on the post's face, which has not moved.
    const dReal face[3] = {0.05, 0, 1};
    const dReal linkStart[3] = {0.1, 0, 1};
    const double linkDrift = Distance(dBodyGetPosition(static_cast<dBodyID>(link->GetBody())), linkStart);
    std::printf("[ figures  ] anchored solid: body drift %.3g m, link drift %.3g m, joint %.3g m from the still "
                "post's face\n",
                Distance(p, start), linkDrift, Distance(b, face));
    EXPECT_LT(Distance(p, start), 1e-12);
    EXPECT_LT(linkDrift, 1e-6);
    EXPECT_LT(Distance(a, b), 1e-6);
    EXPECT_LT(Distance(b, face), 1e-6);
}
} // namespace
