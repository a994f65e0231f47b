// engine_step: the cost of one step of t_ode_engine against a plain ODE loop
// that builds the same bodies, geoms, contact surfaces and stepper by hand.
// Scenes: 500 boxes (0.1 m) falling on a plane in a loose grid, and a 50-link
// hinge chain swinging from a fixed end; time step 0.001 s, "Optimize speed" on.
// The engine steps the boxes with the quick step and the chain exactly along its
// tree of joints, the plain loop the boxes with the quick step and the chain with
// the world step (the same equations). Each is measured single-threaded and with
// ODE's 4-thread pool on the world step. A 3000-link chain, which the world step
// would take minutes a step for, is measured against the plain quick step: not the
// same work (that leaves the chain's joints open by most of a link), the cost the
// engine's exact step replaces.
#include <benchmark/benchmark.h>

#include "best_time_reporter.h"
#include "step_scenes.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GLCanvas/dvVisibleConstrain.h"
#include "dvAppGlobals.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "engine/dvOdeEngine.h"
#include "objects/dvConstrain.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvMaterial.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"

namespace {

using namespace step_scenes;

// --- through the engine -------------------------------------------------------------------------

struct EngineRun
{
    TSolidManager solids;
    TConstrainManager constraints;
    std::unique_ptr<t_ode_engine> engine;

    EngineRun(Scene scene, bool pool, bool recording)
    {
        // Recording (trajectories, constraint series) is the model's work, not the
        // engine's: the comparison with the plain loop runs without it.
        SetSaveSolidTrajectory(recording);
        engine = std::make_unique<t_ode_engine>();
        engine->SetConstrainManager(&constraints);
        engine->SetSolidManager(&solids);
        engine->SetTimeStep(kTimeStep);
        const double g[3] = {0.0, 0.0, -9.81};
        engine->SetGravity(g);
        const bool optimize = true;
        engine->SetParameter(12, 1, ENGINE_PARAM_BOOL, &optimize);
        const bool autoDisable = true;
        engine->SetParameter(13, 1, ENGINE_PARAM_BOOL, &autoDisable);
        engine->SetStepThreadPoolAttached(pool);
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
            for (int i = 0; i < LinksOf(scene); ++i)
            {
                const double p[3] = {0.05 + 0.1 * i, 0.0, 2.0};
                const double size[3] = {0.1, 0.02, 0.02};
                links.push_back(new TBox(p, size));
                solids.AddSolid(links.back());
            }
            for (int i = 0; i < LinksOf(scene); ++i)
            {
                TVisibleSolid* link = links[i];
                std::vector<TCoord*> coords = {link->GetCoordById(link->AddNewCoordXYZ(-0.05, 0, 0, M_PI / 2, 0, 0))};
                if (i > 0)
                    coords.push_back(links[i - 1]->GetCoordById(links[i - 1]->AddNewCoordXYZ(0.05, 0, 0, M_PI / 2, 0, 0)));
                constraints.Add(new TVisibleConstrain(coords, CT_HINGE, i, false, false, true, 0.0, engine.get()));
            }
        }
        for (int i = 0; i < solids.GetCount(); ++i)
        {
            solids.GetSolid(i)->SetSaveTrajectory(recording);
            solids.GetSolid(i)->StoreInitialState();
        }
    }

    ~EngineRun()
    {
        engine.reset();
        constraints.Clear();
    }

    void Step() { engine->Step(); }
};

template <class Run>
void StepScene(benchmark::State& state, Scene scene, bool pool, bool recording)
{
    // From the same seed every repetition repeats the same work.
    Seeded<Run> run(scene, pool, recording);
    run.Step();  // the engine builds its model in its first step: not part of the figure
    for (auto _ : state)
        run.Step();
}

} // namespace

constexpr int kPoolSteps = 300;  // the pool is slow: fewer steps keep the run short

#define ENGINE_STEP_BENCH(name, Run, scene, pool, recording, steps)                                      \
    static void name(benchmark::State& state) { StepScene<Run>(state, scene, pool, recording); }        \
    BENCHMARK(name)->Iterations(steps)->Repetitions(pool ? 1 : 3)->Unit(benchmark::kMicrosecond)->UseRealTime()

ENGINE_STEP_BENCH(Boxes_Engine, EngineRun, Scene::Boxes, false, false, kSteps);
ENGINE_STEP_BENCH(Boxes_PlainOde, PlainRun, Scene::Boxes, false, false, kSteps);
ENGINE_STEP_BENCH(Boxes_PlainOdePlane, PlainPlaneRun, Scene::Boxes, false, false, kSteps);
ENGINE_STEP_BENCH(Chain_Engine, EngineRun, Scene::Chain, false, false, kSteps);
ENGINE_STEP_BENCH(Chain_PlainOde, PlainRun, Scene::Chain, false, false, kSteps);
ENGINE_STEP_BENCH(Boxes_Engine_Recording, EngineRun, Scene::Boxes, false, true, kSteps);
ENGINE_STEP_BENCH(Chain_Engine_Recording, EngineRun, Scene::Chain, false, true, kSteps);
ENGINE_STEP_BENCH(Boxes_Engine_Pool, EngineRun, Scene::Boxes, true, false, kPoolSteps);
ENGINE_STEP_BENCH(Boxes_PlainOde_Pool, PlainRun, Scene::Boxes, true, false, kPoolSteps);
ENGINE_STEP_BENCH(Chain_Engine_Pool, EngineRun, Scene::Chain, true, false, kPoolSteps);
ENGINE_STEP_BENCH(Chain_PlainOde_Pool, PlainRun, Scene::Chain, true, false, kPoolSteps);
constexpr int kLongChainSteps = 100;
ENGINE_STEP_BENCH(LongChain_Engine, EngineRun, Scene::LongChain, false, false, kLongChainSteps);
ENGINE_STEP_BENCH(LongChain_PlainOdeQuick, PlainRun, Scene::LongChain, false, false, kLongChainSteps);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto perStep = [&](const std::string& name) { return reporter.Best(name); };
    auto ratio = [&](const char* engine, const char* plain, const char* label) {
        const double e = perStep(engine);
        const double p = perStep(plain);
        if (e < 0.0 || p <= 0.0)
            return;
        std::printf("%-34s engine %9.1f us/step, plain ODE %9.1f us/step, ratio %.3f\n", label, e, p, e / p);
    };
    ratio("Boxes_Engine", "Boxes_PlainOde", "500 boxes:");
    ratio("Boxes_Engine", "Boxes_PlainOdePlane", "500 boxes vs plane + static ground:");
    ratio("Chain_Engine", "Chain_PlainOde", "50-link hinge chain:");
    ratio("Boxes_Engine_Recording", "Boxes_PlainOde", "500 boxes, model recording on:");
    ratio("Chain_Engine_Recording", "Chain_PlainOde", "chain, model recording on:");
    ratio("Boxes_Engine_Pool", "Boxes_PlainOde_Pool", "500 boxes, 4-thread pool:");
    ratio("Chain_Engine_Pool", "Chain_PlainOde_Pool", "chain, 4-thread pool:");
    ratio("LongChain_Engine", "LongChain_PlainOdeQuick", "3000 links (engine exact, plain quick):");
    benchmark::Shutdown();
    return 0;
}
