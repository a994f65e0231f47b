/*
 * Gathers many small objects into vertex arrays placed on the CPU, so that one pass needs few GL
 * draws. FrameBatch and ShapeBatch turn each added object into world vertices through a BatchPose
 * and write them into their BatchBuffers, which hold positions, normals, colours and indices. For
 * each buffer the order is Fits, Append, Colour, then Index where lines are shared; a batch that
 * would overflow is drawn and emptied before the new object goes in. Drawing ends by setting the
 * current colour and normal that directly drawn objects would have left. ShapeBatchPause empties
 * the current shape batch and hides it while an object draws itself.
 */
#include "GLCanvas/gl_batch.h"
#include "GLCanvas/gl_primitives.h"
#include "math/math_constants.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace
{
// With 12 slices the disk template has 13 points, the centre and 12 on the rim, and 24 lines: 12
// along the rim and 12 spokes.
constexpr int kFrameDiskSlices = 12;

// Rotates, then translates, in double precision and rounds to float just at the end, so small
// offsets are not lost before they are added to a large position.
inline void Place(const BatchPose& pose, const double* v, float* out)
{
    const double* r = pose.r;
    out[0] = static_cast<float>(pose.p[0] + r[0] * v[0] + r[1] * v[1] + r[2] * v[2]);
    out[1] = static_cast<float>(pose.p[1] + r[3] * v[0] + r[4] * v[1] + r[5] * v[2]);
    out[2] = static_cast<float>(pose.p[2] + r[6] * v[0] + r[7] * v[1] + r[8] * v[2]);
}

// A normal is a direction, so the position is left out. The length passes through unchanged, which
// lets AddBox hand in normals shortened by its scale.
inline void Turn(const BatchPose& pose, const double* n, float* out)
{
    const double* r = pose.r;
    out[0] = static_cast<float>(r[0] * n[0] + r[1] * n[1] + r[2] * n[2]);
    out[1] = static_cast<float>(r[3] * n[0] + r[4] * n[1] + r[5] * n[2]);
    out[2] = static_cast<float>(r[6] * n[0] + r[7] * n[1] + r[8] * n[2]);
}

inline void Fill(float* colour, int n, float r, float g, float b, float a)
{
    for (int i = 0; i < n; ++i, colour += 4)
    {
        colour[0] = r;
        colour[1] = g;
        colour[2] = b;
        colour[3] = a;
    }
}

// The sines and cosines of a circle of n slices, in single precision as GLU keeps them.
void CircleCache(int n, std::vector<float>& s, std::vector<float>& c)
{
    // One entry more than the slices, the last copied from the first: users may read i + 1 for the
    // last slice, and the circle closes exactly, with no gap from rounding.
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

// Array state for the batch draws, the client's as it was afterwards.
class ClientArrays
{
public:
    ClientArrays()
    {
        // Saves the client's array pointers and switches. An array left enabled by the client
        // would otherwise be read during the batch draws, with a pointer that has nothing to do
        // with them. The normal and colour arrays are switched by BatchBuffer::Draw for each
        // buffer.
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_INDEX_ARRAY);
        glDisableClientState(GL_EDGE_FLAG_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
    }
    // Popping also drops the pointers into the batch's own vectors, so GL keeps none of them after
    // the draw.
    ~ClientArrays() { glPopClientAttrib(); }
    ClientArrays(const ClientArrays&) = delete;
    ClientArrays& operator=(const ClientArrays&) = delete;
};
}

BatchPose BatchPose::FromAxisAngle(const double* p, double angleDeg, double ax, double ay, double az)
{
    BatchPose pose{{p[0], p[1], p[2]}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    const double m = std::sqrt(ax * ax + ay * ay + az * az);
    // Written as a negated comparison so that a NaN axis length also gives the unrotated pose.
    if (!(m > 1e-4) || angleDeg == 0)  // GL leaves the matrix as it is then
        return pose;
    const double x = ax / m, y = ay / m, z = az / m;
    const double a = angleDeg * kPi / 180.0;
    const double s = std::sin(a), c = std::cos(a), t = 1 - c;
    // The usual axis-angle matrix, row by row. For 90 degrees about z, s = 1, c = 0 and t = 1 give
    // the rows (0, -1, 0), (1, 0, 0), (0, 0, 1), whose first column says that x turns into y.
    const double r[9] = {x * x * t + c,     x * y * t - z * s, x * z * t + y * s,
                         y * x * t + z * s, y * y * t + c,     y * z * t - x * s,
                         x * z * t - y * s, y * z * t + x * s, z * z * t + c};
    for (int i = 0; i < 9; ++i)
        pose.r[i] = r[i];
    return pose;
}

void BatchBuffer::Append(int n, float*& pos, float*& normal)
{
    // The caller must have asked Fits(n) first, as nothing here checks the room. Since the arrays
    // get their full size at once, pointers handed out earlier stay valid. withNormals has to be
    // settled before the first call, because the normals are allocated together with the
    // positions.
    if (m_pos.empty())
    {
        // Sized once and kept with the batch: a picture fills it many times over.
        m_pos.resize(3 * size_t(kChunk));
        if (withNormals)
            m_normal.resize(3 * size_t(kChunk));
    }
    pos = m_pos.data() + 3 * size_t(m_vertices);
    normal = withNormals ? m_normal.data() + 3 * size_t(m_vertices) : nullptr;
    m_vertices += n;
}

void BatchBuffer::Colour(int first, int n, const float* c)
{
    // Vertex 0 starts a new filling, so it resets the colour state; this is why Clear need not
    // touch it. Calls must come in rising order of `first`, without gaps, for the back-filling
    // below to be right.
    if (first == 0)
    {
        std::copy(c, c + 4, m_uniform);
        m_allAlike = true;
        return;
    }
    if (m_allAlike && std::equal(c, c + 4, m_uniform))
        return;
    if (m_colour.empty())
        m_colour.resize(4 * size_t(kChunk));
    if (m_allAlike)
    {
        // The first colour that differs makes the array necessary, so the earlier vertices get
        // their common colour now. With 24 red vertices followed by 24 blue ones, 0 to 23 are
        // filled red here and 24 to 47 blue below.
        Fill(m_colour.data(), first, m_uniform[0], m_uniform[1], m_uniform[2], m_uniform[3]);
        m_allAlike = false;
    }
    Fill(m_colour.data() + 4 * size_t(first), n, c[0], c[1], c[2], c[3]);
}

void BatchBuffer::Draw()
{
    if (m_vertices == 0)
        return;
    if (withNormals)
    {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, m_normal.data());
    }
    else
        glDisableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, m_pos.data());
    if (m_allAlike)
    {
        // The array has to be off here, or GL would take the colours from it instead of the
        // current colour.
        glDisableClientState(GL_COLOR_ARRAY);
        glColor4fv(m_uniform);
    }
    else
    {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, m_colour.data());
    }
    // Without indices the vertices are drawn in the order they were appended, as the boxes and
    // bands are.
    if (m_index.empty())
        glDrawArrays(mode, 0, m_vertices);
    else
        glDrawElements(mode, static_cast<GLsizei>(m_index.size()), GL_UNSIGNED_INT, m_index.data());
}

void BatchBuffer::Index(int first, const std::vector<unsigned>& pattern)
{
    // The pattern is relative to one object: the pair 0, 1 for an object starting at vertex 13
    // becomes 13, 14.
    for (unsigned i : pattern)
        m_index.push_back(static_cast<unsigned>(first) + i);
}

void BatchBuffer::Clear()
{
    // The arrays keep their size and old contents; the next Append simply writes over them from
    // vertex 0.
    m_vertices = 0;
    m_index.clear();
}

FrameBatch::FrameBatch()
{
    m_axes.mode = m_disks.mode = m_lines.mode = GL_LINES;
    // The disks are drawn with lighting off, so normals would be of no use. Set here, before the
    // first Append allocates the arrays.
    m_disks.withNormals = false;
}

void FrameBatch::Add(const BatchPose& pose, double L, float r, float g, float b, const double* owner)
{
    // The template in the frame's own coordinates is kept for as long as the length stays the
    // same; frames of alternating lengths rebuild it at each change.
    if (L != m_templateLength)
    {
        m_templateLength = L;
        const double h = 0.05 * L;
        const double bb = 0.9 * L;
        // The lines of DrawLineAxes, letters moved to their places, by axis.
        m_axisVertices = {
            0, 0, 0, bb, 0, 0, bb, 0, h, L, 0, 0, bb, 0, -h, L, 0, 0, bb, 0, h, bb, 0, -h,
            L + h, 0, 0, L + h + h, 0, h, L + h, 0, h, L + h + h, 0, 0,
            0, 0, 0, 0, bb, 0, 0, bb, h, 0, L, 0, 0, bb, -h, 0, L, 0, 0, bb, h, 0, bb, -h,
            0, L + h, 0, 0, L + h, -h, 0, L + h, 0, 0, L + h - h / 2, h / 2, 0, L + h, 0, 0, L + h + h / 2, h / 2,
            0, 0, 0, 0, 0, bb, -h, 0, bb, 0, 0, L, h, 0, bb, 0, 0, L, -h, 0, bb, h, 0, bb,
            -h / 2, 0, L + h, h / 2, 0, L + h, -h / 2, 0, L + h, h / 2, 0, L + h + h, -h / 2, 0, L + h + h, h / 2, 0,
            L + h + h};
        // Each axis's points once, its lines by index (an axis keeps its own colour).
        std::vector<double> all;
        all.swap(m_axisVertices);
        m_axisLines.clear();
        // Points per axis in the list above, two to a line: x has four lines and two for its
        // letter, so 12; y and z have three for theirs, so 14 each. These counts must follow any
        // change to the list.
        const int groups[3] = {12, 14, 14};
        for (int g = 0, first = 0; g < 3; first += groups[g], ++g)
        {
            const size_t start = m_axisVertices.size() / 3;
            for (int v = first; v < first + groups[g]; ++v)
            {
                const double* p = &all[3 * size_t(v)];
                size_t k = start;
                // The search begins at this axis's first point, so the origin, which all three
                // axes share, is stored once for each colour. Within the x axis the 12 points come
                // down to 9, and so do the 14 of y and of z.
                while (k < m_axisVertices.size() / 3 && !std::equal(p, p + 3, &m_axisVertices[3 * k]))
                    ++k;
                if (k == m_axisVertices.size() / 3)
                    m_axisVertices.insert(m_axisVertices.end(), p, p + 3);
                m_axisLines.push_back(static_cast<unsigned>(k));
            }
            m_axisGroupSize[g] = static_cast<int>(m_axisVertices.size() / 3 - start);
        }
        // GLU's disk of one loop drawn in lines: the rim, and the spokes from the centre.
        std::vector<float> s, c;
        CircleCache(kFrameDiskSlices, s, c);
        const float radius = static_cast<float>(L / 2);
        // The centre, then the rim (its last point is its first, as in GLU's circle).
        m_diskVertices = {0, 0, 0};
        m_diskLines.clear();
        for (int i = 0; i < kFrameDiskSlices; ++i)
        {
            m_diskVertices.insert(m_diskVertices.end(), {radius * s[i], radius * c[i], 0});
            // The remainder closes the rim: the last slice, 11, joins point 12 to point 1.
            m_diskLines.insert(m_diskLines.end(), {unsigned(1 + i), unsigned(1 + (i + 1) % kFrameDiskSlices)});
        }
        for (int i = 0; i < kFrameDiskSlices; ++i)
            m_diskLines.insert(m_diskLines.end(), {0u, unsigned(1 + i)});
    }
    const int axisCount = static_cast<int>(m_axisVertices.size() / 3);
    const int diskCount = static_cast<int>(m_diskVertices.size() / 3);
    // One full buffer sends all three, which keeps the parts of a frame in the same draw. The axes
    // fill first: at 27 points a frame, 2427 frames take 65529 of the 65536 places. Draw is used
    // rather than Flush so that the count of frames goes on.
    if (!m_axes.Fits(axisCount) || !m_disks.Fits(diskCount) || !m_lines.Fits(2))
        Draw();
    float *pos, *normal;
    m_axes.Append(axisCount, pos, normal);
    // The axes are lit with the normal the disk leaves, +z of the frame.
    const double up[3] = {0, 0, 1};
    float n[3];
    Turn(pose, up, n);
    // The x axis and its letter, then the y axis, then the z axis.
    for (int i = 0; i < axisCount; ++i)
    {
        Place(pose, &m_axisVertices[3 * size_t(i)], pos + 3 * i);
        normal[3 * i] = n[0];
        normal[3 * i + 1] = n[1];
        normal[3 * i + 2] = n[2];
    }
    static const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
    // Taken after Append, which has already moved the vertex count past this frame.
    const int start = m_axes.Vertices() - axisCount;
    m_axes.Colour(start, m_axisGroupSize[0], red);
    m_axes.Colour(start + m_axisGroupSize[0], m_axisGroupSize[1], green);
    m_axes.Colour(start + m_axisGroupSize[0] + m_axisGroupSize[1], m_axisGroupSize[2], blue);
    m_axes.Index(start, m_axisLines);
    const float own[4] = {r, g, b, 1.0f};
    m_disks.Append(diskCount, pos, normal);
    for (int i = 0; i < diskCount; ++i)
        Place(pose, &m_diskVertices[3 * size_t(i)], pos + 3 * i);
    m_disks.Colour(m_disks.Vertices() - diskCount, diskCount, own);
    m_disks.Index(m_disks.Vertices() - diskCount, m_diskLines);
    if (owner)
    {
        // The line to the owner, lit in the frame's colour, placed in the world.
        m_lines.Append(2, pos, normal);
        for (int k = 0; k < 3; ++k)
        {
            pos[k] = static_cast<float>(owner[k]);
            pos[3 + k] = static_cast<float>(pose.p[k]);
        }
        // The normal is +z of the world at both ends, not of the frame, since the line is not
        // drawn under the frame's rotation.
        for (int k = 0; k < 6; ++k)
            normal[k] = k % 3 == 2 ? 1.0f : 0.0f;
        m_lines.Colour(m_lines.Vertices() - 2, 2, own);
    }
    m_last[0] = r;
    m_last[1] = g;
    m_last[2] = b;
    ++m_count;
}

void FrameBatch::Draw()
{
    // Each added frame puts points into the axes, so empty axes mean that the other two buffers
    // are empty too.
    if (m_axes.Vertices() == 0)
        return;
    // The axes and owner lines take whatever lighting the caller has set; only the disks force it
    // off, and it comes back on only if it was on.
    const GLboolean lit = glIsEnabled(GL_LIGHTING);
    {
        ClientArrays arrays;
        glLineWidth(1);
        m_axes.Draw();
        glLineWidth(2);
        glDisable(GL_LIGHTING);
        m_disks.Draw();
        glLineWidth(1);
        if (lit)
            glEnable(GL_LIGHTING);
        m_lines.Draw();
    }
    // What the last frame drawn directly leaves current.
    glColor3f(m_last[0], m_last[1], m_last[2]);
    glNormal3f(0, 0, 1);
    m_axes.Clear();
    m_disks.Clear();
    m_lines.Clear();
}

void FrameBatch::Flush()
{
    // The count is cleared here and not in Draw, so it covers all frames since the last Flush,
    // including those drawn early for want of room.
    Draw();
    m_count = 0;
}

ShapeBatch::ShapeBatch()
{
    m_quads.mode = GL_QUADS;
    m_triangles.mode = GL_TRIANGLES;
}

void ShapeBatch::Colour(BatchBuffer& b, int n, const float* rgba)
{
    // Colours the last n vertices, so it has to follow the Append that made them.
    b.Colour(b.Vertices() - n, n, rgba);
}

void ShapeBatch::AddBox(const BatchPose& pose, double k, double x, double y, double z, const float* rgba)
{
    // Six faces of four corners. Flush also sets the count back to 0, so here Count() tells what
    // is waiting, not what the whole pass has added.
    if (!m_quads.Fits(24))
        Flush();
    double corners[6][4][3];
    BoxFaceCorners(-x / 2, x / 2, -y / 2, y / 2, -z / 2, z / 2, corners);
    float *pos, *normal;
    m_quads.Append(24, pos, normal);
    for (int f = 0; f < 6; ++f)
    {
        // GL turns a normal by the inverse transpose of the matrix: a scale k divides it.
        const double n[3] = {kBoxFaceNormals[f][0] / k, kBoxFaceNormals[f][1] / k, kBoxFaceNormals[f][2] / k};
        float turned[3];
        Turn(pose, n, turned);
        for (int c = 0; c < 4; ++c, pos += 3, normal += 3)
        {
            const double v[3] = {k * corners[f][c][0], k * corners[f][c][1], k * corners[f][c][2]};
            Place(pose, v, pos);
            std::copy(turned, turned + 3, normal);
        }
    }
    Colour(m_quads, 24, rgba);
    std::copy(rgba, rgba + 4, m_lastColour);
    // The last face drawn is the one facing -z. Its normal is stored unturned because GL applies
    // the matrix when a vertex is lit, not when the normal is set.
    std::copy(kBoxFaceNormals[5], kBoxFaceNormals[5] + 3, m_lastNormal);
    ++m_count;
}

void ShapeBatch::AddBand(const BatchPose& pose, double z0, double length, double radius, int slices,
                         const float* rgba)
{
    if (slices < 1)
        return;
    // Four corners per slice for the side, and three per slice for each of the two disks: 12
    // slices take 48 quad vertices and 72 triangle vertices.
    const int side = 4 * slices, disks = 2 * 3 * slices;
    if (!m_quads.Fits(side) || !m_triangles.Fits(disks))
        Flush();
    if (slices != m_bandSlices)
    {
        m_bandSlices = slices;
        CircleCache(slices, m_sin, m_cos);
    }
    const double z1 = z0 + length;
    float *pos, *normal;
    // The side: a quad between each pair of neighbouring slices, normals outward.
    m_quads.Append(side, pos, normal);
    for (int i = 0; i < slices; ++i)
    {
        // Each pair is a slice and an end, 0 for z0 and 1 for z1. The order goes up one edge and
        // down the next, which makes the quad counterclockwise seen from +z at neither end but
        // keeps one winding around the band.
        const int ends[4][2] = {{i, 0}, {i, 1}, {i + 1, 1}, {i + 1, 0}};
        for (const auto& e : ends)
        {
            const double s = m_sin[e[0]], c = m_cos[e[0]];
            // Sine goes to x and cosine to y, as in GLU's cylinder, so slice 0 lies on +y.
            const double v[3] = {radius * s, radius * c, e[1] ? z1 : z0};
            const double n[3] = {s, c, 0};
            Place(pose, v, pos);
            Turn(pose, n, normal);
            pos += 3;
            normal += 3;
        }
    }
    Colour(m_quads, side, rgba);
    // The two disks, one fan each about the centre; both face +z.
    m_triangles.Append(disks, pos, normal);
    const double up[3] = {0, 0, 1};
    float turnedUp[3];
    Turn(pose, up, turnedUp);
    for (const double z : {z0, z1})
        for (int i = 0; i < slices; ++i)
        {
            const double v[3][3] = {{0, 0, z},
                                    {radius * m_sin[i], radius * m_cos[i], z},
                                    {radius * m_sin[i + 1], radius * m_cos[i + 1], z}};
            for (const auto& p : v)
            {
                Place(pose, p, pos);
                std::copy(turnedUp, turnedUp + 3, normal);
                pos += 3;
                normal += 3;
            }
        }
    Colour(m_triangles, disks, rgba);
    std::copy(rgba, rgba + 4, m_lastColour);
    std::copy(up, up + 3, m_lastNormal);
    ++m_count;
}

void ShapeBatch::Flush()
{
    if (m_count == 0)
        return;
    {
        ClientArrays arrays;
        m_quads.Draw();
        m_triangles.Draw();
    }
    // Drawing from a colour or normal array leaves the current value undefined in GL, so both are
    // set again for whatever is drawn next.
    glColor4fv(m_lastColour);
    glNormal3fv(m_lastNormal);
    m_quads.Clear();
    m_triangles.Clear();
    m_count = 0;
}

ShapeBatchPause::ShapeBatchPause() : m_batch(GetShapeBatch())
{
    if (m_batch)
        m_batch->Flush();
    // With no current batch, GetShapeBatch() gives null and the object's shapes are drawn
    // directly. The pointer saved in m_batch, which may itself be null, comes back at the end.
    CurrentBatch<ShapeBatch>() = nullptr;
}

ShapeBatchPause::~ShapeBatchPause() { CurrentBatch<ShapeBatch>() = m_batch; }
