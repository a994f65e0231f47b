// fuzz-link: core
// libFuzzer target for the model loader: the input is written as a model file and
// opened by a headless world. Any input either loads or is refused; nothing crashes,
// and a refused file leaves the open model as it was. The target links the core
// libraries, which scripts/fuzz.sh builds with clang for it (see tests/fuzz/CMakeLists.txt).
#include "dyna_system/dyna_world.h"
#include "objects/dvSolidManager.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <wx/log.h>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "model loader: %s\n", what);
    std::abort();
}

struct Setup
{
    std::string folder;
    std::string path;
    dynamic_world* world = nullptr;
    wxLogNull quiet; // refusals are logged; the fuzzer only looks for crashes

    Setup()
    {
        char pattern[] = "/tmp/dravix-fuzz-model-XXXXXX";
        if (!mkdtemp(pattern))
            Fail("no temporary folder");
        folder = pattern;
        path = folder + "/fuzz.drx";
        world = new dynamic_world(nullptr, true, false, 1);
    }
};

Setup& TheSetup()
{
    static Setup* setup = new Setup(); // never destroyed: the fuzzer exits from anywhere
    return *setup;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& s = TheSetup();
    FILE* f = std::fopen(s.path.c_str(), "wb");
    if (!f)
        Fail("cannot write the input file");
    if (size && std::fwrite(data, 1, size, f) != size)
        Fail("short write");
    std::fclose(f);

    const int before = s.world->GetSolidManager()->GetCount();
    const bool loaded = s.world->Load(wxString(s.path), nullptr, nullptr, true);
    if (!loaded && s.world->GetSolidManager()->GetCount() != before)
        Fail("a refused file changed the open model");
    // Start each input from an empty model so that the next comparison means something.
    if (loaded)
        s.world->Load(wxString(), nullptr, nullptr, true);
    return 0;
}
