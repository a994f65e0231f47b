// Dynamic vector IkVectorN and dense matrix IkMatrixMN of the inverse-kinematics
// kit, with products, a linear solver and the singular value decomposition the
// Jacobian solver rests on.
//
// Invariants and contracts:
// - Nothing checks dimensions or reports errors: callers size every destination
//   before a call.
// - Storage grows to max(requested, 2 * capacity) doubles and never shrinks; when
//   it grows the old contents are lost (callers write every entry they later read).
// - Matrices are stored column by column: entry (i, j) at j * rowCount + i, so a
//   column is contiguous.
// - Shared work objects: IkMatrixMN::WorkMatrix (used by Solve) and
//   IkVectorN::WorkVector (used by Svd) are process-wide. Solve and Svd are
//   therefore NOT reentrant: run one at a time in the whole process (the IK chain
//   code serialises every solve), and hold no reference to a work object across
//   another call that uses it.
#pragma once

#include <memory>

class IkVector3;

class IkVectorN
{
public:
    IkVectorN() = default;
    explicit IkVectorN(int length) { SetLength(length); }
    IkVectorN(const IkVectorN& other);
    IkVectorN& operator=(const IkVectorN& other);
    IkVectorN(IkVectorN&&) noexcept = default;
    IkVectorN& operator=(IkVectorN&&) noexcept = default;

    int GetLength() const { return length; }
    int GetCapacity() const { return capacity; }
    double* GetPtr() { return values.get(); }
    const double* GetPtr() const { return values.get(); }
    double& operator[](int i) { return values[i]; }
    double operator[](int i) const { return values[i]; }

    // Length n; the contents are lost when the storage grows.
    void SetLength(int n);
    void SetZero() { Fill(0.0); }
    void Fill(double value);
    void Scale(double factor);
    // this += factor * other (this vector's length)
    void AddScaled(const IkVectorN& other, double factor) { AddScaled(other.GetPtr(), factor); }
    void AddScaled(const double* other, double factor);
    // this = factor * src (this vector's length)
    void SetScaled(const double* src, double factor);
    void SetScaled(const IkVectorN& src, double factor) { SetScaled(src.GetPtr(), factor); }
    double Dot(const IkVectorN& other) const { return Dot(other.GetPtr()); }
    double Dot(const double* other) const;
    double NormSq() const;
    double Norm() const;
    // Largest absolute entry; 0 for an empty vector.
    double MaxAbs() const;
    // Entries 3i, 3i+1, 3i+2.
    void SetTriple(int i, const IkVector3& v);
    IkVector3 GetTriple(int i) const;

    // The shared work vector, resized to n (non-reentrant, see the file comment).
    static IkVectorN& WorkVector(int n);

private:
    int length = 0;
    int capacity = 0;
    std::unique_ptr<double[]> values;
};

class IkMatrixMN
{
public:
    IkMatrixMN() = default;
    IkMatrixMN(int rows, int columns) { SetSize(rows, columns); }  // entries not set
    IkMatrixMN(const IkMatrixMN& other);
    IkMatrixMN& operator=(const IkMatrixMN& other);
    IkMatrixMN(IkMatrixMN&&) noexcept = default;
    IkMatrixMN& operator=(IkMatrixMN&&) noexcept = default;

    int GetNumRows() const { return rowCount; }
    int GetNumColumns() const { return columnCount; }
    int GetCapacity() const { return capacity; }
    double& operator()(int i, int j) { return values[j * rowCount + i]; }
    double operator()(int i, int j) const { return values[j * rowCount + i]; }
    // Start of column j; its rowCount entries are contiguous.
    double* ColumnPointer(int j) { return values.get() + j * rowCount; }
    const double* ColumnPointer(int j) const { return values.get() + j * rowCount; }

    // rows x columns; the contents are lost when the storage grows.
    void SetSize(int rows, int columns);
    void SetZero();
    void SetIdentity();
    // The min(rows, columns) diagonal entries.
    void SetDiagonal(double value);
    void SetDiagonal(const IkVectorN& d);
    // Entries (i, i+1) / (i+1, i) that lie inside the matrix.
    void SetSuperDiagonal(double value);
    void SetSuperDiagonal(const IkVectorN& d);
    void SetSubDiagonal(double value);
    void SetSubDiagonal(const IkVectorN& d);
    void SetColumn(int j, const IkVectorN& v);
    void SetRow(int i, const IkVectorN& v);
    // Vector entry k goes to (row0 + k * drow, col0 + k * dcol).
    void SetSequence(const IkVectorN& v, int row0, int col0, int drow, int dcol);
    // Rows 3i..3i+2 of column j.
    void SetTriple(int i, int j, const IkVector3& v);
    IkVector3 GetTriple(int i, int j) const;
    // This matrix / its transpose into the top-left block of dst; the rest of dst
    // is unchanged.
    void CopyInto(IkMatrixMN& dst) const;
    void CopyTransposedInto(IkMatrixMN& dst) const;
    void AddToDiagonal(double value);
    // this -= b (same size)
    void Subtract(const IkMatrixMN& b);
    double FrobeniusNorm() const;

    // result = A v (length rowCount) / A^T v (length columnCount)
    void MultiplyVector(const IkVectorN& v, IkVectorN& result) const;
    void MultiplyTransposedVector(const IkVectorN& v, IkVectorN& result) const;
    // (column j) . v
    double ColumnDot(int j, const IkVectorN& v) const;
    // dst = A B, A B^T, A^T B (dst sized by the caller, distinct from A and B)
    static void Multiply(const IkMatrixMN& a, const IkMatrixMN& b, IkMatrixMN& dst);
    static void MultiplyByTransposed(const IkMatrixMN& a, const IkMatrixMN& b, IkMatrixMN& dst);
    static void TransposedMultiply(const IkMatrixMN& a, const IkMatrixMN& b, IkMatrixMN& dst);

    // x with A x = b for square A, by Gaussian elimination with partial pivoting
    // in the shared work matrix. A singular A is a caller error.
    void Solve(const IkVectorN& b, IkVectorN& x) const;
    // Row echelon form in place (partial pivoting; pivots are not tested for 0).
    void ReduceToEchelon();

    // The shared work matrix, resized (non-reentrant, see the file comment).
    static IkMatrixMN& WorkMatrix(int rows, int columns);

    // ---- singular value decomposition (Golub-Kahan-Reinsch) ----
    // A = U diag(w) V^T with U m x m, w min(m, n) entries, V n x n, all sized by
    // the caller; A is unchanged. The values are neither sorted nor made
    // non-negative: column i of U and of V belong to w[i]. Uses the shared work
    // vector. False only when the sweep limit was reached without convergence,
    // which non-finite input causes; the outputs are then meaningless.
    bool Svd(IkMatrixMN& U, IkVectorN& w, IkMatrixMN& V) const;
    // Debug checks: orthogonality of U and V and U W V^T = A (with W the m x n
    // matrix of w), within 1e-13 of the largest |w|; the same for U B V^T = A
    // with B bidiagonal (e on the superdiagonal, on the subdiagonal when A has
    // fewer rows than columns).
    bool CheckSvd(const IkMatrixMN& U, const IkVectorN& w, const IkMatrixMN& V) const;
    bool CheckBidiagonal(const IkMatrixMN& U, const IkVectorN& w, const IkVectorN& e,
                         const IkMatrixMN& V) const;
    // On the tall working matrix T (p x p storage holding T in its first q
    // columns, p >= q): T = this B R^T afterwards, with w the diagonal and e the
    // superdiagonal of B; R is q x q.
    void Bidiagonalize(IkMatrixMN& R, IkVectorN& w, IkVectorN& e);
    // Forms this (p x p) and R (q x q) from the reflections Bidiagonalize left in
    // this matrix.
    void ExpandReflections(IkMatrixMN& R);
    // Drives e to zero by QR sweeps, rotating the columns of L and R so that
    // L B R^T is kept. False when the sweep limit was reached.
    static bool DiagonalizeBidiagonal(IkMatrixMN& L, IkMatrixMN& R, IkVectorN& w, IkVectorN& e);
    // Every row's pair (p, q) of columns i and j becomes (c p - s q, s p + c q).
    void RotateColumns(double c, double s, int i, int j);

private:
    int rowCount = 0;
    int columnCount = 0;
    std::unique_ptr<double[]> values;
    int capacity = 0;
};
