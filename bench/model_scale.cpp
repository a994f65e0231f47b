// model_scale: the model file paths that must grow as their counts do. A save of
// 10^4, 2x10^4 and 10^5 graph windows through the world (its tree and text, no
// mesh folder) against pugixml's save of the same document; loads of 10^5 hinges
// (a chain of boxes, and two boxes joined by them all) against pugixml's load and
// the project's bare XML parse of the same bytes; and a data file geometry reading
// 10^6 and 10^7 rows against reading the same bytes plainly (the file whole, then
// eight numbers a line by strtod). Prints the time per window, per hinge and per
// row, and the ratios.
#include <benchmark/benchmark.h>

#include "best_time_reporter.h"
#include "legal_xml.h"
#include "main_window_bench.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

#include <wx/log.h>

#include "dvAppGlobals.h"
#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvDataGeometry.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"
#include "platform/xml_reader.h"
#include "utils/dvInstrumentRecords.h"

#ifdef DRAVIX_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace
{
// Each benchmark gets its input from a function that builds it on first use and keeps it in a
// static, so repetitions share one model or file and the building stays outside the timed loop.
// The world or the data geometry does the measured work, and plainer readers or writers handle the
// same content for comparison. The reporter gathers the times under the run names; main looks them
// up by those names, so the sizes registered and the sizes printed have to agree. The generated
// files must outlive the printing, which reads one of them again for its size.
constexpr int kHingeChain = 100000;

// DRAVIX_BENCH_FOLDER names a folder that keeps the generated files from run to run
// (a build of other code loads the same files); otherwise a new one, removed at the end.
const char* KeptFolder() { return std::getenv("DRAVIX_BENCH_FOLDER"); }

std::string Folder()
{
    // The lambda runs once, so every later call gives the same path. mkdtemp writes the chosen
    // name over the X's, which is why the pattern is a local array and not a pointer to a literal.
    static const std::string folder = [] {
        if (const char* kept = KeptFolder())
            return std::string(kept);
        char pattern[] = "/tmp/dravix-model-scale-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return folder;
}

// Tests that the file can be read, not merely that it is there.
bool Exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

std::string ReadAll(const std::string& path)
{
    // A file that can't be opened gives an empty string. The bytes pass through the stream's
    // buffer before they reach the string, and DataRowsPlain and DataRowsReadOnly both pay for
    // that.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// --- instrument windows -----------------------------------------------------------------------

struct WindowModel
{
    std::unique_ptr<dynamic_world> world;
    std::string out;

    explicit WindowModel(int graphs)
    {
        world = std::make_unique<dynamic_world>(nullptr, true, false, 1);
        for (int i = 0; i < graphs; ++i)
            world->AddWindowRecord(new TGraphRecord());
        out = Folder() + "/windows" + std::to_string(graphs) + ".drx";
    }
};

WindowModel& Windows(int graphs)
{
    static std::map<int, std::unique_ptr<WindowModel>> models;
    // operator[] puts in a null pointer for a new count, so null means not built yet. A map keeps
    // its elements in place, so a reference handed out earlier stays good when another count is
    // added.
    std::unique_ptr<WindowModel>& m = models[graphs];
    if (!m)
        m = std::make_unique<WindowModel>(graphs);
    return *m;
}

void WorldSaveWindows(benchmark::State& state)
{
    // Fetched before the loop, so adding the windows isn't timed. Repeated saves go to the same
    // path.
    WindowModel& m = Windows(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (!m.world->Save(wxString(m.out), true))
            state.SkipWithError("save failed");
}

// --- 10^5 hinges ------------------------------------------------------------------------------

// Two boxes joined by every hinge (two frames and a joint each), or a chain of boxes
// each joined to the next.
void BuildHingePair(dynamic_world& world, int hinges)
{
    const double quarter = 1.5707963267948966;
    const double size[3] = {0.1, 0.1, 0.2};
    // The centres and the frame offsets below meet at one height: 0.2 + 0.1 = 0.3 for the first
    // box and 0.4 - 0.1 = 0.3 for the second.
    const double pa[3] = {0.0, 0.0, 0.2}, pb[3] = {0.0, 0.0, 0.4};
    TVisibleSolid* a = new TBox(pa, size);
    TVisibleSolid* b = new TBox(pb, size);
    world.GetSolidManager()->AddSolid(a);
    world.GetSolidManager()->AddSolid(b);
    a->StoreInitialState();
    b->StoreInitialState();
    TConstrainManager* list = world.GetConstrainManager();
    for (int i = 0; i < hinges; ++i)
    {
        TCoord* ca = a->GetCoordById(a->AddNewCoordXYZ(0, 0, 0.1, quarter, 0, 0));
        TCoord* cb = b->GetCoordById(b->AddNewCoordXYZ(0, 0, -0.1, quarter, 0, 0));
        // GetCount() is read before Add runs, so each joint is built with the number of joints
        // already in the list.
        list->Add(new TVisibleConstrain(std::vector<TCoord*>{ca, cb}, 2, list->GetCount(), false, false, true, 0.0,
                                        world.GetEngine()));
    }
    // Done once, after all the frames of both boxes exist, and not once a hinge.
    world.GetSolidManager()->RebuildCoordList();
}

// A hinge model on disk and its copy for pugixml. The constructor leaves both files in place,
// whether it finds them in a kept folder or generates them.
struct HingeFiles
{
    std::string model, legal;

    explicit HingeFiles(bool pair)
    {
        model = Folder() + (pair ? "/hinge-pair.drx" : "/hinge-chain.drx");
        legal = model + ".xml";
        // Both files must be there; if one is missing, both are written again. The name tested has
        // to be the one WriteLegalXml gives its copy, or a kept folder would never be reused.
        if (Exists(model) && Exists(legal))
            return;
        SetSaveSolidTrajectory(false);
        {
            // The inner scope destroys the world before the copy is made, so the big model isn't
            // held in memory meanwhile. The chain gets one box more than it has hinges: 100001
            // boxes for 100000 joints.
            dynamic_world world(nullptr, true, false, 1);
            if (pair)
                BuildHingePair(world, kHingeChain);
            else
                BuildBoxChain(world, kHingeChain + 1, true);
            world.Save(wxString(model), true);
        }
        legal = WriteLegalXml(model);
    }
};

HingeFiles& Hinges(bool pair)
{
    // Two separate statics, so asking for one model doesn't generate the other.
    if (pair)
    {
        static HingeFiles both(true);
        return both;
    }
    static HingeFiles chain(false);
    return chain;
}

// As the program opens a file: a world with the ODE engine, the file not a snapshot.
void WorldLoadHinges(benchmark::State& state)
{
    const std::string& file = Hinges(state.range(0) != 0).model;
    for (auto _ : state)
    {
        // A new world for each load; making and destroying it is part of the time.
        dynamic_world world(nullptr, true, false, 1);
        if (!world.Load(wxString(file), nullptr, nullptr, false))
            state.SkipWithError("load failed");
    }
}

void BareParseHinges(benchmark::State& state)
{
    const std::string& file = Hinges(state.range(0) != 0).model;
    for (auto _ : state)
        benchmark::DoNotOptimize(XmlParseFile(file));
}

// --- data rows --------------------------------------------------------------------------------

std::string DataFile(int rows)
{
    static std::map<int, std::string> files;
    std::string& path = files[rows];
    if (!path.empty())
        return path;
    // An empty path in the map means this count wasn't asked for yet in this run; the file itself
    // may still be there from an earlier run in a kept folder.
    path = Folder() + "/rows" + std::to_string(rows) + ".txt";
    if (Exists(path))
        return path;
    FILE* f = std::fopen(path.c_str(), "wb");
    for (int i = 0; i < rows; ++i)
    {
        // Row 2000 has t = 2 and reads 2.000000, 1.000000, 2.250000, -2.000000, 1.000000 and three
        // zeros.
        const double t = 0.001 * i;
        std::fprintf(f, "%.6f\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\n", t, 0.5 * t, 0.25 + t, -t, 1.0, 0.0,
                     0.0, 0.0);
    }
    std::fclose(f);
    return path;
}

void DataGeometryLoad(benchmark::State& state)
{
    const std::string file = DataFile(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        // A new geometry each time, so no rows are left from the load before. The frame count must
        // equal the rows written, so a load that stops early is reported as an error.
        TDataGeometry g;
        if (!g.SetDataFile(wxString(file)) || g.GetFrameCount() != static_cast<size_t>(state.range(0)))
            state.SkipWithError("load failed");
    }
}

// The same bytes read whole, then every line's eight numbers by strtod.
void DataRowsPlain(benchmark::State& state)
{
    const std::string file = DataFile(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        const std::string text = ReadAll(file);
        double sum = 0.0;
        const char* p = text.c_str();
        char* end = nullptr;
        while (*p)
        {
            // strtod skips leading white space, so tabs and line ends need no code of their own.
            // After the last number only the line end is left: nothing converts, end stays at p
            // and the loop stops.
            const double v = std::strtod(p, &end);
            if (end == p)
                break;
            sum += v;
            p = end;
        }
        benchmark::DoNotOptimize(sum);
    }
}

// The reading share of DataRowsPlain; the difference between the two is the cost of strtod.
void DataRowsReadOnly(benchmark::State& state)
{
    const std::string file = DataFile(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadAll(file).size());
}

#ifdef DRAVIX_HAVE_PUGIXML
void PugiSaveWindows(benchmark::State& state)
{
    WindowModel& m = Windows(static_cast<int>(state.range(0)));
    // Saves here too, so the file exists even when a filter leaves WorldSaveWindows out. The parse
    // also comes before the loop, and the output has its own name, so only pugixml's writing is
    // timed and the source stays as it was.
    m.world->Save(wxString(m.out), true);
    pugi::xml_document doc;
    doc.load_file(WriteLegalXml(m.out).c_str());
    const std::string out = m.out + ".pugi";
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.save_file(out.c_str(), "\t"));
}

void PugiLoadHinges(benchmark::State& state)
{
    const std::string& file = Hinges(state.range(0) != 0).legal;
    for (auto _ : state)
    {
        pugi::xml_document doc;
        if (!doc.load_file(file.c_str()))
            state.SkipWithError("pugixml load failed");
    }
}
#endif
} // namespace

// One iteration a repetition, so the library doesn't pick a count itself. Real time also counts
// waiting for the disk, which processor time would miss.
#define ONCE(b) BENCHMARK(b)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime()
ONCE(WorldSaveWindows)->Arg(10000)->Arg(20000)->Arg(100000);
// Argument 0 is the chain of boxes, 1 the two boxes joined by all the hinges.
ONCE(WorldLoadHinges)->Arg(0)->Arg(1);
ONCE(BareParseHinges)->Arg(0)->Arg(1);
ONCE(DataGeometryLoad)->Arg(1000000)->Arg(10000000);
ONCE(DataRowsPlain)->Arg(1000000)->Arg(10000000);
ONCE(DataRowsReadOnly)->Arg(1000000)->Arg(10000000);
#ifdef DRAVIX_HAVE_PUGIXML
ONCE(PugiSaveWindows)->Arg(10000)->Arg(20000)->Arg(100000);
ONCE(PugiLoadHinges)->Arg(0)->Arg(1);
#endif

int main(int argc, char** argv)
{
    wxLog::EnableLogging(false);
    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Gives -1 for a run that has no result, such as one filtered out or a pugixml run in a build
    // without it.
    const auto best = [&](const std::string& name) {
        const auto it = reporter.byRun.find(name);
        return it == reporter.byRun.end() ? -1.0 : it->second;
    };
    // Also -1 when either time is missing, so a printed ratio of -1.00 means there was nothing to
    // compare.
    const auto ratio = [](double a, double b) { return a > 0.0 && b > 0.0 ? a / b : -1.0; };
    for (int n : {10000, 20000, 100000})
    {
        const std::string arg = "/" + std::to_string(n);
        const double world = best("WorldSaveWindows" + arg), pugi = best("PugiSaveWindows" + arg);
        if (world < 0.0)
            continue;
        // Times are in milliseconds, so 1e3 turns them into microseconds: 500 ms for 10000 windows
        // is 50 us a window.
        std::printf("save %6d graph windows: %9.1f ms, %6.2f us a window; pugixml %8.1f ms, ratio %.2f\n", n,
                    world, 1e3 * world / n, pugi, ratio(world, pugi));
    }
    for (int pair : {0, 1})
    {
        const std::string arg = pair ? "/1" : "/0";
        const double world = best("WorldLoadHinges" + arg), bare = best("BareParseHinges" + arg),
                     pugi = best("PugiLoadHinges" + arg);
        // Hinges is called only if the load ran; otherwise it would generate the whole model just
        // to print its size.
        if (world > 0.0)
            std::printf("load %d hinges %s (%.0f MB): %9.1f ms, %6.2f us a hinge; bare parse %8.1f ms (ratio "
                        "%.2f), pugixml %8.1f ms (ratio %.2f)\n",
                        kHingeChain, pair ? "between two boxes" : "along a chain of boxes",
                        static_cast<double>(ReadAll(Hinges(pair != 0).model).size()) / 1e6, world,
                        1e3 * world / kHingeChain, bare, ratio(world, bare), pugi, ratio(world, pugi));
    }
    for (int n : {1000000, 10000000})
    {
        const std::string arg = "/" + std::to_string(n);
        const double world = best("DataGeometryLoad" + arg), plain = best("DataRowsPlain" + arg),
                     read = best("DataRowsReadOnly" + arg);
        if (world < 0.0)
            continue;
        std::printf("data file of %8d rows: %9.1f ms, %6.3f us a row; plain read and strtod %8.1f ms (ratio "
                    "%.2f), read alone %8.1f ms (ratio %.2f)\n",
                    n, world, 1e3 * world / n, plain, ratio(world, plain), read, ratio(world, read));
    }
    benchmark::Shutdown();
    // Comes last because the hinge lines above still read the model. A folder named by the
    // environment is left alone.
    if (!KeptFolder())
        std::system(("rm -rf '" + Folder() + "'").c_str());
    return 0;
}
