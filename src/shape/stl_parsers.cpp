/*
 * Tells text STL from binary and parses either form into a flat triangle list with one normal per
 * triangle. The caller asks StlIsAscii first and then runs the matching parser, as neither parser
 * checks the other form. Both parsers reset the output on entry and return false with a message in
 * the error string. The binary one checks its count against the size before reserving memory,
 * while the text one walks the words with a TokenCursor and appends a facet once it is complete.
 */
#include "shape/stl_parsers.h"

#include "shape/mesh_bytes.h"

#include <cstring>
#include <string_view>

using namespace mesh_bytes;

namespace
{
constexpr size_t kHeaderSize = 80;
// Twelve 4-byte floats, the normal and three corners, and a 2-byte field: 48 + 2.
constexpr size_t kTriangleSize = 50;
constexpr size_t kSniffSize = 79;

std::string LineError(int line, const std::string& what)
{
    return "line " + std::to_string(line) + ": " + what;
}
}

bool LooksLikeAsciiStl(const unsigned char* data, size_t size)
{
    const size_t n = size < kSniffSize ? size : kSniffSize;
    size_t i = 0;
    while (i < n && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r'))
        ++i;
    // The word must lie whole within the bytes looked at. The length test comes first, so memcmp
    // does not read past short input.
    return n - i >= 5 && std::memcmp(data + i, "solid", 5) == 0;
}

bool StlIsAscii(const unsigned char* data, size_t size)
{
    if (!LooksLikeAsciiStl(data, size))
        return false;
    if (size < kHeaderSize + 4)
        return true;
    // In a text file these four bytes are characters: four spaces read as 538976288 triangles,
    // which would need about 27 GB, so the count does not fit and the file is taken as text.
    const uint32_t n = GetU32(data + kHeaderSize);
    if (n < 1 || n > (size - kHeaderSize - 4) / kTriangleSize)
        return true;
    // ASCII STL is text: a NUL or another control byte means binary records.
    const size_t look = size < kStlSniffBytes ? size : kStlSniffBytes;
    for (size_t i = 0; i < look; ++i)
    {
        const unsigned char c = data[i];
        // Bytes from 0x80 up pass as text, so a solid's name may hold accented letters.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v')
            return false;
    }
    return true;
}

bool ParseBinaryStl(const unsigned char* data, size_t size, StlMesh& out, std::string& error)
{
    out = StlMesh();
    if (size < kHeaderSize + 4)
    {
        error = "file of " + std::to_string(size) + " bytes is shorter than the 84-byte header";
        return false;
    }
    const uint32_t n = GetU32(data + kHeaderSize);
    // Dividing the size avoids multiplying an unchecked count, which could overflow. A file of 184
    // bytes has room for (184 - 84) / 50 = 2 triangles.
    const size_t limit = (size - kHeaderSize - 4) / kTriangleSize;
    if (n < 1 || n > limit)
    {
        error = "offset 80: triangle count " + std::to_string(n) + " does not fit the file (room for " +
                std::to_string(limit) + ")";
        return false;
    }
    out.triangles = static_cast<int>(n);
    // Extra records are reported but do not fail the file: 250 bytes with a count of 2 have room
    // for 3, so 1 is named as unread. A tail shorter than 50 bytes gives no warning.
    if (limit > n)
        out.warning = "offset 80: triangle count " + std::to_string(n) + " leaves " + std::to_string(limit - n) +
                      " more whole triangle records unread";
    // Filled in order from the records, without zero-filling first.
    out.vertices.reserve(static_cast<size_t>(n) * 9);
    out.normals.reserve(static_cast<size_t>(n) * 3);
    const unsigned char* p = data + kHeaderSize + 4;
    float record[12];
    for (uint32_t t = 0; t < n; ++t, p += kTriangleSize)
    {
        // The 12 floats cover 48 bytes; the stride of 50 steps over the last two unread.
        for (int k = 0; k < 12; ++k)
            record[k] = GetF32(p + 4 * k);
        out.normals.insert(out.normals.end(), record, record + 3);
        out.vertices.insert(out.vertices.end(), record + 3, record + 12);
    }
    return true;
}

bool ParseAsciiStl(const char* text, size_t size, StlMesh& out, std::string& error)
{
    out = StlMesh();
    TokenCursor words(std::string_view(text, size));
    std::string_view w;
    // Keywords match by exact case, and running out of words fails like a wrong word.
    auto expect = [&](const char* keyword) {
        if (words.Next(w) && w == keyword)
            return true;
        error = LineError(words.Line(), std::string("expected \"") + keyword + "\"");
        return false;
    };
    auto number = [&](float& value) {
        double d = 0.0;
        if (words.Next(w) && ParseDouble(w, d))
        {
            value = static_cast<float>(d);
            return true;
        }
        error = LineError(words.Line(), "expected a number");
        return false;
    };
    if (!expect("solid"))
        return false;
    // The name may hold several words, even "facet", so the rest of the line is dropped before
    // keywords are looked for.
    words.SkipLine();  // the solid's name
    while (words.Next(w))
    {
        if (w == "endsolid")
        {
            words.SkipLine();
            // After "endsolid" the text may end or open another solid, whose facets are added to
            // the same mesh.
            if (!words.Next(w))
                break;
            if (w != "solid")
            {
                error = LineError(words.Line(), "expected \"solid\" after \"endsolid\"");
                return false;
            }
            words.SkipLine();
            continue;
        }
        if (w != "facet")
        {
            error = LineError(words.Line(), "expected \"facet\" or \"endsolid\"");
            return false;
        }
        float n[3];
        if (!expect("normal") || !number(n[0]) || !number(n[1]) || !number(n[2]) || !expect("outer") ||
            !expect("loop"))
            return false;
        // The facet is held in locals until "endfacet" is read, so the output gets whole triangles
        // only. A fourth vertex fails at "endloop". Facets read before an error stay in the
        // output, so callers must go by the return value.
        float v[9];
        for (int k = 0; k < 3; ++k)
            if (!expect("vertex") || !number(v[3 * k]) || !number(v[3 * k + 1]) || !number(v[3 * k + 2]))
                return false;
        if (!expect("endloop") || !expect("endfacet"))
            return false;
        out.normals.insert(out.normals.end(), n, n + 3);
        out.vertices.insert(out.vertices.end(), v, v + 9);
        ++out.triangles;
    }
    // The count runs over all solids, so an empty one is accepted if another holds a facet.
    if (out.triangles == 0)
    {
        error = LineError(words.Line(), "no facet");
        return false;
    }
    return true;
}
