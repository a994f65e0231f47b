// The built-in convex polyhedra feed ODE's convex geom, the solids' mass and
// the drawing directly, so every entry must be a closed, consistently
// oriented convex polytope whose stored volume is the true one.
#include "GLCanvas/convex_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

using Vec = std::array<double, 3>;

Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec Cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

struct Poly {
    std::vector<Vec> points;
    std::vector<Vec> normals;
    std::vector<double> offsets;
    std::vector<std::vector<unsigned int>> faces;
};

// Reads an entry through the public accessors only, as ODE does.
Poly Read(int index)
{
    Poly p;
    const unsigned int np = GetConvexPointCount(index);
    const unsigned int nf = GetConvexPlaneCount(index);
    const double* pts = GetConvexPoints(index);
    const double* pl = GetConvexPlanes(index);
    const unsigned int* poly = GetConvexPolygons(index);
    for (unsigned int i = 0; i < np; ++i)
        p.points.push_back({pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]});
    for (unsigned int f = 0; f < nf; ++f) {
        p.normals.push_back({pl[4 * f], pl[4 * f + 1], pl[4 * f + 2]});
        p.offsets.push_back(pl[4 * f + 3]);
        const unsigned int n = *poly++;
        p.faces.emplace_back(poly, poly + n);
        poly += n;
    }
    return p;
}

// Divergence theorem over a fan of each face: the sum of signed tetrahedra
// with the origin; independent of the generator's own computation.
double DivergenceVolume(const Poly& p)
{
    double v = 0.0;
    for (const auto& face : p.faces) {
        const Vec& a = p.points[face[0]];
        for (size_t k = 1; k + 1 < face.size(); ++k)
            v += Dot(a, Cross(p.points[face[k]], p.points[face[k + 1]]));
    }
    return v / 6.0;
}

class ConvexEntryTest : public ::testing::TestWithParam<int> {};

TEST_P(ConvexEntryTest, IsClosedConvexPolytope)
{
    const int index = GetParam();
    ASSERT_NE(GetConvexPoints(index), nullptr);
    ASSERT_NE(GetConvexPlanes(index), nullptr);
    ASSERT_NE(GetConvexPolygons(index), nullptr);
    const unsigned int np = GetConvexPointCount(index);
    const unsigned int nf = GetConvexPlaneCount(index);
    EXPECT_GE(np, 8u);
    EXPECT_LE(np, 36u);
    EXPECT_GE(nf, 6u);
    EXPECT_LE(nf, 20u);

    const Poly p = Read(index);
    std::set<unsigned int> used;
    std::map<std::pair<unsigned int, unsigned int>, int> directed;
    for (size_t f = 0; f < p.faces.size(); ++f) {
        const auto& face = p.faces[f];
        const Vec& n = p.normals[f];
        SCOPED_TRACE(::testing::Message() << "face " << f);
        EXPECT_GE(face.size(), 3u);
        EXPECT_LE(face.size(), 10u);
        EXPECT_NEAR(std::sqrt(Dot(n, n)), 1.0, 1e-12);
        EXPECT_GT(p.offsets[f], 0.0); // origin strictly inside

        for (size_t k = 0; k < face.size(); ++k) {
            const unsigned int i = face[k];
            ASSERT_LT(i, np);
            used.insert(i);
            EXPECT_NEAR(Dot(n, p.points[i]), p.offsets[f], 2e-6);
            const unsigned int j = face[(k + 1) % face.size()];
            ++directed[{i, j}];
            // Counter-clockwise seen from outside: every turn is to the left
            // about the outward normal (also rules out repeated indices).
            const Vec& c = p.points[face[(k + 2) % face.size()]];
            EXPECT_GT(Dot(Cross(Sub(p.points[j], p.points[i]), Sub(c, p.points[j])), n), 0.0)
                << "turn at point " << j;
        }
    }
    EXPECT_EQ(used.size(), np) << "every point belongs to a face";

    // Closed and consistently oriented: each edge is walked once in each
    // direction, by the two faces that share it.
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1);
        const auto back = directed.find({edge.second, edge.first});
        EXPECT_TRUE(back != directed.end() && back->second == 1)
            << "edge " << edge.first << "-" << edge.second << " has no twin";
    }
    const long edges = long(directed.size()) / 2;
    EXPECT_EQ(long(np) - edges + long(nf), 2);

    // Convex: no point lies outside any face plane.
    for (size_t f = 0; f < p.faces.size(); ++f)
        for (const Vec& q : p.points)
            EXPECT_LE(Dot(p.normals[f], q), p.offsets[f] + 2e-6);

    for (const Vec& q : p.points)
        for (double c : q)
            EXPECT_LE(std::fabs(c), 0.56);

    const double volume = GetConvexVolume(index);
    EXPECT_NEAR(DivergenceVolume(p), volume, 1e-9);
    EXPECT_GE(volume, 0.036032 - 1e-12);
    EXPECT_LE(volume, 0.150904 + 1e-12);
}

INSTANTIATE_TEST_SUITE_P(AllEntries, ConvexEntryTest, ::testing::Range(0, 90));

TEST(ConvexTable, KnownCountsAndVolumes)
{
    EXPECT_EQ(GetConvexCount(), 90u);
    const unsigned int points[] = {14, 16, 22, 18, 18, 12, 16, 18, 22, 16, 18, 18, 22, 22, 24, 16};
    const unsigned int faces[] = {9, 10, 13, 11, 11, 8, 10, 11, 13, 10, 11, 11, 13, 13, 14, 10};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(GetConvexPointCount(i), points[i]) << "entry " << i;
        EXPECT_EQ(GetConvexPlaneCount(i), faces[i]) << "entry " << i;
    }
    const double volumes[] = {0.105869, 0.123003, 0.069699, 0.069585,
                              0.049776, 0.060052, 0.067458, 0.10004};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(GetConvexVolume(i), volumes[i], 5e-7) << "entry " << i;
}

TEST(ConvexTable, OutOfRangeIndexGivesNothing)
{
    EXPECT_NE(GetConvexPlaneCount(89), 0u);
    for (int index : {-1, 90, 98, -2147483647 - 1, 2147483647}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(GetConvexPointCount(index), 0u);
        EXPECT_EQ(GetConvexPlaneCount(index), 0u);
        EXPECT_EQ(GetConvexPoints(index), nullptr);
        EXPECT_EQ(GetConvexPlanes(index), nullptr);
        EXPECT_EQ(GetConvexPolygons(index), nullptr);
        EXPECT_EQ(GetConvexVolume(index), 0.0);
    }
}

} // namespace
