// Golub-Kahan-Reinsch singular value decomposition of IkMatrixMN: Householder
// bidiagonalisation in place, then implicit-shift QR sweeps with a Wilkinson
// shift, the rotations accumulated into the columns of L and R.
//
// The tall working matrix T (p x q, p >= q) is A or A^T; it lives in the first q
// columns of L (p x p), where its reflection vectors are also kept until L and R
// are formed, so a decomposition allocates nothing once the shared work vector
// (the superdiagonal e) has reached its size.
#include <algorithm>
#include <cmath>

#include "objects/dvIKMatrixMN.h"

namespace
{
// Relative size under which a bidiagonal entry counts as zero.
constexpr double kNegligible = 1e-15;
// Relative accuracy of the debug checks.
constexpr double kCheckTolerance = 1e-13;
// Sweeps allowed per singular value. Finite input converges in a few sweeps per
// value; only non-finite input would sweep forever.
constexpr int kSweepsPerValue = 75;

// A reflection I - 2 v v^T that maps x (len entries, `stride` apart) onto
// sigma e1; v replaces x, and the `count` further vectors of the same stride
// starting `step` apart from `y` are reflected too. Returns sigma.
double IkSvdHouseholder(double* x, int len, int stride, double* y, int count, int step)
{
    double sq = 0.0;
    for (int k = 0; k < len; ++k)
        sq += x[k * stride] * x[k * stride];
    const double nrm = std::sqrt(sq);
    const double sigma = x[0] < 0.0 ? nrm : -nrm;
    const double divisor = std::sqrt(2.0 * nrm * (nrm + std::fabs(x[0])));
    if (divisor == 0.0)
    {
        for (int k = 0; k < len; ++k)
            x[k * stride] = 0.0;
        return 0.0;
    }
    x[0] -= sigma;
    const double f = 1.0 / divisor;
    for (int k = 0; k < len; ++k)
        x[k * stride] *= f;
    for (int t = 0; t < count; ++t)
    {
        double* v = y + t * step;
        double d = 0.0;
        for (int k = 0; k < len; ++k)
            d += x[k * stride] * v[k * stride];
        d *= 2.0;
        for (int k = 0; k < len; ++k)
            v[k * stride] -= d * x[k * stride];
    }
    return sigma;
}

// Reflects a contiguous vector y (len entries) by the unit vector v of stride `stride`.
void ReflectContiguous(const double* v, int stride, double* y, int len)
{
    double d = 0.0;
    for (int k = 0; k < len; ++k)
        d += v[k * stride] * y[k];
    d *= 2.0;
    for (int k = 0; k < len; ++k)
        y[k] -= d * v[k * stride];
}

// The rotation (c, s) that maps the pair (x, y) to (r, 0) under
// (p, q) -> (c p - s q, s p + c q).
void IkSvdGivens(double x, double y, double& c, double& s)
{
    const double r = std::sqrt(x * x + y * y);
    if (r == 0.0)
    {
        c = 1.0;
        s = 0.0;
        return;
    }
    c = x / r;
    s = -y / r;
}

void Rotate(double c, double s, double& p, double& q)
{
    const double a = p;
    const double b = q;
    p = c * a - s * b;
    q = s * a + c * b;
}

// Finds the trailing unreduced block [first, last]; false when every
// superdiagonal entry is negligible (the decomposition is done).
bool IkSvdActiveBlock(IkVectorN& w, IkVectorN& e, double eps, int& first, int& last)
{
    while (last > 0 && std::fabs(e[last - 1]) <= eps)
    {
        e[last - 1] = 0.0;
        --last;
    }
    if (last <= 0)
        return false;
    first = last - 1;
    while (first > 0)
    {
        if (std::fabs(w[first]) <= eps)
        {
            w[first] = 0.0;
            break;
        }
        if (std::fabs(e[first - 1]) <= eps)
        {
            e[first - 1] = 0.0;
            break;
        }
        --first;
    }
    return true;
}

// w[first] is 0: chase e[first] along row `first` to the right with rotations
// of rows (i, first), i.e. of columns (i, first) of L.
void IkSvdClearRow(IkMatrixMN& L, IkVectorN& w, IkVectorN& e, int first, int last)
{
    double carry = e[first];
    e[first] = 0.0;
    for (int i = first + 1; i <= last; ++i)
    {
        double c, s;
        IkSvdGivens(w[i], carry, c, s);
        Rotate(c, s, w[i], carry);
        L.RotateColumns(c, s, i, first);
        if (i != last)
        {
            carry = s * e[i];
            e[i] *= c;
        }
    }
}

// w[first] is 0: chase e[first - 1] up column `first` with rotations of
// columns (i, first) of B and R. A carry that becomes negligible is dropped.
void IkSvdClearColumn(IkMatrixMN& R, IkVectorN& w, IkVectorN& e, int first, double eps)
{
    double carry = e[first - 1];
    e[first - 1] = 0.0;
    for (int i = first - 1; i >= 0; --i)
    {
        double c, s;
        IkSvdGivens(w[i], carry, c, s);
        Rotate(c, s, w[i], carry);
        R.RotateColumns(c, s, i, first);
        if (i == 0)
            break;
        carry = s * e[i - 1];
        if (std::fabs(carry) <= eps)
            break;
        e[i - 1] *= c;
    }
}

// One implicit-shift QR sweep over the block [first, last] of B.
void QrSweep(IkMatrixMN& L, IkMatrixMN& R, IkVectorN& w, IkVectorN& e, int first, int last)
{
    // Wilkinson shift: the eigenvalue of the trailing 2 x 2 block of B^T B
    // nearer to its last diagonal entry.
    const double wl1 = w[last - 1];
    const double el1 = e[last - 1];
    const double t11 = wl1 * wl1 + (first < last - 1 ? e[last - 2] * e[last - 2] : 0.0);
    const double t22 = el1 * el1 + w[last] * w[last];
    const double t12 = wl1 * el1;
    const double half = 0.5 * (t11 - t22);
    const double h = std::sqrt(half * half + t12 * t12);
    const double mean = 0.5 * (t11 + t22);
    const double lambda = t11 <= t22 ? mean + h : mean - h;

    double c, s;
    // Columns first, first+1: makes the bulge below w[first].
    IkSvdGivens(w[first] * w[first] - lambda, w[first] * e[first], c, s);
    Rotate(c, s, w[first], e[first]);
    double bulge = 0.0;
    Rotate(c, s, bulge, w[first + 1]);
    R.RotateColumns(c, s, first, first + 1);

    for (int i = first; i <= last - 2; ++i)
    {
        // Rows i, i+1: moves the bulge to the right of e[i].
        IkSvdGivens(w[i], bulge, c, s);
        Rotate(c, s, w[i], bulge);
        Rotate(c, s, e[i], w[i + 1]);
        bulge = 0.0;
        Rotate(c, s, bulge, e[i + 1]);
        L.RotateColumns(c, s, i, i + 1);

        // Columns i+1, i+2: moves the bulge below w[i+1].
        IkSvdGivens(e[i], bulge, c, s);
        Rotate(c, s, e[i], bulge);
        Rotate(c, s, w[i + 1], e[i + 1]);
        bulge = 0.0;
        Rotate(c, s, bulge, w[i + 2]);
        R.RotateColumns(c, s, i + 1, i + 2);
    }

    // Rows last-1, last: removes the bulge.
    IkSvdGivens(w[last - 1], bulge, c, s);
    Rotate(c, s, w[last - 1], bulge);
    Rotate(c, s, e[last - 1], w[last]);
    L.RotateColumns(c, s, last - 1, last);
}

// |I - M^T M| for a square matrix.
double OrthogonalityError(const IkMatrixMN& m)
{
    IkMatrixMN p(m.GetNumColumns(), m.GetNumColumns());
    IkMatrixMN::TransposedMultiply(m, m, p);
    IkMatrixMN id(p.GetNumRows(), p.GetNumColumns());
    id.SetIdentity();
    id.Subtract(p);
    return id.FrobeniusNorm();
}

// |U B V^T - A|
double ReconstructionError(const IkMatrixMN& a, const IkMatrixMN& U, const IkMatrixMN& b,
                           const IkMatrixMN& V)
{
    IkMatrixMN ub(U.GetNumRows(), b.GetNumColumns());
    IkMatrixMN::Multiply(U, b, ub);
    IkMatrixMN ubv(ub.GetNumRows(), V.GetNumRows());
    IkMatrixMN::MultiplyByTransposed(ub, V, ubv);
    ubv.Subtract(a);
    return ubv.FrobeniusNorm();
}
}  // namespace

bool IkMatrixMN::Svd(IkMatrixMN& U, IkVectorN& w, IkMatrixMN& V) const
{
    const int q = std::min(rowCount, columnCount);
    IkVectorN& e = IkVectorN::WorkVector(q - 1);
    IkMatrixMN* L = &U;
    IkMatrixMN* R = &V;
    if (rowCount >= columnCount)
    {
        CopyInto(U);
    }
    else
    {
        CopyTransposedInto(V);
        L = &V;
        R = &U;
    }
    L->Bidiagonalize(*R, w, e);
    return DiagonalizeBidiagonal(*L, *R, w, e);
}

void IkMatrixMN::Bidiagonalize(IkMatrixMN& R, IkVectorN& w, IkVectorN& e)
{
    const int p = rowCount;
    const int q = R.GetNumRows();
    if (q <= 0)
        return;
    IkMatrixMN& T = *this;
    for (int k = 0; k + 2 <= q; ++k)
    {
        // Column k from row k down, applied to the columns on its right.
        w[k] = IkSvdHouseholder(&T(k, k), p - k, 1, &T(k, k + 1), q - k - 1, p);
        if (q - k == 2)
        {
            e[k] = T(k, k + 1);
            break;
        }
        // Row k from column k+1 on, applied to the rows below.
        e[k] = IkSvdHouseholder(&T(k, k + 1), q - k - 1, p, &T(k + 1, k + 1), p - k - 1, 1);
    }
    if (p > q)
        w[q - 1] = IkSvdHouseholder(&T(q - 1, q - 1), p - q + 1, 1, nullptr, 0, 0);
    else
        w[q - 1] = T(q - 1, q - 1);
    ExpandReflections(R);
}

void IkMatrixMN::ExpandReflections(IkMatrixMN& R)
{
    const int p = rowCount;
    const int q = R.GetNumRows();
    IkMatrixMN& T = *this;

    // R first: its reflection vectors lie in rows of T that forming L overwrites.
    R.SetIdentity();
    for (int k = q - 3; k >= 0; --k)
    {
        const double* v = &T(k, k + 1);
        for (int j = k + 1; j < q; ++j)
            ReflectContiguous(v, p, R.ColumnPointer(j) + k + 1, q - k - 1);
    }

    // L = G_0 G_1 ... G_(c-1), accumulated last first; column k is formed once
    // its reflection vector has been used on the columns to its right.
    const int reflections = p > q ? q : q - 1;
    for (int j = std::max(reflections, 0); j < p; ++j)
    {
        double* col = ColumnPointer(j);
        std::fill(col, col + p, 0.0);
        col[j] = 1.0;
    }
    for (int k = reflections - 1; k >= 0; --k)
    {
        double* v = ColumnPointer(k) + k;
        const int len = p - k;
        for (int j = k + 1; j < p; ++j)
            ReflectContiguous(v, 1, ColumnPointer(j) + k, len);
        double* col = ColumnPointer(k);
        std::fill(col, col + k, 0.0);
        const double f = -2.0 * v[0];
        for (int i = 0; i < len; ++i)
            v[i] *= f;
        v[0] += 1.0;
    }
}

bool IkMatrixMN::DiagonalizeBidiagonal(IkMatrixMN& L, IkMatrixMN& R, IkVectorN& w, IkVectorN& e)
{
    const int q = w.GetLength();
    const double eps = kNegligible * std::max(w.MaxAbs(), e.MaxAbs());
    if (!std::isfinite(eps))
        return false;  // an infinite entry: every test below would pass vacuously
    const long maxSweeps = static_cast<long>(kSweepsPerValue) * std::max(q, 1);
    int last = q - 1;
    int first = 0;
    for (long sweep = 0; IkSvdActiveBlock(w, e, eps, first, last); ++sweep)
    {
        if (sweep >= maxSweeps)
            return false;
        if (w[first] == 0.0)
        {
            IkSvdClearRow(L, w, e, first, last);
            if (first > 0)
            {
                if (std::fabs(e[first - 1]) <= eps)
                    e[first - 1] = 0.0;
                else
                    IkSvdClearColumn(R, w, e, first, eps);
            }
            continue;
        }
        QrSweep(L, R, w, e, first, last);
    }
    return true;
}

bool IkMatrixMN::CheckSvd(const IkMatrixMN& U, const IkVectorN& w, const IkMatrixMN& V) const
{
    IkMatrixMN W(rowCount, columnCount);
    W.SetZero();
    W.SetDiagonal(w);
    const double sum = OrthogonalityError(V) + OrthogonalityError(U) + ReconstructionError(*this, U, W, V);
    return std::fabs(sum) <= kCheckTolerance * w.MaxAbs();
}

bool IkMatrixMN::CheckBidiagonal(const IkMatrixMN& U, const IkVectorN& w, const IkVectorN& e,
                                 const IkMatrixMN& V) const
{
    IkMatrixMN B(rowCount, columnCount);
    B.SetZero();
    B.SetDiagonal(w);
    if (rowCount >= columnCount)
        B.SetSuperDiagonal(e);
    else
        B.SetSubDiagonal(e);
    const double sum = OrthogonalityError(V) + OrthogonalityError(U) + ReconstructionError(*this, U, B, V);
    return sum < kCheckTolerance * std::max(w.MaxAbs(), e.MaxAbs());
}
