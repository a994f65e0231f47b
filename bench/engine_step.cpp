// engine_step: the cost of one step of t_ode_engine against a plain ODE loop
// that builds the same bodies, geoms, contact surfaces and stepper by hand.
// Scenes: 500 boxes (0.1 m) falling on a plane in a loose grid, and a 50-link
// hinge chain swinging from a fixed end; time step 0.001 s, quick step. Each is
// measured single-threaded and with ODE's 4-thread pool on the world step.
#include <benchmark/benchmark.h>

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

constexpr double kTimeStep = 0.001;
constexpr int kBoxCount = 500;
constexpr double kBoxSize = 0.1;
constexpr int kChainLinks = 50;
constexpr int kSteps = 1500;
constexpr int kQuickStepIterations = t_ode_engine::kQuickStepIterations;

enum class Scene
{
    Boxes,
    Chain
};

// Position of box i in a loose 10 x 10 x 5 grid above the plane.
void BoxPosition(int i, double* p)
{
    p[0] = (i % 10) * 0.25 - 1.125;
    p[1] = ((i / 10) % 10) * 0.25 - 1.125;
    p[2] = 0.1 + (i / 100) * 0.25;
}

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

// --- the plain loop -----------------------------------------------------------------------------------

struct PlainRun
{
    dWorldID world = nullptr;
    dSpaceID space = nullptr;
    dJointGroupID contacts = nullptr;
    dThreadingImplementationID threading = nullptr;
    dThreadingThreadPoolID pool = nullptr;
    std::vector<dContact> buffer;
    std::vector<std::unique_ptr<dJointFeedback>> feedback;
    dSurfaceParameters surface{};
    int maxContacts = 10;
    bool first = true;

    PlainRun(Scene scene, bool withPool, bool)
    {
        dInitODE2(0);
        dAllocateODEDataForThread(dAllocateMaskAll);
        world = dWorldCreate();
        dWorldSetGravity(world, 0, 0, -9.81);
        dWorldSetAutoDisableAverageSamplesCount(world, 1);
        dWorldSetAutoDisableFlag(world, 1);
        dWorldSetContactMaxCorrectingVel(world, 0.9);
        dWorldSetContactSurfaceLayer(world, 0.0001);
        space = dHashSpaceCreate(nullptr);
        dHashSpaceSetLevels(space, -3, 5);
        contacts = dJointGroupCreate(0);
        if (withPool)
        {
            threading = dThreadingAllocateMultiThreadedImplementation();
            pool = dThreadingAllocateThreadPool(4, 0, dAllocateFlagBasicData, nullptr);
            dThreadingThreadPoolServeMultiThreadedImplementation(pool, threading);
            dWorldSetStepThreadingImplementation(world, dThreadingImplementationGetFunctions(threading), threading);
        }
        // The surface of two default materials, as the engine mixes it.
        const t_material m;
        const double r = m.values[t_material::RESTITUTION];
        surface.mode = dContactBounce | dContactSoftCFM | dContactSoftERP | dContactApprox1;
        surface.mu = m.values[t_material::STATIC_FRICTION] * m.values[t_material::STATIC_FRICTION];
        surface.rho = m.values[t_material::ROLLING_FRICTION] * m.values[t_material::ROLLING_FRICTION];
        if (m.values[t_material::ROLLING_FRICTION] > 0.0)
            surface.mode |= dContactRolling;
        surface.bounce = r == 0.0 ? 0.0 : std::min(1.0, std::max(0.0, r));
        surface.bounce_vel = 0.1;
        surface.soft_erp = 0.96;
        surface.soft_cfm = 0.001;
        buffer.resize(maxContacts);

        // Mass and inertia as the model's box gives them to the engine.
        auto box = [&](double x, double y, double z, double sx, double sy, double sz) {
            const double origin[3] = {0.0, 0.0, 0.0};
            const double size[3] = {sx, sy, sz};
            TBox model(origin, size);
            double inertia[6];
            model.GetInertiaValue(inertia);
            for (int k = 0; k < 3; ++k)
                if (inertia[k] < 1e-6)
                    inertia[k] = 0.01;  // the engine's own floor
            dBodyID b = dBodyCreate(world);
            dGeomID g = dCreateBox(space, sx, sy, sz);
            dGeomSetBody(g, b);
            dMass mass;
            dMassSetParameters(&mass, model.GetMass(), 0, 0, 0, inertia[0], inertia[1], inertia[2], inertia[3],
                               inertia[4], inertia[5]);
            dBodySetMass(b, &mass);
            dBodySetDamping(b, model.GetLinearDamping(), model.GetAngularDamping());
            dBodySetPosition(b, x, y, z);
            dBodySetData(b, this);
            return b;
        };
        if (scene == Scene::Boxes)
        {
            dBodySetKinematic(box(0, 0, -0.5, 20, 20, 1));
            for (int i = 0; i < kBoxCount; ++i)
            {
                double p[3];
                BoxPosition(i, p);
                box(p[0], p[1], p[2], kBoxSize, kBoxSize, kBoxSize);
            }
        }
        else
        {
            dBodyID previous = nullptr;
            for (int i = 0; i < kChainLinks; ++i)
            {
                dBodyID b = box(0.05 + 0.1 * i, 0, 2.0, 0.1, 0.02, 0.02);
                dJointID j = dJointCreateHinge(world, nullptr);
                dJointAttach(j, b, previous);
                dJointSetHingeAxis(j, 0, -1, 0);
                dJointSetHingeAnchor(j, 0.1 * i, 0, 2.0);
                feedback.push_back(std::make_unique<dJointFeedback>());
                dJointSetFeedback(j, feedback.back().get());
                previous = b;
            }
        }
    }

    ~PlainRun()
    {
        if (threading)
        {
            dThreadingImplementationShutdownProcessing(threading);
            dThreadingFreeThreadPool(pool);
            dWorldSetStepThreadingImplementation(world, nullptr, nullptr);
            dThreadingFreeImplementation(threading);
        }
        dJointGroupDestroy(contacts);
        dSpaceDestroy(space);
        dWorldDestroy(world);
        dCloseODE();
    }

    static void Near(void* data, dGeomID g1, dGeomID g2)
    {
        auto* self = static_cast<PlainRun*>(data);
        dBodyID b1 = dGeomGetBody(g1);
        dBodyID b2 = dGeomGetBody(g2);
        if (b1 && b2 && dAreConnectedExcluding(b1, b2, dJointTypeContact))
            return;
        const int n = dCollide(g1, g2, self->maxContacts, &self->buffer[0].geom, sizeof(dContact));
        for (int i = 0; i < n; ++i)
        {
            self->buffer[i].surface = self->surface;
            dJointID c = dJointCreateContact(self->world, self->contacts, &self->buffer[i]);
            dJointAttach(c, b1, b2);
        }
    }

    void Step()
    {
        dSpaceCollide(space, this, Near);
        dWorldQuickStep(world, kTimeStep);
        // The engine sets its count after each quick step: the first one runs ODE's default.
        dWorldSetQuickStepNumIterations(world, kQuickStepIterations);
        dJointGroupEmpty(contacts);
    }
};

template <class Run>
void StepScene(benchmark::State& state, Scene scene, bool pool, bool recording)
{
    Run run(scene, pool, recording);
    run.Step();  // the engine builds its model in its first step: not part of the figure
    for (auto _ : state)
        run.Step();
}

// Collects the best real time per step of each benchmark (the machine may be
// shared: the minimum of the repetitions is the least disturbed figure).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.run_type != Run::RT_Iteration)
                continue;
            const std::string& name = run.run_name.function_name;
            const double t = run.GetAdjustedRealTime();
            const auto it = perStep.find(name);
            if (it == perStep.end() || t < it->second)
                perStep[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perStep;
};

} // namespace

constexpr int kPoolSteps = 300;  // the pool is slow: fewer steps keep the run short

#define ENGINE_STEP_BENCH(name, Run, scene, pool, recording, steps)                                      \
    static void name(benchmark::State& state) { StepScene<Run>(state, scene, pool, recording); }        \
    BENCHMARK(name)->Iterations(steps)->Repetitions(pool ? 1 : 3)->Unit(benchmark::kMicrosecond)->UseRealTime()

ENGINE_STEP_BENCH(Boxes_Engine, EngineRun, Scene::Boxes, false, false, kSteps);
ENGINE_STEP_BENCH(Boxes_PlainOde, PlainRun, Scene::Boxes, false, false, kSteps);
ENGINE_STEP_BENCH(Chain_Engine, EngineRun, Scene::Chain, false, false, kSteps);
ENGINE_STEP_BENCH(Chain_PlainOde, PlainRun, Scene::Chain, false, false, kSteps);
ENGINE_STEP_BENCH(Boxes_Engine_Recording, EngineRun, Scene::Boxes, false, true, kSteps);
ENGINE_STEP_BENCH(Chain_Engine_Recording, EngineRun, Scene::Chain, false, true, kSteps);
ENGINE_STEP_BENCH(Boxes_Engine_Pool, EngineRun, Scene::Boxes, true, false, kPoolSteps);
ENGINE_STEP_BENCH(Boxes_PlainOde_Pool, PlainRun, Scene::Boxes, true, false, kPoolSteps);
ENGINE_STEP_BENCH(Chain_Engine_Pool, EngineRun, Scene::Chain, true, false, kPoolSteps);
ENGINE_STEP_BENCH(Chain_PlainOde_Pool, PlainRun, Scene::Chain, true, false, kPoolSteps);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto perStep = [&](const std::string& name) {
        const auto it = reporter.perStep.find(name);
        return it == reporter.perStep.end() ? -1.0 : it->second;
    };
    auto ratio = [&](const char* engine, const char* plain, const char* label) {
        const double e = perStep(engine);
        const double p = perStep(plain);
        if (e < 0.0 || p <= 0.0)
            return;
        std::printf("%-34s engine %9.1f us/step, plain ODE %9.1f us/step, ratio %.3f\n", label, e, p, e / p);
    };
    ratio("Boxes_Engine", "Boxes_PlainOde", "500 boxes:");
    ratio("Chain_Engine", "Chain_PlainOde", "50-link hinge chain:");
    ratio("Boxes_Engine_Recording", "Boxes_PlainOde", "500 boxes, model recording on:");
    ratio("Chain_Engine_Recording", "Chain_PlainOde", "chain, model recording on:");
    ratio("Boxes_Engine_Pool", "Boxes_PlainOde_Pool", "500 boxes, 4-thread pool:");
    ratio("Chain_Engine_Pool", "Chain_PlainOde_Pool", "chain, 4-thread pool:");
    benchmark::Shutdown();
    return 0;
}
