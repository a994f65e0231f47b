// fuzz-sources: shape/mesh_3ds.cpp shape/mesh_bytes.cpp
// libFuzzer target for the 3DS reader module, both variants (the table reader and
// the scanning reader, which hands what it refuses to the table reader): any input
// ends its walks, and the merged or selected arrays have the sizes announced, with
// face indices from 0 to 65535 raised by the vertices before them.
#include "shape/mesh_3ds.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "3ds: %s\n", what);
    std::abort();
}

void Walk(const std::string& bytes, bool scanning)
{
    if (!Open3DSBytes(bytes, "fuzz.3ds", scanning))
        return;
    int tv = 0, tf = 0;
    Get3DSTotals(&tv, &tf);
    if (tv < 0 || tf < 0 || 12ULL * tv > bytes.size() || 8ULL * tf > bytes.size())
        Fail("totals larger than the file can hold");
    const int objects = Get3DSObjectCount();
    if (objects < 0 || Get3DSObjectNames().size() != static_cast<size_t>(objects))
        Fail("one name per object");
    if (Select3DSObject(-1, nullptr))
    {
        int nv = 0, nf = 0;
        const float* v = Get3DSVertices(&nv);
        const int* f = Get3DSFaces(&nf);
        if (nv != tv || nf != tf || (nv > 0 && !v) || (nf > 0 && !f))
            Fail("merge sizes");
        for (int i = 0; i < nf; ++i)
            for (int k = 1; k <= 3; ++k)
                if (f[i * 5 + k] < 0 || f[i * 5 + k] > 65535 + tv)
                    Fail("merged index");
    }
    for (int i = 0; i < objects && i < 4; ++i)
    {
        std::string name;
        if (!Select3DSObject(i, &name))
            Fail("an existing object cannot be selected");
        int nv = 0, nf = 0;
        Get3DSVertices(&nv);
        Get3DSFaces(&nf);
        if (nv > tv || nf > tf)
            Fail("object larger than the file's totals");
    }
    if (scanning)
    {
        float m[16], c[3];
        Get3DSScanMatrix(m);
        Get3DSScanColour(c);
        if (Get3DSUsedScanningReader() && Get3DSScanStatus() != 0)
            Fail("scanning reader served with a failed status");
    }
    Reset3DS(true);
    if (Select3DSObject(0, nullptr))
        Fail("a selection after the reset");
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Walk(bytes, false);
    Walk(bytes, true);
    return 0;
}
