// fuzz-sources: GLCanvas/sgi_decode.cpp
// libFuzzer target for the SGI image decoder (RGB and BW textures): any input
// either is refused with a reason or decodes to exactly width x height pixels of
// its components, within the pixel bound.
#include "GLCanvas/sgi_decode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "sgi: %s\n", what);
    std::abort();
}

void Check(bool ok, const SgiImage& image, const std::string& error, int components)
{
    if (!ok)
    {
        if (error.empty())
            Fail("a refusal without a reason");
        return;
    }
    if (image.width < 1 || image.height < 1 || image.components != components ||
        static_cast<uint64_t>(image.width) * image.height > kSgiMaxPixels ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * components)
        Fail("sizes");
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so that a read past the end is caught.
    const std::vector<unsigned char> bytes(data, data + size);
    SgiImage image;
    std::string error;
    Check(DecodeSgiRgb(bytes.data(), bytes.size(), image, error), image, error, 3);
    error.clear();
    Check(DecodeSgiBw(bytes.data(), bytes.size(), image, error), image, error, 1);
    return 0;
}
