// idle_cpu: what the main window costs while nothing changes, and how it answers while
// a model runs that costs more to step than a frame. The anchor is a bare toolkit
// window with the same 40 ms timer doing nothing: its CPU share over 10 s and the
// longest gap of its event loop are the machine's floor, printed beside the
// program's. The pendulum example with a graph, a slider and a table open is
// measured stopped (10 s, also in CPU clock ticks). The box-stack example, 500 boxes
// falling on the ground, a chain of 1000 hinged links and 10000 boxes are opened in
// the main window, which then runs its event loop for 10 s stopped at time 0, 5 s
// running and 10 s paused after the run; the process's CPU time over each stretch
// (every thread: the toolkit's, the view's and the simulation's) is printed as a share
// of one core, the stopped ones beside the running one of the same model (the anchor:
// what the same window does when it has work). While running it prints the longest gap
// of the event loop (between two turns of a 10 ms timer) beside the bare window's, where
// the 3D view's pictures spent their time (taking their data, issuing, flush and swap),
// how long Stop takes to end the run, and what the process's resident memory grew by
// against the states the run recorded. Needs a display (run under
// xvfb-run -a -s "-screen 0 1280x1024x24"); without one it reports the skip and exits.
// Words given on the command line ("pendulum", "500") measure only the rows they name.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "DravixFrame.h"
#include "GLCanvas/dvSimCanvas.h"
#include "main_window_bench.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dvAppGlobals.h"
#include "dvPrompter.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvObjects.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvSolidManager.h"

namespace
{
constexpr int kStoppedMs = 10000;
constexpr int kRunningMs = 5000;
constexpr int kSettleMs = 1500;
// Bytes a recorded state of one solid takes (fourteen doubles).
constexpr double kStateBytes = 14 * 8;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Answers No to every question (no save on close).
class NoPrompter : public dvPrompter
{
public:
    int MessageBox(const wxString&, const wxString&, long, wxWindow*) override { return wxNO; }
    // The first entry of a list (the control of a slider or a table).
    int SingleChoice(const wxString&, const wxString&, const wxArrayString&, int, wxWindow*) override { return 0; }
};

// Runs the event loop for the time given, as the program's main loop runs it.
void RunLoopFor(int ms)
{
    wxGUIEventLoop loop;
    wxTimer stop;
    stop.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
    stop.StartOnce(ms);
    loop.Run();
}

// Cores used over the stretch (CPU seconds per second); the longest gap between two
// turns of a 10 ms timer in `gapMs` when given.
double CoresOver(int ms, double* gapMs = nullptr)
{
    wxTimer beat;
    double last = Now(), longest = 0;
    beat.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const double t = Now();
        longest = std::max(longest, t - last);
        last = t;
    });
    if (gapMs)
        beat.Start(10);
    const double cpu = ProcessCpuSeconds();
    const double t = Now();
    RunLoopFor(ms);
    const double cores = (ProcessCpuSeconds() - cpu) / (Now() - t);
    beat.Stop();
    if (gapMs)
        *gapMs = 1000.0 * std::max(longest, Now() - last);
    return cores;
}

double ResidentMb()
{
    std::ifstream statm("/proc/self/statm");
    double pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// 500 boxes of 0.1 m in a loose 10 x 10 x 5 grid above an anchored ground slab.
std::string MakeFallingBoxes(const std::string& folder)
{
    const std::string path = folder + "/falling500.drx";
    dynamic_world world(nullptr, true, false, 1);
    const double groundAt[3] = {0, 0, -0.5}, groundSize[3] = {20, 20, 1};
    TVisibleSolid* ground = new TBox(groundAt, groundSize);
    ground->SetAnchored(true);
    world.GetSolidManager()->AddSolid(ground);
    ground->StoreInitialState();
    for (int i = 0; i < 500; ++i)
    {
        const double p[3] = {(i % 10) * 0.25 - 1.125, ((i / 10) % 10) * 0.25 - 1.125, 0.1 + (i / 100) * 0.25};
        const double size[3] = {0.1, 0.1, 0.1};
        TVisibleSolid* box = new TBox(p, size);
        world.GetSolidManager()->AddSolid(box);
        box->StoreInitialState();
    }
    return world.Save(wxString(path), true) ? path : std::string();
}

std::string MakeChain(const std::string& folder, int links)
{
    const std::string path = folder + "/chain" + std::to_string(links) + ".drx";
    dynamic_world world(nullptr, true, false, 1);
    BuildBoxChain(world, links, true);
    return world.Save(wxString(path), true) ? path : std::string();
}

std::string MakeBoxes(const std::string& folder, int count)
{
    const std::string path = folder + "/boxes" + std::to_string(count) + ".drx";
    dynamic_world world(nullptr, true, false, 1);
    const int side = 100;
    for (int i = 0; i < count; ++i)
    {
        const double p[3] = {0.3 * (i % side), 0.3 * ((i / side) % side), 0.2 + 0.3 * (i / (side * side))};
        const double size[3] = {0.1, 0.1, 0.1};
        TVisibleSolid* box = new TBox(p, size);
        world.GetSolidManager()->AddSolid(box);
        box->StoreInitialState();
    }
    return world.Save(wxString(path), true) ? path : std::string();
}

std::string ExamplesFolder()
{
    if (const char* env = std::getenv("DRAVIX_EXAMPLES"))
        return env;
    // This file's name as the build gave it, relative to the build folder (two up
    // from the program's) when it is not absolute.
    std::string here = __FILE__;
    if (!here.empty() && here[0] != '/')
    {
        char exe[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string build = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(".");
        for (int up = 0; up < 2; ++up)
            build = build.substr(0, build.find_last_of('/'));
        here = build + "/" + here;
    }
    return here.substr(0, here.find_last_of('/')) + "/../examples";
}

double ClockTicks(double cpuSeconds) { return cpuSeconds * static_cast<double>(sysconf(_SC_CLK_TCK)); }

// The machine's floor: a bare window with the refresh timer's interval, stopped
// (CPU share over the stopped stretch) and the longest gap of its event loop.
void MeasureBareWindow(double& cores, double& gapMs)
{
    wxFrame* bare = new wxFrame(nullptr, wxID_ANY, "bare", wxDefaultPosition, wxSize(1024, 768));
    bare->Show();
    wxTimer refresh;
    refresh.Bind(wxEVT_TIMER, [](wxTimerEvent&) {});
    refresh.Start(40);
    RunLoopFor(kSettleMs);
    cores = CoresOver(kStoppedMs);
    CoresOver(kRunningMs, &gapMs);
    refresh.Stop();
    bare->Destroy();
    RunLoopFor(200);
}

void Command(DravixFrame* frame, int id)
{
    wxCommandEvent command(wxEVT_MENU, id);
    frame->GetEventHandler()->ProcessEvent(command);
}

// The pendulum stopped at t = 0 with a graph of the rod, a slider and a table of
// its hinge open: CPU share over the stopped stretch; -1 when it did not open.
double MeasureInstruments(DravixFrame* frame, const std::string& file)
{
    if (!frame->OpenSimulation(wxString(file), 1, false))
        return -1;
    dynamic_world* world = frame->GetCurrentWorld();
    auto selectOnly = [world](TVisibleObject* object) {
        world->ClearSelection();
        object->SetSelectionOrder(1);
        world->UpdateSelection();
    };
    TVisibleObject* hinge = world->GetConstrainManager()->GetConstrain(0);
    selectOnly(world->GetSolidManager()->GetSolid(1));
    Command(frame, ID_MEASURE_POSITION);
    for (int id : {ID_RESET_CONSTRAINT, ID_ADD_SLIDER, ID_ADD_TABLE})
    {
        selectOnly(hinge);
        Command(frame, id);
    }
    world->ClearSelection();
    RunLoopFor(kSettleMs);
    const double cores = CoresOver(kStoppedMs);
    frame->CloseSimulation();
    RunLoopFor(200);
    return cores;
}

struct Row
{
    std::string name;
    double stopped = -1, running = -1, paused = -1;
    double gapMs = -1, stopMs = -1, grownMb = 0, statesMb = 0, frames = 0;
};

bool Measure(DravixFrame* frame, const std::string& file, Row& row)
{
    if (file.empty() || !frame->OpenSimulation(wxString(file), 1, false))
    {
        std::printf("idle_cpu: %s did not open\n", file.c_str());
        return false;
    }
    RunLoopFor(kSettleMs);
    row.stopped = CoresOver(kStoppedMs);
    dynamic_world* world = frame->GetCurrentWorld();
    const double residentBefore = ResidentMb();
    wxCommandEvent start(wxEVT_MENU, ID_START_STOP);
    frame->GetEventHandler()->ProcessEvent(start);
    if (!world || !world->IsRunning())
    {
        std::printf("idle_cpu: %s did not start\n", file.c_str());
        return false;
    }
    RunLoopFor(kSettleMs / 3);
    CSimCanvas* view = frame->GetCurrentCanvas();
    if (view)
        view->ResetPaintTimes();
    const unsigned long paintsBefore = view ? view->GetPaintCount() : 0;
    row.running = CoresOver(kRunningMs, &row.gapMs);
    if (view && view->GetPaintCount() > paintsBefore)
    {
        const my3DCanvas::PaintTimes& t = view->GetPaintTimes();
        const double n = static_cast<double>(view->GetPaintCount() - paintsBefore);
        std::printf("%-18s running: %.0f pictures; a picture's data %.1f ms (longest %.1f), issue %.1f ms (%.1f), "
                    "flush and swap %.1f ms (%.1f)\n",
                    row.name.c_str(), n, t.sceneMs / n, t.sceneMaxMs, t.issueMs / n, t.issueMaxMs, t.swapMs / n,
                    t.swapMaxMs);
    }
    // Stop as the user does, then until the tick in progress ended.
    const double stopAt = Now();
    wxCommandEvent stop(wxEVT_MENU, ID_START_STOP);
    frame->GetEventHandler()->ProcessEvent(stop);
    {
        auto tick = world->WaitForTick();
    }
    row.stopMs = 1000.0 * (Now() - stopAt);
    row.frames = world->GetFrameCount();
    row.grownMb = ResidentMb() - residentBefore;
    row.statesMb = row.frames * world->GetSolidManager()->GetCount() * kStateBytes / (1024.0 * 1024.0);
    RunLoopFor(kSettleMs);
    row.paused = CoresOver(kStoppedMs);
    frame->CloseSimulation();
    RunLoopFor(200);
    return true;
}
}

int main(int argc, char** argv)
{
    // The bare window is always measured; the rows only when named (all without names).
    auto wanted = [&](const std::string& name) {
        if (argc < 2)
            return true;
        for (int i = 1; i < argc; ++i)
            if (name.find(argv[i]) != std::string::npos)
                return true;
        return false;
    };
    std::string folder;
    if (!StartWindowBenchmark("idle_cpu", folder))
        return 0;
    const std::string exe = folder + "/exe";
    NoPrompter prompter;
    SetPrompter(&prompter);
    // Default settings: every solid's states are recorded, as the memory figure needs.

    double bareCores = 0, bareGapMs = 0;
    MeasureBareWindow(bareCores, bareGapMs);
    std::printf("%-18s stopped %.3f cores (%.0f CPU ticks in %d s); event-loop gap %.0f ms\n", "bare window",
                bareCores, ClockTicks(bareCores * kStoppedMs / 1000.0), kStoppedMs / 1000, bareGapMs);

    DravixFrame* frame = new DravixFrame(nullptr, "Dravix", wxString(exe));
    frame->SetSize(1024, 768);
    frame->Show();
    RunLoopFor(500);

    if (wanted("pendulum example"))
    {
        const double instruments = MeasureInstruments(frame, ExamplesFolder() + "/pendulum.drx");
        if (instruments < 0)
            std::printf("idle_cpu: the pendulum example did not open\n");
        else
            std::printf("%-18s stopped at t = 0 with a graph, a slider and a table %.3f cores (%.0f CPU ticks in %d "
                        "s); program / bare window %.1f (wanted <= 1.5)\n",
                        "pendulum example", instruments, ClockTicks(instruments * kStoppedMs / 1000.0),
                        kStoppedMs / 1000, bareCores > 0 ? instruments / bareCores : 0.0);
    }

    const char* const names[] = {"box_stack example", "500 boxes", "1000-link chain", "10000 boxes"};
    const std::string files[] = {wanted(names[0]) ? ExamplesFolder() + "/box_stack.drx" : std::string(),
                                 wanted(names[1]) ? MakeFallingBoxes(folder) : std::string(),
                                 wanted(names[2]) ? MakeChain(folder, 1000) : std::string(),
                                 wanted(names[3]) ? MakeBoxes(folder, 10000) : std::string()};
    int status = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (!wanted(names[i]))
            continue;
        Row row;
        row.name = names[i];
        if (!Measure(frame, files[i], row))
        {
            std::printf("idle_cpu: %s failed\n", row.name.c_str());
            status = 1;
            continue;
        }
        std::printf("%-18s stopped at t = 0 %.3f cores (bare window %.3f), paused after the run %.3f, running %.3f; "
                    "stopped / running %.3f (stopped wanted < 0.05)\n",
                    row.name.c_str(), row.stopped, bareCores, row.paused, row.running, row.stopped / row.running);
        std::printf("%-18s running: longest event-loop gap %.0f ms (bare window %.0f ms, +%.0f ms; wanted <= +50), "
                    "Stop ended the run in %.0f ms; %.0f frames, resident memory +%.0f MB, recorded states %.0f MB\n",
                    row.name.c_str(), row.gapMs, bareGapMs, row.gapMs - bareGapMs, row.stopMs, row.frames,
                    row.grownMb, row.statesMb);
        std::fflush(stdout);
    }
    frame->Destroy();
    RunLoopFor(200);
    SetPrompter(nullptr);
    wxFileName::Rmdir(wxString(folder), wxPATH_RMDIR_RECURSIVE);
    wxEntryCleanup();
    return status;
}
