// The temporary polyhedron of a mass computation (shapeVP::get_mass_info): the
// mesh's vertices in double precision and, per face, its corners, unit normal
// and plane offset. Kept apart so that it can be printed for diagnosis.
#pragma once

#include <iosfwd>
#include <vector>

class shapeVP;

struct MassPolyhedron
{
    struct Face
    {
        int count = 0;
        int index[4] = {0, 0, 0, 0};
        double normal[3] = {0.0, 0.0, 0.0};  // zero for a face without area
        double w = 0.0;                      // n . p + w = 0 on the face's plane
    };

    std::vector<double> vertices;  // 3 per vertex
    std::vector<Face> faces;

    int VertexCount() const { return static_cast<int>(vertices.size() / 3); }
    int FaceCount() const { return static_cast<int>(faces.size()); }

    // Built from a mesh; false with the number of the first face whose index lies
    // outside the vertices in `badFace`.
    bool Build(const shapeVP& mesh, int* badFace);

    // Writes the vertex count, at most `limit` vertices (x, y and z separated by
    // two blanks), an empty line, the face count, then as many faces as the
    // smaller of the face count and the vertices written (the corner count, a TAB,
    // each index followed by two blanks). Numbers are written with '.' in any
    // locale. Answers the number of faces written.
    int PrintPolyhedron(int limit, std::ostream& out) const;
    int PrintPolyhedron(int limit) const;
};
