/*
 * Checks Euler-angle conversion over twelve axis orders, orientation frames built from points and
 * segments, and the unwrapping of angle sequences. Reference matrices come from products of
 * elementary rotations, and angles are often judged by turning them back into a matrix, because
 * different triples can describe one rotation. The order table drives the composing, decomposing
 * and gimbal lock tests and serves the frame tests as a lookup by code. The unwrapper keeps state
 * between calls, so its steps depend on their sequence and start with an initialisation.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/euler_angles.h"
#include "math/t_quaternion.h"
#include "test_geo_util.h"

namespace
{
struct Order
{
    int code;
    int axes[3];
};
// Each entry sits at the index of its code, which lookups such as kOrders[code] rely on. Codes 0
// to 5 use three different axes; codes 6 to 11 repeat the first axis as the third.
const Order kOrders[12] = {{0, {0, 1, 2}}, {1, {1, 2, 0}}, {2, {2, 0, 1}},  {3, {2, 1, 0}},
                           {4, {1, 0, 2}}, {5, {0, 2, 1}}, {6, {0, 1, 0}},  {7, {0, 2, 0}},
                           {8, {1, 0, 1}}, {9, {1, 2, 1}}, {10, {2, 0, 2}}, {11, {2, 1, 2}}};

// With equal outer axes the singular middle angles are 0 and pi instead of +-pi/2, so the tests
// pick their middle angles by this.
bool Repeated(const Order& o)
{
    return o.axes[0] == o.axes[2];
}

// R_first(a0) R_second(a1) R_third(a2) by elementary products.
void Compose(const Order& o, const double* a, double* M)
{
    double A[9], B[9], C[9], T[9];
    ElementaryRotation(o.axes[0], a[0], A, 3);
    ElementaryRotation(o.axes[1], a[1], B, 3);
    ElementaryRotation(o.axes[2], a[2], C, 3);
    Mul3x3(A, B, T);
    Mul3x3(T, C, M);
}

// The elementary rotation with entries snapped to exact 0 and +-1, as a matrix
// read from a file or built from exact axes would hold them.
void ExactElementary(int axis, double t, double* M)
{
    // Only meant for multiples of a quarter turn: the cosine of pi/2 comes out near 6e-17 and is
    // rounded to 0, but at 0.4 the cosine 0.92 would become 1.
    ElementaryRotation(axis, t, M, 3);
    for (int e = 0; e < 9; ++e)
        M[e] = std::round(M[e]);
}

::testing::AssertionResult Rebuilds(const Order& o, const double* angles, const double* M)
{
    double R[9];
    EulerToRotationArray(angles, o.axes[0], o.axes[1], o.axes[2], R, 3);
    return ArraysNear(R, M, 9, 1e-9);
}
} // namespace

TEST(EulerOrders, AllTwelveComposeAndDecompose)
{
    const double angles[][3] = {{0.1, 0.2, 0.3}, {-2.0, 0.9, 2.8}, {1.2, -1.3, -0.4},
                                {3.0, 0.05, -3.0}};
    for (const Order& o : kOrders)
    {
        int f, s, t;
        EulerOrderAxes(o.code, f, s, t);
        ASSERT_EQ(f, o.axes[0]);
        ASSERT_EQ(s, o.axes[1]);
        ASSERT_EQ(t, o.axes[2]);
        for (const auto& in : angles)
        {
            // A copy, since repeated orders change the middle angle: -1.3 becomes 1.4, which lies
            // between 0 and pi and clear of the singular 0.
            double a[3] = {in[0], in[1], in[2]};
            // Keep the middle angle in the principal range of the first solution.
            if (Repeated(o))
                a[1] = std::fabs(a[1]) + 0.1;
            double M[9], P[9];
            ASSERT_EQ(EulerToRotationArray(a, f, s, t, M, 3), 1);
            Compose(o, a, P);
            EXPECT_TRUE(ArraysNear(M, P, 9, 1e-15)) << "order " << o.code;

            double s1[3], s2[3];
            ASSERT_EQ(RotationArrayToEuler(M, 3, f, s, t, s1, s2), 1);
            // The first solution must return the input angles themselves; the second only has to
            // describe the same rotation.
            EXPECT_TRUE(ArraysNear(s1, a, 3, 1e-12)) << "order " << o.code;
            EXPECT_TRUE(Rebuilds(o, s2, M)) << "order " << o.code;
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_LE(std::fabs(s1[i]), kPi);
                EXPECT_LE(std::fabs(s2[i]), kPi);
            }
        }
    }
}

TEST(EulerOrders, SecondSolutionOfXYZ)
{
    const double a[3] = {0.1, 0.2, 0.3};
    double M[12], s1[3], s2[3];
    ASSERT_EQ(EulerToRotationArray(a, 0, 1, 2, M, 4), 1); // stride 4 layout
    ASSERT_EQ(RotationArrayToEuler(M, 4, 0, 1, 2, s1, s2), 1);
    // The other triple for X Y Z is a0 +- pi, pi - a1, a2 +- pi. The sign keeps it within [-pi,
    // pi]: 0.1 - pi is about -3.04, while 0.1 + pi would be about 3.24.
    const double want[3] = {0.1 - kPi, kPi - 0.2, 0.3 - kPi};
    EXPECT_TRUE(ArraysNear(s1, a, 3, 1e-12));
    EXPECT_TRUE(ArraysNear(s2, want, 3, 1e-12));
}

TEST(EulerOrders, GimbalLockStillRebuildsTheMatrix)
{
    for (const Order& o : kOrders)
    {
        // Middle turns where the outer axes line up: +-pi/2, or 0 and pi when repeated.
        const double middles[2] = {Repeated(o) ? 0.0 : kHalfPi, Repeated(o) ? kPi : -kHalfPi};
        for (double mid : middles)
        {
            double A[9], B[9], C[9], T[9], M[9];
            ElementaryRotation(o.axes[0], 0.4, A, 3);
            // An exact middle matrix puts the product right on the singularity, where only a sum
            // or difference of the outer angles is fixed. For X Y X with middle 0 the turns 0.4
            // and 0.3 merge into 0.7 about X; with middle pi they leave 0.1.
            ExactElementary(o.axes[1], mid, B);
            ElementaryRotation(o.axes[2], 0.3, C, 3);
            Mul3x3(A, B, T);
            Mul3x3(T, C, M);
            double s1[3], s2[3];
            ASSERT_EQ(RotationArrayToEuler(M, 3, o.axes[0], o.axes[1], o.axes[2], s1, s2), 1);
            EXPECT_TRUE(Rebuilds(o, s1, M)) << "order " << o.code << " middle " << mid;
            EXPECT_TRUE(Rebuilds(o, s2, M)) << "order " << o.code << " middle " << mid;
            EXPECT_EQ(s1[2], 0.0) << "order " << o.code; // the turn goes to the first angle
            // The sign is left open because pi and -pi are the same turn; for +-pi/2 a wrong sign
            // would already fail the rebuild.
            EXPECT_NEAR(std::fabs(s1[1]), std::fabs(mid), 1e-12);
        }
    }
}

TEST(EulerOrders, InvalidOrdersAndAxes)
{
    // Filled with a sentinel, because refused calls must leave the matrix untouched.
    double M[9];
    for (double& e : M)
        e = 7.0;
    const double a[3] = {0.1, 0.2, 0.3};
    // Neighbouring equal axes or an index outside 0 to 2 make an order invalid; equal first and
    // third axes are allowed.
    const int bad[][3] = {{0, 0, 1}, {0, 1, 1}, {0, 3, 1}, {-1, 0, 1}};
    for (const auto& b : bad)
    {
        EXPECT_EQ(EulerToRotationArray(a, b[0], b[1], b[2], M, 3), 0);
        double s1[3];
        EXPECT_EQ(RotationArrayToEuler(M, 3, b[0], b[1], b[2], s1, nullptr), 0);
    }
    for (double e : M)
        EXPECT_EQ(e, 7.0);

    EXPECT_EQ(ElementaryRotation(4, 1.0, M, 3), 0);
    EXPECT_EQ(M[0], 7.0);
    // Axis 3 is accepted and gives the identity, whereas axis 4 above is refused without writing.
    EXPECT_EQ(ElementaryRotation(3, 1.0, M, 3), 1);
    const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_TRUE(ArraysNear(M, I, 9, 0));

    int f, s, t;
    EulerOrderAxes(12, f, s, t); // unknown codes mean X Y Z
    EXPECT_EQ(f * 100 + s * 10 + t, 12);
}

TEST(EulerRotateLocal, TurnsInTheLocalFrame)
{
    double angles[3] = {0.3, -0.5, 1.1};
    double M[9], X[9], Y[9], Z[9], T[9], U[9], W[9];
    EulerToRotationArray(angles, 0, 1, 2, M, 3);
    ElementaryRotation(0, 0.2, X, 3);
    ElementaryRotation(1, -0.1, Y, 3);
    ElementaryRotation(2, 0.4, Z, 3);
    // Local turns multiply on the right, X first, then Y, then Z; multiplying on the left would
    // turn about the fixed axes instead.
    Mul3x3(M, X, T);
    Mul3x3(T, Y, U);
    Mul3x3(U, Z, W);
    ASSERT_TRUE(EulerRotateLocal(angles, 0.2, -0.1, 0.4));
    EXPECT_TRUE(Rebuilds(kOrders[0], angles, W));
}

TEST(EulerFrames, FromPointsAndSegments)
{
    const double p0[3] = {1, 1, 1}, p1[3] = {1, 1, 4}, p2[3] = {3, 1, 1};
    double R[9];
    ASSERT_EQ(FrameFromPointsZX(p1, p0, p2, R), 1);
    const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_TRUE(ArraysNear(R, I, 9, 1e-15)); // Z toward p1, X toward p2
    const double p2y[3] = {1, 5, 1};
    ASSERT_EQ(FrameFromPointsZY(p1, p0, p2y, R), 1);
    EXPECT_TRUE(ArraysNear(R, I, 9, 1e-15));

    // The frame's angles in a named order rebuild the frame.
    const double q0[3] = {0, 0, 0}, q1[3] = {1, 2, 0.5}, q2[3] = {-1, 0.3, 2};
    double F[9];
    ASSERT_EQ(FrameFromPoints(q0, q1, q2, 0, 1, F, 3), 1);
    // A three-axis order, an unknown code that falls back to X Y Z, and an order with a repeated
    // axis.
    for (int code : {3, 12, 10})
    {
        double a[3];
        ASSERT_EQ(EulerFromPointsInOrder(q0, q1, q2, a, 0, 1, 0, code), 1);
        const Order& o = kOrders[code < 12 ? code : 0];
        EXPECT_TRUE(Rebuilds(o, a, F)) << code;
    }
    double a[3] = {9, 9, 9};
    // Coinciding points give no direction, so the call fails and zeroes the angles.
    // OrientationFromSegment differs: on failure it keeps the caller's values, as checked at the
    // end.
    EXPECT_EQ(EulerFromPoints(q0, q0, q2, a, 0, 1, 1), 0);
    const double zero[3] = {0, 0, 0};
    EXPECT_TRUE(ArraysNear(a, zero, 3, 0));
    EXPECT_EQ(EulerFromPoints(q0, q1, q2, a, 0, 1, 1), 1);
    EXPECT_TRUE(Rebuilds(kOrders[0], a, F));
    const double u[3] = {0, 2, 0}, v[3] = {-1, 0, 0};
    ASSERT_EQ(EulerFromTwoAxes(u, v, a), 1); // X along +Y, Y along -X: a quarter turn about Z
    const double quarter[3] = {0, 0, kHalfPi};
    EXPECT_TRUE(ArraysNear(a, quarter, 3, 1e-15));
    double q[4];
    ASSERT_EQ(QuaternionFromTwoAxes(u, v, q), 1);
    const double h = std::sqrt(0.5);
    // Scalar part first: a quarter turn about Z has cos(45 deg) in front and sin(45 deg) in the Z
    // place.
    const double want[4] = {h, 0, 0, h};
    EXPECT_TRUE(ArraysNear(q, want, 4, 1e-15));

    // Segments: the Z axis of the orientation runs from p0 to p1.
    const double segs[][2][3] = {{{0, 0, 0}, {0, 0, 5}}, {{1, 2, 3}, {-1, 0, 3.5}},
                                 {{0, 0, 0}, {0, -1, 0}}, {{0, 0, 0}, {2, 0, 0}}};
    for (const auto& sg : segs)
    {
        double o[4];
        ASSERT_EQ(OrientationFromSegment(sg[0], sg[1], o, 2, 0), 1);
        double z[3] = {0, 0, 1}, d[3];
        RotatePointByQuaternionArray(z, o);
        GetVector3Difference(d, sg[0], sg[1]);
        NormalizeVector3(d);
        EXPECT_TRUE(ArraysNear(z, d, 3, 1e-12));
    }
    double keep[4] = {1, 2, 3, 4};
    EXPECT_EQ(OrientationFromSegment(p0, p0, keep, 2, 0), 0);
    EXPECT_EQ(keep[3], 4.0);
}

TEST(AngleUnwrap, RemovesWholePeriodJumps)
{
    InitAngleUnwrap(1.57, kPi);
    double v[3] = {3.1, 0.5, -1.0};
    UnwrapAngles(v);
    EXPECT_DOUBLE_EQ(v[0], 3.1); // first call passes through
    double w[3] = {-3.1, 0.6, -1.1};
    UnwrapAngles(w);
    // The step from 3.1 to -3.1 is -6.2, nearly two periods of pi, so two are added and the result
    // is about 3.183, close to the previous 3.1.
    EXPECT_DOUBLE_EQ(w[0], -3.1 + 2 * kPi); // a 2 pi wrap is undone by 2 pi
    EXPECT_DOUBLE_EQ(w[1], 0.6);
    EXPECT_DOUBLE_EQ(w[2], -1.1);
    double x[3] = {-3.0, 0.6, -1.1};
    UnwrapAngles(x);
    EXPECT_DOUBLE_EQ(x[0], -3.0 + 2 * kPi); // the offset stays
    // The raw value jumps by +6.0 here, which cancels the stored offset; rounding may remain,
    // hence the tolerance.
    double y[3] = {3.0, 0.6, -1.1};
    UnwrapAngles(y);
    EXPECT_NEAR(y[0], 3.0, 1e-15); // and unwinds on the way back

    // Period pi data (an axis direction): a jump of pi is one period.
    InitAngleUnwrap(1.57, kPi);
    double a[3] = {1.5, 0.1, 0.1};
    UnwrapAngles(a);
    // From 1.5 to -1.55 is a step of -3.05, about one period, so the result is near 1.59.
    double b[3] = {-1.55, 0.1, 0.1};
    UnwrapAngles(b);
    EXPECT_DOUBLE_EQ(b[0], -1.55 + kPi);
}
