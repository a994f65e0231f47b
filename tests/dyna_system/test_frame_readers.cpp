// Every reader of a time or a frame names the state drawn: what a run shows at frame k
// is what replay shows at frame k, whatever frames were shown before, and both are the
// closed form at k x dt. Driven tick by tick on the test's thread (no worker).
#include "world_fixture.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvIK.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"
#include "objects/dvUserGeometry.h"
#include "utils/dvScript.h"

namespace
{
// Keeps what the script prints.
class PrintingFrame : public StubFrame
{
public:
    std::vector<std::string> messages;
    void SetMessage(const wxString& text) override { messages.push_back(text.ToStdString()); }
};

// One line per stage (B before, A after a step, R a check): Sim.get_frame(), Sim.get_time() and the box's height;
// the after stage drives geometry 0 to x = 0.8 t, and geometry 1 to x = frame at every
// fifth frame only.
const char* const kScript = "var s = Sim.get_state();\n"
                            "var p = Sim.get_solid_position(0);\n"
                            "print((s == Sim.BEFORE ? 'B ' : s == Sim.AFTER ? 'A ' : 'R ') + Sim.get_frame() + ' ' + Sim.get_time() + ' ' + p[2]);\n"
                            "if (s == Sim.AFTER) Sim.set_geometry_position(0, 0.8 * Sim.get_time(), 0, 0, 0, 0, 0);\n"
                            "if (s == Sim.AFTER && Sim.get_frame() % 5 == 0)\n"
                            "  Sim.set_geometry_position(1, Sim.get_frame(), 0, 0, 0, 0, 0);\n";

constexpr double kSpeed = 0.8;   // m/s, of the driven geometry and of the IK target
constexpr double kZ0 = 10.0;
constexpr int kFrames = 20;

TUserGeometry* AddUserGeometry(dynamic_world& w, double x, double y, double z)
{
    auto* g = new TUserGeometry();
    const double p[3] = {x, y, z};
    g->SetInitialState(p, nullptr, nullptr, nullptr);
    w.GetGeometryManager()->AddGeometry(new TVisibleGeometry(g));
    return g;
}

t_vector3 WorldOf(const TCoord* c) { return c->ComputeGlobalPosition().value(); }

// What a frame shows, as the readers name it.
struct Shown
{
    double box = 0;      // height of the falling box
    double driven = 0;   // x of the geometry the script drives
    double sparse = 0;   // and of the one it moves at every fifth frame
    t_vector3 effector;  // the IK chain's effector
    t_vector3 target;    // and its target, moved by a formula
};

struct ChainCase
{
    const char* name;
    int method;   // 0: cyclic coordinate descent; else the Jacobian chain's update method
};
} // namespace

using FrameReaders = WorldTest;

TEST_F(FrameReaders, EveryReaderNamesTheStateDrawn)
{
    const ChainCase cases[] = {
        {"CCD", 0}, {"Jacobian transpose", 1}, {"pseudo-inverse", 2}, {"damped least squares", 3}, {"selectively damped", 4}};
    for (const ChainCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptClose();
        PrintingFrame host;
        auto w = NewWorld(1, &host);
        const double dt = w->GetEngine()->GetTimeStep();
        const double g = -w->GetEngine()->GetGravity().Z();

        const double bp[3] = {5, 5, kZ0};
        const double bs[3] = {0.1, 0.1, 0.1};
        w->GetSolidManager()->AddSolid(new TBox(bp, bs));
        w->GetSolidManager()->GetSolid(0)->StoreInitialState();

        // Geometry 0, driven by the script; a two-link arm along Z reaching for a target
        // that a formula moves along X at 0.8 m/s.
        TUserGeometry* driven = AddUserGeometry(*w, 0, 3, 0);
        TUserGeometry* sparse = AddUserGeometry(*w, 0, 4, 0);
        TUserGeometry* o0 = AddUserGeometry(*w, 0, 0, 0);
        TUserGeometry* o1 = AddUserGeometry(*w, 0, 0, 0.5);
        TUserGeometry* o2 = AddUserGeometry(*w, 0, 0, 1.5);
        TUserGeometry* ot = AddUserGeometry(*w, 0.9, 0, 1.3);
        ot->SetFormulaPX("0.9+0.8*time");
        TCoord* base = o0->GetCoordById(o0->AddNewCoordXYZ(0, 0, 0, 0, 0, 0));
        TCoord* n0a = o0->GetCoordById(o0->AddNewCoordXYZ(0, 0, 0, 0, 0, 0));
        TCoord* n0b = o1->GetCoordById(o1->AddNewCoordXYZ(0, 0, -0.5, 0, 0, 0));
        TCoord* n1a = o1->GetCoordById(o1->AddNewCoordXYZ(0, 0, 0.5, 0, 0, 0));
        TCoord* n1b = o2->GetCoordById(o2->AddNewCoordXYZ(0, 0, -0.5, 0, 0, 0));
        TCoord* effector = o2->GetCoordById(o2->AddNewCoordXYZ(0, 0, 0.5, 0, 0, 0));
        TCoord* target = ot->GetCoordById(ot->AddNewCoordXYZ(0, 0, 0, 0, 0, 0));
        TIK* chain = nullptr;
        if (c.method == 0)
            chain = new TIKCCD(1e-4, 50);
        else
            chain = new TIKJacobian(1e-4, 50);
        ASSERT_TRUE(chain->SetBase(base));
        ASSERT_TRUE(chain->AddNode(n0a, n0b, true));
        ASSERT_TRUE(chain->AddNode(n1a, n1b, true));
        ASSERT_TRUE(chain->SetEffector(effector));
        ASSERT_TRUE(chain->SetTarget(target));
        if (auto* jacobian = dynamic_cast<TIKJacobian*>(chain))
            jacobian->SetMethod(c.method);
        w->GetIKManager()->AddIK(chain);

        const wxString script = temp.Path("frames.js");
        WriteFileBytes(script, kScript);
        w->SetScriptName(script);
        w->SetScriptBefore(true);
        w->SetScriptAfter(true);

        TGraphRecord* during = AddGraph(*w);
        during->SetFormulaY(0, "2*time+1");
        ASSERT_TRUE(w->Reset(false));

        auto show = [&] {
            Shown s;
            double p[3];
            w->GetSolidManager()->GetSolid(0)->GetPositionArray(p);
            s.box = p[2];
            driven->GetPositionArray(p);
            s.driven = p[0];
            sparse->GetPositionArray(p);
            s.sparse = p[0];
            s.effector = WorldOf(effector);
            s.target = WorldOf(target);
            return s;
        };
        std::vector<Shown> run;
        run.push_back(show());
        for (int k = 1; k <= kFrames; ++k)
        {
            ASSERT_TRUE(w->make_step());
            ASSERT_DOUBLE_EQ(w->GetCurrentFrame(), k);
            run.push_back(show());
        }

        // Script getters: in the before stage of the step from frame k and the after
        // stage of the step that made frame k, the frame is k, the time k dt and the
        // box where free fall has it at k dt.
        int lines = 0;
        for (const std::string& m : host.messages)
        {
            std::istringstream in(m);
            std::string stage;
            double frame = -1, time = -1, z = 0;
            in >> stage >> frame >> time >> z;
            if (stage != "A" && stage != "B")
                continue;
            ++lines;
            const int k = static_cast<int>(frame);
            const bool after = stage == "A";
            if (k < (after ? 1 : 0) || k > (after ? kFrames : kFrames - 1))
            {
                ADD_FAILURE() << "no such frame in this stage: " << m;
                continue;
            }
            EXPECT_EQ(time, k * dt) << m;
            EXPECT_NEAR(z, kZ0 - g * dt * dt * k * (k + 1.0) / 2.0, 1e-9) << m;
            EXPECT_EQ(z, run[k].box) << m << ": the state the run shows at that frame";
        }
        EXPECT_EQ(lines, 2 * kFrames);

        // Outside a run the getters name the frame on show.
        ASSERT_TRUE(w->GotoFrame(7));
        host.messages.clear();
        ASSERT_TRUE(ScriptCheck(script, w.get(), nullptr, false));
        ASSERT_FALSE(host.messages.empty());
        {
            std::istringstream in(host.messages[0]);
            std::string stage;
            double frame = -1, time = -1;
            in >> stage >> frame >> time;
            EXPECT_EQ(stage, "R");
            EXPECT_EQ(frame, 7) << host.messages[0];
            EXPECT_EQ(time, 7 * dt) << host.messages[0];
        }

        // Replay, in an order that jumps back and forth, shows what the run showed.
        double worstGap = 0, worstRun = 0;
        for (const int k : {kFrames, 3, 12, 0, 19, 5, 1, kFrames, 11, 12, 2})
        {
            ASSERT_TRUE(w->GotoFrame(k)) << k;
            const Shown replay = show();
            const std::string at = "frame " + std::to_string(k);
            EXPECT_EQ(replay.box, run[k].box) << at;
            EXPECT_EQ(replay.driven, run[k].driven) << at;
            EXPECT_EQ(replay.sparse, run[k].sparse) << at;
            EXPECT_EQ(run[k].sparse, 5 * (k / 5)) << at;
            const double t = k * dt;
            if (k > 0)
            {
                EXPECT_NEAR(run[k].driven, kSpeed * t, 1e-6) << at; // a geometry's pose is kept in floats
            }
            EXPECT_NEAR(run[k].target[0], 0.9 + kSpeed * t, 1e-6) << at;
            EXPECT_EQ(replay.target[0], run[k].target[0]) << at;
            const double gap = (replay.effector - run[k].effector).Length();
            const double reach = (run[k].effector - run[k].target).Length();
            worstGap = std::max(worstGap, gap);
            worstRun = std::max(worstRun, reach);
            EXPECT_LT(gap, 1e-12) << at << ": replayed effector against the run's";
            EXPECT_LT(reach, 2e-4) << at << ": the run's effector from the target of its frame";
        }
        std::printf("[ %s ] effector from target during the run %.3g m, replay from run %.3g m\n", c.name, worstRun,
                    worstGap);

        // A formula graph filled after the run evaluates time and frame per sample.
        TGraphRecord* after = AddGraph(*w);
        after->SetFormulaY(0, "2*time+1");
        w->FillGraphFromRun(after);
        ASSERT_EQ(after->GetSampleCount(), kFrames + 1);
        ASSERT_EQ(during->GetSampleCount(), kFrames + 1);
        for (int k = 0; k <= kFrames; ++k)
        {
            EXPECT_NEAR(after->GetX(k), k * dt, 1e-12) << k;
            EXPECT_NEAR(after->GetSample(0, k), 1 + 2 * k * dt, 1e-12) << k;
            EXPECT_EQ(after->GetSample(0, k), during->GetSample(0, k)) << k;
        }
        w.reset();
        ScriptClose();
    }
}
