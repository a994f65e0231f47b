// IK kit vectors and matrices: storage growth of the dynamic types, the linear
// solver, products, and the fixed-size rotations and inverses.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "math/math_constants.h"
#include "objects/dvIKMath.h"
#include "objects/dvIKMatrixMN.h"

namespace
{
// Compares component by component. A tol of 0.0 demands exact equality, which some tests below use
// for results that must come from a special case and not from rounded arithmetic.
void ExpectNear(const IkVector3& a, const IkVector3& b, double tol = 1e-12)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Takes the values in reading order and writes them through m(i, j), so the tests need not know
// how the matrix stores its elements. The list must hold at least rows * cols values, because the
// iterator is not checked against its end.
IkMatrixMN FromRows(int rows, int cols, std::initializer_list<double> rowMajor)
{
    IkMatrixMN m(rows, cols);
    auto it = rowMajor.begin();
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            m(i, j) = *it++;
    return m;
}
}  // namespace

TEST(IkVectorN, StorageGrowsByDoublingDropsContentsAndNeverShrinks)
{
    IkVectorN v;
    EXPECT_EQ(v.GetLength(), 0);
    EXPECT_EQ(v.GetCapacity(), 0);
    EXPECT_EQ(v.MaxAbs(), 0.0);

    // Twice a capacity of 0 is still 0, so the first request is taken as it is.
    v.SetLength(3);
    EXPECT_EQ(v.GetCapacity(), 3);
    const double* first = v.GetPtr();
    // 4 exceeds the capacity of 3, and doubling to 6 covers it.
    v.SetLength(4);
    EXPECT_EQ(v.GetCapacity(), 6);
    EXPECT_NE(v.GetPtr(), first);
    const double* second = v.GetPtr();
    v.SetLength(2);
    EXPECT_EQ(v.GetCapacity(), 6);
    EXPECT_EQ(v.GetPtr(), second);
    v.SetLength(13);  // more than twice the capacity: exactly the request
    EXPECT_EQ(v.GetCapacity(), 13);

    IkMatrixMN m(2, 3);
    EXPECT_EQ(m.GetCapacity(), 6);
    // 3 x 3 needs 9 elements and the storage holds 6, so it doubles to 12. Growth goes by the
    // element count, not by rows or columns.
    m.SetSize(3, 3);
    EXPECT_EQ(m.GetCapacity(), 12);
    m.SetSize(1, 1);
    EXPECT_EQ(m.GetCapacity(), 12);
    EXPECT_EQ(m.GetNumRows(), 1);
}

TEST(IkVectorN, Arithmetic)
{
    IkVectorN a(2), b(2);
    a[0] = -3;
    a[1] = 2;
    b[0] = 1;
    b[1] = 4;
    EXPECT_EQ(a.MaxAbs(), 3.0);
    EXPECT_EQ(a.Dot(b), 5.0);
    EXPECT_EQ(a.NormSq(), 13.0);
    // (-3, 2) + 2 * (1, 4) = (-1, 10).
    a.AddScaled(b, 2.0);
    EXPECT_EQ(a[0], -1.0);
    EXPECT_EQ(a[1], 10.0);
    a.SetScaled(b, -1.0);
    EXPECT_EQ(a[1], -4.0);

    IkVectorN t(6);
    t.SetZero();
    // The index counts triples, not elements: triple 1 covers elements 3 to 5, and element 2 must
    // keep its zero.
    t.SetTriple(1, IkVector3(7, 8, 9));
    EXPECT_EQ(t[2], 0.0);
    EXPECT_EQ(t[3], 7.0);
    EXPECT_EQ(t[5], 9.0);
}

TEST(IkMatrixMN, SolvePivotsAndBackSubstitutes)
{
    IkVectorN b(2), x(2);
    b[0] = 2;
    b[1] = 3;
    // The zero in the top left corner cannot serve as a pivot. The rows read x1 = 2 and x0 = 3.
    FromRows(2, 2, {0, 1, 1, 0}).Solve(b, x);  // needs the row swap
    EXPECT_DOUBLE_EQ(x[0], 3.0);
    EXPECT_DOUBLE_EQ(x[1], 2.0);

    const IkMatrixMN a = FromRows(3, 3, {2, 1, -1, -3, -1, 2, -2, 1, 2});
    IkVectorN r(3), y(3);
    r[0] = 8;
    r[1] = -11;
    r[2] = -3;
    a.Solve(r, y);
    EXPECT_NEAR(y[0], 2.0, 1e-12);
    EXPECT_NEAR(y[1], 3.0, 1e-12);
    EXPECT_NEAR(y[2], -1.0, 1e-12);
    EXPECT_EQ(a(0, 0), 2.0);  // the matrix itself is untouched
}

// The zeros are compared exactly, so a rounding residue left below a pivot would fail the test.
TEST(IkMatrixMN, ReduceToEchelonZeroesBelowThePivots)
{
    IkMatrixMN a = FromRows(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 10});
    a.ReduceToEchelon();
    EXPECT_EQ(a(0, 0), 7.0);  // largest pivot of column 0 moved up
    EXPECT_EQ(a(1, 0), 0.0);
    EXPECT_EQ(a(2, 0), 0.0);
    EXPECT_EQ(a(2, 1), 0.0);
}

// The result matrices and vectors are given their sizes before each call. The 2 x 3 factor makes a
// mix-up of rows and columns show in the values.
TEST(IkMatrixMN, ProductsAgreeWithHandResults)
{
    const IkMatrixMN a = FromRows(2, 3, {1, 2, 3, 4, 5, 6});
    const IkMatrixMN b = FromRows(3, 2, {1, 0, 0, 1, 1, 1});
    IkMatrixMN ab(2, 2), aat(2, 2), ata(3, 3);
    IkMatrixMN::Multiply(a, b, ab);
    // Row 0 of a with column 0 of b: 1*1 + 2*0 + 3*1 = 4.
    EXPECT_EQ(ab(0, 0), 4.0);
    EXPECT_EQ(ab(0, 1), 5.0);
    EXPECT_EQ(ab(1, 0), 10.0);
    EXPECT_EQ(ab(1, 1), 11.0);
    IkMatrixMN::MultiplyByTransposed(a, a, aat);
    // Row 0 with row 1 of a: 1*4 + 2*5 + 3*6 = 32.
    EXPECT_EQ(aat(0, 1), 32.0);
    EXPECT_EQ(aat(1, 1), 77.0);
    IkMatrixMN::TransposedMultiply(a, a, ata);
    // Column 0 with column 2 of a: 1*3 + 4*6 = 27.
    EXPECT_EQ(ata(0, 2), 27.0);
    EXPECT_EQ(ata(2, 2), 45.0);

    IkVectorN v(3), r2(2), u(2), r3(3);
    v[0] = 1;
    v[1] = -1;
    v[2] = 2;
    a.MultiplyVector(v, r2);
    EXPECT_EQ(r2[0], 5.0);
    EXPECT_EQ(r2[1], 11.0);
    u[0] = 1;
    u[1] = 1;
    a.MultiplyTransposedVector(u, r3);
    // With u = (1, 1) the transposed product sums each column, here 3 + 6. ColumnDot below does
    // the same for column 1 alone: 2 + 5.
    EXPECT_EQ(r3[2], 9.0);
    EXPECT_EQ(a.ColumnDot(1, u), 7.0);
    EXPECT_DOUBLE_EQ(a.FrobeniusNorm(), std::sqrt(91.0));
}

TEST(IkMatrixMN, BlockAndDiagonalSetters)
{
    IkMatrixMN m(3, 4);
    m.SetZero();
    m.SetDiagonal(2.0);
    m.SetSuperDiagonal(5.0);
    m.SetSubDiagonal(-1.0);
    EXPECT_EQ(m(2, 2), 2.0);
    EXPECT_EQ(m(2, 3), 5.0);  // (i, i+1) inside the 3 x 4 matrix
    EXPECT_EQ(m(2, 1), -1.0);
    m.AddToDiagonal(1.0);
    EXPECT_EQ(m(1, 1), 3.0);

    IkMatrixMN big(4, 5);
    big.SetZero();
    // The source lands transposed in the top left corner: its element (1, 0), which is 3, arrives
    // at (0, 1). Elements outside the 2 x 2 block keep their values.
    FromRows(2, 2, {1, 2, 3, 4}).CopyTransposedInto(big);
    EXPECT_EQ(big(0, 1), 3.0);
    EXPECT_EQ(big(1, 0), 2.0);
    EXPECT_EQ(big(3, 4), 0.0);

    IkVectorN seq(3);
    seq.Fill(9.0);
    // Starts at (1, 0) and steps by one row and two columns, so the three values go to (1, 0), (2,
    // 2) and (3, 4), the last corner of the 4 x 5 matrix.
    big.SetSequence(seq, 1, 0, 1, 2);
    EXPECT_EQ(big(1, 0), 9.0);
    EXPECT_EQ(big(3, 4), 9.0);
    // The triple runs down column 3, so its third component ends up in row 2.
    big.SetTriple(0, 3, IkVector3(1, 2, 3));
    EXPECT_EQ(big(2, 3), 3.0);
}

TEST(IkVector3, RotationsAndOrthonormalCompletion)
{
    IkVector3 v(1, 0, 0);
    v.Rotate(kHalfPi, IkVector3::UnitZ);
    ExpectNear(v, IkVector3(0, 1, 0));

    // The set mixes coordinate axes with oblique directions, since a method that crosses u with a
    // fixed helper axis breaks down when the two are parallel.
    for (const IkVector3& u : {IkVector3(1, 0, 0), IkVector3(0, 0, 1), IkVector3(0.6, 0, 0.8),
                               IkVector3(0.3, 0.4, std::sqrt(0.75))})
    {
        IkVector3 p, q;
        u.MakeOrthonormalPair(p, q);
        EXPECT_NEAR(p.Norm(), 1.0, 1e-12);
        EXPECT_NEAR(q.Norm(), 1.0, 1e-12);
        EXPECT_NEAR(u.Dot(p), 0.0, 1e-12);
        EXPECT_NEAR(p.Dot(q), 0.0, 1e-12);
        // The order matters: p, q, u form a right-handed set, and swapping p and q would give -u.
        ExpectNear(Cross(p, q), u);
    }

    IkVector3 rv;
    const double half = 0.5 * kHalfPi;  // a quarter turn about Z
    // The quaternion has its scalar part last and carries half the angle, so pi/4 in it must come
    // out as a vector of length pi/2 along the axis.
    rv.SetRotationVector(IkVector4(0, 0, std::sin(half), std::cos(half)));
    ExpectNear(rv, IkVector3(0, 0, kHalfPi));
    // No rotation leaves the axis undefined, and dividing by the zero sine would give NaN. The
    // result must be exactly zero.
    rv.SetRotationVector(IkVector4(0, 0, 0, 1));
    ExpectNear(rv, IkVector3::Zero, 0.0);

    std::ostringstream os;
    IkVector3(1, -2.5, 0).Print(os);
    EXPECT_EQ(os.str(), "<1,-2.5,0>");
}

// Axis-angle, quaternion and direct vector rotation must give the same result for one axis and
// angle, then the axis and angle are recovered from the matrix.
TEST(IkMatrix3, RotationFormsAgreeAndInvert)
{
    const IkVector3 u = IkVector3(1, 2, 2) / 3.0;
    const double theta = 0.7;
    IkMatrix3 byAxis;
    byAxis.SetRotate(u, theta);
    IkMatrix3 byQuat;
    byQuat.SetRotate(IkVector4(u.x * std::sin(theta / 2), u.y * std::sin(theta / 2),
                               u.z * std::sin(theta / 2), std::cos(theta / 2)));
    const IkVector3 p(0.3, -1, 2);
    IkVector3 turned = p;
    turned.Rotate(theta, u);
    ExpectNear(byAxis * p, turned);
    ExpectNear(byQuat * p, turned);
    EXPECT_NEAR(byAxis.Determinant(), 1.0, 1e-12);

    IkVector3 axis;
    double angle;
    EXPECT_TRUE(byAxis.ToAxisAngle(axis, angle));
    ExpectNear(axis, u);
    EXPECT_NEAR(angle, theta, 1e-12);
    // The identity has no axis of its own: the call returns false but still fills the outputs,
    // with Y and a zero angle.
    EXPECT_FALSE(IkMatrix3::Identity.ToAxisAngle(axis, angle));
    ExpectNear(axis, IkVector3::UnitY, 0.0);
    EXPECT_EQ(angle, 0.0);

    const IkMatrix3 a(2, 0, 1, 1, 3, 0, 0, 1, 4);  // column by column
    // The second column is (1, 3, 0), so element (0, 1) is 1. Read row by row, the same list would
    // put 0 there.
    EXPECT_EQ(a(0, 1), 1.0);
    EXPECT_EQ(a(2, 0), 1.0);
    const IkMatrix3 prod = a * a.Inverse();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(prod(i, j), i == j ? 1.0 : 0.0, 1e-12);
    ExpectNear(a * a.Solve(p), p);
}

TEST(IkMatrix3, RotationBetweenDirections)
{
    IkMatrix3 r;
    // The arguments have lengths 2 and 5, so this call has to normalize them. SetRotateUnit below
    // is given unit vectors.
    r.SetRotateDirection(IkVector3(2, 0, 0), IkVector3(0, 0, 5));
    ExpectNear(r * IkVector3::UnitX, IkVector3::UnitZ);
    // Opposite vectors have a zero cross product and so no unique axis. The test accepts any
    // half-turn that reverses Y, and the determinant rules out a mere reflection.
    r.SetRotateUnit(IkVector3::UnitY, IkVector3::NegUnitY);  // half-turn
    ExpectNear(r * IkVector3::UnitY, IkVector3::NegUnitY);
    EXPECT_NEAR(r.Determinant(), 1.0, 1e-12);
    r.SetRotateUnit(IkVector3::UnitY, IkVector3::UnitY);
    ExpectNear(r * IkVector3(1, 2, 3), IkVector3(1, 2, 3), 0.0);
}

TEST(IkMatrix3, ReNormalizePullsADriftedRotationBack)
{
    IkMatrix3 r;
    r.SetRotate(IkVector3(0, 0.6, 0.8), 1.2);
    // The scaling spoils the column lengths, and the offset on one element also spoils the right
    // angles between columns.
    for (double& v : r.m)
        v *= 1.001;
    r(0, 1) += 1e-3;
    // Sums how far the dot products of all column pairs are from those of an orthonormal set, so 0
    // means a perfect rotation.
    auto drift = [](const IkMatrix3& m) {
        double e = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                e += std::fabs(m.Column(i).Dot(m.Column(j)) - (i == j ? 1.0 : 0.0));
        return e;
    };
    const double before = drift(r);
    r.ReNormalize();
    EXPECT_LT(drift(r), before * 0.01);
}

TEST(IkRigidMap3, ComposeInvertAndScrew)
{
    IkMatrix3 rot;
    rot.SetRotate(IkVector3::UnitZ, kHalfPi);
    // A quarter turn about the vertical line through (1, 0, 0), gliding 2 along it.
    const IkVector3 c(1, 0, 0);
    // rot * c is (0, 1, 0), so the translation is (1, -1, 2). The map sends c to c + (0, 0, 2),
    // which makes c a point of the screw axis.
    const IkRigidMap3 map(rot, c - rot * c + IkVector3(0, 0, 2));

    IkVector3 axis, point;
    double glide, angle;
    EXPECT_TRUE(map.ScrewDecomposition(axis, point, glide, angle));
    ExpectNear(axis, IkVector3::UnitZ);
    EXPECT_NEAR(angle, kHalfPi, 1e-12);
    EXPECT_NEAR(glide, 2.0, 1e-12);
    ExpectNear(point, c);

    const IkRigidMap3 back = map * map.Inverse();
    ExpectNear(back.Translation(), IkVector3::Zero);
    ExpectNear(back.Transform(IkVector3(4, 5, 6)), IkVector3(4, 5, 6));
    IkRigidMap3 twice = map;
    twice *= map;
    ExpectNear(twice.Transform(IkVector3(1, 2, 0)), map.Transform(map.Transform(IkVector3(1, 2, 0))));

    const IkRigidMap3 shift(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 3, 4);
    // Without a rotation the call returns false, and the axis becomes the direction of the
    // translation: (0, 3, 4) has length 5. With no translation either, X is the fallback.
    EXPECT_FALSE(shift.ScrewDecomposition(axis, point, glide, angle));
    ExpectNear(axis, IkVector3(0, 0.6, 0.8));
    EXPECT_DOUBLE_EQ(glide, 5.0);
    EXPECT_FALSE(IkRigidMap3::Identity.ScrewDecomposition(axis, point, glide, angle));
    ExpectNear(axis, IkVector3::UnitX, 0.0);
    EXPECT_EQ(glide, 0.0);
}

TEST(IkMatrix4, InverseCompletionAndPlaneRotation)
{
    const IkMatrix4 a(4, 1, 0, 0, 1, 3, 1, 0, 0, 1, 2, 1, 2, 0, 0, 5);
    const IkMatrix4 prod = a * a.Inverse();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(prod(i, j), i == j ? 1.0 : 0.0, 1e-12);
    IkMatrix4 t = a;
    t.Transpose();
    EXPECT_NEAR(t.Determinant(), a.Determinant(), 1e-9);

    // Completion from one or two columns gives an orthonormal, proper matrix.
    const IkVector4 c1 = IkVector4(1, 2, 3, 4) / std::sqrt(30.0);
    // Adding c1 gives the W axis a part along c1 for the projection to remove. What remains is
    // shorter than a unit vector, hence the Normalize.
    IkVector4 c2 = ProjectPerpUnit(IkVector4(0, 0, 0, 1) + c1, c1);
    c2.Normalize();
    for (int given : {1, 2})
    {
        IkMatrix4 m;
        m.SetColumn(0, c1);
        if (given == 2)
            m.SetColumn(1, c2);
        // The argument is the number of leading columns already set, which must be orthonormal;
        // the call fills the others.
        m.CompleteOrthonormal(given);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(m.Column(i).Dot(m.Column(j)), i == j ? 1.0 : 0.0, 1e-12) << given;
        EXPECT_NEAR(m.Determinant(), 1.0, 1e-12);
    }

    IkMatrix4 r;
    const IkVector4 b = IkVector4(0, 1, 1, 0) / std::sqrt(2.0);
    r.SetRotate(IkVector4::UnitX, b);
    const IkVector4 moved = r * IkVector4::UnitX;
    EXPECT_NEAR((moved - b).Norm(), 0.0, 1e-12);
    // W is perpendicular to both X and b, so a rotation confined to their plane must leave it
    // alone.
    EXPECT_NEAR((r * IkVector4::UnitW - IkVector4::UnitW).Norm(), 0.0, 1e-12);
    // Opposite vectors do not fix a plane of rotation. The check below pins the choice made: Z is
    // reversed as well.
    r.SetRotate(IkVector4::UnitX, IkVector4::NegUnitX);
    EXPECT_EQ(r(2, 2), -1.0);
}
