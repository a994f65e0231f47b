// Dense helpers on row-major arrays of doubles (element (i, j) of an n x m
// array at m i + j): products, Gauss-Jordan elimination with complete pivoting,
// and Householder least squares. The solvers allocate their work arrays per call.
#pragma once

// rows x cols elements set to 0; returns rows.
int ZeroArray(double* a, int rows, int cols);
// C (n x p) = A (n x m) B (m x p); C must not share storage with A or B; returns n.
int MultiplyArrays(const double* A, const double* B, double* C, int n, int m, int p);
int Multiply3x3(const double* A, const double* B, double* C);

// Solves the n x n system A x = b; returns the rank reached (n when solved).
int SolveLinear(const double* A, const double* b, double* x, int n);
// Ainv = inverse of the n x n matrix A; returns the rank reached.
int InvertMatrix(const double* A, double* Ainv, int n);

// Least-squares solution of the m x n system given as m row pointers; rows and b
// are overwritten, the solution is in b[0..n-1].
// Result: 0 solved, 1 bad sizes (m <= 0, n <= 0 or m < n), 2 a zero column,
// 3 rank-deficient.
int SolveLeastSquares(int m, int n, double** rows, double* b);

// Machine epsilon of double (2^-52), computed once and cached.
double MachineEpsilon();

// --- Gauss-Jordan core, on a row-major work array with row stride `stride`,
// `rows` rows, `cols` coefficient columns followed by `extra` right-hand
// sides. perm holds the column permutation (perm[c] = c at the start).
// `excluded` lists columns (ended by -1, or null) moved to the end of the
// coefficient columns that take no part in pivoting.
void GaussJordanEliminate(double* work, int stride, int rows, int cols, int extra, int* perm,
                          int* rank, double* lastPivot, const int* excluded);
// Largest |element| over rows r0..r1-1, columns c0..c1-1, first found row by
// row on ties. Returns the signed pivot (0 for an empty range).
double FindPivot(const double* work, int stride, int r0, int r1, int c0, int c1, int* prow,
                 int* pcol);
// Swaps rows i and j over ncols columns.
void SwapRows(double* work, int stride, int ncols, int i, int j);
// Swaps columns i and j over nrows rows, with their permutation entries.
void SwapColumns(double* work, int stride, int nrows, int i, int j, int* perm);
// Subtracts (a(i, j) / pivot) row j from every other row i over columns j..ncols-1.
void EliminateColumn(double* work, int stride, int nrows, int ncols, int j);
// Divides row j over columns j..ncols-1 by its element at column j.
void ScaleRow(double* work, int stride, int ncols, int j);
