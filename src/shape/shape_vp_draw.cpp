// Drawing of the mesh record with OpenGL 1.x; every call needs the caller's
// current GL context.
#include "shape/shape_3d.h"

#include <algorithm>

#include <GL/gl.h>

#include "GLCanvas/gl_shape_lists.h"

namespace
{
// Texture coordinates by corner position.
constexpr float kCornerTexture[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
constexpr float kNormalLineWidth = 4.0f;
constexpr float kNormalLengthDivider = 20.0f;
}

// A list name of 0 stands for no list. Resetting it makes a second call do nothing and keeps
// draw() from calling a list that is gone.
void shapeVP::delete_display_list()
{
    if (m_displayList != 0)
    {
        glDeleteLists(m_displayList, 1);
        m_displayList = 0;
    }
}

void shapeVP::draw_faces(int flags, bool wire)
{
    if (m_vertexCount <= 0 || m_faceCount <= 0)
        return;
    const bool smooth = (flags & DRAW_SMOOTH_NORMALS) != 0;
    const bool flat = (flags & DRAW_FLAT_NORMALS) != 0;
    const bool textured = (flags & DRAW_TEXTURE_COORDS) != 0;
    // Vertex normals are computed on first demand, so the size test below must come after this
    // step.
    if (smooth && m_vertexNormals.empty())
        compute_vertex_normals();
    // The arrays count as present only at their exact size: 100 faces need 300 floats. A shorter
    // or stale array is ignored rather than indexed past its end.
    const bool haveFaceNormals = m_faceNormals.size() == static_cast<size_t>(m_faceCount) * 3;
    const bool haveVertexNormals = m_vertexNormals.size() == static_cast<size_t>(m_vertexCount) * 3;
    // The stored face normal when the record has them all, else one computed.
    auto faceNormal = [&](int f, float* normal) {
        if (haveFaceNormals)
            std::copy(&m_faceNormals[static_cast<size_t>(f) * 3], &m_faceNormals[static_cast<size_t>(f) * 3] + 3,
                      normal);
        else
            get_face_normal(f, normal);
    };
    for (int f = 0; f < m_faceCount; ++f)
    {
        const int* rec = &m_faces[static_cast<size_t>(f) * kFaceRecord];
        const int n = std::min(rec[0], kMaxFaceVertices);
        if (n <= 0)
            continue;
        // GL_LINE_LOOP closes the outline by itself. Filled faces of one or two corners fall to
        // GL_POLYGON, which draws nothing for them.
        GLenum mode = GL_POLYGON;
        if (wire)
            mode = GL_LINE_LOOP;
        else if (n == 3)
            mode = GL_TRIANGLES;
        else if (n == 4)
            mode = GL_QUADS;
        glBegin(mode);
        if (flat)
        {
            float normal[3];
            faceNormal(f, normal);
            glNormal3fv(normal);
        }
        // Corners go out last to first, so the winding is the reverse of the record's: a triangle
        // stored 0, 1, 2 is sent as 2, 1, 0. Face culling and two-sided lighting depend on this
        // order.
        for (int k = n - 1; k >= 0; --k)
        {
            const int v = rec[1 + k];
            if (textured)
                glTexCoord2fv(kCornerTexture[k]);
            // A bad index drops that corner alone. A quad left with three vertices is then not
            // drawn, as GL_QUADS ignores incomplete groups.
            if (v < 0 || v >= m_vertexCount)
                continue;
            if (smooth && haveVertexNormals)
                glNormal3fv(&m_vertexNormals[static_cast<size_t>(v) * 3]);
            glVertex3fv(&m_vertices[static_cast<size_t>(v) * 3]);
        }
        glEnd();
    }
    if (flags & DRAW_SHOW_NORMALS)
    {
        // The normal lines send no normals of their own, so lighting would shade them by whichever
        // was set last. Line width has to be set before glBegin, which does not allow it inside.
        glDisable(GL_LIGHTING);
        glLineWidth(kNormalLineWidth);
        const float length = m_size[2] / kNormalLengthDivider;
        glBegin(GL_LINES);
        for (int f = 0; f < m_faceCount; ++f)
        {
            const int* rec = &m_faces[static_cast<size_t>(f) * kFaceRecord];
            const int n = std::min(rec[0], kMaxFaceVertices);
            if (n <= 0)
                continue;
            float mean[3] = {0.0f, 0.0f, 0.0f};
            int used = 0;
            for (int k = 0; k < n; ++k)
            {
                const int v = rec[1 + k];
                if (v < 0 || v >= m_vertexCount)
                    continue;
                for (int a = 0; a < 3; ++a)
                    mean[a] += m_vertices[static_cast<size_t>(v) * 3 + a];
                ++used;
            }
            // With no valid corner there is no centre to start from, and the division below would
            // be by zero.
            if (used == 0)
                continue;
            for (float& c : mean)
                c /= static_cast<float>(used);
            float normal[3];
            faceNormal(f, normal);
            glVertex3fv(mean);
            glVertex3f(mean[0] + length * normal[0], mean[1] + length * normal[1], mean[2] + length * normal[2]);
        }
        glEnd();
        glLineWidth(1.0f);
        glEnable(GL_LIGHTING);
    }
}

void shapeVP::build_display_list(int flags, bool wire)
{
    // The old list goes first, since its name is overwritten by the next line and could not be
    // freed afterwards.
    delete_display_list();
    m_displayList = CompileList([&] { draw_faces(flags, wire); });
}

void shapeVP::draw(bool wire)
{
    // The list is rebuilt here on a change of wire mode alone. Code that alters the mesh has to
    // rebuild or delete the list itself, or the old shape keeps being drawn.
    if (wire != m_wireMode)
        build_display_list(DRAW_PLAIN, wire);
    m_wireMode = wire;
    if (m_useDisplayList && m_displayList != 0)
        glCallList(m_displayList);
    else
        draw_faces(DRAW_PLAIN, wire);
}
