// Frame time of the simulation view drawing 1000 solids (a 10 x 10 x 10 grid of
// boxes, spheres and cylinders) through the world's drawing pass, each frame a
// full render with lights, ground plane and grid, read back with glFinish.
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
#include "dyna_system/dyna_world.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"

namespace
{
constexpr int kGrid = 10;  // 10 x 10 x 10 solids

class BenchView : public CSimCanvas
{
public:
    explicit BenchView(wxWindow* parent)
        : CSimCanvas(parent, wxDefaultPosition, wxDefaultSize, 0, "Simulation")
    {
    }
    // One whole frame, outside the toolkit's paint event.
    bool Frame()
    {
        if (!MakeCurrent())
            return false;
        if (!GetRenderFlags().initialised)
        {
            InitGL();
            UpdateViewport();
            GetRenderFlags().initialised = true;
        }
        Render();
        glFinish();
        SwapBuffers();
        return true;
    }
};

struct Scene
{
    std::unique_ptr<dynamic_world> world;
    wxFrame* frame = nullptr;
    BenchView* view = nullptr;
};

Scene* g_scene = nullptr;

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
    g_scene->frame = new wxFrame(nullptr, wxID_ANY, "draw_scene", wxPoint(0, 0), wxDefaultSize);
    g_scene->view = new BenchView(g_scene->frame);
    g_scene->frame->SetClientSize(640, 480);
    g_scene->frame->Show();
    for (int i = 0; i < 50; ++i)
    {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    g_scene->view->SetWorld(g_scene->world.get());
    g_scene->view->GetCamera().SetEye(6, -8, 5);
    g_scene->view->GetCamera().SetCenter(0, 0, 1.5);
    g_scene->view->GetCamera().SetLens(30);
    return g_scene->view->GetGLContext() && g_scene->view->Frame();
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
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!MakeScene())
        std::printf("draw_scene: no display, skipped (run under xvfb-run)\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_scene)
    {
        g_scene->world->RemoveView(g_scene->view);
        g_scene->view->DetachWorld();
        g_scene->frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        g_scene->world.reset();
        delete g_scene;
        wxEntryCleanup();
    }
    return 0;
}
