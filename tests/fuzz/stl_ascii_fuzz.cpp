// fuzz-sources: shape/stl_parsers.cpp shape/mesh_bytes.cpp
// libFuzzer target for the ASCII STL parser and the ASCII-or-binary decision: any
// input either fails with a line or gives three unshared vertices and one normal
// per facet; the decision never reads past the bytes given.
#include "shape/stl_parsers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "ascii stl: %s\n", what);
    std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so that a read past the end is caught.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    StlIsAscii(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    StlMesh stl;
    std::string error;
    if (ParseAsciiStl(bytes.data(), bytes.size(), stl, error))
    {
        if (stl.triangles < 1 || stl.vertices.size() != static_cast<size_t>(stl.triangles) * 9 ||
            stl.normals.size() != static_cast<size_t>(stl.triangles) * 3)
            Fail("sizes");
    }
    else if (error.empty())
        Fail("a refusal without a reason");
    return 0;
}
