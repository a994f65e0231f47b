// The batch of the plain frames of one drawing pass. Tens of thousands of them,
// each drawn with its own matrix, line widths and lighting switched inside its
// list, cost a software GL a validation and a flush per change, which was most
// of a picture of a large model; here their vertices are placed on the CPU, a
// point that several lines of one colour share once (a software GL lights and
// places each vertex it is given), and the batch goes to GL in three indexed
// draws with its state set once. The lines are those the direct drawing makes
// (DrawLineAxes and GLU's disk of one loop) in the same order within each frame,
// so the picture is the direct drawing's but for rounding.
// Render mode only: selection keeps naming each object one at a time.
#pragma once

#include <vector>

#include "platform/no_copy.h"

// A place: a position and a rotation matrix (row-major, columns are the axes).
struct BatchPose
{
    double p[3];
    double r[9];
    // From a translation and a rotation given as angle (degrees) about an axis,
    // as glTranslated then glRotated would apply them.
    static BatchPose FromAxisAngle(const double* p, double angleDeg, double ax, double ay, double az);
};

// Vertices of one kind of primitive with the state they are drawn in, at most
// kChunk of them: the owner draws it before it would overflow.
class BatchBuffer
{
public:
    static constexpr int kChunk = 1 << 16;
    // Room for n more vertices: pointers to write positions and normals (when the
    // buffer has them) into; their colour is given by Colour().
    void Append(int n, float*& pos, float*& normal);
    // The colour of n vertices from vertex first. While all are alike the
    // buffer is drawn in that colour as the current one, without a colour array.
    void Colour(int first, int n, const float* rgba);
    int Vertices() const { return m_vertices; }
    // Lines or faces over the last vertices appended: `pattern` counts from `first`.
    // A buffer given indices is drawn by them, each shared vertex lit and placed once.
    void Index(int first, const std::vector<unsigned>& pattern);
    bool Fits(int n) const { return m_vertices + n <= kChunk; }
    bool withNormals = true;
    unsigned int mode = 0;
    void Draw();
    void Clear();

private:
    std::vector<float> m_pos, m_normal, m_colour;
    std::vector<unsigned> m_index;
    float m_uniform[4] = {0, 0, 0, 0};
    bool m_allAlike = true;
    int m_vertices = 0;
};

// Frames drawn as TVisibleCoord draws them: lit axes and letters of width 1 in
// red, green and blue, then the unlit disk of width 2 in the frame's colour,
// then the lit line from the owner's origin (when given) in that colour.
class FrameBatch
{
public:
    FrameBatch();
    void Add(const BatchPose& pose, double length, float r, float g, float b, const double* owner);
    void Flush();
    int Count() const { return m_count; }

private:
    void Draw();
    BatchBuffer m_axes, m_disks, m_lines;
    double m_templateLength = -1;
    std::vector<double> m_axisVertices, m_diskVertices;
    std::vector<unsigned> m_axisLines, m_diskLines;
    int m_axisGroupSize[3] = {0, 0, 0};
    float m_last[3] = {0, 0, 0};
    int m_count = 0;
};


// The plain opaque boxes and hinge symbols of one drawing pass. Drawn one by one,
// each with its own matrix and list, tens of thousands of them cost a software GL
// a draw's setup each, most of a large model's picture; here their vertices are
// placed and their normals turned on the CPU as their matrices would (a box's
// margin scale shortens its normals as glScaled does) and the batch goes to GL in
// a few array draws. The faces are those the direct drawing makes (DrawBoxShape;
// GLU's band cylinder and its two one-ring disks, both facing +z) in the same
// order within each object; opaque objects only, so the order between objects,
// which the depth test settles, is all that changes. Render mode only.
class ShapeBatch
{
public:
    ShapeBatch();
    // A box centred at the pose, x by y by z, scaled by k about its centre.
    void AddBox(const BatchPose& pose, double k, double x, double y, double z, const float* rgba);
    // A filled band cylinder of `slices` along +z from z0 to z0 + length, with its end disks.
    void AddBand(const BatchPose& pose, double z0, double length, double radius, int slices, const float* rgba);
    // Draws what was added, leaving the colour and normal the last object drawn directly would.
    void Flush();
    int Count() const { return m_count; }

private:
    void Colour(BatchBuffer& b, int n, const float* rgba);
    BatchBuffer m_quads, m_triangles;
    int m_bandSlices = -1;
    std::vector<float> m_sin, m_cos;
    float m_lastColour[4] = {0, 0, 0, 1};
    float m_lastNormal[3] = {0, 0, 1};
    int m_count = 0;
};

// The batch of each kind that the drawing pass under way collects into (none
// outside one, nor while an object draws itself directly). GUI thread.
template <class Batch> Batch*& CurrentBatch()
{
    static Batch* current = nullptr;
    return current;
}
inline FrameBatch* GetFrameBatch() { return CurrentBatch<FrameBatch>(); }
inline ShapeBatch* GetShapeBatch() { return CurrentBatch<ShapeBatch>(); }

// Sets a batch for the objects drawn in its lifetime; flushes it at the end.
template <class Batch> class BatchScope : NoCopy
{
public:
    explicit BatchScope(Batch* batch) : m_batch(batch), m_previous(CurrentBatch<Batch>())
    {
        CurrentBatch<Batch>() = batch;
    }
    ~BatchScope()
    {
        CurrentBatch<Batch>() = m_previous;
        if (m_batch)
            m_batch->Flush();
    }

private:
    Batch* m_batch;
    Batch* m_previous;
};
using FrameBatchScope = BatchScope<FrameBatch>;
using ShapeBatchScope = BatchScope<ShapeBatch>;

// Around an object drawn directly while a batch is under way: what was batched is
// drawn first, so the order of the objects is kept, and nothing the object draws
// under its own matrices is taken into the batch.
class ShapeBatchPause : NoCopy
{
public:
    ShapeBatchPause();
    ~ShapeBatchPause();

private:
    ShapeBatch* m_batch;
};
