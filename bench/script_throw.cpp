// Resident memory of scripts whose library calls call back and throw, caught and
// repeated: a sort whose comparison throws, for 2 s per check, three checks, then a
// run of ten stages of 0.25 s each. The anchor is MuJS alone (its own sort, its
// own allocator) running the same loop for as long: the ratio is the host's growth
// over the interpreter's.
#include <mujs.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <stdlib.h>
#include <unistd.h>

#include <wx/filename.h>
#include <wx/init.h>

#include "dyna_system/dyna_world.h"
#include "dyna_system/world_frame.h"
#include "utils/dvScript.h"

namespace
{
double ResidentMB()
{
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

std::string Loop(int milliseconds)
{
    return "var a = []; for (var i = 0; i < 2000; ++i) a.push(i);\n"
           "var t = Date.now(), n = 0;\n"
           "while (Date.now() - t < " +
           std::to_string(milliseconds) +
           ") { try { a.sort(function (x, y) { throw 1; }); } catch (e) { ++n; } }\n";
}
} // namespace

int main()
{
    wxInitializer toolkit;
    char pattern[] = "/tmp/dravix-bench-script-XXXXXX";
    const std::string root = mkdtemp(pattern);
    const std::string dir = root + "/model.dir";
    wxFileName::Mkdir(dir, 0755);
    const std::string check = dir + "/check.js", stage = dir + "/stage.js";
    std::ofstream(check) << Loop(2000);
    std::ofstream(stage) << Loop(250);

    dvWorldFrame frame;
    dynamic_world world(&frame, true, false, 0);
    const double start = ResidentMB();
    std::printf("host: resident %.0f MB at start\n", start);
    for (int i = 1; i <= 3; ++i)
    {
        const bool ok = ScriptCheck(check, &world, nullptr, true);
        std::printf("host: resident %.0f MB after check %d (%s)\n", ResidentMB(), i, ok ? "ok" : "failed");
    }
    ScriptInit(stage, &world, nullptr, true);
    for (int i = 0; i < 10; ++i)
        ScriptRun(i % 2 ? SCRIPT_STAGE_AFTER : SCRIPT_STAGE_BEFORE);
    std::printf("host: resident %.0f MB after a run of 10 stages\n", ResidentMB());
    ScriptClose();
    const double host = ResidentMB() - start;
    std::printf("host: resident %.0f MB after the run closed (+%.0f MB)\n", ResidentMB(), host);

    // The anchor: the interpreter alone, as long as the checks and the run together.
    const double before = ResidentMB();
    js_State* J = js_newstate(nullptr, nullptr, 0);
    js_dostring(J, Loop(2000 * 3 + 250 * 10).c_str());
    js_freestate(J);
    const double alone = ResidentMB() - before;
    std::printf("MuJS alone: +%.0f MB after the same 8.5 s of throwing sorts (freed state)\n", alone);
    std::printf("ratio host/MuJS growth: %.3f\n", alone > 0 ? host / alone : 0.0);
    wxFileName::Rmdir(root, wxPATH_RMDIR_RECURSIVE);
    return 0;
}
