// Our own TVP and SHL text mesh parsers over text in memory, free of toolkit
// types so that they also build alone for fuzzing. The readers (shapeTVP, shapeSHL)
// decompress and read the file, then report what these answer. Numbers are read
// with '.' or ',' as the decimal mark, whatever the locale; a word that does not
// begin with a number reads as 0, and numbers missing at the end read as 0. A
// coordinate that spells a number that is not finite refuses the mesh.
#pragma once

#include <string>
#include <vector>

struct TextMesh
{
    std::vector<float> vertices;  // 3 per vertex
    std::vector<int> faces;       // 5 per face: n (at most 4), then the indices
    bool allTriangles = false;    // every face announced exactly 3 indices
};

enum class TextMeshStatus
{
    kOk,
    kWrongHeader,    // the first line is not the format's header
    kNoMesh,         // a count of 0 (or below 1, or a zero SHL scale): no mesh, no message
    kCountsTooLarge, // counts the words of the file cannot back
    kFaceIndex,      // a face index outside the vertices
    kNotFinite       // a coordinate that spells a number that is not finite (nan, inf, 1e999)
};

struct TextMeshResult
{
    TextMeshStatus status = TextMeshStatus::kOk;
    int line = 1;  // where the problem was found
};

// "#vertex and triangle/quad text file" (any letter case), nv nf, nv vertices,
// nf faces of n then n 0-based indices; a face of more than 4 keeps its first four.
TextMeshResult ParseTvpText(const std::string& text, TextMesh& out);
// "Version: 2" (any letter case), nv nf nn scale, nv vertices (times the scale),
// nf faces of n then n 1-based indices, nn normals (dropped).
TextMeshResult ParseShlText(const std::string& text, TextMesh& out);
