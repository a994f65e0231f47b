// t_matrix4: the library's 4x4 transform, 16 doubles in OpenGL order (column by
// column: row r, column c at index 4c + r). Columns 0-2 are the frame's X, Y, Z
// axes, elements 12-14 the translation; the storage goes to OpenGL unchanged.
//
// Product rule: a * b applies a first, then b (storage-index product, which read
// column by column is the matrix product b a).
// Euler angles (ax, ay, az) of this type mean Rx(ax) Ry(ay) Rz(az) and decompose
// into [0, 2 pi); t_quaternion uses the opposite order.
#pragma once

#include "Vector3.h"
#include "math/t_vector3.h"

class t_matrix4
{
public:
    t_matrix4() { SetIdentity(); }
    explicit t_matrix4(const double* a) { FromData(a); }

    // Set this value and return it.
    // 16 doubles in storage order.
    t_matrix4& FromData(const double* a);
    // 16 values row by row (m03, m13, m23 are the translation).
    t_matrix4& FromElements(double m00, double m01, double m02, double m03,
                            double m10, double m11, double m12, double m13,
                            double m20, double m21, double m22, double m23,
                            double m30, double m31, double m32, double m33);

    // Translation moved by +v / -v (new matrix).
    t_matrix4 operator+(const t_vector3& v) const;
    t_matrix4 operator-(const t_vector3& v) const;
    // Element-wise over all 16 elements.
    t_matrix4 operator+(const t_matrix4& n) const;
    t_matrix4 operator-(const t_matrix4& n) const;
    t_matrix4& operator+=(const t_vector3& v);
    t_matrix4& Translate(const t_vector3& v);
    t_matrix4& operator-=(const t_vector3& v);

    // The 3x3 rotation block times / divided by s; translation and bottom row kept.
    t_matrix4 operator*(double s) const;
    t_matrix4 operator/(double s) const;
    t_matrix4& ScaleRotationPart(double s);
    t_matrix4& DivideRotationPart(double s);

    // Rotation block transposed, translation -R^T t, bottom row copied.
    t_matrix4 GetRigidInverse() const;
    t_matrix4& InvertRigid();

    // this * n: this acts first, then n.
    t_matrix4 operator*(const t_matrix4& n) const;
    // this * rigid inverse of n.
    t_matrix4 operator/(const t_matrix4& n) const;
    t_matrix4& operator*=(const t_matrix4& n);
    t_matrix4& operator/=(const t_matrix4& n);

    // Rows 0-2 of M (vx, vy, vz, 1).
    t_vector3 TransformPoint(const t_vector3& v) const;
    // Row 2 of M (x, y, z, 1).
    double TransformZ(double x, double y, double z) const;

    // Turn the frame about one of its own axes. RotateLocalY turns X toward +Z,
    // the opposite sense to the other local turns.
    void RotateLocalX(double t);
    void RotateLocalY(double t);
    void RotateLocalZ(double t);
    // Turn the three axis columns about a world axis (translation untouched).
    void RotateGlobalX(double t);
    void RotateGlobalY(double t);
    void RotateGlobalZ(double t);
    // Axis 0, 1 or 2; any other value does nothing.
    void RotateLocal(int axis, double t);
    void RotateGlobal(int axis, double t);

    void ScaleTranslation(double s);
    // Divides the rotation block by the length of column 0.
    void NormalizeByAxisX();
    // Translation multiplied component-wise by v.
    void ScaleTranslationBy(const t_vector3& v);
    // Translation component i (0..2) times s.
    void ScaleTranslationComponent(int i, double s);

    // Column i (four doubles).
    double* operator[](int i) { return m_ + 4 * i; }
    const double* operator[](int i) const { return m_ + 4 * i; }

    t_vector3 GetAxisX() const;
    t_vector3 GetAxisY() const;
    t_vector3 GetAxisZ() const;
    void SetAxisX(const t_vector3& v);
    void SetAxisY(const t_vector3& v);
    void SetAxisZ(const t_vector3& v);

    double* GetData() { return m_; }
    const double* GetData() const { return m_; }
    // Element of row r, column c.
    double At(int r, int c) const { return m_[4 * c + r]; }

    void SetTranslation(const t_vector3& v);
    // From any record of three consecutive doubles.
    void SetTranslation(const double* v);
    void SetTranslation(const Vector3& v) { SetTranslation(v.x, v.y, v.z); }
    void SetTranslation(double x, double y, double z);
    // Element 12 + i; returns a pointer to element 12.
    double* SetTranslationComponent(int i, double s);
    t_vector3 GetTranslation() const;
    double* GetTranslationData() { return m_ + 12; }
    const double* GetTranslationData() const { return m_ + 12; }

    // Copies the 3x3 rotation block of n.
    void SetRotationPart(const t_matrix4& n);

    // Make one axis point along v, keeping the frame orthonormal and
    // right-handed. v is normalised in place (the caller's vector changes).
    void AlignAxisX(t_vector3& v);
    void AlignAxisY(t_vector3& v);
    void AlignAxisZ(t_vector3& v);
    // The same for a vector the caller keeps unchanged.
    void AlignAxisX(const t_vector3& v);
    void AlignAxisY(const t_vector3& v);
    void AlignAxisZ(const t_vector3& v);

    void SetIdentity();
    // This becomes the transpose of the 16 doubles a.
    void SetTransposed(const double* a);
    // Writes the transpose of this into the 16 doubles a.
    void Transposed(double* a) const;

    // Identity, then SetEulerRotation(v.x, v.y, v.z).
    t_matrix4& FromEulerAngles(const t_vector3& v);
    // Identity with the rotation block Rx(ax) Ry(ay) Rz(az).
    void SetEulerRotation(double ax, double ay, double az);
    // DecomposeEulerAngles into a[0..2].
    void GetEulerAngles(double* a) const;
    // Angles of Rx Ry Rz in [0, 2 pi); at gimbal lock ax = 0.
    void DecomposeEulerAngles(double& ax, double& ay, double& az) const;

private:
    double m_[16];
};

// Points rotated by t_matrix4 Euler angles (Rx(ax) Ry(ay) Rz(az)), in place.
void RotatePointEuler(double& x, double& y, double& z, double ax, double ay, double az);
void RotatePointEulerArray(double* p, const double* angles);
// p = R^T p.
void RotatePointEulerInverse(double& x, double& y, double& z, double ax, double ay, double az);
void RotatePointEulerInverseArray(double* p, const double* angles);
