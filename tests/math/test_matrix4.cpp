/*
 * Fixes the conventions of the 4x4 transform (storage order, product order, turn directions, Euler
 * angles, axis alignment) and then checks the dense array solvers. The transform tests build a
 * matrix from the small helpers, change it, and compare a moved point, an axis column or all
 * sixteen elements with values known beforehand. Block and Mul3x3 supply a second, row-major route
 * to the rotation part that does not pass through the class's own product. The solver tests start
 * from a known solution or a known rank and look at both the numbers and the returned code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/matrix_arrays.h"
#include "math/t_matrix4.h"
#include "test_geo_util.h"

namespace
{
t_matrix4 RotationZ(double t)
{
    t_matrix4 m;
    m.RotateGlobalZ(t);
    return m;
}

t_matrix4 Translation(double x, double y, double z)
{
    t_matrix4 m;
    m.SetTranslation(t_vector3(x, y, z));
    return m;
}

// A rigid transform with a general rotation.
t_matrix4 SampleRigid()
{
    t_matrix4 m;
    m.SetEulerRotation(0.7, -0.4, 1.9);
    m.SetTranslation(t_vector3(1.5, -2.0, 0.25));
    return m;
}

bool IsIdentity(const t_matrix4& m, double tol)
{
    // A default-constructed matrix is the reference identity, and a tol of 0 demands equal
    // elements.
    const t_matrix4 id;
    return ArraysNear(m.GetData(), id.GetData(), 16, tol);
}

// Rotation block as a row-major 3x3.
void Block(const t_matrix4& m, double* R)
{
    // At takes the row first, while m[c][r] takes the column first; swapping the two here would
    // hand Mul3x3 the transposed rotation.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            R[3 * r + c] = m.At(r, c);
}
} // namespace

TEST(Matrix4Storage, ColumnOrderWithTranslationAt12)
{
    t_matrix4 m;
    // The arguments are read row by row as on paper, but stored by columns, which moves the
    // translation 5, 6, 7 to elements 12 to 14.
    m.FromElements(1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1);
    EXPECT_EQ(m.GetData()[12], 5.0);
    EXPECT_EQ(m.GetData()[13], 6.0);
    EXPECT_EQ(m.GetData()[14], 7.0);
    EXPECT_TRUE(m.TransformPoint(t_vector3(1, 1, 1)) == t_vector3(6, 7, 8));
    EXPECT_DOUBLE_EQ(m.TransformZ(1, 1, 1), 8.0);
    EXPECT_EQ(m[3][1], 6.0); // column 3, row 1

    t_matrix4 r;
    r.FromElements(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    EXPECT_TRUE(r.GetAxisX() == t_vector3(0, 1, 0)); // columns are the frame's axes
    double rows[16];
    m.Transposed(rows);
    // In the transposed array the rows are contiguous, so the x translation ends row 0, at index
    // 3.
    EXPECT_EQ(rows[3], 5.0);
    t_matrix4 back;
    back.SetTransposed(rows);
    EXPECT_TRUE(ArraysNear(back.GetData(), m.GetData(), 16, 0));
}

TEST(Matrix4Product, LeftOperandActsFirst)
{
    const t_matrix4 M = RotationZ(kHalfPi), T = Translation(1, 0, 0);
    const t_matrix4 MT = M * T;
    // The rotation leaves the origin alone and T then moves it to (1, 0, 0). The point (1, 0, 0)
    // first turns to (0, 1, 0) and then moves to (1, 1, 0). With the factors swapped it moves to
    // (2, 0, 0) first and turns to (0, 2, 0).
    EXPECT_TRUE(MT.TransformPoint(t_vector3(0, 0, 0)) == t_vector3(1, 0, 0));
    EXPECT_TRUE(MT.TransformPoint(t_vector3(1, 0, 0)) == t_vector3(1, 1, 0));
    // The other order rotates the translated point.
    EXPECT_TRUE((T * M).TransformPoint(t_vector3(1, 0, 0)) == t_vector3(0, 2, 0));

    t_matrix4 inPlace = M;
    inPlace *= T;
    EXPECT_TRUE(ArraysNear(inPlace.GetData(), MT.GetData(), 16, 0));

    const t_matrix4 A = SampleRigid();
    EXPECT_TRUE(IsIdentity(A.GetRigidInverse() * A, 1e-12));
    EXPECT_TRUE(IsIdentity(A * A.GetRigidInverse(), 1e-12));
    EXPECT_TRUE(IsIdentity(A / A, 1e-12));
    t_matrix4 B = A;
    B.InvertRigid();
    // B is the inverse of A by now, and dividing by that same inverse amounts to multiplying by A,
    // which leads back to the identity.
    B /= A.GetRigidInverse();
    EXPECT_TRUE(IsIdentity(B, 1e-12));
}

TEST(Matrix4Rotate, LocalAndGlobalTurns)
{
    struct Case
    {
        const char* name;
        // A member pointer lets one loop run all six turns; x, y and z are the axis columns
        // expected afterwards.
        void (t_matrix4::*turn)(double);
        t_vector3 x, y, z;
    };
    // Quarter turns from the identity.
    const Case cases[] = {
        {"local X", &t_matrix4::RotateLocalX, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"local Y", &t_matrix4::RotateLocalY, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        {"local Z", &t_matrix4::RotateLocalZ, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {"global X", &t_matrix4::RotateGlobalX, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"global Y", &t_matrix4::RotateGlobalY, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {"global Z", &t_matrix4::RotateGlobalZ, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
    };
    // From the identity, local and global turns agree about X and Z but run in opposite directions
    // about Y: RotateLocalY takes the X axis to (0, 0, 1), RotateGlobalY takes it to (0, 0, -1).
    for (const Case& c : cases)
    {
        t_matrix4 m;
        // A non-zero position shows that the global turns also act on the axes alone and do not
        // swing the frame around the world origin.
        m.SetTranslation(t_vector3(1, 2, 3));
        (m.*c.turn)(kHalfPi);
        EXPECT_TRUE(m.GetAxisX() == c.x) << c.name;
        EXPECT_TRUE(m.GetAxisY() == c.y) << c.name;
        EXPECT_TRUE(m.GetAxisZ() == c.z) << c.name;
        EXPECT_TRUE(m.GetTranslation() == t_vector3(1, 2, 3)) << c.name;
    }

    // Local turns follow the frame's own axes; global turns the world's.
    t_matrix4 local = RotationZ(kHalfPi), global = RotationZ(kHalfPi);
    local.RotateLocal(0, kHalfPi);  // about the turned X, which is world Y
    global.RotateGlobal(1, kHalfPi); // about world Y
    // Both end with Z along (1, 0, 0). The local turn sends Z to minus the turned Y, which is
    // -(-1, 0, 0); the global one sends world Z to world X.
    EXPECT_TRUE(local.GetAxisZ() == global.GetAxisZ());
    t_matrix4 untouched;
    // An axis index outside 0 to 2 is ignored and changes no element.
    untouched.RotateLocal(3, 1.0);
    untouched.RotateGlobal(-1, 1.0);
    EXPECT_TRUE(IsIdentity(untouched, 0));
}

TEST(Matrix4Euler, DecomposeRoundTripsIntoZeroToTwoPi)
{
    struct Case
    {
        double in[3];
        double out[3];
    };
    // The triple (x + pi, pi - y, z + pi) gives the same rotation as (x, y, z). Every y here lies
    // within a quarter turn of 0, which settles the triple to expect. Negative angles come back
    // with a full turn added, and in the last row 0.2 + 0.5 returns as 0.7 in Z.
    const Case cases[] = {
        {{0.3, 0.4, 0.5}, {0.3, 0.4, 0.5}},
        {{-0.3, 0, 0}, {kTwoPi - 0.3, 0, 0}},
        {{2.0, -1.2, -3.0}, {2.0, kTwoPi - 1.2, kTwoPi - 3.0}},
        {{0, 0, 0}, {0, 0, 0}},
        // Gimbal lock: X and Z combine and come back in Z.
        {{0.2, kHalfPi, 0.5}, {0, kHalfPi, 0.7}},
    };
    for (const Case& c : cases)
    {
        t_matrix4 m;
        m.SetEulerRotation(c.in[0], c.in[1], c.in[2]);
        double a[3];
        m.DecomposeEulerAngles(a[0], a[1], a[2]);
        EXPECT_TRUE(ArraysNear(a, c.out, 3, 1e-9)) << c.in[0] << "," << c.in[1] << "," << c.in[2];
        for (double v : a)
        {
            EXPECT_GE(v, 0.0);
            // The range is half open, so an angle of a full turn must be reported as 0.
            EXPECT_LT(v, kTwoPi);
        }
        // The angles rebuild the rotation, gimbal case included.
        t_matrix4 back;
        back.FromEulerAngles(t_vector3(a));
        EXPECT_TRUE(ArraysNear(back.GetData(), m.GetData(), 16, 1e-9));
    }

    // The rotation means Rx Ry Rz (column vectors).
    t_matrix4 m;
    m.SetEulerRotation(0.1, 0.2, 0.3);
    t_matrix4 rx, ry, rz;
    rx.RotateGlobalX(0.1);
    ry.RotateGlobalY(0.2);
    rz.RotateGlobalZ(0.3);
    double Rx[9], Ry[9], Rz[9], T[9], R[9], M[9];
    Block(rx, Rx);
    Block(ry, Ry);
    Block(rz, Rz);
    // Multiplied outside t_matrix4 on purpose of order: with column vectors Rz acts first here,
    // whereas operator* lets its left operand act first and would need rz * ry * rx.
    Mul3x3(Rx, Ry, T);
    Mul3x3(T, Rz, R);
    Block(m, M);
    EXPECT_TRUE(ArraysNear(M, R, 9, 1e-15));

    double x = 0.3, y = -1.0, z = 2.0;
    RotatePointEuler(x, y, z, 0.1, 0.2, 0.3);
    const t_vector3 expect = m.TransformPoint(t_vector3(0.3, -1.0, 2.0));
    EXPECT_TRUE(t_vector3(x, y, z) == expect);
    // Starts from the already rotated x, y, z, so it has to undo the call before it.
    RotatePointEulerInverse(x, y, z, 0.1, 0.2, 0.3);
    EXPECT_TRUE(t_vector3(x, y, z) == t_vector3(0.3, -1.0, 2.0));
}

TEST(Matrix4Align, EveryAxisBothBranches)
{
    using Align = void (t_matrix4::*)(t_vector3&);
    const Align align[3] = {&t_matrix4::AlignAxisX, &t_matrix4::AlignAxisY, &t_matrix4::AlignAxisZ};
    // For each axis: a general direction, and one parallel to the axis the
    // first step crosses with (Y for X, Z for Y, Y for Z).
    const t_vector3 dirs[3][2] = {
        {t_vector3(1, 2, -0.5), t_vector3(0, -3, 0)},
        {t_vector3(-1, 0.5, 2), t_vector3(0, 0, 2)},
        {t_vector3(0.2, -1, 1), t_vector3(0, 4, 0)},
    };
    // A direction parallel to the crossing axis makes that cross product zero, so the second entry
    // of each row needs another helper axis to yield a full frame.
    for (int axis = 0; axis < 3; ++axis)
        for (const t_vector3& d : dirs[axis])
        {
            t_matrix4 m = SampleRigid();
            const t_vector3 before = m.GetTranslation();
            // The alignment writes to its argument, so it gets a copy and the table stays intact.
            t_vector3 v = d;
            (m.*align[axis])(v);
            EXPECT_NEAR(v.Length(), 1.0, 1e-15); // the caller's vector is normalised
            const t_vector3 got = axis == 0 ? m.GetAxisX() : axis == 1 ? m.GetAxisY() : m.GetAxisZ();
            EXPECT_TRUE(got == d.Normalized()) << axis;
            double R[9];
            Block(m, R);
            // Orthonormal columns alone would let a mirrored frame through; IsRotation also
            // requires determinant 1.
            EXPECT_TRUE(IsRotation(R, 3, 1e-12)) << axis;
            EXPECT_TRUE(m.GetTranslation() == before);
        }
    t_matrix4 m;
    // A temporary cannot bind to the t_vector3& form used in the loop, so this call relies on a
    // separate overload.
    m.AlignAxisZ(t_vector3(0, 1, 0)); // parallel to Y, from a temporary
    double R[9];
    Block(m, R);
    EXPECT_TRUE(IsRotation(R, 3, 1e-12));
    EXPECT_TRUE(m.GetAxisZ() == t_vector3(0, 1, 0));
}

TEST(Matrix4Parts, ScalingAndTranslationHelpers)
{
    t_matrix4 m = SampleRigid();
    const t_matrix4 scaled = m * 2.0;
    EXPECT_TRUE(scaled.GetTranslation() == m.GetTranslation());
    EXPECT_TRUE(scaled.GetAxisY() == m.GetAxisY() * 2.0);
    EXPECT_EQ(scaled.GetData()[15], 1.0);
    t_matrix4 n = scaled;
    // The scale is the same 2 on all axes, so a factor taken from X alone restores the whole
    // matrix.
    n.NormalizeByAxisX();
    EXPECT_TRUE(ArraysNear(n.GetData(), m.GetData(), 16, 1e-15));
    EXPECT_TRUE(ArraysNear((scaled / 2.0).GetData(), m.GetData(), 16, 1e-15));

    t_matrix4 t;
    t += t_vector3(1, 2, 3);
    t.ScaleTranslationBy(t_vector3(2, 3, 4));
    t.ScaleTranslationComponent(0, 10);
    // (1, 2, 3) times (2, 3, 4) is (2, 6, 12), and the x component is then multiplied by 10.
    EXPECT_TRUE(t.GetTranslation() == t_vector3(20, 6, 12));
    EXPECT_TRUE((t - t_vector3(20, 6, 12)).GetTranslation() == t_vector3(0, 0, 0));
    EXPECT_EQ(t.SetTranslationComponent(2, -1.0), t.GetTranslationData());
    EXPECT_EQ(t.GetData()[14], -1.0);

    t_matrix4 r;
    r.SetRotationPart(m);
    EXPECT_TRUE(r.GetAxisZ() == m.GetAxisZ());
    EXPECT_TRUE(r.GetTranslation() == t_vector3());
}

TEST(DenseSolvers, GaussJordan)
{
    // Needs pivoting: the first element is 0.
    const double A[9] = {0, 2, 1, 1, 1, 1, 2, 1, 3};
    const double x[3] = {1, -2, 3};
    double b[3];
    // Gives b = (-1, 2, 9) from a chosen x, so the solver has a known answer to find.
    MultiplyArrays(A, x, b, 3, 3, 1);
    double got[3];
    EXPECT_EQ(SolveLinear(A, b, got, 3), 3);
    EXPECT_TRUE(ArraysNear(got, x, 3, 1e-12));

    double inv[9], prod[9];
    EXPECT_EQ(InvertMatrix(A, inv, 3), 3);
    Multiply3x3(A, inv, prod);
    const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_TRUE(ArraysNear(prod, I, 9, 1e-12));
    EXPECT_EQ(InvertMatrix(I, inv, 3), 3);
    EXPECT_TRUE(ArraysNear(inv, I, 9, 0));

    const double singular[4] = {1, 2, 2, 4};
    const double rhs[2] = {1, 2};
    double s[2];
    // The second row is twice the first, so the rank is 1. The right side fits the equations and
    // the result is still 1, so a caller has to compare it with n to know the solution is unique.
    EXPECT_EQ(SolveLinear(singular, rhs, s, 2), 1);
    EXPECT_EQ(InvertMatrix(singular, inv, 2), 1);

    // Non-square products: (2 x 3)(3 x 1).
    const double M[6] = {1, 2, 3, 4, 5, 6}, v[3] = {1, 0, -1};
    double out[2];
    EXPECT_EQ(MultiplyArrays(M, v, out, 2, 3, 1), 2);
    EXPECT_EQ(out[0], -2.0);
    EXPECT_EQ(out[1], -2.0);
    EXPECT_EQ(MachineEpsilon(), std::ldexp(1.0, -52));
}

TEST(DenseSolvers, LeastSquaresResults)
{
    // Fit y = a + b t through four points on y = 1 + 2 t (exact).
    auto solve = [](std::vector<std::vector<double>> a, std::vector<double>& b) {
        // The solver wants an array of row pointers. They point into the lambda's own copy of a,
        // which outlives the call, while b is a reference because the solution comes back in its
        // first entries.
        std::vector<double*> rows;
        for (auto& r : a)
            rows.push_back(r.data());
        return SolveLeastSquares(static_cast<int>(a.size()), static_cast<int>(a[0].size()),
                                 rows.data(), b.data());
    };
    std::vector<double> b = {1, 3, 5, 7};
    EXPECT_EQ(solve({{1, 0}, {1, 1}, {1, 2}, {1, 3}}, b), 0);
    EXPECT_NEAR(b[0], 1.0, 1e-12);
    EXPECT_NEAR(b[1], 2.0, 1e-12);

    // Noisy data: the normal-equation answer (mean fit).
    std::vector<double> c = {0, 1, 0, 1};
    // One unknown and four equations, so the best fit is the mean of 0, 1, 0, 1, left in c[0].
    EXPECT_EQ(solve({{1}, {1}, {1}, {1}}, c), 0);
    EXPECT_NEAR(c[0], 0.5, 1e-12);

    // A first column that is negative takes the other reflection sign.
    std::vector<double> d = {-2, -4};
    EXPECT_EQ(solve({{-1, 0}, {0, 2}}, d), 0);
    EXPECT_NEAR(d[0], 2.0, 1e-12);
    EXPECT_NEAR(d[1], -2.0, 1e-12);

    std::vector<double> e = {1, 2};
    // Each kind of failure has its own code: 1 for fewer rows than columns, 2 for a zero column, 3
    // for a negligible one.
    EXPECT_EQ(solve({{1, 2, 3}, {4, 5, 6}}, e), 1); // m < n
    std::vector<double> f = {1, 2, 3};
    EXPECT_EQ(solve({{1, 0}, {2, 0}, {3, 0}}, f), 2); // zero column
    // A column negligible next to a later one counts as rank-deficient.
    std::vector<double> g = {1, 2, 3};
    EXPECT_EQ(solve({{1e-20, 1}, {0, 1}, {0, 1}}, g), 3);
}
