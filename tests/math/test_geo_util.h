// Shared checks of the geometry-math tests: element-wise comparisons of small
// arrays with a readable failure message.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

inline ::testing::AssertionResult ArraysNear(const double* a, const double* b, int n, double tol)
{
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tol))
            return ::testing::AssertionFailure()
                   << "element " << i << ": " << a[i] << " vs " << b[i] << " (tol " << tol << ")";
    return ::testing::AssertionSuccess();
}

// Row-major 3x3 product C = A B.
inline void Mul3x3(const double* A, const double* B, double* C)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            double s = 0.0;
            for (int k = 0; k < 3; ++k)
                s += A[3 * i + k] * B[3 * k + j];
            C[3 * i + j] = s;
        }
}

// True when the columns of the row-major 3x3 R form a right-handed orthonormal frame.
inline ::testing::AssertionResult IsRotation(const double* R, int stride, double tol)
{
    auto col = [R, stride](int c, int r) { return R[stride * r + c]; };
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
        {
            double d = 0.0;
            for (int r = 0; r < 3; ++r)
                d += col(a, r) * col(b, r);
            if (std::fabs(d - (a == b ? 1.0 : 0.0)) > tol)
                return ::testing::AssertionFailure() << "columns " << a << "," << b << " dot " << d;
        }
    const double det = col(0, 0) * (col(1, 1) * col(2, 2) - col(1, 2) * col(2, 1)) -
                       col(1, 0) * (col(0, 1) * col(2, 2) - col(0, 2) * col(2, 1)) +
                       col(2, 0) * (col(0, 1) * col(1, 2) - col(0, 2) * col(1, 1));
    if (std::fabs(det - 1.0) > tol)
        return ::testing::AssertionFailure() << "determinant " << det;
    return ::testing::AssertionSuccess();
}
