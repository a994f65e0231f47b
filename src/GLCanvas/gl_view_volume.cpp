#include "GLCanvas/gl_view_volume.h"

#include <cmath>

#include <GL/gl.h>

namespace
{
// The sides are widened by this share of the view.
constexpr double kSideMargin = 0.05;

const ViewVolume* g_drawVolume = nullptr;
}

ViewVolume ViewVolume::FromCurrentMatrices()
{
    double projection[16], modelView[16], clip[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
        {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += projection[k * 4 + r] * modelView[c * 4 + k];
            clip[c * 4 + r] = sum;
        }
    return FromMatrix(clip);
}

ViewVolume ViewVolume::FromMatrix(const double* m)
{
    // A visible point has -w <= x, y, z <= w in clip space; each bound is a
    // plane in the object space of the matrix (rows combined).
    auto row = [m](int r, int i) { return m[i * 4 + r]; };
    ViewVolume v;
    const double side = 1.0 + kSideMargin;
    for (int i = 0; i < 4; ++i)
    {
        const double w = row(3, i);
        v.m_planes[0][i] = side * w + row(0, i);
        v.m_planes[1][i] = side * w - row(0, i);
        v.m_planes[2][i] = side * w + row(1, i);
        v.m_planes[3][i] = side * w - row(1, i);
        v.m_planes[4][i] = w + row(2, i);
        v.m_planes[5][i] = w - row(2, i);
    }
    v.m_valid = true;
    for (auto& p : v.m_planes)
    {
        const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (!(length > 0) || !std::isfinite(length))
        {
            v.m_valid = false;  // a degenerate matrix: nothing is skipped
            break;
        }
        for (double& k : p)
            k /= length;
    }
    return v;
}

bool ViewVolume::Outside(const double* c, double radius) const
{
    if (!m_valid || !std::isfinite(radius) || !std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2]))
        return false;
    for (const auto& p : m_planes)
        if (p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3] < -radius)
            return true;
    return false;
}

const ViewVolume* GetDrawVolume() { return g_drawVolume; }

DrawVolumeScope::DrawVolumeScope(const ViewVolume* volume) : m_previous(g_drawVolume) { g_drawVolume = volume; }

DrawVolumeScope::~DrawVolumeScope() { g_drawVolume = m_previous; }
