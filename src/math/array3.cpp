/*
 * Does vector arithmetic on caller-owned arrays of three doubles, from copies and differences up
 * to an orthonormal frame built from two directions. Cross products and zeroing write their
 * results through SetVector3, and the normalizing functions test the length before they divide by
 * it. FrameFromTwoAxes chains NormalizeArray3To and Cross3 and reads a returned length of 0 as its
 * failure signal. Nothing is allocated or remembered between calls.
 */
#include "math/array3.h"

#include <cmath>

#include "math/math_constants.h"

double* SetVector3(double* a, double x, double y, double z)
{
    a[0] = x;
    a[1] = y;
    a[2] = z;
    return a;
}

void GetVector3(const double* a, double& x, double& y, double& z)
{
    x = a[0];
    y = a[1];
    z = a[2];
}

void CopyVector3(double* target, const double* source)
{
    if (!source)
        return;
    target[0] = source[0];
    target[1] = source[1];
    target[2] = source[2];
}

double* AssignVector3(double* target, const double* source)
{
    CopyVector3(target, source);
    return target;
}

void CopyVector3OrZero(double* dst, const double* src)
{
    if (!src)
    {
        ZeroArray3(dst);
        return;
    }
    CopyVector3(dst, src);
}

void CopyVector3Checked(const double* src, double* dst)
{
    if (!dst)
        return;
    CopyVector3(dst, src);
}

double* GetVector3Difference(double* target, const double* a, const double* b)
{
    // Read the inputs before zeroing: target may be one of them.
    if (a && b)
    {
        const double d0 = b[0] - a[0], d1 = b[1] - a[1], d2 = b[2] - a[2];
        return SetVector3(target, d0, d1, d2);
    }
    return ZeroArray3(target);
}

void SubtractVector3(double* a, const double* b)
{
    if (!b)
        return;
    a[0] -= b[0];
    a[1] -= b[1];
    a[2] -= b[2];
}

void ScaleVector3(double* a, double s)
{
    a[0] *= s;
    a[1] *= s;
    a[2] *= s;
}

double DotVector3(const double* a, const double* b)
{
    if (!b)
        return 0.0;
    return Dot3(a, b);
}

void CrossVector3(const double* a, const double* b, double* out)
{
    if (!b || !out)
        return;
    Cross3(a, b, out);
}

double GetVector3Length(const double* a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

void NormalizeVector3(double* a)
{
    const double len = GetVector3Length(a);
    // Only a length of exactly 0 is skipped; there is no tolerance here, unlike in
    // NormalizeArray3To.
    if (len != 0.0)
        ScaleVector3(a, 1.0 / len);
}

void NormalizeOrUnitX(double* v)
{
    const double len = GetVector3Length(v);
    if (len == 0.0)
    {
        SetVector3(v, 1.0, 0.0, 0.0);
        return;
    }
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}

void AccumulateVector3f(float* a, const float* b)
{
    if (a[0] == 0.0f && a[1] == 0.0f && a[2] == 0.0f)
    {
        a[0] = b[0];
        a[1] = b[1];
        a[2] = b[2];
        return;
    }
    a[0] += b[0];
    a[1] += b[1];
    a[2] += b[2];
}

void Cross3(const double* a, const double* b, double* out)
{
    // All three components are computed before SetVector3 writes any of them; writing out[0]
    // earlier would spoil the later products when out is a or b.
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    SetVector3(out, x, y, z);
}

void CrossArray3(const double* a, const double* b, double* out)
{
    Cross3(a, b, out);
}

void NormalizeArray3(double* v)
{
    const double len = std::sqrt(std::fabs(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    if (len == 0.0)
        return;
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}

double NormalizeArray3To(const double* a, double* out)
{
    const double len = GetVector3Length(a);
    if (len > GetMathTolerance())
    {
        // len was taken before this write, so the returned length is that of the input even when
        // out is the same array as a.
        SetVector3(out, a[0] / len, a[1] / len, a[2] / len);
        return len;
    }
    ZeroArray3(out);
    return 0.0;
}

double Dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double* ZeroArray3(double* a)
{
    return SetVector3(a, 0.0, 0.0, 0.0);
}

void PerpendicularOf(double* perp, double* out, const double* d)
{
    // Leaving out the smaller of x and y keeps the square root away from 0 for a unit d. For d =
    // (0.6, 0, 0.8), k is 1 and perp is (0.8, 0, -0.6), whose dot product with d is 0.48 - 0.48 =
    // 0. For d = (0, 0, 1) the other branch gives perp = (0, -1, 0) and out = (1, 0, 0).
    if (std::fabs(d[0]) > std::fabs(d[1]))
    {
        const double k = 1.0 / std::sqrt(d[2] * d[2] + d[0] * d[0]);
        SetVector3(perp, d[2] * k, 0.0, -d[0] * k);
    }
    else
    {
        const double k = 1.0 / std::sqrt(d[2] * d[2] + d[1] * d[1]);
        SetVector3(perp, 0.0, -d[2] * k, d[1] * k);
    }
    Cross3(d, perp, out);
}

int FrameFromTwoAxes(const double* u, const double* v, int ia, int ib, double* R, int stride)
{
    if (ia == ib || ia < 0 || ib < 0 || ia > 2 || ib > 2)
        return 0;
    double a[3], b[3], c[3], t[3];
    // Not-a-number inputs fail the length tests too (comparisons are false).
    if (!(NormalizeArray3To(u, a) > 0.0))
        return 0;
    // For the pairs X Y, Y Z and Z X the third axis is first x second; for the reversed pairs the
    // factors are swapped, which keeps the frame right-handed in both branches.
    const bool cyclic = (ia == 0 && ib == 1) || (ia == 1 && ib == 2) || (ia == 2 && ib == 0);
    if (cyclic)
    {
        Cross3(a, v, t);
        if (!(NormalizeArray3To(t, c) > 0.0))
            return 0;
        // c and a are perpendicular unit vectors, so b has length 1 without another normalization.
        Cross3(c, a, b);
    }
    else
    {
        Cross3(v, a, t);
        if (!(NormalizeArray3To(t, c) > 0.0))
            return 0;
        Cross3(a, c, b);
    }
    // The three axis numbers add up to 3, so this is the remaining one: ia = 2 and ib = 0 give 1.
    const int ic = 3 - ia - ib;
    for (int r = 0; r < 3; ++r)
    {
        R[stride * r + ia] = a[r];
        R[stride * r + ib] = b[r];
        R[stride * r + ic] = c[r];
    }
    return 1;
}
