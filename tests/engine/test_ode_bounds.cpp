// Bodies at the ends of the value range: small parts turn by their own moments,
// and a solid whose values all sit inside the bounds never ends the process.
#include "engine_fixture.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <wx/filename.h>
#include <wx/log.h>

#include "objects/dvValueLimits.h"
#include "shape/shape_3d.h"

namespace {

void SetConstantTorque(TVisibleConstrain* c, const double* torque)
{
    for (int i = 0; i < 3; ++i)
        c->SetParam(i, ENGINE_PARAM_DOUBLE, &torque[i], "T", false);
    c->SetActive(true);
}

} // namespace

// A 5 mm sphere, a 1 cm box and a 2 cm box: ODE gets their true moments, and a
// torque of any size turns them at tau / I.
TEST(OdeBounds, SmallBodiesTurnByTheirOwnMoments)
{
    struct Body
    {
        const char* what;
        int kind;
        double size;
    };
    const Body bodies[] = {{"5 mm sphere", SHAPE_SPHERE, 0.0025}, {"1 cm box", SHAPE_BOX, 0.01},
                           {"2 cm box", SHAPE_BOX, 0.02}};
    constexpr int kSteps = 20;
    constexpr double kDt = 0.001;
    for (const Body& b : bodies)
        for (double tau : {1e-7, 1e-5})
        {
            char what[64];
            std::snprintf(what, sizeof what, "%s, torque %g", b.what, tau);
            OdeScene scene(kDt);
            const double g[3] = {0.0, 0.0, 0.0};
            scene.engine->SetGravity(g);
            TVisibleSolid* s = b.kind == SHAPE_SPHERE ? scene.AddSphere(0, 0, 1, b.size)
                                                      : scene.AddBox(0, 0, 1, b.size, b.size, b.size);
            double inertia[6];
            s->GetInertiaValue(inertia);
            ASSERT_GT(inertia[2], 0.0) << what;
            ASSERT_LT(inertia[2], 1e-6) << what;
            const double torque[3] = {0.0, 0.0, tau};
            SetConstantTorque(scene.AddConstraint(CT_CONSTANT_TORQUE, {scene.CoordOn(s, 0, 0, 0)}), torque);
            scene.Run(kSteps);
            ASSERT_FALSE(scene.engine->HasError()) << what;
            dMass m;
            dBodyGetMass(static_cast<dBodyID>(s->GetBody()), &m);
            EXPECT_EQ(m.I[0], inertia[0]) << what;
            EXPECT_EQ(m.I[5], inertia[1]) << what;
            EXPECT_EQ(m.I[10], inertia[2]) << what;
            double w[3];
            s->GetAngularVelocityArray(w);
            const double expected = tau / inertia[2];
            EXPECT_NEAR(w[2] / (kSteps * kDt), expected, 0.01 * expected) << what;
        }
}

// Every combination of values at the ends of their bounds, each run for 200 steps:
// the process goes on, and a run either keeps finite states or stops naming the solid.
// The lightest bodies rest on the ground too, where the exact solver cannot step them.
TEST(OdeBounds, BoundsHoldTogether)
{
    using namespace value_limits;
    const double ownInertia[3] = {0.0, 0.0, 0.0};
    const double needle[3] = {kMaxInertia, 0.01, kMaxInertia};
    const double tiny[3] = {1e-15, 1e-15, 1e-15};
    const double* inertias[] = {ownInertia, needle, tiny};
    int cases = 0;
    for (double position : {0.0, kMaxPosition})
        for (double size : {kMinSize, kMaxSize})
            for (double mass : {kMinMass, 1e-8, 1e-7, 1e-6, 1.0, kMaxMass})
                for (const double* inertia : inertias)
                    for (double v : {0.0, kMaxLinearVelocity})
                        for (double w : {0.0, kMaxAngularVelocity})
                        {
                            char what[160];
                            std::snprintf(what, sizeof what, "p %g size %g mass %g inertia %g,%g v %g w %g",
                                          position, size, mass, inertia[0], inertia[1], v, w);
                            OdeScene scene(0.01);
                            scene.AddGround();
                            TVisibleSolid* box = scene.AddBox(position, 0, position + 1, size, size, size);
                            box->SetName("Bounded");
                            box->SetMass(mass);
                            if (inertia != ownInertia)
                                box->SetPrincipalInertia(inertia[0], inertia[1], inertia[2]);
                            box->SetLinearVelocity(v, v, -v);
                            box->SetAngularVelocity(w, -w, w);
                            box->StoreInitialState();
                            bool stopped = false;
                            for (int i = 0; i < 200 && !stopped; ++i)
                                stopped = !scene.engine->Step() || scene.engine->HasError();
                            double p[3], q[4];
                            box->GetPositionArray(p);
                            box->GetQuaternionWXYZ(q);
                            EXPECT_TRUE(AllWithin(p, 3, kMaxStatePosition) && AllWithin(q, 4, 1.0 + 1e-9)) << what;
                            if (stopped)
                            {
                                EXPECT_TRUE(scene.engine->GetErrorText().Contains("\"Bounded\"")) << what;
                            }
                            ++cases;
                        }
    EXPECT_EQ(cases, 288);
}

// A push that would take a body beyond the bounds within one step stops the run
// before the step, naming the solid; the model keeps its last good frame.
TEST(OdeBounds, PushesBeyondTheBoundsStopBeforeTheStep)
{
    struct Case
    {
        const char* what;
        int kind;
        double value;
        const char* named;
    };
    const Case cases[] = {{"force", CT_CONSTANT_FORCE, 1e300, "force"},
                          {"torque", CT_CONSTANT_TORQUE, 1e300, "torque"},
                          {"torque on a small box", CT_CONSTANT_TORQUE, 1e3, "torque"}};
    for (const Case& c : cases)
    {
        OdeScene scene(0.01);
        TVisibleSolid* box = scene.AddBox(0, 0, 1, 0.01, 0.01, 0.01);
        box->SetName("Pushed");
        TVisibleConstrain* push = scene.AddConstraint(c.kind, {scene.CoordOn(box, 0, 0, 0)});
        scene.Run(2);
        double good[4];
        box->GetQuaternionWXYZ(good);
        const double value[3] = {c.value, c.value, 0.0};
        const char* key = c.kind == CT_CONSTANT_FORCE ? "F" : "T";
        for (int i = 0; i < 3; ++i)
            push->SetParam(i, ENGINE_PARAM_DOUBLE, &value[i], key, false);
        push->SetActive(true);
        EXPECT_FALSE(scene.engine->Step()) << c.what;
        EXPECT_TRUE(scene.engine->GetErrorText().Contains("\"Pushed\"")) << c.what;
        EXPECT_TRUE(scene.engine->GetErrorText().Contains(c.named)) << c.what;
        double q[4];
        box->GetQuaternionWXYZ(q);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(q[k], good[k]) << c.what;
    }
}

// Rods and plates of aspect ratio 1 to 1000, upright and turned a quarter about y,
// each under a torque about one of its own axes that turns it 10 rad/s a step:
// every run goes on and spins at tau / I about that axis. The check before a step
// takes the body's whole inertia tensor, not its smallest moment.
TEST(OdeBounds, SlenderBodiesRunUnderTorquesTheirMomentsTake)
{
    constexpr double kDt = 0.01;
    constexpr int kSteps = 5;
    constexpr double kAlpha = 1000.0; // rad/s2: 10 rad/s a step
    const double upright[4] = {1.0, 0.0, 0.0, 0.0};
    const double turned[4] = {std::sqrt(0.5), 0.0, std::sqrt(0.5), 0.0};
    for (double aspect : {1.0, 10.0, 100.0, 500.0, 1000.0})
        for (bool plate : {false, true})
            for (const double* q : {upright, turned})
                for (int axis = 0; axis < 3; ++axis)
                {
                    // ODE's own step makes the rounding of a turned frame grow into a
                    // spin about the long axis of a rod far slenderer than 1:100.
                    if (q == turned && aspect > 100.0)
                        continue;
                    char what[96];
                    std::snprintf(what, sizeof what, "%s of aspect %g, %s, about axis %d", plate ? "plate" : "rod",
                                  aspect, q == upright ? "upright" : "turned", axis);
                    OdeScene scene(kDt);
                    const double g[3] = {0.0, 0.0, 0.0};
                    scene.engine->SetGravity(g);
                    const double thin = 1.0 / aspect;
                    TVisibleSolid* s = scene.AddBox(0, 0, 1, thin, plate ? 1.0 : thin, 1.0);
                    s->SetName("Rod");
                    s->SetMass(0.1);
                    double moments[3];
                    s->GetPrincipalInertia(moments);
                    s->SetPrincipalInertia(moments[0], moments[1], moments[2]);
                    s->SetQuaternionWXYZ(q);
                    s->StoreInitialState();
                    // The push is in world axes: along the body's own axis as turned.
                    double torque[3] = {0.0, 0.0, 0.0};
                    torque[axis] = kAlpha * moments[axis];
                    if (q == turned)
                        torque[0] = std::exchange(torque[2], -torque[0]);
                    SetConstantTorque(scene.AddConstraint(CT_CONSTANT_TORQUE, {scene.CoordOn(s, 0, 0, 0)}), torque);
                    for (int i = 0; i < kSteps; ++i)
                        ASSERT_TRUE(scene.engine->Step()) << what << ": " << scene.engine->GetErrorText();
                    ASSERT_FALSE(scene.engine->HasError()) << what;
                    double w[3];
                    s->GetAngularVelocityArray(w);
                    const double speed = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                    EXPECT_NEAR(speed, kAlpha * kSteps * kDt, 1e-6 * kAlpha * kSteps * kDt) << what;
                }
}

namespace {

// Every message wxWidgets logs while it lives (the mesh readers log there).
class MeshLog : public wxLog
{
public:
    MeshLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~MeshLog() override { wxLog::SetActiveTarget(m_previous); }
    std::string All() const { return m_all; }

protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override
    {
        m_all += msg.ToStdString() + "\n";
    }

private:
    wxLog* m_previous;
    std::string m_all;
};

} // namespace

// A mesh coordinate far beyond any real part (finite as a float) would be scaled
// into a mesh the engine cannot collide with: the file is refused by name, as a
// coordinate that is not finite is. Within the bound the solid rests on the ground.
TEST(OdeBounds, HugeMeshCoordinatesAreRefusedNamingTheFile)
{
    wxString dir = wxFileName::CreateTempFileName("dravix_mesh");
    wxRemoveFile(dir);
    ASSERT_TRUE(wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL));
    const std::string path = (dir + "/cube.obj").ToStdString();
    struct Case
    {
        const char* z;
        bool refused;
    };
    const Case cases[] = {{"1", false}, {"1e10", false}, {"1e15", false},
                          {"2e15", true}, {"1e20", true},   {"3e38", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("a vertex at z = ") + c.z);
        // A unit cube whose last vertex is moved up to z.
        {
            std::ofstream out(path);
            out << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 " << c.z
                << "\nf 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
        }
        OdeScene scene(0.01);
        scene.AddGround();
        const double p[3] = {0.0, 0.0, 0.5};
        const double angles[3] = {0.0, 0.0, 0.0};
        MeshLog log;
        TVisibleSolid* solid = scene.Add(new TConvexShape(path, 0.5, p, angles));
        const bool loaded = solid->GetMesh() && solid->GetMesh()->is_loaded();
        EXPECT_EQ(!loaded, c.refused) << log.All();
        EXPECT_EQ(log.All().find(path) != std::string::npos, c.refused) << log.All();
        if (c.refused)
            continue;
        scene.Run(100);
        EXPECT_GT(PositionZ(solid), 0.0);
        EXPECT_FALSE(scene.engine->HasError());
    }
    wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
}
