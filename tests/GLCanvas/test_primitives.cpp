// The GL drawers, read back through GL feedback (the vertices each drawer
// emits) and selection (the pick names the manipulator pushes), under Xvfb.
#include "canvas_test_support.h"

#include "GLCanvas/convex_table.h"
#include "GLCanvas/gl_primitives.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>

namespace {

using Vertex = std::array<double, 3>;
using Polygon = std::vector<Vertex>;

// What one drawer emitted, in object coordinates. Filled faces and line segments are kept apart;
// points, bitmaps and pixel tokens are read past and not recorded.
struct Emitted
{
    std::vector<Polygon> polygons;
    std::vector<Polygon> lines;
    // Corners shared by several faces appear once for each face, so the size counts emitted
    // vertices, not distinct points.
    std::vector<Vertex> all() const
    {
        std::vector<Vertex> v;
        for (const auto* set : {&polygons, &lines})
            for (const Polygon& p : *set)
                v.insert(v.end(), p.begin(), p.end());
        return v;
    }
};

double Length(const Vertex& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Capture runs a drawer in GL feedback mode, where nothing is rasterised and the transformed
// primitives land in a buffer, then maps the window coordinates back. Tests can thus compare
// geometry instead of pixels.
class PrimitiveTest : public CanvasTest
{
protected:
    // Object coordinates of what `draw` emits, inside the box [-2, 2]^3.
    Emitted Capture(const std::function<void()>& draw)
    {
        // If the context cannot be made current the result stays empty, so tests that loop over
        // the vertices need their own check that there are some.
        Emitted out;
        if (!canvas_->Current())
            return out;
        const int n = kSize;
        glViewport(0, 0, n, n);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // With an identity modelview this box is the whole visible volume. Feedback reports
        // primitives after clipping, so a shape reaching beyond 2 on any axis would come back cut.
        glOrtho(-2, 2, -2, 2, -2, 2);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Room for about two million floats. A triangle takes 11 of them (token, vertex count and
        // three times three coordinates), so some 190,000 triangles fit.
        std::vector<GLfloat> buf(1 << 21);
        // The buffer has to be given before feedback mode is entered; GL rejects the mode change
        // otherwise.
        glFeedbackBuffer(GLsizei(buf.size()), GL_3D, buf.data());
        glRenderMode(GL_FEEDBACK);
        draw();
        // Leaving feedback mode returns the number of floats written, or a negative value on
        // overflow, in which case the loop below does not run.
        const GLint count = glRenderMode(GL_RENDER);
        EXPECT_GE(count, 0) << "feedback buffer overflow";
        // Undoes the viewport and projection: x and y run from 0 to n over [-2, 2], so n / 4 gives
        // -1. Depth 0 is the near plane at z = 2 and depth 1 is z = -2, hence the reversed sign.
        // The index is taken by reference and moves on by three; the line branch relies on braces
        // evaluating its two calls from left to right.
        auto vertex = [&](GLint& i) {
            Vertex v{buf[i] / n * 4 - 2, buf[i + 1] / n * 4 - 2, 2 - 4 * buf[i + 2]};
            i += 3;
            return v;
        };
        for (GLint i = 0; i < count;)
        {
            const GLint token = GLint(buf[i++]);
            if (token == GL_POLYGON_TOKEN)
            {
                // A polygon token is followed by its vertex count; line and point tokens have a
                // fixed length and carry none.
                const int k = int(buf[i++]);
                Polygon p;
                for (int j = 0; j < k; ++j)
                    p.push_back(vertex(i));
                out.polygons.push_back(p);
            }
            else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN)
                out.lines.push_back({vertex(i), vertex(i)});
            else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN ||
                     token == GL_DRAW_PIXEL_TOKEN || token == GL_COPY_PIXEL_TOKEN)
                vertex(i);
            else if (token == GL_PASS_THROUGH_TOKEN)
                ++i;
            else
            {
                // The length of an unknown record is not known, so the next token cannot be found
                // and reading has to stop.
                ADD_FAILURE() << "unknown feedback token " << token;
                break;
            }
        }
        return out;
    }
};

} // namespace

// Polygon counts stand in for the subdivision: 0, 0 must match an explicit 15, 10.
TEST_F(PrimitiveTest, ZeroSubdivisionsMeanTheDefaults)
{
    const size_t byDefault = Capture([] { DrawSolidSphere(1, 0, 0); }).polygons.size();
    EXPECT_EQ(byDefault, Capture([] { DrawSolidSphere(1, 15, 10); }).polygons.size());
    // Shows that the count does depend on the subdivision; without this the equality above would
    // prove nothing.
    EXPECT_NE(byDefault, Capture([] { DrawSolidSphere(1, 20, 20); }).polygons.size());
    double rmax = 0;
    for (const Vertex& v : Capture([] { DrawSolidSphere(0.75, 0, 0); }).all())
        rmax = std::max(rmax, Length(v));
    EXPECT_NEAR(rmax, 0.75, 2e-3);

    // The ellipsoid's argument order is z, x, y.
    Vertex hi{0, 0, 0};
    for (const Vertex& v : Capture([] { DrawSolidEllipsoid(1.5, 0.5, 1.0, 0, 0); }).all())
        for (int i = 0; i < 3; ++i)
            hi[i] = std::max(hi[i], std::fabs(v[i]));
    // Faceted: within the chord error of 15 slices and 10 stacks.
    EXPECT_NEAR(hi[0], 0.5, 0.5 * 0.03);
    // With 15 slices a vertex lies at most 12 degrees from any direction around the axis, and cos
    // 12 is about 0.978, so the measured half axis can fall short by 2.2 percent, inside the 3
    // allowed.
    EXPECT_NEAR(hi[1], 1.0, 1.0 * 0.03);
    EXPECT_NEAR(hi[2], 1.5, 1.5 * 0.03);
    EXPECT_LT(hi[0], hi[1]);
    EXPECT_LT(hi[1], hi[2]);
}

// The last argument selects the plain form. It gives the same polygon count for 30, 30 as for 7,
// 3, and it leaves out the end disks.
TEST_F(PrimitiveTest, PlainCylindersIgnoreTheSubdivisionsAndConesHaveOnlyABaseDisk)
{
    const size_t plain = Capture([] { DrawSolidCylinder(1, 0.5, 0.5, 30, 30, true); }).polygons.size();
    EXPECT_EQ(plain, Capture([] { DrawSolidCylinder(1, 0.5, 0.5, 7, 3, true); }).polygons.size());

    const Emitted cone = Capture([] { DrawSolidCylinder(1, 0.5, 0, 12, 2, false); });
    int base = 0, top = 0;
    for (const Polygon& p : cone.polygons)
    {
        // A polygon counts as part of a disk only if all its vertices lie in the end plane; side
        // polygons touch that plane with just some of theirs.
        const bool atBase = std::all_of(p.begin(), p.end(), [](const Vertex& v) { return std::fabs(v[2]) < 1e-3; });
        const bool atTop = std::all_of(p.begin(), p.end(), [](const Vertex& v) { return std::fabs(v[2] - 1) < 1e-3; });
        base += atBase;
        top += atTop;
        for (const Vertex& v : p)
        {
            // The top radius is 0, so any vertex at the upper end must lie on the axis.
            if (v[2] > 1 - 1e-3)
            {
                EXPECT_LT(std::hypot(v[0], v[1]), 2e-3) << "the cone ends in its apex";
            }
        }
    }
    EXPECT_GT(base, 0) << "base disk";
    EXPECT_EQ(top, 0) << "no top disk";

    // The same cone in plain form must lose its base disk as well.
    const Emitted plainCone = Capture([] { DrawSolidCylinder(1, 0.5, 0, 12, 2, true); });
    for (const Polygon& p : plainCone.polygons)
        EXPECT_FALSE(std::all_of(p.begin(), p.end(), [](const Vertex& v) { return std::fabs(v[2]) < 1e-3; }))
            << "plain: no disks";
}

// The joint symbols' cylinder: one band and disks of one loop cover the surface
// that finer subdivisions cover, within the same bounds, in a fraction of the
// polygons (a software GL pays for each one of tens of thousands of symbols).
TEST_F(PrimitiveTest, ABandCylinderCoversTheSubdividedOnesSurface)
{
    // Splits each polygon into a fan from its first vertex and adds half the length of each cross
    // product. A unit square gives two triangles of 0.5. This holds for flat convex polygons,
    // whatever their winding.
    auto area = [](const Emitted& e) {
        double sum = 0;
        for (const Polygon& p : e.polygons)
            for (size_t i = 1; i + 1 < p.size(); ++i)
            {
                Vertex a, b;
                for (int k = 0; k < 3; ++k)
                {
                    a[k] = p[i][k] - p[0][k];
                    b[k] = p[i + 1][k] - p[0][k];
                }
                sum += Length({a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}) / 2;
            }
        return sum;
    };
    // The first three entries are the minima and the last three the maxima; they start far outside
    // the capture box so the first vertex replaces them.
    auto bounds = [](const Emitted& e) {
        std::array<double, 6> b{1e9, 1e9, 1e9, -1e9, -1e9, -1e9};
        for (const Vertex& v : e.all())
            for (int k = 0; k < 3; ++k)
            {
                b[k] = std::min(b[k], v[k]);
                b[k + 3] = std::max(b[k + 3], v[k]);
            }
        return b;
    };
    // Both get ten sides, which the area check needs: a ten-sided prism of this size has an area
    // of about 4.56 against 4.71 for a round cylinder, more than the 1 percent allowed.
    const Emitted fine = Capture([] { DrawSolidCylinder(1, 0.5, 0.5, 10, 5, false); });
    const Emitted band = Capture([] { DrawSolidCylinderBand(1, 0.5, 10); });
    // Two empty captures would have equal areas of 0 and pass the comparison.
    ASSERT_FALSE(fine.polygons.empty());
    EXPECT_NEAR(area(band), area(fine), 0.01 * area(fine));
    const std::array<double, 6> a = bounds(band), b = bounds(fine);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(a[k], b[k], 0.01) << k;
    EXPECT_LT(band.polygons.size() * 4, fine.polygons.size());
}

TEST_F(PrimitiveTest, ArrowsEndAtTheirTarget)
{
    // Both directions of each axis come first, then slanted targets with mixed signs, so a wrong
    // turn or a flipped coordinate shows for at least one of them.
    const Vertex targets[] = {{1, 0, 0},     {-1, 0, 0},       {0, 1, 0},   {0, -1, 0},
                              {0, 0, 1},     {0, 0, -1},       {0.6, -0.8, 0}, {-0.6, 0.8, 0},
                              {-0.6, -0.8, 0}, {0.3, 0.4, -0.5}, {-0.5, 0.5, 0.7}, {-0.2, -0.3, -0.9}};
    for (const Vertex& t : targets)
    {
        const std::vector<Vertex> v =
            Capture([&] { DrawArrow(t[0], t[1], t[2], true, true, 1); }).all();
        // The maximum of an empty range is its end, which must not be dereferenced.
        ASSERT_FALSE(v.empty());
        // The arrow starts at the origin, so its tip is the vertex farthest from there.
        const Vertex tip = *std::max_element(v.begin(), v.end(), [](const Vertex& a, const Vertex& b) {
            return Length(a) < Length(b);
        });
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(tip[i], t[i], 3e-3) << "target " << t[0] << " " << t[1] << " " << t[2];
    }
    EXPECT_TRUE(Capture([] { DrawArrow(0, 0, 5e-6, true, true, 1); }).all().empty())
        << "arrows shorter than 1e-5 are not drawn";
}

TEST_F(PrimitiveTest, ArrowHeadAndShaftSizes)
{
    // Each row is a length with its expected head and shaft size. The two short arrows have a head
    // of a fifth of their length, 0.18 giving 0.036, while 0.5 gives 0.05 and not 0.1.
    const double cases[][3] = {{0.5, 0.05, 0.004}, {0.01, 0.002, 0.0005}, {0.18, 0.036, 0.002}};
    for (const auto& c : cases)
    {
        double head = 0, shaft = 0;
        GetArrowDimensions(c[0], head, shaft);
        EXPECT_NEAR(head, c[1], 1e-12) << c[0];
        EXPECT_NEAR(shaft, c[2], 1e-12) << c[0];
    }
    // The thickness scale applies for one arrow only.
    double rmax = 0;
    for (const Vertex& v : Capture([] { DrawArrow(0, 0, 1, true, true, 10); }).all())
        rmax = std::max(rmax, std::hypot(v[0], v[1]));
    // The widest part is the head, with a radius of five times the shaft size, here multiplied by
    // the thickness scale of 10: 5 * 0.004 * 10 = 0.2.
    EXPECT_NEAR(rmax, 5 * 0.004 * 10, 2e-3);
    // Asked again after the thick arrow, the shaft size must still be 0.004 and not 0.04.
    double head = 0, shaft = 0;
    GetArrowDimensions(1, head, shaft);
    EXPECT_NEAR(shaft, 0.004, 1e-12);
}

TEST_F(PrimitiveTest, BoxesIgnoreTheOrderOfTheirBounds)
{
    // Rounding to hundredths lets the set merge a corner shared by several faces in spite of small
    // feedback errors, so a box leaves exactly 8 entries. The z bounds are passed in falling order
    // in both calls.
    auto corners = [&](double x0, double x1) {
        std::set<std::array<long, 3>> s;
        for (const Vertex& v : Capture([&] { DrawBoxShape(x0, x1, -0.5, 0.25, 1, -1, GL_QUADS, false, 1); }).all())
            s.insert({std::lround(v[0] * 100), std::lround(v[1] * 100), std::lround(v[2] * 100)});
        return s;
    };
    const auto a = corners(-1, 1.5);
    EXPECT_EQ(a.size(), 8u);
    EXPECT_EQ(a, corners(1.5, -1));
    // A box given by its sizes 1, 2, 3 is compared with one given by bounds of half those sizes on
    // either side of the origin; only the number of vertices is checked.
    EXPECT_EQ(Capture([] { DrawSolidBox(1, 2, 3); }).all().size(),
              Capture([] { DrawBoxShape(-0.5, 0.5, -1, 1, -1.5, 1.5, GL_QUADS, false, 1); }).all().size());
}

// The two capsules have different origins: the solid one is centred, the wire one has its lower
// cap centre at z = 0.
TEST_F(PrimitiveTest, CapsulesStayInsideTheirBounds)
{
    const double L = 1.0, r = 0.3;
    for (bool strips : {true, false})
    {
        // The start values lie outside the capture box, so any vertex replaces them.
        double zmax = -9, zmin = 9, radial = 0;
        for (const Vertex& v : Capture([&] {
                 if (strips)
                     DrawSolidCapsule(L, r);
                 else
                     DrawWireCapsule(L, r, 12, 12);
             }).all())
        {
            zmax = std::max(zmax, v[2]);
            zmin = std::min(zmin, v[2]);
            radial = std::max(radial, std::hypot(v[0], v[1]));
        }
        // For length 1 and radius 0.3 the solid capsule spans -0.8 to 0.8 and the wire one -0.3 to
        // 1.3.
        const double lo = strips ? -L / 2 - r : -r, hi = strips ? L / 2 + r : L + r;
        EXPECT_NEAR(zmax, hi, 3e-3) << strips;
        EXPECT_NEAR(zmin, lo, 3e-3) << strips;
        // Only an upper bound, because the facets may stay slightly inside the true radius.
        EXPECT_LT(radial, r + 3e-3) << strips;
    }
}

TEST_F(PrimitiveTest, ConvexFacesFollowThePolygonList)
{
    const int index = 0;
    const unsigned int planes = GetConvexPlaneCount(index);
    const Emitted faces = Capture([&] {
        DrawConvexFaces(GetConvexPlanes(index), planes, GetConvexPoints(index),
                        GetConvexPointCount(index), GetConvexPolygons(index));
    });
    // A face may arrive as one polygon or split into several, so the number of planes is only a
    // lower limit.
    EXPECT_GE(faces.polygons.size(), planes);
    const double* pts = GetConvexPoints(index);
    for (const Vertex& v : faces.all())
    {
        // Distance to the nearest table point; a misread index list or stride would put vertices
        // elsewhere.
        double best = 1e9;
        for (unsigned int k = 0; k < GetConvexPointCount(index); ++k)
            best = std::min(best, std::hypot(std::hypot(v[0] - pts[3 * k], v[1] - pts[3 * k + 1]),
                                             v[2] - pts[3 * k + 2]));
        EXPECT_LT(best, 3e-3) << "every emitted vertex is a table point";
    }
    // Index 90 is one past the last entry, for which the accessors give null pointers and zero
    // counts; the drawer must then emit nothing.
    EXPECT_TRUE(Capture([&] {
                    DrawConvexFaces(GetConvexPlanes(90), GetConvexPlaneCount(90), GetConvexPoints(90),
                                    GetConvexPointCount(90), GetConvexPolygons(90));
                }).all().empty());
}

TEST_F(PrimitiveTest, GridsLieInTheirPlane)
{
    const Emitted grid = Capture([] { DrawGridXY(2, 0.25, 4); });
    // Without any lines the loop below would pass without checking anything.
    ASSERT_FALSE(grid.lines.empty());
    for (const Vertex& v : grid.all())
    {
        // Size 2 is the full width, so the grid reaches 1 to either side of the origin, and the
        // second argument is its offset along the normal.
        EXPECT_NEAR(v[2], 0.25, 2e-3);
        EXPECT_LE(std::fabs(v[0]), 1 + 2e-3);
        EXPECT_LE(std::fabs(v[1]), 1 + 2e-3);
    }
    for (const Vertex& v : Capture([] { DrawGridXZ(2, -0.5, 4); }).all())
        EXPECT_NEAR(v[1], -0.5, 2e-3);
    for (const Vertex& v : Capture([] { DrawGridYZ(2, 0.75, 4); }).all())
        EXPECT_NEAR(v[0], 0.75, 2e-3);
}

// Picking reads the handle names from the GL name stack, so the set of names found in the hit
// records tells which handles can be grabbed.
TEST_F(PrimitiveTest, ManipulatorPushesHandleNamesOnlyInSelection)
{
    ASSERT_TRUE(canvas_->Current());
    auto hits = [&](bool names, bool rings) {
        std::set<GLuint> found;
        std::vector<GLuint> buf(4096);
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // No pick region narrows the view, so everything drawn inside the box produces a hit, not
        // just what lies under a cursor.
        glOrtho(-2, 2, -2, 2, -2, 2);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The selection buffer must be set before the mode is entered, and the name stack calls
        // after it, since GL ignores them in other modes.
        glSelectBuffer(GLsizei(buf.size()), buf.data());
        glRenderMode(GL_SELECT);
        glInitNames();
        // A base name for anything drawn without a handle name of its own; it is the 0 in the
        // expected sets.
        glPushName(0);
        DrawManipulator(1, GL_SELECT, -1, rings, names, true);
        const GLint n = glRenderMode(GL_RENDER);
        EXPECT_GE(n, 0);
        size_t i = 0;
        for (GLint h = 0; h < n; ++h)
        {
            // A hit record holds the number of names, the minimum and maximum depth, then the
            // names, so names start at i + 3 and a record with one name takes 4 entries.
            const GLuint count = buf[i];
            for (GLuint k = 0; k < count; ++k)
                found.insert(buf[i + 3 + k]);
            i += 3 + count;
        }
        return found;
    };
    // Names 2 to 4 are there with or without rings, and 5 to 7 only with them. With names switched
    // off the manipulator still produces hits, but solely under the base name.
    EXPECT_EQ(hits(true, true), (std::set<GLuint>{0, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(hits(true, false), (std::set<GLuint>{0, 2, 3, 4}));
    EXPECT_EQ(hits(false, true), (std::set<GLuint>{0}));
}
