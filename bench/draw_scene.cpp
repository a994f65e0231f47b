// Frame time of the simulation view drawing 1000 solids (a 10 x 10 x 10 grid of
// boxes, spheres and cylinders) through the world's drawing pass, each frame a
// full render with lights, ground plane and grid, read back with glFinish; and
// of a 30000-box chain whose boxes carry two frames each and are joined by
// hinges, beside its anchor, the same boxes alone (the ratio is printed).
// Needs a display (run under xvfb-run -a -s "-screen 0 1280x1024x24"); without
// one it reports the skip and exits cleanly.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/utils.h>

#include "GLCanvas/dvSimCanvas.h"
#include "bench_view.h"
#include "best_time_reporter.h"
#include "main_window_bench.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"

namespace
{
constexpr int kGrid = 10;  // 10 x 10 x 10 solids

struct Scene
{
    std::unique_ptr<dynamic_world> world;
    wxFrame* frame = nullptr;
    BenchView* view = nullptr;
};

Scene* g_scene = nullptr;
Scene* g_chain = nullptr;   // boxes, frames and hinges
Scene* g_boxes = nullptr;   // the same boxes alone
constexpr int kChainBoxes = 30000;

// A shown view of the world.
bool ShowScene(Scene* scene, const char* title, bool chain)
{
    scene->frame = new wxFrame(nullptr, wxID_ANY, title, wxPoint(0, 0), wxDefaultSize);
    scene->view = new BenchView(scene->frame);
    scene->frame->SetClientSize(640, 480);
    scene->frame->Show();
    for (int i = 0; i < 50; ++i)
    {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    scene->view->SetWorld(scene->world.get());
    if (!chain)  // the chain is seen from the view's own camera, as the main window shows it
    {
        scene->view->GetCamera().SetEye(6, -8, 5);
        scene->view->GetCamera().SetCenter(0, 0, 1.5);
        scene->view->GetCamera().SetLens(30);
    }
    return scene->view->GetGLContext() && scene->view->Frame();
}

Scene* MakeChain(bool hinges)
{
    Scene* scene = new Scene;
    scene->world = std::make_unique<dynamic_world>();
    BuildBoxChain(*scene->world, kChainBoxes, hinges);
    TSolidManager* solids = scene->world->GetSolidManager();
    for (int i = 0; i < solids->GetCount(); ++i)
        solids->GetSolid(i)->UpdateDisplayPose();
    if (!ShowScene(scene, hinges ? "hinge chain" : "boxes", true))
        return nullptr;
    return scene;
}

void DropScene(Scene*& scene)
{
    if (!scene)
        return;
    scene->world->RemoveView(scene->view);
    scene->view->DetachWorld();
    scene->frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    scene->world.reset();
    delete scene;
    scene = nullptr;
}

bool MakeScene()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    static int argc = 1;
    static char name[] = "bench_draw_scene";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return false;
    g_scene = new Scene;
    g_scene->world = std::make_unique<dynamic_world>();
    TSolidManager* solids = g_scene->world->GetSolidManager();
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j)
            for (int k = 0; k < kGrid; ++k)
            {
                const double p[3] = {(i - kGrid / 2) * 0.3, (j - kGrid / 2) * 0.3, 0.1 + k * 0.3};
                const double size[3] = {0.1, 0.1, 0.1};
                TVisibleSolid* s = nullptr;
                switch ((i + j + k) % 3)
                {
                case 0: s = new TBox(p, size); break;
                case 1: s = new TSphere(p, 0.06); break;
                default: s = new TCylinder(p, size); break;
                }
                s->UpdateDisplayPose();
                solids->AddSolid(s);
            }
    if (!ShowScene(g_scene, "draw_scene", false))
        return false;
    g_chain = MakeChain(true);
    g_boxes = MakeChain(false);
    return g_chain && g_boxes;
}

void BM_DrawThousandSolids(benchmark::State& state)
{
    if (!g_scene)
    {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    for (auto _ : state)
        g_scene->view->Frame();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
    state.counters["solids"] = kGrid * kGrid * kGrid;
}
BENCHMARK(BM_DrawThousandSolids)->Unit(benchmark::kMillisecond)->UseRealTime();

void DrawChain(benchmark::State& state, Scene* scene)
{
    if (!scene)
    {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    for (auto _ : state)
        scene->view->Frame();
    state.counters["boxes"] = kChainBoxes;
}
void BM_DrawHingeChain(benchmark::State& state) { DrawChain(state, g_chain); }
void BM_DrawChainBoxesAlone(benchmark::State& state) { DrawChain(state, g_boxes); }
BENCHMARK(BM_DrawHingeChain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_DrawChainBoxesAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!MakeScene())
        std::printf("draw_scene: no display, skipped (run under xvfb-run)\n");
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double chain = reporter.Best("BM_DrawHingeChain");
    const double boxes = reporter.Best("BM_DrawChainBoxesAlone");
    if (chain > 0 && boxes > 0)
        std::printf("hinge chain picture %.3f s, its boxes alone %.3f s: ratio %.2f\n", chain / 1e3, boxes / 1e3,
                    chain / boxes);
    if (g_scene)
    {
        DropScene(g_chain);
        DropScene(g_boxes);
        DropScene(g_scene);
        wxEntryCleanup();
    }
    return 0;
}
