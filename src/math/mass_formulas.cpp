/*
 * Works out volume, mass, centre and inertia directly from dimensions and density, keeping no
 * state between calls. The cylinder functions that return mass properties pass repeated arguments
 * to the tapered elliptic section, so a change there reaches the circular, uniform and elliptic
 * cases too. That section takes its integrals over a parameter running from 0 to 1 and scales them
 * by the length. The box, half ellipsoid and capsule have formulas of their own.
 */
#include "math/mass_formulas.h"

#include "math/math_constants.h"

namespace {

constexpr double kQuarterPi = kPi / 4.0;          // 0.7853981633974483
constexpr double kTwoThirdsPi = 2.0 * kPi / 3.0;
constexpr double kFourThirdsPi = 4.0 * kPi / 3.0; // 4.1887902047863905
// Half of the full ellipsoid's factor: (4π/3) / 5 = 4π/15, halved.
constexpr double kTwoFifteenthsPi = 2.0 * kPi / 15.0;

void Store(double* out, double value)
{
    if (out)
        *out = value;
}

} // namespace

double ComputeBoxMass(double a, double b, double c, double density)
{
    return a * b * c * density;
}

void ComputeBoxInertia(double* out, double m, double a, double b, double c)
{
    if (!out)
        return;
    // Each moment uses the two edges perpendicular to its axis: m = 12 with edges 1, 2, 3 gives
    // 13, 10, 5.
    out[0] = m * (b * b + c * c) / 12.0;
    out[1] = m * (a * a + c * c) / 12.0;
    out[2] = m * (a * a + b * b) / 12.0;
}

void ComputeBoxInertia(Vector3& out, double m, double a, double b, double c)
{
    double moments[3];
    ComputeBoxInertia(moments, m, a, b, c);
    out.Set(moments[0], moments[1], moments[2]);
}

void ComputeEllipticCylinderMoments(double a, double b, double L,
                                    double* volume, double* Ix, double* Iy, double* J)
{
    Store(volume, kPi * a * b * L);
    // These are section moments times L, with no term in L³, so they are not the full inertia of a
    // solid. J is the sum of Ix and Iy.
    Store(Ix, kQuarterPi * L * a * b * b * b);
    Store(Iy, kQuarterPi * L * b * a * a * a);
    Store(J, kQuarterPi * L * a * b * (a * a + b * b));
}

void ComputeHalfEllipsoidMassProperties(double a, double b, double c, double density,
                                        double* mass, double* centre,
                                        double* Ixx, double* Iyy, double* Izz)
{
    const double m = kTwoThirdsPi * density * a * b * c;
    const double offset = 3.0 * c / 8.0;
    // k times the squared semi-axes gives moments about the centre of the flat face. Ixx and Iyy
    // then lose m · offset² to reach the centre of mass; Izz needs no shift because the offset
    // lies along z.
    const double k = kTwoFifteenthsPi * density * a * b * c;
    Store(mass, m);
    Store(centre, offset);
    Store(Izz, k * (a * a + b * b));
    Store(Ixx, k * (b * b + c * c) - m * offset * offset);
    Store(Iyy, k * (a * a + c * c) - m * offset * offset);
}

void ComputeTaperedEllipticMassProperties(double a0, double b0, double a1, double b1,
                                          double L, double density,
                                          double* mass, double* centre,
                                          double* Ixx, double* Iyy, double* Izz)
{
    // With t = z / L, s0, s1 and s2 integrate ab, t·ab and t²·ab, while q13 and q31 integrate ab³
    // and a³b. A cone with r0 = 1, r1 = 0, L = 4 has s0 = 1/3 and s1 = 1/12, so its centre lies at
    // 1.
    const double s0 = IntegrateLinearProduct(a0, a1, b0, b1);
    const double s1 = IntegrateLinearProductT(a0, a1, b0, b1);
    const double s2 = IntegrateLinearProductT2(a0, a1, b0, b1);
    const double q13 = IntegrateLinearProduct4(a0, a1, b0, b1, b0, b1, b0, b1);
    const double q31 = IntegrateLinearProduct4(a0, a1, a0, a1, a0, a1, b0, b1);

    const double m = kPi * density * L * s0;
    // A section of no area has no centre; 0 keeps NaN out of the moments (and the engine).
    const double c = s0 != 0.0 ? L * s1 / s0 : 0.0;
    // L³ comes from z² = L²t² and dz = L dt. Subtracting m·c² moves the axis from the start
    // section to the centre of mass, and only Ixx and Iyy need this part.
    const double axial = kPi * density * L * L * L * s2 - m * c * c;
    Store(mass, m);
    Store(centre, c);
    Store(Ixx, kQuarterPi * density * L * q13 + axial);
    Store(Iyy, kQuarterPi * density * L * q31 + axial);
    Store(Izz, kQuarterPi * density * L * (q31 + q13));
}

void ComputeCylinderMassProperties(double r0, double r1, double L, double density,
                                   double* mass, double* centre,
                                   double* Ixx, double* Iyy, double* Izz)
{
    ComputeTaperedEllipticMassProperties(r0, r0, r1, r1, L, density, mass, centre, Ixx, Iyy, Izz);
}

void ComputeUniformCylinderMassProperties(double r, double L, double density,
                                          double* mass, double* centre,
                                          double* Ixx, double* Iyy, double* Izz)
{
    ComputeTaperedEllipticMassProperties(r, r, r, r, L, density, mass, centre, Ixx, Iyy, Izz);
}

void ComputeEllipticCylinderMassProperties(double a, double b, double L, double density,
                                           double* mass, double* centre,
                                           double* Ixx, double* Iyy, double* Izz)
{
    ComputeTaperedEllipticMassProperties(a, b, a, b, L, density, mass, centre, Ixx, Iyy, Izz);
}

void ComputeCapsuleMassProperties(double r, double h, double density,
                                  double* mass, double* centre,
                                  double* Ixx, double* Iyy, double* Izz)
{
    const double mc = kPi * r * r * h * density;
    const double ms = kFourThirdsPi * r * r * r * density; // both caps
    // One cap about its flat-face diameter, moved to the capsule's centre.
    const double capAtCentre = ms * r * r / 5.0 + (ms / 2.0) * ((h / 2.0) * (h / 2.0) + 3.0 / 8.0 * h * r);
    // In capAtCentre the shift goes through the cap's own centre of mass, 3r/8 from its face; the
    // (3r/8)² terms cancel and leave (h/2)² + 3hr/8. With h = 0 the sum is a sphere's 2/5 · ms ·
    // r².
    const double side = mc * r * r / 4.0 + mc * h * h / 12.0 + 2.0 * capAtCentre;
    Store(mass, mc + ms);
    Store(centre, 0.5);
    Store(Ixx, side);
    Store(Iyy, side);
    Store(Izz, mc * r * r / 2.0 + 2.0 * (ms * r * r / 5.0));
}

double IntegrateLinearProduct(double a0, double a1, double b0, double b1)
{
    const double da = a1 - a0;
    const double db = b1 - b0;
    // The powers 1, t and t² of the expanded product integrate to 1, 1/2 and 1/3.
    return a0 * b0 + (a0 * db + da * b0) / 2.0 + da * db / 3.0;
}

double IntegrateLinearProductT(double a0, double a1, double b0, double b1)
{
    const double da = a1 - a0;
    const double db = b1 - b0;
    // The extra factor t raises each divisor by one.
    return a0 * b0 / 2.0 + (a0 * db + da * b0) / 3.0 + da * db / 4.0;
}

double IntegrateLinearProductT2(double a0, double a1, double b0, double b1)
{
    const double da = a1 - a0;
    const double db = b1 - b0;
    return a0 * b0 / 3.0 + (a0 * db + da * b0) / 4.0 + da * db / 5.0;
}

double IntegrateLinearProduct4(double a0, double a1, double b0, double b1,
                               double c0, double c1, double d0, double d1)
{
    // Coefficients of t^0 .. t^4 of the product, multiplied out factor by factor.
    const double factors[4][2] = {{a0, a1 - a0}, {b0, b1 - b0}, {c0, c1 - c0}, {d0, d1 - d0}};
    double poly[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
    for (int f = 0; f < 4; ++f)
    {
        // Runs downwards because poly is updated in place: poly[k - 1] must still hold the value
        // from before this factor.
        for (int k = f + 1; k >= 0; --k)
        {
            const double shifted = k > 0 ? poly[k - 1] * factors[f][1] : 0.0;
            poly[k] = poly[k] * factors[f][0] + shifted;
        }
    }
    double integral = 0.0;
    // t^k integrates to 1 / (k + 1) over [0, 1].
    for (int k = 0; k < 5; ++k)
        integral += poly[k] / (k + 1);
    return integral;
}
