/*
 * Solves and inverts dense systems by copying them into a work array with the right-hand sides
 * appended, reducing the coefficients by Gauss-Jordan steps and reading the results back through
 * the column permutation. Each step finds a pivot and swaps it onto the diagonal before
 * elimination and scaling, which read it from there. Least squares takes a separate path, applying
 * Householder reflections directly to the caller's rows. Apart from two cached constants, nothing
 * is kept between calls.
 */
#include "math/matrix_arrays.h"

#include <cmath>
#include <utility>
#include <vector>

#include "math/math_constants.h"

int ZeroArray(double* a, int rows, int cols)
{
    for (int i = 0; i < rows * cols; ++i)
        a[i] = 0.0;
    return rows;
}

int MultiplyArrays(const double* A, const double* B, double* C, int n, int m, int p)
{
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j)
        {
            double s = 0.0;
            for (int k = 0; k < m; ++k)
                s += A[m * i + k] * B[p * k + j];
            C[p * i + j] = s;
        }
    return n;
}

int Multiply3x3(const double* A, const double* B, double* C)
{
    return MultiplyArrays(A, B, C, 3, 3, 3);
}

namespace
{
double ComputeMachineEpsilon()
{
    // Halve until 1 + a no longer differs from 1; volatile keeps the sum in double.
    volatile double a = 1.0;
    while (1.0 + a != 1.0)
        a = a / 2.0;
    // The loop ends at 2^-53, the first power of two that rounds away when added to 1, so doubling
    // gives 2^-52.
    return 2.0 * a;
}
} // namespace

double MachineEpsilon()
{
    // Computed once; a function-local static is initialised safely even when the
    // GUI and the simulation thread reach it together.
    static const double eps = ComputeMachineEpsilon();
    return eps;
}

namespace
{
double PivotTolerance()
{
    static const double tol = 5.0 * MachineEpsilon();
    return tol;
}
} // namespace

double FindPivot(const double* work, int stride, int r0, int r1, int c0, int c1, int* prow,
                 int* pcol)
{
    double best = 0.0;
    bool found = false;
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c)
        {
            const double v = work[stride * r + c];
            // The found flag makes the first element set the position even when all are zero; an
            // empty range leaves *prow and *pcol untouched.
            if (!found || std::fabs(v) > std::fabs(best))
            {
                best = v;
                *prow = r;
                *pcol = c;
                found = true;
            }
        }
    return found ? best : 0.0;
}

void SwapRows(double* work, int stride, int ncols, int i, int j)
{
    if (i == j)
        return;
    for (int c = 0; c < ncols; ++c)
        std::swap(work[stride * i + c], work[stride * j + c]);
}

void SwapColumns(double* work, int stride, int nrows, int i, int j, int* perm)
{
    if (i == j)
        return;
    for (int r = 0; r < nrows; ++r)
        std::swap(work[stride * r + i], work[stride * r + j]);
    // perm[c] names the original column now at c, which lets the solvers put each unknown back in
    // its place.
    std::swap(perm[i], perm[j]);
}

void EliminateColumn(double* work, int stride, int nrows, int ncols, int j)
{
    const double pivot = work[stride * j + j];
    for (int i = 0; i < nrows; ++i)
    {
        if (i == j)
            continue;
        const double f = work[stride * i + j] / pivot;
        if (f == 0.0)
            continue;
        // Starting at j is enough because earlier steps have already cleared row j to the left of
        // the pivot.
        for (int c = j; c < ncols; ++c)
            work[stride * i + c] -= f * work[stride * j + c];
    }
}

void ScaleRow(double* work, int stride, int ncols, int j)
{
    // Copied first, since the loop's first pass overwrites the pivot with 1.
    const double pivot = work[stride * j + j];
    for (int c = j; c < ncols; ++c)
        work[stride * j + c] /= pivot;
}

void GaussJordanEliminate(double* work, int stride, int rows, int cols, int extra, int* perm,
                          int* rank, double* lastPivot, const int* excluded)
{
    const double tol = PivotTolerance();
    const int total = cols + extra;
    int pivotable = cols;
    if (excluded)
    {
        // Excluded columns are swapped behind the pivotable range, which then shrinks. With 4
        // columns and column 1 excluded, perm becomes 0, 3, 2, 1 and 3 columns stay pivotable.
        // Numbers not found there, such as repeats, are skipped.
        for (const int* e = excluded; *e != -1 && pivotable > 0; ++e)
        {
            int pos = -1;
            for (int c = 0; c < pivotable; ++c)
                if (perm[c] == *e)
                    pos = c;
            if (pos < 0)
                continue;
            SwapColumns(work, stride, rows, pos, pivotable - 1, perm);
            --pivotable;
        }
    }
    int done = 0;
    double last = 0.0;
    double threshold = 0.0;
    const int steps = rows < pivotable ? rows : pivotable;
    for (int j = 0; j < steps; ++j)
    {
        int pr = j, pc = j;
        const double pivot = FindPivot(work, stride, j, rows, j, pivotable, &pr, &pc);
        last = std::fabs(pivot);
        // The first pivot is the largest coefficient in the pivotable columns, so the threshold is
        // relative to the matrix's scale and stays fixed for later steps.
        if (j == 0)
            threshold = tol * last * rows;
        // The zero test is needed for an all-zero matrix, whose threshold is 0 as well. After a
        // break, last holds the rejected pivot.
        if (pivot == 0.0 || last < threshold)
            break;
        SwapRows(work, stride, total, j, pr);
        SwapColumns(work, stride, rows, j, pc, perm);
        EliminateColumn(work, stride, rows, total, j);
        ScaleRow(work, stride, total, j);
        ++done;
    }
    if (rank)
        *rank = done;
    if (lastPivot)
        *lastPivot = last;
}

int SolveLinear(const double* A, const double* b, double* x, int n)
{
    if (n <= 0)
        return 0;
    const int stride = n + 1;
    std::vector<double> work(static_cast<size_t>(n) * stride);
    std::vector<int> perm(n);
    for (int i = 0; i < n; ++i)
    {
        for (int j = 0; j < n; ++j)
            work[stride * i + j] = A[n * i + j];
        work[stride * i + n] = b[i];
        perm[i] = i;
    }
    int rank = 0;
    double last = 0.0;
    GaussJordanEliminate(work.data(), stride, n, n, 1, perm.data(), &rank, &last, nullptr);
    // Row i holds the unknown perm[i]. x is written even when the rank is below n, so callers must
    // check the return value before using it.
    for (int i = 0; i < n; ++i)
        x[perm[i]] = work[stride * i + n];
    return rank;
}

int InvertMatrix(const double* A, double* Ainv, int n)
{
    if (n <= 0)
        return 0;
    const int stride = 2 * n;
    std::vector<double> work(static_cast<size_t>(n) * stride, 0.0);
    std::vector<int> perm(n);
    for (int i = 0; i < n; ++i)
    {
        for (int j = 0; j < n; ++j)
            work[stride * i + j] = A[n * i + j];
        // The identity as right-hand side turns into the inverse, with its rows in permuted order.
        work[stride * i + n + i] = 1.0;
        perm[i] = i;
    }
    int rank = 0;
    double last = 0.0;
    GaussJordanEliminate(work.data(), stride, n, n, n, perm.data(), &rank, &last, nullptr);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            Ainv[n * perm[i] + j] = work[stride * i + n + j];
    return rank;
}

int SolveLeastSquares(int m, int n, double** rows, double* b)
{
    if (m <= 0 || n <= 0 || m < n)
        return 1;
    const double eps = MachineEpsilon();
    const double tol = GetMathTolerance();
    std::vector<double> diag(n);
    for (int i = 0; i < n; ++i)
    {
        double s = 0.0;
        for (int k = i; k < m; ++k)
            s += rows[k][i] * rows[k][i];
        // Returning here or with 3 below leaves rows and b as changed by the columns already
        // processed.
        if (s == 0.0)
            return 2;
        const double aii = rows[i][i];
        const double r = aii >= tol ? std::sqrt(s) : -std::sqrt(s);
        rows[i][i] += r;
        diag[i] = -r;
        // Column i from row i down now holds the reflection vector v, and f equals 2 / (v · v).
        // For a column (3, 4), s = 25 and r = 5, so v = (8, 4) and f = 1/40. The triangular
        // factor's diagonal element, -5, goes to diag because v occupies its place.
        const double f = 1.0 / (s + r * aii);
        double e = 0.0;
        for (int k = i + 1; k < n; ++k)
        {
            double t = 0.0, norm2 = 0.0;
            for (int l = i; l < m; ++l)
            {
                t += rows[l][k] * rows[l][i];
                norm2 += rows[l][k] * rows[l][k];
            }
            if (norm2 > e)
                e = norm2;
            for (int l = i; l < m; ++l)
                rows[l][k] -= t * f * rows[l][i];
        }
        // e is the largest squared norm among the remaining columns; a column negligible beside it
        // counts as dependent.
        if (std::fabs(r) < 2.0 * eps * std::sqrt(e))
            return 3;
        // b gets the same reflection as the columns, which keeps the least-squares solution
        // unchanged.
        double t = 0.0;
        for (int l = i; l < m; ++l)
            t += b[l] * rows[l][i];
        for (int l = i; l < m; ++l)
            b[l] -= t * f * rows[l][i];
    }
    // Back substitution runs from the last unknown, so b[j] for j > i is already solved.
    for (int i = n - 1; i >= 0; --i)
    {
        double s = b[i];
        for (int j = i + 1; j < n; ++j)
            s -= rows[i][j] * b[j];
        b[i] = s / diag[i];
    }
    return 0;
}
