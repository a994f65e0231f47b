// Splitting a mesh polygon into triangles that cover exactly its surface, free of
// toolkit types so that the parsers built alone for fuzzing can use it. A convex
// polygon becomes the fan (p0, pk, pk+1) it always was, or past 1024 corners
// triangles of nearby corners; any other is split by ear clipping on the
// polygon's own plane, so that a concave face keeps no triangle outside itself
// (the surface drawn and the triangles the engine collides), or fanned past 1024.
#pragma once

#include <cstddef>
#include <vector>

// Appends three indices per triangle to `out` for the polygon whose corners are
// `corners[0 .. count-1]`, indices into `vertices` (three floats each) that the
// caller has checked. Answers the number of triangles appended: count - 2 for
// three corners or more, none below.
size_t SplitPolygon(const float* vertices, const int* corners, size_t count, std::vector<int>& out);
