// t_vector3: the math library's 3-vector value type (x, y, z as one indexed
// array). Plain value, copied by value; same layout as Vector3 and double[3].
// Comparisons use the shared MathTolerance. Including this header also gives
// the free helpers on plain arrays of three doubles (array3.h).
#pragma once

#include "math/array3.h"
#include "math/math_constants.h"

class t_vector3
{
public:
    t_vector3() : v_{0.0, 0.0, 0.0} {}
    t_vector3(double x, double y, double z) : v_{x, y, z} {}
    explicit t_vector3(const double* a) : v_{a[0], a[1], a[2]} {}

    // Set this value and return it, e.g. t_vector3().FromComponents(1, 2, 3).
    t_vector3& FromComponents(double x, double y, double z)
    {
        Set(x, y, z);
        return *this;
    }
    t_vector3& FromArray(const double* a)
    {
        SetArray(a);
        return *this;
    }

    // Index 0 x, 1 y, 2 z; not checked.
    double& operator[](int i) { return v_[i]; }
    const double& operator[](int i) const { return v_[i]; }

    t_vector3& operator-=(const t_vector3& w);
    t_vector3& operator+=(const t_vector3& w);
    t_vector3& operator*=(double s);
    t_vector3& operator/=(double s);
    t_vector3 operator/(double s) const;
    // Equal when every component pair differs by at most MathTolerance.
    bool operator==(const t_vector3& w) const;
    bool operator!=(const t_vector3& w) const;

    // v / |v|; the zero vector gives (0, 0, 0).
    t_vector3 Normalized() const;
    t_vector3 operator*(double s) const;
    t_vector3 Cross(const t_vector3& w) const;
    double Norm() const;
    double Length() const { return Norm(); }
    double Dot(const t_vector3& w) const;
    t_vector3 Negated() const;
    t_vector3 operator+(const t_vector3& w) const;
    t_vector3 operator-(const t_vector3& w) const;
    double LengthSquared() const;

    double* GetData() { return v_; }
    const double* GetData() const { return v_; }
    void GetArray(double* a) const;
    void CopyTo(double* a) const { GetArray(a); }
    void SetArray(const double* a);
    void Set(double x, double y, double z)
    {
        v_[0] = x;
        v_[1] = y;
        v_[2] = z;
    }
    void Get(double& x, double& y, double& z) const
    {
        x = v_[0];
        y = v_[1];
        z = v_[2];
    }

    double X() const { return v_[0]; }
    double Y() const { return v_[1]; }
    double Z() const { return v_[2]; }

    // acos of the normalised dot product; 0 when either length is 0.
    double AngleTo(const t_vector3& w) const;
    // r = |v|; polar from +Z, never below 0.017 for a non-zero vector;
    // azimuth = atan2(y, x), or +-pi/2 (0 for y = 0) when x is exactly 0.
    // The zero vector gives all three 0.
    void ToSpherical(double& r, double& polar, double& azimuth) const;
    // x = r sin(polar) cos(azimuth), y = r sin(polar) sin(azimuth), z = r cos(polar).
    void SetSpherical(double r, double polar, double azimuth);

private:
    double v_[3];
};

static_assert(sizeof(t_vector3) == 3 * sizeof(double), "t_vector3 must be three consecutive doubles");
