// Named scalar constants of the math library and its one shared tolerance.
// MathTolerance is the threshold of every near-zero test in math/ (vector
// comparison, normalisation guards, slerp closeness, frame building, Euler
// decomposition, Householder sign choice). Both the GUI and the simulation
// thread read it, so it is atomic; reads are relaxed (a changed value only has
// to be seen by later tests, not ordered against other data).
#pragma once

#include <atomic>

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kRadToDeg = 180.0 / kPi;
constexpr double kDegToRad = kPi / 180.0;

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt3 = 1.7320508075688772;
constexpr double kInvSqrt2 = 0.7071067811865475;
constexpr double kHalfSqrt3 = 0.8660254037844386;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kInvLn2 = 1.4426950408889634;

// Initial value of MathTolerance.
constexpr double kDefaultMathTolerance = 1e-8;

// The process-wide tolerance; compare as `x > MathTolerance` (implicit load).
extern std::atomic<double> MathTolerance;

// Sets MathTolerance and returns the new value.
double SetMathTolerance(double t);

// MathTolerance as a plain double (relaxed load), for hot loops.
inline double GetMathTolerance() { return MathTolerance.load(std::memory_order_relaxed); }
