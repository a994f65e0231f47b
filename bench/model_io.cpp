// model_io: loading and saving a generated 1000-solid model through the world's
// reader and writer, against the XML layer's bare parse and write of the same
// file, and that bare parse against pugixml on the same text with its bracketed
// names made legal (pugixml refuses "q[0]"). Then large models: chains of 1000 and
// 10000 boxes joined by hinges loaded by the world against pugixml's load of the
// same file, saves of 10000 boxes (with and without hinges) against pugixml's save
// of the same document, as pugixml saves and made as durable as the program's save
// (temporary file, fsync, rename), and the peak memory of the 10000-box chain load against
// pugixml's, each measured in a child process; and 1000 against 10000 solids added
// one by one to a solid list, as paste and duplicate add them, against making them
// without a list; and elements with many children of one kind (frames of a solid,
// members of a compound, IK elements, text windows, a compound import) at 12500 and
// 50000 children, each loaded in a fresh process, whose load must grow as the file does,
// beside pugixml's growth on the same files; and the peak memory of a load per empty
// element of every kind. Prints the ratios.
#include <benchmark/benchmark.h>

#include "best_time_reporter.h"
#include "main_window_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <wx/log.h>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dvAppGlobals.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvConstrain.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCompositeObject.h"
#include "objects/dvCoord.h"
#include "objects/dvIK.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"
#include "platform/xml_reader.h"
#include "utils/dvInstrumentRecords.h"
#include "platform/xml_writer.h"

#ifdef DRAVIX_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace
{
constexpr int kSolidCount = 1000;

struct Files
{
    std::string folder;
    std::string model;      // written by the world
    std::string legal;      // the same text, names made legal for pugixml
    std::string bareOut;    // where the bare writer writes
    std::string worldOut;   // where the world's writer writes

    Files()
    {
        char pattern[] = "/tmp/dravix-model-io-XXXXXX";
        folder = mkdtemp(pattern);
        model = folder + "/model.drx";
        legal = folder + "/legal.xml";
        bareOut = folder + "/bare.drx";
        worldOut = folder + "/saved.drx";
        SetSaveSolidTrajectory(false);
        dynamic_world world(nullptr, true, false, 1);
        for (int i = 0; i < kSolidCount; ++i)
        {
            const double p[3] = {0.3 * (i % 10), 0.3 * ((i / 10) % 10), 0.2 + 0.3 * (i / 100)};
            const double s[3] = {0.1, 0.2, 0.1 + 0.001 * i};
            TVisibleSolid* box = new TBox(p, s);
            world.GetSolidManager()->AddSolid(box);
            box->StoreInitialState();
        }
        world.Save(wxString(model), true);
        std::ifstream in(model, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string t = text.str();
        for (char& c : t)
            if (c == '[' || c == ']')
                c = '_';
        std::ofstream(legal, std::ios::binary) << t;
    }

    ~Files()
    {
        for (const std::string& f : {model, legal, bareOut, worldOut})
            std::remove(f.c_str());
        rmdir(folder.c_str());
    }
};

Files& TheFiles()
{
    static Files files;
    return files;
}

std::string LegalNames(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string t = text.str();
    for (char& c : t)
        if (c == '[' || c == ']' || c == ',')
            c = '_';
    return t;
}

void BuildChain(dynamic_world& world, int count, bool hinges) { BuildBoxChain(world, count, hinges); }

struct LargeFiles
{
    std::string folder;
    std::string chain1000, chain10000, boxes10000;
    std::string legal1000, legal10000, legalBoxes;
    std::string out;

    LargeFiles()
    {
        char pattern[] = "/tmp/dravix-model-large-XXXXXX";
        folder = mkdtemp(pattern);
        chain1000 = folder + "/chain1000.drx";
        chain10000 = folder + "/chain10000.drx";
        boxes10000 = folder + "/boxes10000.drx";
        out = folder + "/out.drx";
        SetSaveSolidTrajectory(false);
        Make(chain1000, 1000, true);
        Make(chain10000, 10000, true);
        Make(boxes10000, 10000, false);
        legal1000 = WriteLegal(chain1000);
        legal10000 = WriteLegal(chain10000);
        legalBoxes = WriteLegal(boxes10000);
    }
    ~LargeFiles()
    {
        for (const std::string& f : {chain1000, chain10000, boxes10000, legal1000, legal10000, legalBoxes, out})
            std::remove(f.c_str());
        rmdir(folder.c_str());
    }
    static void Make(const std::string& path, int count, bool hinges)
    {
        dynamic_world world(nullptr, true, false, 1);
        BuildChain(world, count, hinges);
        world.Save(wxString(path), true);
    }
    static std::string WriteLegal(const std::string& path)
    {
        const std::string legal = path + ".xml";
        std::ofstream(legal, std::ios::binary) << LegalNames(path);
        return legal;
    }
};

LargeFiles& Large()
{
    static LargeFiles files;
    return files;
}

const std::string& ChainFile(int n, bool legal)
{
    LargeFiles& f = Large();
    if (n == 1000)
        return legal ? f.legal1000 : f.chain1000;
    return legal ? f.legal10000 : f.chain10000;
}

void WorldLoadChain(benchmark::State& state)
{
    const std::string& file = ChainFile(static_cast<int>(state.range(0)), false);
    for (auto _ : state)
    {
        dynamic_world world(nullptr, true, false, -1);
        if (!world.Load(wxString(file), nullptr, nullptr, true))
            state.SkipWithError("load failed");
    }
}

void WorldSaveLarge(benchmark::State& state)
{
    const std::string& file = state.range(0) ? Large().chain10000 : Large().boxes10000;
    dynamic_world world(nullptr, true, false, -1);
    world.Load(wxString(file), nullptr, nullptr, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(world.Save(wxString(Large().out), true));
}

// Solids that come with a frame each, added one by one as paste and duplicate add them,
// against making the same solids (and their drawn frames) without a list: the list's
// own work per solid must not grow with its length.
TVisibleSolid* BoxWithFrame(int i)
{
    const double p[3] = {0.3 * (i % 100), 0.3 * (i / 100), 0.2};
    const double size[3] = {0.1, 0.1, 0.2};
    TVisibleSolid* box = new TBox(p, size);
    box->AddNewCoordXYZ(0, 0, 0.1, 0, 0, 0);
    return box;
}

void AddSolidsOneByOne(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        TSolidManager list;
        for (int i = 0; i < n; ++i)
            list.AddSolid(BoxWithFrame(i));
        benchmark::DoNotOptimize(list.GetCoordCount());
    }
}

void MakeSolidsWithoutList(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::vector<TVisibleSolid*> solids;
        std::vector<TVisibleCoord*> drawn;
        for (int i = 0; i < n; ++i)
        {
            solids.push_back(BoxWithFrame(i));
            drawn.push_back(new TVisibleCoord(solids.back()->GetCoord(0)));
        }
        benchmark::DoNotOptimize(drawn.data());
        for (TVisibleCoord* d : drawn)
            delete d;
        for (TVisibleSolid* s : solids)
            delete s;
    }
}

BENCHMARK(AddSolidsOneByOne)->Arg(1000)->Arg(10000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MakeSolidsWithoutList)->Arg(10000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WorldLoadChain)->Arg(1000)->Arg(10000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WorldSaveLarge)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef DRAVIX_HAVE_PUGIXML
void PugiLoadChain(benchmark::State& state)
{
    const std::string& file = ChainFile(static_cast<int>(state.range(0)), true);
    for (auto _ : state)
    {
        pugi::xml_document doc;
        if (!doc.load_file(file.c_str()))
            state.SkipWithError("pugixml load failed");
    }
}

void PugiSaveLarge(benchmark::State& state)
{
    const std::string& file = state.range(0) ? Large().legal10000 : Large().legalBoxes;
    pugi::xml_document doc;
    doc.load_file(file.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.save_file(Large().out.c_str(), "\t"));
}

// pugixml's save made as durable as the program's: a temporary file beside the target,
// fsync, rename (save_file writes the target in place and leaves it to the page cache).
void PugiSaveLargeDurable(benchmark::State& state)
{
    const std::string& file = state.range(0) ? Large().legal10000 : Large().legalBoxes;
    pugi::xml_document doc;
    doc.load_file(file.c_str());
    const std::string temp = Large().out + ".pugi-tmp";
    for (auto _ : state)
    {
        FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f)
        {
            state.SkipWithError("pugixml temporary file");
            break;
        }
        pugi::xml_writer_file writer(f);
        doc.save(writer, "\t");
        bool ok = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
        ok = std::fclose(f) == 0 && ok;
        ok = ok && std::rename(temp.c_str(), Large().out.c_str()) == 0;
        benchmark::DoNotOptimize(ok);
    }
}

BENCHMARK(PugiLoadChain)->Arg(1000)->Arg(10000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PugiSaveLarge)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PugiSaveLargeDurable)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

double Seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A program's run and its anchor's in turns, each timed alone: on a shared machine the
// load moves between the benchmark runs above, and a ratio of two bests taken a minute
// apart moves with it. Here both bests come from the same stretch of time.
struct Turns
{
    double bestA = 1e30, bestB = 1e30;
    std::vector<double> ratios;
    double Median()
    {
        std::sort(ratios.begin(), ratios.end());
        return ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    }
};

template <class A, class B>
Turns InTurns(int rounds, A&& a, B&& b)
{
    auto time = [](auto&& f) {
        const double start = Seconds(CLOCK_MONOTONIC);
        f();
        return 1e3 * (Seconds(CLOCK_MONOTONIC) - start);
    };
    Turns t;
    for (int r = 0; r < rounds; ++r)
    {
        const double ta = time(a), tb = time(b);
        t.bestA = std::min(t.bestA, ta);
        t.bestB = std::min(t.bestB, tb);
        t.ratios.push_back(ta / tb);
    }
    return t;
}

void PrintTurns(const char* label, Turns t, const char* goal)
{
    std::printf("%-40s %8.2f ms / %8.2f ms = %.2f, median of the turns %.2f (goal %s)\n", label, t.bestA, t.bestB,
                t.bestA / t.bestB, t.Median(), goal);
}

void LoadWorld(const std::string& file)
{
    dynamic_world world(nullptr, true, false, -1);
    world.Load(wxString(file), nullptr, nullptr, true);
}

#ifdef DRAVIX_HAVE_PUGIXML
void LoadPugi(const std::string& file)
{
    pugi::xml_document doc;
    doc.load_file(file.c_str());
}
#endif

void PrintRowsInTurns()
{
    LargeFiles& f = Large();
    std::printf("the large rows again, program and anchor in turns (best of each, and the median ratio of a turn):\n");
#ifdef DRAVIX_HAVE_PUGIXML
    PrintTurns("load 1000 + hinges / pugixml:",
               InTurns(15, [&] { LoadWorld(f.chain1000); }, [&] { LoadPugi(f.legal1000); }), "-");
    PrintTurns("load 10000 + hinges / pugixml:",
               InTurns(7, [&] { LoadWorld(f.chain10000); }, [&] { LoadPugi(f.legal10000); }), "<= 2");
#endif
    PrintTurns("load 10000 / load 1000 (+ hinges):",
               InTurns(7, [&] { LoadWorld(f.chain10000); }, [&] { LoadWorld(f.chain1000); }), "<= 11");
#ifdef DRAVIX_HAVE_PUGIXML
    PrintTurns("pugixml load 10000 / load 1000:",
               InTurns(7, [&] { LoadPugi(f.legal10000); }, [&] { LoadPugi(f.legal1000); }), "-");
    for (int hinges = 0; hinges < 2; ++hinges)
    {
        dynamic_world world(nullptr, true, false, -1);
        world.Load(wxString(hinges ? f.chain10000 : f.boxes10000), nullptr, nullptr, true);
        pugi::xml_document doc;
        doc.load_file((hinges ? f.legal10000 : f.legalBoxes).c_str());
        PrintTurns(hinges ? "save 10000 + hinges / pugixml:" : "save 10000 boxes / pugixml:",
                   InTurns(
                       7, [&] { world.Save(wxString(f.out), true); },
                       [&] { doc.save_file(f.out.c_str(), "\t"); }),
                   "<= 3");
    }
#endif
}

// --- many children of one kind ---------------------------------------------------------

const char* const kModelHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<drx version=\"0.81\" creator=\"Dravix\">\n"
                               "\t<SIMULATION MAIN_DYNA_ID=\"1\" />\n";

std::string ModelWith(const std::string& solids, int solidCount, const std::string& tail)
{
    return std::string(kModelHead) + "\t<MODEL>\n\t\t<GEOMETRIES NUMBER=\"0\" NUM_COORDS=\"0\" />\n\t\t<SOLIDS NUMBER=\"" +
           std::to_string(solidCount) + "\" NUM_COORDS=\"0\">\n" + solids + "\t\t</SOLIDS>\n" +
           "\t\t<CONTRAINTS NUMBER=\"0\" />\n\t</MODEL>\n" + tail + "</drx>\n";
}

// One solid holding n frames.
std::string SolidWithFrames(int n)
{
    std::string t = "\t\t\t<SOLID ID=\"0\" SHAPE=\"2\" DX=\"0.1\" DY=\"0.1\" DZ=\"0.1\" MASS=\"1\" COORD_NUMBER=\"" +
                    std::to_string(n) + "\">\n";
    for (int i = 0; i < n; ++i)
        t += "\t\t\t\t<COORD_" + std::to_string(i) + " C_ID=\"" + std::to_string(i) + "\" C_PZ=\"" +
             std::to_string(0.001 * i) + "\" NAME=\"f\" />\n";
    return t + "\t\t\t</SOLID>\n";
}

// The members of a compound of n spheres in a row, as its element holds them.
std::string CompoundMembers(int n)
{
    std::string t;
    for (int i = 0; i < n; ++i)
        t += "\t\t\t\t<GROUP_0 ID=\"" + std::to_string(i) + "\" SHAPE=\"4\" PX=\"" + std::to_string(0.01 * i) +
             "\" DX=\"0.01\" DY=\"0.01\" DZ=\"0.01\" MASS=\"1\" />\n";
    return t;
}

std::string CompoundAttributes(int n)
{
    return "SHAPE=\"9\" DX=\"1\" DY=\"1\" DZ=\"1\" MASS=\"1\" GROUP_COUNT=\"" + std::to_string(n) +
           "\" GROUP_ID=\"0\" GROUP_DYNA=\"1\"";
}

std::string ModelWithCompound(int n)
{
    return ModelWith("\t\t\t<SOLID ID=\"0\" " + CompoundAttributes(n) + ">\n" + CompoundMembers(n) + "\t\t\t</SOLID>\n", 1,
                     std::string());
}

std::string CompoundObjectFile(int n)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<drx version=\"0.81\" creator=\"Dravix\">\n\t<COMPOUND_OBJECT ID=\"0\" " +
           CompoundAttributes(n) + ">\n" + CompoundMembers(n) + "\t</COMPOUND_OBJECT>\n</drx>\n";
}

std::string ModelWithIks(int n)
{
    std::string t = "\t<IKMGR>\n\t\t<IKS NUMBER=\"" + std::to_string(n) + "\">\n";
    for (int i = 0; i < n; ++i)
        t += "\t\t\t<IK IK_SEG_TYPE=\"IK_CCD\" IK_SEG_ID=\"" + std::to_string(i) + "\" IK_SEG_LINKS=\"0\" />\n";
    return ModelWith(std::string(), 0, t + "\t\t</IKS>\n\t</IKMGR>\n");
}

std::string ModelWithTexts(int n)
{
    std::string t = "\t<TEXTS COUNT=\"" + std::to_string(n) + "\">\n";
    for (int i = 0; i < n; ++i)
        t += "\t\t<TEXT TEXT_NAME=\"TEXT_POSITION " + std::to_string(i) + "\" TEXT_TITLE=\"t\" VALUE=\"v\" />\n";
    return ModelWith(std::string(), 0, t + "\t</TEXTS>\n");
}

// What a load of each kind made of the file: the children it took.
int FramesRead(dynamic_world& w)
{
    TVisibleSolid* s = w.GetSolidManager()->GetSolid(0);
    return s ? s->GetCoordCount() : -1;
}

int MembersRead(dynamic_world& w)
{
    auto* c = dynamic_cast<TCompoundShape*>(w.GetSolidManager()->GetSolid(0));
    return c ? c->GetMemberCount() : -1;
}

constexpr int kFewChildren = 12500;
constexpr int kManyChildren = 50000;
// A compound holds at most 4096 members: its files are a quarter of that and all of it.
constexpr int kFewMembers = 1024;
constexpr int kManyMembers = 4096;

struct ChildKind
{
    const char* label;
    std::string (*text)(int);
    int (*read)(dynamic_world&);
    bool import; // the file is a compound object, imported into an empty model
    int few = kFewChildren;
    int many = kManyChildren;
};

const ChildKind kChildKinds[] = {
    {"frames of one solid", [](int n) { return ModelWith(SolidWithFrames(n), 1, std::string()); }, FramesRead, false},
    {"members of a compound", ModelWithCompound, MembersRead, false, kFewMembers, kManyMembers},
    {"IK elements", ModelWithIks, [](dynamic_world& w) { return w.GetIKManager()->GetCount(); }, false},
    {"text windows", ModelWithTexts, [](dynamic_world& w) { return w.CountTextWindows(); }, false},
    {"compound import", CompoundObjectFile, MembersRead, true, kFewMembers, kManyMembers},
};

// Loads (or imports) the file once; the children taken, -1 when it failed.
int LoadChildren(const ChildKind& kind, const std::string& file)
{
    dynamic_world world(nullptr, true, false, kind.import ? 1 : -1);
    const bool ok = kind.import ? world.ImportCompoundObject(wxString(file))
                                : world.Load(wxString(file), nullptr, nullptr, true);
    return ok ? kind.read(world) : -1;
}

// One load (or import) in a fresh process, this program run again with "--time-load":
// a load in a process that loaded other models before meets the heap they left, not the
// one a start gives it. Wall and processor milliseconds, and the children taken.
struct ChildLoad
{
    double wall = -1.0, cpu = -1.0;
    int children = -1;
};

ChildLoad TimeLoadInChild(const char* self, size_t kind, const std::string& file)
{
    const std::string command = std::string(self) + " --time-load " + std::to_string(kind) + " " + file + " 2>/dev/null";
    ChildLoad result;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return result;
    char line[512];
    while (std::fgets(line, sizeof line, p))
        if (std::strncmp(line, "TIMES ", 6) == 0)
            std::sscanf(line + 6, "%lf %lf %d", &result.wall, &result.cpu, &result.children);
    pclose(p);
    return result;
}

int TimeLoadMode(size_t kind, const std::string& file)
{
    if (kind >= sizeof kChildKinds / sizeof kChildKinds[0])
        return 1;
    const double wall0 = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const int children = LoadChildren(kChildKinds[kind], file);
    std::printf("TIMES %f %f %d\n", 1e3 * (Seconds(CLOCK_MONOTONIC) - wall0),
                1e3 * (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0), children);
    std::fflush(stdout);
    return 0;
}

void PrintChildGrowth(const char* self)
{
    char pattern[] = "/tmp/dravix-model-children-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    std::printf("many children of one kind, %d against %d (compound members %d against %d), each load in a fresh "
                "process (linear: 4; best of 3):\n",
                kManyChildren, kFewChildren, kManyMembers, kFewMembers);
    for (size_t k = 0; k < sizeof kChildKinds / sizeof kChildKinds[0]; ++k)
    {
        const ChildKind& kind = kChildKinds[k];
        const std::string few = folder + "/few.drx", many = folder + "/many.drx";
        const std::string legalFew = folder + "/few.xml", legalMany = folder + "/many.xml";
        std::ofstream(few, std::ios::binary) << kind.text(kind.few);
        std::ofstream(many, std::ios::binary) << kind.text(kind.many);
        std::ofstream(legalFew, std::ios::binary) << LegalNames(few);
        std::ofstream(legalMany, std::ios::binary) << LegalNames(many);
        ChildLoad bestFew, bestMany;
        auto keep = [](ChildLoad& best, const ChildLoad& t) {
            if (best.wall < 0 || (t.wall >= 0 && t.wall < best.wall))
                best.wall = t.wall;
            if (best.cpu < 0 || (t.cpu >= 0 && t.cpu < best.cpu))
                best.cpu = t.cpu;
            best.children = t.children;
        };
        for (int round = 0; round < 3; ++round)
        {
            keep(bestMany, TimeLoadInChild(self, k, many));
            keep(bestFew, TimeLoadInChild(self, k, few));
        }
        if (bestFew.children != kind.few || bestMany.children != kind.many)
            std::printf("  %s: the load took %d and %d children, not %d and %d\n", kind.label, bestFew.children,
                        bestMany.children, kind.few, kind.many);
        char label[96];
        std::snprintf(label, sizeof label, "load %s %d / %d:", kind.label, kind.many, kind.few);
        std::printf("%-40s %8.2f ms / %8.2f ms = %.2f, processor %.2f ms / %.2f ms = %.2f (goal <= 5)\n", label,
                    bestMany.wall, bestFew.wall, bestMany.wall / bestFew.wall, bestMany.cpu, bestFew.cpu,
                    bestMany.cpu / bestFew.cpu);
#ifdef DRAVIX_HAVE_PUGIXML
        PrintTurns("  pugixml, same files:", InTurns(3, [&] { LoadPugi(legalMany); }, [&] { LoadPugi(legalFew); }),
                   "-");
#endif
        for (const std::string& f : {few, many, legalFew, legalMany})
            std::remove(f.c_str());
    }
    rmdir(folder.c_str());
}

long StatusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1L;
}

// Resident-set peak of one load above the process it starts in, in kB: a fresh process
// (this program run again with "--peak"), so that no freed heap of the benchmarks is reused.
long PeakKb(const char* self, const char* mode, const std::string& file)
{
    const std::string command = std::string(self) + " --peak " + mode + " " + file + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    long kb = -1;
    char line[512];
    while (std::fgets(line, sizeof line, p))
        if (std::strncmp(line, "PEAK_KB ", 8) == 0)
            kb = std::atol(line + 8); // the loader prints its own lines too
    pclose(p);
    return kb;
}

// --- large attributes -----------------------------------------------------------------

// A model whose one solid, or whose simulation, holds one text of 100 MB (a name, a
// texture or mesh path made of 50 million "a/" parts, a stop condition): its load,
// which refuses the text by its key's bound, against pugixml's load of the same file,
// each the best of three; and a load of 10^5 constraints that name solids the model
// lacks, against pugixml's.
void PrintLargeAttributes()
{
    char pattern[] = "/tmp/dravix-model-attributes-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string file = folder + "/large.drx";
    const size_t kBytes = 100u << 20;
    std::string path;
    path.reserve(kBytes);
    while (path.size() < kBytes)
        path += "a/";
    const std::string name(kBytes, 'n');
    const auto solid = [](const std::string& attributes) {
        return "\t\t\t<SOLID ID=\"0\" DX=\"0.1\" DY=\"0.1\" DZ=\"0.1\" MASS=\"1\" " + attributes + " />\n";
    };
    struct Case
    {
        const char* label;
        std::string text;
    };
    const Case cases[] = {
        {"100 MB solid name / pugixml:", ModelWith(solid("SHAPE=\"2\" V0_NAME=\"" + name + "\""), 1, "")},
        {"100 MB texture path / pugixml:", ModelWith(solid("SHAPE=\"2\" VO_TEXTURE_NAME=\"" + path + "\""), 1, "")},
        {"100 MB mesh path / pugixml:", ModelWith(solid("SHAPE=\"7\" SHAPE_FILE_NAME=\"" + path + "\""), 1, "")},
        {"100 MB stop condition / pugixml:",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<drx version=\"0.81\" creator=\"Dravix\">\n"
         "\t<SIMULATION MAIN_DYNA_ID=\"1\" STOP_CONDITION=\"" +
             std::string(kBytes, '1') + "\" />\n\t<MODEL>\n\t\t<GEOMETRIES NUMBER=\"0\" />\n\t\t<SOLIDS NUMBER=\"0\" />\n"
             "\t\t<CONTRAINTS NUMBER=\"0\" />\n\t</MODEL>\n</drx>\n"},
    };
    std::printf("large attributes, each load the best of 3:\n");
    const auto best = [](const std::function<void()>& load) {
        double ms = -1;
        for (int i = 0; i < 3; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            load();
            const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            ms = ms < 0 ? t : std::min(ms, t);
        }
        return ms;
    };
    const auto row = [&](const char* label, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
        const double world = best([&] { LoadWorld(file); });
#ifdef DRAVIX_HAVE_PUGIXML
        const double pugi = best([&] { LoadPugi(file); });
        std::printf("%-40s %8.2f ms / %8.2f ms = %.2f (goal <= 3)\n", label, world, pugi, world / pugi);
#else
        std::printf("%-40s %8.2f ms\n", label, world);
#endif
    };
    const bool logging = wxLog::EnableLogging(false);
    for (const Case& c : cases)
        row(c.label, c.text);
    std::string constraints = "\t\t<CONTRAINTS NUMBER=\"100000\">\n";
    for (int i = 0; i < 100000; ++i)
        constraints += "\t\t\t<CONSTRAINT CT_NAME=\"c" + std::to_string(i) +
                       "\" CT_TYPE=\"1\" CT_NUM_COORD=\"2\" CT_C1_COORD=\"0\" CT_O1_COORD=\"99\" CT_C2_COORD=\"0\" CT_O2_COORD=\"98\" />\n";
    constraints += "\t\t</CONTRAINTS>\n";
    std::string model = ModelWith(solid("SHAPE=\"2\""), 1, "");
    const std::string empty = "\t\t<CONTRAINTS NUMBER=\"0\" />\n";
    model.replace(model.find(empty), empty.size(), constraints);
    row("10^5 missing constraint references / pugixml:", model);
    wxLog::EnableLogging(logging);
    std::remove(file.c_str());
    rmdir(folder.c_str());
}

// --- empty elements --------------------------------------------------------------------

// A model holding n empty elements of one kind in their group, the group's count saying n.
std::string ModelWithEmpty(const std::string& group, const std::string& child, const char* countKey, int n)
{
    std::string items;
    for (int i = 0; i < n; ++i)
        items += "\t\t<" + child + " />\n";
    const std::string open = "\t<" + group + " " + countKey + "=\"" + std::to_string(n) + "\">\n";
    const std::string close = "\t</" + group + ">\n";
    if (group == "SOLIDS" || group == "GEOMETRIES" || group == "CONTRAINTS")
    {
        std::string model = std::string(kModelHead) + "\t<MODEL>\n";
        for (const char* g : {"GEOMETRIES", "SOLIDS", "CONTRAINTS"})
            model += g == group ? open + items + close : "\t\t<" + std::string(g) + " NUMBER=\"0\" />\n";
        return model + "\t</MODEL>\n</drx>\n";
    }
    if (group == "IKS")
        return ModelWith(std::string(), 0, "\t<IKMGR>\n" + open + items + close + "\t</IKMGR>\n");
    return ModelWith(std::string(), 0, open + items + close);
}

// Peak memory of a load per empty element of each kind that a model file holds, against
// pugixml's per element of the same file: an element that holds nothing costs what its
// record is, not buffers it may never use.
void PrintEmptyElementMemory(const char* self)
{
    struct Kind
    {
        std::string group, child;
        const char* countKey;
    };
    std::vector<Kind> kinds;
    for (int k = 0; k < WINDOW_KIND_COUNT; ++k)
    {
        const auto kind = static_cast<dvWindowKind>(k);
        kinds.push_back({GetWindowGroupTag(kind), GetWindowChildTag(kind), "COUNT"});
    }
    kinds.push_back({"SOLIDS", "SOLID", "NUMBER"});
    kinds.push_back({"SOLIDS", "COORD", "NUMBER"});
    kinds.push_back({"GEOMETRIES", "GEO", "NUMBER"});
    kinds.push_back({"CONTRAINTS", "CONSTRAINT", "NUMBER"});
    kinds.push_back({"IKS", "IK", "NUMBER"});
    kinds.push_back({"WORKSPACE", "CAMERA", "VIEW_NUMBER"});
    constexpr int kEmpty = 20000;
    char pattern[] = "/tmp/dravix-model-empty-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string file = folder + "/empty.drx", legal = folder + "/empty.xml";
    std::printf("peak memory of a load per empty element, %d of a kind (program / pugixml, bytes):\n", kEmpty);
    for (const Kind& k : kinds)
    {
        std::ofstream(file, std::ios::binary) << ModelWithEmpty(k.group, k.child, k.countKey, kEmpty);
        std::ofstream(legal, std::ios::binary) << LegalNames(file);
        const long worldKb = PeakKb(self, "world", file);
        const long pugiKb = PeakKb(self, "pugi", legal);
        char label[96];
        std::snprintf(label, sizeof label, "  empty <%s/>:", k.child.c_str());
        std::printf("%-40s %8.0f B / %8.0f B = %.1f\n", label, 1024.0 * static_cast<double>(worldKb) / kEmpty,
                    1024.0 * static_cast<double>(pugiKb) / kEmpty,
                    pugiKb > 0 ? static_cast<double>(worldKb) / static_cast<double>(pugiKb) : 0.0);
    }
    std::remove(file.c_str());
    std::remove(legal.c_str());
    rmdir(folder.c_str());
}

int PeakMode(const std::string& mode, const std::string& file)
{
    const long base = StatusKb("VmRSS:");
    if (mode == "world")
    {
        dynamic_world world(nullptr, true, false, -1);
        world.Load(wxString(file), nullptr, nullptr, true);
        std::printf("PEAK_KB %ld\n", StatusKb("VmHWM:") - base);
    }
#ifdef DRAVIX_HAVE_PUGIXML
    else
    {
        pugi::xml_document doc;
        doc.load_file(file.c_str());
        std::printf("PEAK_KB %ld\n", StatusKb("VmHWM:") - base);
    }
#endif
    std::fflush(stdout);
    return 0;
}

void WorldLoad(benchmark::State& state)
{
    dynamic_world world(nullptr, true, false, -1);
    for (auto _ : state)
        benchmark::DoNotOptimize(world.Load(wxString(TheFiles().model), nullptr, nullptr, true));
}

void WorldSave(benchmark::State& state)
{
    dynamic_world world(nullptr, true, false, -1);
    world.Load(wxString(TheFiles().model), nullptr, nullptr, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(world.Save(wxString(TheFiles().worldOut), true));
}

void BareParse(benchmark::State& state)
{
    for (auto _ : state)
    {
        XmlDocument doc = XmlParseFile(TheFiles().model);
        benchmark::DoNotOptimize(doc.top);
    }
}

void BareWrite(benchmark::State& state)
{
    const XmlDocument doc = XmlParseFile(TheFiles().model);
    for (auto _ : state)
        benchmark::DoNotOptimize(XmlWriteFile(doc.top, TheFiles().bareOut));
}

void BareParseLegal(benchmark::State& state)
{
    for (auto _ : state)
    {
        XmlDocument doc = XmlParseFile(TheFiles().legal);
        benchmark::DoNotOptimize(doc.top);
    }
}

#ifdef DRAVIX_HAVE_PUGIXML
void PugiParseLegal(benchmark::State& state)
{
    for (auto _ : state)
    {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_file(TheFiles().legal.c_str()));
    }
}
BENCHMARK(PugiParseLegal)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK(WorldLoad)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WorldSave)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareParse)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareWrite)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareParseLegal)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}

int main(int argc, char** argv)
{
    if (argc > 3 && std::string(argv[1]) == "--peak")
    {
        wxLog::EnableLogging(false);
        return PeakMode(argv[2], argv[3]);
    }
    // For a profiler, one phase at a time on a file kept between runs:
    // "--make DIR" writes DIR/chain10000.drx (and chain1000, boxes10000, boxes1000),
    // "--load FILE [N]" loads it three (N) times and prints the best time,
    // "--save FILE" loads it once and saves it three times to FILE.out.
    if (argc > 2 && std::string(argv[1]) == "--make")
    {
        SetSaveSolidTrajectory(false);
        LargeFiles::Make(std::string(argv[2]) + "/chain10000.drx", 10000, true);
        LargeFiles::Make(std::string(argv[2]) + "/chain1000.drx", 1000, true);
        LargeFiles::Make(std::string(argv[2]) + "/boxes10000.drx", 10000, false);
        LargeFiles::Make(std::string(argv[2]) + "/boxes1000.drx", 1000, false);
        return 0;
    }
    if (argc > 2 && (std::string(argv[1]) == "--load" || std::string(argv[1]) == "--save"))
    {
        wxLog::EnableLogging(false);
        SetSaveSolidTrajectory(false);
        const bool save = std::string(argv[1]) == "--save";
        dynamic_world kept(nullptr, true, false, -1);
        if (save)
            kept.Load(wxString(argv[2]), nullptr, nullptr, true);
        const int times = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
        double bestWall = 1e30, bestCpu = 1e30;
        double best = 0.0;
        for (int i = 0; i < times; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            if (save)
            {
                // Each save timed alone, wall and processor time, so a shared machine's
                // noise can be told from a change.
                const double wall0 = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
                kept.Save(wxString(std::string(argv[2]) + ".out"), true);
                bestWall = std::min(bestWall, Seconds(CLOCK_MONOTONIC) - wall0);
                bestCpu = std::min(bestCpu, Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0);
                if (i + 1 == times)
                    std::printf("save, best of %d: %.2f ms wall, %.2f ms processor\n", times, 1e3 * bestWall,
                                1e3 * bestCpu);
            }
            else
            {
                dynamic_world world(nullptr, true, false, -1);
                world.Load(wxString(argv[2]), nullptr, nullptr, true);
            }
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            best = i == 0 ? ms : std::min(best, ms);
        }
        // The least disturbed figure, for comparing builds on a shared machine.
        std::printf("best of %d: %.2f ms\n", times, best);
        return 0;
    }
    // For a profiler: only the large loads and saves, nothing timed.
    if (argc > 1 && std::string(argv[1]) == "--profile-large")
    {
        Large();
        std::printf("files ready\n");
        std::fflush(stdout);
        for (int i = 0; i < 2; ++i)
        {
            dynamic_world world(nullptr, true, false, -1);
            world.Load(wxString(Large().chain10000), nullptr, nullptr, true);
            world.Save(wxString(Large().out), true);
        }
        return 0;
    }
    if (argc > 3 && std::string(argv[1]) == "--time-load")
    {
        wxLog::EnableLogging(false);
        return TimeLoadMode(static_cast<size_t>(std::atoi(argv[2])), argv[3]);
    }
    if (argc > 1 && std::string(argv[1]) == "--attributes")
    {
        PrintLargeAttributes();
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "--children")
    {
        wxLog::EnableLogging(false);
        PrintChildGrowth(argv[0]);
        PrintEmptyElementMemory(argv[0]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    {
        const XmlDocument doc = XmlParseFile(TheFiles().model);
        std::ifstream in(TheFiles().model, std::ios::binary | std::ios::ate);
        std::printf("model file: %lld bytes, %d solids, parse %s\n", static_cast<long long>(in.tellg()), kSolidCount,
                    doc.Ok() ? "ok" : XmlErrorText(doc.error.code));
    }
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto print = [](const std::map<std::string, double>& table, const char* a, const char* b, const char* label,
                    const char* goal) {
        const auto ia = table.find(a), ib = table.find(b);
        if (ia == table.end() || ib == table.end() || ib->second <= 0.0)
            return;
        std::printf("%-40s %8.2f ms / %8.2f ms = %.2f (goal %s)\n", label, ia->second, ib->second,
                    ia->second / ib->second, goal);
    };
    auto ratio = [&](const char* a, const char* b, const char* label, const char* goal) {
        print(reporter.best, a, b, label, goal);
    };
    ratio("WorldLoad", "BareParse", "load / bare parse:", "<= 3");
    ratio("WorldSave", "BareWrite", "save / bare write:", "-");
    ratio("BareParseLegal", "PugiParseLegal", "bare parse / pugixml (legal names):", "<= 1");
    // Arguments make separate runs under one function name: read them from the per-run table.
    auto runRatio = [&](const char* a, const char* b, const char* label, const char* goal) {
        print(reporter.byRun, a, b, label, goal);
    };
    runRatio("WorldLoadChain/1000", "PugiLoadChain/1000", "load 1000 + hinges / pugixml:", "-");
    runRatio("WorldLoadChain/10000", "PugiLoadChain/10000", "load 10000 + hinges / pugixml:", "<= 2");
    runRatio("WorldLoadChain/10000", "WorldLoadChain/1000", "load 10000 / load 1000 (+ hinges):", "<= 11");
    // The anchor's own growth on this machine, for the row above.
    runRatio("PugiLoadChain/10000", "PugiLoadChain/1000", "pugixml load 10000 / load 1000:", "-");
    runRatio("AddSolidsOneByOne/10000", "MakeSolidsWithoutList/10000", "add 10000 solids one by one / no list:", "-");
    runRatio("AddSolidsOneByOne/10000", "AddSolidsOneByOne/1000", "add 10000 / add 1000 solids one by one:", "-");
    runRatio("WorldSaveLarge/0", "PugiSaveLarge/0", "save 10000 boxes / pugixml:", "<= 3");
    runRatio("WorldSaveLarge/1", "PugiSaveLarge/1", "save 10000 + hinges / pugixml:", "<= 3");
    std::printf("  (the save builds its tree from the model, writes a temporary file, fsyncs and renames it;\n"
                "   pugixml's save_file writes a loaded tree in place, without fsync. Both durable:)\n");
    runRatio("WorldSaveLarge/0", "PugiSaveLargeDurable/0", "save 10000 boxes / pugixml durable:", "-");
    runRatio("WorldSaveLarge/1", "PugiSaveLargeDurable/1", "save 10000 + hinges / pugixml durable:", "-");
    PrintRowsInTurns();
    PrintChildGrowth(argv[0]);
    PrintEmptyElementMemory(argv[0]);
    PrintLargeAttributes();
    const long worldKb = PeakKb(argv[0], "world", Large().chain10000);
    const long pugiKb = PeakKb(argv[0], "pugi", Large().legal10000);
    if (worldKb > 0 && pugiKb > 0)
        std::printf("%-40s %8ld kB / %8ld kB = %.2f (goal <= 1.5)\n", "peak memory, load 10000 + hinges / pugixml:",
                    worldKb, pugiKb, static_cast<double>(worldKb) / static_cast<double>(pugiKb));
    benchmark::Shutdown();
    return 0;
}
