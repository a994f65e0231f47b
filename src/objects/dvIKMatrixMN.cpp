/*
 * Run-time sized dense vectors and column-major matrices, with products, elimination and plane
 * rotations. Storage grows but is not given back when a size shrinks, and resizing does not clear
 * or rearrange entries, so callers fill what they size. Products and copies into another object
 * write to a destination that is already large enough; they do not resize it. Solve copies its
 * system into the shared work matrix, reduces it there and substitutes back, so that matrix serves
 * one user at a time.
 */
#include "objects/dvIKMatrixMN.h"

#include <algorithm>
#include <cmath>

#include "objects/dvIKMath.h"

namespace
{
// Grows storage by at least doubling; the old contents are dropped.
void Reserve(std::unique_ptr<double[]>& values, int& capacity, int needed)
{
    if (needed <= capacity)
        return;
    // With capacity 6, a need of 7 allocates 12, and a need of 20 allocates 20.
    const int size = std::max(needed, 2 * capacity);
    // The old block goes before the new one is requested, so the two never coexist. The new
    // entries are uninitialised.
    values.reset();
    values.reset(new double[size]);
    capacity = size;
}
}  // namespace

// ---- IkVectorN -------------------------------------------------------------

IkVectorN::IkVectorN(const IkVectorN& other)
{
    *this = other;
}

IkVectorN& IkVectorN::operator=(const IkVectorN& other)
{
    if (this != &other)
    {
        SetLength(other.length);
        std::copy(other.GetPtr(), other.GetPtr() + other.length, GetPtr());
    }
    return *this;
}

// A negative length counts as 0. While the capacity suffices, the block and its old values stay in
// place.
void IkVectorN::SetLength(int n)
{
    n = std::max(n, 0);
    Reserve(values, capacity, n);
    length = n;
}

void IkVectorN::Fill(double value)
{
    std::fill(GetPtr(), GetPtr() + length, value);
}

void IkVectorN::Scale(double factor)
{
    for (int i = 0; i < length; ++i)
        values[i] *= factor;
}

// Reads as many entries from other as this vector holds. Passing the vector's own data works,
// since each entry is read before it is written.
void IkVectorN::AddScaled(const double* other, double factor)
{
    for (int i = 0; i < length; ++i)
        values[i] += factor * other[i];
}

void IkVectorN::SetScaled(const double* src, double factor)
{
    for (int i = 0; i < length; ++i)
        values[i] = factor * src[i];
}

double IkVectorN::Dot(const double* other) const
{
    double s = 0.0;
    for (int i = 0; i < length; ++i)
        s += values[i] * other[i];
    return s;
}

double IkVectorN::NormSq() const
{
    return Dot(GetPtr());
}

double IkVectorN::Norm() const
{
    return std::sqrt(NormSq());
}

double IkVectorN::MaxAbs() const
{
    double m = 0.0;
    // An empty vector gives 0. A NaN entry is passed over, because std::max keeps m when the
    // comparison is false.
    for (int i = 0; i < length; ++i)
        m = std::max(m, std::fabs(values[i]));
    return m;
}

// Triple i fills entries 3i to 3i + 2, so i = 2 needs a length of at least 9.
void IkVectorN::SetTriple(int i, const IkVector3& v)
{
    values[3 * i] = v.x;
    values[3 * i + 1] = v.y;
    values[3 * i + 2] = v.z;
}

IkVector3 IkVectorN::GetTriple(int i) const
{
    return {values[3 * i], values[3 * i + 1], values[3 * i + 2]};
}

// One vector is shared by all callers: the next call may resize or overwrite it, so a result must
// be used up or copied before then. Entries start with whatever was left there.
IkVectorN& IkVectorN::WorkVector(int n)
{
    static IkVectorN work;
    work.SetLength(n);
    return work;
}

// ---- IkMatrixMN ------------------------------------------------------------

IkMatrixMN::IkMatrixMN(const IkMatrixMN& other)
{
    *this = other;
}

IkMatrixMN& IkMatrixMN::operator=(const IkMatrixMN& other)
{
    if (this != &other)
    {
        SetSize(other.rowCount, other.columnCount);
        const int n = rowCount * columnCount;
        std::copy(other.values.get(), other.values.get() + n, values.get());
    }
    return *this;
}

// Entries keep their storage position, not their row and column: going from 2x3 to 3x2 keeps the
// six numbers but regroups them into columns of three.
void IkMatrixMN::SetSize(int rows, int columns)
{
    rows = std::max(rows, 0);
    columns = std::max(columns, 0);
    Reserve(values, capacity, rows * columns);
    rowCount = rows;
    columnCount = columns;
}

void IkMatrixMN::SetZero()
{
    std::fill(values.get(), values.get() + rowCount * columnCount, 0.0);
}

void IkMatrixMN::SetIdentity()
{
    SetZero();
    SetDiagonal(1.0);
}

void IkMatrixMN::SetDiagonal(double value)
{
    const int n = std::min(rowCount, columnCount);
    for (int i = 0; i < n; ++i)
        (*this)(i, i) = value;
}

void IkMatrixMN::SetDiagonal(const IkVectorN& d)
{
    const int n = std::min(rowCount, columnCount);
    for (int i = 0; i < n; ++i)
        (*this)(i, i) = d[i];
}

void IkMatrixMN::SetSuperDiagonal(double value)
{
    // Entry i sits in column i + 1, hence one column fewer: a 3x3 matrix has two such entries, a
    // 3x5 matrix three.
    const int n = std::min(rowCount, columnCount - 1);
    for (int i = 0; i < n; ++i)
        (*this)(i, i + 1) = value;
}

void IkMatrixMN::SetSuperDiagonal(const IkVectorN& d)
{
    const int n = std::min(rowCount, columnCount - 1);
    for (int i = 0; i < n; ++i)
        (*this)(i, i + 1) = d[i];
}

void IkMatrixMN::SetSubDiagonal(double value)
{
    const int n = std::min(rowCount - 1, columnCount);
    for (int i = 0; i < n; ++i)
        (*this)(i + 1, i) = value;
}

void IkMatrixMN::SetSubDiagonal(const IkVectorN& d)
{
    const int n = std::min(rowCount - 1, columnCount);
    for (int i = 0; i < n; ++i)
        (*this)(i + 1, i) = d[i];
}

void IkMatrixMN::SetColumn(int j, const IkVectorN& v)
{
    std::copy(v.GetPtr(), v.GetPtr() + rowCount, ColumnPointer(j));
}

void IkMatrixMN::SetRow(int i, const IkVectorN& v)
{
    for (int j = 0; j < columnCount; ++j)
        (*this)(i, j) = v[j];
}

// The length of v sets the count, with no clipping to the matrix. Start (0, 1) with steps (1, 1)
// writes along the superdiagonal; steps (0, 1) write along a row.
void IkMatrixMN::SetSequence(const IkVectorN& v, int row0, int col0, int drow, int dcol)
{
    for (int k = 0; k < v.GetLength(); ++k)
        (*this)(row0 + k * drow, col0 + k * dcol) = v[k];
}

void IkMatrixMN::SetTriple(int i, int j, const IkVector3& v)
{
    double* p = ColumnPointer(j) + 3 * i;
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
}

IkVector3 IkMatrixMN::GetTriple(int i, int j) const
{
    const double* p = ColumnPointer(j) + 3 * i;
    return {p[0], p[1], p[2]};
}

// Fills the top left corner of dst, which may be larger; Solve relies on this to leave room for
// its extra column.
void IkMatrixMN::CopyInto(IkMatrixMN& dst) const
{
    for (int j = 0; j < columnCount; ++j)
        std::copy(ColumnPointer(j), ColumnPointer(j) + rowCount, dst.ColumnPointer(j));
}

// dst must be another matrix, or entries would be overwritten before they are read.
void IkMatrixMN::CopyTransposedInto(IkMatrixMN& dst) const
{
    for (int j = 0; j < columnCount; ++j)
        for (int i = 0; i < rowCount; ++i)
            dst(j, i) = (*this)(i, j);
}

void IkMatrixMN::AddToDiagonal(double value)
{
    const int n = std::min(rowCount, columnCount);
    for (int i = 0; i < n; ++i)
        (*this)(i, i) += value;
}

void IkMatrixMN::Subtract(const IkMatrixMN& b)
{
    const int n = rowCount * columnCount;
    for (int k = 0; k < n; ++k)
        values[k] -= b.values[k];
}

double IkMatrixMN::FrobeniusNorm() const
{
    const int n = rowCount * columnCount;
    double s = 0.0;
    for (int k = 0; k < n; ++k)
        s += values[k] * values[k];
    return std::sqrt(s);
}

// Sums the columns weighted by v, which walks memory in order. result must not be v, since it is
// cleared first.
void IkMatrixMN::MultiplyVector(const IkVectorN& v, IkVectorN& result) const
{
    std::fill(result.GetPtr(), result.GetPtr() + rowCount, 0.0);
    for (int j = 0; j < columnCount; ++j)
    {
        const double f = v[j];
        const double* col = ColumnPointer(j);
        for (int i = 0; i < rowCount; ++i)
            result[i] += f * col[i];
    }
}

void IkMatrixMN::MultiplyTransposedVector(const IkVectorN& v, IkVectorN& result) const
{
    for (int j = 0; j < columnCount; ++j)
        result[j] = ColumnDot(j, v);
}

double IkMatrixMN::ColumnDot(int j, const IkVectorN& v) const
{
    const double* col = ColumnPointer(j);
    double s = 0.0;
    for (int i = 0; i < rowCount; ++i)
        s += col[i] * v[i];
    return s;
}

namespace
{
// dst = a * b, or a * b^T: each column of dst gathered from a's columns.
template <bool TransposeB>
void MultiplyColumns(const IkMatrixMN& a, const IkMatrixMN& b, IkMatrixMN& dst)
{
    const int rows = a.GetNumRows();
    const int columns = TransposeB ? b.GetNumRows() : b.GetNumColumns();
    for (int j = 0; j < columns; ++j)
    {
        double* out = dst.ColumnPointer(j);
        std::fill(out, out + rows, 0.0);
        for (int k = 0; k < a.GetNumColumns(); ++k)
        {
            // b(j, k) is entry (k, j) of the transpose, so no transposed copy is built. dst must
            // be neither a nor b, as its columns are cleared while both are still being read.
            const double f = TransposeB ? b(j, k) : b(k, j);
            const double* col = a.ColumnPointer(k);
            for (int i = 0; i < rows; ++i)
                out[i] += f * col[i];
        }
    }
}
} // namespace

void IkMatrixMN::Multiply(const IkMatrixMN& a, const IkMatrixMN& b, IkMatrixMN& dst)
{
    MultiplyColumns<false>(a, b, dst);
}

void IkMatrixMN::MultiplyByTransposed(const IkMatrixMN& a, const IkMatrixMN& b, IkMatrixMN& dst)
{
    MultiplyColumns<true>(a, b, dst);
}

// Entry (i, j) is the dot product of column i of a and column j of b, so both are read
// contiguously.
void IkMatrixMN::TransposedMultiply(const IkMatrixMN& a, const IkMatrixMN& b, IkMatrixMN& dst)
{
    for (int j = 0; j < b.columnCount; ++j)
    {
        const double* bcol = b.ColumnPointer(j);
        for (int i = 0; i < a.columnCount; ++i)
        {
            const double* acol = a.ColumnPointer(i);
            double s = 0.0;
            for (int k = 0; k < a.rowCount; ++k)
                s += acol[k] * bcol[k];
            dst(i, j) = s;
        }
    }
}

// Solves a square system, leaving this matrix unchanged. For rows (1, 2 | 5) and (3, 4 | 11), the
// swap and elimination give (3, 4 | 11) and (0, 2/3 | 4/3), so x[1] = 2 and x[0] = (11 - 8) / 3 =
// 1. This matrix must not be the work matrix itself.
void IkMatrixMN::Solve(const IkVectorN& b, IkVectorN& x) const
{
    const int n = rowCount;
    // The extra column carries the right-hand side, so row swaps and eliminations reach it too.
    IkMatrixMN& work = WorkMatrix(n, n + 1);
    CopyInto(work);
    std::copy(b.GetPtr(), b.GetPtr() + n, work.ColumnPointer(n));
    work.ReduceToEchelon();
    // Runs upwards because row i needs the finished x[j] of every later column. A singular matrix
    // gives non-finite results.
    for (int i = n - 1; i >= 0; --i)
    {
        double s = work(i, n);
        for (int j = i + 1; j < n; ++j)
            s -= work(i, j) * x[j];
        x[i] = s / work(i, i);
    }
}

void IkMatrixMN::ReduceToEchelon()
{
    const int last = std::min(rowCount, columnCount) - 1;
    for (int k = 0; k < last; ++k)
    {
        // Taking the largest entry of the column as pivot keeps every factor f at magnitude 1 or
        // below, which limits rounding growth.
        int pivot = k;
        double best = std::fabs((*this)(k, k));
        for (int i = k + 1; i < rowCount; ++i)
        {
            const double a = std::fabs((*this)(i, k));
            if (a > best)
            {
                best = a;
                pivot = i;
            }
        }
        // Columns left of k are already zero in both rows, so the swap starts at k.
        if (pivot != k)
            for (int j = k; j < columnCount; ++j)
                std::swap((*this)(k, j), (*this)(pivot, j));
        const double diag = (*this)(k, k);
        for (int i = k + 1; i < rowCount; ++i)
        {
            const double f = (*this)(i, k) / diag;
            for (int j = k + 1; j < columnCount; ++j)
                (*this)(i, j) -= f * (*this)(k, j);
            (*this)(i, k) = 0.0;
        }
    }
}

IkMatrixMN& IkMatrixMN::WorkMatrix(int rows, int columns)
{
    static IkMatrixMN work;
    work.SetSize(rows, columns);
    return work;
}

// Replaces columns i and j by c p - s q and s p + c q. With c² + s² = 1 this is a rotation that
// keeps row lengths; c = 0, s = 1 puts -q in column i and p in column j. i and j must differ.
void IkMatrixMN::RotateColumns(double c, double s, int i, int j)
{
    double* pi = ColumnPointer(i);
    double* pj = ColumnPointer(j);
    for (int r = 0; r < rowCount; ++r)
    {
        const double p = pi[r];
        const double q = pj[r];
        pi[r] = c * p - s * q;
        pj[r] = s * p + c * q;
    }
}
