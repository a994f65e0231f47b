// model_io: loading and saving a generated 1000-solid model through the world's
// reader and writer, against the XML layer's bare parse and write of the same
// file, and that bare parse against pugixml on the same text with its bracketed
// names made legal (pugixml refuses "q[0]"). Prints the ratios.
#include <benchmark/benchmark.h>

#include "best_time_reporter.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

#include "GLCanvas/dvVisibleSolid.h"
#include "dvAppGlobals.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"
#include "platform/xml_reader.h"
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
    benchmark::Initialize(&argc, argv);
    {
        const XmlDocument doc = XmlParseFile(TheFiles().model);
        std::ifstream in(TheFiles().model, std::ios::binary | std::ios::ate);
        std::printf("model file: %lld bytes, %d solids, parse %s\n", static_cast<long long>(in.tellg()), kSolidCount,
                    doc.Ok() ? "ok" : XmlErrorText(doc.error.code));
    }
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* a, const char* b, const char* label, const char* goal) {
        const auto ia = reporter.best.find(a), ib = reporter.best.find(b);
        if (ia == reporter.best.end() || ib == reporter.best.end() || ib->second <= 0.0)
            return;
        std::printf("%-40s %8.2f ms / %8.2f ms = %.2f (goal %s)\n", label, ia->second, ib->second,
                    ia->second / ib->second, goal);
    };
    ratio("WorldLoad", "BareParse", "load / bare parse:", "<= 3");
    ratio("WorldSave", "BareWrite", "save / bare write:", "-");
    ratio("BareParseLegal", "PugiParseLegal", "bare parse / pugixml (legal names):", "<= 1");
    benchmark::Shutdown();
    return 0;
}
