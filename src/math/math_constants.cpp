/*
 * Defines the shared tolerance, constant-initialised before any dynamic initialisation, and its
 * setter.
 */
#include "math/math_constants.h"

std::atomic<double> MathTolerance{kDefaultMathTolerance};

double SetMathTolerance(double t)
{
    MathTolerance.store(t, std::memory_order_relaxed);
    return t;
}
