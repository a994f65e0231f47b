// Our own Wavefront OBJ reader over text in memory, free of toolkit types. It
// takes what the mesh record uses: the vertices ("v") and the faces ("f"),
// polygons split into triangles on their plane (shape/polygon_split.h), so that
// a concave face keeps its outline; texture coordinates, normals, groups,
// smoothing and materials are skipped. Numbers read with '.' whatever the locale.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ObjMesh
{
    std::vector<float> vertices;  // 3 per vertex
    std::vector<int> triangles;   // 3 zero-based indices per triangle
};

// False with `error` naming the line for a malformed number or an index outside
// the vertices (1-based, or negative counting back from the last vertex read),
// or saying that the text is UTF-16. A UTF-8 byte order mark is skipped.
bool ParseObj(const char* text, size_t size, ObjMesh& out, std::string& error);
