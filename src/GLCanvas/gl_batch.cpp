#include "GLCanvas/gl_batch.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cmath>

#include "GLCanvas/gl_primitives.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kFrameDiskSlices = 12;

FrameBatch* g_frameBatch = nullptr;
CylinderSymbolBatch* g_symbolBatch = nullptr;

void Place(const BatchPose& pose, double x, double y, double z, std::vector<float>& out)
{
    const double* r = pose.r;
    out.push_back(static_cast<float>(pose.p[0] + r[0] * x + r[1] * y + r[2] * z));
    out.push_back(static_cast<float>(pose.p[1] + r[3] * x + r[4] * y + r[5] * z));
    out.push_back(static_cast<float>(pose.p[2] + r[6] * x + r[7] * y + r[8] * z));
}

void Turn(const BatchPose& pose, double x, double y, double z, std::vector<float>& out)
{
    const double* r = pose.r;
    out.push_back(static_cast<float>(r[0] * x + r[1] * y + r[2] * z));
    out.push_back(static_cast<float>(r[3] * x + r[4] * y + r[5] * z));
    out.push_back(static_cast<float>(r[6] * x + r[7] * y + r[8] * z));
}

// The sines and cosines of a circle of n slices, in single precision as GLU keeps them.
void CircleCache(int n, std::vector<float>& s, std::vector<float>& c)
{
    s.resize(n + 1);
    c.resize(n + 1);
    for (int i = 0; i < n; ++i)
    {
        const double angle = 2 * kPi * i / n;
        s[i] = static_cast<float>(std::sin(angle));
        c[i] = static_cast<float>(std::cos(angle));
    }
    s[n] = s[0];
    c[n] = c[0];
}

// Restores what an array draw leaves undefined or changes.
class ClientArrays
{
public:
    ClientArrays() { glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT); }
    ~ClientArrays() { glPopClientAttrib(); }
    ClientArrays(const ClientArrays&) = delete;
    ClientArrays& operator=(const ClientArrays&) = delete;
};
}

BatchPose BatchPose::FromAxisAngle(const double* p, double angleDeg, double ax, double ay, double az)
{
    BatchPose pose{{p[0], p[1], p[2]}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    const double m = std::sqrt(ax * ax + ay * ay + az * az);
    if (!(m > 1e-4) || angleDeg == 0)  // GL leaves the matrix as it is then
        return pose;
    const double x = ax / m, y = ay / m, z = az / m;
    const double a = angleDeg * kPi / 180.0;
    const double s = std::sin(a), c = std::cos(a), t = 1 - c;
    const double r[9] = {x * x * t + c,     x * y * t - z * s, x * z * t + y * s,
                         y * x * t + z * s, y * y * t + c,     y * z * t - x * s,
                         x * z * t - y * s, y * z * t + x * s, z * z * t + c};
    for (int i = 0; i < 9; ++i)
        pose.r[i] = r[i];
    return pose;
}

void FrameBatch::Add(const BatchPose& pose, double L, float r, float g, float b, const double* owner)
{
    const double h = 0.05 * L;
    const double bb = 0.9 * L;
    // The lines of DrawLineAxes, letters moved to their places.
    const double lines[][6] = {
        {0, 0, 0, bb, 0, 0}, {bb, 0, h, L, 0, 0}, {bb, 0, -h, L, 0, 0}, {bb, 0, h, bb, 0, -h},
        {L + h, 0, 0, L + h + h, 0, h}, {L + h, 0, h, L + h + h, 0, 0},
        {0, 0, 0, 0, bb, 0}, {0, bb, h, 0, L, 0}, {0, bb, -h, 0, L, 0}, {0, bb, h, 0, bb, -h},
        {0, L + h, 0, 0, L + h, -h}, {0, L + h, 0, 0, L + h - h / 2, h / 2}, {0, L + h, 0, 0, L + h + h / 2, h / 2},
        {0, 0, 0, 0, 0, bb}, {-h, 0, bb, 0, 0, L}, {h, 0, bb, 0, 0, L}, {-h, 0, bb, h, 0, bb},
        {-h / 2, 0, L + h, h / 2, 0, L + h}, {-h / 2, 0, L + h, h / 2, 0, L + h + h}, {-h / 2, 0, L + h + h, h / 2, 0, L + h + h}};
    constexpr int kLines = sizeof(lines) / sizeof(lines[0]);
    const int axisOf[kLines] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2};
    // The axes are lit with the normal the disk leaves, +z of the frame.
    const double nx = pose.r[2], ny = pose.r[5], nz = pose.r[8];
    for (int i = 0; i < kLines; ++i)
    {
        for (int e = 0; e < 2; ++e)
        {
            Place(pose, lines[i][3 * e], lines[i][3 * e + 1], lines[i][3 * e + 2], m_axisPos);
            m_axisNormal.push_back(static_cast<float>(nx));
            m_axisNormal.push_back(static_cast<float>(ny));
            m_axisNormal.push_back(static_cast<float>(nz));
            const float rgb[3] = {axisOf[i] == 0 ? 1.0f : 0.0f, axisOf[i] == 1 ? 1.0f : 0.0f,
                                  axisOf[i] == 2 ? 1.0f : 0.0f};
            m_axisColour.insert(m_axisColour.end(), {rgb[0], rgb[1], rgb[2], 1.0f});
        }
    }
    // GLU's disk of one loop drawn in lines: the rim, and the spokes from the centre.
    static std::vector<float> s, c;
    if (s.empty())
        CircleCache(kFrameDiskSlices, s, c);
    const float radius = static_cast<float>(L / 2);
    auto disk = [&](float x0, float y0, float x1, float y1) {
        Place(pose, x0, y0, 0, m_diskPos);
        Place(pose, x1, y1, 0, m_diskPos);
        for (int e = 0; e < 2; ++e)
            m_diskColour.insert(m_diskColour.end(), {r, g, b, 1.0f});
    };
    for (int i = 0; i < kFrameDiskSlices; ++i)
        disk(radius * s[i], radius * c[i], radius * s[i + 1], radius * c[i + 1]);
    for (int i = 0; i < kFrameDiskSlices; ++i)
        disk(0, 0, radius * s[i], radius * c[i]);
    if (owner)
    {
        // The line to the owner, lit in the frame's colour, placed in the world.
        for (const double* q : {owner, pose.p})
        {
            m_linePos.insert(m_linePos.end(), {static_cast<float>(q[0]), static_cast<float>(q[1]),
                                               static_cast<float>(q[2])});
            m_lineColour.insert(m_lineColour.end(), {r, g, b, 1.0f});
        }
    }
    m_last[0] = r;
    m_last[1] = g;
    m_last[2] = b;
    ++m_count;
}

void FrameBatch::Flush()
{
    if (m_count == 0)
        return;
    const GLboolean lit = glIsEnabled(GL_LIGHTING);
    {
        ClientArrays arrays;
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_INDEX_ARRAY);
        glDisableClientState(GL_EDGE_FLAG_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glLineWidth(1);
        glVertexPointer(3, GL_FLOAT, 0, m_axisPos.data());
        glNormalPointer(GL_FLOAT, 0, m_axisNormal.data());
        glColorPointer(4, GL_FLOAT, 0, m_axisColour.data());
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(m_axisPos.size() / 3));
        glDisableClientState(GL_NORMAL_ARRAY);
        glLineWidth(2);
        glDisable(GL_LIGHTING);
        glVertexPointer(3, GL_FLOAT, 0, m_diskPos.data());
        glColorPointer(4, GL_FLOAT, 0, m_diskColour.data());
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(m_diskPos.size() / 3));
        if (!m_linePos.empty())
        {
            glLineWidth(1);
            if (lit)
                glEnable(GL_LIGHTING);
            glNormal3f(0, 0, 1);
            glVertexPointer(3, GL_FLOAT, 0, m_linePos.data());
            glColorPointer(4, GL_FLOAT, 0, m_lineColour.data());
            glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(m_linePos.size() / 3));
        }
    }
    // What the last frame drawn directly leaves current.
    glColor3f(m_last[0], m_last[1], m_last[2]);
    glNormal3f(0, 0, 1);
    if (lit)
        glEnable(GL_LIGHTING);
    glLineWidth(1);
    m_axisPos.clear();
    m_axisNormal.clear();
    m_axisColour.clear();
    m_diskPos.clear();
    m_diskColour.clear();
    m_linePos.clear();
    m_lineColour.clear();
    m_count = 0;
}

void CylinderSymbolBatch::Strip(const BatchPose& pose, const float* c, const std::array<double, 3>* pts,
                                const double* normal, const std::array<double, 3>* normals, int n, bool fan)
{
    (fan ? m_fanFirst : m_stripFirst).push_back(static_cast<int>(m_pos.size() / 3));
    (fan ? m_fanCount : m_stripCount).push_back(n);
    for (int i = 0; i < n; ++i)
    {
        Place(pose, pts[i][0], pts[i][1], pts[i][2], m_pos);
        const double* nn = normals ? normals[i].data() : normal;
        Turn(pose, nn[0], nn[1], nn[2], m_normal);
        m_colour.insert(m_colour.end(), {c[0], c[1], c[2], c[3]});
    }
}

void CylinderSymbolBatch::Add(const BatchPose& pose, double z0, double length, double radius, int slices,
                              int stacks, const float* rgba)
{
    if (slices <= 0)
        slices = kDefaultSlices;
    if (stacks <= 0)
        stacks = kDefaultStacks;
    std::vector<float> s, c;
    CircleCache(slices, s, c);
    std::vector<std::array<double, 3>> pts(2 * (slices + 1) + 1);
    std::vector<std::array<double, 3>> normals(2 * (slices + 1));
    const float r = static_cast<float>(radius);
    const float height = static_cast<float>(length);
    // The side: one quad strip per stack, normals outwards.
    for (int j = 0; j < stacks; ++j)
    {
        const float zLow = j * height / stacks;
        const float zHigh = (j + 1) * height / stacks;
        for (int i = 0; i <= slices; ++i)
        {
            const double x = r * s[i], y = r * c[i];
            std::array<double, 3>& a = pts[2 * i];
            std::array<double, 3>& b = pts[2 * i + 1];
            a[0] = b[0] = x;
            a[1] = b[1] = y;
            a[2] = z0 + zLow;
            b[2] = z0 + zHigh;
            normals[2 * i] = normals[2 * i + 1] = {s[i], c[i], 0.0};
        }
        Strip(pose, rgba, pts.data(), nullptr, normals.data(), 2 * (slices + 1), false);
    }
    // Both caps face +z, as GLU draws a disk: a fan at the centre, then quad
    // strips out to the rim.
    const double up[3] = {0, 0, 1};
    const int loops = kDiskLoops;
    for (const double z : {z0, z0 + length})
    {
        const float innerRing = r - r * (static_cast<float>(loops - 1) / loops);
        pts[0][0] = pts[0][1] = 0;
        pts[0][2] = z;
        for (int i = slices, k = 1; i >= 0; --i, ++k)
        {
            pts[k][0] = innerRing * s[i];
            pts[k][1] = innerRing * c[i];
            pts[k][2] = z;
        }
        Strip(pose, rgba, pts.data(), up, nullptr, slices + 2, true);
        for (int j = 0; j < loops - 1; ++j)
        {
            const float low = r - r * (static_cast<float>(j) / loops);
            const float high = r - r * (static_cast<float>(j + 1) / loops);
            for (int i = 0; i <= slices; ++i)
            {
                pts[2 * i][0] = low * s[i];
                pts[2 * i][1] = low * c[i];
                pts[2 * i + 1][0] = high * s[i];
                pts[2 * i + 1][1] = high * c[i];
                pts[2 * i][2] = pts[2 * i + 1][2] = z;
            }
            Strip(pose, rgba, pts.data(), up, nullptr, 2 * (slices + 1), false);
        }
    }
    for (int i = 0; i < 4; ++i)
        m_last[i] = rgba[i];
    ++m_count;
}

void CylinderSymbolBatch::Flush()
{
    if (m_count == 0)
        return;
    {
        ClientArrays arrays;
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_INDEX_ARRAY);
        glDisableClientState(GL_EDGE_FLAG_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, m_pos.data());
        glNormalPointer(GL_FLOAT, 0, m_normal.data());
        glColorPointer(4, GL_FLOAT, 0, m_colour.data());
        glMultiDrawArrays(GL_QUAD_STRIP, m_stripFirst.data(), m_stripCount.data(),
                          static_cast<GLsizei>(m_stripFirst.size()));
        glMultiDrawArrays(GL_TRIANGLE_FAN, m_fanFirst.data(), m_fanCount.data(),
                          static_cast<GLsizei>(m_fanFirst.size()));
    }
    glColor4f(m_last[0], m_last[1], m_last[2], m_last[3]);
    glNormal3f(0, 0, 1);
    m_pos.clear();
    m_normal.clear();
    m_colour.clear();
    m_stripFirst.clear();
    m_stripCount.clear();
    m_fanFirst.clear();
    m_fanCount.clear();
    m_count = 0;
}

FrameBatch* GetFrameBatch() { return g_frameBatch; }
CylinderSymbolBatch* GetSymbolBatch() { return g_symbolBatch; }

FrameBatchScope::FrameBatchScope(FrameBatch* batch) : m_batch(batch), m_previous(g_frameBatch)
{
    g_frameBatch = batch;
}

FrameBatchScope::~FrameBatchScope()
{
    g_frameBatch = m_previous;
    if (m_batch)
        m_batch->Flush();
}

SymbolBatchScope::SymbolBatchScope(CylinderSymbolBatch* batch) : m_batch(batch), m_previous(g_symbolBatch)
{
    g_symbolBatch = batch;
}

SymbolBatchScope::~SymbolBatchScope()
{
    g_symbolBatch = m_previous;
    if (m_batch)
        m_batch->Flush();
}
