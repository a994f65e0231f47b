// Bounds on the values that reach the physics engine. ODE ends the process when
// its state overflows (a quaternion that cannot be normalised, a mass check that
// fails, a collision space cell index beyond int), so the model reader and the
// property pages keep every value finite and within what a model of mechanisms
// can need, and the engine checks the bodies against wider bounds after every step.
#pragma once

#include <cmath>

namespace value_limits
{
// Values read or typed.
constexpr double kMaxPosition = 1e6;          // m: 1000 km
constexpr double kMaxLinearVelocity = 1e5;    // m/s
constexpr double kMaxAngularVelocity = 1e5;   // rad/s
constexpr double kMinMass = 1e-9;             // kg
constexpr double kMaxMass = 1e12;             // kg
constexpr double kMaxInertia = 1e15;          // kg.m2
constexpr double kMaxSize = 1e5;              // m
constexpr double kMinSize = 1e-4;             // m: what a zero or undefined size becomes
constexpr double kMaxGravity = 1e4;           // m/s2: about 1000 g
constexpr double kMaxTimeStep = 1.0;          // s
constexpr double kMinTimeStep = 1e-7;         // s

// A body whose state leaves these after a step has blown up.
constexpr double kMaxStatePosition = 1e7;
constexpr double kMaxStateLinearVelocity = 1e6;
constexpr double kMaxStateAngularVelocity = 1e6;

inline bool IsWithin(double v, double bound) { return std::isfinite(v) && std::fabs(v) <= bound; }

// Without a branch per value (the step checks every body with it): the comparison is
// false for NaN and the infinities alike, as IsWithin is.
inline bool AllWithin(const double* v, int n, double bound)
{
    bool ok = true;
    for (int i = 0; i < n; ++i)
        ok &= std::fabs(v[i]) <= bound;
    return ok;
}

// v clamped to -bound .. bound; a value that is not a number becomes 0.
inline double Clamp(double v, double bound)
{
    if (std::isnan(v))
        return 0.0;
    return v > bound ? bound : (v < -bound ? -bound : v);
}
} // namespace value_limits
