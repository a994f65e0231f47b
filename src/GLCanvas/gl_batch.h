// Batches of the plain frames and joint symbols of one drawing pass. Tens of
// thousands of them, each drawn with its own matrix and state changes, cost a
// software GL a validation and a flush per object, which is most of a picture of
// a large model; here their vertices are placed on the CPU and each batch goes
// to GL in a few array draws with its state set once. The shapes are the same
// vertices and primitives that the direct drawing makes (gl_primitives and
// GLU's disk and cylinder), so the picture differs from it only by rounding.
// Render mode only: selection keeps naming each object one at a time.
#pragma once

#include <array>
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

// Frames drawn as TVisibleCoord draws them: lit axes and letters of width 1 in
// red, green and blue, then the unlit disk of width 2 in the frame's colour,
// then the lit line from the owner's origin (when given) in that colour. Each
// frame keeps its parts in that order.
class FrameBatch
{
public:
    void Add(const BatchPose& pose, double length, float r, float g, float b, const double* owner);
    void Flush();
    bool Empty() const { return m_count == 0; }
    int Count() const { return m_count; }

private:
    std::vector<float> m_axisPos, m_axisNormal, m_axisColour;
    std::vector<float> m_diskPos, m_diskColour;
    std::vector<float> m_linePos, m_lineColour;
    float m_last[3] = {0, 0, 0};
    int m_count = 0;
};

// Joint symbols made of filled cylinders (a hinge's), lit, each in its colour.
class CylinderSymbolBatch
{
public:
    // A cylinder along +z from z0 to z0 + length of the given radius with both
    // caps, as DrawSolidCylinder(length, radius, radius, slices, stacks, false)
    // draws it after a translation to (0, 0, z0).
    void Add(const BatchPose& pose, double z0, double length, double radius, int slices, int stacks,
             const float* rgba);
    void Flush();
    bool Empty() const { return m_count == 0; }
    int Count() const { return m_count; }

private:
    void Strip(const BatchPose& pose, const float* c, const std::array<double, 3>* pts, const double* normal,
               const std::array<double, 3>* normals, int n, bool fan);
    std::vector<float> m_pos, m_normal, m_colour;
    std::vector<int> m_stripFirst, m_stripCount, m_fanFirst, m_fanCount;
    float m_last[4] = {0, 0, 0, 1};
    int m_count = 0;
};

// The batches that the drawing pass under way collects into (none outside one).
FrameBatch* GetFrameBatch();
CylinderSymbolBatch* GetSymbolBatch();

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

class SymbolBatchScope
{
public:
    explicit SymbolBatchScope(CylinderSymbolBatch* batch);
    ~SymbolBatchScope();
    SymbolBatchScope(const SymbolBatchScope&) = delete;
    SymbolBatchScope& operator=(const SymbolBatchScope&) = delete;

private:
    CylinderSymbolBatch* m_batch;
    CylinderSymbolBatch* m_previous;
};
