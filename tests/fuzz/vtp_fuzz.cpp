// fuzz-sources: shape/vtp_parser.cpp shape/mesh_bytes.cpp shape/polygon_split.cpp platform/xml_node.cpp platform/xml_reader.cpp platform/large_array.cpp platform/parallel_tasks.cpp
// libFuzzer target for the VTK PolyData reader behind shapeVTP: the input is read
// by the XML reader and, when it parses, as a PolyData document. Any document
// either fails or gives faces of at most four corners (larger polygons and
// strips split) whose every index lies inside the points, with arrays no larger
// than the input can back.
#include "platform/xml_reader.h"
#include "shape/vtp_parser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "vtp: %s\n", what);
    std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const XmlDocument doc = XmlParseString(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!doc.Ok())
        return 0;
    VtpMesh mesh;
    const VtpResult r = ParseVtpDocument(doc.top, size, mesh);
    if (r.status != VtpStatus::kOk)
        return 0;
    if (mesh.points < 1 || mesh.polys < 1 || mesh.vertices.size() != 3ULL * mesh.points ||
        mesh.faces.size() != 5ULL * mesh.polys || (!mesh.normals.empty() && mesh.normals.size() != 3ULL * mesh.points))
        Fail("sizes");
    if (6ULL * mesh.points > size + 6)
        Fail("more points than the input can back");
    for (size_t f = 0; f < mesh.faces.size(); f += 5)
    {
        const int n = mesh.faces[f];
        if (n > 4)
            Fail("a polygon of more than four corners");
        for (int k = 0; k < n; ++k)
            if (mesh.faces[f + 1 + k] < 0 || mesh.faces[f + 1 + k] >= mesh.points)
                Fail("index outside the points");
    }
    return 0;
}
