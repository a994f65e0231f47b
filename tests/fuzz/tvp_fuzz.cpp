// fuzz-sources: shape/text_mesh_parsers.cpp shape/mesh_bytes.cpp
// libFuzzer target for the TVP text mesh parser: any input either fails (with the
// line for a refusal that names one) or gives faces of at most four corners whose
// every index lies inside the vertices, with nothing allocated beyond what the
// text can back.
#include "shape/text_mesh_parsers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "tvp: %s\n", what);
    std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TextMesh mesh;
    const TextMeshResult r = ParseTvpText(text, mesh);
    if (r.status != TextMeshStatus::kOk)
    {
        if (!mesh.vertices.empty() && r.status == TextMeshStatus::kFaceIndex)
            Fail("a refused mesh kept its vertices");
        if (r.line < 1)
            Fail("a line before the first");
        return 0;
    }
    if (mesh.vertices.empty() || mesh.vertices.size() % 3 != 0 || mesh.faces.empty() || mesh.faces.size() % 5 != 0)
        Fail("sizes");
    if (mesh.vertices.size() / 3 + mesh.faces.size() / 5 > size)
        Fail("more values than the text holds");
    const long long nv = static_cast<long long>(mesh.vertices.size() / 3);
    for (size_t f = 0; f < mesh.faces.size(); f += 5)
    {
        const int n = mesh.faces[f];
        if (n > 4)
            Fail("a face of more than four corners");
        for (int k = 0; k < n; ++k)
            if (mesh.faces[f + 1 + k] < 0 || mesh.faces[f + 1 + k] >= nv)
                Fail("index outside the vertices");
    }
    return 0;
}
