// Singular value decomposition of the IK kit: reconstruction and orthogonality
// over a table of shapes, the exact results the solver's sign and order
// conventions give on simple matrices, and termination on non-finite input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "objects/dvIKMatrixMN.h"

namespace
{
// Runs IkMatrixMN::Svd on small matrices and checks the result by general properties or by values
// that can be worked out by hand. Decompose sizes the outputs, calls Svd and returns the factors
// with the converged flag; ExpectValidSvd multiplies them out against the input. Values in w may
// be negative and need not be sorted, so SortedAbs serves the tests that care only about size.
// Bidiagonalize is tested apart.
struct Decomposition
{
    IkMatrixMN U, V;
    IkVectorN w;
    bool converged = false;
};

Decomposition Decompose(const IkMatrixMN& a)
{
    Decomposition d;
    const int m = a.GetNumRows(), n = a.GetNumColumns();
    // U and V are full square matrices: a 5 x 3 input gets a 5 x 5 U, a 3 x 3 V and a w of length
    // 3.
    d.U.SetSize(m, m);
    d.V.SetSize(n, n);
    d.w.SetLength(std::min(m, n));
    // Stale contents must not matter.
    d.U.SetZero();
    d.U.AddToDiagonal(7.0);
    d.V.SetZero();
    d.converged = a.Svd(d.U, d.w, d.V);
    return d;
}

IkMatrixMN FromRows(int rows, int cols, const std::vector<double>& rowMajor)
{
    IkMatrixMN m(rows, cols);
    // Entry (1, 2) of a 3 x 5 matrix is read from index 1 * 5 + 2 = 7. The list must hold at least
    // rows * cols numbers.
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            m(i, j) = rowMajor[i * cols + j];
    return m;
}

// Independent of CheckSvd: max |U diag(w) V^T - A|, max |U^T U - I|, |V^T V - I|.
void ExpectValidSvd(const IkMatrixMN& a, const Decomposition& d, const std::string& label)
{
    const int m = a.GetNumRows(), n = a.GetNumColumns(), k = std::min(m, n);
    // Starting from 1 keeps a tolerance of 1e-13 for the zero matrix, while a largest value near
    // 1e6 allows about 1e-7.
    double scale = 1.0;
    for (int i = 0; i < k; ++i)
        scale = std::max(scale, std::fabs(d.w[i]));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
        {
            double s = 0.0;
            // Only the first k columns enter the product; for a 5 x 3 input the last two columns
            // of U are covered by the orthogonality check alone.
            for (int t = 0; t < k; ++t)
                s += d.U(i, t) * d.w[t] * d.V(j, t);
            EXPECT_NEAR(s, a(i, j), 1e-13 * scale) << label << " at " << i << "," << j;
        }
    // The dot product of two columns must be 1 for a column with itself and 0 otherwise, so the
    // tolerance needs no scaling.
    auto orthogonal = [&](const IkMatrixMN& q, const char* name) {
        const int r = q.GetNumRows();
        for (int i = 0; i < r; ++i)
            for (int j = 0; j < r; ++j)
            {
                double s = 0.0;
                for (int t = 0; t < r; ++t)
                    s += q(t, i) * q(t, j);
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-13) << label << " " << name;
            }
    };
    orthogonal(d.U, "U");
    orthogonal(d.V, "V");
}

std::vector<double> SortedAbs(const IkVectorN& w)
{
    std::vector<double> v;
    for (int i = 0; i < w.GetLength(); ++i)
        v.push_back(std::fabs(w[i]));
    std::sort(v.begin(), v.end());
    return v;
}
}  // namespace

TEST(IkSvd, ReconstructsEveryShape)
{
    struct Case
    {
        const char* label;
        int rows, cols;
        std::vector<double> entries;
    };
    // In the tall rank-deficient case the third column is the sum of the first two; in the wide
    // one the second row is twice the first.
    const Case cases[] = {
        {"square", 3, 3, {4, -2, 1, 3, 6, -4, 2, 1, 8}},
        {"tall", 5, 3, {1, 2, 3, -1, 0.5, 2, 4, -3, 1, 0, 2, -2, 3, 1, 1}},
        {"wide", 3, 5, {2, -1, 0, 3, 1, 0.5, 4, -2, 1, 1, 3, 0, 1, -1, 2}},
        {"2x2", 2, 2, {1, 2, 3, 4}},
        {"3x7 jacobian-like", 3, 7, {0, 1, -2, 0.5, 0, 1, -1, 1, 0, 0.3, -1, 2, 0, 0.2, -1, 2, 0, 0, 1, -1, 3}},
        {"rank-deficient tall", 4, 3, {1, 2, 3, 4, 5, 9, 7, 8, 15, -1, 2, 1}},
        {"rank-deficient wide", 3, 4, {1, 2, 3, 4, 2, 4, 6, 8, 1, 0, 1, 0}},
        {"rank one", 3, 3, {1, 2, 3, 2, 4, 6, 3, 6, 9}},
        {"zero", 3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"zero first column", 3, 3, {0, 1, 2, 0, 3, 4, 0, 5, 7}},
        // Bidiagonalises with an exact 0 in the middle of the diagonal, which the
        // sweeps must chase out along its row and column.
        {"zero inner diagonal", 3, 3, {1, 1, 0, 0, 0, 1, 0, 0, 1}},
        {"graded", 3, 3, {1e6, 1, 0, 0, 1, 1e-6, 0, 0, 1e-9}},
    };
    for (const Case& c : cases)
    {
        const IkMatrixMN a = FromRows(c.rows, c.cols, c.entries);
        const IkMatrixMN copy = a;
        const Decomposition d = Decompose(a);
        EXPECT_TRUE(d.converged) << c.label;
        ExpectValidSvd(a, d, c.label);
        // CheckSvd need not pass when every value is 0, so the zero matrix rests on
        // ExpectValidSvd.
        EXPECT_TRUE(a.CheckSvd(d.U, d.w, d.V) || d.w.MaxAbs() == 0.0) << c.label;
        for (int j = 0; j < c.cols; ++j)
            for (int i = 0; i < c.rows; ++i)
                ASSERT_EQ(a(i, j), copy(i, j)) << c.label << ": input changed";
    }
}

TEST(IkSvd, SingularValuesOfAKnownMatrix)
{
    // A = P diag(5, 2, 0.5) Q^T with P, Q permutations with signs: the values
    // come back in some order with some signs, their magnitudes exactly these.
    const IkMatrixMN a = FromRows(3, 3, {0, -2, 0, 0, 0, 0.5, 5, 0, 0});
    const Decomposition d = Decompose(a);
    const std::vector<double> expected = {0.5, 2.0, 5.0};
    const std::vector<double> got = SortedAbs(d.w);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-14);

    // A A^T has the block (2, 1; 1, 2) and zeros elsewhere. Its eigenvalues 1 and 3 give singular
    // values 1 and sqrt(3), and the missing rank gives the 0.
    const IkMatrixMN rankTwo = FromRows(4, 3, {1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0});
    const std::vector<double> values = SortedAbs(Decompose(rankTwo).w);
    EXPECT_NEAR(values[0], 0.0, 1e-15);
    EXPECT_NEAR(values[1], 1.0, 1e-14);
    EXPECT_NEAR(values[2], std::sqrt(3.0), 1e-14);
}

TEST(IkSvd, SignsAndOrderFollowTheReflections)
{
    {
        // The first two values come back with the sign of their diagonal entry flipped and the
        // last unchanged. U carries the matching -1, -1, 1, so -1 * -3 gives 3 again.
        const Decomposition d = Decompose(FromRows(3, 3, {3, 0, 0, 0, -2, 0, 0, 0, 1}));
        EXPECT_EQ(d.w[0], -3.0);
        EXPECT_EQ(d.w[1], 2.0);
        EXPECT_EQ(d.w[2], 1.0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
            {
                EXPECT_EQ(d.U(i, j), i != j ? 0.0 : (i < 2 ? -1.0 : 1.0));
                EXPECT_EQ(d.V(i, j), i == j ? 1.0 : 0.0);
            }
    }
    {
        const IkMatrixMN id = FromRows(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
        const Decomposition d = Decompose(id);
        EXPECT_EQ(d.w[0], -1.0);
        EXPECT_EQ(d.w[1], -1.0);
        EXPECT_EQ(d.w[2], 1.0);
        EXPECT_EQ(d.U(0, 0), -1.0);
        EXPECT_EQ(d.U(2, 2), 1.0);
        EXPECT_TRUE(id.CheckSvd(d.U, d.w, d.V));
    }
    {
        // The first column (3, 4, 0) has length 5 and the second is zero; the sign of the 5 is
        // left open.
        const Decomposition d = Decompose(FromRows(3, 2, {3, 0, 4, 0, 0, 0}));
        EXPECT_EQ(d.w[1], 0.0);
        EXPECT_DOUBLE_EQ(std::fabs(d.w[0]), 5.0);
    }
    {
        // Wide: decomposed through its transpose; U is 3 x 3, V 5 x 5.
        const IkMatrixMN a = FromRows(3, 5, {1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 1, 1, 1, 1, 1});
        const Decomposition d = Decompose(a);
        EXPECT_EQ(d.U.GetNumRows(), 3);
        EXPECT_EQ(d.V.GetNumRows(), 5);
        EXPECT_EQ(d.w.GetLength(), 3);
        EXPECT_TRUE(a.CheckSvd(d.U, d.w, d.V));
    }
}

TEST(IkSvd, BidiagonalFormReconstructs)
{
    const IkMatrixMN a = FromRows(4, 3, {2, -1, 3, 1, 4, 0, -2, 1, 1, 0, 3, -1});
    // L is 4 x 4 although a is 4 x 3, because it first takes a and then comes back as the square
    // left factor.
    IkMatrixMN L(4, 4), R(3, 3);
    IkVectorN w(3), e(2);
    a.CopyInto(L);
    L.Bidiagonalize(R, w, e);
    EXPECT_TRUE(a.CheckBidiagonal(L, w, e, R));

    // A 2 x 2 needs no row reflection: R stays the identity.
    const IkMatrixMN s = FromRows(2, 2, {1, 2, 3, 4});
    IkMatrixMN L2(2, 2), R2(2, 2);
    IkVectorN w2(2), e2(1);
    s.CopyInto(L2);
    L2.Bidiagonalize(R2, w2, e2);
    EXPECT_EQ(R2(0, 0), 1.0);
    EXPECT_EQ(R2(1, 0), 0.0);
    EXPECT_EQ(R2(1, 1), 1.0);
    EXPECT_TRUE(s.CheckBidiagonal(L2, w2, e2, R2));
}

TEST(IkSvd, NonFiniteInputEndsInsteadOfSweepingForever)
{
    // NaN is neither less nor greater than any number, so a loop waiting for a small enough value
    // could run on. Returning at all is part of the test.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        const IkMatrixMN a = FromRows(3, 3, {1, 2, bad, 0, 1, 2, 3, 0, 1});
        EXPECT_FALSE(Decompose(a).converged) << bad;
    }
}
