// idle_cpu: what the main window costs while nothing changes. The box-stack example
// and a model of 10000 boxes are opened in the main window, which then runs its event
// loop for 5 s stopped and 5 s running; the process's CPU time over each stretch
// (every thread: the toolkit's, the view's and the simulation's) is printed as a
// share of one core, the stopped one beside the running one of the same model (the
// anchor: what the same window does when it has work). Needs a display (run under
// xvfb-run -a -s "-screen 0 1280x1024x24"); without one it reports the skip and exits.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "DravixFrame.h"
#include "main_window_bench.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dvAppGlobals.h"
#include "dvPrompter.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"

namespace
{
constexpr int kMeasureMs = 5000;
constexpr int kSettleMs = 1500;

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

// Cores used over the stretch (CPU seconds per second).
double CoresOver(int ms)
{
    const double cpu = ProcessCpuSeconds();
    const double t = Now();
    RunLoopFor(ms);
    return (ProcessCpuSeconds() - cpu) / (Now() - t);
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

struct Row
{
    std::string name;
    double stopped = -1, running = -1;
};

bool Measure(DravixFrame* frame, const std::string& file, Row& row)
{
    if (file.empty() || !frame->OpenSimulation(wxString(file), 1, true))
    {
        std::printf("idle_cpu: %s did not open\n", file.c_str());
        return false;
    }
    RunLoopFor(kSettleMs);
    row.stopped = CoresOver(kMeasureMs);
    wxCommandEvent start(wxEVT_MENU, ID_START_STOP);
    frame->GetEventHandler()->ProcessEvent(start);
    if (!frame->GetCurrentWorld() || !frame->GetCurrentWorld()->IsRunning())
    {
        std::printf("idle_cpu: %s did not start\n", file.c_str());
        return false;
    }
    RunLoopFor(kSettleMs / 3);
    row.running = CoresOver(kMeasureMs);
    frame->GetCurrentWorld()->Stop();
    RunLoopFor(200);
    frame->CloseSimulation();
    RunLoopFor(200);
    return true;
}
}

int main()
{
    std::string folder;
    if (!StartWindowBenchmark("idle_cpu", folder))
        return 0;
    const std::string exe = folder + "/exe";
    NoPrompter prompter;
    SetPrompter(&prompter);
    SetSaveSolidTrajectory(false);

    DravixFrame* frame = new DravixFrame(nullptr, "Dravix", wxString(exe));
    frame->SetSize(1024, 768);
    frame->Show();
    RunLoopFor(500);

    Row rows[2];
    rows[0].name = "box_stack example";
    rows[1].name = "10000 boxes";
    const std::string files[2] = {ExamplesFolder() + "/box_stack.drx", MakeBoxes(folder, 10000)};
    int status = 0;
    for (int i = 0; i < 2; ++i)
    {
        if (!Measure(frame, files[i], rows[i]))
        {
            std::printf("idle_cpu: %s failed\n", rows[i].name.c_str());
            status = 1;
            continue;
        }
        std::printf("%-18s stopped %.3f cores, running %.3f cores, stopped / running %.3f (stopped wanted < 0.05)\n",
                    rows[i].name.c_str(), rows[i].stopped, rows[i].running, rows[i].stopped / rows[i].running);
        std::fflush(stdout);
    }
    frame->Destroy();
    RunLoopFor(200);
    SetPrompter(nullptr);
    wxFileName::Rmdir(wxString(folder), wxPATH_RMDIR_RECURSIVE);
    wxEntryCleanup();
    return status;
}
