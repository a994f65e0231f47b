// Products with ODE's rotation matrices (3 rows of 4, the fourth unused).
#pragma once

#include <ode/common.h>

// out = R v.
inline void OdeRotate(const dReal* R, const double* v, double* out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = R[4 * i] * v[0] + R[4 * i + 1] * v[1] + R[4 * i + 2] * v[2];
}

// out = R^T v.
inline void OdeRotateBack(const dReal* R, const double* v, double* out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = R[i] * v[0] + R[4 + i] * v[1] + R[8 + i] * v[2];
}
