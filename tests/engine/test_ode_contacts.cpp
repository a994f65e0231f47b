// Contacts measured against closed-form physics: box stacks that stand under both
// solvers, bounces by the restitution, friction that grows with the load, and
// bodies that sleep only when asked to and only at rest.
#include "engine_fixture.h"

#include "shape/shape_3d.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/log.h>

namespace {

constexpr double kG = 9.81;

void SetMaterialValue(TGeometry* g, int field, double value)
{
    t_material m = *g->GetMaterial();
    m.values[field] = value;
    g->SetMaterial(&m);
}

void SetBool(OdeScene& scene, int index, bool value)
{
    scene.engine->SetParameter(index, 1, ENGINE_PARAM_BOOL, &value);
}

void GiveBoxMass(TGeometry* box, double mass, double sx, double sy, double sz)
{
    box->SetMass(mass);
    box->SetPrincipalInertia(mass * (sy * sy + sz * sz) / 12, mass * (sx * sx + sz * sz) / 12,
                             mass * (sx * sx + sy * sy) / 12);
    box->StoreInitialState();
}

struct StackRun
{
    double drift = 0.0;  // largest |z - z0| of any box once the first contacts took hold
    double lowest = 1.0; // lowest box bottom over the whole run
    double sideways = 0.0; // largest horizontal offset of any box over the whole run
    int solverNotes = 0; // log lines that tell of the exact solver's failure
    int settleClaims = 0; // of those, lines that have the iterative solver settle stacks
};

// count boxes of size x size x size/2, stacked face to face from the ground up.
StackRun RunStack(int count, double size, double mass, bool iterative, double seconds)
{
    constexpr double dt = 0.01;
    // Boxes placed exactly face to face touch only once they overlap: in the first
    // steps each falls until the one below has stopped, and the top one of a tall
    // column lands and bounces (restitution 0.6) by up to 1.5 cm.
    constexpr double settle = 0.3;
    OdeScene scene(dt);
    SetBool(scene, 12, iterative);
    scene.AddGround();
    std::vector<TVisibleSolid*> boxes;
    std::vector<double> start;
    for (int i = 0; i < count; ++i)
    {
        const double z = size / 4 + i * size / 2;
        TVisibleSolid* box = scene.AddBox(0, 0, z, size, size, size / 2);
        GiveBoxMass(box, mass, size, size, size / 2);
        boxes.push_back(box);
        start.push_back(z);
    }
    scene.Messages();
    StackRun run;
    const int steps = static_cast<int>(std::lround(seconds / dt));
    for (int s = 1; s <= steps; ++s)
    {
        scene.Run(1);
        for (int i = 0; i < count; ++i)
        {
            const double z = PositionZ(boxes[i]);
            if (s * dt > settle)
                run.drift = std::max(run.drift, std::fabs(z - start[i]));
            run.lowest = std::min(run.lowest, z - size / 4);
            double p[3];
            boxes[i]->GetPositionArray(p);
            run.sideways = std::max(run.sideways, std::hypot(p[0], p[1]));
        }
    }
    for (const std::string& line : scene.Messages())
        if (line.find("exact solver") != std::string::npos)
        {
            ++run.solverNotes;
            run.settleClaims += line.find("settles") != std::string::npos;
        }
    return run;
}

} // namespace

// Stacks stand under the exact solver (whose failed steps are solved again) and
// under the iterative one, whatever the mass: each box within 1 cm of where it
// started, none through the ground. The exact solver's faults showed within the
// first second; the iterative one's columns that stand, for 10 s.
TEST(OdeContacts, BoxStacksStandUnderBothSolvers)
{
    struct Case
    {
        int count;
        double size, mass;
        bool iterative;
        double seconds;
    };
    const Case cases[] = {
        {2, 1.0, 100.0, false, 2}, {3, 0.05, 0.1, false, 2}, {3, 0.2, 3.6, false, 2},  {3, 1.0, 3.6, false, 2},
        {5, 0.2, 100.0, false, 3}, {5, 1.0, 0.1, false, 3},  {7, 0.1, 3.6, false, 2},  {10, 0.05, 3.6, false, 3}, {10, 0.2, 0.1, false, 3},
        {10, 1.0, 100.0, false, 3}, {3, 0.05, 100.0, true, 2}, {5, 0.2, 3.6, true, 3}, {10, 0.2, 100.0, true, 10},
        {10, 1.0, 0.1, true, 3},
    };
    for (const Case& c : cases)
    {
        const StackRun r = RunStack(c.count, c.size, c.mass, c.iterative, c.seconds);
        const std::string what = std::to_string(c.count) + " x " + std::to_string(c.size) + " m, " +
                                 std::to_string(c.mass) + " kg, " + (c.iterative ? "iterative" : "world step");
        EXPECT_LE(r.drift, 0.01) << what;
        EXPECT_GT(r.lowest, -0.005) << what;
        EXPECT_LE(r.solverNotes, 1) << what;
    }
}

// Boxes placed exactly face to face touch at no depth: the exact solver solves
// every step of their first contacts (no step is handed to the iterative one) and
// the column stays upright.
TEST(OdeContacts, ColumnsPlacedFaceToFaceNeedNoSecondSolver)
{
    for (int count : {2, 3, 5, 10})
    {
        const StackRun r = RunStack(count, 0.1, 1.0, false, 2);
        EXPECT_EQ(r.solverNotes, 0) << count << " boxes";
        EXPECT_LT(r.sideways, 0.001) << count << " boxes";
        EXPECT_LE(r.drift, 0.01) << count << " boxes";
        EXPECT_GT(r.lowest, -0.005) << count << " boxes";
    }
}

// A column placed face to face stands under the exact solver, run after run; if a
// step's LCP fails and is solved again iteratively, that is told once a run, in words
// that claim nothing of the iterative solver's stacks.
TEST(OdeContacts, AFailedExactStepIsToldOncePerRun)
{
    for (int run = 0; run < 2; ++run)
        for (int count : {3, 5})
        {
            const StackRun r = RunStack(count, 0.2, 3.6, false, 1);
            EXPECT_LE(r.drift, 0.01) << count << " boxes, run " << run;
            EXPECT_LE(r.solverNotes, 1) << count << " boxes, run " << run;
            EXPECT_EQ(r.settleClaims, 0) << count << " boxes, run " << run;
        }
    OdeScene scene(0.01);
    scene.Messages();
    scene.engine->NoteSolverFailure();
    scene.Run(1);
    std::string all;
    for (const std::string& line : scene.Messages())
        all += line;
    // A failure noted outside a world step's LCP is not reported as one.
    EXPECT_EQ(all.find("exact solver"), std::string::npos);
}

// "Contact ERP" and "Contact CFM" act as stored at the reference step (CFM over the
// pair's reduced mass) whatever the mass; a shorter step raises the damping towards
// the critical one, and a longer one keeps the stored damping.
TEST(OdeContacts, ContactValuesActAsStoredAtTheReferenceStep)
{
    struct Values
    {
        double erp, cfm;
    };
    for (const Values v : {Values{0.96, 0.001}, Values{0.5, 0.01}, Values{0.2, 1e-5}})
        for (double mass : {0.1, 1.0, 100.0})
        {
            const std::string what = "ERP " + std::to_string(v.erp) + ", CFM " + std::to_string(v.cfm) + ", " +
                                     std::to_string(mass) + " kg";
            OdeScene scene(t_ode_engine::kContactReferenceStep);
            scene.engine->SetParameter(6 + 16, 1, ENGINE_PARAM_DOUBLE, &v.erp);
            scene.engine->SetParameter(6 + 15, 1, ENGINE_PARAM_DOUBLE, &v.cfm);
            double erp = 0.0, cfm = 0.0;
            scene.engine->ContactSoftness(mass, erp, cfm);
            EXPECT_NEAR(erp, v.erp, 1e-12) << what;
            EXPECT_NEAR(cfm * mass / v.cfm, 1.0, 1e-12) << what;
            // The damping ratio the step's values give: kp = erp/(h cfm), kd = (1 - erp)/cfm per kg.
            auto dampingRatio = [&](double h) {
                scene.engine->SetTimeStep(h);
                scene.engine->ContactSoftness(mass, erp, cfm);
                const double kp = erp / (h * cfm);
                const double kd = (1.0 - erp) / cfm;
                return kd / (2.0 * std::sqrt(kp * mass));
            };
            const double stored = dampingRatio(t_ode_engine::kContactReferenceStep);
            EXPECT_GE(dampingRatio(0.0005), std::max(stored, 0.9) * (1.0 - 1e-9)) << what;
            EXPECT_NEAR(dampingRatio(0.02), stored, 1e-9 * (1.0 + stored)) << what;
        }
}

// A 100 kg box resting on a 1 kg box stays on it at dt 0.01 under the exact solver
// (the iterative one lets it slide off: a limit the README states).
TEST(OdeContacts, AHeavyBoxStaysOnALightOne)
{
    OdeScene scene(0.01);
    scene.AddGround();
    TVisibleSolid* light = scene.AddBox(0, 0, 0.05, 0.1, 0.1, 0.1);
    GiveBoxMass(light, 1.0, 0.1, 0.1, 0.1);
    TVisibleSolid* heavy = scene.AddBox(0, 0, 0.15, 0.1, 0.1, 0.1);
    GiveBoxMass(heavy, 100.0, 0.1, 0.1, 0.1);
    double slide = 0.0;
    for (int s = 0; s < 1000; ++s)
    {
        scene.Run(1);
        double p[3];
        heavy->GetPositionArray(p);
        slide = std::max(slide, std::hypot(p[0], p[1]));
        // The light box takes the heavy one's weight on its contact's softness.
        EXPECT_NEAR(p[2], 0.15, 0.01) << s;
    }
    EXPECT_LT(slide, 0.001);
}

// A face resting on a face keeps at most the four corners of the contact patch,
// whatever the turn between them (a turned box clips to an octagon).
TEST(OdeContacts, FaceOnFaceKeepsTheHullCorners)
{
    for (double turn : {0.0, 0.3, M_PI / 4})
    {
        OdeScene scene;
        TVisibleSolid* lower = scene.AddBox(0, 0, 0.05, 0.2, 0.2, 0.1);
        lower->SetAnchored(true);
        TVisibleSolid* upper = scene.AddBox(0, 0, 0.1495, 0.2, 0.2, 0.1);
        const double q[4] = {std::cos(turn / 2), 0.0, 0.0, std::sin(turn / 2)};
        upper->SetQuaternionWXYZ(q);
        upper->StoreInitialState();
        const BodyOnGround pair = StepOnGround(scene, upper);
        ASSERT_NE(pair.ground, nullptr);
        dContactGeom raw[16];
        const int found = dCollide(pair.geom, pair.ground, 16, raw, sizeof(dContactGeom));
        const int kept = ContactJoints(*scene.engine, pair);
        EXPECT_EQ(kept, std::min(found, 4)) << turn;
        EXPECT_GE(found, turn > 0.0 ? 8 : 4) << turn;
    }
}

namespace {

struct Bounce
{
    double vIn = 0.0;     // speed just before the impact
    double vOut = 0.0;    // speed just after it
    double apex = 0.0;    // highest bottom after the bounce
    double lowest = 0.0;  // lowest bottom at the impact
};

Bounce DropBall(double e, double dt)
{
    OdeScene scene(dt);
    TVisibleSolid* ground = scene.AddGround();
    const double r = 0.1;
    TVisibleSolid* ball = scene.AddSphere(0, 0, 1.0 + r, r);
    SetMaterialValue(ground, t_material::RESTITUTION, e);
    SetMaterialValue(ball, t_material::RESTITUTION, e);
    Bounce b;
    bool rising = false;
    const int steps = static_cast<int>(2.5 / dt);
    for (int i = 0; i < steps; ++i)
    {
        scene.Run(1);
        double v[3];
        ball->GetLinearVelocityArray(v);
        const double bottom = PositionZ(ball) - r;
        b.lowest = std::min(b.lowest, bottom);
        if (!rising && v[2] > 0.0)
        {
            rising = true;
            b.vOut = v[2];
        }
        if (!rising)
            b.vIn = -v[2];
        if (rising)
        {
            b.apex = std::max(b.apex, bottom);
            if (v[2] < 0.0)
                break;
        }
    }
    return b;
}

} // namespace

// A dropped ball rebounds e^2 of its drop at any time step: the height its rebound
// speed carries it to is e^2 of the height its impact speed came from, and, where
// the steps are fine enough for the flight, its apex is e^2 of the drop measured
// from the lowest point it reached.
TEST(OdeContacts, BallsBounceByTheirRestitution)
{
    for (double dt : {0.01, 0.001})
        for (double e : {0.2, 0.5, 0.8})
        {
            const Bounce b = DropBall(e, dt);
            const double drop = b.vIn * b.vIn / (2 * kG);
            const double rebound = b.vOut * b.vOut / (2 * kG);
            EXPECT_NEAR(rebound, e * e * drop, 0.05 * e * e * drop) << dt << " " << e;
            if (dt < 0.005)
            {
                EXPECT_NEAR(b.apex - b.lowest, e * e * (1.0 - b.lowest), 0.05 * e * e) << dt << " " << e;
            }
        }
}

namespace {

// Period of a pendulum of small-swing angular frequency w0 swinging theta out.
double ExactPeriod(double w0, double theta)
{
    double a = 1.0;
    double b = std::cos(theta / 2);
    for (int i = 0; i < 30; ++i)
    {
        const double m = (a + b) / 2;
        b = std::sqrt(a * b);
        a = m;
    }
    return 4.0 / w0 * (M_PI / (2 * a));
}

struct Swing
{
    double error = 1.0; // measured period over the exact one, minus 1
    int turns = 0;      // turning points after the first
};

// A bob on a ball joint under an anchored post, let go degrees out.
Swing SwingPendulum(double degrees, double dt, double seconds, bool autoDisable)
{
    OdeScene scene(dt);
    SetBool(scene, 13, autoDisable);
    const double L = 1.0;
    const double r = 0.05;
    const double theta = degrees * M_PI / 180;
    TVisibleSolid* post = scene.AddBox(0, 0, 2, 0.05, 0.05, 0.05);
    post->SetAnchored(true);
    TVisibleSolid* bob = scene.AddSphere(L * std::sin(theta), 0, 2 - L * std::cos(theta), r);
    scene.AddConstraint(CT_BALL, {scene.CoordOn(post, 0, 0, 0),
                                  scene.CoordOn(bob, -L * std::sin(theta), 0, L * std::cos(theta))});
    Swing s;
    double previous = 0.0;
    double first = -1.0;
    double last = 0.0;
    const int steps = static_cast<int>(std::lround(seconds / dt));
    for (int i = 0; i < steps; ++i)
    {
        scene.Run(1);
        double v[3];
        bob->GetLinearVelocityArray(v);
        if (i > 0 && ((previous < 0.0 && v[0] >= 0.0) || (previous > 0.0 && v[0] <= 0.0)))
        {
            const double t = (i + previous / (previous - v[0])) * dt;
            if (first < 0.0)
                first = t;
            else
                ++s.turns;
            last = t;
        }
        previous = v[0];
    }
    const double m = bob->GetMass();
    const double w0 = std::sqrt(m * kG * L / (0.4 * m * r * r + m * L * L));
    if (s.turns > 0)
        s.error = 2.0 * (last - first) / s.turns / ExactPeriod(w0, theta) - 1.0;
    return s;
}

} // namespace

// Slow swings keep swinging at their exact period, auto-disable on or off: a body a
// joint holds never falls asleep at its turning point.
TEST(OdeContacts, SlowSwingsKeepTheirPeriod)
{
    for (bool autoDisable : {false, true})
        for (double dt : {0.01, 0.001})
            for (double degrees : {2.0, 5.0, 30.0})
            {
                const Swing s = SwingPendulum(degrees, dt, 10.0, autoDisable);
                // About 2 s a swing: a turning point every second.
                EXPECT_GE(s.turns, 8) << degrees << " " << dt << " " << autoDisable;
                EXPECT_NEAR(s.error, 0.0, 0.002) << degrees << " " << dt << " " << autoDisable;
            }
}

// A box dropped on the ground falls asleep when "Auto disable body" is on, after a
// rest that does not shrink with the time step, and never when it is off.
TEST(OdeContacts, ADroppedBoxSleepsOnlyWhenAutoDisableIsOn)
{
    for (double dt : {0.01, 0.001})
        for (bool autoDisable : {true, false})
        {
            OdeScene scene(dt);
            SetBool(scene, 13, autoDisable);
            scene.AddGround();
            TVisibleSolid* box = scene.AddBox(0, 0, 0.3, 0.2, 0.2, 0.2);
            scene.Run(1);
            auto* body = static_cast<dBodyID>(box->GetBody());
            int awakeSteps = 0;
            const int steps = static_cast<int>(3.0 / dt);
            for (int i = 0; i < steps && dBodyIsEnabled(body); ++i, ++awakeSteps)
                scene.Run(1);
            EXPECT_EQ(dBodyIsEnabled(body) == 0, autoDisable) << dt;
            if (autoDisable)
            {
                // It fell for about 0.2 s, and rested at least the rest time before sleeping.
                EXPECT_GT(awakeSteps * dt, 0.2 + t_ode_engine::kAutoDisableRestTime) << dt;
                EXPECT_NEAR(PositionZ(box), 0.1, 0.005) << dt;
            }
        }
}

namespace {

// Distance a box pushed along the ground slides before it stops.
double SlideDistance(double mass, double v0, double mu, bool pyramid, double dt)
{
    OdeScene scene(dt);
    SetBool(scene, 18, pyramid);
    TVisibleSolid* ground = scene.AddGround();
    TVisibleSolid* box = scene.AddBox(0, 0, 0.1, 0.2, 0.2, 0.2);
    SetMaterialValue(ground, t_material::STATIC_FRICTION, 1.0);
    SetMaterialValue(box, t_material::STATIC_FRICTION, mu);
    SetMaterialValue(box, t_material::ROLLING_FRICTION, 0.0);
    box->SetLinearVelocity(v0, 0, 0);
    GiveBoxMass(box, mass, 0.2, 0.2, 0.2);
    const int steps = static_cast<int>(3.0 * v0 / (mu * kG) / dt);
    for (int i = 0; i < steps; ++i)
    {
        scene.Run(1);
        double v[3];
        box->GetLinearVelocityArray(v);
        if (v[0] <= 1e-6)
            break;
    }
    double p[3];
    box->GetPositionArray(p);
    return p[0];
}

} // namespace

// Friction is mu times the load with the friction pyramid and without it: a light
// and a heavy box pushed at 2 m/s stop after v0^2 / (2 mu g).
TEST(OdeContacts, SlidingBoxesStopAtTheirFrictionDistance)
{
    const double v0 = 2.0;
    const double mu = 0.5;
    const double want = v0 * v0 / (2 * mu * kG);
    for (bool pyramid : {true, false})
        for (double dt : {0.01, 0.001})
            for (double mass : {1.0, 100.0})
                EXPECT_NEAR(SlideDistance(mass, v0, mu, pyramid, dt), want, 0.03 * want)
                    << pyramid << " " << dt << " " << mass;
}

// A flat face of 10^5 corners (an OBJ disc of radius 1) holds what rests on it,
// wherever on it: a fan of it from one corner put each point in the boxes of
// thousands of slivers, and a sphere fell through it.
TEST(OdeContacts, BodiesRestOnAFaceOfManyCorners)
{
    wxString dir = wxFileName::CreateTempFileName("dravix_disc");
    wxRemoveFile(dir);
    ASSERT_TRUE(wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL));
    const std::string path = (dir + "/disc.obj").ToStdString();
    {
        constexpr int kCorners = 100000;
        std::ofstream out(path);
        out.precision(9);
        for (int k = 0; k < kCorners; ++k)
        {
            const double a = 2.0 * M_PI * k / kCorners;
            out << "v " << std::cos(a) << " " << std::sin(a) << " 0\n";
        }
        out << "f";
        for (int k = 1; k <= kCorners; ++k)
            out << " " << k;
        out << "\n";
    }
    wxLogNull quiet;  // a flat mesh encloses no volume
    OdeScene scene(0.005);
    const double origin[3] = {0.0, 0.0, 0.0}, angles[3] = {0.0, 0.0, 0.0};
    TVisibleSolid* disc = scene.Add(new TConvexShape(path, 2.0, origin, angles));
    ASSERT_TRUE(disc->GetMesh() && disc->GetMesh()->is_loaded());
    disc->SetAnchored(true);
    const double places[][2] = {{0.0, 0.0}, {0.9, 0.0}, {-0.5, 0.3}, {0.2, -0.95}};
    std::vector<TVisibleSolid*> spheres;
    for (const auto& p : places)
        spheres.push_back(scene.AddSphere(p[0], p[1], 0.1, 0.05));
    scene.Run(100);
    for (size_t i = 0; i < spheres.size(); ++i)
        EXPECT_NEAR(PositionZ(spheres[i]), 0.05, 0.01) << "at " << places[i][0] << ", " << places[i][1];
    EXPECT_FALSE(scene.engine->HasError());
    wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
}
