// XML reader and writer speed on a model-sized document: 5000 solid-like elements of about
// 40 attributes each (a few MB), the size of a large model file. With pugixml present, the
// same text (bracketed names made legal) is parsed by it for comparison.
#include "platform/xml_reader.h"
#include "platform/xml_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#ifdef DRAVIX_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace
{
// Sets both the loop bound and the COUNT attribute in BuildModel, so the two stay equal when it
// changes.
constexpr int kSolidCount = 5000;

// Each solid gets 4 + 3 * 5 + 4 * 2 + 13 = 40 attributes. Brackets are not legal in XML names, so
// legalNames puts an underscore in place of each one; both forms have the same length, which keeps
// the two texts equal in size.
XmlNode BuildModel(bool legalNames)
{
    XmlNode root = XmlNode::CreateRoot("drx");
    root.AddAttribute("version", "0.81");
    root.AddAttribute("creator", "Dravix");
    root.AddChild("WORKSPACE").AddAttribute("HEIGHT_MAP", "0");
    root.AddChild("SIMULATION").AddAttribute("MAIN_DYNA_ID", "1");
    // Held by value, yet whatever is added through it has to land in root's tree, since root alone
    // is returned.
    XmlNode solids = root.AddChild("MODEL").AddChild("SOLIDS");
    solids.AddAttribute("COUNT", std::to_string(kSolidCount));
    const char* open = legalNames ? "_" : "[";
    const char* close = legalNames ? "_" : "]";
    char name[64], value[64];
    for (int i = 0; i < kSolidCount; ++i)
    {
        XmlNode s = solids.AddChild("SOLID");
        s.AddAttribute("ID", std::to_string(i));
        s.AddAttribute("NAME", "Solid " + std::to_string(i));
        s.AddAttribute("SHAPE", std::to_string(i % 9));
        s.AddAttribute("MESH_FILE", "");
        for (int k = 0; k < 3; ++k)
        {
            // For k = 1 this gives POS[1], or POS_1_ with legal names.
            std::snprintf(name, sizeof name, "POS%s%d%s", open, k, close);
            // Varies with the solid: i = 1234 and k = 1 give 2.234.
            std::snprintf(value, sizeof value, "%g", 0.001 * i + k);
            s.AddAttribute(name, value);
            std::snprintf(name, sizeof name, "SIZE%s%d%s", open, k, close);
            std::snprintf(value, sizeof value, "%g", 0.1 + 0.01 * k);
            s.AddAttribute(name, value);
            std::snprintf(name, sizeof name, "VEL%s%d%s", open, k, close);
            s.AddAttribute(name, "0");
            std::snprintf(name, sizeof name, "AVEL%s%d%s", open, k, close);
            s.AddAttribute(name, "0");
            std::snprintf(name, sizeof name, "INERTIA%s%d%s", open, k, close);
            s.AddAttribute(name, "0.00166667");
        }
        for (int k = 0; k < 4; ++k)
        {
            std::snprintf(name, sizeof name, "q%s%d%s", open, k, close);
            // Components 0 to 2 are 0 and component 3 is 1.
            s.AddAttribute(name, k == 3 ? "1" : "0");
            std::snprintf(name, sizeof name, "VO_COLOR%s%d%s", open, k, close);
            s.AddAttribute(name, "0.7");
        }
        for (const char* key : {"MASS", "DENSITY", "YOUNG", "POISSON", "RESTITUTION", "ROLLING_FRICTION",
                                "STATIC_FRICTION", "VISCOUS_FRICTION", "DYNAMIC_FRICTION", "COLLIDE", "DYNAMIC",
                                "VISIBLE", "SELECTED"})
            s.AddAttribute(key, "1");
    }
    return root;
}

// The first call builds both texts, whichever is asked for, and later calls return the same
// strings. Callers fetch their text before the timed loop, so building it is not measured.
const std::string& ModelText(bool legalNames)
{
    static const std::string ours = XmlToString(BuildModel(false));
    static const std::string legal = XmlToString(BuildModel(true));
    return legalNames ? legal : ours;
}

void BM_XmlParse(benchmark::State& state)
{
    const std::string& text = ModelText(false);
    for (auto _ : state)
    {
        // The document is local to the loop body, so its destruction is timed along with the
        // parse.
        XmlDocument doc = XmlParseString(text);
        if (!doc.Ok())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.top);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_XmlParse)->Unit(benchmark::kMillisecond);

void BM_XmlWrite(benchmark::State& state)
{
    const XmlDocument doc = XmlParseString(ModelText(false));
    std::string out;
    for (auto _ : state)
    {
        XmlWriteString(doc.top, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts out's final size once per iteration, so the rate is right only if XmlWriteString
    // replaces the string's contents rather than appending to them.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_XmlWrite)->Unit(benchmark::kMillisecond);

void BM_XmlLookupEveryAttribute(benchmark::State& state)
{
    // What a model load does: every solid's keys looked up by name, letter case ignored.
    const XmlDocument doc = XmlParseString(ModelText(false));
    // The path must match the nesting made in BuildModel.
    const XmlNode solids = doc.Root().GetChild("MODEL").GetChild("SOLIDS");
    for (auto _ : state)
    {
        std::size_t found = 0;
        // The names come from the element itself, so this times lookups of keys that exist, not
        // misses: 5000 * 40 = 200000 per iteration.
        for (XmlNode s : solids.Children())
            for (const XmlAttribute& a : s.Attributes())
                found += s.FindAttribute(a.name) != nullptr;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_XmlLookupEveryAttribute)->Unit(benchmark::kMillisecond);

#ifdef DRAVIX_HAVE_PUGIXML
void BM_PugixmlParse(benchmark::State& state)
{
    const std::string& text = ModelText(true);
    for (auto _ : state)
    {
        pugi::xml_document doc;
        // load_buffer parses a private copy, so the shared text stays intact for the next
        // iteration; that copy is part of the measured time.
        if (!doc.load_buffer(text.data(), text.size()))
            state.SkipWithError("pugixml parse failed");
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond);
#endif
} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
