// The arrays ODE's triangle-mesh collider is built on. ODE asserts (and so ends
// the process) on meshes that a mesh file may well hold: more vertices than three
// per triangle (unused vertices, common in exported files), and its convex
// collider reads outside its tree on a mesh of one triangle. What reaches ODE
// meets both: the mesh's own arrays when they do, else a copy that leaves the
// unused vertices out and pads a single triangle with a degenerate one.
//
// Invariant of a prepared input: every index lies in 0 .. vertexCount - 1, every
// vertex is used by a triangle, each used vertex is finite and within the
// engine's size bound, and there are at least two triangles.
#pragma once

#include <vector>

struct TriMeshInput
{
    enum class Status
    {
        kOk,
        kNoTriangles,
        kBadIndex,   // an index outside the vertices
        kBadVertex,  // a used vertex not finite or beyond the size bound
    };

    const float* vertices = nullptr;  // three per vertex
    int vertexCount = 0;
    const int* indices = nullptr;  // three per triangle
    int triangleCount = 0;
    // Vertices of the mesh that no triangle uses, left out of the copy.
    int droppedVertices = 0;

    // Fills the input from a mesh's arrays. The input points into them, or into its
    // own copy when they do not meet ODE's conditions; either must outlive the
    // collider data built on it. A status other than kOk leaves nothing to build.
    Status Prepare(const float* meshVertices, int meshVertexCount, const int* meshIndices, int meshTriangles,
                   double maxCoordinate);

private:
    std::vector<float> m_ownVertices;
    std::vector<int> m_ownIndices;
};
