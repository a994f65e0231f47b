// Repaint of a graph window holding 10^6 recorded samples of four channels, the
// whole recording shown (display time 0), into an 800 x 400 bitmap. Side by side:
// the window's paint (settings and a view of the samples copied in one short hold of
// the world's data mutex, then a few points per pixel column read without it) and,
// as the reference, the former paint (every sample drawn, the mutex held for the
// whole paint).
//
// A recorder thread plays the simulation thread: every millisecond it records a
// sample through the world (dynamic_world::UpdateGraphs, which takes the data mutex),
// as a tick does; the longest such call during each benchmark is reported
// ("wait_max_ms"), with the longest hold of the mutex by the paint ("hold_max_ms")
// and, as the floor of the waits on a shared machine, the recorder's waits with no
// paint at all. The closing lines give the longest hold and wait over all runs.
// Needs a display (run under xvfb-run -a -s "-screen 0 1280x1024x24"); without one
// it reports the skip and exits cleanly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "best_time_reporter.h"
#include "dyna_system/dyna_world.h"
#include "utils/GraphWindow.h"

namespace
{
constexpr int kSamples = 1000000;
constexpr int kWidth = 800;
constexpr int kHeight = 400;

struct Scene
{
    std::unique_ptr<dynamic_world> world;
    TGraphRecord* record = nullptr;
    wxFrame* frame = nullptr;
    TGraphWindow* graph = nullptr;
    std::unique_ptr<wxBitmap> bitmap;
};
Scene* g_scene = nullptr;

// The simulation thread's part: a sample recorded every millisecond under the mutex.
class Recorder
{
public:
    explicit Recorder(dynamic_world* world) : m_world(world), m_thread([this] { Run(); }) {}
    ~Recorder()
    {
        m_stop.store(true);
        m_thread.join();
    }
    void ResetWait()
    {
        m_maxWaitNs.store(0);
        m_maxBlockedNs.store(0);
        m_blocked.store(0);
    }
    // The longest wait so far, the one in progress included.
    double MaxWaitMs() const
    {
        long long longest = m_maxWaitNs.load();
        const long long since = m_waitingSince.load();
        if (since != 0)
            longest = std::max(longest, Now() - since);
        return longest / 1e6;
    }
    // The longest time between finding the mutex taken and holding it, and how often
    // the mutex was found taken.
    double MaxBlockedMs() const { return m_maxBlockedNs.load() / 1e6; }
    int BlockedCount() const { return m_blocked.load(); }

private:
    void Run()
    {
        int frame = kSamples;
        while (!m_stop.load())
        {
            // As a tick does after its steps; the call takes the mutex itself, and its
            // whole duration (the recording is a few microseconds) counts as the wait.
            // Taken here first (it is recursive), to tell apart the part of the wait
            // that is spent blocked behind another holder: on a busy machine the rest
            // is the thread's own scheduling.
            const long long before = Now();
            m_waitingSince.store(before);
            {
                std::unique_lock<DataMutex> held(m_world->GetDataMutex(), std::try_to_lock);
                if (!held.owns_lock())
                {
                    const long long from = Now();
                    held.lock();
                    const long long blocked = Now() - from;
                    if (blocked > m_maxBlockedNs.load())
                        m_maxBlockedNs.store(blocked);
                    m_blocked.fetch_add(1);
                }
                m_world->UpdateGraphs(frame, frame * 1e-3);
            }
            m_waitingSince.store(0);
            const long long waited = Now() - before;
            if (waited > m_maxWaitNs.load())
                m_maxWaitNs.store(waited);
            ++frame;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static long long Now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    dynamic_world* m_world;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_maxWaitNs{0};
    std::atomic<long long> m_waitingSince{0};
    std::atomic<long long> m_maxBlockedNs{0};
    std::atomic<int> m_blocked{0};
    std::thread m_thread;
};
Recorder* g_recorder = nullptr;

bool MakeScene()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    static int argc = 1;
    static char name[] = "bench_graph_paint";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return false;
    g_scene = new Scene;
    g_scene->world = std::make_unique<dynamic_world>(nullptr, true, false, 0);
    auto* r = new TGraphRecord();
    // Formula channels with no formula: the recorder's samples read nothing from a model.
    r->graphLevel = 10;
    r->SetFormulaX("time"); // keeps the time axis
    r->displayTime = 0;
    // A recorded motion: four smooth channels (a pendulum's coordinates and so on).
    for (int i = 0; i < kSamples; ++i)
    {
        const double t = i * 1e-3;
        double values[4];
        for (int k = 0; k < 4; ++k)
            values[k] = std::sin(t * (0.5 + 0.25 * k)) * (1.0 + 0.001 * t);
        r->AppendSample(t, i, t, values);
    }
    r->timeStep = 1e-3;
    r->currentTime = r->lastTime = (kSamples - 1) * 1e-3;
    r->cursor = kSamples - 1;
    r->ComputeRanges();
    g_scene->record = static_cast<TGraphRecord*>(g_scene->world->AddWindowRecord(r));
    g_scene->frame = new wxFrame(nullptr, wxID_ANY, "graph_paint", wxPoint(0, 0), wxSize(kWidth, kHeight));
    g_scene->graph = new TGraphWindow(g_scene->frame, nullptr, wxDefaultPosition, g_scene->world.get(), g_scene->record);
    g_scene->bitmap = std::make_unique<wxBitmap>(kWidth, kHeight);
    return true;
}

// The former paint: every visible sample of every shown channel joined by lines,
// with the data mutex held from the first read to the last line drawn.
double g_everyHoldMax = 0.0;

void PaintEverySample(wxDC& dc)
{
    std::lock_guard<DataMutex> lock(g_scene->world->GetDataMutex());
    const auto since = std::chrono::steady_clock::now();
    struct Timer
    {
        std::chrono::steady_clock::time_point since;
        ~Timer()
        {
            g_everyHoldMax = std::max(
                g_everyHoldMax, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count());
        }
    } timer{since};
    TGraphRecord& r = *g_scene->record;
    dc.SetPen(wxPen(*wxWHITE, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(wxBrush(*wxWHITE, wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(0, 0, kWidth, kHeight);
    const GraphLayout g = ComputeGraphLayout(r, kWidth, kHeight);
    if (!g.curves)
        return;
    std::vector<wxPoint> points;
    for (int k = 0; k < 4; ++k)
    {
        if (!r.channels[k])
            continue;
        points.clear();
        for (int i = g.first; i < g.last; ++i)
            points.emplace_back(r.offsetX + static_cast<int>(std::floor(r.scaleX * (r.GetTime(i) - r.offsetTValue) + 0.5)),
                                r.offsetY - static_cast<int>(std::floor(r.scaleY * (r.GetSample(k, i) - r.offsetYValue) + 0.5)));
        dc.SetPen(wxPen(wxColour(255, 0, 0), 2, wxPENSTYLE_SOLID));
        dc.DrawLines(static_cast<int>(points.size()), points.data());
    }
}

// The longest of the figures over every run of the window's paint, and of the
// recorder alone.
double g_paintWaitMax = 0.0;
double g_paintBlockedMax = 0.0;
double g_paintHoldMax = 0.0;
double g_aloneWaitMax = 0.0;

double Report(benchmark::State& state, bool paint = true)
{
    const double wait = g_recorder ? g_recorder->MaxWaitMs() : -1.0;
    state.counters["wait_max_ms"] = wait;
    if (g_recorder)
    {
        state.counters["blocked_max_ms"] = g_recorder->MaxBlockedMs();
        state.counters["blocked"] = g_recorder->BlockedCount();
        if (paint)
            g_paintBlockedMax = std::max(g_paintBlockedMax, g_recorder->MaxBlockedMs());
    }
    std::lock_guard<DataMutex> lock(g_scene->world->GetDataMutex());
    state.counters["samples"] = g_scene->record->GetSampleCount();
    return wait;
}

void BM_GraphRepaint(benchmark::State& state)
{
    if (!g_scene)
    {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    g_recorder->ResetWait();
    wxMemoryDC dc(*g_scene->bitmap);
    for (auto _ : state)
        g_scene->graph->Render(dc, wxSize(kWidth, kHeight));
    g_paintWaitMax = std::max(g_paintWaitMax, Report(state));
}
BENCHMARK(BM_GraphRepaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

// The paint's work with the samples alone, without the drawing, through the same
// function the window calls, with the mutex holds timed ("hold_max_ms").
void BM_GraphPicture(benchmark::State& state)
{
    if (!g_scene)
    {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    g_recorder->ResetWait();
    GraphPicture picture;
    std::unique_lock<DataMutex> guard;
    std::chrono::steady_clock::time_point since;
    double holdMax = 0.0;
    auto lock = [&]() -> TGraphRecord* {
        guard = std::unique_lock<DataMutex>(g_scene->world->GetDataMutex());
        since = std::chrono::steady_clock::now();
        return g_scene->record;
    };
    int holds = 0;
    double holdSum = 0.0;
    auto unlock = [&]() {
        const double hold = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
        holdMax = std::max(holdMax, hold);
        holdSum += hold;
        ++holds;
        guard.unlock();
    };
    for (auto _ : state)
        TakeGraphPicture(lock, unlock, kWidth, kHeight, picture);
    g_paintWaitMax = std::max(g_paintWaitMax, Report(state));
    g_paintHoldMax = std::max(g_paintHoldMax, holdMax);
    state.counters["hold_max_ms"] = holdMax;
    state.counters["hold_mean_ms"] = holds > 0 ? holdSum / holds : 0.0;
    state.counters["holds_per_paint"] = static_cast<double>(holds) / static_cast<double>(state.iterations());
    state.counters["points"] = static_cast<double>(picture.points[0].size());
}
BENCHMARK(BM_GraphPicture)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

// The recorder alone, nothing else taking the mutex: its longest wait here is the
// machine's scheduling, the floor under the other figures.
void BM_RecorderAlone(benchmark::State& state)
{
    if (!g_scene)
    {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    g_recorder->ResetWait();
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    g_aloneWaitMax = std::max(g_aloneWaitMax, Report(state, false));
}
BENCHMARK(BM_RecorderAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50)->Repetitions(3);

void BM_GraphRepaintEverySample(benchmark::State& state)
{
    if (!g_scene)
    {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    g_recorder->ResetWait();
    wxMemoryDC dc(*g_scene->bitmap);
    g_everyHoldMax = 0.0;
    for (auto _ : state)
        PaintEverySample(dc);
    Report(state, false);
    state.counters["hold_max_ms"] = g_everyHoldMax;
}
BENCHMARK(BM_GraphRepaintEverySample)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(2);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!MakeScene())
        std::printf("graph_paint: no display, skipped (run under xvfb-run)\n");
    else
        g_recorder = new Recorder(g_scene->world.get());
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double paint = reporter.Best("BM_GraphRepaint");
    const double every = reporter.Best("BM_GraphRepaintEverySample");
    if (paint > 0 && every > 0)
        std::printf("graph repaint of %d samples: %.2f ms; every sample under the lock: %.2f ms; ratio %.1fx\n",
                    kSamples, paint, every, every / paint);
    if (paint > 0)
        std::printf("paint's longest hold of the data mutex: %.3f ms; during paints the simulation thread's longest "
                    "wait: %.3f ms, of it blocked on the mutex: %.3f ms (longest wait with no paint: %.3f ms)\n",
                    g_paintHoldMax, g_paintWaitMax, g_paintBlockedMax, g_aloneWaitMax);
    benchmark::Shutdown();
    delete g_recorder;
    if (g_scene)
    {
        g_scene->graph->Destroy();
        g_scene->frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        g_scene->world.reset();
        delete g_scene;
        wxEntryCleanup();
    }
    return 0;
}
