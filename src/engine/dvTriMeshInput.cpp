#include "engine/dvTriMeshInput.h"

#include <cmath>
#include <cstddef>

TriMeshInput::Status TriMeshInput::Prepare(const float* meshVertices, int meshVertexCount, const int* meshIndices,
                                           int meshTriangles, double maxCoordinate)
{
    *this = TriMeshInput();
    if (!meshVertices || !meshIndices || meshVertexCount <= 0 || meshTriangles <= 0)
        return Status::kNoTriangles;
    const size_t indexCount = 3 * static_cast<size_t>(meshTriangles);
    std::vector<char> used(static_cast<size_t>(meshVertexCount), 0);
    int usedCount = 0;
    for (size_t i = 0; i < indexCount; ++i)
    {
        const int v = meshIndices[i];
        // An index beyond the vertices would make the collider read outside the array.
        if (v < 0 || v >= meshVertexCount)
            return Status::kBadIndex;
        if (!used[static_cast<size_t>(v)])
        {
            used[static_cast<size_t>(v)] = 1;
            ++usedCount;
        }
    }
    // ODE aborts on a bound it cannot turn into a grid cell; unused vertices never reach it.
    for (int v = 0; v < meshVertexCount; ++v)
    {
        if (!used[static_cast<size_t>(v)])
            continue;
        for (int a = 0; a < 3; ++a)
        {
            const float c = meshVertices[3 * static_cast<size_t>(v) + a];
            if (!std::isfinite(c) || std::fabs(c) > maxCoordinate)
                return Status::kBadVertex;
        }
    }
    droppedVertices = meshVertexCount - usedCount;
    const bool single = meshTriangles == 1;
    if (droppedVertices == 0 && !single)
    {
        vertices = meshVertices;
        vertexCount = meshVertexCount;
        indices = meshIndices;
        triangleCount = meshTriangles;
        return Status::kOk;
    }
    if (droppedVertices == 0)
    {
        m_ownVertices.assign(meshVertices, meshVertices + 3 * static_cast<size_t>(meshVertexCount));
        m_ownIndices.assign(meshIndices, meshIndices + indexCount);
    }
    else
    {
        // Used vertices keep their order; the indices follow them.
        std::vector<int> to(static_cast<size_t>(meshVertexCount), -1);
        m_ownVertices.reserve(3 * static_cast<size_t>(usedCount));
        for (int v = 0; v < meshVertexCount; ++v)
        {
            if (!used[static_cast<size_t>(v)])
                continue;
            to[static_cast<size_t>(v)] = static_cast<int>(m_ownVertices.size() / 3);
            m_ownVertices.insert(m_ownVertices.end(), meshVertices + 3 * static_cast<size_t>(v),
                                 meshVertices + 3 * static_cast<size_t>(v) + 3);
        }
        m_ownIndices.resize(indexCount);
        for (size_t i = 0; i < indexCount; ++i)
            m_ownIndices[i] = to[static_cast<size_t>(meshIndices[i])];
    }
    // A triangle on one point has no area and gives no contact, but gives the
    // collider's tree the second leaf it needs.
    if (single)
        m_ownIndices.insert(m_ownIndices.end(), 3, m_ownIndices[0]);
    vertices = m_ownVertices.data();
    vertexCount = static_cast<int>(m_ownVertices.size() / 3);
    indices = m_ownIndices.data();
    triangleCount = static_cast<int>(m_ownIndices.size() / 3);
    return Status::kOk;
}
