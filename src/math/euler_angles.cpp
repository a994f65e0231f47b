/*
 * Converts between Euler angles, 3x3 rotation arrays and quaternion arrays, and derives
 * orientations from directions or points. The builders get their matrix from FrameFromTwoAxes,
 * directly or through FrameFromPoints, and pass it to RotationArrayToEuler or FrameToQuaternion.
 * EulerToRotationArray and RotationArrayToEuler rest on the same element formulas, with Parity
 * supplying the signs, so a change in one needs its counterpart in the other. The angle unwrapping
 * at the end stands apart: it keeps state from call to call, and InitAngleUnwrap starts a new
 * sequence.
 */
#include "math/euler_angles.h"

#include <cmath>

#include "math/math_constants.h"
#include "math/t_quaternion.h"

namespace
{
// The first and third axes may be equal, as in X Y X. Only neighbours must differ, because two
// successive turns about one axis are a single turn.
bool ValidOrder(int first, int second, int third)
{
    auto axis = [](int a) { return a >= 0 && a <= 2; };
    return axis(first) && axis(second) && axis(third) && first != second && second != third;
}

// Gives 1 when second follows first in the cycle X, Y, Z, X, and -1 otherwise. Adding 3 keeps the
// remainder from going negative: Z to X is (0 - 2 + 3) % 3 = 1.
int Parity(int first, int second)
{
    return ((second - first + 3) % 3 == 1) ? 1 : -1;
}

// 3x3 row-major product C = A B (no aliasing).
void Mul3(const double* A, const double* B, double* C)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            C[3 * i + j] = A[3 * i] * B[j] + A[3 * i + 1] * B[3 + j] + A[3 * i + 2] * B[6 + j];
}

// Rounding can carry a sine or cosine slightly past 1, where asin and acos would return
// not-a-number.
double Clamp1(double v)
{
    return v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
}

// previous holds the last raw input and offsets the correction gathered so far for each angle.
// They are kept apart so that jumps are measured between inputs, not between corrected outputs.
struct AngleUnwrapState
{
    double threshold = 1.57;
    double period = kPi;
    double previous[3] = {0.0, 0.0, 0.0};
    double offsets[3] = {0.0, 0.0, 0.0};
};

AngleUnwrapState& UnwrapState()
{
    static AngleUnwrapState state;
    return state;
}
} // namespace

void EulerOrderAxes(int code, int& first, int& second, int& third)
{
    static const int kOrders[12][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0},
                                       {1, 0, 2}, {0, 2, 1}, {0, 1, 0}, {0, 2, 0},
                                       {1, 0, 1}, {1, 2, 1}, {2, 0, 2}, {2, 1, 2}};
    if (code < 0 || code > 11)
        code = kEulerXYZ;
    first = kOrders[code][0];
    second = kOrders[code][1];
    third = kOrders[code][2];
}

int ElementaryRotation(int axis, double t, double* M, int stride)
{
    if (axis < 0 || axis > 3)
        return 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            M[stride * r + c] = (r == c) ? 1.0 : 0.0;
    if (axis == 3)
        return 1;
    // Taking the other two axes in cyclic order puts the minus sign in the right place for each
    // axis: axis 1 gives u = 2 and v = 0, so element (2, 0) is -sin t.
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    const double c = std::cos(t), s = std::sin(t);
    M[stride * u + u] = c;
    M[stride * u + v] = -s;
    M[stride * v + u] = s;
    M[stride * v + v] = c;
    return 1;
}

int EulerToRotationArray(const double* angles, int first, int second, int third, double* M,
                         int stride)
{
    if (!ValidOrder(first, second, third))
        return 0;
    // l carries the handedness of the axis order, so one set of formulas serves both the cyclic
    // orders and the reversed ones.
    const double l = Parity(first, second);
    const double si = std::sin(angles[0]), ci = std::cos(angles[0]);
    const double sj = std::sin(angles[1]), cj = std::cos(angles[1]);
    const double sk = std::sin(angles[2]), ck = std::cos(angles[2]);
    auto at = [M, stride](int r, int c) -> double& { return M[stride * r + c]; };
    const int i = first, j = second;
    if (first != third)
    {
        const int k = third;
        at(i, i) = cj * ck;
        at(i, j) = -l * cj * sk;
        at(i, k) = l * sj;
        at(j, i) = si * sj * ck + l * ci * sk;
        at(j, j) = -l * si * sj * sk + ci * ck;
        at(j, k) = -l * si * cj;
        at(k, i) = -l * ci * sj * ck + si * sk;
        at(k, j) = ci * sj * sk + l * si * ck;
        at(k, k) = ci * cj;
    }
    else
    {
        // n is the axis that the order does not name: X Y X gives 3 - 0 - 1 = 2.
        const int n = 3 - i - j;
        at(i, i) = cj;
        at(i, j) = sj * sk;
        at(i, n) = l * sj * ck;
        at(j, i) = si * sj;
        at(j, j) = -si * cj * sk + ci * ck;
        at(j, n) = -l * (ci * sk + si * cj * ck);
        at(n, i) = -l * ci * sj;
        at(n, j) = l * (ci * cj * sk + si * ck);
        at(n, n) = -si * sk + ci * cj * ck;
    }
    return 1;
}

int RotationArrayToEuler(const double* M, int stride, int first, int second, int third,
                         double* sol1, double* sol2)
{
    if (!ValidOrder(first, second, third))
        return 0;
    const double l = Parity(first, second);
    auto m = [M, stride](int r, int c) { return M[stride * r + c]; };
    const int i = first, j = second;
    const double tol = GetMathTolerance();
    double a[3], b[3];
    if (first != third)
    {
        const int k = third;
        // Element (i, k) is l sin a1, and l * l = 1, so multiplying by l leaves the sine.
        const double e = Clamp1(l * m(i, k));
        const double as = std::asin(e);
        a[1] = std::fabs(e) <= tol ? 0.0 : as;
        // The second solution takes pi - a1, which has the same sine, wrapped into [-pi, pi). An
        // a1 of 0.5 gives 5.783 - 3.142 = 2.642, and -0.5 gives 0.5 - 3.142 = -2.642.
        b[1] = std::fmod(kTwoPi - as, kTwoPi) - kPi;
        // |cos a1|, from the row of the first axis.
        if (std::hypot(m(i, i), m(i, j)) > tol)
        {
            a[0] = std::atan2(-l * m(j, k), m(k, k));
            a[2] = std::atan2(-l * m(i, j), m(i, i));
            // cos a1 has the opposite sign in the second solution, so both arguments of atan2 are
            // negated, which shifts the outer angles by half a turn.
            b[0] = std::atan2(l * m(j, k), -m(k, k));
            b[2] = std::atan2(l * m(i, j), -m(i, i));
        }
        else
        {
            // Gimbal lock: only a0 and a2 together are defined. The third angle is
            // 0 and the first takes the whole turn, so the angles still rebuild M.
            a[2] = b[2] = 0.0;
            a[0] = b[0] = std::atan2(l * m(k, j), m(j, j));
        }
    }
    else
    {
        const int n = 3 - i - j;
        // Rounding can put the diagonal a hair outside [-1, 1].
        const double ac = std::acos(Clamp1(m(i, i)));
        a[1] = ac;
        // The cosine is the same for a1 and -a1, while the sine changes sign; that is why the
        // arguments for b below are negated.
        b[1] = -ac;
        // |sin a1|, from the column of the repeated axis.
        if (std::hypot(m(j, i), m(n, i)) > tol)
        {
            a[0] = std::atan2(m(j, i), -l * m(n, i));
            a[2] = std::atan2(m(i, j), l * m(i, n));
            b[0] = std::atan2(-m(j, i), l * m(n, i));
            b[2] = std::atan2(-m(i, j), -l * m(i, n));
        }
        else
        {
            // With a1 at 0 or pi both outer turns are about the same line, so just their sum or
            // difference is defined. The first angle takes all of it.
            a[2] = b[2] = 0.0;
            a[0] = b[0] = std::atan2(l * m(n, j), m(j, j));
        }
    }
    if (sol1)
        CopyVector3(sol1, a);
    if (sol2)
        CopyVector3(sol2, b);
    return 1;
}

bool EulerRotateLocal(double* angles, double ax, double ay, double az)
{
    double M[9], R[9], T[9];
    if (!EulerToRotationArray(angles, 0, 1, 2, M, 3))
        return false;
    const double turns[3] = {ax, ay, az};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!ElementaryRotation(axis, turns[axis], R, 3))
            return false;
        // Multiplying on the right turns about the axes as already turned; R on the left would
        // turn about the fixed ones. The product goes to T first because Mul3 reads M while it
        // writes.
        Mul3(M, R, T);
        for (int e = 0; e < 9; ++e)
            M[e] = T[e];
    }
    double sol[3];
    if (!RotationArrayToEuler(M, 3, 0, 1, 2, sol, nullptr))
        return false;
    CopyVector3(angles, sol);
    return true;
}

int FrameFromPoints(const double* p0, const double* p1, const double* p2, int ia, int ib,
                    double* R, int stride)
{
    double u[3], v[3];
    GetVector3Difference(u, p0, p1);
    GetVector3Difference(v, p0, p2);
    return FrameFromTwoAxes(u, v, ia, ib, R, stride);
}

// The origin is the second parameter here, whereas FrameFromPoints takes it first.
int FrameFromPointsZY(const double* p1, const double* p0, const double* p2, double* R)
{
    return FrameFromPoints(p0, p1, p2, 2, 1, R, 3);
}

int FrameFromPointsZX(const double* p1, const double* p0, const double* p2, double* R)
{
    return FrameFromPoints(p0, p1, p2, 2, 0, R, 3);
}

int EulerFromTwoAxes(const double* u, const double* v, double* angles)
{
    double R[9];
    if (!FrameFromTwoAxes(u, v, 0, 1, R, 3) || !RotationArrayToEuler(R, 3, 0, 1, 2, angles, nullptr))
    {
        ZeroArray3(angles);
        return 0;
    }
    return 1;
}

int EulerFromPointsInOrder(const double* p0, const double* p1, const double* p2, double* angles,
                           int ia, int ib, int second, int code)
{
    int first = 0, middle = 1, third = 2;
    EulerOrderAxes(code, first, middle, third);
    double R[9], s1[3], s2[3];
    if (!FrameFromPoints(p0, p1, p2, ia, ib, R, 3) ||
        !RotationArrayToEuler(R, 3, first, middle, third, s1, s2))
    {
        ZeroArray3(angles);
        return 0;
    }
    CopyVector3(angles, second ? s2 : s1);
    return 1;
}

int EulerFromPoints(const double* p0, const double* p1, const double* p2, double* angles, int ia,
                    int ib, int second)
{
    return EulerFromPointsInOrder(p0, p1, p2, angles, ia, ib, second, kEulerXYZ);
}

namespace
{
// R must be a complete rotation; the callers get here only after the frame was built. The constant
// 1 serves them as their own success result.
int FrameToQuaternion(const double* R, double* q)
{
    t_quaternion quat;
    quat.FromRotationArray(R, 3);
    quat.GetArray(q);
    return 1;
}
} // namespace

int QuaternionFromTwoAxes(const double* u, const double* v, double* q)
{
    double R[9];
    if (!FrameFromTwoAxes(u, v, 0, 1, R, 3))
        return 0;
    return FrameToQuaternion(R, q);
}

int QuaternionFromPoints(const double* p0, const double* p1, const double* p2, double* q, int ia,
                         int ib)
{
    double R[9];
    if (!FrameFromPoints(p0, p1, p2, ia, ib, R, 3))
        return 0;
    return FrameToQuaternion(R, q);
}

int OrientationFromSegment(const double* p0, const double* p1, double* q, int ia, int ib)
{
    double d[3], helper[3], other[3], R[9];
    GetVector3Difference(d, p0, p1);
    NormalizeArray3(d);
    // The segment fixes one axis and leaves the turn about it open; the helper settles that turn
    // from the direction alone. With coincident points d stays zero, and FrameFromTwoAxes fails on
    // it before it uses the helper.
    PerpendicularOf(helper, other, d);
    if (!FrameFromTwoAxes(d, helper, ia, ib, R, 3))
        return 0;
    return FrameToQuaternion(R, q);
}

void InitAngleUnwrap(double threshold, double period)
{
    AngleUnwrapState& s = UnwrapState();
    s.threshold = threshold;
    s.period = period;
    // Zero previous values make the next UnwrapAngles call count as the first of a sequence.
    ZeroArray3(s.previous);
    ZeroArray3(s.offsets);
}

void UnwrapAngles(double* values)
{
    AngleUnwrapState& s = UnwrapState();
    // Without earlier values there is nothing to compare. An input of exactly (0, 0, 0) has the
    // same effect on the call after it, but the offsets gathered so far are still added.
    const bool fresh = s.previous[0] == 0.0 && s.previous[1] == 0.0 && s.previous[2] == 0.0;
    if (!fresh)
    {
        for (int i = 0; i < 3; ++i)
        {
            // With threshold 1.57 and period pi, 3.1 followed by -3.1 gives d = 6.2 and round(6.2
            // / pi) = 2. The offset grows by 2 pi and the output continues at 3.183.
            const double d = s.previous[i] - values[i];
            // A jump counts when it reaches the threshold; it is removed as the
            // nearest whole number of periods (a 2 pi jump with period pi is two).
            if (std::fabs(d) >= s.threshold && s.period != 0.0)
                s.offsets[i] += std::round(d / s.period) * s.period;
        }
    }
    // Store the raw values before the offsets are added; otherwise the next call would see the
    // correction itself as a new jump.
    CopyVector3(s.previous, values);
    for (int i = 0; i < 3; ++i)
        values[i] += s.offsets[i];
}
