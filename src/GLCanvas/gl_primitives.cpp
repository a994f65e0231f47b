/*
 * Draws the basic shapes, arrows, axes, manipulator handles and grids with immediate-mode GL and
 * GLU quadrics. Thin wrappers fix the filled and textured flags and pass on to one general drawer
 * per shape. Cylinders and capsules share DrawTube, which like the sphere and ellipsoid runs
 * inside DrawQuadric for its quadric and matrix. DrawArrow sets a thickness shared through a file
 * variable, which GetArrowDimensions reads and which goes back to 1 afterwards. The box corners
 * and normals also serve the shape batch, so their face order must stay in step.
 */
#include "GLCanvas/gl_primitives.h"
#include "math/math_constants.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kCapsuleSegments = 4 * kCapsuleStripQuality;  // 12 around the axis
constexpr double kMaxHeadLength = 0.05;
constexpr double kMinShaftRadius = 0.0005;
constexpr double kMaxShaftRadius = 0.004;
constexpr double kGridLineWidth = 1.0;
constexpr double kGridBorderWidth = 2.0;

// Scales head and shaft of the arrow being drawn; DrawArrow sets it for one arrow.
double g_arrowThickness = 1.0;

// A quadric that lives for one drawer call.
class Quadric
{
public:
    Quadric() : q_(gluNewQuadric()) {}
    ~Quadric()
    {
        if (q_)
            gluDeleteQuadric(q_);
    }
    Quadric(const Quadric&) = delete;
    Quadric& operator=(const Quadric&) = delete;

    explicit operator bool() const { return q_ != nullptr; }
    GLUquadric* get() const { return q_; }

    void SetStyle(bool filled, bool textured)
    {
        // Texture needs surfaces, so `textured` alone also fills. The wire style keeps the
        // quadric's default normals.
        if (filled || textured)
        {
            gluQuadricDrawStyle(q_, GLU_FILL);
            gluQuadricNormals(q_, GLU_SMOOTH);
        }
        else
            gluQuadricDrawStyle(q_, GLU_LINE);
        if (textured)
            gluQuadricTexture(q_, GL_TRUE);
    }

private:
    GLUquadric* q_;
};

// Draws with a quadric of the style, inside a matrix of its own; nothing when GLU gives none.
template <class Draw> void DrawQuadric(bool filled, bool textured, Draw draw)
{
    Quadric q;
    if (!q)
        return;
    // The matrix is saved around the callback, so a drawer may translate or scale freely without
    // undoing it.
    glPushMatrix();
    q.SetStyle(filled, textured);
    draw(q.get());
    glPopMatrix();
}

// A plain shape takes the fixed few subdivisions; GLU refuses zero subdivisions, so zero
// (or fewer) takes the shared defaults instead.
void TakeSubdivisions(bool plain, int& slices, int& stacks)
{
    if (plain)
    {
        slices = kPlainSlices;
        stacks = kPlainStacks;
    }
    if (slices <= 0)
        slices = kDefaultSlices;
    if (stacks <= 0)
        stacks = kDefaultStacks;
}

// A tube of `length` along z from radius `base` to `top`; unless plain, cap(q, r, slices, stacks)
// closes it at each end, in that end's frame.
template <class Cap>
void DrawTube(double length, double base, double top, int slices, int stacks, bool filled, bool textured, bool plain,
              Cap cap)
{
    TakeSubdivisions(plain, slices, stacks);
    // GLU draws the cylinder from z = 0 upward, so the first cap needs no move and the second one
    // is shifted by the length. The shift is undone by DrawQuadric's glPopMatrix.
    DrawQuadric(filled, textured, [&](GLUquadric* q) {
        gluCylinder(q, base, top, length, slices, stacks);
        if (plain)
            return;
        cap(q, base, slices, stacks);
        glTranslated(0, 0, length);
        cap(q, top, slices, stacks);
    });
}

void Line(double x0, double y0, double z0, double x1, double y1, double z1)
{
    glBegin(GL_LINES);
    glVertex3d(x0, y0, z0);
    glVertex3d(x1, y1, z1);
    glEnd();
}

// Rounding can push a ratio such as z / f a little past 1, where acos and asin return NaN.
double Clamp1(double v) { return std::max(-1.0, std::min(1.0, v)); }

void SetColour(bool colour, float r, float g, float b)
{
    // With `colour` off, the colour the caller has set is kept for the whole drawing.
    if (colour)
        glColor3f(r, g, b);
}

// Letters of the three axes, placed just past each axis end.
void DrawLetterX(double L, double h)
{
    // Two crossing diagonals in the xz plane, h wide and h high.
    glPushMatrix();
    glTranslated(L + h, 0, 0);
    Line(0, 0, 0, h, 0, h);
    Line(0, 0, h, h, 0, 0);
    glPopMatrix();
}

void DrawLetterY(double L, double h)
{
    // A stem down from the centre and two arms up, in the yz plane.
    glPushMatrix();
    glTranslated(0, L + h, 0);
    Line(0, 0, 0, 0, 0, -h);
    Line(0, 0, 0, 0, -h / 2, h / 2);
    Line(0, 0, 0, 0, h / 2, h / 2);
    glPopMatrix();
}

void DrawLetterZ(double L, double h)
{
    // The bottom bar, the diagonal and the top bar, in the xz plane.
    glPushMatrix();
    glTranslated(0, 0, L + h);
    Line(-h / 2, 0, 0, h / 2, 0, 0);
    Line(-h / 2, 0, 0, h / 2, 0, h);
    Line(-h / 2, 0, h, h / 2, 0, h);
    glPopMatrix();
}

void DrawGridLines(const float* c, int n, const double border[8][3])
{
    glLineWidth(static_cast<GLfloat>(kGridLineWidth));
    // The patch goes first at the thin width, then the border over it. The border width is still
    // set on return, and the grid drawers use it for their two centre lines.
    DrawGridPatch(c, n);
    glLineWidth(static_cast<GLfloat>(kGridBorderWidth));
    // The eight points are taken in pairs, giving the four edges of the square.
    for (int i = 0; i < 8; i += 2)
        Line(border[i][0], border[i][1], border[i][2], border[i + 1][0], border[i + 1][1],
             border[i + 1][2]);
}

} // namespace

void DrawConvexFaces(const double* planes, unsigned int planeCount, const double* points,
                     unsigned int /*pointCount*/, const unsigned int* polygons)
{
    if (planeCount == 0 || !planes || !points || !polygons)
        return;
    // The list holds, for each face, a count followed by that many point indices: 4, 0, 1, 2, 3 is
    // one four-sided face, and the next number is the count of the next face.
    const unsigned int* p = polygons;
    for (unsigned int f = 0; f < planeCount; ++f)
    {
        const unsigned int count = *p++;
        glBegin(GL_POLYGON);
        // Each plane takes four numbers and its first three are the face normal, hence the step of
        // 4.
        glNormal3dv(planes + 4 * f);
        for (unsigned int k = 0; k < count; ++k)
            glVertex3dv(points + 3 * p[k]);
        glEnd();
        // Has to skip exactly the indices just used, or the next count would be read from the
        // wrong place.
        p += count;
    }
}

// --- Sphere --------------------------------------------------------------------

void DrawSphereShape(double radius, int slices, int stacks, bool filled, bool textured)
{
    // Zero asks for the shared default; GLU would draw nothing with it.
    if (slices == 0)
        slices = kDefaultSlices;
    if (stacks == 0)
        stacks = kDefaultStacks;
    DrawQuadric(filled, textured, [&](GLUquadric* q) { gluSphere(q, radius, slices, stacks); });
}

void DrawSolidSphere(double r, int sl, int st) { DrawSphereShape(r, sl, st, true, false); }
void DrawTexturedSphere(double r, int sl, int st) { DrawSphereShape(r, sl, st, true, true); }
void DrawWireSphere(double r, int sl, int st) { DrawSphereShape(r, sl, st, false, false); }

// --- Cylinder ------------------------------------------------------------------

void DrawCylinderShape(double length, double base, double top, int slices, int stacks, bool filled,
                       bool textured, bool plain)
{
    DrawTube(length, base, top, slices, stacks, filled, textured, plain, [](GLUquadric* q, double r, int sl, int) {
        // An end of radius 0 is the tip of a cone and has no disk to close it.
        if (r != 0)
            gluDisk(q, 0, r, sl, kDiskLoops);
    });
}

void DrawSolidCylinderBand(double length, double radius, int slices)
{
    Quadric q;
    if (!q)
        return;
    // One stack and one loop, with both disks facing +z. ShapeBatch::AddBand builds the same faces
    // on the CPU, so a change to either has to be made in the other.
    glPushMatrix();
    q.SetStyle(true, false);
    gluCylinder(q.get(), radius, radius, length, slices, 1);
    gluDisk(q.get(), 0, radius, slices, 1);
    glTranslated(0, 0, length);
    gluDisk(q.get(), 0, radius, slices, 1);
    glPopMatrix();
}

void DrawSolidCylinder(double l, double b, double t, int sl, int st, bool plain)
{
    DrawCylinderShape(l, b, t, sl, st, true, false, plain);
}
void DrawTexturedCylinder(double l, double b, double t, int sl, int st, bool plain)
{
    DrawCylinderShape(l, b, t, sl, st, true, true, plain);
}
void DrawWireCylinder(double l, double b, double t, int sl, int st, bool plain)
{
    DrawCylinderShape(l, b, t, sl, st, false, false, plain);
}

// --- Ellipsoid -----------------------------------------------------------------

void DrawEllipsoidShape(double sz, double sx, double sy, int slices, int stacks, bool filled,
                        bool textured)
{
    if (slices == 0)
        slices = kDefaultSlices;
    if (stacks == 0)
        stacks = kDefaultStacks;
    DrawQuadric(filled, textured, [&](GLUquadric* q) {
        glEnable(GL_NORMALIZE);  // the scale would otherwise stretch the normals
        // The parameters give the z size first, while glScaled wants x, y, z. They are radii,
        // since the sphere being scaled has radius 1.
        glScaled(sx, sy, sz);
        gluSphere(q, 1.0, slices, stacks);
        glDisable(GL_NORMALIZE);
    });
}

void DrawSolidEllipsoid(double sz, double sx, double sy, int sl, int st)
{
    DrawEllipsoidShape(sz, sx, sy, sl, st, true, false);
}
void DrawTexturedEllipsoid(double sz, double sx, double sy, int sl, int st)
{
    DrawEllipsoidShape(sz, sx, sy, sl, st, true, true);
}
void DrawWireEllipsoid(double sz, double sx, double sy, int sl, int st)
{
    DrawEllipsoidShape(sz, sx, sy, sl, st, false, false);
}

// --- Capsule -------------------------------------------------------------------

void DrawCapsuleShape(double length, double radius, int slices, int stacks, bool filled,
                      bool textured, bool plain)
{
    // Each end is closed by a whole sphere of the tube's radius, half of it hidden inside the
    // tube. The capsule therefore runs from -radius to length + radius along z.
    DrawTube(length, radius, radius, slices, stacks, filled, textured, plain,
             [](GLUquadric* q, double r, int sl, int st) { gluSphere(q, r, sl, st); });
}

void DrawCapsuleStrips(double L, double r)
{
    // The same step serves around the axis and up the caps. With 12 segments it is 30 degrees, so
    // three bands of a cap go from 0 to 90 and end exactly at the pole; the segment count being
    // four times the band count ensures this.
    const int n = kCapsuleSegments;
    const double a = 2.0 * kPi / n;
    const double ca = std::cos(a), sa = std::sin(a);
    const double h = L / 2.0;

    // Side: angles advanced by rotating the (cos, sin) pair.
    glBegin(GL_TRIANGLE_STRIP);
    double c = 1.0, s = 0.0;
    // One step more than the segments, so that the last pair falls on the first and closes the
    // strip.
    for (int i = 0; i <= n; ++i)
    {
        glNormal3d(c, s, 0);
        glVertex3d(r * c, r * s, h);
        glNormal3d(c, s, 0);
        glVertex3d(r * c, r * s, -h);
        // The new cosine waits in c2 because the sine on the next line still needs the old one.
        const double c2 = c * ca - s * sa;
        s = s * ca + c * sa;
        c = c2;
    }
    glEnd();

    // Caps: bands from the equator toward each pole; in every pair the vertex
    // with the larger z comes first so both caps wind outward.
    for (int cap = 0; cap < 2; ++cap)
    {
        // The same loops make both caps; the sign mirrors the elevation and puts the centre at z =
        // h or -h, as this capsule is centred on the origin.
        const double sign = cap == 0 ? 1.0 : -1.0;
        const double cz = sign * h;
        for (int j = 0; j < kCapsuleStripQuality; ++j)
        {
            double e0 = sign * j * a;        // elevation nearer the equator
            double e1 = sign * (j + 1) * a;  // elevation nearer the pole
            // For the upper cap the pole side is the higher one, for the lower cap the equator
            // side. In the first band of 30 degrees that gives 30 and 0 above, but 0 and -30
            // below.
            const double eHigh = std::max(e0, e1), eLow = std::min(e0, e1);
            const double ch = std::cos(eHigh), sh = std::sin(eHigh);
            const double cl = std::cos(eLow), sl = std::sin(eLow);
            glBegin(GL_TRIANGLE_STRIP);
            // Each band starts again at angle 0, which also keeps the rounding of the repeated
            // rotation from building up between bands.
            c = 1.0;
            s = 0.0;
            for (int i = 0; i <= n; ++i)
            {
                // On a sphere the normal is the offset from the cap's centre divided by r, so the
                // same products serve for both.
                glNormal3d(ch * c, ch * s, sh);
                glVertex3d(r * ch * c, r * ch * s, cz + r * sh);
                glNormal3d(cl * c, cl * s, sl);
                glVertex3d(r * cl * c, r * cl * s, cz + r * sl);
                const double c2 = c * ca - s * sa;
                s = s * ca + c * sa;
                c = c2;
            }
            glEnd();
        }
    }
}

void DrawCylinderBands(int m, int k, double L, double r, bool filled, bool textured)
{
    // Both counts are divisors below, so fewer than one band or one step draws nothing.
    if (m < 1 || k < 1)
        return;
    for (int i = 0; i < m; ++i)
    {
        // Bands go from the top down, about the middle of the axis. For L = 4 and two bands they
        // are 2 to 0 and 0 to -2.
        const double zUp = L / 2.0 - i * L / m;
        const double zLow = L / 2.0 - (i + 1) * L / m;
        // Vertices alternate between the upper and lower edge: filled they make a strip, while as
        // a line loop they zigzag between the two edges.
        glBegin(filled ? GL_TRIANGLE_STRIP : GL_LINE_LOOP);
        for (int j = 0; j <= k; ++j)
        {
            const double t = 2.0 * kPi * j / k;
            const double c = std::cos(t), s = std::sin(t);
            glNormal3d(c, s, 0);
            // The texture wraps once around the axis and runs once from top to bottom over all
            // bands together.
            if (textured)
                glTexCoord2d(double(j) / k, double(i) / m);
            glVertex3d(r * c, r * s, zUp);
            glNormal3d(c, s, 0);
            if (textured)
                glTexCoord2d(double(j) / k, double(i + 1) / m);
            glVertex3d(r * c, r * s, zLow);
        }
        glEnd();
    }
}

void DrawSphereBands(double r, bool filled, bool half, int s, int t)
{
    // Fewer than three steps cannot enclose anything, so the shared defaults take over, for each
    // count separately.
    if (s < 3)
        s = kDefaultSlices;
    if (t < 3)
        t = kDefaultStacks;
    // Halving the step keeps the number of steps but ends at half a turn. The sine of the angle is
    // then never negative, which leaves the half with x of 0 or more.
    double c = 2.0 * kPi / s;
    if (half)
        c /= 2.0;
    const double p = kPi / t;
    // The arguments are step numbers, not angles: `ti` around the y axis and `pi` down from the
    // pole at +y. The points lie on a unit sphere, which the scale below brings to radius r.
    auto vertex = [&](int ti, int pi) {
        const double th = ti * c, ph = pi * p;
        glVertex3d(std::sin(th) * std::sin(ph), std::cos(ph), std::cos(th) * std::sin(ph));
    };
    glPushMatrix();
    glScaled(r, r, r);
    glBegin(GL_TRIANGLE_FAN);
    glVertex3d(0, 1, 0);
    for (int ti = 0; ti <= s; ti += 4)
        vertex(ti, 1);
    glEnd();
    // The fan at the lower pole runs the angle backwards, so that it winds outward as the upper
    // one does.
    glBegin(GL_TRIANGLE_FAN);
    glVertex3d(0, -1, 0);
    for (int ti = s; ti >= 0; ti -= 4)
        vertex(ti, t - 1);
    glEnd();
    // The fans cover the first and last ring gap, so the bands run from ring 1 to ring t - 1. With
    // t = 8 that makes six bands.
    for (int i = 1; i <= t - 2; ++i)
    {
        glBegin(filled ? GL_QUAD_STRIP : GL_LINE_LOOP);
        for (int ti = 0; ti <= s; ++ti)
        {
            vertex(ti, i);
            vertex(ti, i + 1);
        }
        glEnd();
    }
    glPopMatrix();
}

void DrawCapsuleBands(double L, double r, int slices, int stacks, bool filled)
{
    glPushMatrix();
    // The bands are centred on the origin, so half the length up makes the side run from 0 to L.
    glTranslated(0, 0, L / 2.0);
    DrawCylinderBands(slices, stacks, L, r, filled, false);
    glPopMatrix();

    glPushMatrix();
    // The half sphere bulges toward +x. Turning by 90 degrees about y sends that to -z, for the
    // end at 0; the -90 degrees further down send it to +z, for the end at L.
    glRotated(90, 0, 1, 0);
    DrawSphereBands(r, filled, true, slices, stacks);
    glPopMatrix();

    glPushMatrix();
    glTranslated(0, 0, L);
    glRotated(-90, 0, 1, 0);
    DrawSphereBands(r, filled, true, slices, stacks);
    glPopMatrix();
}

void DrawSolidCapsule(double length, double radius) { DrawCapsuleStrips(length, radius); }
void DrawTexturedCapsule(double length, double radius, int slices, int stacks, bool plain)
{
    DrawCapsuleShape(length, radius, slices, stacks, true, true, plain);
}
void DrawWireCapsule(double length, double radius, int slices, int stacks)
{
    DrawCapsuleBands(length, radius, slices, stacks, false);
}

// --- Box -----------------------------------------------------------------------

const double kBoxFaceNormals[6][3] = {{-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

void BoxFaceCorners(double x0, double x1, double y0, double y1, double z0, double z1, double corners[6][4][3])
{
    // Limits given in reverse are put in order, as otherwise the faces would turn inside out
    // against the fixed normals.
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    if (z0 > z1)
        std::swap(z0, z1);
    // Corners 0 to 3 lie at x0 and 4 to 7 at x1, each four in the same order of y and z.
    const double q[8][3] = {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0},
                            {x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}};
    // The faces follow the order of kBoxFaceNormals, -x, +y, +x, -y, +z, -z, and each is
    // counterclockwise seen from outside. Face 4, for one, takes corners 5, 6, 2, 1, all at z1.
    static const int faces[6][4] = {{0, 1, 2, 3}, {3, 2, 6, 7}, {7, 6, 5, 4},
                                    {4, 5, 1, 0}, {5, 6, 2, 1}, {7, 4, 0, 3}};
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 3; ++i)
                corners[f][k][i] = q[faces[f][k]][i];
}

void DrawBoxShape(double x0, double x1, double y0, double y1, double z0, double z1, GLenum primitive,
                  bool textured, double t)
{
    double corners[6][4][3];
    BoxFaceCorners(x0, x1, y0, y1, z0, z1, corners);
    // `t` is the texture coordinate at the far edges: under repeat wrapping, t = 3 shows the image
    // three times along each edge.
    const double tex[4][2] = {{0, 0}, {t, 0}, {t, t}, {0, t}};
    for (int f = 0; f < 6; ++f)
    {
        // Each face has its own begin and end, so that GL_LINE_LOOP closes around one face at a
        // time.
        glBegin(primitive);
        glNormal3dv(kBoxFaceNormals[f]);
        for (int k = 0; k < 4; ++k)
        {
            if (textured)
                glTexCoord2dv(tex[k]);
            glVertex3dv(corners[f][k]);
        }
        glEnd();
    }
}

void DrawWireCube(double e) { DrawBoxShape(-e / 2, e / 2, -e / 2, e / 2, -e / 2, e / 2, GL_LINE_LOOP, false, 1); }
void DrawSolidCube(double e) { DrawBoxShape(-e / 2, e / 2, -e / 2, e / 2, -e / 2, e / 2, GL_QUADS, false, 1); }
void DrawTexturedCube(double e, double t)
{
    DrawBoxShape(-e / 2, e / 2, -e / 2, e / 2, -e / 2, e / 2, GL_QUADS, true, t);
}
void DrawWireBox(double x, double y, double z)
{
    DrawBoxShape(-x / 2, x / 2, -y / 2, y / 2, -z / 2, z / 2, GL_LINE_LOOP, false, 1);
}
void DrawSolidBox(double x, double y, double z)
{
    DrawBoxShape(-x / 2, x / 2, -y / 2, y / 2, -z / 2, z / 2, GL_QUADS, false, 1);
}
void DrawTexturedBox(double x, double y, double z, double t)
{
    DrawBoxShape(-x / 2, x / 2, -y / 2, y / 2, -z / 2, z / 2, GL_QUADS, true, t);
}

// --- Torus ---------------------------------------------------------------------

void DrawTorusShape(double r, double R, int k, int m, GLenum primitive, bool textured)
{
    // `r` is the tube's radius and `R` the ring's, with k sides around the tube and m steps around
    // the ring. Both counts are divisors, so less than 1 draws nothing.
    if (k < 1 || m < 1)
        return;
    // `th` goes around the ring and `ph` around the tube. With r = 1, R = 3 and both angles 0 the
    // point is (4, 0, 0) and its normal (1, 0, 0).
    auto emit = [&](double th, double ph) {
        const double ct = std::cos(th), st = std::sin(th), cp = std::cos(ph), sp = std::sin(ph);
        glNormal3d(ct * cp, -st * cp, sp);
        glVertex3d(ct * (R + r * cp), -st * (R + r * cp), r * sp);
    };
    static const double tex[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < m; ++i)
    {
        const double t0 = 2.0 * kPi * i / m, t1 = 2.0 * kPi * (i + 1) / m;
        for (int j = 0; j < k; ++j)
        {
            const double p0 = 2.0 * kPi * j / k, p1 = 2.0 * kPi * (j + 1) / k;
            // The minus sign in emit makes the ring run clockwise seen from +z. This corner order
            // allows for it, so the cells come out counterclockwise from outside.
            const double cell[4][2] = {{t0, p1}, {t1, p1}, {t1, p0}, {t0, p0}};
            glBegin(primitive);
            for (int v = 0; v < 4; ++v)
            {
                if (textured)
                    glTexCoord2dv(tex[v]);
                emit(cell[v][0], cell[v][1]);
            }
            glEnd();
        }
    }
}

void DrawSolidTorus(double tubeRadius, double ringRadius)
{
    DrawTorusShape(tubeRadius, ringRadius, kTorusSides, kTorusRings, GL_QUADS, false);
}

// --- Arrows and axes -------------------------------------------------------------

void GetArrowDimensions(double L, double& headLength, double& shaftRadius)
{
    // The head is a fifth of the arrow up to a length of 0.25 and stays at 0.05 from there on. For
    // L = 0.1 it is 0.02.
    headLength = std::min(L / 5.0, kMaxHeadLength);
    // A thickness of 0 counts as unset and leaves the sizes unscaled.
    if (g_arrowThickness != 0)
        headLength *= g_arrowThickness;
    // The radius follows the length between two limits: L = 0.36 reaches the upper one, 0.004, and
    // L = 0.045 the lower one, 0.0005.
    shaftRadius = std::max(kMinShaftRadius, std::min(kMaxShaftRadius, L / 90.0));
    if (g_arrowThickness != 0)
        shaftRadius *= g_arrowThickness;
}

void DrawArrowShape(double L, bool filled, bool head)
{
    double c = 0, w = 0;
    GetArrowDimensions(L, c, w);
    // The shaft stops where the head begins, so the whole arrow is L long. For L = 1 at thickness
    // 1 the shaft is 0.95, and the head a cone of base radius 5 * 0.004 = 0.02.
    const double e = head ? L - c : L;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // The head's translation stays inside this call.
    glPushMatrix();
    if (filled)
        DrawSolidCylinder(e, w, w, kDefaultSlices, kDefaultStacks, true);
    else
        DrawWireCylinder(e, w, w, kDefaultSlices, kDefaultStacks, true);
    if (head)
    {
        glTranslated(0, 0, e);
        if (filled)
            DrawSolidCylinder(c, 5 * w, 0, kDefaultSlices, kDefaultStacks, true);
        else
            DrawWireCylinder(c, 5 * w, 0, kDefaultSlices, kDefaultStacks, true);
    }
    glPopMatrix();
    glPopAttrib();
}

void DrawArrow(double x, double y, double z, bool filled, bool head, double thickness)
{
    // asin below reaches only directions with x of 0 or more. For a negative x, y is mirrored here
    // and the tilt is negated further down, which together land on the right side.
    if (x < 0)
        y = -y;
    const double f = std::sqrt(x * x + y * y + z * z);
    // Too short an arrow returns before the shared thickness or the matrix has been touched.
    if (f < kArrowMinLength)
        return;
    const double alpha = std::acos(Clamp1(z / f));
    double beta = 0;
    // Along +z the sine is 0 and any turn about z would do, so beta stays 0 and the division is
    // avoided.
    if (std::sin(alpha) != 0)
        beta = std::asin(-Clamp1(y / (f * std::sin(alpha))));
    double l = alpha * kRadToDeg;
    if (x != 0)
        l *= x > 0 ? 1.0 : -1.0;
    g_arrowThickness = thickness;
    glPushMatrix();
    // GL applies the later rotation first: the arrow along +z is tilted about x, then turned about
    // z. For (-1, 1, 0), beta is 45 and l is -90; the tilt sends +z to +y, and the turn of 45
    // sends that to (-0.71, 0.71, 0).
    glRotated(90.0 - beta * kRadToDeg, 0, 0, 1);
    glRotated(l, 1, 0, 0);
    DrawArrowShape(f, filled, head);
    glPopMatrix();
    // Back to 1 so that DrawArrowShape and GetArrowDimensions, called on their own, work at normal
    // thickness.
    g_arrowThickness = 1.0;
}

void DrawAxisLetters(double L, bool colour)
{
    const double h = 0.05 * L;
    SetColour(colour, 1, 0, 0);
    DrawLetterX(L, h);
    SetColour(colour, 0, 1, 0);
    DrawLetterY(L, h);
    SetColour(colour, 0, 0, 1);
    DrawLetterZ(L, h);
}

void DrawLineAxes(double L, bool colour)
{
    // FrameBatch::Add holds these same lines and the letters as a table, in this order. A line
    // changed or added here has to be changed there too, with its point counts.
    const double h = 0.05 * L;
    const double b = 0.9 * L;
    SetColour(colour, 1, 0, 0);
    Line(0, 0, 0, b, 0, 0);
    Line(b, 0, h, L, 0, 0);
    Line(b, 0, -h, L, 0, 0);
    Line(b, 0, h, b, 0, -h);
    DrawLetterX(L, h);
    SetColour(colour, 0, 1, 0);
    Line(0, 0, 0, 0, b, 0);
    Line(0, b, h, 0, L, 0);
    Line(0, b, -h, 0, L, 0);
    Line(0, b, h, 0, b, -h);
    DrawLetterY(L, h);
    SetColour(colour, 0, 0, 1);
    Line(0, 0, 0, 0, 0, b);
    Line(-h, 0, b, 0, 0, L);
    Line(h, 0, b, 0, 0, L);
    Line(-h, 0, b, h, 0, b);
    DrawLetterZ(L, h);
}

void DrawAxisTriad(double L, bool colour)
{
    SetColour(colour, 1, 0, 0);
    DrawArrow(L, 0, 0, true, true, 1);
    SetColour(colour, 0, 1, 0);
    DrawArrow(0, L, 0, true, true, 1);
    SetColour(colour, 0, 0, 1);
    DrawArrow(0, 0, L, true, true, 1);
    DrawAxisLetters(L, colour);
}

void DrawManipulator(double L, GLenum renderMode, int k, bool rings, bool names, bool colour)
{
    // Names are pushed only while GL is selecting. The arrows get 2 to 4 and the rings 5 to 7,
    // which is the handle number plus 2.
    const bool pushNames = renderMode == GL_SELECT && names;
    static const float axisColour[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    auto handleColour = [&](int handle) {
        if (!colour)
            return;
        // Handles 0 to 2 are the arrows and 3 to 5 the rings. Handle k turns yellow, and a k
        // outside 0 to 5 highlights none; the remainder gives a ring its axis's colour, so handle
        // 4 is green like y.
        if (handle == k)
            glColor3f(1, 1, 0);
        else
            glColor3fv(axisColour[handle % 3]);
    };
    const double arrows[3][3] = {{L, 0, 0}, {0, L, 0}, {0, 0, L}};
    for (int i = 0; i < 3; ++i)
    {
        if (pushNames)
            glPushName(2 + i);
        handleColour(i);
        DrawArrow(arrows[i][0], arrows[i][1], arrows[i][2], true, true, 1);
        if (pushNames)
            glPopName();
    }
    if (!rings)
        return;
    // The rings lie inside the arrow tips: for L = 3 the ring radius is 2 and its tube 0.02.
    const double d = 2.0 * L / 3.0;
    for (int i = 3; i < 6; ++i)
    {
        if (pushNames)
            glPushName(2 + i);
        handleColour(i);
        glPushMatrix();
        // The torus is drawn around z. A quarter turn about y puts it around x for handle 3, one
        // about x puts it around y for handle 4, and handle 5 stays as it is.
        if (i == 3)
            glRotated(90, 0, 1, 0);
        else if (i == 4)
            glRotated(90, 1, 0, 0);
        DrawSolidTorus(d / 100.0, d);
        glPopMatrix();
        if (pushNames)
            glPopName();
    }
}

// --- Grids -----------------------------------------------------------------------

void DrawGridPatch(const float* corners, int n)
{
    if (!corners)
        return;
    // At least one cell a side, as the map grid cannot be split into zero parts.
    if (n < 1)
        n = 1;
    glEnable(GL_MAP2_VERTEX_3);
    // Order 2 both ways makes the patch a plain bilinear blend of four corners. The strides say
    // that the next corner in u is 3 floats on and the next in v is 6, so `corners` must hold 12
    // floats with u running fastest.
    glMap2f(GL_MAP2_VERTEX_3, 0.0f, 1.0f, 3, 2, 0.0f, 1.0f, 6, 2, corners);
    glMapGrid2f(n, 0.0f, 1.0f, n, 0.0f, 1.0f);
    glEvalMesh2(GL_LINE, 0, n, 0, n);
    glDisable(GL_MAP2_VERTEX_3);
}

void DrawGridXY(double s, double z, int n)
{
    const float h = static_cast<float>(s / 2), fz = static_cast<float>(z);
    // Corners in the order the patch wants: x changes first, then y.
    const float c[12] = {-h, -h, fz, h, -h, fz, -h, h, fz, h, h, fz};
    const double H = s / 2;
    const double lines[8][3] = {{-H, -H, z}, {H, -H, z}, {H, -H, z}, {H, H, z},
                                {H, H, z},   {-H, H, z}, {-H, H, z}, {-H, -H, z}};
    DrawGridLines(c, n, lines);
    // The centre lines go through the origin of the plane at the border's width; for an even n
    // they cover a grid line.
    Line(0, -H, z, 0, H, z);
    Line(-H, 0, z, H, 0, z);
}

void DrawGridYZ(double s, double x, int n)
{
    const float h = static_cast<float>(s / 2), fx = static_cast<float>(x);
    // Here z changes first, then y, at a fixed x.
    const float c[12] = {fx, -h, -h, fx, -h, h, fx, h, -h, fx, h, h};
    const double H = s / 2;
    const double lines[8][3] = {{x, -H, -H}, {x, H, -H}, {x, H, -H}, {x, H, H},
                                {x, H, H},   {x, -H, H}, {x, -H, H}, {x, -H, -H}};
    DrawGridLines(c, n, lines);
    Line(x, 0, -H, x, 0, H);
    Line(x, -H, 0, x, H, 0);
}

void DrawGridXZ(double s, double y, int n)
{
    const float h = static_cast<float>(s / 2), fy = static_cast<float>(y);
    // Here z changes first, then x, at a fixed y.
    const float c[12] = {-h, fy, -h, -h, fy, h, h, fy, -h, h, fy, h};
    const double H = s / 2;
    const double lines[8][3] = {{-H, y, -H}, {H, y, -H}, {H, y, -H}, {H, y, H},
                                {H, y, H},   {-H, y, H}, {-H, y, H}, {-H, y, -H}};
    DrawGridLines(c, n, lines);
    Line(0, y, -H, 0, y, H);
    Line(-H, y, 0, H, y, 0);
}

void NormalizeVector(double* v)
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector has no direction and stays as it is, without a division by zero. Otherwise (3,
    // 0, 4) becomes (0.6, 0, 0.8).
    if (l == 0)
        return;
    v[0] /= l;
    v[1] /= l;
    v[2] /= l;
}
