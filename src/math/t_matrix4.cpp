/*
 * Builds, combines and takes apart 4x4 affine matrices held as 16 doubles in column order: element
 * (row, column) sits at 4 * column + row, so the axes start at 0, 4 and 8 and the translation at
 * 12. Scalar products, turns and axis alignment change the axis columns and leave the translation
 * alone. The inverse, and the quotient built on it, hold only for orthonormal axes.
 * SetEulerRotation and DecomposeEulerAngles share one angle order, and the point functions at the
 * end build a temporary matrix from it.
 */
#include "math/t_matrix4.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

t_matrix4& t_matrix4::FromData(const double* a)
{
    std::memcpy(m_, a, sizeof m_);
    return *this;
}

t_matrix4& t_matrix4::FromElements(double m00, double m01, double m02, double m03, double m10,
                                   double m11, double m12, double m13, double m20, double m21,
                                   double m22, double m23, double m30, double m31, double m32,
                                   double m33)
{
    // The arguments arrive row by row, while FromData expects storage order, hence the
    // transposition: m03, the x translation, ends up at index 12.
    const double rows[16] = {m00, m01, m02, m03, m10, m11, m12, m13,
                             m20, m21, m22, m23, m30, m31, m32, m33};
    SetTransposed(rows);
    return *this;
}

t_matrix4 t_matrix4::operator+(const t_vector3& v) const
{
    t_matrix4 r(*this);
    r += v;
    return r;
}

t_matrix4 t_matrix4::operator-(const t_vector3& v) const
{
    t_matrix4 r(*this);
    r -= v;
    return r;
}

t_matrix4 t_matrix4::operator+(const t_matrix4& n) const
{
    t_matrix4 r;
    for (int i = 0; i < 16; ++i)
        r.m_[i] = m_[i] + n.m_[i];
    return r;
}

t_matrix4 t_matrix4::operator-(const t_matrix4& n) const
{
    t_matrix4 r;
    for (int i = 0; i < 16; ++i)
        r.m_[i] = m_[i] - n.m_[i];
    return r;
}

t_matrix4& t_matrix4::operator+=(const t_vector3& v)
{
    for (int i = 0; i < 3; ++i)
        m_[12 + i] += v[i];
    return *this;
}

t_matrix4& t_matrix4::Translate(const t_vector3& v)
{
    return *this += v;
}

t_matrix4& t_matrix4::operator-=(const t_vector3& v)
{
    for (int i = 0; i < 3; ++i)
        m_[12 + i] -= v[i];
    return *this;
}

// Only the axes are scaled. The translation is kept as it is, so this is not s times every
// element.
t_matrix4 t_matrix4::operator*(double s) const
{
    t_matrix4 r(*this);
    r.ScaleRotationPart(s);
    return r;
}

t_matrix4 t_matrix4::operator/(double s) const
{
    t_matrix4 r(*this);
    r.DivideRotationPart(s);
    return r;
}

t_matrix4& t_matrix4::ScaleRotationPart(double s)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            m_[4 * c + r] *= s;
    return *this;
}

t_matrix4& t_matrix4::DivideRotationPart(double s)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            m_[4 * c + r] /= s;
    return *this;
}

// Transposes the axes instead of solving, which inverts them only when they are orthonormal; a
// matrix scaled by 2 would come back still scaled by 2. The bottom row is carried over by the
// initial copy.
t_matrix4 t_matrix4::GetRigidInverse() const
{
    t_matrix4 r(*this);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k)
            r.m_[4 * c + k] = m_[4 * k + c];
    // -R^T t: row c of R^T is column c of R.
    for (int c = 0; c < 3; ++c)
        r.m_[12 + c] = -(m_[4 * c] * m_[12] + m_[4 * c + 1] * m_[13] + m_[4 * c + 2] * m_[14]);
    return r;
}

t_matrix4& t_matrix4::InvertRigid()
{
    *this = GetRigidInverse();
    return *this;
}

// In column storage this sum applies *this to a point first and n second. A shift by (1, 0, 0)
// times a quarter turn about z takes the origin to (1, 0, 0) and then to (0, 1, 0). The result is
// built apart from both operands, so *this and n may be the same matrix.
t_matrix4 t_matrix4::operator*(const t_matrix4& n) const
{
    t_matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            double s = 0.0;
            for (int k = 0; k < 4; ++k)
                s += m_[4 * i + k] * n.m_[4 * k + j];
            r.m_[4 * i + j] = s;
        }
    return r;
}

// Applies the inverse of n after *this, which gives a pose relative to the frame n: a translation
// of (5, 0, 0) over one of (2, 0, 0) leaves (3, 0, 0). n must be rigid.
t_matrix4 t_matrix4::operator/(const t_matrix4& n) const
{
    return *this * n.GetRigidInverse();
}

t_matrix4& t_matrix4::operator*=(const t_matrix4& n)
{
    *this = *this * n;
    return *this;
}

t_matrix4& t_matrix4::operator/=(const t_matrix4& n)
{
    *this = *this / n;
    return *this;
}

// Takes the point's fourth coordinate as 1 and never reads the bottom row, so there is no
// perspective division.
t_vector3 t_matrix4::TransformPoint(const t_vector3& v) const
{
    t_vector3 r;
    for (int row = 0; row < 3; ++row)
        r[row] = m_[row] * v[0] + m_[4 + row] * v[1] + m_[8 + row] * v[2] + m_[12 + row];
    return r;
}

double t_matrix4::TransformZ(double x, double y, double z) const
{
    return m_[2] * x + m_[6] * y + m_[10] * z + m_[14];
}

namespace
{
// a' = a c + b s, b' = b c - a s over rows 0-2 of columns ca and cb.
void TurnColumns(double* m, int ca, int cb, double t)
{
    const double s = std::sin(t), c = std::cos(t);
    for (int r = 0; r < 3; ++r)
    {
        // Both old values are read before either is written, since each result needs the two of
        // them.
        const double a = m[4 * ca + r], b = m[4 * cb + r];
        m[4 * ca + r] = a * c + b * s;
        m[4 * cb + r] = b * c - a * s;
    }
}

// Rows ra and rb of the three axis columns: a' = a c - b s, b' = a s + b c.
void TurnRows(double* m, int ra, int rb, double t)
{
    const double s = std::sin(t), c = std::cos(t);
    for (int col = 0; col < 3; ++col)
    {
        const double a = m[4 * col + ra], b = m[4 * col + rb];
        m[4 * col + ra] = a * c - b * s;
        m[4 * col + rb] = a * s + b * c;
    }
}
} // namespace

namespace
{
// The columns (a turn about a local axis) or rows (about a global one) that a turn
// about x, y and z mixes, as the (a, b) of TurnColumns and TurnRows.
constexpr int kLocalTurnPair[3][2] = {{1, 2}, {0, 2}, {0, 1}};
// About y: x' = x c + z s, z' = -x s + z c, the (z, x) pair turned as (a, b).
constexpr int kGlobalTurnPair[3][2] = {{1, 2}, {2, 0}, {0, 1}};
} // namespace

void t_matrix4::RotateLocalX(double t) { RotateLocal(0, t); }
void t_matrix4::RotateLocalY(double t) { RotateLocal(1, t); }
void t_matrix4::RotateLocalZ(double t) { RotateLocal(2, t); }
void t_matrix4::RotateGlobalX(double t) { RotateGlobal(0, t); }
void t_matrix4::RotateGlobalY(double t) { RotateGlobal(1, t); }
void t_matrix4::RotateGlobalZ(double t) { RotateGlobal(2, t); }

// An axis outside 0 to 2 changes nothing. About y the local pair is (x, z), so a positive t turns
// x towards z, while RotateGlobalY turns z towards x.
void t_matrix4::RotateLocal(int axis, double t)
{
    if (axis >= 0 && axis < 3)
        TurnColumns(m_, kLocalTurnPair[axis][0], kLocalTurnPair[axis][1], t);
}

// Only the axis columns turn: the frame spins about its own origin along the global directions,
// and its translation does not swing round the world origin.
void t_matrix4::RotateGlobal(int axis, double t)
{
    if (axis >= 0 && axis < 3)
        TurnRows(m_, kGlobalTurnPair[axis][0], kGlobalTurnPair[axis][1], t);
}

void t_matrix4::ScaleTranslation(double s)
{
    for (int i = 12; i < 15; ++i)
        m_[i] *= s;
}

// All three axes are divided by the length of X alone, so they become unit only if they shared one
// scale. X must not have zero length.
void t_matrix4::NormalizeByAxisX()
{
    DivideRotationPart(GetAxisX().Norm());
}

void t_matrix4::ScaleTranslationBy(const t_vector3& v)
{
    for (int i = 0; i < 3; ++i)
        m_[12 + i] *= v[i];
}

void t_matrix4::ScaleTranslationComponent(int i, double s)
{
    m_[12 + i] *= s;
}

t_vector3 t_matrix4::GetAxisX() const
{
    return t_vector3(m_);
}

t_vector3 t_matrix4::GetAxisY() const
{
    return t_vector3(m_ + 4);
}

t_vector3 t_matrix4::GetAxisZ() const
{
    return t_vector3(m_ + 8);
}

void t_matrix4::SetAxisX(const t_vector3& v)
{
    v.GetArray(m_);
}

void t_matrix4::SetAxisY(const t_vector3& v)
{
    v.GetArray(m_ + 4);
}

void t_matrix4::SetAxisZ(const t_vector3& v)
{
    v.GetArray(m_ + 8);
}

void t_matrix4::SetTranslation(const t_vector3& v)
{
    v.GetArray(m_ + 12);
}

void t_matrix4::SetTranslation(const double* v)
{
    m_[12] = v[0];
    m_[13] = v[1];
    m_[14] = v[2];
}

void t_matrix4::SetTranslation(double x, double y, double z)
{
    m_[12] = x;
    m_[13] = y;
    m_[14] = z;
}

// The pointer returned is to the x translation whatever i is, and it points into the matrix
// itself: writing through it moves the frame.
double* t_matrix4::SetTranslationComponent(int i, double s)
{
    m_[12 + i] = s;
    return m_ + 12;
}

t_vector3 t_matrix4::GetTranslation() const
{
    return t_vector3(m_ + 12);
}

void t_matrix4::SetRotationPart(const t_matrix4& n)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            m_[4 * c + r] = n.m_[4 * c + r];
}

namespace
{
// Axis a of m becomes v (normalised in place); c is taken square to v and b, then b
// square to c and v. When v lies along b, b is taken from c instead. `mirrored` takes
// every cross product the other way round, as the z axis's alignment always has.
void AlignOneAxis(t_matrix4& m, int a, int b, int c, bool mirrored, t_vector3& v)
{
    const auto cross = [mirrored](const t_vector3& p, const t_vector3& q) {
        return mirrored ? q.Cross(p) : p.Cross(q);
    };
    v = v.Normalized();
    // The old axes are copied before the first one is overwritten, because the steps below still
    // need b and c as they were.
    const t_vector3 axes[3] = {m.GetAxisX(), m.GetAxisY(), m.GetAxisZ()};
    const auto set = [&m](int i, const t_vector3& w) {
        if (i == 0)
            m.SetAxisX(w);
        else if (i == 1)
            m.SetAxisY(w);
        else
            m.SetAxisZ(w);
    };
    set(a, v);
    const t_vector3 p = cross(v, axes[b]);
    if (p.Norm() < GetMathTolerance())
    {
        // For X aligned to (0, 2, 0) from the identity, v becomes (0, 1, 0) and coincides with Y.
        // Then Y is z cross v = (-1, 0, 0) and Z is (0, 0, 1), a quarter turn about z.
        const t_vector3 q = cross(axes[c], v).Normalized();
        set(b, q);
        set(c, cross(v, q));
        return;
    }
    const t_vector3 nc = p.Normalized();
    set(c, nc);
    set(b, cross(nc, v));
}
} // namespace

void t_matrix4::AlignAxisX(t_vector3& v) { AlignOneAxis(*this, 0, 1, 2, false, v); }

void t_matrix4::AlignAxisY(t_vector3& v) { AlignOneAxis(*this, 1, 2, 0, false, v); }

// The axes are passed in the order z, y, x, against the cycle, and the swapped cross products make
// up for it, so the frame stays right-handed.
void t_matrix4::AlignAxisZ(t_vector3& v) { AlignOneAxis(*this, 2, 1, 0, true, v); }

// Works on a copy, so the caller's vector keeps its length; the non-const form normalises it.
void t_matrix4::AlignAxisX(const t_vector3& v)
{
    t_vector3 copy(v);
    AlignAxisX(copy);
}

void t_matrix4::AlignAxisY(const t_vector3& v)
{
    t_vector3 copy(v);
    AlignAxisY(copy);
}

void t_matrix4::AlignAxisZ(const t_vector3& v)
{
    t_vector3 copy(v);
    AlignAxisZ(copy);
}

void t_matrix4::SetIdentity()
{
    for (int i = 0; i < 16; ++i)
        m_[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

void t_matrix4::SetTransposed(const double* a)
{
    // The temporary lets a be this matrix's own storage; transposing in place would overwrite
    // elements still to be read.
    double t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t[4 * c + r] = a[4 * r + c];
    std::memcpy(m_, t, sizeof m_);
}

void t_matrix4::Transposed(double* a) const
{
    double t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t[4 * r + c] = m_[4 * c + r];
    std::memcpy(a, t, sizeof t);
}

t_matrix4& t_matrix4::FromEulerAngles(const t_vector3& v)
{
    SetIdentity();
    SetEulerRotation(v[0], v[1], v[2]);
    return *this;
}

// The rotation is Rx Ry Rz: a point is turned about z first, then y, then x. The whole matrix is
// replaced, so an earlier translation is lost.
void t_matrix4::SetEulerRotation(double ax, double ay, double az)
{
    const double sx = std::sin(ax), cx = std::cos(ax);
    const double sy = std::sin(ay), cy = std::cos(ay);
    const double sz = std::sin(az), cz = std::cos(az);
    SetIdentity();
    double* m = m_;
    // Element (r, c) at 4c + r.
    m[0] = cy * cz;
    m[4] = -cy * sz;
    m[8] = sy;
    m[1] = sx * sy * cz + cx * sz;
    m[5] = -sx * sy * sz + cx * cz;
    m[9] = -sx * cy;
    m[2] = -cx * sy * cz + sx * sz;
    m[6] = cx * sy * sz + sx * cz;
    m[10] = cx * cy;
}

void t_matrix4::GetEulerAngles(double* a) const
{
    DecomposeEulerAngles(a[0], a[1], a[2]);
}

void t_matrix4::DecomposeEulerAngles(double& ax, double& ay, double& az) const
{
    // Below this |cos ay| the X and Z turns cannot be told apart.
    constexpr double kGimbalCos = 0.005;
    const double m02 = At(0, 2);
    // Rounding can push the element just past 1 or -1, where asin would give NaN.
    if (m02 >= 1.0)
        ay = kHalfPi;
    else if (m02 <= -1.0)
        ay = -kHalfPi;
    else
        ay = std::asin(m02);
    const double cy = std::cos(ay);
    if (std::fabs(cy) > kGimbalCos)
    {
        // ay lies within a quarter turn of zero, so cy is positive here and the division keeps
        // each quadrant. Angles of (0, 100, 0) degrees therefore return as (180, 80, 180), the
        // same rotation.
        ax = std::atan2(-At(1, 2) / cy, At(2, 2) / cy);
        az = std::atan2(-At(0, 1) / cy, At(0, 0) / cy);
    }
    else
    {
        // The whole turn is given to z. With ay at 90 degrees, ax = 30 and az = 20 come back as 0
        // and 50.
        ax = 0.0;
        az = std::atan2(At(1, 0), At(1, 1));
    }
    for (double* a : {&ax, &ay, &az})
    {
        if (*a < 0.0)
            *a += kTwoPi;
        // A tiny negative angle plus a full turn can round to exactly a full turn; resetting it
        // keeps results below that.
        if (*a == kTwoPi)
            *a = 0.0;
    }
}

void RotatePointEuler(double& x, double& y, double& z, double ax, double ay, double az)
{
    t_matrix4 m;
    m.SetEulerRotation(ax, ay, az);
    // SetEulerRotation cleared the translation, so this is a pure turn about the origin.
    const t_vector3 p = m.TransformPoint(t_vector3(x, y, z));
    p.Get(x, y, z);
}

void RotatePointEulerArray(double* p, const double* angles)
{
    RotatePointEuler(p[0], p[1], p[2], angles[0], angles[1], angles[2]);
}

// Undoes RotatePointEuler when given the same angles, not negated ones: the inverse matrix also
// reverses the order of the turns.
void RotatePointEulerInverse(double& x, double& y, double& z, double ax, double ay, double az)
{
    t_matrix4 m;
    m.SetEulerRotation(ax, ay, az);
    const t_vector3 p = m.GetRigidInverse().TransformPoint(t_vector3(x, y, z));
    p.Get(x, y, z);
}

void RotatePointEulerInverseArray(double* p, const double* angles)
{
    RotatePointEulerInverse(p[0], p[1], p[2], angles[0], angles[1], angles[2]);
}
