// Closed-form mass, centre of mass and principal moments of inertia of the
// primitive shapes for a uniform density. Moments are about axes through the
// centre of mass, parallel to the shape's own axes, with z along the length of
// elongated shapes. Outputs go through pointers; a null output is skipped.
#pragma once

#include "Vector3.h"

// a * b * c * density.
double ComputeBoxMass(double a, double b, double c, double density);
// out = (m (b² + c²) / 12, m (a² + c²) / 12, m (a² + b²) / 12); a, b, c are full edges.
void ComputeBoxInertia(double* out, double m, double a, double b, double c);
void ComputeBoxInertia(Vector3& out, double m, double a, double b, double c);

// Second moments of the volume (density 1) of an elliptic cylinder of semi-axes
// a, b and length L: volume π a b L, Ix, Iy and the polar moment J.
void ComputeEllipticCylinderMoments(double a, double b, double L,
                                    double* volume, double* Ix, double* Iy, double* J);

// The half of an ellipsoid cut by the plane through its centre perpendicular to c;
// centre is the distance of the centre of mass from the flat face.
void ComputeHalfEllipsoidMassProperties(double a, double b, double c, double density,
                                        double* mass, double* centre,
                                        double* Ixx, double* Iyy, double* Izz);

// An elliptic section whose semi-axes vary linearly from (a0, b0) at the start to
// (a1, b1) at the end over the length L; centre is measured from the start section.
void ComputeTaperedEllipticMassProperties(double a0, double b0, double a1, double b1,
                                          double L, double density,
                                          double* mass, double* centre,
                                          double* Ixx, double* Iyy, double* Izz);
// Start radius r0, end radius r1: a cylinder when equal, else a cone frustum.
void ComputeCylinderMassProperties(double r0, double r1, double L, double density,
                                   double* mass, double* centre,
                                   double* Ixx, double* Iyy, double* Izz);
void ComputeUniformCylinderMassProperties(double r, double L, double density,
                                          double* mass, double* centre,
                                          double* Ixx, double* Iyy, double* Izz);
void ComputeEllipticCylinderMassProperties(double a, double b, double L, double density,
                                           double* mass, double* centre,
                                           double* Ixx, double* Iyy, double* Izz);

// Cylinder of radius r and length h with a half sphere on each end, axis along z;
// centre is set to 0.5.
void ComputeCapsuleMassProperties(double r, double h, double density,
                                  double* mass, double* centre,
                                  double* Ixx, double* Iyy, double* Izz);

// Integrals over t in [0, 1] of products of linear functions
// a(t) = a0 + (a1 - a0) t, b(t) = ..., in closed form.
double IntegrateLinearProduct(double a0, double a1, double b0, double b1);   // ∫ a b
double IntegrateLinearProductT(double a0, double a1, double b0, double b1);  // ∫ t a b
double IntegrateLinearProductT2(double a0, double a1, double b0, double b1); // ∫ t² a b
double IntegrateLinearProduct4(double a0, double a1, double b0, double b1,   // ∫ a b c d
                               double c0, double c1, double d0, double d1);
