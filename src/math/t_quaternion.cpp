/*
 * Carries out rotation arithmetic on four doubles and converts between quaternions, matrices, axis
 * and angle, and several Euler orders. Matrices and directions enter as a row-by-row rotation
 * array read by RotationArrayToQuaternion; ToRotationArray is the way back, feeding ToMatrix, the
 * fixed-order Euler extraction and the point rotations. Operators that return a new value copy
 * this, run the in-place version and normalise the copy. The conversion formulas hold only for
 * unit norm, so after in-place arithmetic call Normalize before converting or rotating. Some
 * getters normalise the object themselves and are therefore not const.
 */
#include "math/t_quaternion.h"

#include <cmath>

#include "math/euler_angles.h"

t_quaternion& t_quaternion::FromComponents(double w, double x, double y, double z)
{
    SetComponents(w, x, y, z);
    return *this;
}

t_quaternion& t_quaternion::FromArray(const double* wxyz)
{
    SetArray(wxyz);
    return *this;
}

t_quaternion& t_quaternion::FromRotationArray(const double* a, int stride)
{
    SetFromRotationArray(a, stride);
    return Normalize();
}

// In q * p the turn p acts first and q second, the reverse of the t_matrix4 product rule: (q *
// p).ToMatrix() corresponds to p.ToMatrix() * q.ToMatrix(). Normalising the copy keeps rounding
// from building up over long chains of products.
t_quaternion t_quaternion::operator*(const t_quaternion& p) const
{
    t_quaternion r(*this);
    r *= p;
    return r.Normalize();
}

t_quaternion& t_quaternion::operator*=(const t_quaternion& p)
{
    // All four results are computed before any member is written, because each one reads all the
    // old components. This also makes q *= q work.
    const double w = w_ * p.w_ - x_ * p.x_ - y_ * p.y_ - z_ * p.z_;
    const double x = w_ * p.x_ + x_ * p.w_ + y_ * p.z_ - z_ * p.y_;
    const double y = w_ * p.y_ + y_ * p.w_ + z_ * p.x_ - x_ * p.z_;
    const double z = w_ * p.z_ + z_ * p.w_ + x_ * p.y_ - y_ * p.x_;
    w_ = w;
    x_ = x;
    y_ = y;
    z_ = z;
    return *this;
}

t_quaternion t_quaternion::operator*(double s) const
{
    t_quaternion r(*this);
    r *= s;
    return r.Normalize();
}

t_quaternion t_quaternion::Negated() const
{
    // The minus sign survives the normalisation in operator*. The result is the same rotation, but
    // it compares unequal to this and makes Slerp take a different arc.
    return *this * -1.0;
}

t_quaternion& t_quaternion::operator+=(const t_quaternion& p)
{
    x_ += p.x_;
    y_ += p.y_;
    z_ += p.z_;
    w_ += p.w_;
    return *this;
}

t_quaternion& t_quaternion::operator-=(const t_quaternion& p)
{
    x_ -= p.x_;
    y_ -= p.y_;
    z_ -= p.z_;
    w_ -= p.w_;
    return *this;
}

t_quaternion t_quaternion::operator+(const t_quaternion& p) const
{
    t_quaternion r(*this);
    r += p;
    return r.Normalize();
}

// Subtracting equal quaternions gives zero components, which Normalize turns into the identity, so
// the result cannot serve as a measure of difference. Use operator-= for the raw components.
t_quaternion t_quaternion::operator-(const t_quaternion& p) const
{
    t_quaternion r(*this);
    r -= p;
    return r.Normalize();
}

// q and -q are the same rotation but compare unequal here, and a NaN component makes a quaternion
// unequal even to itself.
bool t_quaternion::operator==(const t_quaternion& p) const
{
    return x_ == p.x_ && y_ == p.y_ && z_ == p.z_ && w_ == p.w_;
}

bool t_quaternion::operator!=(const t_quaternion& p) const
{
    return !(*this == p);
}

void t_quaternion::SetFromRotationArray(const double* a, int stride)
{
    RotationArrayToQuaternion(*this, a, stride);
}

t_quaternion& t_quaternion::FromAxisAngle(double x, double y, double z, double angle)
{
    const double len = std::sqrt(x * x + y * y + z * z);
    // The axis may have any length above the threshold, since dividing by len makes it a unit
    // vector: axis (0, 0, 2) with angle pi gives s = 0.5 and z = 1. A NaN length fails this test
    // as well and ends as the identity.
    if (std::fabs(len) > 1e-7)
    {
        const double s = std::sin(angle / 2.0) / len;
        x_ = x * s;
        y_ = y * s;
        z_ = z * s;
        w_ = std::cos(angle / 2.0);
    }
    else
    {
        x_ = y_ = z_ = 0.0;
        w_ = 1.0;
    }
    return Normalize();
}

t_quaternion& t_quaternion::FromAxisAngle(const t_vector3& axis, double angle)
{
    return FromAxisAngle(axis[0], axis[1], axis[2], angle);
}

void t_quaternion::SetEulerYZX(double ay, double az, double ax)
{
    // qY(ay) qZ(az) qX(ax) from half-angle sines and cosines.
    const double sy = std::sin(ay / 2), cy = std::cos(ay / 2);
    const double sz = std::sin(az / 2), cz = std::cos(az / 2);
    const double sx = std::sin(ax / 2), cx = std::cos(ax / 2);
    // The X turn acts first, then Z, then Y. A product of three unit quaternions has norm 1 up to
    // rounding, so the result is usable without a Normalize call.
    w_ = cy * cz * cx - sy * sz * sx;
    x_ = cy * cz * sx + sy * sz * cx;
    y_ = sy * cz * cx + cy * sz * sx;
    z_ = cy * sz * cx - sy * cz * sx;
}

t_quaternion& t_quaternion::FromEulerAngles(double roll, double pitch, double yaw)
{
    return SetEulerAngles(roll, pitch, yaw);
}

void t_quaternion::SetFromMatrix(const t_matrix4& m)
{
    // t_matrix4 stores columns while SetFromRotationArray reads rows. Passing the matrix storage
    // directly would give the inverse rotation. Stride 4 steps over the fourth element of each
    // row.
    double rows[16];
    m.Transposed(rows);
    SetFromRotationArray(rows, 4);
}

void t_quaternion::SetFromDirection(double dx, double dy, double dz)
{
    double d[3] = {dx, dy, dz};
    NormalizeArray3(d);
    double h[3] = {dx + 1.0, dy + 1.0, z_};
    NormalizeArray3(h);
    double b[3];
    Cross3(d, h, b);
    // Three rows of four doubles; the stride 4 given to both calls that use R must match this
    // layout.
    double R[12];
    if (!FrameFromTwoAxes(d, b, 2, 0, R, 4))
    {
        // The helper h is parallel to d for directions with dx = dy in the XY
        // plane; any perpendicular then serves as the X axis.
        if (!(GetVector3Length(d) > 0.0))
            return;
        // A zero or NaN length has already returned at this point. The members are first written
        // by SetFromRotationArray below, so each early return leaves the old orientation intact.
        double perp[3], other[3];
        PerpendicularOf(perp, other, d);
        if (!FrameFromTwoAxes(d, perp, 2, 0, R, 4))
            return;
    }
    SetFromRotationArray(R, 4);
    Normalize();
}

// Expects a unit quaternion, because the diagonal is formed as 1 minus squares and does not scale
// with the norm. A quarter turn about Z has w = z = 0.7071, giving a[0] = 0, a[1] = -1 and
// a[stride] = 1, so X goes to +Y. With a stride above 3 the extra elements of each row are left
// untouched.
void t_quaternion::ToRotationArray(double* a, int stride) const
{
    const double x = x_, y = y_, z = z_, w = w_;
    a[0] = 1 - 2 * y * y - 2 * z * z;
    a[1] = 2 * x * y - 2 * w * z;
    a[2] = 2 * x * z + 2 * w * y;
    a[stride + 0] = 2 * x * y + 2 * w * z;
    a[stride + 1] = 1 - 2 * x * x - 2 * z * z;
    a[stride + 2] = 2 * y * z - 2 * w * x;
    a[2 * stride + 0] = 2 * x * z - 2 * w * y;
    a[2 * stride + 1] = 2 * y * z + 2 * w * x;
    a[2 * stride + 2] = 1 - 2 * x * x - 2 * y * y;
}

t_matrix4 t_quaternion::ToMatrix() const
{
    // The zero fill provides the translation and the bottom row, which ToRotationArray does not
    // write. SetTransposed then turns the rows into the column storage of t_matrix4.
    double rows[16] = {0.0};
    ToRotationArray(rows, 4);
    rows[15] = 1.0;
    t_matrix4 m;
    m.SetTransposed(rows);
    return m;
}

void t_quaternion::Assign(const t_quaternion* p)
{
    if (p)
        *this = *p;
    Normalize();
}

void t_quaternion::GetAxisAngle(double& x, double& y, double& z, double& angle)
{
    Normalize();
    // acos is only defined on [-1, 1]; rounding may put w a hair outside.
    const double w = w_ > 1.0 ? 1.0 : (w_ < -1.0 ? -1.0 : w_);
    angle = 2.0 * std::acos(w);
    // For a unit quaternion this is the sine of half the angle: w = 0.5 gives 120 degrees and s =
    // 0.866. fabs keeps the root real when w_ is a rounding above 1.
    double s = std::sqrt(std::fabs(1.0 - w_ * w_));
    // Near no turn or a full turn the axis is undetermined and the division would magnify
    // rounding. The small x, y, z are then returned as they are, so callers must not expect a unit
    // axis; the identity yields axis (0, 0, 0) and angle 0.
    if (std::fabs(s) < 5e-4)
        s = 1.0;
    x = x_ / s;
    y = y_ / s;
    z = z_ / s;
}

void t_quaternion::GetAxisAngle(t_vector3& axis, double& angle)
{
    GetAxisAngle(axis[0], axis[1], axis[2], angle);
}

void t_quaternion::GetAxisAngleArray(double* a)
{
    GetAxisAngle(a[0], a[1], a[2], a[3]);
}

void t_quaternion::GetArray(double* a) const
{
    a[0] = w_;
    a[1] = x_;
    a[2] = y_;
    a[3] = z_;
}

void t_quaternion::SetComponents(double w, double x, double y, double z)
{
    w_ = w;
    x_ = x;
    y_ = y;
    z_ = z;
    Normalize();
}

void t_quaternion::SetArray(const double* wxyz)
{
    SetComponents(wxyz[0], wxyz[1], wxyz[2], wxyz[3]);
}

void t_quaternion::GetEulerAngles(t_vector3& v)
{
    // QuaternionArrayToEuler takes its input as given and its matrix formulas need unit norm, so
    // this must come first.
    Normalize();
    double a[4];
    GetArray(a);
    QuaternionArrayToEuler(a, v.GetData());
}

void t_quaternion::GetEulerAngles(Vector3& v)
{
    t_vector3 angles;
    GetEulerAngles(angles);
    v.Set(angles[0], angles[1], angles[2]);
}

t_quaternion& t_quaternion::Normalize()
{
    const double n = Norm();
    // Only an exact zero is replaced; a tiny norm is still divided out. Components near 1e-170
    // have squares that underflow to 0, so they become the identity too. NaN components pass
    // through and stay NaN.
    if (n == 0.0)
    {
        x_ = y_ = z_ = 0.0;
        w_ = 1.0;
        return *this;
    }
    // A unit quaternion as read back from its shortest text is kept: dividing by a
    // norm a rounding away from 1 moves its last digits, and a save of a saved file
    // would differ. Normalising is then a fixed point. The tolerance stays far below
    // what rotations need (a norm of 1 + e scales a rotated vector by 2e).
    constexpr double kUnitNormTolerance = 1e-14;
    if (std::fabs(n - 1.0) <= kUnitNormTolerance)
        return *this;
    x_ /= n;
    y_ /= n;
    z_ /= n;
    w_ /= n;
    return *this;
}

t_quaternion t_quaternion::Normalized() const
{
    t_quaternion r(*this);
    return r.Normalize();
}

double t_quaternion::Norm() const
{
    return std::sqrt(NormSquared());
}

double t_quaternion::NormSquared() const
{
    return w_ * w_ + x_ * x_ + y_ * y_ + z_ * z_;
}

// Treats x, y, z as a pure vector and overwrites w without reading it. The vector's length is half
// the turn: (0, 0, pi/4) gives w = z = 0.7071, a quarter turn about Z. For tiny lengths the factor
// is 1, the limit of sin(t) / t.
void t_quaternion::Exp()
{
    const double t = std::sqrt(x_ * x_ + y_ * y_ + z_ * z_);
    const double k = t > GetMathTolerance() ? std::sin(t) / t : 1.0;
    w_ = std::cos(t);
    x_ *= k;
    y_ *= k;
    z_ *= k;
}

// The ratio t / w makes the result independent of the norm, so Exp afterwards returns a unit
// quaternion. With w below 0 the angle a is negative, and Exp then gives the opposite-signed
// quaternion, which is the same rotation.
void t_quaternion::Log()
{
    const double t = std::sqrt(x_ * x_ + y_ * y_ + z_ * z_);
    const double a = std::atan(t / w_);
    const double k = t > GetMathTolerance() ? a / t : 1.0;
    w_ = 0.0;
    x_ *= k;
    y_ *= k;
    z_ *= k;
}

t_quaternion& t_quaternion::operator*=(double s)
{
    x_ *= s;
    y_ *= s;
    z_ *= s;
    w_ *= s;
    return *this;
}

t_quaternion t_quaternion::Conjugate() const
{
    t_quaternion r(*this);
    r.ConjugateInPlace();
    return r.Normalize();
}

void t_quaternion::ConjugateInPlace()
{
    x_ = -x_;
    y_ = -y_;
    z_ = -z_;
}

t_quaternion t_quaternion::Inverse() const
{
    t_quaternion r(*this);
    r.Invert();
    return r.Normalize();
}

void t_quaternion::Invert()
{
    // Dividing the conjugate by the squared norm gives a true inverse for non-unit values: (w = 2,
    // 0, 0, 0) has n = 4 and becomes w = 0.5. Zero stays zero here, and Inverse then normalises it
    // to the identity.
    double n = NormSquared();
    if (n == 0.0)
        n = 1.0;
    w_ /= n;
    x_ = -x_ / n;
    y_ = -y_ / n;
    z_ = -z_ / n;
}

namespace
{
// Weighted sum k0 a + k1 b into out.
void Blend(double k0, const double* a, double k1, const double* b, double* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = k0 * a[i] + k1 * b[i];
}

// Slerp on (x, y, z, w) arrays between two quaternions that are not close to
// opposite.
void SlerpArrays(const double* a, const double* b, double t, double* out)
{
    const double tol = GetMathTolerance();
    const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // Plain linear weights serve for nearly equal inputs, where the sine below would approach 0
    // and the quotients 0/0. For inputs 90 degrees apart and t = 0.5, both sine weights are
    // 0.7071.
    double k0 = 1.0 - t, k1 = t;
    if (1.0 - d > tol)
    {
        const double angle = std::acos(d > 1.0 ? 1.0 : (d < -1.0 ? -1.0 : d));
        const double s = std::sin(angle);
        k0 = std::sin((1.0 - t) * angle) / s;
        k1 = std::sin(t * angle) / s;
    }
    Blend(k0, a, k1, b, out);
}
} // namespace

t_quaternion& t_quaternion::Slerp(t_quaternion* result, const t_quaternion& p, double t)
{
    const double q[4] = {x_, y_, z_, w_};
    const double e[4] = {p.x_, p.y_, p.z_, p.w_};
    const double d = q[0] * e[0] + q[1] * e[1] + q[2] * e[2] + q[3] * e[3];
    // The inputs are copied and out is complete before any member changes, so p may be this object
    // and result may point to p.
    double out[4];
    if (1.0 + d > GetMathTolerance())
    {
        SlerpArrays(q, e, t, out);
    }
    else
    {
        // p is (nearly) -q: the arc through q's perpendicular r = (-qy, qx, -qw, qz).
        // Run q -> r for the first half with the half-turn weights, then r -> p,
        // so the path stays on the unit sphere and ends exactly at p.
        const double r[4] = {-q[1], q[0], -q[3], q[2]};
        if (t <= 0.5)
        {
            // r is perpendicular to q, so the angle between them is 90 degrees and the weights
            // need no acos. t = 0.25 gives s = 0.5 and both weights 0.7071; t = 0.5 arrives at r,
            // where the other branch takes over.
            const double s = 2.0 * t;
            Blend(std::sin((1.0 - s) * kHalfPi), q, std::sin(s * kHalfPi), r, out);
        }
        else
        {
            SlerpArrays(r, e, 2.0 * t - 1.0, out);
        }
    }
    x_ = out[0];
    y_ = out[1];
    z_ = out[2];
    w_ = out[3];
    if (result)
        *result = *this;
    return *this;
}

t_quaternion t_quaternion::Nlerp(const t_quaternion& p, double t) const
{
    // The in-place operators are essential here: operator*(double) and operator+ normalise, which
    // would discard the weights. If p is exactly -this and t = 0.5, the sum is zero and the result
    // is the identity.
    t_quaternion r(*this);
    r *= (1.0 - t);
    t_quaternion b(p);
    b *= t;
    r += b;
    return r.Normalize();
}

void t_quaternion::SetEulerRotation(double ax, double ay, double az)
{
    // Going through t_matrix4 guarantees its angle convention. SetEulerAngles composes the axes in
    // the opposite order, so the two setters are not interchangeable once more than one angle is
    // non-zero.
    t_matrix4 m;
    m.SetEulerRotation(ax, ay, az);
    SetFromMatrix(m);
}

t_quaternion& t_quaternion::SetEulerAngles(double roll, double pitch, double yaw)
{
    // Expanded product qZ(yaw) qY(pitch) qX(roll) in half angles, so roll acts first. Yaw of 90
    // degrees alone gives z = w = 0.7071.
    const double sr = std::sin(roll / 2), cr = std::cos(roll / 2);
    const double sp = std::sin(pitch / 2), cp = std::cos(pitch / 2);
    const double sy = std::sin(yaw / 2), cy = std::cos(yaw / 2);
    x_ = sr * cp * cy - cr * sp * sy;
    y_ = cr * sp * cy + sr * cp * sy;
    z_ = cr * cp * sy - sr * sp * cy;
    w_ = cr * cp * cy + sr * sp * sy;
    return Normalize();
}

namespace
{
int QuaternionToEulerOrder(const t_quaternion& q, int first, int second, int third,
                           double* angles, int useSecond)
{
    double R[9];
    q.ToRotationArray(R, 3);
    double s1[3], s2[3];
    // On failure angles is not written. q is used as given, so the callers must hold a unit
    // quaternion.
    if (!RotationArrayToEuler(R, 3, first, second, third, s1, s2))
        return 0;
    CopyVector3(angles, useSecond ? s2 : s1);
    return 1;
}
} // namespace

int t_quaternion::ToEulerYZX(double* angles, int second) const
{
    return QuaternionToEulerOrder(*this, 1, 2, 0, angles, second);
}

int t_quaternion::ToEulerXZY(double* angles, int second) const
{
    return QuaternionToEulerOrder(*this, 0, 2, 1, angles, second);
}

int t_quaternion::ToEulerXYZ(double* angles, int second) const
{
    return QuaternionToEulerOrder(*this, 0, 1, 2, angles, second);
}

int t_quaternion::ToMatrixEulerAngles(double* angles) const
{
    ToMatrix().GetEulerAngles(angles);
    return 1;
}

int t_quaternion::ToEulerXYZFromAxis(double* angles, int second)
{
    // The single-axis tests compare with exact zeros, so a component of rounding size sends the
    // rotation to the general decomposition. In the single-axis cases second has no effect.
    // Example: w = 0.7071, z = -0.7071 has axis z = -1 and angle 90 degrees, giving angles[2] =
    // -90 degrees in radians.
    Normalize();
    double x, y, z, angle;
    GetAxisAngle(x, y, z, angle);
    ZeroArray3(angles);
    // A turn about a negative axis is the opposite turn about the positive one.
    if (x == 0.0 && y == 0.0)
        angles[2] = z < 0.0 ? -angle : angle;
    else if (x == 0.0 && z == 0.0)
        angles[1] = y < 0.0 ? -angle : angle;
    else if (y == 0.0 && z == 0.0)
        angles[0] = x < 0.0 ? -angle : angle;
    else
        return QuaternionToEulerOrder(*this, 0, 1, 2, angles, second);
    return 1;
}

void RotatePointByQuaternionArray(double& x, double& y, double& z, const double* a)
{
    RotatePointByQuaternion(x, y, z, t_quaternion(a));
}

void RotatePointByQuaternionArray(double* p, const double* a)
{
    RotatePointByQuaternionArray(p[0], p[1], p[2], a);
}

void RotatePointByQuaternionArrayInverse(double& x, double& y, double& z, const double* a)
{
    RotatePointByQuaternionInverse(x, y, z, t_quaternion(a));
}

void RotatePointByQuaternionArrayInverse(double* p, const double* a)
{
    RotatePointByQuaternionArrayInverse(p[0], p[1], p[2], a);
}

namespace
{
// p := R p with q's rotation matrix R (row-major), or R^T p, its inverse.
template <bool Inverse>
void RotatePointByMatrixOf(double& x, double& y, double& z, const t_quaternion& q)
{
    double R[9];
    q.ToRotationArray(R, 3);
    // Entry (i, j) of the matrix applied.
    auto e = [&R](int i, int j) { return Inverse ? R[3 * j + i] : R[3 * i + j]; };
    // The old coordinates are needed for all three rows, while x is overwritten after the first.
    // For a quarter turn about Z, (1, 0, 0) becomes (0, 1, 0), or (0, -1, 0) with Inverse. The
    // transpose is the inverse only when q has unit norm.
    const double px = x, py = y, pz = z;
    x = e(0, 0) * px + e(0, 1) * py + e(0, 2) * pz;
    y = e(1, 0) * px + e(1, 1) * py + e(1, 2) * pz;
    z = e(2, 0) * px + e(2, 1) * py + e(2, 2) * pz;
}
} // namespace

// Uses q without normalising it, unlike the array versions, whose temporary t_quaternion is
// normalised on construction.
void RotatePointByQuaternion(double& x, double& y, double& z, const t_quaternion& q)
{
    RotatePointByMatrixOf<false>(x, y, z, q);
}

void RotatePointByQuaternionInverse(double& x, double& y, double& z, const t_quaternion& q)
{
    RotatePointByMatrixOf<true>(x, y, z, q);
}

void RotationArrayToQuaternion(t_quaternion& q, const double* a, int stride)
{
    auto m = [a, stride](int r, int c) { return a[stride * r + c]; };
    // For a rotation matrix this sum equals 4 w^2, so S below is 4 w, and the differences of
    // opposite entries, each 4 w times a component, yield x, y, z. This branch always gives a
    // positive w, so a quaternion with negative w comes back from its matrix with all signs
    // flipped.
    const double t = m(0, 0) + m(1, 1) + m(2, 2) + 1.0;
    if (t > 0.0)
    {
        const double S = 2.0 * std::sqrt(t);
        q.x_ = (m(2, 1) - m(1, 2)) / S;
        q.y_ = (m(0, 2) - m(2, 0)) / S;
        q.z_ = (m(1, 0) - m(0, 1)) / S;
        q.w_ = S / 4.0;
    }
    else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2))
    {
        // With w at 0 the largest diagonal entry picks the component to divide by. A half turn
        // about X has diagonal (1, -1, -1), so t = 0, S = 4, x = 1 and w = 0. fabs guards the root
        // against a negative argument from rounding.
        const double S = 2.0 * std::sqrt(std::fabs(1.0 + m(0, 0) - m(1, 1) - m(2, 2)));
        q.x_ = S / 4.0;
        q.y_ = (m(0, 1) + m(1, 0)) / S;
        q.z_ = (m(0, 2) + m(2, 0)) / S;
        q.w_ = (m(2, 1) - m(1, 2)) / S;
    }
    else if (m(1, 1) > m(2, 2))
    {
        // Ties between the first two entries land here. A half turn about (1, 1, 0) has diagonal
        // (0, 0, -1), so S = 2.828 and x = y = 0.7071.
        const double S = 2.0 * std::sqrt(std::fabs(1.0 + m(1, 1) - m(0, 0) - m(2, 2)));
        q.x_ = (m(0, 1) + m(1, 0)) / S;
        q.y_ = S / 4.0;
        q.z_ = (m(1, 2) + m(2, 1)) / S;
        q.w_ = (m(0, 2) - m(2, 0)) / S;
    }
    else
    {
        const double S = 2.0 * std::sqrt(std::fabs(1.0 + m(2, 2) - m(0, 0) - m(1, 1)));
        q.x_ = (m(0, 2) + m(2, 0)) / S;
        q.y_ = (m(1, 2) + m(2, 1)) / S;
        q.z_ = S / 4.0;
        q.w_ = (m(1, 0) - m(0, 1)) / S;
    }
}

void ColumnArrayToQuaternion(double* out, const double* a, int stride)
{
    auto m = [a, stride](int r, int c) { return a[stride * c + r]; };
    const double t = m(0, 0) + m(1, 1) + m(2, 2);
    // The trace is 4 w^2 - 1, so this branch means |w| above 0.5 and s above 1, which keeps the
    // division well away from zero.
    if (t > 0.0)
    {
        const double s = std::sqrt(t + 1.0);
        const double f = 0.5 / s;
        out[3] = s / 2.0;
        out[0] = (m(2, 1) - m(1, 2)) * f;
        out[1] = (m(0, 2) - m(2, 0)) * f;
        out[2] = (m(1, 0) - m(0, 1)) * f;
        return;
    }
    int i = 0;
    if (m(1, 1) > m(0, 0))
        i = 1;
    if (m(2, 2) > m(i, i))
        i = 2;
    // j and k follow i cyclically (i = 1 gives j = 2, k = 0). That order fixes the sign of m(k, j)
    // - m(j, k); swapping them would negate out[3] and so invert the rotation.
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const double s = std::sqrt(std::fabs(m(i, i) - m(j, j) - m(k, k) + 1.0));
    // A zero s sets f to 0, so out becomes four zeros instead of the result of a division by zero.
    const double f = s == 0.0 ? 0.0 : 0.5 / s;
    out[i] = s / 2.0;
    out[3] = (m(k, j) - m(j, k)) * f;
    out[j] = (m(j, i) + m(i, j)) * f;
    out[k] = (m(k, i) + m(i, k)) * f;
}

void QuaternionArrayToEuler(const double* a, double* angles)
{
    // The quaternion's rotation matrix entries that the angles need.
    const double w = a[0], x = a[1], y = a[2], z = a[3];
    const double r00 = 1 - 2 * y * y - 2 * z * z;
    const double r10 = 2 * x * y + 2 * w * z;
    const double r11 = 1 - 2 * x * x - 2 * z * z;
    const double r12 = 2 * y * z - 2 * w * x;
    const double r20 = 2 * x * z - 2 * w * y;
    const double r21 = 2 * y * z + 2 * w * x;
    const double r22 = 1 - 2 * x * x - 2 * y * y;

    // In Rz Ry Rx the entry r20 is -sin(pitch). c is the non-negative root, so pitch stays within
    // -90 to 90 degrees.
    const double s = -r20;
    double c2 = std::fabs(1.0 - s * s);
    // Within about 0.02 degrees of vertical pitch the cosine is treated as exactly 0, which
    // selects the gimbal-lock branch below.
    if (c2 < 1e-7)
        c2 = 0.0;
    const double c = std::sqrt(c2);
    double roll, pitch, yaw;
    pitch = std::atan2(s, c);
    if (s != 1.0 && s != -1.0 && c != 0.0)
    {
        roll = std::atan2(r21 / c, r22 / c);
        yaw = std::atan2(r10 / c, r00 / c);
    }
    else
    {
        // Roll and yaw turn about the same line here, so only their combination is known and all
        // of it goes into roll. Pitch 90, roll 50 and yaw 30 degrees come back as roll 20 and yaw
        // 0.
        roll = std::atan2(-r12, r11);
        yaw = 0.0;
    }
    angles[0] = std::fabs(roll) < 1e-6 ? 0.0 : roll;
    angles[1] = std::fabs(pitch) < 1e-6 ? 0.0 : pitch;
    angles[2] = std::fabs(yaw) < 1e-6 ? 0.0 : yaw;
}
