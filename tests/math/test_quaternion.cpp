/*
 * Tests t_quaternion as a rotation: normalising, axis and angle, Euler angles, matrices, products,
 * interpolation, exponential and logarithm, and pointing Z along a direction. Most tests build a
 * quaternion one way, read it out another way and rebuild it, or turn a point by two routes and
 * compare. A quaternion and its negative are the same rotation, so results that pass through a
 * matrix or angles are compared up to sign, and the others component by component. Constructors
 * and the value-returning operators normalise while the in-place operators do not, and several
 * cases use that to make input of another length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "math/euler_angles.h"
#include "math/num_text.h"
#include "math/t_quaternion.h"
#include "test_geo_util.h"

namespace
{
// (x, y, z, w) for comparisons.
void Xyzw(const t_quaternion& q, double* out)
{
    // The scalar goes last here, unlike the constructor and GetArray, which put w first.
    out[0] = q.GetX();
    out[1] = q.GetY();
    out[2] = q.GetZ();
    out[3] = q.GetW();
}

::testing::AssertionResult QuatNear(const t_quaternion& a, const t_quaternion& b, double tol)
{
    double x[4], y[4];
    Xyzw(a, x);
    Xyzw(b, y);
    return ArraysNear(x, y, 4, tol);
}

// Same rotation: q or -q.
::testing::AssertionResult SameRotation(const t_quaternion& a, const t_quaternion& b, double tol)
{
    if (QuatNear(a, b, tol))
        return ::testing::AssertionSuccess();
    // When both comparisons fail, the message shows the one against -b.
    return QuatNear(a, b * -1.0, tol);
}

// Tests pick entries 1, 5 and 6 by index, so new samples belong at the end. Entry 5 has a negative
// w and entry 6 is close to a half turn.
const t_quaternion kSamples[] = {
    t_quaternion(),
    t_quaternion(0.9, 0.1, -0.3, 0.2),
    t_quaternion(0, 1, 0, 0), // half turns hit every branch of the matrix conversion
    t_quaternion(0, 0, 1, 0),
    t_quaternion(0, 0, 0, 1),
    t_quaternion(-0.2, 0.5, 0.7, -0.4),
    t_quaternion(0.01, -0.6, 0.2, 0.75),
};
} // namespace

TEST(QuaternionNormalise, ConstructorsAndSettersNormalise)
{
    const t_quaternion id;
    EXPECT_TRUE(QuatNear(t_quaternion().FromComponents(2, 0, 0, 0), id, 0));
    // Zero length has no direction to keep, so normalising falls back to the identity instead of
    // dividing by zero.
    EXPECT_TRUE(QuatNear(t_quaternion(0, 0, 0, 0), id, 0));
    const double a[4] = {0, 0, 0, 3};
    EXPECT_TRUE(QuatNear(t_quaternion(a), t_quaternion(0, 0, 0, 1), 0));
    EXPECT_TRUE(QuatNear(id * 0.0, id, 0));
    EXPECT_TRUE(QuatNear(kSamples[1] - kSamples[1], id, 0)); // zero difference
    EXPECT_NEAR(t_quaternion(1, 2, 3, 4).Norm(), 1.0, 1e-15);

    // In-place operators do not normalise.
    t_quaternion q;
    q *= 2.0;
    // Only w is non-zero, so 2 squared gives 4; adding the identity then raises w to 3.
    EXPECT_DOUBLE_EQ(q.NormSquared(), 4.0);
    q += t_quaternion();
    EXPECT_DOUBLE_EQ(q.GetW(), 3.0);
    // A null source resets to the identity and does not keep the old value.
    q.Assign(nullptr);
    EXPECT_TRUE(QuatNear(q, id, 0));

    double arr[4];
    // Four halves have a norm of exactly 1, so normalising leaves them exact and the comparison
    // can use tolerance 0.
    t_quaternion(0.5, 0.5, 0.5, 0.5).GetArray(arr);
    const double wxyz[4] = {0.5, 0.5, 0.5, 0.5};
    EXPECT_TRUE(ArraysNear(arr, wxyz, 4, 0));
}

TEST(QuaternionAxisAngle, BuildAndRead)
{
    const double h = std::sqrt(2.0) / 2.0;
    // The axis need not be of unit length. Half of the quarter turn goes into the components, so w
    // and z are both cos(pi/4).
    EXPECT_TRUE(QuatNear(t_quaternion().FromAxisAngle(0, 0, 5, kHalfPi), t_quaternion(h, 0, 0, h),
                         1e-15));
    // An axis of length 5e-8 is too short to give a direction, so the angle of 1 is dropped and
    // the identity results.
    EXPECT_TRUE(QuatNear(t_quaternion().FromAxisAngle(0, 5e-8, 0, 1.0), t_quaternion(), 0));

    struct Case
    {
        t_quaternion q;
        double axis[3];
        double angle;
    };
    const Case cases[] = {
        {t_quaternion(), {0, 0, 0}, 0},
        {t_quaternion().FromAxisAngle(1, 0, 0, kPi), {1, 0, 0}, kPi},
        {t_quaternion().FromAxisAngle(0, -2, 0, 0.8), {0, -1, 0}, 0.8},
        // Small angle: sin(angle / 2) < 5e-4, so the vector part is not rescaled.
        {t_quaternion().FromAxisAngle(0, 0, 1, 1e-4), {0, 0, std::sin(5e-5)}, 1e-4},
    };
    // The returned axis is not always of unit length: it is zero for the identity and about 5e-5
    // long for the angle 1e-4.
    for (const Case& c : cases)
    {
        t_quaternion q = c.q;
        double x, y, z, angle;
        q.GetAxisAngle(x, y, z, angle);
        const double got[3] = {x, y, z};
        EXPECT_TRUE(ArraysNear(got, c.axis, 3, 1e-12)) << c.angle;
        EXPECT_NEAR(angle, c.angle, 1e-9);
    }
}

TEST(QuaternionEuler, RollPitchYaw)
{
    struct Case
    {
        double in[3], out[3];
    };
    // Angles come back signed, -2.5 as -2.5, unlike the 0 to 2 pi range of the matrix
    // decomposition. At gimbal lock only one combination of roll and yaw is defined, so yaw is
    // reported as 0 and roll takes it all: 0.3 - 0.5 = -0.2 looking up, 0.3 + 0.5 = 0.8 looking
    // down.
    const Case cases[] = {
        {{0.3, 0.4, 0.5}, {0.3, 0.4, 0.5}},
        {{-2.5, -1.0, 3.0}, {-2.5, -1.0, 3.0}},
        {{0.3, kHalfPi, 0.5}, {-0.2, kHalfPi, 0}},  // gimbal lock: roll - yaw
        {{0.3, -kHalfPi, 0.5}, {0.8, -kHalfPi, 0}}, // roll + yaw
        {{1e-7, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        t_quaternion q;
        q.SetEulerAngles(c.in[0], c.in[1], c.in[2]);
        t_vector3 v;
        q.GetEulerAngles(v);
        EXPECT_TRUE(ArraysNear(v.GetData(), c.out, 3, 1e-6)) << c.in[0] << "," << c.in[1];
        // The angles rebuild the rotation, also at gimbal lock.
        EXPECT_TRUE(SameRotation(t_quaternion().FromEulerAngles(v[0], v[1], v[2]), q, 1e-6));
    }

    // Roll, pitch, yaw mean Rz(yaw) Ry(pitch) Rx(roll).
    t_quaternion q;
    q.SetEulerAngles(0.3, 0.4, 0.5);
    double R[9], E[9];
    q.ToRotationArray(R, 3);
    // Angles are matched to axes by position and not by axis number, so yaw comes first to go with
    // axis 2.
    const double zyx[3] = {0.5, 0.4, 0.3};
    ASSERT_EQ(EulerToRotationArray(zyx, 2, 1, 0, E, 3), 1);
    EXPECT_TRUE(ArraysNear(R, E, 9, 1e-15));

    // SetEulerRotation follows t_matrix4 (Rx Ry Rz); SetEulerYZX its own order.
    t_quaternion m;
    m.SetEulerRotation(0.3, 0.4, 0.5);
    m.ToRotationArray(R, 3);
    const double xyz[3] = {0.3, 0.4, 0.5};
    EulerToRotationArray(xyz, 0, 1, 2, E, 3);
    EXPECT_TRUE(ArraysNear(R, E, 9, 1e-12));
    t_quaternion yzx;
    yzx.SetEulerYZX(0.3, 0.4, 0.5);
    yzx.ToRotationArray(R, 3);
    // By position again: 0.3 turns about Y, 0.4 about Z and 0.5 about X, whatever the array is
    // called.
    EulerToRotationArray(xyz, 1, 2, 0, E, 3);
    EXPECT_TRUE(ArraysNear(R, E, 9, 1e-15));
}

TEST(QuaternionMatrix, ConversionsRoundTrip)
{
    // Rotation by pi about (1, 1, 2) / sqrt(6): trace -1, largest diagonal m(2,2).
    const double n = std::sqrt(6.0);
    // With w = 0 there is nothing to divide by in the usual trace formula, so the conversion has
    // to start from the largest diagonal element, here 1 - 2 (1/6 + 1/6) = 1/3.
    const t_quaternion half(0, 1 / n, 1 / n, 2 / n);
    double R[9];
    half.ToRotationArray(R, 3);
    t_quaternion q;
    q.SetFromRotationArray(R, 3);
    EXPECT_TRUE(QuatNear(q, half, 1e-12));
    EXPECT_EQ(q.GetW(), 0.0);

    for (const t_quaternion& s : kSamples)
    {
        t_quaternion back;
        // The matrix does not record the sign of the quaternion, so entry 5 may return with a
        // positive w.
        back.SetFromMatrix(s.ToMatrix());
        EXPECT_TRUE(SameRotation(back.Normalized(), s, 1e-12));

        // The column-ordered conversion reads the transpose layout.
        double rows[9], cols[9], xyzw[4], want[4];
        s.ToRotationArray(rows, 3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                cols[3 * c + r] = rows[3 * r + c];
        ColumnArrayToQuaternion(xyzw, cols, 3);
        Xyzw(s, want);
        // The array function writes x, y, z, w, and the constructor wants w first.
        t_quaternion got(xyzw[3], xyzw[0], xyzw[1], xyzw[2]);
        EXPECT_TRUE(SameRotation(got, s, 1e-12));

        const t_matrix4 m = s.ToMatrix();
        EXPECT_TRUE(m.GetTranslation() == t_vector3());
        EXPECT_EQ(m.GetData()[15], 1.0);
    }
}

TEST(QuaternionProduct, ComposesRotations)
{
    const t_quaternion a = kSamples[1], b = kSamples[5];
    // Turning a point by a b turns it by b first, then by a.
    double x = 0.4, y = -1.1, z = 2.0;
    // This order is the reverse of t_matrix4, where the left factor acts first; code moving
    // between the two has to swap its factors.
    RotatePointByQuaternion(x, y, z, a * b);
    double u = 0.4, v = -1.1, w = 2.0;
    RotatePointByQuaternion(u, v, w, b);
    RotatePointByQuaternion(u, v, w, a);
    const double p[3] = {x, y, z}, r[3] = {u, v, w};
    EXPECT_TRUE(ArraysNear(p, r, 3, 1e-12));

    EXPECT_TRUE(QuatNear(t_quaternion().FromAxisAngle(0, 0, 1, 0.3) *
                             t_quaternion().FromAxisAngle(0, 0, 1, 0.4),
                         t_quaternion().FromAxisAngle(0, 0, 1, 0.7), 1e-15));

    EXPECT_TRUE(QuatNear(a.Inverse(), a.Conjugate(), 1e-15));
    EXPECT_TRUE(QuatNear(a * a.Inverse(), t_quaternion(), 1e-15));
    t_quaternion zero;
    // The in-place operator really leaves four zeros, where id * 0.0 would have given the
    // identity. Inverse then has no norm to divide by and returns the identity.
    zero *= 0.0;
    EXPECT_TRUE(QuatNear(zero.Inverse(), t_quaternion(), 0));

    // Array forms take (w, x, y, z) and normalise first; the inverse undoes.
    double arr[4];
    a.GetArray(arr);
    // Without normalising, a factor of 3 in the quaternion would stretch the point by 3 squared,
    // that is 9.
    for (double& e : arr)
        e *= 3.0;
    double pt[3] = {0.4, -1.1, 2.0};
    RotatePointByQuaternionArray(pt, arr);
    double q1[3] = {0.4, -1.1, 2.0};
    RotatePointByQuaternion(q1[0], q1[1], q1[2], a);
    EXPECT_TRUE(ArraysNear(pt, q1, 3, 1e-12));
    RotatePointByQuaternionArrayInverse(pt, arr);
    const double orig[3] = {0.4, -1.1, 2.0};
    EXPECT_TRUE(ArraysNear(pt, orig, 3, 1e-12));
}

TEST(QuaternionSlerp, EndsAndMidpoint)
{
    const t_quaternion a = t_quaternion().FromAxisAngle(0, 0, 1, 0.2);
    const t_quaternion b = t_quaternion().FromAxisAngle(0, 0, 1, 1.4);
    t_quaternion q = a, result;
    // Slerp starts from q and overwrites it, which is why q is set back to a before each further
    // call.
    q.Slerp(&result, b, 0.0);
    EXPECT_TRUE(QuatNear(q, a, 1e-15));
    EXPECT_TRUE(QuatNear(result, a, 0)); // copied into the result too
    q = a;
    EXPECT_TRUE(QuatNear(q.Slerp(b, 1.0), b, 1e-15));
    q = a;
    // A quarter of the way from 0.2 to 1.4 is 0.2 + 0.25 * 1.2 = 0.5.
    EXPECT_TRUE(QuatNear(q.Slerp(b, 0.25), t_quaternion().FromAxisAngle(0, 0, 1, 0.5), 1e-15));
    q = a;
    // The angle between equal ends is 0, and the usual weights would divide by its sine.
    EXPECT_TRUE(QuatNear(q.Slerp(a, 0.6), a, 1e-15)); // equal ends: linear weights

    const t_quaternion n = a.Nlerp(b, 0.5);
    // Normalised linear blending agrees with Slerp at the midpoint by symmetry: (0.2 + 1.4) / 2 =
    // 0.8.
    EXPECT_TRUE(QuatNear(n, t_quaternion().FromAxisAngle(0, 0, 1, 0.8), 1e-15));
}

TEST(QuaternionSlerp, OppositeEndsStayUnitAndReachTheEnd)
{
    // Exactly and nearly opposite ends take the path through the perpendicular
    // and still end on p.
    const t_quaternion tilt = t_quaternion().FromAxisAngle(0, 0, 1, 1e-5);
    for (const t_quaternion& s : {kSamples[1], kSamples[5], t_quaternion()})
    {
        // As a rotation -s equals s, yet the path must not be cut short by flipping a sign: it has
        // to arrive at p itself.
        for (const t_quaternion& p : {s * -1.0, (s * -1.0) * tilt})
        {
            for (double t : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0})
            {
                t_quaternion q = s;
                q.Slerp(p, t);
                EXPECT_NEAR(q.Norm(), 1.0, 1e-12) << t;
                if (t == 0.0)
                {
                    EXPECT_TRUE(QuatNear(q, s, 1e-15));
                }
                else if (t == 1.0)
                {
                    EXPECT_TRUE(QuatNear(q, p, 1e-12));
                }
                else if (t == 0.5)
                {
                    // Halfway lies the perpendicular (x, y, z, w) = (-y, x, -w, z).
                    const t_quaternion perp(s.GetZ(), -s.GetY(), s.GetX(), -s.GetW());
                    // The dot product with s is w z - x y + y x - z w = 0, so perp stands at a
                    // right angle to s and also to -s.
                    EXPECT_TRUE(QuatNear(q, perp, 1e-12));
                }
            }
        }
    }
}

TEST(QuaternionExpLog, InverseOnUnitQuaternions)
{
    // The identity has no vector part, so Log and Exp must cope with a zero angle; entry 6 tests
    // the far end, with w just above 0.
    for (const t_quaternion& s : {kSamples[1], kSamples[6], t_quaternion()})
    {
        if (s.GetW() <= 0.0)
            continue;
        t_quaternion q = s;
        q.Log();
        EXPECT_EQ(q.GetW(), 0.0);
        q.Exp();
        EXPECT_TRUE(QuatNear(q, s, 1e-12));
    }
}

TEST(QuaternionDirection, ZAxisFollowsTheDirection)
{
    // Covers Z itself, its exact opposite, where no single turning axis stands out, and lengths
    // other than 1.
    const double dirs[][3] = {{0, 0, 1}, {1, 0, 0}, {0, -2, 0}, {1, 1, 0}, {-1, -1, 0},
                              {0.3, -0.2, -5}, {0, 0, -1}};
    for (const auto& d : dirs)
    {
        t_quaternion q;
        q.SetFromDirection(d[0], d[1], d[2]);
        double z[3] = {0, 0, 1}, want[3];
        RotatePointByQuaternion(z[0], z[1], z[2], q);
        NormalizeArray3To(d, want);
        EXPECT_TRUE(ArraysNear(z, want, 3, 1e-12)) << d[0] << "," << d[1] << "," << d[2];
        EXPECT_NEAR(q.Norm(), 1.0, 1e-12);
    }
    t_quaternion keep = kSamples[1];
    // A zero vector points nowhere, so the quaternion keeps its value.
    keep.SetFromDirection(0, 0, 0);
    EXPECT_TRUE(QuatNear(keep, kSamples[1], 0));
}

TEST(QuaternionEuler, FixedOrdersAndSingleAxis)
{
    const t_quaternion q = kSamples[1];
    double R[9], M[9];
    q.ToRotationArray(R, 3);
    struct Order
    {
        int (t_quaternion::*fn)(double*, int) const;
        int first, second, third;
    };
    const Order orders[] = {{&t_quaternion::ToEulerYZX, 1, 2, 0},
                            {&t_quaternion::ToEulerXZY, 0, 2, 1},
                            {&t_quaternion::ToEulerXYZ, 0, 1, 2}};
    for (const Order& o : orders)
        for (int second = 0; second < 2; ++second)
        {
            double a[3];
            // A rotation has two angle triples for a fixed axis order. Both values of the flag are
            // tried and judged by the matrix they rebuild, since the angles themselves may differ.
            // The loop's second is that flag, while o.second is an axis number.
            ASSERT_EQ((q.*o.fn)(a, second), 1);
            EulerToRotationArray(a, o.first, o.second, o.third, M, 3);
            EXPECT_TRUE(ArraysNear(M, R, 9, 1e-12));
        }

    double m[3];
    EXPECT_EQ(q.ToMatrixEulerAngles(m), 1);
    t_matrix4 back;
    back.SetEulerRotation(m[0], m[1], m[2]);
    t_quaternion fromM;
    fromM.SetFromMatrix(back);
    EXPECT_TRUE(SameRotation(fromM, q, 1e-12));

    // One-axis rotations go to that axis' angle, signed by the axis direction.
    struct Single
    {
        double axis[3], angle, want[3];
    };
    const Single singles[] = {{{0, 0, 1}, 0.7, {0, 0, 0.7}},
                              {{0, -1, 0}, 0.7, {0, -0.7, 0}},
                              {{1, 0, 0}, 2.0, {2.0, 0, 0}}};
    for (const Single& s : singles)
    {
        t_quaternion one;
        // The axis (0, -1, 0) with 0.7 is the turn -0.7 about +Y, which is the form expected back.
        one.FromAxisAngle(s.axis[0], s.axis[1], s.axis[2], s.angle);
        double a[3];
        ASSERT_EQ(one.ToEulerXYZFromAxis(a, 0), 1);
        EXPECT_TRUE(ArraysNear(a, s.want, 3, 1e-12));
    }
    t_quaternion general = q;
    double a[3];
    ASSERT_EQ(general.ToEulerXYZFromAxis(a, 1), 1);
    // Entry 1 turns about no coordinate axis, so its angles are checked through the matrix; R
    // still holds the rotation of q from the start of the test.
    EulerToRotationArray(a, 0, 1, 2, M, 3);
    EXPECT_TRUE(ArraysNear(M, R, 9, 1e-12));
}

// Normalising a normalised quaternion, or one read back from its shortest text,
// changes no bit: a save of a saved file is the same file.
TEST(QuaternionNormalize, IsAFixedPoint)
{
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> any(-1.0, 1.0);
    for (int i = 0; i < 1000; ++i)
    {
        // The four draws may be evaluated in any order, which does not matter because arbitrary
        // components will do.
        const t_quaternion once = t_quaternion(any(random), any(random), any(random), any(random)).Normalized();
        double a[4];
        once.GetArray(a);
        double read[4];
        for (int k = 0; k < 4; ++k)
            read[k] = CStrToDouble(DoubleToCString(a[k]), 0.0);
        t_quaternion again;
        again.FromArray(read);
        double b[4];
        // The comparison below has no tolerance, since one changed bit could alter the text
        // written by the next save.
        again.Normalized().GetArray(b);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(a[k], b[k]) << i;
    }
}
