// The check shared by the fuzz targets of the TVP and SHL text mesh parsers: any input
// either fails (with the line for a refusal that names one) or gives finite vertices
// and faces of at most four corners whose every index lies inside the vertices, with
// nothing allocated beyond what the text can back.
#pragma once

#include "shape/text_mesh_parsers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void FailTextMesh(const char* format, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", format, what);
    std::abort();
}

template <class Parse>
int CheckTextMeshInput(const char* format, Parse parse, const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TextMesh mesh;
    const TextMeshResult r = parse(text, mesh);
    auto fail = [&](const char* what) { FailTextMesh(format, what); };
    if (r.status != TextMeshStatus::kOk)
    {
        if (!mesh.vertices.empty() && r.status == TextMeshStatus::kFaceIndex)
            fail("a refused mesh kept its vertices");
        if (r.line < 1)
            fail("a line before the first");
        return 0;
    }
    if (mesh.vertices.empty() || mesh.vertices.size() % 3 != 0 || mesh.faces.empty() || mesh.faces.size() % 5 != 0)
        fail("sizes");
    if (mesh.vertices.size() / 3 + mesh.faces.size() / 5 > size)
        fail("more values than the text holds");
    for (float v : mesh.vertices)
        if (!std::isfinite(v))
            fail("a coordinate that is not finite");
    const long long nv = static_cast<long long>(mesh.vertices.size() / 3);
    for (size_t f = 0; f < mesh.faces.size(); f += 5)
    {
        const int n = mesh.faces[f];
        if (n > 4)
            fail("a face of more than four corners");
        for (int k = 0; k < n; ++k)
            if (mesh.faces[f + 1 + k] < 0 || mesh.faces[f + 1 + k] >= nv)
                fail("index outside the vertices");
    }
    return 0;
}
