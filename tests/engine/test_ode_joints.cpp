// The ODE engine's joints, motors and transmission: building, checks, the
// parameter table and its transfer, readouts and feedback.
#include "engine_fixture.h"

#include "objects/dvUserGeometry.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

dJointID JointOf(TConstrain* c)
{
    return static_cast<dJointID>(c->GetJoint());
}


// Two boxes side by side along x with a frame on each.
struct Pair
{
    TVisibleSolid* a;
    TVisibleSolid* b;
    TCoord* ca;
    TCoord* cb;
};

Pair MakePair(OdeScene& scene, double rx2 = 0.0)
{
    Pair p;
    p.a = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    p.b = scene.AddBox(0.3, 0, 1, 0.1, 0.1, 0.1);
    p.ca = scene.CoordOn(p.a, 0.15, 0, 0);
    p.cb = scene.CoordOn(p.b, -0.15, 0, 0, rx2, 0, 0);
    return p;
}

} // namespace

// Every kind the engine offers builds a joint of its ODE type.
TEST(OdeJoints, EveryKindBuilds)
{
    struct Case
    {
        int kind;
        int odeType;
        double rx2;  // the second frame turned about x: hinge-2 needs non-parallel z axes
    };
    const Case cases[] = {
        {CT_BALL, dJointTypeBall, 0},          {CT_HINGE, dJointTypeHinge, 0},
        {CT_FIXED, dJointTypeFixed, 0},        {CT_SLIDER, dJointTypeSlider, 0},
        {CT_PISTON, dJointTypePiston, 0},      {CT_UNIVERSAL, dJointTypeUniversal, 0},
        {CT_HINGE2, dJointTypeHinge2, kPi / 2}, {CT_PR, dJointTypePR, 0},
        {CT_PU, dJointTypePU, 0},              {CT_DOUBLE_BALL, dJointTypeDBall, 0},
        {CT_ANGULAR_MOTOR, dJointTypeAMotor, 0}, {CT_ANGULAR_MOTOR_Y, dJointTypeAMotor, 0},
        {CT_LINEAR_MOTOR, dJointTypeLMotor, 0}, {CT_LINEAR_MOTOR_Z, dJointTypeLMotor, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        OdeScene scene;
        Pair p = MakePair(scene, c.rx2);
        TVisibleConstrain* joint = scene.AddConstraint(c.kind, {p.ca, p.cb});
        scene.Run(2);
        ASSERT_NE(JointOf(joint), nullptr);
        EXPECT_EQ(dJointGetType(JointOf(joint)), c.odeType);
        EXPECT_EQ(dJointGetBody(JointOf(joint), 0), p.a->GetBody());
        EXPECT_EQ(dJointGetBody(JointOf(joint), 1), p.b->GetBody());
        EXPECT_NE(dJointGetFeedback(JointOf(joint)), nullptr);
        EXPECT_TRUE(joint->GetRecordValue() && joint->GetRecordForce() && joint->GetRecordTorque());
        EXPECT_FALSE(scene.engine->HasError());
    }
}

TEST(OdeJoints, ChecksReportOneMessageAndBuildNothing)
{
    struct Case
    {
        int kind;
        bool secondCoord;
        bool parallel;
        const char* message;
        bool error;
    };
    const Case cases[] = {
        {CT_HINGE2, true, true, "The two axes are parallel", true},
        {CT_PR, false, false, "Invalid bodies selection", true},
        {CT_DOUBLE_HINGE, true, false, "Invalid joint", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        OdeScene scene;
        Pair p = MakePair(scene);
        std::vector<TCoord*> coords = {p.ca};
        if (c.secondCoord)
            coords.push_back(p.cb);
        TVisibleConstrain* joint = scene.AddConstraint(c.kind, coords);
        scene.Run(1);
        EXPECT_EQ(JointOf(joint), nullptr);
        const wxString said = c.error ? scene.engine->GetErrorText() : scene.engine->GetWarningText();
        EXPECT_TRUE(said.StartsWith(c.message)) << said;
        // The refusal of a joint's bodies names the joint and its solid.
        if (wxString(c.message) == "Invalid bodies selection")
        {
            EXPECT_TRUE(said.Contains(": constraint \"") && said.Contains("\" on solid \"")) << said;
        }
        EXPECT_EQ(scene.engine->HasError(), c.error);
    }
    // A hinge whose solid has no body yet: "invalid solid body"; a ball joint: a warning.
    OdeScene scene;
    Pair p = MakePair(scene);
    TVisibleConstrain* hinge = scene.AddConstraint(CT_HINGE, {p.ca});
    TVisibleConstrain* ball = scene.AddConstraint(CT_BALL, {p.ca});
    EXPECT_FALSE(scene.engine->MakeHingeJoint(hinge));
    EXPECT_EQ(scene.engine->GetErrorText(), "invalid solid body");
    EXPECT_FALSE(scene.engine->MakeBallJoint(ball));
    EXPECT_EQ(scene.engine->GetWarningText(), "Invalid joint");
}

TEST(OdeJoints, AvailabilityByFrameCount)
{
    t_ode_engine e;
    EXPECT_FALSE(e.IsJointAvailable(CT_HINGE2, 1));
    EXPECT_TRUE(e.IsJointAvailable(CT_FIXED, 1));
    EXPECT_FALSE(e.IsJointAvailable(CT_SLIDER, 3));
    EXPECT_FALSE(e.IsJointAvailable(CT_DOUBLE_HINGE, 2));
    EXPECT_TRUE(e.IsConstraintAvailable(CT_ANGULAR_MOTOR, 2));
    EXPECT_FALSE(e.IsConstraintAvailable(CT_ANGULAR_MOTOR, 1));
    EXPECT_TRUE(e.IsConstraintAvailable(CT_CONSTANT_FORCE, 1));
}

// A ball joint holding a box at rest carries its weight: f1 = m g upwards.
TEST(OdeJoints, FeedbackCarriesTheWeight)
{
    OdeScene scene(0.001);
    TVisibleSolid* box = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    TVisibleConstrain* ball = scene.AddConstraint(CT_BALL, {scene.CoordOn(box, 0, 0, 0)});
    scene.Run(20);
    double fx, fy, fz;
    ball->GetForce(fx, fy, fz);
    EXPECT_NEAR(fz, box->GetMass() * 9.81, 1e-3);
    EXPECT_NEAR(fx, 0.0, 1e-9);
    EXPECT_NEAR(PositionZ(box), 1.0, 1e-4);
    // The ball joint's readout is the frame's rotation angle: 0 here.
    EXPECT_NEAR(ball->GetValue(), 0.0, 1e-6);
}

// Readouts: a hinge turning at w reads w t in degrees, a slider moving at v reads v t.
TEST(OdeJoints, HingeAndSliderReadouts)
{
    const int steps = 100;
    const double dt = 0.001;
    {
        OdeScene scene(dt);
        SetGravityOff(scene);
        TVisibleSolid* box = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
        box->SetAngularVelocity(0, 0, 2.0);
        box->StoreInitialState();
        TVisibleConstrain* hinge = scene.AddConstraint(CT_HINGE, {scene.CoordOn(box, 0, 0, 0)});
        scene.Run(steps);
        EXPECT_NEAR(hinge->GetValue(), 2.0 * steps * dt * 180.0 / kPi, 0.05);
    }
    {
        OdeScene scene(dt);
        SetGravityOff(scene);
        TVisibleSolid* box = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
        box->SetLinearVelocity(0, 0, 0.5);
        box->StoreInitialState();
        TVisibleConstrain* slider = scene.AddConstraint(CT_SLIDER, {scene.CoordOn(box, 0, 0, 0)});
        scene.Run(steps);
        EXPECT_NEAR(std::fabs(slider->GetValue()), 0.5 * steps * dt, 1e-3);
    }
}

// A page reads a constraint's parameters before the first run, which builds the model:
// it must be built as a step builds it (an anchored owner keeps its body), and the
// run must be the run without the reads. Every kind, on an anchored and a free box.
TEST(OdeJoints, ReadingParametersBeforeTheFirstStepChangesNoRun)
{
    struct Outcome
    {
        std::vector<double> pose;
        bool error = false;
    };
    auto run = [](int kind, bool read) {
        OdeScene scene;
        Pair p = MakePair(scene, kind == CT_HINGE2 ? kPi / 2 : 0.0);
        p.a->SetAnchored(true);
        TVisibleConstrain* c = scene.AddConstraint(kind, {p.ca, p.cb});
        if (read)
            for (int i = 0; i < scene.engine->GetConstraintParamCount(c); ++i)
            {
                int count = 0, type = 0;
                scene.engine->GetConstraintParamPtr(c, i, &count, &type);
            }
        scene.Run(50);
        Outcome o;
        double x[3], q[4];
        p.b->GetPositionArray(x);
        p.b->GetQuaternionWXYZ(q);
        o.pose.assign(x, x + 3);
        o.pose.insert(o.pose.end(), q, q + 4);
        o.error = scene.engine->HasError();
        return o;
    };
    for (int kind = 1; kind <= CT_MAX_KIND; ++kind)
    {
        SCOPED_TRACE(kind);
        const Outcome plain = run(kind, false);
        const Outcome read = run(kind, true);
        EXPECT_EQ(read.error, plain.error);
        EXPECT_EQ(read.pose, plain.pose);
    }
}

// Hinge stops are degrees in the constraint and radians in ODE; other kinds pass unconverted.
TEST(OdeJoints, ParameterTableAndTransfer)
{
    OdeScene scene;
    Pair p = MakePair(scene, kPi / 2);
    TVisibleConstrain* hinge = scene.AddConstraint(CT_HINGE, {p.ca});
    TVisibleConstrain* universal = scene.AddConstraint(CT_UNIVERSAL, {p.cb});
    TVisibleConstrain* hinge2 = scene.AddConstraint(CT_HINGE2, {p.ca, p.cb});
    TVisibleConstrain* motor = scene.AddConstraint(CT_ANGULAR_MOTOR, {p.ca, p.cb});
    TVisibleConstrain* linearX = scene.AddConstraint(CT_LINEAR_MOTOR_X, {p.ca, p.cb});
    t_ode_engine& e = *scene.engine;
    EXPECT_EQ(e.GetConstraintParamCount(hinge), 9);
    EXPECT_EQ(e.GetConstraintParamCount(hinge2), 15);
    EXPECT_EQ(e.GetConstraintParamName(hinge2, 14), "Suspension constraint force mixing");
    EXPECT_EQ(e.GetConstraintParamCount(motor), 17);
    EXPECT_EQ(e.GetConstraintParamName(motor, 6), "Desired motor velocity");
    EXPECT_EQ(e.GetConstraintParamCount(linearX), 0);
    EXPECT_EQ(e.GetConstraintParamCount(scene.AddConstraint(CT_FIXED, {p.cb})), 0);

    // Before the build the pointer request builds the model: ODE's defaults appear.
    int count = 0, type = 0;
    auto* fmax = static_cast<double*>(e.GetConstraintParamPtr(hinge, 3, &count, &type));
    ASSERT_NE(fmax, nullptr);
    EXPECT_EQ(type, ENGINE_PARAM_DOUBLE);
    EXPECT_EQ(*fmax, 0.0);
    EXPECT_TRUE(std::isinf(hinge->GetParamValue(0)));

    const double low = 30.0;
    ASSERT_TRUE(e.SetConstraintParam(hinge, 0, 1, ENGINE_PARAM_DOUBLE, &low));
    EXPECT_NEAR(dJointGetHingeParam(JointOf(hinge), dParamLoStop), kPi / 6, 1e-12);
    e.ReadJointParams(hinge);
    EXPECT_NEAR(hinge->GetParamValue(0), 30.0, 1e-9);

    const double ulow = -0.5;
    e.SetConstraintParam(universal, 0, 1, ENGINE_PARAM_DOUBLE, &ulow);
    EXPECT_NEAR(dJointGetUniversalParam(JointOf(universal), dParamLoStop), -0.5, 1e-12);
}

TEST(OdeJoints, InactiveConstraintBuildsADisabledJoint)
{
    OdeScene scene;
    Pair p = MakePair(scene);
    TVisibleConstrain* hinge = scene.AddConstraint(CT_HINGE, {p.ca, p.cb});
    hinge->SetConditionFlag(false);
    hinge->SetActive(false);
    scene.Run(1);
    ASSERT_NE(JointOf(hinge), nullptr);
    EXPECT_FALSE(dJointIsEnabled(JointOf(hinge)));
    hinge->SetActive(true);
    scene.Run(1);
    EXPECT_TRUE(dJointIsEnabled(JointOf(hinge)));
}

TEST(OdeJoints, MotorAxesAndInitialLimits)
{
    OdeScene scene;
    Pair p = MakePair(scene);
    TVisibleConstrain* three = scene.AddConstraint(CT_ANGULAR_MOTOR, {p.ca, p.cb});
    TVisibleConstrain* inactive = scene.AddConstraint(CT_ANGULAR_MOTOR, {p.ca, p.cb});
    TVisibleConstrain* oneY = scene.AddConstraint(CT_ANGULAR_MOTOR_Y, {p.ca, p.cb});
    TVisibleConstrain* linear = scene.AddConstraint(CT_LINEAR_MOTOR, {p.ca, p.cb});
    TVisibleConstrain* linearZ = scene.AddConstraint(CT_LINEAR_MOTOR_Z, {p.ca, p.cb});
    for (TVisibleConstrain* c : {inactive, oneY})
    {
        c->SetConditionFlag(false);
        c->SetActive(false);
    }
    scene.Run(1);
    dVector3 axis;
    dJointID j = JointOf(three);
    ASSERT_EQ(dJointGetAMotorNumAxes(j), 3);
    dJointGetAMotorAxis(j, 0, axis);
    EXPECT_NEAR(axis[2], 1.0, 1e-9);  // Z1, X1, Y1
    dJointGetAMotorAxis(j, 1, axis);
    EXPECT_NEAR(axis[0], 1.0, 1e-9);
    EXPECT_NEAR(dJointGetAMotorParam(j, dParamFMax3), 1e-5, 1e-15);
    EXPECT_EQ(dJointGetAMotorParam(JointOf(inactive), dParamFMax), 0.0);

    j = JointOf(oneY);
    ASSERT_EQ(dJointGetAMotorNumAxes(j), 1);
    dJointGetAMotorAxis(j, 0, axis);
    EXPECT_NEAR(axis[1], 1.0, 1e-9);
    EXPECT_NEAR(dJointGetAMotorParam(j, dParamFMax), 1e-5, 1e-15);
    EXPECT_FALSE(dJointIsEnabled(j));

    j = JointOf(linear);
    dJointGetLMotorAxis(j, 0, axis);
    EXPECT_NEAR(axis[0], 1.0, 1e-9);  // X1, Y1, Z1
    j = JointOf(linearZ);
    ASSERT_EQ(dJointGetLMotorNumAxes(j), 1);
    dJointGetLMotorAxis(j, 0, axis);
    EXPECT_NEAR(axis[2], 1.0, 1e-9);
    EXPECT_NEAR(dJointGetLMotorParam(j, dParamFMax), 1e-4, 1e-14);
    // The linear motor's readout is the frames' distance.
    EXPECT_NEAR(linear->GetValue(), 0.0, 1e-9);
}

// An angular motor set to a velocity turns its body at that rate.
TEST(OdeJoints, AngularMotorDrivesItsBody)
{
    OdeScene scene(0.001);
    SetGravityOff(scene);
    TVisibleSolid* a = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    a->SetAnchored(true);
    TVisibleSolid* b = scene.AddBox(0.5, 0, 1, 0.1, 0.1, 0.1);
    TVisibleConstrain* motor =
        scene.AddConstraint(CT_ANGULAR_MOTOR_Z, {scene.CoordOn(b, 0, 0, 0), scene.CoordOn(a, 0, 0, 0)});
    t_ode_engine& e = *scene.engine;
    scene.Run(1);
    const double velocity = 1.5;
    const double force = 10.0;
    e.SetConstraintParam(motor, 2, 1, ENGINE_PARAM_DOUBLE, &velocity);
    e.SetConstraintParam(motor, 3, 1, ENGINE_PARAM_DOUBLE, &force);
    scene.Run(200);
    double w[3];
    b->GetAngularVelocityArray(w);
    EXPECT_NEAR(w[2], 1.5, 1e-3);
}

TEST(OdeJoints, TransmissionModes)
{
    struct Case
    {
        double distance;
        bool perpendicular;
        int mode;
    };
    for (const Case& c : {Case{0.15, false, 0}, Case{1.0, false, 2}, Case{0.3, true, 1}})
    {
        SCOPED_TRACE(c.mode);
        OdeScene scene;
        SetGravityOff(scene);
        const double p1[3] = {0, 0, 1};
        // Perpendicular gears sit on intersecting axes.
        const double p2[3] = {c.perpendicular ? 0.0 : c.distance, 0, c.perpendicular ? 1.0 + c.distance : 1.0};
        const double s1[3] = {0.1, 0.1, 0.05};
        const double s2[3] = {0.05, 0.05, 0.05};
        TVisibleSolid* a = scene.Add(new TCylinder(p1, s1));
        TVisibleSolid* b = scene.Add(new TCylinder(p2, s2));
        TCoord* ca = scene.CoordOn(a, 0, 0, 0);
        TCoord* cb = scene.CoordOn(b, 0, 0, 0, c.perpendicular ? kPi / 2 : 0.0, 0, 0);
        TVisibleConstrain* t = scene.AddConstraint(CT_TRANSMISSION, {ca, cb});
        scene.Run(1);
        ASSERT_NE(JointOf(t), nullptr);
        EXPECT_EQ(dJointGetTransmissionMode(JointOf(t)), c.mode);
        ASSERT_EQ(t->transmissionContacts.size(), 7u);
        EXPECT_EQ(t->transmissionContacts[0], c.mode);
        if (c.mode == 0)
        {
            EXPECT_DOUBLE_EQ(dJointGetTransmissionRatio(JointOf(t)), 2.0);
        }
        if (c.mode == 2)
        {
            EXPECT_DOUBLE_EQ(dJointGetTransmissionRadius1(JointOf(t)), 0.1);
            EXPECT_DOUBLE_EQ(dJointGetTransmissionRadius2(JointOf(t)), 0.05);
        }
    }
    // A box is no gear: logged, no error flag, nothing built.
    OdeScene scene;
    Pair p = MakePair(scene);
    TVisibleConstrain* t = scene.AddConstraint(CT_TRANSMISSION, {p.ca, p.cb});
    scene.Run(1);
    EXPECT_EQ(JointOf(t), nullptr);
    EXPECT_FALSE(scene.engine->HasError());
    EXPECT_TRUE(scene.HasMessage("Invalid body selection (must be cylinder)."));
}

// A spinning anchored gear drives a hinged one: past the backlash the driven
// gear turns at the ratio of the radii, the other way.
TEST(OdeJoints, ParallelGearsTurnAtTheRatio)
{
    OdeScene scene(0.001);
    SetGravityOff(scene);
    const double p1[3] = {0, 0, 1};
    const double p2[3] = {0.15, 0, 1};
    const double small[3] = {0.05, 0.05, 0.05};
    const double large[3] = {0.1, 0.1, 0.05};
    TVisibleSolid* driven = scene.Add(new TCylinder(p1, small));
    // The driving gear turns at 2 rad/s as a kinematic geometry (an anchored solid
    // never moves, whatever velocity it is given).
    const double still[3] = {0, 0, 0};
    auto* driver = new TUserGeometry(p2, still, large);
    driver->SetShapeType(SHAPE_CYLINDER);
    driver->SetFormulaRZ("2*TIME*180/PI");
    scene.Geometries().AddGeometry(new TVisibleGeometry(driver));
    driven->SetCollide(false);
    driver->SetCollide(false);
    driven->SetAngularDamping(0.01);  // a small load keeps the teeth in contact
    TCoord* c1 = scene.CoordOn(driven, 0, 0, 0);
    TCoord* c2 = scene.CoordOn(driver, 0, 0, 0);
    scene.AddConstraint(CT_HINGE, {c1});
    TVisibleConstrain* t = scene.AddConstraint(CT_TRANSMISSION, {c1, c2});
    scene.Run(1500);
    double w[3];
    driven->GetAngularVelocityArray(w);
    EXPECT_NEAR(w[2], -4.0, 0.05);
    EXPECT_DOUBLE_EQ(dJointGetTransmissionRatio(JointOf(t)), 0.5);
    // The readout is in radians.
    EXPECT_NEAR(t->GetValue(), dJointGetTransmissionAngle1(JointOf(t)), 1e-12);
}

// Releasing a joint frees its feedback record only after the joint stops writing into it.
TEST(OdeJoints, ReleasedJointNoLongerWritesItsFeedback)
{
    OdeScene scene;
    TVisibleSolid* box = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    TVisibleConstrain* ball = scene.AddConstraint(CT_BALL, {scene.CoordOn(box, 0, 0, 0)});
    scene.Run(2);
    dJointID joint = JointOf(ball);
    ASSERT_NE(joint, nullptr);
    ball->ReleaseJoint();
    EXPECT_EQ(dJointGetFeedback(joint), nullptr);
    EXPECT_EQ(ball->GetFeedback(), nullptr);
    scene.Run(5);  // under AddressSanitizer a write into the freed record would stop here
}

namespace {

// What a chain's first link hangs from: the world, an anchored solid or a geometry
// (both of which carry joints as bodies that do not move).
enum class Post
{
    World,
    Solid,
    Geometry
};

// A chain of 10 cm cube links along x from the origin at height 1, the first
// hinged to the post, released horizontal. Hinges about the vertical hold the
// chain up as a beam (a joint that gives shows as a gap at once); hinges about y
// let it swing down.
struct Chain
{
    Chain(int links, bool iterative, bool vertical, Post post = Post::World)
        : scene(std::make_unique<OdeScene>(0.01))
    {
        const bool off = false;
        scene->engine->SetParameter(4, 1, ENGINE_PARAM_BOOL, &off);  // no collision
        scene->engine->SetParameter(12, 1, ENGINE_PARAM_BOOL, &iterative);
        turn = vertical ? 0.0 : kPi / 2;
        if (post == Post::Solid)
        {
            fixed = scene->AddBox(-0.05, 0, 1, 0.1, 0.1, 0.1);
            static_cast<TVisibleSolid*>(fixed)->SetAnchored(true);
        }
        else if (post == Post::Geometry)
        {
            fixed = new TGeometry();
            fixed->SetPosition(-0.05, 0, 1);
            fixed->StoreInitialState();
            scene->Geometries().AddGeometry(new TVisibleGeometry(fixed));
        }
        Hang(links, fixed, 0.05);
        scene->Messages();
    }

    // A chain of links from the frame at x on `from` (the world when null), along +x
    // or -x (dir 1 or -1).
    void Hang(int links, TGeometry* from, double x, int dir = 1)
    {
        const double start = from ? PositionX(from) + x : 0.0;
        TGeometry* previous = from;
        double end = x;
        for (int i = 0; i < links; ++i)
        {
            TVisibleSolid* box = scene->AddBox(start + dir * (0.05 + 0.1 * i), 0, 1, 0.1, 0.1, 0.1);
            std::vector<TCoord*> frames;
            if (previous)
                frames.push_back(scene->CoordOn(previous, end, 0, 0, turn));
            frames.push_back(scene->CoordOn(box, -dir * 0.05, 0, 0, turn));
            // A joint's first frame lies on a solid.
            if (previous && !dynamic_cast<TVisibleSolid*>(previous))
                std::swap(frames[0], frames[1]);
            hinges.push_back(scene->AddConstraint(CT_HINGE, frames));
            boxes.push_back(box);
            previous = box;
            end = dir * 0.05;
        }
    }

    static double PositionX(TGeometry* g)
    {
        double p[3];
        g->GetPositionArray(p);
        return p[0];
    }

    // The largest distance between the two anchors of any hinge.
    double WorstGap() const
    {
        double worst = 0.0;
        for (TVisibleConstrain* h : hinges)
        {
            dVector3 a, b;
            dJointGetHingeAnchor(JointOf(h), a);
            dJointGetHingeAnchor2(JointOf(h), b);
            worst = std::max(worst, std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                              (a[2] - b[2]) * (a[2] - b[2])));
        }
        return worst;
    }

    std::unique_ptr<OdeScene> scene;
    TGeometry* fixed = nullptr;
    double turn = 0.0;
    std::vector<TVisibleSolid*> boxes;
    std::vector<TVisibleConstrain*> hinges;
};

int Count(const std::vector<std::string>& lines, const std::string& text)
{
    int n = 0;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            ++n;
    return n;
}

} // namespace

// A chain keeps its joints whichever solver steps it and however long it is: the
// world step factors all rows of a chain at once (minutes a step past a few hundred
// links) and the quick step leaves long chains open by most of a link. Which solver
// runs, and why, is told once when it is not the one chosen. A body that does not
// move (an anchored solid, a geometry) ends the chain as the world does. The gaps of
// a chain that hangs on its hinges are set within its first steps: the longest
// chains run 1 s or less.
struct ChainCase
{
    int links;
    double seconds;
    Post post;
};

// One test a chain, so that the test program's shares run the long ones side by side.
class ChainsKeepTheirJoints : public ::testing::TestWithParam<ChainCase>
{
};

TEST_P(ChainsKeepTheirJoints, UnderBothSolvers)
{
    const ChainCase& c = GetParam();
    const char* const posts[] = {" on the world", " on an anchored solid", " on a geometry"};
    for (bool iterative : {false, true})
    {
        const std::string what = std::to_string(c.links) + (iterative ? " links, iterative" : " links, exact") +
                                 posts[static_cast<int>(c.post)];
        Chain chain(c.links, iterative, true, c.post);
        double worst = 0.0;
        for (int s = 0, n = static_cast<int>(std::lround(c.seconds / 0.01)); s < n; ++s)
        {
            chain.scene->Run(1);
            worst = std::max(worst, chain.WorstGap());
        }
        EXPECT_LT(worst, 1e-3) << what;
        const std::vector<std::string> lines = chain.scene->Messages();
        const bool replaced = iterative || c.links * 6 > t_ode_engine::kMostExactRows;
        EXPECT_EQ(Count(lines, "solved exactly, along the tree of its joints") +
                      Count(lines, "solved exactly along the tree of its joints"),
                  replaced ? 1 : 0)
            << what;
        EXPECT_FALSE(chain.scene->engine->HasError()) << what;
    }
}

std::string ChainCaseName(const ::testing::TestParamInfo<ChainCase>& info)
{
    static const char* const posts[] = {"World", "AnchoredSolid", "Geometry"};
    return std::to_string(info.param.links) + "LinksOn" + posts[static_cast<int>(info.param.post)];
}

INSTANTIATE_TEST_SUITE_P(OdeJoints, ChainsKeepTheirJoints,
                         ::testing::Values(ChainCase{100, 10.0, Post::World}, ChainCase{334, 10.0, Post::World},
                                           ChainCase{1000, 1.0, Post::World}, ChainCase{3000, 1.0, Post::World},
                                           ChainCase{20, 2.0, Post::Solid}, ChainCase{100, 2.0, Post::Solid},
                                           ChainCase{334, 1.0, Post::Solid}, ChainCase{1000, 0.5, Post::Solid},
                                           ChainCase{334, 1.0, Post::Geometry}),
                         ChainCaseName);

// Where the tree of joints is solved in place of the world step, the bodies move as
// the world step moves them: a swinging chain (whose free end whips), damping on some
// links, a branch on ball joints and a hinge made from the world side; hung from the
// world, or from a post that does not move with a second chain on it. Its rows are
// counted once per joint.
TEST(OdeJoints, TheTreeSolverMovesBodiesAsTheWorldStepDoes)
{
    for (Post post : {Post::World, Post::Solid, Post::Geometry})
    {
        SCOPED_TRACE(post == Post::World   ? "on the world"
                     : post == Post::Solid ? "on an anchored solid"
                                           : "on a geometry");
        auto build = [post](bool iterative) {
            auto chain = std::make_unique<Chain>(20, iterative, false, post);
            OdeScene& scene = *chain->scene;
            if (chain->fixed)
                chain->Hang(5, chain->fixed, -0.05, -1);
            chain->boxes[3]->SetAngularDamping(0.05);
            chain->boxes[7]->SetLinearDamping(0.02);
            // A branch of two links hanging on balls from link 10, and a last hinge to
            // the world made with the world's frame first.
            TVisibleSolid* a = scene.AddBox(1.05, 0.15, 1, 0.1, 0.1, 0.1);
            TVisibleSolid* b = scene.AddBox(1.05, 0.3, 1, 0.1, 0.1, 0.1);
            scene.AddConstraint(CT_BALL, {scene.CoordOn(chain->boxes[10], 0, 0.075, 0), scene.CoordOn(a, 0, -0.075, 0)});
            scene.AddConstraint(CT_BALL, {scene.CoordOn(a, 0, 0.075, 0), scene.CoordOn(b, 0, -0.075, 0)});
            TVisibleSolid* end = scene.AddBox(-0.5, 0, 1, 0.1, 0.1, 0.1);
            end->SetAngularVelocity(0.0, 3.0, 0.5);
            end->StoreInitialState();
            scene.AddConstraint(CT_HINGE, {scene.CoordOn(end, -0.05, 0, 0, kPi / 2)});
            chain->boxes.push_back(a);
            chain->boxes.push_back(b);
            chain->boxes.push_back(end);
            return chain;
        };
        auto exact = build(false);
        auto tree = build(true);
        exact->scene->Run(1);
        // 21 hinges (26 with a post's second chain) and 2 balls, at most 6 and 3 rows
        // each: below the bound all groups count together.
        const int hinges = post == Post::World ? 21 : 26;
        EXPECT_GE(exact->scene->engine->LargestIslandRows(), hinges * 5 + 2 * 3);
        EXPECT_LE(exact->scene->engine->LargestIslandRows(), hinges * 6 + 2 * 3);
        tree->scene->Run(1);
        // The joint forces of the first step (readouts come from them).
        for (size_t i = 0; i < exact->hinges.size(); ++i)
        {
            const dJointFeedback* f1 = dJointGetFeedback(JointOf(exact->hinges[i]));
            const dJointFeedback* f2 = dJointGetFeedback(JointOf(tree->hinges[i]));
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_NEAR(f1->f1[k], f2->f1[k], 1e-6 * (1.0 + std::fabs(f1->f1[k]))) << "hinge " << i;
                EXPECT_NEAR(f1->t1[k], f2->t1[k], 1e-6 * (1.0 + std::fabs(f1->t1[k]))) << "hinge " << i;
                EXPECT_NEAR(f1->f2[k], f2->f2[k], 1e-6 * (1.0 + std::fabs(f1->f2[k]))) << "hinge " << i;
            }
        }
        for (int s = 0; s < 150; ++s)
        {
            exact->scene->Run(1);
            tree->scene->Run(1);
        }
        for (size_t i = 0; i < exact->boxes.size(); ++i)
        {
            double p[3], q[3], w1[3], w2[3];
            exact->boxes[i]->GetPositionArray(p);
            tree->boxes[i]->GetPositionArray(q);
            exact->boxes[i]->GetAngularVelocityArray(w1);
            tree->boxes[i]->GetAngularVelocityArray(w2);
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_NEAR(p[k], q[k], 1e-6) << "box " << i;
                EXPECT_NEAR(w1[k], w2[k], 1e-4) << "box " << i;
            }
        }
        EXPECT_EQ(Count(exact->scene->Messages(), "along the tree"), 0);
        EXPECT_EQ(Count(tree->scene->Messages(), "along the tree"), 1);
    }
}

namespace {

// A chain's post: still (the world, an anchored solid) or a geometry moving at
// x = -0.05 + 0.2 sin(2t), whose ODE body is given before each step the pose and
// the velocity that carries it to its next pose, as plain ODE is given them.
struct ForceCase
{
    int links;
    Post post;
    bool moving;
};

std::string ForceCaseName(const ::testing::TestParamInfo<ForceCase>& info)
{
    static const char* const posts[] = {"World", "AnchoredSolid", "Geometry"};
    return std::to_string(info.param.links) + "LinksOn" + (info.param.moving ? "AMoving" : "") +
           posts[static_cast<int>(info.param.post)];
}

void MovePost(Chain& chain, double t, double h)
{
    auto at = [](double time) { return -0.05 + 0.2 * std::sin(2.0 * time); };
    chain.fixed->SetPosition(at(t), 0.0, 1.0);
    auto* body = static_cast<dBodyID>(chain.fixed->GetBody());
    dBodySetPosition(body, at(t), 0.0, 1.0);
    dBodySetLinearVel(body, (at(t + h) - at(t)) / h, 0.0, 0.0);
}

std::vector<std::array<double, 3>> LinkVelocities(const Chain& chain)
{
    std::vector<std::array<double, 3>> out;
    for (TVisibleSolid* box : chain.boxes)
    {
        const dReal* v = dBodyGetLinearVel(static_cast<dBodyID>(box->GetBody()));
        out.push_back({v[0], v[1], v[2]});
    }
    return out;
}

// The largest |m dv - h (m g + the forces of the link's joints on it)| of the step.
double WorstImbalance(const Chain& chain, const std::vector<std::array<double, 3>>& before, double h)
{
    double worst = 0.0;
    for (size_t i = 0; i < chain.boxes.size(); ++i)
    {
        auto* body = static_cast<dBodyID>(chain.boxes[i]->GetBody());
        dMass m;
        dBodyGetMass(body, &m);
        const dReal* v = dBodyGetLinearVel(body);
        double sum[3] = {0.0, 0.0, -9.81 * m.mass};
        for (int k = 0, n = dBodyGetNumJoints(body); k < n; ++k)
        {
            dJointID j = dBodyGetJoint(body, k);
            const dJointFeedback* fb = dJointGetFeedback(j);
            const dReal* f = dJointGetBody(j, 0) == body ? fb->f1 : fb->f2;
            for (int a = 0; a < 3; ++a)
                sum[a] += f[a];
        }
        double e2 = 0.0;
        for (int a = 0; a < 3; ++a)
        {
            const double e = m.mass * (v[a] - before[i][a]) - h * sum[a];
            e2 += e * e;
        }
        worst = std::max(worst, std::sqrt(e2));
    }
    return worst;
}

} // namespace

class TreeSolverForces : public ::testing::TestWithParam<ForceCase>
{
};

// Under "Optimize speed" a swinging chain goes to the tree solver: at every step of a
// second its joints' feedback (forces and torques on both sides: the FORCE readout,
// its series and graphs) is the world step's, and each link's momentum changes by the
// impulse of its weight and its joints' forces, to rounding.
TEST_P(TreeSolverForces, AreTheWorldStepsAndBalanceEachLink)
{
    const ForceCase& c = GetParam();
    const double h = 0.01;
    Chain exact(c.links, false, false, c.post);
    Chain tree(c.links, true, false, c.post);
    exact.scene->engine->RebuildIfNeeded();
    tree.scene->engine->RebuildIfNeeded();
    double largest = 0.0;
    double worstForce = 0.0;
    double worstBalance = 0.0;
    for (int s = 0; s < 100; ++s)
    {
        if (c.moving)
        {
            MovePost(exact, s * h, h);
            MovePost(tree, s * h, h);
        }
        const auto before = LinkVelocities(tree);
        exact.scene->Run(1);
        tree.scene->Run(1);
        worstBalance = std::max(worstBalance, WorstImbalance(tree, before, h));
        for (size_t i = 0; i < exact.hinges.size(); ++i)
        {
            const dJointFeedback* a = dJointGetFeedback(JointOf(exact.hinges[i]));
            const dJointFeedback* b = dJointGetFeedback(JointOf(tree.hinges[i]));
            for (int k = 0; k < 3; ++k)
            {
                largest = std::max({largest, std::fabs(a->f1[k]), std::fabs(a->t1[k])});
                worstForce = std::max({worstForce, std::fabs(a->f1[k] - b->f1[k]), std::fabs(a->f2[k] - b->f2[k]),
                                       std::fabs(a->t1[k] - b->t1[k]), std::fabs(a->t2[k] - b->t2[k])});
            }
        }
    }
    EXPECT_LT(worstForce, 1e-7 * largest) << "largest force " << largest << " N";
    EXPECT_LT(worstBalance, 1e-13 * (1.0 + h * largest)) << "largest force " << largest << " N";
    EXPECT_EQ(Count(tree.scene->Messages(), "along the tree"), 1);
}

INSTANTIATE_TEST_SUITE_P(OdeJoints, TreeSolverForces,
                         ::testing::Values(ForceCase{2, Post::World, false}, ForceCase{10, Post::World, false},
                                           ForceCase{50, Post::World, false}, ForceCase{2, Post::Solid, false},
                                           ForceCase{10, Post::Solid, false}, ForceCase{50, Post::Solid, false},
                                           ForceCase{2, Post::Geometry, true}, ForceCase{10, Post::Geometry, true},
                                           ForceCase{50, Post::Geometry, true}),
                         ForceCaseName);
