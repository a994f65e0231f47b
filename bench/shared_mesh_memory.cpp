// Memory and time that models naming one 20 MB binary STL from many solids take:
// the growth of the resident set and the wall time of the world's load of a
// model of 30 such solids, beside its anchor, the same model with one solid (the
// file read and its mass computed once); and, with a display, the memory after
// the first frame of a view of each (a software GL keeps a copy of every vertex
// a display list holds). Each figure comes from a process of its own, so that
// what one load freed does not hide the next; a time is the best of three.
//   bench_shared_mesh_memory            makes the files in a temporary folder, prints the table
//   bench_shared_mesh_memory --make DIR writes DIR/mesh.stl, DIR/n1.drx and DIR/n30.drx
//   bench_shared_mesh_memory --load FILE [--draw]  one measurement
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "bench_view.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dvAppGlobals.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvGeometry.h"
#include "objects/dvSolidManager.h"

namespace
{
constexpr uint32_t kTriangles = 400000;  // 50 bytes each: 20 MB
constexpr int kSolids = 30;

long StatusKb(const char* key)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, std::strlen(key)) == 0)
            kb = std::atol(line + std::strlen(key));
    std::fclose(f);
    return kb;
}

// A grid of triangles at a few heights: an open surface, so the mass falls back
// to its safe values (what is measured is the memory).
void WriteStl(const std::string& path)
{
    std::vector<char> out(84 + 50ull * kTriangles, 0);
    std::memcpy(out.data(), "dravix bench", 12);
    std::memcpy(out.data() + 80, &kTriangles, 4);
    char* p = out.data() + 84;
    for (uint32_t t = 0; t < kTriangles; ++t, p += 50)
    {
        const uint32_t q = t / 2;
        const float x = static_cast<float>(q % 400), y = static_cast<float>(q / 400);
        const float z = static_cast<float>((t / 2) % 7) * 0.01f;
        const float a[12] = {0, 0, 1, x, y, z, x + 1, y, z, x, y + 1, z};
        const float b[12] = {0, 0, 1, x + 1, y, z, x + 1, y + 1, z, x, y + 1, z};
        std::memcpy(p, t % 2 ? b : a, sizeof a);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
}

std::string ReadText(const std::string& path)
{
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb"))
    {
        char buffer[1 << 16];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// The model of one solid on the file, saved, its vertex text taken out, so that
// the node names the file alone; and one of kSolids such nodes, each at a place
// of its own, as a model written by hand names a part many times.
bool Make(const std::string& dir)
{
    SetUserMeshFolder(wxString(dir));
    WriteStl(dir + "/mesh.stl");
    {
        dynamic_world world(nullptr, true, false, 1);
        if (!world.AddSolid(SHAPE_MESH, wxString(dir + "/mesh.stl")) ||
            !world.Save(wxString(dir + "/saved.drx"), false))
            return false;
    }
    std::string text = ReadText(dir + "/saved.drx");
    wxRemoveFile(wxString(dir + "/saved.drx"));
    wxFileName::Rmdir(wxString(dir + "/saved.dir"), wxPATH_RMDIR_RECURSIVE);
    for (const char* key : {" VERTEX_NUMBER=\"", " FACE_NUMBER=\"", " VERTICES=\"", " FACES=\""})
    {
        const size_t at = text.find(key);
        if (at != std::string::npos)
            text.erase(at, text.find('"', at + std::strlen(key)) + 1 - at);
    }
    if (!WriteText(dir + "/n1.drx", text))
        return false;
    const size_t begin = text.find("<SOLID ID=\"0\"");
    const size_t end = text.find("/>", begin);
    const size_t count = text.find("<SOLIDS NUMBER=\"1\"");
    if (begin == std::string::npos || end == std::string::npos || count == std::string::npos)
        return false;
    const std::string node = text.substr(begin, end + 2 - begin);
    std::string nodes;
    for (int i = 0; i < kSolids; ++i)
    {
        std::string one = node;
        one.replace(0, std::strlen("<SOLID ID=\"0\""), "<SOLID ID=\"" + std::to_string(i) + "\"");
        const size_t px = one.find(" PX=\"0\"");
        if (px != std::string::npos)
            one.replace(px, std::strlen(" PX=\"0\""), " PX=\"" + std::to_string(0.5 * i) + "\"");
        nodes += (i ? "\n\t\t\t" : "") + one;
    }
    text.replace(begin, end + 2 - begin, nodes);
    text.replace(count, std::strlen("<SOLIDS NUMBER=\"1\""), "<SOLIDS NUMBER=\"" + std::to_string(kSolids) + "\"");
    return WriteText(dir + "/n" + std::to_string(kSolids) + ".drx", text);
}

int Load(const std::string& file, bool draw)
{
    wxLog::EnableLogging(std::getenv("BENCH_LOG") != nullptr);
    SetUserMeshFolder(wxFileName(wxString(file)).GetPath());
    static int argc = 1;
    static char name[] = "bench_shared_mesh_memory";
    static char* argv[] = {name, nullptr};
    if (draw)
    {
        wxApp::SetInstance(new wxApp());
        if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
            return 1;
    }
    const long base = StatusKb("VmRSS:");
    auto world = std::make_unique<dynamic_world>(nullptr, true, false, 1);
    const auto start = std::chrono::steady_clock::now();
    if (!world->Load(wxString(file), nullptr, nullptr, false))
        return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long loaded = StatusKb("VmRSS:") - base;
    long drawn = 0;
    if (draw)
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "meshes", wxPoint(0, 0), wxDefaultSize);
        auto* view = new BenchView(frame);
        frame->SetClientSize(640, 480);
        frame->Show();
        for (int i = 0; i < 50; ++i)
        {
            wxTheApp->Yield(true);
            wxMilliSleep(5);
        }
        view->SetWorld(world.get());
        view->GetCamera().SetEyeAndCenter(0, -2, 1, 0, 0, 0.3);
        if (!view->Frame() || !view->Frame())
            return 1;
        drawn = StatusKb("VmRSS:") - base;
    }
    std::printf("%d %ld %ld %.6f\n", world->GetSolidManager()->GetCount(), loaded / 1024, drawn / 1024, seconds);
    std::fflush(stdout);
    std::_Exit(0);  // the figures are out; tearing the view down is not measured
}

// Runs this program on one model and reads its line back.
bool Measure(const char* self, const std::string& file, bool draw, long* loaded, long* drawn, double* seconds)
{
    const std::string command = std::string(self) + " --load " + file + (draw ? " --draw" : "");
    std::FILE* p = popen(command.c_str(), "r");
    if (!p)
        return false;
    // The figures are the last line (the world says what it loads before).
    char line[256];
    bool ok = false;
    int n = 0;
    while (std::fgets(line, sizeof line, p))
        ok = std::sscanf(line, "%d %ld %ld %lf", &n, loaded, drawn, seconds) == 4;
    return pclose(p) == 0 && ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "--make")
        return Make(argv[2]) ? 0 : 1;
    if (argc > 2 && std::string(argv[1]) == "--load")
        return Load(argv[2], argc > 3 && std::string(argv[3]) == "--draw");
    char dir[] = "/tmp/dravix_bench_shared_meshXXXXXX";
    if (!mkdtemp(dir) || !Make(dir))
        return 1;
    const char* display = std::getenv("DISPLAY");
    const bool draw = display && *display;
    long load1 = 0, draw1 = 0, loadN = 0, drawN = 0;
    double time1 = 1e30, timeN = 1e30;
    for (int round = 0; round < 3; ++round)
    {
        // Both models in each round, so that a busy moment of a shared machine falls on both.
        double t1 = 0.0, tN = 0.0;
        if (!Measure(argv[0], std::string(dir) + "/n1.drx", draw && round == 0, &load1, &draw1, &t1) ||
            !Measure(argv[0], std::string(dir) + "/n" + std::to_string(kSolids) + ".drx", draw && round == 0, &loadN,
                     &drawN, &tN))
            return 1;
        time1 = std::min(time1, t1);
        timeN = std::min(timeN, tN);
    }
    std::printf("resident growth, MB     1 solid   %d solids   ratio\n", kSolids);
    std::printf("after the load        %8ld   %9ld   %5.2f\n", load1, loadN,
                load1 > 0 ? static_cast<double>(loadN) / load1 : 0.0);
    if (draw)
        std::printf("after the first frame %8ld   %9ld   %5.2f\n", draw1, drawN,
                    draw1 > 0 ? static_cast<double>(drawN) / draw1 : 0.0);
    else
        std::printf("(no display: the view is not measured)\n");
    std::printf("load time, s          %8.3f   %9.3f   %5.2f (goal <= 1.5)\n", time1, timeN,
                time1 > 0 ? timeN / time1 : 0.0);
    wxFileName::Rmdir(wxString(dir), wxPATH_RMDIR_RECURSIVE);
    return 0;
}
