// Closed-form mass properties of the primitive shapes, against the textbook
// formulas of each solid.
#include "math/mass_formulas.h"
#include "math/math_constants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kTol = 1e-12;

struct MassProps
{
    double mass = -1, centre = -1, ixx = -1, iyy = -1, izz = -1;
};

MassProps Cylinder(double r0, double r1, double L, double rho)
{
    MassProps p;
    ComputeCylinderMassProperties(r0, r1, L, rho, &p.mass, &p.centre, &p.ixx, &p.iyy, &p.izz);
    return p;
}

void ExpectSame(const MassProps& a, const MassProps& b)
{
    EXPECT_NEAR(a.mass, b.mass, kTol);
    EXPECT_NEAR(a.centre, b.centre, kTol);
    EXPECT_NEAR(a.ixx, b.ixx, kTol);
    EXPECT_NEAR(a.iyy, b.iyy, kTol);
    EXPECT_NEAR(a.izz, b.izz, kTol);
}

} // namespace

TEST(MassFormulasTest, Box)
{
    EXPECT_DOUBLE_EQ(ComputeBoxMass(1, 2, 3, 2.5), 15.0);
    double out[3];
    ComputeBoxInertia(out, 12, 1, 2, 3);
    EXPECT_DOUBLE_EQ(out[0], 13.0);
    EXPECT_DOUBLE_EQ(out[1], 10.0);
    EXPECT_DOUBLE_EQ(out[2], 5.0);
    Vector3 v;
    ComputeBoxInertia(v, 12, 1, 2, 3);
    EXPECT_DOUBLE_EQ(v.x, 13.0);
    EXPECT_DOUBLE_EQ(v.y, 10.0);
    EXPECT_DOUBLE_EQ(v.z, 5.0);
}

TEST(MassFormulasTest, SolidCylinderAndCone)
{
    // r = 1, L = 2, rho = 1: m = 2 pi, Ixx = m (3 r^2 + L^2) / 12, Izz = m r^2 / 2.
    const MassProps c = Cylinder(1, 1, 2, 1);
    EXPECT_NEAR(c.mass, 2 * kPi, kTol);
    EXPECT_NEAR(c.centre, 1.0, kTol);
    EXPECT_NEAR(c.ixx, kPi / 2 + 2 * kPi / 3, kTol);
    EXPECT_NEAR(c.iyy, c.ixx, kTol);
    EXPECT_NEAR(c.izz, kPi, kTol);

    // Cone of base radius 2, height 3, density 2: m = pi r^2 h rho / 3, centre h/4
    // from the base, Izz = 3 m r^2 / 10, Ixx about the centre = 3 m (r^2/20 + h^2/80).
    const double r = 2, h = 3, rho = 2;
    const MassProps cone = Cylinder(r, 0, h, rho);
    const double m = kPi * r * r * h * rho / 3;
    EXPECT_NEAR(cone.mass, m, kTol);
    EXPECT_NEAR(cone.centre, h / 4, kTol);
    EXPECT_NEAR(cone.izz, 0.3 * m * r * r, 1e-11);
    EXPECT_NEAR(cone.ixx, 3 * m * (r * r / 20 + h * h / 80), 1e-11);
}

TEST(MassFormulasTest, UniformAndEllipticCylindersAgreeWithEqualRadii)
{
    MassProps u, e;
    ComputeUniformCylinderMassProperties(0.7, 1.9, 3.0, &u.mass, &u.centre, &u.ixx, &u.iyy, &u.izz);
    ComputeEllipticCylinderMassProperties(0.7, 0.7, 1.9, 3.0, &e.mass, &e.centre, &e.ixx, &e.iyy, &e.izz);
    ExpectSame(u, Cylinder(0.7, 0.7, 1.9, 3.0));
    ExpectSame(e, u);
}

TEST(MassFormulasTest, EllipticCylinderMatchesItsSecondMoments)
{
    // Elliptic cylinder of semi-axes a (x) and b (y): Ixx = m (b^2/4 + L^2/12),
    // Iyy = m (a^2/4 + L^2/12), Izz = m (a^2 + b^2) / 4.
    const double a = 2, b = 0.5, L = 3, rho = 1.5;
    MassProps p;
    ComputeEllipticCylinderMassProperties(a, b, L, rho, &p.mass, &p.centre, &p.ixx, &p.iyy, &p.izz);
    const double m = kPi * a * b * L * rho;
    EXPECT_NEAR(p.mass, m, kTol);
    EXPECT_NEAR(p.centre, L / 2, kTol);
    EXPECT_NEAR(p.ixx, m * (b * b / 4 + L * L / 12), 1e-11);
    EXPECT_NEAR(p.iyy, m * (a * a / 4 + L * L / 12), 1e-11);
    EXPECT_NEAR(p.izz, m * (a * a + b * b) / 4, 1e-11);

    double volume, ix, iy, j;
    ComputeEllipticCylinderMoments(a, b, L, &volume, &ix, &iy, &j);
    EXPECT_NEAR(volume, kPi * a * b * L, kTol);
    EXPECT_NEAR(ix, kPi / 4 * L * a * b * b * b, kTol);
    EXPECT_NEAR(iy, kPi / 4 * L * b * a * a * a, kTol);
    EXPECT_NEAR(j, ix + iy, kTol);
}

TEST(MassFormulasTest, CapsuleWithoutCylinderIsASphere)
{
    const double r = 0.8, rho = 3;
    MassProps p;
    ComputeCapsuleMassProperties(r, 0, rho, &p.mass, &p.centre, &p.ixx, &p.iyy, &p.izz);
    const double m = 4.0 / 3.0 * kPi * r * r * r * rho;
    EXPECT_NEAR(p.mass, m, kTol);
    EXPECT_EQ(p.centre, 0.5);
    for (double moment : {p.ixx, p.iyy, p.izz})
        EXPECT_NEAR(moment, 0.4 * m * r * r, kTol);
}

TEST(MassFormulasTest, CapsuleMomentsFollowTheParallelAxisRule)
{
    // Each cap: a half sphere of mass ms/2, centre 3r/8 beyond the cylinder's end.
    const double r = 0.5, h = 2, rho = 1;
    MassProps p;
    ComputeCapsuleMassProperties(r, h, rho, &p.mass, &p.centre, &p.ixx, &p.iyy, &p.izz);
    const double mc = kPi * r * r * h * rho;
    const double ms = 4.0 / 3.0 * kPi * r * r * r * rho;
    const double d = 3 * r / 8;
    const double capOwn = 2.0 / 5.0 * (ms / 2) * r * r - (ms / 2) * d * d;
    const double capAtCentre = capOwn + (ms / 2) * (h / 2 + d) * (h / 2 + d);
    EXPECT_NEAR(p.mass, mc + ms, kTol);
    EXPECT_NEAR(p.ixx, mc * (3 * r * r + h * h) / 12 + 2 * capAtCentre, kTol);
    EXPECT_NEAR(p.iyy, p.ixx, kTol);
    EXPECT_NEAR(p.izz, mc * r * r / 2 + 0.4 * ms * r * r, kTol);
}

TEST(MassFormulasTest, HalfEllipsoidOfEqualAxesIsAHemisphere)
{
    // Hemisphere: m = 2/3 pi r^3 rho, centre 3r/8, Izz = 2/5 m r^2,
    // Ixx = Iyy = 83/320 m r^2 about its centre of mass.
    const double r = 1.5, rho = 2;
    MassProps p;
    ComputeHalfEllipsoidMassProperties(r, r, r, rho, &p.mass, &p.centre, &p.ixx, &p.iyy, &p.izz);
    const double m = 2.0 / 3.0 * kPi * r * r * r * rho;
    EXPECT_NEAR(p.mass, m, kTol);
    EXPECT_NEAR(p.centre, 3 * r / 8, kTol);
    EXPECT_NEAR(p.izz, 0.4 * m * r * r, 1e-11);
    EXPECT_NEAR(p.ixx, 83.0 / 320.0 * m * r * r, 1e-11);
    EXPECT_NEAR(p.iyy, p.ixx, 1e-11);
}

TEST(MassFormulasTest, ZeroSectionGivesZerosNotNaN)
{
    const MassProps p = Cylinder(0, 0, 2, 1);
    for (double v : {p.mass, p.centre, p.ixx, p.iyy, p.izz})
        EXPECT_EQ(v, 0.0);
    // Null outputs are skipped.
    ComputeCylinderMassProperties(1, 1, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ComputeBoxInertia(static_cast<double*>(nullptr), 1, 1, 1, 1);
}

TEST(MassFormulasTest, LinearProductIntegrals)
{
    EXPECT_DOUBLE_EQ(IntegrateLinearProduct(1, 1, 1, 1), 1.0);
    EXPECT_DOUBLE_EQ(IntegrateLinearProductT(1, 1, 1, 1), 0.5);
    EXPECT_DOUBLE_EQ(IntegrateLinearProductT2(1, 1, 1, 1), 1.0 / 3.0);
    // a = t, b = 1 - t: ∫ t (1 - t) = 1/6, ∫ t^2 (1 - t) = 1/12, ∫ t^3 (1 - t) = 1/20.
    EXPECT_NEAR(IntegrateLinearProduct(0, 1, 1, 0), 1.0 / 6.0, kTol);
    EXPECT_NEAR(IntegrateLinearProductT(0, 1, 1, 0), 1.0 / 12.0, kTol);
    EXPECT_NEAR(IntegrateLinearProductT2(0, 1, 1, 0), 1.0 / 20.0, kTol);
    // ∫ t^4 = 1/5; a mixed product against a fine midpoint sum.
    EXPECT_NEAR(IntegrateLinearProduct4(0, 1, 0, 1, 0, 1, 0, 1), 0.2, kTol);
    const double a0 = 1, a1 = 2, b0 = 1, b1 = 2, c0 = 2, c1 = 1, d0 = 0, d1 = 1;
    double sum = 0;
    const int n = 100000;
    for (int i = 0; i < n; ++i)
    {
        const double t = (i + 0.5) / n;
        sum += (a0 + (a1 - a0) * t) * (b0 + (b1 - b0) * t) * (c0 + (c1 - c0) * t) * (d0 + (d1 - d0) * t);
    }
    EXPECT_NEAR(IntegrateLinearProduct4(a0, a1, b0, b1, c0, c1, d0, d1), sum / n, 1e-9);
}
