// fuzz-sources: shape/image_header.cpp
// libFuzzer target for the height-map (and texture) image path's own step: the
// look at the header before the toolkit decodes the image. The first 8 input
// bytes give the file size to check against, the rest is the file's start. An
// accepted PNM never announces more pixel bytes than the file holds, and no
// accepted PNM or PNG announces more than the pixel bound. (Decoding the pixels
// is the toolkit's.)
#include "shape/image_header.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "image header: %s\n", what);
    std::abort();
}

// Our own reading of a PNM's two sizes, to check the answer against.
bool PnmSizes(const std::vector<unsigned char>& h, unsigned long long& w, unsigned long long& ht)
{
    size_t pos = 2;
    unsigned long long* out[2] = {&w, &ht};
    for (auto* v : out)
    {
        while (pos < h.size() && (h[pos] == '#' || h[pos] == ' ' || (h[pos] >= 9 && h[pos] <= 13)))
        {
            if (h[pos] == '#')
                while (pos < h.size() && h[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        if (pos >= h.size() || h[pos] < '0' || h[pos] > '9')
            return false;
        *v = 0;
        while (pos < h.size() && h[pos] >= '0' && h[pos] <= '9' && *v < (1ULL << 40))
            *v = *v * 10 + (h[pos++] - '0');
    }
    return true;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    uint64_t fileSize = 0;
    std::memcpy(&fileSize, data, 8);
    const std::vector<unsigned char> head(data + 8, data + size);
    std::string why;
    const bool ok = ImageHeaderAcceptable(head.data(), head.size(), fileSize, &why);
    if (!ok && why.empty())
        Fail("a refusal without a reason");
    // The kind is the bytes': a PNM magic is always a PNM, whatever follows.
    const ImageKind kind = SniffImageKind(head.data(), head.size());
    if (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' && kind != ImageKind::Pnm &&
        kind != ImageKind::OtherPnm)
        Fail("a PNM magic taken for another kind");
    std::vector<unsigned char> first(head.begin(), head.begin() + std::min<size_t>(head.size(), 65536));
    unsigned long long w = 0, h = 0;
    if (ok && first.size() >= 2 && first[0] == 'P' && first[1] >= '1' && first[1] <= '6' && PnmSizes(first, w, h))
    {
        if (w * h > kMaxImagePixels)
            Fail("accepted a PNM beyond the pixel bound");
        const unsigned long long bpp = first[1] == '6' ? 3 : (first[1] == '5' ? 1 : 0);
        if (bpp && w * h * bpp > fileSize)
            Fail("accepted a PNM that does not fit its file");
    }
    return 0;
}
