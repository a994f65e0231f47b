// window_open: large models in the main window. Chains of 10000 and 30000 boxes
// joined by hinges are built through the solid and constraint lists (as the
// readers and paste build them), saved, loaded by the world alone (the anchor;
// the world's reset with its one step, which every edit runs, is timed there too),
// and opened in the main window until its model tree names the solids and its 3D
// view has drawn its first picture; then the solids are unfolded in the tree (a
// large group is shown folded) and one edit (add a box, delete it) is made through
// the menu commands. Prints per size the headless load, the first frame and their
// ratio; then the ratios: window open against the world's load, growth from
// 10000 to 30000 of the open and of the chain building, and each edit against the
// load. Needs a display (run under xvfb-run -a -s "-screen 0 1280x1024x24"); without
// one it reports the skip and exits cleanly.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

#include "DravixFrame.h"
#include "main_window_bench.h"
#include "GLCanvas/dvSimCanvas.h"
#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dvAppGlobals.h"
#include "dvPrompter.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"

namespace
{
constexpr int kBoxPosition = 1;  // the box's place in the add command's shape list
constexpr double kWaitLimitSeconds = 600.0;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Answers every question without a dialog: the add command's shape, Yes to a delete.
class AnsweringPrompter : public dvPrompter
{
public:
    int MessageBox(const wxString&, const wxString&, long, wxWindow*) override { return boxAnswer; }
    int SingleChoice(const wxString&, const wxString&, const wxArrayString&, int, wxWindow*) override
    {
        return kBoxPosition;
    }
    wxString FileSelector(const wxString&, const wxString&, const wxString&, const wxString&, const wxString&, int,
                          wxWindow*) override
    {
        return wxString();
    }
    int boxAnswer = wxNO;
};

// One event at a time: a yield handles events until none is pending, which never
// comes while the views repaint slower than their timer asks.
void DispatchOne()
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop->Pending())
        loop->Dispatch();
    else if (!wxTheApp->ProcessIdle())
        loop->DispatchTimeout(1);
    wxTheApp->ProcessPendingEvents();
}

// Handles events until the condition holds (false when the bound passed first).
// The condition runs after every event: its cheap part goes first (a count of a
// large tree's items walks all of them).
template <class Condition> bool PumpUntil(Condition done)
{
    const double limit = Now() + kWaitLimitSeconds;
    while (!done())
    {
        if (Now() > limit)
            return false;
        DispatchOne();
    }
    return true;
}

// The tree's solids group, invalid when none. A large group's items are made only
// when it is unfolded: its label is what an open or an edit shows first.
wxTreeItemId SolidsGroup(wxTreeCtrl* tree)
{
    const wxTreeItemId root = tree->GetRootItem();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = root.IsOk() ? tree->GetFirstChild(root, cookie) : wxTreeItemId(); c.IsOk();
         c = tree->GetNextChild(root, cookie))
        if (tree->GetItemText(c).StartsWith("Solid Objects {"))
            return c;
    return wxTreeItemId();
}

bool TreeShowsSolids(wxTreeCtrl* tree, int solids)
{
    const wxTreeItemId group = SolidsGroup(tree);
    return group.IsOk() && tree->GetItemText(group) == wxString::Format("Solid Objects {%d}", solids);
}

// Handles what is queued, idle handlers included, for a few rounds.
void Settle()
{
    for (int i = 0; i < 20; ++i)
        DispatchOne();
}

struct Result
{
    int count = 0;
    double build = 0, load = 0, reset = 0, open = 0, unfold = 0, add = 0, remove = 0;
};

bool Measure(DravixFrame* frame, AnsweringPrompter& prompter, const std::string& folder, int count, Result& r)
{
    r.count = count;
    const std::string file = folder + "/chain" + std::to_string(count) + ".drx";
    {
        dynamic_world world(nullptr, true, false, 1);
        const double t0 = Now();
        BuildBoxChain(world, count, true);
        r.build = Now() - t0;
        if (!world.Save(wxString(file), true))
            return false;
    }
    r.load = 1e30;
    for (int i = 0; i < 2; ++i)
    {
        dynamic_world world(nullptr, true, false, -1);
        const double t0 = Now();
        if (!world.Load(wxString(file), nullptr, nullptr, true))
            return false;
        r.load = std::min(r.load, Now() - t0);
        // What every edit runs: the reset with its one step.
        const double t1 = Now();
        world.Reset(true);
        r.reset = i == 0 ? Now() - t1 : std::min(r.reset, Now() - t1);
    }

    const double t0 = Now();
    if (!frame->OpenSimulation(wxString(file), 1, false))
        return false;
    CSimCanvas* view = frame->GetCurrentCanvas();
    wxTreeCtrl* tree = frame->GetModelTree();
    const unsigned long paints = view ? view->GetPaintCount() : 0;
    if (!view || !tree ||
        !PumpUntil([&] { return view->GetPaintCount() > paints && TreeShowsSolids(tree, count); }))
        return false;
    r.open = Now() - t0;
    Settle();

    // What showing every solid in the tree costs: the user unfolds the group.
    const wxTreeItemId group = SolidsGroup(tree);
    if (!group.IsOk())
        return false;
    const double t1 = Now();
    tree->Expand(group);
    tree->Update();
    r.unfold = Now() - t1;
    if (tree->GetChildrenCount(group, false) != static_cast<size_t>(count))
        return false;
    Settle();

    // Each edit is timed until the tree shows it and the view has drawn it.
    dynamic_world* world = frame->GetCurrentWorld();
    world->ClearSelection();
    const int solids = world->GetSolidManager()->GetCount();
    auto command = [&](int id, int solidsAfter, double& seconds) {
        const unsigned long before = view->GetPaintCount();
        const double start = Now();
        wxCommandEvent event(wxEVT_MENU, id);
        frame->GetEventHandler()->ProcessEvent(event);
        const bool shown = PumpUntil([&] {
            return view->GetPaintCount() > before && TreeShowsSolids(tree, solidsAfter) &&
                   tree->GetChildrenCount(group, false) == static_cast<size_t>(solidsAfter);
        });
        seconds = Now() - start;
        Settle();
        return shown;
    };
    if (!command(ID_ADD_SOLID, solids + 1, r.add) || world->GetSolidManager()->GetCount() != solids + 1)
        return false;
    prompter.boxAnswer = wxYES;
    const bool deleted = command(wxID_DELETE, solids, r.remove);
    prompter.boxAnswer = wxNO;
    if (!deleted || world->GetSolidManager()->GetCount() != solids)
        return false;

    frame->CloseSimulation();
    Settle();
    std::remove(file.c_str());
    return true;
}
}

int main(int argc, char** argv)
{
    std::string folder;
    if (!StartWindowBenchmark("window_open", folder))
        return 0;
    const std::string exe = folder + "/exe";
    // Sizes named on the command line replace the two measured ones (no ratios then).
    std::vector<int> counts{10000, 30000};
    if (argc > 1)
        counts.clear();
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    wxGUIEventLoop loop;
    wxEventLoopActivator activeLoop(&loop);
    AnsweringPrompter prompter;
    SetPrompter(&prompter);
    SetSaveSolidTrajectory(false);

    DravixFrame* frame = new DravixFrame(nullptr, "Dravix", wxString(exe));
    frame->Show();
    Settle();

    std::vector<Result> results;
    for (int count : counts)
    {
        Result r;
        if (!Measure(frame, prompter, folder, count, r))
        {
            std::printf("window_open: the %d-box chain failed\n", count);
            break;
        }
        std::printf("%6d boxes: build %.3f s, world load (headless) %.3f s, world reset with a step %.3f s, "
                    "window open to the first frame %.3f s (%.2f x the headless load, wanted <= 3), "
                    "unfolding the solids in the tree %.3f s, add %.3f s, delete %.3f s\n",
                    r.count, r.build, r.load, r.reset, r.open, r.open / r.load, r.unfold, r.add, r.remove);
        std::fflush(stdout);
        results.push_back(r);
    }
    if (results.size() == 2 && argc == 1)
    {
        const Result& a = results[0];
        const Result& b = results[1];
        std::printf("window open / world load (30000): %.2f (wanted <= 3)\n", b.open / b.load);
        std::printf("window open 30000 / 10000: %.2f, world load 30000 / 10000: %.2f (wanted <= 3.5)\n",
                    b.open / a.open, b.load / a.load);
        std::printf("chain building 30000 / 10000: %.2f (wanted <= 3.5)\n", b.build / a.build);
        std::printf("add a box / world load (30000): %.2f, delete it / world load: %.2f (wanted <= 1)\n",
                    b.add / b.load, b.remove / b.load);
    }
    frame->Destroy();
    Settle();
    SetPrompter(nullptr);
    wxFileName::Rmdir(wxString(folder), wxPATH_RMDIR_RECURSIVE);
    wxEntryCleanup();
    return results.size() == counts.size() ? 0 : 1;
}
