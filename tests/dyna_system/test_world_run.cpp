// Seeking, replay, the step order and the stop condition, driven tick by tick on
// the test's thread (no worker), so the figures are exact.
#include "world_fixture.h"

#include <cmath>
#include <cstdint>
#include <new>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes allocated and not freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "math/math_constants.h"

#include "dyna_system/t_state_trajectory.h"
#include "engine/dvDynamicsEngine.h"
#include "engine/dvOdeEngine.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvUserGeometry.h"

namespace
{
// A view that notes the engine's step count each time its camera is moved.
class SpyView : public dvWorldView
{
public:
    explicit SpyView(dynamic_world* w) : world(w) {}
    void FollowCameraTarget(double, bool record) override
    {
        if (record)
            cameraAtStep.push_back(world->GetEngine()->GetStepCount());
    }
    dynamic_world* world;
    std::vector<int> cameraAtStep;
};

void Steps(dynamic_world& w, int n)
{
    for (int i = 0; i < n; ++i)
        w.make_step();
}

// Ticks as the worker would, until the run stops (bounded).
int RunTicks(dynamic_world& w, int limit)
{
    int n = 0;
    while (w.IsRunning() && n < limit)
    {
        w.OnWorkerTick(true);
        ++n;
    }
    return n;
}
}

using RunControl = WorldTest;

TEST_F(RunControl, GotoTimeShowsARecordedFrameOrRunsToTheTime)
{
    auto w = NewWorld(0);
    Steps(*w, 1000);
    ASSERT_EQ(w->GetFrameCount(), 1001) << "the initial state and one per step";
    EXPECT_TRUE(w->GotoTime(2.5));
    EXPECT_DOUBLE_EQ(w->GetCurrentFrame(), 250);
    EXPECT_FALSE(w->GotoTime(-1));

    auto fresh = NewWorld(0);
    Steps(*fresh, 100);
    ASSERT_TRUE(fresh->GotoTime(2.5));
    EXPECT_TRUE(fresh->IsRunning());
    RunTicks(*fresh, 10000);
    EXPECT_FALSE(fresh->IsRunning());
    EXPECT_EQ(fresh->GetFrameCount() - 1, 250);
    EXPECT_EQ(fresh->GetRunToTime(), -1);
}

TEST_F(RunControl, FrameCommandsMoveOverTheRecordedFrames)
{
    auto w = NewWorld(0);
    EXPECT_TRUE(w->NextFrame()) << "a fresh world computes";
    EXPECT_EQ(w->GetFrameCount(), 2);
    Steps(*w, 99);
    ASSERT_EQ(w->GetFrameCount(), 101);
    ASSERT_TRUE(w->GotoFrame(50));
    EXPECT_FALSE(w->NextFrame()) << "shows frame 51";
    EXPECT_EQ(w->GetCurrentFrame(), 51);
    EXPECT_TRUE(w->LastFrame());
    EXPECT_EQ(w->GetCurrentFrame(), 100) << "the state the run ended in";
    EXPECT_EQ(w->GetFrameCount(), 101);
    EXPECT_TRUE(w->NextFrame()) << "on the last frame it computes";
    EXPECT_EQ(w->GetFrameCount(), 102);
    ASSERT_TRUE(w->GotoFrame(1));
    EXPECT_FALSE(w->PreviousFrame());
    EXPECT_EQ(w->GetCurrentFrame(), 1);
    EXPECT_FALSE(w->GotoFrame(102));
    EXPECT_TRUE(w->FirstFrame());
    EXPECT_EQ(w->GetCurrentFrame(), 0);
}

TEST_F(RunControl, ARewoundRunReplaysThenComputes)
{
    auto w = NewWorld(1);
    const double p[3] = {0, 0, 1};
    const double s[3] = {0.1, 0.1, 0.1};
    w->GetSolidManager()->AddSolid(new TBox(p, s));
    w->Reset(false);
    Steps(*w, 20);
    ASSERT_EQ(w->GetFrameCount(), 21);
    TGeometry* box = w->GetSolidManager()->GetSolid(0);
    double at5[3];
    ASSERT_TRUE(w->GotoFrame(5));
    box->GetPositionArray(at5);

    ASSERT_TRUE(w->FirstFrame());
    w->SetReplaySpeed(1e12); // every tick is due for the next recorded frame
    w->Start();
    int replayed = 0;
    while (w->GetCurrentFrame() < 20)
    {
        w->OnWorkerTick(true);
        ASSERT_TRUE(w->IsReplaying());
        ASSERT_EQ(w->GetFrameCount(), 21) << "no step while recorded frames lie ahead";
        if (++replayed == 5)
        {
            double now[3];
            box->GetPositionArray(now);
            EXPECT_DOUBLE_EQ(now[2], at5[2]);
        }
    }
    w->OnWorkerTick(true);
    EXPECT_FALSE(w->IsReplaying());
    EXPECT_EQ(w->GetFrameCount(), 22) << "computing again after the last frame";
    w->Stop();
}

TEST_F(RunControl, CamerasMoveBeforeEveryEngineStepAndGraphsOncePerTick)
{
    auto w = NewWorld(1);
    SpyView view(w.get());
    w->AddView(&view);
    TGraphRecord* graph = AddGraph(*w);
    w->SetStepCount(5);
    w->make_step();
    EXPECT_EQ(view.cameraAtStep, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(w->GetFrameCount(), 6);
    // The starting state, then the state the tick ends in, at its time.
    ASSERT_EQ(graph->GetSampleCount(), 2);
    EXPECT_DOUBLE_EQ(graph->GetTime(0), 0.0);
    EXPECT_NEAR(graph->GetTime(1), 5 * w->GetEngine()->GetTimeStep(), 1e-12);
    w->RemoveAllViews();
}

struct StopCase
{
    const char* expression;
    int stepsWhenStopped; // -1: never stops
};

TEST_F(RunControl, StopConditions)
{
    const StopCase cases[] = {
        // `frame` and `time` name the state just computed: n and n x dt after n steps.
        {"0", -1}, {"", -1}, {"1", 1}, {"sqrt(-1)", 1}, {"frame >= 2", 2}, {"time > 0.045 and 1", 5},
    };
    for (const StopCase& c : cases)
    {
        auto w = NewWorld(0, &frame);
        wxString text(c.expression);
        ASSERT_TRUE(w->CheckStopCondition(text)) << c.expression;
        w->SetStopCondition(text);
        w->Start();
        RunTicks(*w, 50);
        if (c.stepsWhenStopped < 0)
        {
            EXPECT_TRUE(w->IsRunning()) << c.expression;
            w->Stop();
            continue;
        }
        EXPECT_FALSE(w->IsRunning()) << c.expression;
        EXPECT_EQ(w->GetEngine()->GetStepCount(), c.stepsWhenStopped) << c.expression;
        EXPECT_EQ(w->GetCurrentFrame(), c.stepsWhenStopped) << c.expression;
        wxArrayString lines;
        w->TakeMessages(lines);
        ASSERT_FALSE(lines.empty()) << c.expression;
        EXPECT_EQ(lines[0].ToStdString(), "Information : Stop condition reached.\nStopping simulation.\n");
    }
}

TEST_F(RunControl, StopInsideATickEndsItsStepsButKeepsTheGraphSample)
{
    auto w = NewWorld(0, &frame);
    TGraphRecord* graph = AddGraph(*w);
    w->SetStepCount(5);
    w->SetStopCondition("frame >= 2");
    w->Start();
    w->make_step();
    EXPECT_FALSE(w->IsRunning());
    EXPECT_EQ(w->GetEngine()->GetStepCount(), 2) << "ended after the 2nd of 5 steps";
    ASSERT_EQ(graph->GetSampleCount(), 2) << "the starting state and the one the run stopped in";
    EXPECT_EQ(graph->GetFrame(1), 2);
    EXPECT_NEAR(graph->GetTime(1), 2 * w->GetEngine()->GetTimeStep(), 1e-12);
}

TEST_F(RunControl, CheckStopConditionRefusesWhatDoesNotParse)
{
    auto w = NewWorld(0);
    wxString bad("1 +* 2"), comma(" time > 0,5 "), empty("");
    {
        WorldLog log;
        EXPECT_FALSE(w->CheckStopCondition(bad));
        EXPECT_TRUE(log.Contains("Condition Error")) << "the parser's lines are logged";
    }
    EXPECT_TRUE(w->CheckStopCondition(comma));
    EXPECT_EQ(comma, "time > 0.5") << "trimmed, with a decimal point, in place";
    EXPECT_TRUE(w->CheckStopCondition(empty));
}

TEST_F(RunControl, AnEngineWarningIsPostedWhileTheRunGoesOn)
{
    auto w = NewWorld(0, &frame);
    w->Start();
    w->GetEngine()->ReportWarning("careful");
    w->make_step();
    EXPECT_TRUE(w->IsRunning());
    wxArrayString lines;
    w->TakeMessages(lines);
    bool found = false;
    for (const wxString& l : lines)
        found = found || l == " Warning : careful\n";
    EXPECT_TRUE(found);
    w->Stop();

    w->SetStopOnWarning(true);
    w->Start();
    w->GetEngine()->ReportWarning("again");
    w->make_step();
    EXPECT_FALSE(w->IsRunning());
}

TEST_F(RunControl, ResetZeroesTheCountersAndRestoresTheInitialState)
{
    auto w = NewWorld(1, &frame);
    const double p[3] = {0, 0, 1};
    const double s[3] = {0.1, 0.1, 0.1};
    w->GetSolidManager()->AddSolid(new TBox(p, s));
    w->GetSolidManager()->GetSolid(0)->StoreInitialState();
    w->Reset(false);
    Steps(*w, 50);
    double moved[3];
    w->GetSolidManager()->GetSolid(0)->GetPositionArray(moved);
    EXPECT_LT(moved[2], 0.99);
    w->AddMessage("old", 0);
    frame.refreshRequest = false;
    EXPECT_TRUE(w->Reset(false));
    EXPECT_EQ(w->GetFrameCount(), 0);
    EXPECT_EQ(w->GetCurrentFrame(), 0);
    double back[3];
    w->GetSolidManager()->GetSolid(0)->GetPositionArray(back);
    EXPECT_DOUBLE_EQ(back[2], 1.0);
    wxArrayString lines;
    EXPECT_EQ(w->TakeMessages(lines), 0);
    EXPECT_TRUE(frame.refreshRequest.load());
}

TEST_F(RunControl, StartClearsTheEditModeAndStopRestoresIt)
{
    auto w = NewWorld(0, &frame);
    SetEditMode(true);
    w->Start();
    EXPECT_FALSE(GetEditMode());
    w->Stop();
    EXPECT_TRUE(GetEditMode());
    EXPECT_TRUE(frame.runStateNotice.load());
    SetEditMode(false);
    w->Stop();
    EXPECT_FALSE(GetEditMode()) << "stopping a stopped world changes nothing";
}

namespace
{
class CheckingFrame : public StubFrame
{
public:
    bool DoCheckScript(bool) override
    {
        ++checks;
        return passes;
    }
    bool passes = true;
    int checks = 0;
};
}

TEST_F(RunControl, TheScriptStartsAtTimeZeroAndEveryResetClosesIt)
{
    CheckingFrame host;
    auto w = NewWorld(1, &host);
    const wxString script = temp.Path("model.js");
    WriteFileBytes(script, "// nothing\n");
    w->SetScriptName(script);
    w->SetScriptBefore(true);
    EXPECT_FALSE(w->RunScriptStep(1)) << "not started yet";
    w->make_step();
    EXPECT_TRUE(w->IsScriptReady());
    EXPECT_TRUE(w->GetEngine()->GetUseScript());
    EXPECT_TRUE(w->GetEngine()->GetRunBeforeSteps());
    EXPECT_TRUE(w->RunScriptStep(1));
    EXPECT_FALSE(w->RunScriptStep(0));
    EXPECT_TRUE(w->Reset(true));
    EXPECT_EQ(host.checks, 1) << "a reset with a step checks the script";
    EXPECT_TRUE(w->Reset(false));
    EXPECT_FALSE(w->IsScriptReady());
    EXPECT_FALSE(w->GetEngine()->GetUseScript()) << "the engine no longer calls a closed script";
    host.passes = false;
    WorldLog log;
    EXPECT_FALSE(w->Reset(true));
    EXPECT_TRUE(log.Contains("Script Error"));
    EXPECT_EQ(w->GetFrameCount(), 0) << "the model is reset all the same";
}

namespace
{
double* NoBlocks(size_t) { return nullptr; }
}

// A run whose recording finds no memory stops with a message naming the object;
// the process and the recorded frames stay.
TEST_F(RunControl, RecordingOutOfMemoryStopsTheRunWithAMessage)
{
    const bool saved = GetSaveSolidTrajectory();
    SetSaveSolidTrajectory(true);
    auto w = NewWorld(1, &frame);
    const double p[3] = {0, 0, 1};
    const double size[3] = {0.1, 0.1, 0.1};
    TBox* box = new TBox(p, size);
    box->SetName("falling box");
    box->SetSaveTrajectory(true);
    box->StoreInitialState();
    w->GetSolidManager()->AddSolid(box);
    w->Reset(true);
    w->Start();
    const int block = t_state_trajectory::kBlockFrames;
    RunTicks(*w, block - 2);
    ASSERT_TRUE(w->IsRunning());
    t_state_trajectory::SetBlockAllocator(&NoBlocks);
    RunTicks(*w, 10);
    t_state_trajectory::SetBlockAllocator(nullptr);
    EXPECT_FALSE(w->IsRunning());
    EXPECT_EQ(box->GetTrajectoryFrameCount(), block);
    wxArrayString lines;
    w->TakeMessages(lines);
    bool found = false;
    for (const wxString& l : lines)
        found = found || (l.Contains("Not enough memory") && l.Contains("falling box"));
    EXPECT_TRUE(found);
    SetSaveSolidTrajectory(saved);
}

namespace
{
void ThrowNoMemory() { throw std::bad_alloc(); }
}

// An allocation that fails inside a step (here while the contacts of a box resting on
// an anchored one are made) stops the run with a message, as a failed step does; the
// engine takes no further pair, so the collision space is left as ODE wants it: the
// model keeps its last frame, saves, and runs again after a Reset.
TEST_F(RunControl, AnAllocationFailureInAStepStopsTheRunAndKeepsTheModel)
{
    auto w = NewWorld(1, &frame);
    const double groundAt[3] = {0, 0, -0.5}, groundSize[3] = {4, 4, 1};
    TBox* ground = new TBox(groundAt, groundSize);
    ground->SetAnchored(true);
    w->GetSolidManager()->AddSolid(ground);
    const double p[3] = {0, 0, 0.049}, size[3] = {0.1, 0.1, 0.1};
    TBox* box = new TBox(p, size);
    box->StoreInitialState();
    w->GetSolidManager()->AddSolid(box);
    w->Reset(true);
    w->Start();
    RunTicks(*w, 5);
    ASSERT_TRUE(w->IsRunning());
    const double frames = w->GetFrameCount();
    double before[3];
    box->GetPositionArray(before);

    WorldLog log;
    t_ode_engine::SetCollisionHook(&ThrowNoMemory);
    RunTicks(*w, 5);
    t_ode_engine::SetCollisionHook(nullptr);
    EXPECT_FALSE(w->IsRunning());
    EXPECT_EQ(w->GetFrameCount(), frames);
    double after[3];
    box->GetPositionArray(after);
    EXPECT_EQ(after[2], before[2]) << "the model keeps its last frame";
    EXPECT_TRUE(log.Contains("Not enough memory for the step (the contacts)")) << log.All();
    EXPECT_TRUE(log.Contains("Error during dynamics. Stopping simulation")) << log.All();

    const wxString path = temp.Path() + "/after-failure.drx";
    ASSERT_TRUE(w->Save(path, false));
    auto back = NewWorld(1);
    ASSERT_TRUE(back->Load(path, nullptr, nullptr, false));
    EXPECT_EQ(back->GetSolidManager()->GetCount(), 2);

    w->Reset(true);
    w->Start();
    RunTicks(*w, 5);
    EXPECT_TRUE(w->IsRunning()) << log.All();
    EXPECT_GT(w->GetFrameCount(), 4.0);
    w->Stop();
}

// A joint whose two frames are on one solid cannot be built: the run stops with a
// message naming the joint and why, and is not stepped again until a Reset.
TEST_F(RunControl, AJointOnOneSolidStopsTheRunOnce)
{
    for (int kind : {CT_BALL, CT_HINGE, CT_SLIDER, CT_UNIVERSAL})
    {
        SCOPED_TRACE(kind);
        auto w = NewWorld(1, &frame);
        const double p[3] = {0, 0, 1}, s[3] = {0.2, 0.2, 0.2};
        TVisibleSolid* arm = new TBox(p, s);
        w->GetSolidManager()->AddSolid(arm);
        TCoord* top = arm->GetCoordById(arm->AddNewCoordXYZ(0, 0, 0.1, 0, 0, 0));
        TCoord* bottom = arm->GetCoordById(arm->AddNewCoordXYZ(0.05, 0, -0.1, 0, 1.0, 0));
        TConstrainManager* list = w->GetConstrainManager();
        list->Add(new TVisibleConstrain(std::vector<TCoord*>{top, bottom}, kind, 0, false, false, true, 0.0,
                                        w->GetEngine()));
        const std::string name = list->GetConstrain(0)->GetDisplayName().ToStdString();
        WorldLog log;
        w->Start();
        w->make_step();
        EXPECT_FALSE(w->IsRunning());
        const double frames = w->GetFrameCount();
        EXPECT_LE(w->GetEngine()->GetStepCount(), 1);
        wxArrayString lines;
        w->TakeMessages(lines);
        bool named = false;
        for (const wxString& l : lines)
            named = named || (l.Contains("Error making joint " + name + ": ") && l.Contains("bod"));
        EXPECT_TRUE(named) << name;
        // Started again, it stops again without a step.
        for (int i = 0; i < 3; ++i)
        {
            w->Start();
            w->make_step();
            EXPECT_FALSE(w->IsRunning());
        }
        EXPECT_EQ(w->GetFrameCount(), frames);
        EXPECT_TRUE(log.Contains("Error during dynamics. Stopping simulation")) << log.All();
    }
}

namespace
{
// A digest of every solid's pose and velocities, bit for bit.
uint64_t SolidDigest(dynamic_world& w)
{
    uint64_t h = 1469598103934665603ull;
    TSolidManager* solids = w.GetSolidManager();
    for (int i = 0; i < solids->GetCount(); ++i)
    {
        TVisibleSolid* s = solids->GetSolid(i);
        double v[13];
        s->GetPositionArray(v);
        s->GetQuaternionWXYZ(v + 3);
        s->GetLinearVelocityArray(v + 7);
        s->GetAngularVelocityArray(v + 10);
        const auto* bytes = reinterpret_cast<const unsigned char*>(v);
        for (size_t k = 0; k < sizeof v; ++k)
        {
            h ^= bytes[k];
            h *= 1099511628211ull;
        }
    }
    return h;
}
}

// The reset every edit runs (reset, one step, reset) leaves the model where a fresh
// build would, at step 0: the run after it ends where physics puts the model (the
// chain hanging from its post onto the ground, the sphere at rest on it), and the
// run after a second such reset takes the same trajectory.
TEST_F(RunControl, AResetWithAStepRunsTheModelAsBefore)
{
    constexpr int kSteps = 300;
    for (const int links : {3, 12})
    {
        auto w = NewWorld(1);
        TSolidManager* solids = w->GetSolidManager();
        TConstrainManager* list = w->GetConstrainManager();
        auto add = [&](TVisibleSolid* s) {
            solids->AddSolid(s);
            s->StoreInitialState();
            return s;
        };
        const double gp[3] = {0, 0, -0.5};
        const double gs[3] = {10, 10, 1};
        add(new TBox(gp, gs))->SetAnchored(true);
        // A hinge chain from an anchored post, falling onto the ground, and a sphere beside it.
        const double pp[3] = {0, 0, 0.6};
        const double ps[3] = {0.1, 0.1, 0.1};
        TVisibleSolid* previous = add(new TBox(pp, ps));
        previous->SetAnchored(true);
        for (int i = 1; i <= links; ++i)
        {
            const double p[3] = {0.12 * i, 0, 0.6};
            const double s[3] = {0.1, 0.05, 0.05};
            TVisibleSolid* link = add(new TBox(p, s));
            TCoord* a = previous->GetCoordById(previous->AddNewCoordXYZ(i == 1 ? 0.05 : 0.06, 0, 0, kPi / 2, 0, 0));
            TCoord* b = link->GetCoordById(link->AddNewCoordXYZ(-0.06, 0, 0, kPi / 2, 0, 0));
            list->Add(new TVisibleConstrain(std::vector<TCoord*>{a, b}, CT_HINGE, list->GetCount(), false, false, true,
                                            0.0, w->GetEngine()));
            previous = link;
        }
        const double sp[3] = {-0.4, 0.2, 0.3};
        TVisibleSolid* sphere = add(new TSphere(sp, 0.05));
        solids->RebuildCoordList();

        const std::string what = std::to_string(links) + " links";
        ASSERT_TRUE(w->Reset(true)) << what;
        EXPECT_EQ(w->GetEngine()->GetStepCount(), 0) << what;
        EXPECT_EQ(w->GetFrameCount(), 0) << what;
        Steps(*w, kSteps);
        const uint64_t first = SolidDigest(*w);
        double p[3];
        sphere->GetPositionArray(p);
        EXPECT_NEAR(p[2], 0.05, 0.003) << what;
        previous->GetPositionArray(p);
        EXPECT_LT(p[2], 0.6) << what;   // the last link has swung down
        EXPECT_GT(p[2], 0.0) << what;   // and not through the ground
        ASSERT_TRUE(w->Reset(true)) << what;
        EXPECT_EQ(w->GetEngine()->GetStepCount(), 0) << what;
        Steps(*w, kSteps);
        EXPECT_EQ(SolidDigest(*w), first) << what << ", after a second reset";
    }
}

// Frame k holds the state at k x dt, frame 0 the initial one: after n steps, Next
// Frame from a reset, Goto Time and Goto Frame, the clock, the frame shown, the time
// recorded for it and the bodies (a falling box and a geometry at x = time) agree.
TEST_F(RunControl, TheClockNamesTheStateDrawn)
{
    auto w = NewWorld(1);
    const double p[3] = {0, 0, 10};
    const double s[3] = {0.1, 0.1, 0.1};
    w->GetSolidManager()->AddSolid(new TBox(p, s));
    TVisibleSolid* box = w->GetSolidManager()->GetSolid(0);
    box->StoreInitialState();
    auto* formula = new TUserGeometry();
    formula->SetFormulaPX("time");
    w->GetGeometryManager()->AddGeometry(new TVisibleGeometry(formula));
    w->Reset(false);
    const double dt = w->GetEngine()->GetTimeStep();
    const double g = -w->GetEngine()->GetGravity().Z();
    ASSERT_GT(g, 0.0);

    // Where each name puts the model, checked against free fall: z_k = z0 - g dt^2 k(k+1)/2.
    auto expectState = [&](const std::string& what, double frame) {
        const double t = frame * dt;
        EXPECT_DOUBLE_EQ(w->GetCurrentFrame(), frame) << what;
        EXPECT_NEAR(w->GetTimeMs(), t * 1000.0, 1e-9) << what;
        EXPECT_NEAR(box->GetTrajectory()->GetTime(static_cast<int>(frame)), t, 1e-12) << what;
        EXPECT_NEAR(formula->GetTrajectory()->GetTime(static_cast<int>(frame)), t, 1e-12) << what;
        double at[3];
        box->GetPositionArray(at);
        EXPECT_NEAR(at[2], 10.0 - g * dt * dt * frame * (frame + 1.0) / 2.0, 1e-9) << what;
        formula->GetPositionArray(at);
        EXPECT_NEAR(at[0], t, 1e-6) << what; // a geometry's pose is kept in floats
    };

    ASSERT_TRUE(w->NextFrame());
    expectState("Next Frame after a reset", 1);
    EXPECT_EQ(w->GetFrameCount(), 2) << "the initial state and the first step's";
    Steps(*w, 299);
    expectState("300 steps", 300);
    EXPECT_NEAR(w->GetEndTimeMs(), 3000.0, 1e-9);
    for (const double seconds : {1.0, 0.01, 2.99, 0.0})
    {
        ASSERT_TRUE(w->GotoTime(seconds)) << seconds;
        expectState("Goto Time " + std::to_string(seconds), std::round(seconds / dt));
    }
    for (const int k : {10, 1, 299})
    {
        ASSERT_TRUE(w->GotoFrame(k)) << k;
        expectState("Goto Frame " + std::to_string(k), k);
    }
    ASSERT_TRUE(w->LastFrame());
    expectState("Last Frame", 300);

    // A graph made after the run holds a sample for every recorded state, t = dt included.
    TGraphRecord* graph = AddGraph(*w);
    w->FillGraphFromRun(graph);
    ASSERT_EQ(graph->GetSampleCount(), 301);
    for (const int k : {0, 1, 2, 300})
        EXPECT_NEAR(graph->GetTime(k), k * dt, 1e-12) << k;

    // A run to a time stops with that state on show.
    ASSERT_TRUE(w->GotoTime(3.5));
    RunTicks(*w, 1000);
    expectState("run to 3.5 s", 350);
}

namespace
{
// A world that stops its own run before its n-th engine step, as the user's Stop
// would from the other thread, and counts the steps it is asked for.
class StoppingWorld : public dynamic_world
{
public:
    explicit StoppingWorld(int stopAt) : dynamic_world(nullptr, true, false, 1), stopAt(stopAt) {}
    void PollInputs() override
    {
        if (++steps == stopAt)
            Stop();
        dynamic_world::PollInputs();
    }
    int stopAt;
    int steps = 0;
};
} // namespace

// However many steps a tick holds, a Stop ends it before its next step.
TEST_F(RunControl, AStopEndsATickBetweenItsSteps)
{
    StoppingWorld w(5);
    const double p[3] = {0, 0, 1};
    const double s[3] = {0.1, 0.1, 0.1};
    w.GetSolidManager()->AddSolid(new TBox(p, s));
    w.Reset(false);
    w.SetStepCount(100000);
    ASSERT_EQ(w.GetStepCount(), 100000u);
    w.Start();
    w.OnWorkerTick(true);
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.steps, 5);
    EXPECT_EQ(w.GetEngine()->GetStepCount(), 5) << "the step under way when Stop came is the last";
    EXPECT_EQ(w.GetCurrentFrame(), 5);

    // Next Frame, which runs no run, still computes a whole tick.
    w.SetStepCount(20);
    w.stopAt = -1;
    ASSERT_TRUE(w.NextFrame());
    EXPECT_EQ(w.GetEngine()->GetStepCount(), 25);
}

namespace
{
// Bytes the heap holds now (the sanitizer's count under it: freed blocks it keeps
// aside do not count).
size_t HeapBytesNow()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}
} // namespace

// A recording run holds what the recording guard counts, and that is what the README
// states: 112 bytes a solid a step (14 doubles), 72 a joint a step (9 series) with
// the room its series grow by. Nothing else is held ahead or grows per step.
TEST_F(RunControl, RecordingHoldsWhatTheGuardCounts)
{
    auto w = NewWorld(1);
    constexpr int kBoxes = 10, kLinks = 10, kSteps = 3 * t_state_trajectory::kBlockFrames;
    TSolidManager* solids = w->GetSolidManager();
    TConstrainManager* joints = w->GetConstrainManager();
    for (int i = 0; i < kBoxes; ++i)
    {
        const double p[3] = {0.3 * i, 2, 1}, s[3] = {0.1, 0.1, 0.1};
        solids->AddSolid(new TBox(p, s));
    }
    TVisibleSolid* previous = nullptr;
    for (int i = 0; i < kLinks; ++i)
    {
        const double p[3] = {0.05 + 0.1 * i, 0, 2}, s[3] = {0.1, 0.02, 0.02};
        TVisibleSolid* link = new TBox(p, s);
        solids->AddSolid(link);
        std::vector<TCoord*> ends = {link->GetCoordById(link->AddNewCoordXYZ(-0.05, 0, 0, kPi / 2, 0, 0))};
        if (previous)
            ends.push_back(previous->GetCoordById(previous->AddNewCoordXYZ(0.05, 0, 0, kPi / 2, 0, 0)));
        joints->Add(new TVisibleConstrain(ends, CT_HINGE, i, false, false, true, 0.0, w->GetEngine()));
        previous = link;
    }
    for (int i = 0; i < solids->GetCount(); ++i)
        solids->GetSolid(i)->StoreInitialState();
    solids->RebuildCoordList();

    const size_t heap0 = HeapBytesNow();
    const size_t counted0 = t_state_trajectory::GetRecordedBytes();
    ASSERT_TRUE(w->Reset(false));
    Steps(*w, kSteps);
    ASSERT_GE(joints->GetConstrain(0)->GetRecordCount(), kSteps) << "the joints record";
    const double counted = static_cast<double>(t_state_trajectory::GetRecordedBytes() - counted0);
    const double held = static_cast<double>(HeapBytesNow()) - static_cast<double>(heap0);
    const double states = 112.0 * (kBoxes + kLinks) * kSteps;
    const double series = 72.0 * kLinks * kSteps;
    EXPECT_GE(counted, states + series) << "every frame and row is counted";
    EXPECT_LE(counted, 1.4 * states + 1.6 * series) << "whole blocks of frames, and the series' growth room";
    // The engine's own build (bodies, joints, the step's work memory) is the rest.
    EXPECT_LE(held, counted + 1.5e6) << "held " << held << " B, counted " << counted << " B";
}

// The solids a step moves and records keep their states side by side in one store,
// and a run after a reset records into the blocks of the one before: it takes no new
// memory, and what it recorded reads back per solid as the run computed it.
TEST_F(RunControl, ARunRecordsIntoOneStoreThatTheNextRunReuses)
{
    auto w = NewWorld(1);
    TSolidManager* solids = w->GetSolidManager();
    for (int i = 0; i < 4; ++i)
    {
        const double p[3] = {0.5 * i, 0, 1.0 + i}, s[3] = {0.1, 0.1, 0.1};
        solids->AddSolid(new TBox(p, s));
        solids->GetSolid(i)->StoreInitialState();
    }
    // A solid that does not record takes no room in the store.
    solids->GetSolid(1)->SetSaveTrajectory(false);
    const int recording[3] = {0, 2, 3};
    const int steps = t_state_trajectory::kBlockFrames + 10;
    auto run = [&] {
        EXPECT_TRUE(w->Reset(false));
        Steps(*w, steps);
    };
    run();
    const t_record_store* store = solids->GetSolid(0)->GetTrajectory()->GetStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->GetSlots(), 3);
    for (int i : recording)
        EXPECT_EQ(solids->GetSolid(i)->GetTrajectory()->GetStore(), store) << i;
    EXPECT_EQ(solids->GetSolid(1)->GetTrajectoryFrameCount(), 0);
    const size_t recorded = t_state_trajectory::GetRecordedBytes();
    run();
    EXPECT_EQ(solids->GetSolid(2)->GetTrajectory()->GetStore(), store);
    EXPECT_EQ(t_state_trajectory::GetRecordedBytes(), recorded) << "the second run took no new blocks";
    for (int i : recording)
    {
        const t_state_trajectory* t = solids->GetSolid(i)->GetTrajectory();
        ASSERT_EQ(t->GetFrameCount(), steps + 1);
        EXPECT_EQ(t->GetZ(0), 1.0 + i) << "frame 0 is where solid " << i << " started";
        EXPECT_EQ(t->GetZ(steps), solids->GetSolid(i)->GetPositionPtr()[2]) << "the last frame is solid " << i;
    }
}
