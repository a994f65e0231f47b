/*
 * Implements the arithmetic, comparison and spherical conversion of a vector of three doubles held
 * in v_. The compound operators change the object and return it, so calls chain; the binary ones
 * build a new value. Norm, Normalized and AngleTo rest on LengthSquared, and operator== negates
 * operator!=, so the tolerance test stands in one place.
 */
#include "math/t_vector3.h"

#include <cmath>

t_vector3& t_vector3::operator-=(const t_vector3& w)
{
    for (int i = 0; i < 3; ++i)
        v_[i] -= w.v_[i];
    return *this;
}

t_vector3& t_vector3::operator+=(const t_vector3& w)
{
    for (int i = 0; i < 3; ++i)
        v_[i] += w.v_[i];
    return *this;
}

// s is a copy, so v *= v[0] scales all three components by the old x.
t_vector3& t_vector3::operator*=(double s)
{
    for (double& c : v_)
        c *= s;
    return *this;
}

t_vector3& t_vector3::operator/=(double s)
{
    for (double& c : v_)
        c /= s;
    return *this;
}

t_vector3 t_vector3::operator/(double s) const
{
    return t_vector3(v_[0] / s, v_[1] / s, v_[2] / s);
}

bool t_vector3::operator==(const t_vector3& w) const
{
    return !(*this != w);
}

bool t_vector3::operator!=(const t_vector3& w) const
{
    // A difference of exactly tol still counts as equal. Equality is not transitive: x values 0,
    // 0.8 tol and 1.6 tol match their neighbours, but the first and last differ.
    const double tol = GetMathTolerance();
    for (int i = 0; i < 3; ++i)
        if (std::fabs(v_[i] - w.v_[i]) > tol)
            return true;
    return false;
}

t_vector3 t_vector3::Normalized() const
{
    const double len = Norm();
    // Keeps 0 / 0 out of the result; (3, 0, 4) has length 5 and gives (0.6, 0, 0.8).
    if (len == 0.0)
        return t_vector3();
    return *this / len;
}

t_vector3 t_vector3::operator*(double s) const
{
    return t_vector3(v_[0] * s, v_[1] * s, v_[2] * s);
}

// Operand order sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), swapped (0, 0, -1).
t_vector3 t_vector3::Cross(const t_vector3& w) const
{
    return t_vector3(v_[1] * w.v_[2] - v_[2] * w.v_[1], v_[2] * w.v_[0] - v_[0] * w.v_[2],
                     v_[0] * w.v_[1] - v_[1] * w.v_[0]);
}

double t_vector3::Norm() const
{
    return std::sqrt(LengthSquared());
}

double t_vector3::Dot(const t_vector3& w) const
{
    return v_[0] * w.v_[0] + v_[1] * w.v_[1] + v_[2] * w.v_[2];
}

t_vector3 t_vector3::Negated() const
{
    return t_vector3(-v_[0], -v_[1], -v_[2]);
}

t_vector3 t_vector3::operator+(const t_vector3& w) const
{
    return t_vector3(v_[0] + w.v_[0], v_[1] + w.v_[1], v_[2] + w.v_[2]);
}

t_vector3 t_vector3::operator-(const t_vector3& w) const
{
    return t_vector3(v_[0] - w.v_[0], v_[1] - w.v_[1], v_[2] - w.v_[2]);
}

double t_vector3::LengthSquared() const
{
    return v_[0] * v_[0] + v_[1] * v_[1] + v_[2] * v_[2];
}

void t_vector3::GetArray(double* a) const
{
    a[0] = v_[0];
    a[1] = v_[1];
    a[2] = v_[2];
}

void t_vector3::SetArray(const double* a)
{
    Set(a[0], a[1], a[2]);
}

double t_vector3::AngleTo(const t_vector3& w) const
{
    const double lengths = Norm() * w.Norm();
    if (lengths == 0.0)
        return 0.0;
    return std::acos(Dot(w) / lengths);
}

void t_vector3::ToSpherical(double& r, double& polar, double& azimuth) const
{
    // The orbiting camera keeps a minimal polar angle so it never sits on the pole.
    constexpr double kMinPolar = 0.017;
    r = Norm();
    // Must come before the division by r below.
    if (r == 0.0)
    {
        polar = 0.0;
        azimuth = 0.0;
        return;
    }
    polar = std::acos(v_[2] / r);
    // (0, 0, 2) has acos(1) = 0 and reports 0.017, so passing the result to SetSpherical does not
    // give back exactly the same vector.
    if (std::fabs(polar) < kMinPolar)
        polar = kMinPolar;
    if (v_[0] != 0.0)
        azimuth = std::atan2(v_[1], v_[0]);
    else
        azimuth = kHalfPi * (v_[1] > 0.0 ? 1.0 : (v_[1] < 0.0 ? -1.0 : 0.0));
}

void t_vector3::SetSpherical(double r, double polar, double azimuth)
{
    Set(r * std::sin(polar) * std::cos(azimuth), r * std::sin(polar) * std::sin(azimuth),
        r * std::cos(polar));
}
