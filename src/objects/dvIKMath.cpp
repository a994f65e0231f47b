/*
 * Implements fixed-size algebra for rotations and rigid maps: vectors of two to four components,
 * square matrices stored column by column, and a rotation with translation kept in twelve numbers.
 * Larger operations build on a few helpers: Det3 serves determinants, cofactors and the
 * four-dimensional cross product, and the 3 x 3 rotations built from an angle or from two vectors
 * end in the form that takes axis, sine and cosine. Rotation axes must have unit length, and
 * inverses need a non-zero determinant.
 */
#include "objects/dvIKMath.h"

#include <algorithm>

namespace
{
// Cross products shorter than this count as parallel vectors.
constexpr double kParallelCross = 1e-40;
// Column 3 of a 4 x 4 completion is taken from a minor combination once a minor
// is this large; the six minors of two orthonormal vectors have squares summing
// to 1, so one of them always reaches 1/sqrt(6) > 0.4.
constexpr double kMinorThreshold = 0.4;

// The nine arguments come row by row, unlike the column order in which the matrices are stored.
double Det3(double a11, double a12, double a13, double a21, double a22, double a23, double a31,
            double a32, double a33)
{
    return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) +
           a13 * (a21 * a32 - a22 * a31);
}

// Scales every column c by 1 - (|c|^2 - 1) / 2, then removes half the mutual
// dot products, all from the scaled values (first-order orthonormalisation).
template <int N>
void ReNormalizeColumns(double* m)
{
    // Approximates division by the length without a root, so the columns must already be close to
    // unit length. A length of 1.01 gives f = 1 - 0.0201 / 2 = 0.98995 and a new length of
    // 0.99985, while a squared length of 3 would give f = 0.
    for (int c = 0; c < N; ++c)
    {
        double sq = 0.0;
        for (int r = 0; r < N; ++r)
            sq += m[c * N + r] * m[c * N + r];
        const double f = 1.0 - (sq - 1.0) * 0.5;
        for (int r = 0; r < N; ++r)
            m[c * N + r] *= f;
    }
    double h[N][N] = {};
    for (int a = 0; a < N; ++a)
        for (int b = a + 1; b < N; ++b)
        {
            double d = 0.0;
            for (int r = 0; r < N; ++r)
                d += m[a * N + r] * m[b * N + r];
            // Each column of a pair gives up half of their dot product. With 0.02, each loses 0.01
            // of the other and about 0.000002 remains.
            h[a][b] = h[b][a] = 0.5 * d;
        }
    // The corrections read this copy; using columns already changed in m would make the result
    // depend on the column order.
    double scaled[N * N];
    std::copy(m, m + N * N, scaled);
    for (int a = 0; a < N; ++a)
        for (int b = 0; b < N; ++b)
        {
            if (a == b)
                continue;
            for (int r = 0; r < N; ++r)
                m[a * N + r] -= h[a][b] * scaled[b * N + r];
        }
}
}  // namespace

// ---- vectors ---------------------------------------------------------------

std::ostream& operator<<(std::ostream& os, const IkVector2& v)
{
    return os << '<' << v.x << ',' << v.y << '>';
}

double IkVector3::MaxAbs() const
{
    return std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
}

IkVector3& IkVector3::Rotate(double theta, const IkVector3& u)
{
    // Splits the vector into a part along u, which stays, and a part across it, which turns
    // towards Cross(u, v). u must have unit length. Turning (1, 0, 0) by pi/2 about z leaves only
    // side, which is (0, 1, 0).
    const double along = Dot(u);
    const IkVector3 parallel = u * along;
    const IkVector3 perp = *this - parallel;
    const IkVector3 side = Cross(u, *this);
    *this = parallel + perp * std::cos(theta) + side * std::sin(theta);
    return *this;
}

void IkVector3::MakeOrthonormal(IkVector3& p) const
{
    // If a unit vector has |x| and |y| of at most 0.5, then z^2 is at least 0.5. Either branch
    // therefore gives p a length above 0.5, and Normalize never works on a vector near zero.
    if (std::fabs(x) > 0.5 || std::fabs(y) > 0.5)
        p.Set(y, -x, 0.0);
    else
        p.Set(0.0, z, -y);
    p.Normalize();
}

void IkVector3::MakeOrthonormalPair(IkVector3& p, IkVector3& q) const
{
    MakeOrthonormal(p);
    // This order makes the vector, p and q a right-handed set.
    q = Cross(*this, p);
    q.Normalize();
}

IkVector3& IkVector3::SetRotationVector(const IkVector4& q)
{
    // atan2 uses only the ratio of h to w, so the quaternion need not have unit length. The angle
    // lies between 0 and 2 pi: (0, 0, 0.7071, 0.7071) gives pi/2 along z. With h = 0 there is no
    // axis to divide out.
    const double h = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (h == 0.0)
        return SetZero();
    const double f = 2.0 * std::atan2(h, q.w) / h;
    return Set(q.x * f, q.y * f, q.z * f);
}

void IkVector3::Print(std::ostream& os) const
{
    os << '<' << x << ',' << y << ',' << z << '>';
}

std::ostream& operator<<(std::ostream& os, const IkVector3& v)
{
    v.Print(os);
    return os;
}

double IkVector4::MaxAbs() const
{
    return std::max({std::fabs(x), std::fabs(y), std::fabs(z), std::fabs(w)});
}

IkVector4 ProjectPerpUnit(const IkVector4& a, const IkVector4& b)
{
    // For a unit b this equals a - (a.b) b. Taking the difference first keeps more digits when a
    // is close to b.
    const IkVector4 d = a - b;
    return d - b * d.Dot(b);
}

std::ostream& operator<<(std::ostream& os, const IkVector4& v)
{
    return os << '<' << v.x << ',' << v.y << ',' << v.z << ',' << v.w << '>';
}

// ---- IkMatrix2 -------------------------------------------------------------

IkVector2 IkMatrix2::operator*(const IkVector2& v) const
{
    return {m[0] * v.x + m[2] * v.y, m[1] * v.x + m[3] * v.y};
}

IkMatrix2 IkMatrix2::Inverse() const
{
    const double f = 1.0 / Determinant();
    // The adjugate in storage order: m[0] and m[1] are the first column, m[2] and m[3] the second.
    return {m[3] * f, -m[1] * f, -m[2] * f, m[0] * f};
}

// ---- IkMatrix3 -------------------------------------------------------------

void IkMatrix3::SetColumn(int col, const IkVector3& v)
{
    m[col * 3] = v.x;
    m[col * 3 + 1] = v.y;
    m[col * 3 + 2] = v.z;
}

double IkMatrix3::Determinant() const
{
    const IkMatrix3& a = *this;
    return Det3(a(0, 0), a(0, 1), a(0, 2), a(1, 0), a(1, 1), a(1, 2), a(2, 0), a(2, 1), a(2, 2));
}

IkMatrix3 IkMatrix3::Inverse() const
{
    const IkMatrix3& a = *this;
    IkMatrix3 r;
    // Adjugate: r(i, j) is the cofactor of a(j, i).
    r(0, 0) = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
    r(0, 1) = a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2);
    r(0, 2) = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
    r(1, 0) = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2);
    r(1, 1) = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0);
    r(1, 2) = a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2);
    r(2, 0) = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
    r(2, 1) = a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1);
    r(2, 2) = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
    const double f = 1.0 / Determinant();
    for (double& v : r.m)
        v *= f;
    return r;
}

IkVector3 IkMatrix3::operator*(const IkVector3& v) const
{
    // A blend of the columns weighted by v; the matrix product below applies it to each column of
    // b.
    return Column(0) * v.x + Column(1) * v.y + Column(2) * v.z;
}

IkMatrix3 IkMatrix3::operator*(const IkMatrix3& b) const
{
    IkMatrix3 r;
    for (int c = 0; c < 3; ++c)
        r.SetColumn(c, *this * b.Column(c));
    return r;
}

IkMatrix3& IkMatrix3::ReNormalize()
{
    ReNormalizeColumns<3>(m);
    return *this;
}

IkMatrix3& IkMatrix3::SetRotate(const IkVector3& u, double theta)
{
    return SetRotate(u, std::sin(theta), std::cos(theta));
}

IkMatrix3& IkMatrix3::SetRotate(const IkVector3& u, double s, double c)
{
    // u must have unit length, and s and c must belong to one angle, or the result is not a
    // rotation.
    const double k = 1.0 - c;
    // R = c I + s [u]x + (1 - c) u u^T, column by column.
    return Set(c + k * u.x * u.x, s * u.z + k * u.x * u.y, -s * u.y + k * u.x * u.z,
               -s * u.z + k * u.y * u.x, c + k * u.y * u.y, s * u.x + k * u.y * u.z,
               s * u.y + k * u.z * u.x, -s * u.x + k * u.z * u.y, c + k * u.z * u.z);
}

IkMatrix3& IkMatrix3::SetRotate(const IkVector4& q)
{
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    IkMatrix3& r = *this;
    // This form of the diagonal gives a pure rotation for a unit quaternion. Another length scales
    // the whole matrix by its square: length 2 makes all entries four times as large.
    r(0, 0) = w * w + x * x - y * y - z * z;
    r(0, 1) = 2.0 * (x * y - w * z);
    r(0, 2) = 2.0 * (x * z + w * y);
    r(1, 0) = 2.0 * (x * y + w * z);
    r(1, 1) = w * w - x * x + y * y - z * z;
    r(1, 2) = 2.0 * (y * z - w * x);
    r(2, 0) = 2.0 * (x * z - w * y);
    r(2, 1) = 2.0 * (y * z + w * x);
    r(2, 2) = w * w - x * x - y * y + z * z;
    return r;
}

IkMatrix3& IkMatrix3::SetRotateDirection(const IkVector3& a, const IkVector3& b)
{
    // Dividing by the product of the lengths turns cross length and dot product into sine and
    // cosine, so a and b may have different lengths. (2, 0, 0) and (0, 3, 0) give n = 6, sine 1
    // and cosine 0. A zero vector returns below before n divides anything.
    const double n = std::sqrt(a.NormSq() * b.NormSq());
    const IkVector3 c = Cross(a, b);
    const double len = c.Norm();
    if (len < kParallelCross)
        return SetIdentity();
    return SetRotate(c / len, len / n, a.Dot(b) / n);
}

IkMatrix3& IkMatrix3::SetRotateUnit(const IkVector3& a, const IkVector3& b)
{
    const IkVector3 c = Cross(a, b);
    const double len = c.Norm();
    const double cosTheta = a.Dot(b);
    if (len > kParallelCross)
        return SetRotate(c / len, len, cosTheta);
    // Parallel vectors give no axis, so the sign of the cosine decides. Equal directions need no
    // turn; opposite ones take a half turn, for which any axis perpendicular to b will do.
    if (cosTheta > 0.0)
        return SetIdentity();
    IkVector3 p;
    b.MakeOrthonormal(p);
    return SetRotate(p, 0.0, -1.0);
}

namespace
{
// (R32 - R23, R13 - R31, R21 - R12) = 2 sin(theta) u for a rotation.
IkVector3 AntisymmetricPart(const double* m)
{
    auto at = [m](int r, int c) { return m[c * 3 + r]; };
    return {at(2, 1) - at(1, 2), at(0, 2) - at(2, 0), at(1, 0) - at(0, 1)};
}
}  // namespace

bool IkMatrix3::ToAxisAngle(IkVector3& axis, double& angle) const
{
    const IkVector3 d = AntisymmetricPart(m);
    const double len = d.Norm();
    if (len == 0.0)
    {
        axis = IkVector3::UnitY;
        angle = 0.0;
        return false;
    }
    axis = d / len;
    // len is 2 sin(angle) and the trace minus 1 is 2 cos(angle), so the factor cancels. A quarter
    // turn about z has len 2 and trace 1, which gives atan2(2, 0) = pi/2. As len is positive, the
    // angle is too, and the axis carries the sense of the turn.
    angle = std::atan2(len, m[0] + m[4] + m[8] - 1.0);
    return true;
}

void IkMatrix3::Print(std::ostream& os) const
{
    for (int r = 0; r < 3; ++r)
        os << " <" << (*this)(r, 0) << ", " << (*this)(r, 1) << ", " << (*this)(r, 2) << ">\n";
}

// ---- IkRigidMap3 -----------------------------------------------------------

IkRigidMap3::IkRigidMap3(const IkMatrix3& r, const IkVector3& t)
    : m{r.m[0], r.m[1], r.m[2], r.m[3], r.m[4], r.m[5], r.m[6], r.m[7], r.m[8], t.x, t.y, t.z}
{
}

IkMatrix3 IkRigidMap3::Rotation() const
{
    // The first nine numbers are the rotation's columns, the last three the translation.
    return {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]};
}

IkVector3 IkRigidMap3::Transform(const IkVector3& p) const
{
    return Rotation() * p + Translation();
}

IkRigidMap3 IkRigidMap3::operator*(const IkRigidMap3& b) const
{
    const IkMatrix3 r = Rotation();
    // b acts first, so its translation is turned by this map's rotation before this map's own is
    // added.
    return {r * b.Rotation(), r * b.Translation() + Translation()};
}

IkRigidMap3 IkRigidMap3::Inverse() const
{
    const IkMatrix3 r = Rotation().Inverse();
    // From y = R p + t follows p = R^-1 y - R^-1 t, so the translation has to be turned back as
    // well as negated.
    return {r, -(r * Translation())};
}

bool IkRigidMap3::ScrewDecomposition(IkVector3& axis, IkVector3& point, double& glide,
                                     double& angle) const
{
    const IkVector3 t = Translation();
    const IkVector3 d = AntisymmetricPart(m);
    const double len = d.Norm();
    if (len != 0.0)
    {
        axis = d / len;
        angle = std::atan2(len, m[0] + m[4] + m[8] - 1.0);
        glide = t.Dot(axis);
        // The part of t across the axis is explained by turning about a displaced line, and point
        // is that line's nearest spot to the origin. A quarter turn about z with t = (2, 0, 0)
        // gives point (1, 1, 0): the turn takes it to (-1, 1, 0) and t brings it back.
        const IkVector3 perp = t - axis * glide;
        point = (perp + Cross(axis, perp) / std::tan(angle * 0.5)) * 0.5;
        return true;
    }
    const double tl = t.Norm();
    if (tl > 0.0)
    {
        axis = t / tl;
        glide = tl;
    }
    else
    {
        axis = IkVector3::UnitX;
        glide = 0.0;
    }
    point.SetZero();
    angle = 0.0;
    return false;
}

void IkRigidMap3::Print(std::ostream& os) const
{
    for (int r = 0; r < 3; ++r)
        os << " <" << m[r] << ", " << m[3 + r] << ", " << m[6 + r] << "; " << m[9 + r] << ">\n";
}

IkRigidMap3 operator*(const IkMatrix3& mtx, const IkRigidMap3& map)
{
    return {mtx * map.Rotation(), mtx * map.Translation()};
}

IkRigidMap3 operator*(const IkRigidMap3& map, const IkMatrix3& mtx)
{
    // Here mtx acts first and keeps the origin in place, so the translation is unchanged; in the
    // product above it acts last and turns the translation too.
    return {map.Rotation() * mtx, map.Translation()};
}

// ---- IkMatrix4 -------------------------------------------------------------

IkMatrix4& IkMatrix4::SetZero()
{
    std::fill(m, m + 16, 0.0);
    return *this;
}

IkMatrix4& IkMatrix4::Set(const double entries[16])
{
    std::copy(entries, entries + 16, m);
    return *this;
}

IkMatrix4& IkMatrix4::SetColumn(int col, const IkVector4& v)
{
    for (int r = 0; r < 4; ++r)
        m[col * 4 + r] = v[r];
    return *this;
}

namespace
{
// Cofactor of entry (row, col) of a 4 x 4 matrix.
double Cofactor4(const IkMatrix4& a, int row, int col)
{
    // rs and cs list the rows and columns that remain. For entry (1, 2) these are rows 0, 2, 3 and
    // columns 0, 1, 3, and the odd sum 3 negates the minor.
    int rs[3], cs[3];
    for (int i = 0, k = 0; i < 4; ++i)
        if (i != row)
            rs[k++] = i;
    for (int j = 0, k = 0; j < 4; ++j)
        if (j != col)
            cs[k++] = j;
    const double minor = Det3(a(rs[0], cs[0]), a(rs[0], cs[1]), a(rs[0], cs[2]), a(rs[1], cs[0]),
                              a(rs[1], cs[1]), a(rs[1], cs[2]), a(rs[2], cs[0]), a(rs[2], cs[1]),
                              a(rs[2], cs[2]));
    return ((row + col) % 2 == 0) ? minor : -minor;
}
}  // namespace

double IkMatrix4::Determinant() const
{
    double d = 0.0;
    for (int c = 0; c < 4; ++c)
        d += (*this)(0, c) * Cofactor4(*this, 0, c);
    return d;
}

IkMatrix4 IkMatrix4::Inverse() const
{
    IkMatrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r(i, j) = Cofactor4(*this, j, i);
    // The first column of r already holds the cofactors of the first row, so four products give
    // the determinant.
    double det = 0.0;
    for (int c = 0; c < 4; ++c)
        det += (*this)(0, c) * r(c, 0);
    return r *= 1.0 / det;
}

IkVector4 IkMatrix4::operator*(const IkVector4& v) const
{
    IkVector4 r;
    for (int row = 0; row < 4; ++row)
    {
        double s = 0.0;
        for (int c = 0; c < 4; ++c)
            s += (*this)(row, c) * v[c];
        r[row] = s;
    }
    return r;
}

IkMatrix4 IkMatrix4::operator*(const IkMatrix4& b) const
{
    IkMatrix4 r;
    for (int c = 0; c < 4; ++c)
        r.SetColumn(c, *this * b.Column(c));
    return r;
}

IkMatrix4& IkMatrix4::operator*=(double f)
{
    for (double& v : m)
        v *= f;
    return *this;
}

IkMatrix4& IkMatrix4::operator+=(const IkMatrix4& b)
{
    for (int i = 0; i < 16; ++i)
        m[i] += b.m[i];
    return *this;
}

IkMatrix4& IkMatrix4::operator-=(const IkMatrix4& b)
{
    for (int i = 0; i < 16; ++i)
        m[i] -= b.m[i];
    return *this;
}

IkMatrix4 IkMatrix4::operator-() const
{
    IkMatrix4 r = *this;
    return r *= -1.0;
}

IkMatrix4& IkMatrix4::Transpose()
{
    // j starts past i; visiting both (i, j) and (j, i) would swap each pair back.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            std::swap((*this)(i, j), (*this)(j, i));
    return *this;
}

IkMatrix4& IkMatrix4::ReNormalize()
{
    ReNormalizeColumns<4>(m);
    return *this;
}

IkMatrix4& IkMatrix4::SetOuterProduct(const IkVector4& a, const IkVector4& b)
{
    for (int c = 0; c < 4; ++c)
        SetColumn(c, a * b[c]);
    return *this;
}

IkVector4 Cross4(const IkVector4& a, const IkVector4& b, const IkVector4& c)
{
    // Signed so that det[a b c r] = |r|^2 >= 0: (e1, e2, e3) gives e4.
    IkVector4 r;
    // Component i is the signed minor that leaves out coordinate i. The result is orthogonal to a,
    // b and c, has length 1 when they are orthonormal, and is zero when they are linearly
    // dependent.
    for (int i = 0; i < 4; ++i)
    {
        int k[3];
        for (int j = 0, n = 0; j < 4; ++j)
            if (j != i)
                k[n++] = j;
        const double minor = Det3(a[k[0]], a[k[1]], a[k[2]], b[k[0]], b[k[1]], b[k[2]], c[k[0]],
                                  c[k[1]], c[k[2]]);
        r[i] = (i % 2 == 0) ? -minor : minor;
    }
    return r;
}

// Keeps the first `given` columns, which must be orthonormal, and fills the others from left to
// right, each from those before it. With 3 or more, only the last is computed.
IkMatrix4& IkMatrix4::CompleteOrthonormal(int given)
{
    if (given <= 0)
        return SetIdentity();
    const IkVector4 c1 = Column(0);
    // Swapping within (x, y) and (z, w) with one sign change each gives an orthogonal vector of
    // the same length, so it needs no Normalize.
    if (given == 1)
        SetColumn(1, -c1.y, c1.x, -c1.w, c1.z);
    if (given <= 2)
    {
        // Column 3 is orthogonal to columns 1 and 2 and to one basis vector; its
        // entries are 2 x 2 minors of columns 1 and 2. The basis vector is the
        // first whose combination holds a large minor, so the result is far from 0.
        const IkVector4 c2 = Column(1);
        auto minor = [&](int i, int j) { return c1[i] * c2[j] - c1[j] * c2[i]; };
        static const IkVector4* const kBases[3] = {&IkVector4::UnitW, &IkVector4::UnitZ,
                                                    &IkVector4::UnitY};
        static const int kPairs[3][3][2] = {{{0, 1}, {0, 2}, {1, 2}},
                                            {{0, 1}, {0, 3}, {1, 3}},
                                            {{0, 2}, {0, 3}, {2, 3}}};
        // 2 means both "nothing found yet" and the fallback. If the first two bases fail, five of
        // the six minors are at most 0.4 and their squares sum to at most 0.8. Minor (2, 3) is
        // then at least sqrt(0.2), about 0.447, and it belongs to base 2.
        int pick = 2;
        for (int k = 0; k < 3 && pick == 2; ++k)
            for (const auto& p : kPairs[k])
                if (std::fabs(minor(p[0], p[1])) > kMinorThreshold)
                {
                    pick = k;
                    break;
                }
        IkVector4 c3 = Cross4(c1, c2, *kBases[pick]);
        SetColumn(2, c3.Normalize());
    }
    // Three orthonormal columns make this one unit length already, and the sign rule of Cross4
    // makes the determinant +1.
    SetColumn(3, Cross4(Column(0), Column(1), Column(2)));
    return *this;
}

IkMatrix4& IkMatrix4::SetRotate(const IkVector4& a, const IkVector4& b)
{
    const double cosTheta = a.Dot(b);
    // With a and b of unit length, c is the part of b across a, and its length is the sine of the
    // angle between them.
    IkVector4 c = b - a * cosTheta;
    const double sinTheta = c.Norm();
    if (sinTheta < kParallelCross)
    {
        SetIdentity();
        // In four dimensions minus the identity is itself a rotation, with determinant +1, and it
        // takes a to its opposite.
        return cosTheta < 0.0 ? (*this *= -1.0) : *this;
    }
    c /= sinTheta;
    // Identity outside the plane; a turn by theta inside it (a -> b).
    IkMatrix4 aa, cc, ca, ac;
    aa.SetOuterProduct(a);
    cc.SetOuterProduct(c);
    ca.SetOuterProduct(c, a);
    ac.SetOuterProduct(a, c);
    aa += cc;
    aa *= cosTheta - 1.0;
    ca -= ac;
    ca *= sinTheta;
    // The sum is I + (cos - 1)(a a^T + c c^T) + sin (c a^T - a c^T). Applied to a it gives cos a +
    // sin c, which is b.
    SetIdentity();
    *this += aa;
    *this += ca;
    return *this;
}
