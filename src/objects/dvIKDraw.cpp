// Drawing of IK chains: markers at the frames and lines between the joints, all at
// the positions computed from the objects' display poses (the copy taken after
// every step), so the GUI thread never reads a pose the solver is writing.
#include <GL/gl.h>

#include "GLCanvas/gl_primitives.h"
#include "objects/dvCoord.h"
#include "objects/dvIK.h"

namespace
{
constexpr float kNoBaseColour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr float kClosedColour[4] = {0.0f, 0.0f, 1.0f, 0.5f};
constexpr float kOpenColour[4] = {1.0f, 1.0f, 0.0f, 0.5f};
constexpr float kChainShadowGrey = 0.77f;
constexpr float kLinkWidth = 3.0f;
constexpr int kMarkerSlices = 15;
constexpr int kMarkerStacks = 10;

void AtPosition(const t_vector3& p, void (*draw)(double), double size)
{
    glPushMatrix();
    glTranslated(p[0], p[1], p[2]);
    draw(size);
    glPopMatrix();
}

void Cube(double edge) { DrawSolidCube(edge); }
void Sphere(double radius) { DrawSolidSphere(radius, kMarkerSlices, kMarkerStacks); }

void Vertex(const t_vector3& p) { glVertex3d(p[0], p[1], p[2]); }
}

void TIK::Draw(int renderMode, bool opaquePass, const void* context, bool colour, bool shadow)
{
    if (!m_visible || !opaquePass || !context || renderMode == GL_SELECT)
        return;

    if (colour)
    {
        const float* c = !first_c ? kNoBaseColour
                         : target_c ? m_color
                         : last_c ? kClosedColour
                                  : kOpenColour;
        glColor4fv(c);
    }
    else if (shadow)
        glColor4f(kChainShadowGrey, kChainShadowGrey, kChainShadowGrey, 1.0f);
    else
    {
        // Grey mode: one brightness from the chain's own colour.
        const float m = m_color[0] + m_color[1] + m_color[2];
        glColor4f(m, m, m, m_color[3]);
    }

    const double size = m_node_size;
    if (first_c)
        AtPosition(DisplayPosition(first_c), Cube, size);
    if (last_c)
        AtPosition(DisplayPosition(last_c), Sphere, size / 2);
    if (target_c)
        AtPosition(DisplayPosition(target_c), Cube, size / 2);
    const int n = GetNodeCount();
    for (int i = 1; i < n; ++i)
        AtPosition(DisplayPosition(c1[i]), Sphere, size / 2);

    // Joint i-1 to joint i (first frames coincide with the previous second frames
    // once joined), and the last joint to the effector.
    glLineWidth(kLinkWidth);
    glDisable(GL_LIGHTING);
    glBegin(GL_LINES);
    for (int i = 1; i < n; ++i)
    {
        Vertex(DisplayPosition(c1[i - 1]));
        Vertex(DisplayPosition(c2[i]));
    }
    if (last_c && n > 0)
    {
        Vertex(DisplayPosition(c1[n - 1]));
        Vertex(DisplayPosition(last_c));
    }
    glEnd();
    glEnable(GL_LIGHTING);
}
