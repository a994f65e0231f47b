// fuzz-sources: shape/obj_parser.cpp shape/mesh_bytes.cpp shape/polygon_split.cpp
// libFuzzer target for the Wavefront OBJ parser: any input either fails with a
// line or gives triangles whose every index lies inside the vertices.
#include "shape/obj_parser.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "obj: %s\n", what);
    std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ObjMesh obj;
    std::string error;
    if (!ParseObj(bytes.data(), bytes.size(), obj, error))
    {
        if (error.empty())
            Fail("a refusal without a reason");
        return 0;
    }
    if (obj.vertices.empty() || obj.vertices.size() % 3 != 0 || obj.triangles.empty() || obj.triangles.size() % 3 != 0)
        Fail("sizes");
    const long long nv = static_cast<long long>(obj.vertices.size() / 3);
    for (int i : obj.triangles)
        if (i < 0 || i >= nv)
            Fail("index outside the vertices");
    for (float v : obj.vertices)
        if (!std::isfinite(v) && !std::isinf(v))
            Fail("a vertex that is not a number");
    return 0;
}
