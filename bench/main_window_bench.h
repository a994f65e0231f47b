// Support of the benchmarks that drive the main window and build large models: a
// chain of boxes joined by hinges built through the solid and constraint lists, and
// the toolkit started with the window's settings in a home of its own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"

// A row of boxes, each joined to the one before by a hinge when asked.
inline void BuildBoxChain(dynamic_world& world, int count, bool hinges)
{
    const double quarter = 1.5707963267948966;
    TVisibleSolid* previous = nullptr;
    for (int i = 0; i < count; ++i)
    {
        const double p[3] = {0.3 * (i % 100), 0.3 * (i / 100), 0.2};
        const double size[3] = {0.1, 0.1, 0.2 + 1e-5 * i};
        TVisibleSolid* box = new TBox(p, size);
        world.GetSolidManager()->AddSolid(box);
        box->StoreInitialState();
        if (hinges && previous)
        {
            TCoord* a = previous->GetCoordById(previous->AddNewCoordXYZ(0, 0, 0.1, quarter, 0, 0));
            TCoord* b = box->GetCoordById(box->AddNewCoordXYZ(0, 0, -0.1, quarter, 0, 0));
            TConstrainManager* list = world.GetConstrainManager();
            list->Add(new TVisibleConstrain(std::vector<TCoord*>{a, b}, 2, list->GetCount(), false, false, true, 0.0,
                                            world.GetEngine()));
        }
        previous = box;
    }
    world.GetSolidManager()->RebuildCoordList();
}

// Starts the toolkit for a benchmark named `name` with HOME set to a new temporary
// folder (returned in `home`; its "exe" folder is made for the main window). False,
// with the reason printed, when there is no display or the toolkit did not start.
inline bool StartWindowBenchmark(const char* name, std::string& home)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
    {
        std::printf("%s: no display, skipped (run under xvfb-run)\n", name);
        return false;
    }
    std::string pattern = std::string("/tmp/dravix-") + name + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    home = mkdtemp(buffer.data());
    wxSetEnv("HOME", wxString(home));
    wxFileName::Mkdir(wxString(home + "/exe"), 0755);
    static int argc = 1;
    static std::string program;
    program = std::string("bench_") + name;
    static char* argv[] = {program.data(), nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
    {
        std::printf("%s: the toolkit did not start\n", name);
        return false;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxLog::SetLogLevel(wxLOG_Warning);
    return true;
}
