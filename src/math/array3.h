// Free functions on plain arrays of three doubles (x, y, z), used where code
// holds raw arrays rather than t_vector3 values: the engine's force laws, the
// object model, joints, camera, IK, inputs and GL drawing.
//
// Null handling is part of each contract: the CopyVector3 / GetVector3Difference
// family skips the work or yields zero for a missing array, as each comment
// says; the others require valid arrays.
#pragma once

// --- Basic array operations -------------------------------------------------

// a := (x, y, z); returns a.
double* SetVector3(double* a, double x, double y, double z);
// (x, y, z) := a.
void GetVector3(const double* a, double& x, double& y, double& z);
// target := source; nothing when source is null.
void CopyVector3(double* target, const double* source);
// CopyVector3, then returns target.
double* AssignVector3(double* target, const double* source);
// dst := src; dst := (0, 0, 0) when src is null.
void CopyVector3OrZero(double* dst, const double* src);
// dst := src; nothing when dst is null (source first, destination second).
void CopyVector3Checked(const double* src, double* dst);
// target := (0, 0, 0), then b - a when both a and b exist; returns target.
double* GetVector3Difference(double* target, const double* a, const double* b);
// a := a - b; nothing when b is null.
void SubtractVector3(double* a, const double* b);
// Every component of a times s.
void ScaleVector3(double* a, double s);
// out := (p1 - p0) x (p3 - p2): a face's normal from two of its edges, twice the
// triangle's area long when the edges share a corner. Float or double arrays.
template <class T>
void EdgeCross(const T* p0, const T* p1, const T* p2, const T* p3, T* out)
{
    const T u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const T v[3] = {p3[0] - p2[0], p3[1] - p2[1], p3[2] - p2[2]};
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
}
// a . b; 0 when b is null.
double DotVector3(const double* a, const double* b);
// out := a x b; nothing when b or out is null.
void CrossVector3(const double* a, const double* b, double* out);
// sqrt(ax^2 + ay^2 + az^2).
double GetVector3Length(const double* a);
// a / |a| in place; a zero vector stays zero.
void NormalizeVector3(double* a);

// --- Helpers of the vector library --------------------------------------------

// v / |v| in place; a vector of length exactly 0 becomes (1, 0, 0).
void NormalizeOrUnitX(double* v);
// Float arrays: a += b; when a is exactly (0, 0, 0) it is set to b.
void AccumulateVector3f(float* a, const float* b);
// out := a x b (two entry points of one rule); out may alias a or b.
void Cross3(const double* a, const double* b, double* out);
void CrossArray3(const double* a, const double* b, double* out);
// v / sqrt(|x^2 + y^2 + z^2|) in place; a vector of length exactly 0 is left.
void NormalizeArray3(double* v);
// When |a| > MathTolerance: out := a / |a| and returns |a|;
// otherwise out := (0, 0, 0) and returns 0. out may alias a.
double NormalizeArray3To(const double* a, double* out);
// a . b.
double Dot3(const double* a, const double* b);
// a := (0, 0, 0); returns a.
double* ZeroArray3(double* a);

// perp := a unit vector perpendicular to the unit vector d; out := d x perp.
// A zero d yields not-a-number results, which FrameFromTwoAxes rejects.
void PerpendicularOf(double* perp, double* out, const double* d);

// Orthonormal right-handed frame: axis ia (0 X, 1 Y, 2 Z) along u, axis ib from
// the part of v perpendicular to u, written as the columns of the 3x3 array R
// held row by row with row stride `stride` (element (r, c) at stride*r + c).
// Returns 1, or 0 leaving R when the axes are invalid or u, v are too short or
// parallel.
int FrameFromTwoAxes(const double* u, const double* v, int ia, int ib, double* R, int stride);
