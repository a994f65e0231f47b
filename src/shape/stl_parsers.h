// Our own STL parsers over bytes in memory, free of toolkit types so that they
// also build alone for fuzzing. Both check every count against the bytes present.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct StlMesh
{
    std::vector<float> vertices;  // 3 per vertex, 3 vertices per triangle, never shared
    std::vector<float> normals;   // 3 per triangle, as in the file
    int triangles = 0;
    std::string warning;  // what was read but is not the mesh (whole records past the count)
};

// Binary STL: an 80-byte header (which may begin with "solid", as many exporters
// write it), then a count that must be 1 .. (size - 84) / 50. On failure `error`
// says why and at which byte offset.
bool ParseBinaryStl(const unsigned char* data, size_t size, StlMesh& out, std::string& error);

// ASCII STL: "solid" ... facets of exactly three vertices ... "endsolid"; several
// solids in a row are read one after another. On failure `error` names the line.
bool ParseAsciiStl(const char* text, size_t size, StlMesh& out, std::string& error);

// Whether the first 79 bytes, after leading blanks, TABs and line ends, begin with "solid".
bool LooksLikeAsciiStl(const unsigned char* data, size_t size);

// The form of an STL file, decided from its bytes: ASCII when it begins with
// "solid" and reads as text; binary when the count after the 80-byte header fits
// the size (84 + 50 x count, trailing bytes allowed) and the first bytes are not
// all text (a binary count below 2^24 alone puts a NUL at offset 83), whatever
// word the header begins with. `size` is the whole file's, `data` at least its
// first min(size, kStlSniffBytes) bytes.
constexpr size_t kStlSniffBytes = 1024;
bool StlIsAscii(const unsigned char* data, size_t size);
