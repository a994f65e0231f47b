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
// A moment far below the body's largest (a needle, a typed 0) makes the gyroscopic
// and contact terms overflow ODE: each principal moment is at least the largest
// one over this. A thin rod of 1 m and 1 mm radius has a ratio of 1.7e5.
constexpr double kMaxInertiaRatio = 1e6;
constexpr double kMaxSize = 1e5;              // m
constexpr double kMinSize = 1e-4;             // m: what a zero or undefined size becomes
constexpr double kMaxQuaternion = 1e6;        // a component as stored, before normalising
constexpr double kMaxAngle = 1e5;             // rad: an Euler angle given to a pose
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

// The largest principal moment of a primitive of mass m and largest size L is at
// least m L^2 / 12 (a thin rod); one far below that (a 0.1 mm cube of 1e12 kg with
// moments of 1e-15) turns each contact into a spin that overflows ODE.
constexpr double kMinLargestMomentScale = 1e-3;

// The least largest moment of a primitive of the mass and sizes; 0 when not finite.
inline double LargestMomentFloor(double mass, const double* size)
{
    double extent = 0.0;
    for (int i = 0; i < 3; ++i)
        if (std::isfinite(size[i]))
            extent = std::fmax(extent, std::fmin(std::fabs(size[i]), kMaxSize));
    const double floor = kMinLargestMomentScale * mass * extent * extent;
    return std::isfinite(floor) ? std::fmin(floor, kMaxInertia) : 0.0;
}

// Principal moments as the engine can take them: each one positive, finite and at
// most kMaxInertia; the largest at least `floor` (all scaled up together, so the
// body keeps its shape), the others at least the largest over kMaxInertiaRatio. A
// moment that is not positive and finite is missing and takes the largest one;
// with none left, all three become `fallback`. True when a moment changed.
inline bool HoldMoments(double* moments, double floor, double fallback)
{
    const double before[3] = {moments[0], moments[1], moments[2]};
    double largest = 0.0;
    for (int i = 0; i < 3; ++i)
        if (std::isfinite(moments[i]) && moments[i] > 0.0)
            largest = std::fmax(largest, std::fmin(moments[i], kMaxInertia));
    if (!(largest > 0.0))
        largest = fallback;
    const double scale = largest < floor ? floor / largest : 1.0;
    largest *= scale;
    const double least = largest / kMaxInertiaRatio;
    for (int i = 0; i < 3; ++i)
    {
        if (!(std::isfinite(moments[i]) && moments[i] > 0.0))
            moments[i] = largest;
        else
            moments[i] = std::fmin(moments[i], kMaxInertia) * scale;
        moments[i] = std::fmax(least, std::fmin(moments[i], kMaxInertia));
    }
    return moments[0] != before[0] || moments[1] != before[1] || moments[2] != before[2];
}

// HoldMoments for a body of the mass whose sizes, when given, are its extent (a
// primitive's): the floor is relative to its mass and size, and a body without one
// usable moment takes a cube's, m L^2 / 6. True when a moment changed.
inline bool HoldBodyMoments(double* moments, double mass, const double* extent)
{
    const double floor = extent ? LargestMomentFloor(mass, extent) : 0.0;
    const double cube = floor / kMinLargestMomentScale / 6.0;
    return HoldMoments(moments, floor, cube > 0.0 ? cube : 1.0);
}

// v clamped to -bound .. bound; a value that is not a number becomes 0.
inline double Clamp(double v, double bound)
{
    if (std::isnan(v))
        return 0.0;
    return v > bound ? bound : (v < -bound ? -bound : v);
}
} // namespace value_limits
