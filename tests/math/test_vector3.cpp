/*
 * Checks the 3D vector type, the helpers that work on plain arrays of three numbers, frames built
 * from two directions, and plane and shadow matrices, mostly against values worked out by hand.
 * Comparison and normalising depend on one shared tolerance, so the test that changes it holds a
 * guard that puts it back. Elsewhere, targets are often filled with a marker value first, which
 * tells a call that writes zeros from one that leaves its target alone. Several cases pass the
 * same array as input and output, a use the helpers have to support.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/plane_shadow.h"
#include "math/t_vector3.h"
#include "test_geo_util.h"

namespace
{
// Restores the shared tolerance whatever a test did with it.
class ToleranceGuard
{
public:
    // The constructor only remembers the value. The destructor puts it back even when a failed
    // assertion leaves the test early, so later tests do not inherit the change.
    ToleranceGuard() : saved_(GetMathTolerance()) {}
    ~ToleranceGuard() { SetMathTolerance(saved_); }

private:
    double saved_;
};
} // namespace

TEST(Vector3Compare, UsesSharedTolerance)
{
    ToleranceGuard guard;
    const t_vector3 a(1, 2, 3);
    // The starting tolerance lies between the two offsets: 5e-9 still counts as equal, 2e-8 does
    // not. Both operators are tried because they must stay opposites.
    EXPECT_TRUE(a == t_vector3(1 + 5e-9, 2, 3));
    EXPECT_FALSE(a != t_vector3(1 + 5e-9, 2, 3));
    EXPECT_FALSE(a == t_vector3(1, 2, 3 + 2e-8));
    EXPECT_TRUE(a != t_vector3(1, 2, 3 + 2e-8));

    EXPECT_EQ(SetMathTolerance(1e-6), 1e-6);
    EXPECT_TRUE(a == t_vector3(1, 2 + 5e-7, 3));
    // The array normaliser reads the same value.
    double out[3];
    // A length of 5e-7 is below the new 1e-6, so the vector counts as zero and 0 is returned in
    // place of its length.
    EXPECT_EQ(NormalizeArray3To(t_vector3(5e-7, 0, 0).GetData(), out), 0.0);
}

TEST(Vector3Normalize, ZeroAndTinyVectors)
{
    EXPECT_TRUE(t_vector3().Normalized() == t_vector3(0, 0, 0));
    EXPECT_TRUE(t_vector3(0, 3, 4).Normalized() == t_vector3(0, 0.6, 0.8));

    double v[3] = {0, 0, 0};
    NormalizeOrUnitX(v);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 0.0);

    double z[3] = {0, 0, 0};
    NormalizeArray3(z);
    EXPECT_EQ(z[0], 0.0);
    NormalizeVector3(z);
    EXPECT_EQ(z[0], 0.0);

    const double tiny[3] = {1e-9, 0, 0};
    // Filled with 7 to show that zeros are written: 1e-9 is not zero but lies within the
    // tolerance, so the target is cleared and not left alone.
    double out[3] = {7, 7, 7};
    EXPECT_EQ(NormalizeArray3To(tiny, out), 0.0);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.0);

    double a[3] = {0, 3, 4};
    EXPECT_DOUBLE_EQ(NormalizeArray3To(a, a), 5.0); // may write over its input
    EXPECT_DOUBLE_EQ(a[2], 0.8);
}

TEST(Vector3Spherical, EdgeCases)
{
    struct Case
    {
        t_vector3 v;
        double r, polar, azimuth;
    };
    // Straight up, the polar angle comes out as 0.017 rad and not 0, while straight down gives
    // kPi. The azimuth is signed: -y gives -kHalfPi and -x gives +kPi. The zero vector yields
    // three zeros, not NaN.
    const Case cases[] = {
        {t_vector3(0, 0, 5), 5, 0.017, 0},
        {t_vector3(0, -2, 0), 2, kHalfPi, -kHalfPi},
        {t_vector3(0, 3, 0), 3, kHalfPi, kHalfPi},
        {t_vector3(0, 0, 0), 0, 0, 0},
        {t_vector3(0, 0, -1), 1, kPi, 0},
        {t_vector3(-1, 0, 0), 1, kHalfPi, kPi},
    };
    for (const Case& c : cases)
    {
        double r, polar, azimuth;
        c.v.ToSpherical(r, polar, azimuth);
        EXPECT_NEAR(r, c.r, 1e-12) << c.v[0] << "," << c.v[1] << "," << c.v[2];
        EXPECT_NEAR(polar, c.polar, 1e-12) << c.v[0] << "," << c.v[1] << "," << c.v[2];
        EXPECT_NEAR(azimuth, c.azimuth, 1e-12) << c.v[0] << "," << c.v[1] << "," << c.v[2];
    }
}

TEST(Vector3Spherical, RoundTripAwayFromThePole)
{
    // None of these points along +z, where the polar angle is reported as 0.017: (0, 0, 5) would
    // come back with a sideways part of about 5 * sin(0.017) = 0.085.
    const t_vector3 vs[] = {t_vector3(1, 2, 3), t_vector3(-4, 0.5, -2), t_vector3(0, -1, 1),
                            t_vector3(3, -3, 0)};
    for (const t_vector3& v : vs)
    {
        double r, polar, azimuth;
        v.ToSpherical(r, polar, azimuth);
        t_vector3 back;
        back.SetSpherical(r, polar, azimuth);
        EXPECT_TRUE(ArraysNear(back.GetData(), v.GetData(), 3, 1e-12));
    }
}

TEST(Vector3Ops, ArithmeticAndAngles)
{
    const t_vector3 x(1, 0, 0), y(0, 1, 0);
    EXPECT_TRUE(x.Cross(y) == t_vector3(0, 0, 1));
    EXPECT_TRUE(y.Cross(x) == t_vector3(0, 0, -1));
    EXPECT_DOUBLE_EQ(x.AngleTo(y), kHalfPi);
    EXPECT_EQ(x.AngleTo(t_vector3()), 0.0);
    t_vector3 v(2, 4, 6);
    // (2, 4, 6) / 2 is (1, 2, 3), and less (1, 1, 1) it is (0, 1, 2). Doubled, plus x, minus y
    // gives (1, 1, 4), which is then negated.
    v /= 2;
    v -= t_vector3(1, 1, 1);
    EXPECT_TRUE(v == t_vector3(0, 1, 2));
    EXPECT_TRUE((v * 2 + x - y).Negated() == t_vector3(-1, -1, -4));
    EXPECT_DOUBLE_EQ(t_vector3(1, 2, 2).Length(), 3.0);
}

TEST(ArrayHelpers, NullArgumentsSkipOrZero)
{
    double t[3] = {9, 9, 9};
    const double a[3] = {1, 2, 3}, b[3] = {4, 6, 8};

    // With a null input the target is zeroed, not left at 9, and the target pointer is returned.
    // The order is second input minus first: 4 - 1, 6 - 2, 8 - 3.
    EXPECT_EQ(GetVector3Difference(t, a, nullptr), t);
    const double zero[3] = {0, 0, 0};
    EXPECT_TRUE(ArraysNear(t, zero, 3, 0));
    GetVector3Difference(t, a, b);
    const double diff[3] = {3, 4, 5};
    EXPECT_TRUE(ArraysNear(t, diff, 3, 0));

    double c[3] = {1, 2, 3};
    GetVector3Difference(c, c, b); // target aliasing an input
    EXPECT_TRUE(ArraysNear(c, diff, 3, 0));

    EXPECT_EQ(DotVector3(a, nullptr), 0.0);
    EXPECT_EQ(DotVector3(a, b), 40.0);

    // A null argument turns each of the next four calls into a no-op, so keep has to come through
    // unchanged. CopyVector3OrZero further down zeroes its target instead.
    double keep[3] = {7, 8, 9};
    CopyVector3(keep, nullptr);
    CrossVector3(a, nullptr, keep);
    SubtractVector3(keep, nullptr);
    CopyVector3Checked(a, nullptr);
    const double seven[3] = {7, 8, 9};
    EXPECT_TRUE(ArraysNear(keep, seven, 3, 0));

    CopyVector3OrZero(keep, nullptr);
    EXPECT_EQ(keep[0], 0.0);
    EXPECT_EQ(keep[1], 0.0);
    CopyVector3Checked(a, keep);
    EXPECT_TRUE(ArraysNear(keep, a, 3, 0));
}

TEST(ArrayHelpers, CrossNormalizeAccumulate)
{
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    double out[3];
    CrossVector3(x, y, out);
    const double z[3] = {0, 0, 1};
    EXPECT_TRUE(ArraysNear(out, z, 3, 0));
    double a[3] = {1, 0, 0};
    // The result must be worked out before it is stored: writing a[0] = 0 first would lose the 1
    // that a[2] = a[0] * y[1] - a[1] * y[0] needs.
    Cross3(a, y, a); // output aliasing the first input
    EXPECT_TRUE(ArraysNear(a, z, 3, 0));

    double v[3] = {0, 3, 4};
    NormalizeVector3(v);
    const double unit[3] = {0, 0.6, 0.8};
    EXPECT_TRUE(ArraysNear(v, unit, 3, 1e-15));

    float f[3] = {0, 0, 0};
    const float g[3] = {1, 2, 3};
    AccumulateVector3f(f, g);
    EXPECT_EQ(f[2], 3.0f);
    float h[3] = {0, 0, 1};
    AccumulateVector3f(h, g);
    EXPECT_EQ(h[0], 1.0f);
    EXPECT_EQ(h[2], 4.0f);
}

TEST(FrameFromTwoAxes, AllAxisPairsGiveRightHandedFrames)
{
    // These are neither unit length nor perpendicular (their dot product is -0.32), so v has to be
    // straightened against u before it can give an axis.
    const double u[3] = {0.3, -1.2, 0.7}, v[3] = {1.0, 0.4, -0.2};
    for (int ia = 0; ia < 3; ++ia)
        for (int ib = 0; ib < 3; ++ib)
        {
            if (ia == ib)
                continue;
            double R[9];
            ASSERT_EQ(FrameFromTwoAxes(u, v, ia, ib, R, 3), 1) << ia << ib;
            EXPECT_TRUE(IsRotation(R, 3, 1e-12)) << ia << ib;
            // Axis ia along u; axis ib in the plane of u and v, on v's side.
            double ua[3];
            NormalizeArray3To(u, ua);
            // R is stored row by row with a step of 3, the last argument of the call, so axis ia
            // is the column at ia, 3 + ia and 6 + ia.
            const double colA[3] = {R[ia], R[3 + ia], R[6 + ia]};
            const double colB[3] = {R[ib], R[3 + ib], R[6 + ib]};
            EXPECT_TRUE(ArraysNear(colA, ua, 3, 1e-12)) << ia << ib;
            EXPECT_GT(Dot3(colB, v), 0.0) << ia << ib;
            // n is normal to the plane of u and v, so a zero dot product puts axis ib in that
            // plane.
            double n[3];
            Cross3(u, v, n);
            EXPECT_NEAR(Dot3(colB, n), 0.0, 1e-12) << ia << ib;
        }
}

TEST(FrameFromTwoAxes, DocumentedFrameAndFailures)
{
    const double u[3] = {0, 0, 2}, v[3] = {1, 1, 0};
    // A step of 4 leaves room for a fourth column, which is not looked at. Axis 2 follows u to (0,
    // 0, 1), v is already perpendicular and becomes axis 0 as (s, s, 0), and axis 1 is Z x X =
    // (-s, s, 0).
    double R[12];
    ASSERT_EQ(FrameFromTwoAxes(u, v, 2, 0, R, 4), 1);
    const double s = 1.0 / std::sqrt(2.0);
    const double X[3] = {R[0], R[4], R[8]}, Y[3] = {R[1], R[5], R[9]}, Z[3] = {R[2], R[6], R[10]};
    const double ex[3] = {s, s, 0}, ey[3] = {-s, s, 0}, ez[3] = {0, 0, 1};
    EXPECT_TRUE(ArraysNear(X, ex, 3, 1e-15));
    EXPECT_TRUE(ArraysNear(Y, ey, 3, 1e-15));
    EXPECT_TRUE(ArraysNear(Z, ez, 3, 1e-15));

    struct Bad
    {
        double u[3], v[3];
        int ia, ib;
    };
    const Bad bad[] = {
        {{0, 0, 1}, {0, 0, 3}, 2, 0},  // parallel
        {{1, 0, 0}, {0, 1, 0}, 1, 1},  // same axis
        {{1, 0, 0}, {0, 1, 0}, 0, 3},  // axis out of range
        {{1, 0, 0}, {0, 1, 0}, -1, 0}, // axis out of range
        {{0, 0, 0}, {0, 1, 0}, 0, 1},  // zero u
    };
    for (const Bad& b : bad)
    {
        // The 42s show that a refused call returns 0 without touching the matrix.
        double M[9];
        for (double& e : M)
            e = 42.0;
        EXPECT_EQ(FrameFromTwoAxes(b.u, b.v, b.ia, b.ib, M, 3), 0);
        for (double e : M)
            EXPECT_EQ(e, 42.0);
    }
}

TEST(PlaneAndShadow, PlaneFromPoints)
{
    double plane[4];
    PlaneFromPoints(plane, t_vector3(0, 0, 0), t_vector3(1, 0, 0), t_vector3(0, 1, 0));
    const double xy[4] = {0, 0, 1, 0};
    EXPECT_TRUE(ArraysNear(plane, xy, 4, 0));

    const double p1[3] = {0, 0, 2}, p2[3] = {1, 0, 2}, p3[3] = {0, 1, 2};
    PlaneFromPoints(plane, p1, p2, p3);
    // The fourth coefficient is minus the dot product of the normal and a point of the plane: (0,
    // 0, 1) and (0, 0, 2) give -2.
    const double raised[4] = {0, 0, 1, -2};
    EXPECT_TRUE(ArraysNear(plane, raised, 4, 0));

    // Points on one line span no plane: the cross product of the edges is zero, and so are all
    // four coefficients.
    PlaneFromPoints(plane, t_vector3(0, 0, 0), t_vector3(1, 1, 1), t_vector3(2, 2, 2));
    const double none[4] = {0, 0, 0, 0};
    EXPECT_TRUE(ArraysNear(plane, none, 4, 0));
}

TEST(PlaneAndShadow, ShadowMatrixProjectsOntoThePlane)
{
    // Applies the column-ordered matrix to a homogeneous point and divides by w.
    auto project = [](const double* m, const double* p, double* out) {
        double h[4];
        for (int r = 0; r < 4; ++r)
            h[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3];
        for (int i = 0; i < 3; ++i)
            out[i] = h[i] / h[3];
    };
    const double ground[4] = {0, 0, 1, 0};
    double m[16], out[3];

    // A fourth value of 0 makes the light a direction, 1 makes it a position. With light straight
    // along z the shadow of (3, -2, 5) just loses its height.
    const double sun[4] = {0, 0, 1, 0};
    MakeShadowMatrix(m, ground, sun);
    const double p[4] = {3, -2, 5, 1};
    project(m, p, out);
    const double flat[3] = {3, -2, 0};
    EXPECT_TRUE(ArraysNear(out, flat, 3, 1e-12));

    // A point light at height 10: the ray through (1, 0, 5) meets the ground at (2, 0, 0).
    const double lamp[4] = {0, 0, 10, 1};
    MakeShadowMatrix(m, ground, lamp);
    const double q[4] = {1, 0, 5, 1};
    project(m, q, out);
    const double hit[3] = {2, 0, 0};
    EXPECT_TRUE(ArraysNear(out, hit, 3, 1e-12));

    // A slanted sun on a tilted plane: the shadow lies on the plane.
    const double tilted[4] = {0.2, -0.3, 1, 0.5};
    const double slant[4] = {0.4, 0.1, 1, 0};
    MakeShadowMatrix(m, tilted, slant);
    project(m, q, out);
    // Putting the point into the plane equation shows only that it lies on the plane, not that it
    // is the right point there. The lamp case above checks the place.
    EXPECT_NEAR(tilted[0] * out[0] + tilted[1] * out[1] + tilted[2] * out[2] + tilted[3], 0.0,
                1e-12);
}
