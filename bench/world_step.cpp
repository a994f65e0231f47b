// world_step: the cost of one make_step of a dynamic_world (real time off, one
// engine step per tick) against a plain ODE loop that builds the same bodies,
// geoms, contact surfaces and stepper by hand. The scenes are those of
// engine_step: 500 boxes (0.1 m) falling on the world's ground (an anchored
// 20 x 20 x 1 box) in a loose grid, and hinge chains of 50 and 1000 links swinging
// from a fixed end; time step 0.001 s, single-threaded. Each scene runs under both
// solver settings: "Optimize speed" on (the boxes by the quick step, the chains
// exactly along their joints' tree; the plain loop takes the quick step, and the
// world step for the 50-link chain) and off (the boxes and the 50-link chain by
// the world step in both; the 1000-link chain, which the world step cannot take,
// by the quick step in the plain loop). Each figure is the ratio of two runs
// stepped in turns: the world against the plain loop on an ODE plane (the cheapest
// ground), against the plain loop on the same static box (same contacts and
// softness; "(same states)" when the two end in the same poses), the world with
// recording on and off each against the plain loop, and recording on against off.
// A figure is the median of the repetitions, with their spread (lowest to
// highest). Last, the memory a recording run holds per solid and step, against
// what the recording guard counts.
#include <benchmark/benchmark.h>

#include "best_time_reporter.h"
#include "step_scenes.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dyna_system/dyna_world.h"
#include "dyna_system/t_state_trajectory.h"
#include "engine/dvOdeEngine.h"
#include "objects/dvConstrain.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvMaterial.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"

namespace {

using namespace step_scenes;

// --- through the world ----------------------------------------------------------------------------

struct WorldRun
{
    std::unique_ptr<dynamic_world> world;
    bool recording;

    // With userGround, the ground is the one the program adds ("Add ground", "Create
    // ground at startup"): a box geometry, here of the same extent as the solid's.
    WorldRun(Scene scene, bool, bool recording, bool userGround = false, bool optimize = true)
        : recording(recording)
    {
        SetSaveSolidTrajectory(recording);
        GetAppSettings().stepCount = 1;
        world = std::make_unique<dynamic_world>(nullptr, false, false, 1);
        world->SetFrequency(1.0 / kTimeStep, true);
        auto* engine = static_cast<t_ode_engine*>(world->GetEngine());
        const double g[3] = {0.0, 0.0, -9.81};
        engine->SetGravity(g);
        engine->SetParameter(12, 1, ENGINE_PARAM_BOOL, &optimize);
        const bool autoDisable = true;
        engine->SetParameter(13, 1, ENGINE_PARAM_BOOL, &autoDisable);
        engine->SetStepThreadPoolAttached(false);
        TSolidManager& solids = *world->GetSolidManager();
        TConstrainManager& constraints = *world->GetConstrainManager();
        if (scene == Scene::Boxes && userGround)
        {
            world->AddGround();
            TVisibleGeometry* ground = world->GetGeometryManager()->GetGround();
            const double size[3] = {20.0, 20.0, 1.0};
            ground->GetGeometry()->SetSize(size, true);
            const double centre[3] = {0.0, 0.0, -0.5};
            world->GetGeometryManager()->MoveGeometryTo(ground, centre);
        }
        if (scene == Scene::Boxes)
        {
            if (!userGround)
            {
                const double p[3] = {0.0, 0.0, -0.5};
                const double s[3] = {20.0, 20.0, 1.0};
                auto* plane = new TBox(p, s);
                plane->SetAnchored(true);
                solids.AddSolid(plane);
            }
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

    dSpaceID Space() const { return static_cast<t_ode_engine*>(world->GetEngine())->GetSpace(); }

    void Step()
    {
        // The switch is process-wide and the constraints' series read it each frame:
        // a run with recording and one without may be stepped in turns.
        SetSaveSolidTrajectory(recording);
        world->make_step();
    }
};

// Two runs stepped in turns, one step each, so that the shared machine disturbs both
// alike; the ratio of their summed step times is the figure. Every repetition builds
// both runs again from the same seed: the repetitions repeat the same work.
struct PairResult
{
    double firstPerStep = -1.0;   // microseconds
    double secondPerStep = -1.0;
    double ratio = -1.0;
    bool sameStates = false;
};
// Every repetition of each pair.
std::map<std::string, std::vector<PairResult>> g_runs;

struct WorldGroundRun : WorldRun
{
    WorldGroundRun(Scene scene, bool pool, bool recording) : WorldRun(scene, pool, recording, true) {}
};

// "Optimize speed" off: the engine's default solver.
struct WorldExactRun : WorldRun
{
    WorldExactRun(Scene scene, bool pool, bool recording) : WorldRun(scene, pool, recording, false, false) {}
};

template <class First, class Second>
void Interleaved(benchmark::State& state, const char* name, Scene scene, bool firstRecording, bool secondRecording)
{
    Seeded<First> first(scene, false, firstRecording);
    Seeded<Second> second(scene, false, secondRecording);
    // The engine builds its model in its first step: not part of the figure.
    first.Step();
    second.Step();
    double a = 0.0, b = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        first.Step();
        const auto t1 = Clock::now();
        second.Step();
        const auto t2 = Clock::now();
        a += std::chrono::duration<double>(t1 - t0).count();
        b += std::chrono::duration<double>(t2 - t1).count();
    }
    if (b <= 0.0 || state.iterations() == 0)
        return;
    PairResult r;
    r.firstPerStep = a / static_cast<double>(state.iterations()) * 1e6;
    r.secondPerStep = b / static_cast<double>(state.iterations()) * 1e6;
    r.ratio = a / b;
    r.sameStates = StateFingerprint(first.run.Space()) == StateFingerprint(second.run.Space());
    state.counters["ratio"] = r.ratio;
    g_runs[name].push_back(r);
}

// The repetition of the median ratio, and the lowest and highest ratio.
struct PairSummary
{
    PairResult median;
    double low = 0.0;
    double high = 0.0;
};
PairSummary Summarize(std::vector<PairResult> runs)
{
    std::sort(runs.begin(), runs.end(), [](const PairResult& a, const PairResult& b) { return a.ratio < b.ratio; });
    return {runs[runs.size() / 2], runs.front().ratio, runs.back().ratio};
}

// Bytes the heap holds now (small blocks and mapped ones).
size_t HeapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The process's resident bytes.
double ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// What a recording run holds per solid and step, against what the recording guard
// counts: measured over whole blocks of recorded frames, after the engine's build.
template <class Run = WorldRun>
void PrintRecordingMemory(Scene scene, const char* label)
{
    Run run(scene, false, true);
    const int solids = run.world->GetSolidManager()->GetCount();
    constexpr int kWarmUp = t_state_trajectory::kBlockFrames;
    constexpr int kMeasured = 4 * t_state_trajectory::kBlockFrames;
    for (int i = 0; i < kWarmUp; ++i)
        run.Step();
    malloc_trim(0);
    const size_t heap0 = HeapBytes();
    const double resident0 = ResidentBytes();
    const size_t counted0 = t_state_trajectory::GetRecordedBytes();
    for (int i = 0; i < kMeasured; ++i)
        run.Step();
    const double held = static_cast<double>(HeapBytes()) - static_cast<double>(heap0);
    const double resident = ResidentBytes() - resident0;
    const double counted = static_cast<double>(t_state_trajectory::GetRecordedBytes() - counted0);
    const double per = static_cast<double>(solids) * kMeasured;
    std::printf("%-40s heap %6.1f B, resident %6.1f B, counted %6.1f B a solid a step (%d solids, %d steps)\n",
                label, held / per, resident / per, counted / per, solids, kMeasured);
}

} // namespace

#define PAIR_BENCH(name, First, Second, scene, firstRecording, secondRecording)                            \
    static void name(benchmark::State& state)                                                             \
    {                                                                                                     \
        Interleaved<First, Second>(state, #name, scene, firstRecording, secondRecording);                 \
    }                                                                                                     \
    BENCHMARK(name)->Iterations(kSteps)->Repetitions(5)->Unit(benchmark::kMicrosecond)->UseRealTime()

// The goal: the world against the cheapest plain loop (plane ground, same surfaces).
PAIR_BENCH(Boxes_WorldVsPlainPlane, WorldRun, PlainPlaneRun, Scene::Boxes, false, false);
// What the ground alone costs plain ODE: the static box against the plane.
PAIR_BENCH(Boxes_PlainBoxVsPlainPlane, PlainRun, PlainPlaneRun, Scene::Boxes, false, false);
// The program's own ground (a box geometry the engine moves with the model) against
// the anchored box solid.
PAIR_BENCH(Boxes_UserGroundVsSolidGround, WorldGroundRun, WorldRun, Scene::Boxes, false, false);
// What recording costs, per scene and solver setting: the world with it on and off
// against plain ODE (recording off: the same states step for step, what the world
// costs beyond ODE's own work), and on against off.
#define RECORDING_BENCHES(prefix, World, Plain, scene)                                    \
    PAIR_BENCH(prefix##_RecordingOnVsPlainOde, World, Plain, scene, true, false);          \
    PAIR_BENCH(prefix##_RecordingOffVsPlainOde, World, Plain, scene, false, false);        \
    PAIR_BENCH(prefix##_RecordingOnVsOff, World, World, scene, true, false)
RECORDING_BENCHES(Boxes, WorldRun, PlainRun, Scene::Boxes);
RECORDING_BENCHES(Chain, WorldRun, PlainRun, Scene::Chain);
RECORDING_BENCHES(KiloChain, WorldRun, PlainRun, Scene::KiloChain);
RECORDING_BENCHES(ExactBoxes, WorldExactRun, PlainWorldStepRun, Scene::Boxes);
RECORDING_BENCHES(ExactChain, WorldExactRun, PlainWorldStepRun, Scene::Chain);
RECORDING_BENCHES(ExactKiloChain, WorldExactRun, PlainWorldStepRun, Scene::KiloChain);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The median repetition of each pair, and the spread of the ratio over them.
    struct Line
    {
        const char* name;
        const char* label;
        const char* first;
        const char* second;
    };
    const Line lines[] = {
        {"Boxes_WorldVsPlainPlane", "500 boxes, world vs plane ground:", "world", "plain"},
        {"Boxes_PlainBoxVsPlainPlane", "500 boxes, plain: box vs plane ground:", "box", "plane"},
        {"Boxes_UserGroundVsSolidGround", "500 boxes, world: added vs solid ground:", "added", "solid"},
        {"Boxes_RecordingOffVsPlainOde", "500 boxes, optimize, rec. off vs plain:", "world", "plain"},
        {"Boxes_RecordingOnVsPlainOde", "500 boxes, optimize, rec. on vs plain:", "world", "plain"},
        {"Boxes_RecordingOnVsOff", "500 boxes, optimize, rec. on vs off:", "on", "off"},
        {"Chain_RecordingOffVsPlainOde", "50-link, optimize, rec. off vs plain:", "world", "plain"},
        {"Chain_RecordingOnVsPlainOde", "50-link, optimize, rec. on vs plain:", "world", "plain"},
        {"Chain_RecordingOnVsOff", "50-link, optimize, rec. on vs off:", "on", "off"},
        {"KiloChain_RecordingOffVsPlainOde", "1000-link, optimize, rec. off vs plain:", "world", "plain"},
        {"KiloChain_RecordingOnVsPlainOde", "1000-link, optimize, rec. on vs plain:", "world", "plain"},
        {"KiloChain_RecordingOnVsOff", "1000-link, optimize, rec. on vs off:", "on", "off"},
        {"ExactBoxes_RecordingOffVsPlainOde", "500 boxes, default, rec. off vs plain:", "world", "plain"},
        {"ExactBoxes_RecordingOnVsPlainOde", "500 boxes, default, rec. on vs plain:", "world", "plain"},
        {"ExactBoxes_RecordingOnVsOff", "500 boxes, default, rec. on vs off:", "on", "off"},
        {"ExactChain_RecordingOffVsPlainOde", "50-link, default, rec. off vs plain:", "world", "plain"},
        {"ExactChain_RecordingOnVsPlainOde", "50-link, default, rec. on vs plain:", "world", "plain"},
        {"ExactChain_RecordingOnVsOff", "50-link, default, rec. on vs off:", "on", "off"},
        {"ExactKiloChain_RecordingOffVsPlainOde", "1000-link, default, rec. off vs plain:", "world", "plain"},
        {"ExactKiloChain_RecordingOnVsPlainOde", "1000-link, default, rec. on vs plain:", "world", "plain"},
        {"ExactKiloChain_RecordingOnVsOff", "1000-link, default, rec. on vs off:", "on", "off"},
    };
    for (const Line& l : lines)
    {
        const auto it = g_runs.find(l.name);
        if (it == g_runs.end() || it->second.empty())
            continue;
        const PairSummary p = Summarize(it->second);
        const PairResult& r = p.median;
        std::printf("%-40s %s %8.1f us/step, %s %8.1f us/step, ratio %.3f (%.3f-%.3f over %zu)%s\n", l.label,
                    l.first, r.firstPerStep, l.second, r.secondPerStep, r.ratio, p.low, p.high, it->second.size(),
                    r.sameStates ? " (same states)" : "");
    }
    PrintRecordingMemory(Scene::Boxes, "500 boxes, recording memory:");
    PrintRecordingMemory(Scene::Chain, "50-link chain, recording memory:");
    PrintRecordingMemory(Scene::KiloChain, "1000-link chain, recording memory:");
    benchmark::Shutdown();
    return 0;
}
