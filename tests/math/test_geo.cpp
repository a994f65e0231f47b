/*
 * Checks how a t_geo pose carries points between its own axes, the world and another frame, and
 * how it treats null pointers and quaternions that are not of unit length. LocalToGlobal turns a
 * point and then adds the position. GlobalToLocal undoes that, and its middle argument names the
 * frame the input is given in, null meaning the world. The cases therefore go out and back, or
 * compare with points worked out by hand.
 */
#include <gtest/gtest.h>

#include "math/t_geo.h"
#include "test_geo_util.h"

namespace
{
// At (1, 0, 0), turned by 90 degrees about Z.
t_geo QuarterTurnFrame()
{
    const t_quaternion q = t_quaternion().FromAxisAngle(0, 0, 1, kHalfPi);
    return t_geo(Vector3(1, 0, 0), q);
}

// A frame whose GlobalToLocal must go through the virtual LocalToGlobal of `from`.
class ShiftedFrame : public t_geo
{
public:
    void LocalToGlobal(const double* src, double* dst) const override
    {
        t_geo::LocalToGlobal(src, dst);
        // Added after the base conversion, so a world z of 10 for the origin can come only from
        // this override.
        dst[2] += 10.0;
    }
    using t_geo::LocalToGlobal;
};
} // namespace

TEST(GeoFrame, DefaultFrameIsTheWorld)
{
    const t_geo g;
    const double p[3] = {0.3, -2, 5};
    double out[3];
    g.LocalToGlobal(p, out);
    // Tolerance 0 asks for exact equality: the default pose may not add even a rounding error.
    EXPECT_TRUE(ArraysNear(out, p, 3, 0));
    g.GlobalToLocal(p, nullptr, out);
    EXPECT_TRUE(ArraysNear(out, p, 3, 0));
}

TEST(GeoFrame, LocalAndGlobalConversions)
{
    const t_geo g = QuarterTurnFrame();
    const double local[3] = {1, 0, 0};
    double world[3];
    g.LocalToGlobal(local, world);
    // The turn takes (1, 0, 0) to (0, 1, 0), and the position (1, 0, 0) is added after it.
    const double want[3] = {1, 1, 0};
    EXPECT_TRUE(ArraysNear(world, want, 3, 1e-15));
    double back[3];
    g.GlobalToLocal(world, nullptr, back);
    EXPECT_TRUE(ArraysNear(back, local, 3, 1e-15));

    // Vector3 forms, output aliasing the input.
    Vector3 v(1, 0, 0);
    g.LocalToGlobal(&v, &v);
    EXPECT_NEAR(v.x, 1.0, 1e-15);
    EXPECT_NEAR(v.y, 1.0, 1e-15);
    g.GlobalToLocal(&v, nullptr, &v);
    EXPECT_NEAR(v.x, 1.0, 1e-15);
    EXPECT_NEAR(v.y, 0.0, 1e-15);

    // From the frame itself: copied whatever the pose.
    const double any[3] = {4, 5, 6};
    double same[3];
    g.GlobalToLocal(any, &g, same);
    EXPECT_TRUE(ArraysNear(same, any, 3, 0));
}

TEST(GeoFrame, BetweenTwoFramesAndBack)
{
    // Position first, then w, x, y, z. The four need not be of unit length (here the squares sum
    // to 0.95), since this constructor normalises.
    const t_geo a(0.5, -1, 2, 0.9, 0.1, -0.3, 0.2);
    const t_geo b(-3, 0.25, 1, 0.2, 0.7, 0.1, -0.6);
    const double p[3] = {0.7, -0.2, 1.3};
    double inB[3], inA[3];
    b.GlobalToLocal(p, &a, inB); // p given in A, expressed in B
    a.GlobalToLocal(inB, &b, inA);
    EXPECT_TRUE(ArraysNear(inA, p, 3, 1e-12));
    // Both name the same world point.
    double wa[3], wb[3];
    // Two conversions with matching errors could still cancel in the round trip, so the world
    // points are compared as well.
    a.LocalToGlobal(p, wa);
    b.LocalToGlobal(inB, wb);
    EXPECT_TRUE(ArraysNear(wa, wb, 3, 1e-12));

    // The source frame's own (virtual) conversion is used.
    ShiftedFrame shifted;
    const double origin[3] = {0, 0, 0};
    double local[3];
    t_geo().GlobalToLocal(origin, &shifted, local);
    EXPECT_DOUBLE_EQ(local[2], 10.0);
}

TEST(GeoFrame, NullArgumentsAndQuaternionStorage)
{
    t_geo g = QuarterTurnFrame();
    double dst[3] = {7, 8, 9};
    const double seven[3] = {7, 8, 9};
    // A null source must leave the destination as it was, so 7, 8, 9 survive both calls.
    g.LocalToGlobal(static_cast<const double*>(nullptr), dst);
    g.GlobalToLocal(static_cast<const double*>(nullptr), nullptr, dst);
    EXPECT_TRUE(ArraysNear(dst, seven, 3, 0));
    g.LocalToGlobal(dst, static_cast<double*>(nullptr));
    g.SetPositionArray(nullptr);
    g.SetQuaternion(nullptr);
    g.SetEulerAngles(nullptr);
    g.GetPositionArray(nullptr);
    g.GetQuaternion(nullptr);
    g.Copy(nullptr);
    EXPECT_EQ(g.position.x, 1.0);

    double out[3] = {1, 1, 1};
    // Here a null source does write: the ones become zeros.
    CopyVector3OrZero(out, nullptr);
    EXPECT_EQ(out[0], 0.0);

    // SetQuaternion stores as given; the seven-double constructor normalises.
    t_quaternion raw;
    raw *= 2.0; // w = 2, unnormalised
    g.SetQuaternion(&raw);
    EXPECT_EQ(g.GetQuaternionPtr()->GetW(), 2.0);
    const t_geo seven7(0, 0, 0, 2, 0, 0, 0);
    EXPECT_EQ(seven7.orientation.GetW(), 1.0);
    // The order is w, x, y, z, so the 3 is y and normalises to 1.
    const double wxyz[4] = {0, 0, 3, 0};
    const t_geo fromArray(Vector3(1, 2, 3), wxyz);
    EXPECT_EQ(fromArray.orientation.GetY(), 1.0);

    t_geo c;
    c.Copy(&g);
    EXPECT_EQ(c.GetPositionPtr()->x, 1.0);
    // Copy keeps the raw w of 2.
    EXPECT_EQ(c.orientation.GetW(), 2.0);

    Vector3 angles(0, 0, kHalfPi);
    t_geo e;
    e.SetEulerAngles(&angles);
    t_quaternion q;
    e.GetQuaternion(&q);
    EXPECT_NEAR(q.GetZ(), std::sqrt(0.5), 1e-15);
}
