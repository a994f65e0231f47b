// fuzz-sources: shape/mesh_3ds.cpp shape/stl_parsers.cpp shape/mesh_bytes.cpp shape/obj_parser.cpp shape/polygon_split.cpp
// libFuzzer target for the binary mesh readers (3DS chunks, binary and ASCII STL)
// and the OBJ text reader: any input either fails or gives arrays whose face
// indices the reader let through only within what the input itself announced.
#include "shape/mesh_3ds.h"
#include "shape/obj_parser.h"
#include "shape/stl_parsers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "mesh reader: %s\n", what);
    std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    if (Open3DSBytes(bytes, "fuzz.3ds"))
    {
        int tv = 0, tf = 0;
        Get3DSTotals(&tv, &tf);
        if (Select3DSObject(-1, nullptr))
        {
            int nv = 0, nf = 0;
            const float* v = Get3DSVertices(&nv);
            const int* f = Get3DSFaces(&nf);
            if (nv != tv || nf != tf || (nv > 0 && !v) || (nf > 0 && !f))
                Fail("3ds merge sizes");
            for (int i = 0; i < nf * 5; ++i)
                if (f[i] < 0)
                    Fail("3ds negative index");
        }
        const int objects = Get3DSObjectCount();
        if (objects > 0)
            Select3DSObject(objects - 1, nullptr);
        Reset3DS(true);
    }

    StlMesh stl;
    std::string error;
    if (ParseBinaryStl(data, size, stl, error) &&
        (stl.vertices.size() != static_cast<size_t>(stl.triangles) * 9 || 84 + 50ULL * stl.triangles > size))
        Fail("binary stl sizes");
    if (ParseAsciiStl(bytes.data(), bytes.size(), stl, error) &&
        stl.vertices.size() != static_cast<size_t>(stl.triangles) * 9)
        Fail("ascii stl sizes");

    ObjMesh obj;
    if (ParseObj(bytes.data(), bytes.size(), obj, error))
    {
        const long long nv = static_cast<long long>(obj.vertices.size() / 3);
        for (int i : obj.triangles)
            if (i < 0 || i >= nv)
                Fail("obj index outside the vertices");
    }
    return 0;
}
