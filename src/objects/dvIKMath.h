// Fixed-size vectors and matrices of the inverse-kinematics kit: IkVector2,
// IkVector3, IkVector4, IkMatrix2, IkMatrix3, IkRigidMap3 (p -> R p + t) and
// IkMatrix4. The joint tree and the Jacobian solver use IkVector3; the other
// types complete the kit. Separate from the geometry math of math/ on purpose:
// the solver code stands alone.
//
// Matrices are stored column by column, and every element-wise constructor takes
// its entries in that order (m11, m21, m31, m12, ...); a rigid map takes its
// translation after the nine rotation entries. Default constructors of the
// square matrices give the identity.
//
// Nothing here reports an error: normalising a zero vector or inverting a
// singular matrix is a caller error that yields non-finite values.
// The named constants (Zero, UnitX, ..., Identity) are constant-initialised, so
// they are valid in any static initialiser.
#pragma once

#include <cmath>
#include <ostream>

class IkVector4;

class IkVector2
{
public:
    double x = 0.0;
    double y = 0.0;

    constexpr IkVector2() = default;
    constexpr IkVector2(double px, double py) : x(px), y(py) {}

    static const IkVector2 Zero;
    static const IkVector2 UnitX;
    static const IkVector2 UnitY;
    static const IkVector2 NegUnitX;
    static const IkVector2 NegUnitY;
};

// Writes "<x,y>".
std::ostream& operator<<(std::ostream& os, const IkVector2& v);

class IkVector3
{
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    constexpr IkVector3() = default;
    constexpr IkVector3(double px, double py, double pz) : x(px), y(py), z(pz) {}

    IkVector3& Set(double px, double py, double pz)
    {
        x = px;
        y = py;
        z = pz;
        return *this;
    }
    IkVector3& SetZero() { return Set(0.0, 0.0, 0.0); }

    IkVector3 operator+(const IkVector3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    IkVector3 operator-(const IkVector3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    IkVector3 operator-() const { return {-x, -y, -z}; }
    IkVector3 operator*(double f) const { return {x * f, y * f, z * f}; }
    // Multiplication by the reciprocal, as the in-place form.
    IkVector3 operator/(double d) const { return *this * (1.0 / d); }
    IkVector3& operator+=(const IkVector3& v) { return Set(x + v.x, y + v.y, z + v.z); }
    IkVector3& operator-=(const IkVector3& v) { return Set(x - v.x, y - v.y, z - v.z); }
    IkVector3& operator*=(double f) { return Set(x * f, y * f, z * f); }
    IkVector3& operator/=(double d) { return *this *= 1.0 / d; }

    double Dot(const IkVector3& v) const { return x * v.x + y * v.y + z * v.z; }
    // this = cross(this, v)
    IkVector3& CrossWith(const IkVector3& v)
    {
        return Set(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }
    double Norm() const { return std::sqrt(NormSq()); }
    double NormSq() const { return x * x + y * y + z * z; }
    // Divides by the length; a zero vector becomes non-finite.
    IkVector3& Normalize() { return *this /= Norm(); }
    double MaxAbs() const;

    // Turns this vector by theta about the unit axis u, right-handedly:
    // v <- (v.u) u + cos(theta) (v - (v.u) u) + sin(theta) cross(u, v).
    // The axis is not normalised here.
    IkVector3& Rotate(double theta, const IkVector3& u);

    // For a unit vector: a unit vector p orthogonal to it; the pair form adds
    // q = cross(this, p), so (this, p, q) is right-handed and orthonormal.
    void MakeOrthonormal(IkVector3& p) const;
    void MakeOrthonormalPair(IkVector3& p, IkVector3& q) const;

    // The rotation vector (axis times angle) of a unit quaternion (x, y, z, w).
    IkVector3& SetRotationVector(const IkVector4& q);

    // Writes "<x,y,z>" with the stream's number format.
    void Print(std::ostream& os) const;

    static const IkVector3 Zero;
    static const IkVector3 UnitX;
    static const IkVector3 UnitY;
    static const IkVector3 UnitZ;
    static const IkVector3 NegUnitX;
    static const IkVector3 NegUnitY;
    static const IkVector3 NegUnitZ;
};

inline IkVector3 operator*(double f, const IkVector3& v) { return v * f; }
inline double Dot(const IkVector3& a, const IkVector3& b) { return a.Dot(b); }
inline IkVector3 Cross(const IkVector3& a, const IkVector3& b)
{
    IkVector3 c = a;
    return c.CrossWith(b);
}
std::ostream& operator<<(std::ostream& os, const IkVector3& v);

class IkVector4
{
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 0.0;

    constexpr IkVector4() = default;
    constexpr IkVector4(double px, double py, double pz, double pw) : x(px), y(py), z(pz), w(pw) {}

    IkVector4& Set(double px, double py, double pz, double pw)
    {
        x = px;
        y = py;
        z = pz;
        w = pw;
        return *this;
    }
    IkVector4& SetZero() { return Set(0.0, 0.0, 0.0, 0.0); }

    IkVector4 operator+(const IkVector4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
    IkVector4 operator-(const IkVector4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
    IkVector4 operator-() const { return {-x, -y, -z, -w}; }
    IkVector4 operator*(double f) const { return {x * f, y * f, z * f, w * f}; }
    IkVector4 operator/(double d) const { return *this * (1.0 / d); }
    IkVector4& operator-=(const IkVector4& v) { return Set(x - v.x, y - v.y, z - v.z, w - v.w); }
    IkVector4& operator/=(double d)
    {
        const double f = 1.0 / d;
        return Set(x * f, y * f, z * f, w * f);
    }

    double Dot(const IkVector4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
    double Norm() const { return std::sqrt(NormSq()); }
    double NormSq() const { return Dot(*this); }
    IkVector4& Normalize() { return *this /= Norm(); }
    double MaxAbs() const;

    double operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    double& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }

    static const IkVector4 Zero;
    static const IkVector4 UnitX;
    static const IkVector4 UnitY;
    static const IkVector4 UnitZ;
    static const IkVector4 UnitW;
    static const IkVector4 NegUnitX;
    static const IkVector4 NegUnitY;
    static const IkVector4 NegUnitZ;
    static const IkVector4 NegUnitW;
};

inline IkVector4 operator*(double f, const IkVector4& v) { return v * f; }
// (a - b) - ((a - b) . b) b: the part of a orthogonal to b when b has unit length.
IkVector4 ProjectPerpUnit(const IkVector4& a, const IkVector4& b);
// Writes "<x,y,z,w>".
std::ostream& operator<<(std::ostream& os, const IkVector4& v);

class IkMatrix2
{
public:
    // Column by column: m[0] = (1,1), m[1] = (2,1), m[2] = (1,2), m[3] = (2,2).
    double m[4];

    constexpr IkMatrix2() : m{1.0, 0.0, 0.0, 1.0} {}
    constexpr IkMatrix2(double m11, double m21, double m12, double m22) : m{m11, m21, m12, m22} {}

    double operator()(int row, int col) const { return m[col * 2 + row]; }
    double& operator()(int row, int col) { return m[col * 2 + row]; }

    IkVector2 operator*(const IkVector2& v) const;
    double Determinant() const { return m[0] * m[3] - m[2] * m[1]; }
    // 1 / det times the adjugate.
    IkMatrix2 Inverse() const;
    IkMatrix2& Invert() { return *this = Inverse(); }
    // x with A x = v, through the inverse.
    IkVector2 Solve(const IkVector2& v) const { return Inverse() * v; }

    static const IkMatrix2 Identity;
};

class IkMatrix3
{
public:
    double m[9];  // column by column

    constexpr IkMatrix3() : m{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0} {}
    constexpr IkMatrix3(double m11, double m21, double m31, double m12, double m22, double m32,
                        double m13, double m23, double m33)
        : m{m11, m21, m31, m12, m22, m32, m13, m23, m33}
    {
    }

    double operator()(int row, int col) const { return m[col * 3 + row]; }
    double& operator()(int row, int col) { return m[col * 3 + row]; }
    IkVector3 Column(int col) const { return {m[col * 3], m[col * 3 + 1], m[col * 3 + 2]}; }
    void SetColumn(int col, const IkVector3& v);

    IkMatrix3& SetIdentity() { return *this = IkMatrix3(); }
    IkMatrix3& Set(double m11, double m21, double m31, double m12, double m22, double m32, double m13,
                   double m23, double m33)
    {
        return *this = IkMatrix3(m11, m21, m31, m12, m22, m32, m13, m23, m33);
    }

    double Determinant() const;
    // Adjugate / det.
    IkMatrix3 Inverse() const;
    IkMatrix3& Invert() { return *this = Inverse(); }
    IkVector3 Solve(const IkVector3& v) const { return Inverse() * v; }

    IkVector3 operator*(const IkVector3& v) const;
    IkMatrix3 operator*(const IkMatrix3& b) const;
    IkMatrix3& operator*=(const IkMatrix3& b) { return *this = *this * b; }

    // One first-order step back towards an orthonormal matrix, for rotations that
    // have drifted by repeated products.
    IkMatrix3& ReNormalize();

    // Rotation about a unit axis: R v = c v + s cross(u, v) + (1 - c) (u . v) u.
    IkMatrix3& SetRotate(const IkVector3& u, double theta);
    IkMatrix3& SetRotate(const IkVector3& u, double sinTheta, double cosTheta);
    // Rotation of a unit quaternion (x, y, z, w).
    IkMatrix3& SetRotate(const IkVector4& q);
    // Rotation taking the direction of a onto that of b (any lengths); the
    // identity when they are parallel or one is zero.
    IkMatrix3& SetRotateDirection(const IkVector3& a, const IkVector3& b);
    // The same for unit vectors, without normalising; opposite vectors give a
    // half-turn about a vector orthogonal to b.
    IkMatrix3& SetRotateUnit(const IkVector3& a, const IkVector3& b);

    // Axis and angle of a rotation; false, with axis (0, 1, 0) and angle 0, when
    // the antisymmetric part vanishes.
    bool ToAxisAngle(IkVector3& axis, double& angle) const;

    // Each row as " <a, b, c>\n".
    void Print(std::ostream& os) const;

    static const IkMatrix3 Identity;
};

class IkRigidMap3
{
public:
    // The rotation column by column, then the translation in m[9..11].
    double m[12];

    constexpr IkRigidMap3() : m{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0} {}
    constexpr IkRigidMap3(double m11, double m21, double m31, double m12, double m22, double m32,
                          double m13, double m23, double m33, double tx, double ty, double tz)
        : m{m11, m21, m31, m12, m22, m32, m13, m23, m33, tx, ty, tz}
    {
    }
    IkRigidMap3(const IkMatrix3& r, const IkVector3& t);

    IkMatrix3 Rotation() const;
    IkVector3 Translation() const { return {m[9], m[10], m[11]}; }

    IkRigidMap3& SetIdentity() { return *this = IkRigidMap3(); }
    // p -> R p + t
    IkVector3 Transform(const IkVector3& p) const;

    // this = this B: R = R R_B, t = t + R t_B.
    IkRigidMap3& operator*=(const IkRigidMap3& b) { return *this = *this * b; }
    IkRigidMap3 operator*(const IkRigidMap3& b) const;

    // R' = R^-1 (adjugate / det), t' = -R' t.
    IkRigidMap3 Inverse() const;
    IkRigidMap3& Invert() { return *this = Inverse(); }

    // Screw form: a turn by angle about the line through point along the unit
    // axis, then a glide along it. False for a pure translation (axis along t,
    // or (1, 0, 0) with glide 0 for the identity; point 0, angle 0).
    bool ScrewDecomposition(IkVector3& axis, IkVector3& point, double& glide, double& angle) const;

    // Each row as " <a, b, c; t>\n".
    void Print(std::ostream& os) const;

    static const IkRigidMap3 Identity;
};

// (M R, M t) and (R M, t).
IkRigidMap3 operator*(const IkMatrix3& mtx, const IkRigidMap3& map);
IkRigidMap3 operator*(const IkRigidMap3& map, const IkMatrix3& mtx);

class IkMatrix4
{
public:
    double m[16];  // column by column

    constexpr IkMatrix4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    constexpr IkMatrix4(double m11, double m21, double m31, double m41, double m12, double m22,
                        double m32, double m42, double m13, double m23, double m33, double m43,
                        double m14, double m24, double m34, double m44)
        : m{m11, m21, m31, m41, m12, m22, m32, m42, m13, m23, m33, m43, m14, m24, m34, m44}
    {
    }

    double operator()(int row, int col) const { return m[col * 4 + row]; }
    double& operator()(int row, int col) { return m[col * 4 + row]; }
    IkVector4 Column(int col) const { return {m[col * 4], m[col * 4 + 1], m[col * 4 + 2], m[col * 4 + 3]}; }

    IkMatrix4& SetIdentity() { return *this = IkMatrix4(); }
    IkMatrix4& SetZero();
    IkMatrix4& Set(const double entries[16]);  // column by column
    IkMatrix4& SetColumn(int col, const IkVector4& v);
    IkMatrix4& SetColumn(int col, double a, double b, double c, double d)
    {
        return SetColumn(col, IkVector4(a, b, c, d));
    }

    double Determinant() const;
    // Adjugate / det.
    IkMatrix4 Inverse() const;
    IkMatrix4& Invert() { return *this = Inverse(); }
    IkVector4 Solve(const IkVector4& v) const { return Inverse() * v; }

    IkVector4 operator*(const IkVector4& v) const;
    IkMatrix4 operator*(const IkMatrix4& b) const;
    IkMatrix4& operator*=(const IkMatrix4& b) { return *this = *this * b; }
    IkMatrix4& operator*=(double f);
    IkMatrix4& operator+=(const IkMatrix4& b);
    IkMatrix4& operator-=(const IkMatrix4& b);
    IkMatrix4 operator-() const;
    IkMatrix4& Transpose();

    // The step of IkMatrix3::ReNormalize on four columns.
    IkMatrix4& ReNormalize();

    // a b^T and v v^T.
    IkMatrix4& SetOuterProduct(const IkVector4& a, const IkVector4& b);
    IkMatrix4& SetOuterProduct(const IkVector4& v) { return SetOuterProduct(v, v); }

    // Completes the first `given` columns (0 to 3, orthonormal) to an orthonormal
    // matrix; with none, the identity.
    IkMatrix4& CompleteOrthonormal(int given);
    // Rotation of R^4 in the plane of unit a and unit b taking a onto b.
    IkMatrix4& SetRotate(const IkVector4& a, const IkVector4& b);

    static const IkMatrix4 Identity;
};

// The vector orthogonal to a, b and c whose length is the volume they span
// (the four-dimensional cross product).
IkVector4 Cross4(const IkVector4& a, const IkVector4& b, const IkVector4& c);

inline constexpr IkVector2 IkVector2::Zero{0.0, 0.0};
inline constexpr IkVector2 IkVector2::UnitX{1.0, 0.0};
inline constexpr IkVector2 IkVector2::UnitY{0.0, 1.0};
inline constexpr IkVector2 IkVector2::NegUnitX{-1.0, 0.0};
inline constexpr IkVector2 IkVector2::NegUnitY{0.0, -1.0};

inline constexpr IkVector3 IkVector3::Zero{0.0, 0.0, 0.0};
inline constexpr IkVector3 IkVector3::UnitX{1.0, 0.0, 0.0};
inline constexpr IkVector3 IkVector3::UnitY{0.0, 1.0, 0.0};
inline constexpr IkVector3 IkVector3::UnitZ{0.0, 0.0, 1.0};
inline constexpr IkVector3 IkVector3::NegUnitX{-1.0, 0.0, 0.0};
inline constexpr IkVector3 IkVector3::NegUnitY{0.0, -1.0, 0.0};
inline constexpr IkVector3 IkVector3::NegUnitZ{0.0, 0.0, -1.0};

inline constexpr IkVector4 IkVector4::Zero{0.0, 0.0, 0.0, 0.0};
inline constexpr IkVector4 IkVector4::UnitX{1.0, 0.0, 0.0, 0.0};
inline constexpr IkVector4 IkVector4::UnitY{0.0, 1.0, 0.0, 0.0};
inline constexpr IkVector4 IkVector4::UnitZ{0.0, 0.0, 1.0, 0.0};
inline constexpr IkVector4 IkVector4::UnitW{0.0, 0.0, 0.0, 1.0};
inline constexpr IkVector4 IkVector4::NegUnitX{-1.0, 0.0, 0.0, 0.0};
inline constexpr IkVector4 IkVector4::NegUnitY{0.0, -1.0, 0.0, 0.0};
inline constexpr IkVector4 IkVector4::NegUnitZ{0.0, 0.0, -1.0, 0.0};
inline constexpr IkVector4 IkVector4::NegUnitW{0.0, 0.0, 0.0, -1.0};

inline constexpr IkMatrix2 IkMatrix2::Identity{};
inline constexpr IkMatrix3 IkMatrix3::Identity{};
inline constexpr IkRigidMap3 IkRigidMap3::Identity{};
inline constexpr IkMatrix4 IkMatrix4::Identity{};
