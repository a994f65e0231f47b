// The batch of the plain frames of one drawing pass. Tens of thousands of them,
// each drawn with its own matrix, line widths and lighting switched inside its
// list, cost a software GL a validation and a flush per change, which was most
// of a picture of a large model; here their vertices are placed on the CPU and
// the batch goes to GL in three array draws with its state set once. The lines
// are those the direct drawing makes (DrawLineAxes and GLU's disk of one loop)
// in the same order within each frame, so the picture is the direct drawing's
// but for rounding. Joint symbols are not batched: a hinge's filled cylinder
// costs its vertices, which a list already keeps, not state changes.
// Render mode only: selection keeps naming each object one at a time.
#pragma once

#include <vector>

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
    bool Fits(int n) const { return m_vertices + n <= kChunk; }
    bool withNormals = true;
    unsigned int mode = 0;
    void Draw();
    void Clear();

private:
    std::vector<float> m_pos, m_normal, m_colour;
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
    float m_last[3] = {0, 0, 0};
    int m_count = 0;
};

// The batches that the drawing pass under way collects into (none outside one).
FrameBatch* GetFrameBatch();

// Sets a batch for the objects drawn in its lifetime; flushes it at the end.
class FrameBatchScope
{
public:
    explicit FrameBatchScope(FrameBatch* batch);
    ~FrameBatchScope();
    FrameBatchScope(const FrameBatchScope&) = delete;
    FrameBatchScope& operator=(const FrameBatchScope&) = delete;

private:
    FrameBatch* m_batch;
    FrameBatch* m_previous;
};
