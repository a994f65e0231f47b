// t_quaternion: the orientation type of the whole system, four doubles stored
// x, y, z, w (identity (0, 0, 0, 1)). Every constructor and the component
// setters normalise (a zero quaternion becomes the identity); the setters from
// rotation matrices, SetEulerYZX and the in-place arithmetic operators do not.
// Arrays exchanged with the model file and the engine are ordered w, x, y, z;
// axis-and-angle arrays are x, y, z, angle.
//
// Roll, pitch, yaw (SetEulerAngles / GetEulerAngles) mean Rz(yaw) Ry(pitch)
// Rx(roll); SetEulerRotation takes angles in the t_matrix4 order Rx Ry Rz.
// Rotation arrays are 3x3 held row by row with a row stride (element (r, c) at
// stride r + c).
#pragma once

#include "math/t_matrix4.h"
#include "math/t_vector3.h"

class t_quaternion
{
public:
    t_quaternion() : x_(0.0), y_(0.0), z_(0.0), w_(1.0) {}
    // Normalised.
    t_quaternion(double w, double x, double y, double z) { SetComponents(w, x, y, z); }
    // From a[0..3] = w, x, y, z; normalised.
    explicit t_quaternion(const double* wxyz) { SetArray(wxyz); }

    // Set this value and return it (each normalised).
    t_quaternion& FromComponents(double w, double x, double y, double z);
    t_quaternion& FromArray(const double* wxyz);
    t_quaternion& FromRotationArray(const double* a, int stride);

    // Hamilton product this p, normalised.
    t_quaternion operator*(const t_quaternion& p) const;
    // this = this p, not normalised.
    t_quaternion& operator*=(const t_quaternion& p);
    // Components times s, normalised (q or -q; s = 0 gives the identity).
    t_quaternion operator*(double s) const;
    t_quaternion Negated() const;
    // Component-wise in place, not normalised.
    t_quaternion& operator+=(const t_quaternion& p);
    t_quaternion& operator-=(const t_quaternion& p);
    // Component-wise, normalised.
    t_quaternion operator+(const t_quaternion& p) const;
    t_quaternion operator-(const t_quaternion& p) const;
    // Exact comparison of the four components.
    bool operator==(const t_quaternion& p) const;
    bool operator!=(const t_quaternion& p) const;

    // From a rotation array; not normalised afterwards.
    void SetFromRotationArray(const double* a, int stride);
    // Rotation by angle about the axis; the identity when |axis| <= 1e-7. Normalised.
    t_quaternion& FromAxisAngle(double x, double y, double z, double angle);
    t_quaternion& FromAxisAngle(const t_vector3& axis, double angle);
    // q = qY(ay) qZ(az) qX(ax); not normalised.
    void SetEulerYZX(double ay, double az, double ax);
    // SetEulerAngles(roll, pitch, yaw).
    t_quaternion& FromEulerAngles(double roll, double pitch, double yaw);
    // From the rotation block of m; not normalised afterwards.
    void SetFromMatrix(const t_matrix4& m);
    // Orientation whose Z axis points along d; unchanged when no frame can be built.
    void SetFromDirection(double dx, double dy, double dz);
    void ToRotationArray(double* a, int stride) const;
    // Rotation block from this, translation 0.
    t_matrix4 ToMatrix() const;
    // Copies p when given (null leaves this), then normalises.
    void Assign(const t_quaternion* p);

    // Normalises this in place, then angle = 2 acos(w) in [0, 2 pi] and
    // axis = (x, y, z) / sqrt(|1 - w^2|), divided by 1 when that root < 5e-4.
    void GetAxisAngle(double& x, double& y, double& z, double& angle);
    void GetAxisAngle(t_vector3& axis, double& angle);
    void GetAxisAngleArray(double* a);
    // a = (w, x, y, z).
    void GetArray(double* a) const;
    double GetX() const { return x_; }
    double GetY() const { return y_; }
    double GetZ() const { return z_; }
    double GetW() const { return w_; }
    // Set, then normalise.
    void SetComponents(double w, double x, double y, double z);
    void SetArray(const double* wxyz);
    // Normalises this in place, then roll, pitch, yaw into v's x, y, z.
    void GetEulerAngles(t_vector3& v);
    void GetEulerAngles(Vector3& v);
    // Divides by the norm in place; norm exactly 0 gives the identity.
    t_quaternion& Normalize();
    t_quaternion Normalized() const;
    double Norm() const;
    double NormSquared() const;
    // In place exponential / logarithm of the vector part.
    void Exp();
    void Log();
    // Components times s in place, not normalised.
    t_quaternion& operator*=(double s);
    // (w, -x, -y, -z), normalised.
    t_quaternion Conjugate() const;
    // x, y, z negated in place, not normalised.
    void ConjugateInPlace();
    // Conjugate / squared norm (0 taken as 1), normalised.
    t_quaternion Inverse() const;
    // The same in place, not normalised.
    void Invert();

    // Spherical interpolation from this toward p by t in [0, 1]: this becomes
    // the result (also copied into *result when given, and returned). No flip to
    // the shorter arc. Not normalised beyond what the path keeps: unit inputs give
    // a unit result, t = 0 gives this and t = 1 gives p, also for p near -this.
    t_quaternion& Slerp(t_quaternion* result, const t_quaternion& p, double t);
    t_quaternion& Slerp(const t_quaternion& p, double t) { return Slerp(nullptr, p, t); }
    // ((1 - t) this + t p), normalised.
    t_quaternion Nlerp(const t_quaternion& p, double t) const;
    // The quaternion of the t_matrix4 rotation Rx(ax) Ry(ay) Rz(az).
    void SetEulerRotation(double ax, double ay, double az);
    // Rz(yaw) Ry(pitch) Rx(roll), normalised.
    t_quaternion& SetEulerAngles(double roll, double pitch, double yaw);

    // Euler angles in fixed orders through the any-order decomposition; the
    // second solution when `second` is non-zero. Return 1, or 0 on failure.
    int ToEulerYZX(double* angles, int second) const;
    int ToEulerXZY(double* angles, int second) const;
    int ToEulerXYZ(double* angles, int second) const;
    // t_matrix4 convention, angles in [0, 2 pi); always 1.
    int ToMatrixEulerAngles(double* angles) const;
    // A single-axis rotation goes to that axis' angle (signed by the axis
    // direction); anything else decomposes in the order X Y Z. Normalises this.
    int ToEulerXYZFromAxis(double* angles, int second);

private:
    friend void RotationArrayToQuaternion(t_quaternion& q, const double* a, int stride);

    double x_;
    double y_;
    double z_;
    double w_;
};

// The roll, pitch, yaw of a rotation.
inline t_vector3 EulerAnglesOf(t_quaternion q)
{
    t_vector3 v;
    q.GetEulerAngles(v);
    return v;
}

// Points rotated by a quaternion, in place. a = (w, x, y, z), normalised first.
void RotatePointByQuaternionArray(double& x, double& y, double& z, const double* a);
void RotatePointByQuaternionArray(double* p, const double* a);
// p = R^T p.
void RotatePointByQuaternionArrayInverse(double& x, double& y, double& z, const double* a);
void RotatePointByQuaternionArrayInverse(double* p, const double* a);
void RotatePointByQuaternion(double& x, double& y, double& z, const t_quaternion& q);
void RotatePointByQuaternionInverse(double& x, double& y, double& z, const t_quaternion& q);

// Row-by-row rotation array to quaternion (not normalised).
void RotationArrayToQuaternion(t_quaternion& q, const double* a, int stride);
// Column-by-column rotation array (element (r, c) at stride c + r) to
// out = (x, y, z, w).
void ColumnArrayToQuaternion(double* out, const double* a, int stride);
// Roll, pitch, yaw of a = (w, x, y, z) (taken as given); angles below 1e-6 in
// magnitude are written as 0.
void QuaternionArrayToEuler(const double* a, double* angles);
