// world_step: the cost of one make_step of a dynamic_world (real time off, one
// engine step per tick) against a plain ODE loop that builds the same bodies,
// geoms, contact surfaces and stepper by hand. The scenes are those of
// engine_step: 500 boxes (0.1 m) falling on a plane in a loose grid, and a
// 50-link hinge chain swinging from a fixed end; time step 0.001 s, quick step,
// single-threaded. The world is measured with recording on and off (the
// recording's own cost printed as the ratio of the two), and the boxes also
// against a plain loop whose ground is an ODE plane.
#include <benchmark/benchmark.h>

#include "best_time_reporter.h"
#include "step_scenes.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dyna_system/dyna_world.h"
#include "engine/dvOdeEngine.h"
#include "objects/dvConstrain.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvMaterial.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"

namespace {

using namespace step_scenes;

// --- through the world ----------------------------------------------------------------------------

struct WorldRun
{
    std::unique_ptr<dynamic_world> world;

    WorldRun(Scene scene, bool, bool recording)
    {
        SetSaveSolidTrajectory(recording);
        GetAppSettings().stepCount = 1;
        world = std::make_unique<dynamic_world>(nullptr, false, false, 1);
        world->SetFrequency(1.0 / kTimeStep, true);
        auto* engine = static_cast<t_ode_engine*>(world->GetEngine());
        const double g[3] = {0.0, 0.0, -9.81};
        engine->SetGravity(g);
        const bool optimize = true;
        engine->SetParameter(12, 1, ENGINE_PARAM_BOOL, &optimize);
        engine->SetStepThreadPoolAttached(false);
        TSolidManager& solids = *world->GetSolidManager();
        TConstrainManager& constraints = *world->GetConstrainManager();
        if (scene == Scene::Boxes)
        {
            const double p[3] = {0.0, 0.0, -0.5};
            const double s[3] = {20.0, 20.0, 1.0};
            auto* plane = new TBox(p, s);
            plane->SetAnchored(true);
            solids.AddSolid(plane);
            for (int i = 0; i < kBoxCount; ++i)
            {
                double q[3];
                BoxPosition(i, q);
                const double size[3] = {kBoxSize, kBoxSize, kBoxSize};
                solids.AddSolid(new TBox(q, size));
            }
        }
        else
        {
            std::vector<TVisibleSolid*> links;
            for (int i = 0; i < kChainLinks; ++i)
            {
                const double p[3] = {0.05 + 0.1 * i, 0.0, 2.0};
                const double size[3] = {0.1, 0.02, 0.02};
                links.push_back(new TBox(p, size));
                solids.AddSolid(links.back());
            }
            for (int i = 0; i < kChainLinks; ++i)
            {
                TVisibleSolid* link = links[i];
                std::vector<TCoord*> coords = {link->GetCoordById(link->AddNewCoordXYZ(-0.05, 0, 0, M_PI / 2, 0, 0))};
                if (i > 0)
                    coords.push_back(links[i - 1]->GetCoordById(links[i - 1]->AddNewCoordXYZ(0.05, 0, 0, M_PI / 2, 0, 0)));
                constraints.Add(new TVisibleConstrain(coords, CT_HINGE, i, false, false, true, 0.0, engine));
            }
        }
        for (int i = 0; i < solids.GetCount(); ++i)
        {
            solids.GetSolid(i)->SetSaveTrajectory(recording);
            solids.GetSolid(i)->StoreInitialState();
        }
        solids.RebuildCoordList();
        world->Reset(false);
    }

    void Step() { world->make_step(); }
};

template <class Run>
void StepScene(benchmark::State& state, Scene scene, bool recording)
{
    Run run(scene, false, recording);
    run.Step();  // the engine builds its model in its first step: not part of the figure
    for (auto _ : state)
        run.Step();
}

// Recording on and off stepped in turns, one step each, so that the shared machine
// disturbs both alike; the ratio of their summed step times is the recording's cost.
double g_bestRecordingRatio = -1.0;

void ChainRecordingInterleaved(benchmark::State& state)
{
    WorldRun on(Scene::Chain, false, true);
    WorldRun off(Scene::Chain, false, false);
    on.Step();
    off.Step();
    double onSeconds = 0.0, offSeconds = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        on.Step();
        const auto t1 = Clock::now();
        off.Step();
        const auto t2 = Clock::now();
        onSeconds += std::chrono::duration<double>(t1 - t0).count();
        offSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    if (offSeconds > 0.0)
    {
        const double ratio = onSeconds / offSeconds;
        state.counters["on_vs_off"] = ratio;
        if (g_bestRecordingRatio < 0.0 || ratio < g_bestRecordingRatio)
            g_bestRecordingRatio = ratio;
    }
}

} // namespace

BENCHMARK(ChainRecordingInterleaved)->Iterations(kSteps)->Repetitions(3)->Unit(benchmark::kMicrosecond)->UseRealTime();

#define WORLD_STEP_BENCH(name, Run, scene, recording)                                          \
    static void name(benchmark::State& state) { StepScene<Run>(state, scene, recording); }    \
    BENCHMARK(name)->Iterations(kSteps)->Repetitions(3)->Unit(benchmark::kMicrosecond)->UseRealTime()

WORLD_STEP_BENCH(Boxes_World, WorldRun, Scene::Boxes, false);
WORLD_STEP_BENCH(Boxes_PlainOde, PlainRun, Scene::Boxes, false);
WORLD_STEP_BENCH(Boxes_PlainOdePlane, PlainPlaneRun, Scene::Boxes, false);
WORLD_STEP_BENCH(Chain_World, WorldRun, Scene::Chain, false);
WORLD_STEP_BENCH(Chain_PlainOde, PlainRun, Scene::Chain, false);
WORLD_STEP_BENCH(Boxes_World_Recording, WorldRun, Scene::Boxes, true);
WORLD_STEP_BENCH(Chain_World_Recording, WorldRun, Scene::Chain, true);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto perStep = [&](const std::string& name) { return reporter.Best(name); };
    auto ratio = [&](const char* world, const char* plain, const char* label) {
        const double w = perStep(world);
        const double p = perStep(plain);
        if (w < 0.0 || p <= 0.0)
            return;
        std::printf("%-34s world %9.1f us/step, plain ODE %9.1f us/step, ratio %.3f\n", label, w, p, w / p);
    };
    ratio("Boxes_World", "Boxes_PlainOde", "500 boxes, recording off:");
    ratio("Boxes_World", "Boxes_PlainOdePlane", "500 boxes vs plane + static ground:");
    ratio("Chain_World", "Chain_PlainOde", "50-link hinge chain, recording off:");
    ratio("Boxes_World_Recording", "Boxes_PlainOde", "500 boxes, recording on:");
    ratio("Chain_World_Recording", "Chain_PlainOde", "chain, recording on:");
    // What recording itself costs: the world with recording on against off.
    auto recording = [&](const char* on, const char* off, const char* label) {
        const double a = perStep(on);
        const double b = perStep(off);
        if (a < 0.0 || b <= 0.0)
            return;
        std::printf("%-34s on %9.1f us/step, off %9.1f us/step, ratio %.3f\n", label, a, b, a / b);
    };
    recording("Chain_World_Recording", "Chain_World", "chain, recording on vs off:");
    recording("Boxes_World_Recording", "Boxes_World", "500 boxes, recording on vs off:");
    if (g_bestRecordingRatio > 0.0)
        std::printf("%-34s ratio %.3f (stepped in turns)\n", "chain, recording on vs off:", g_bestRecordingRatio);
    benchmark::Shutdown();
    return 0;
}
