// Planes through three points and the planar shadow projection used by the 3D
// view's ground shadows.
#pragma once

#include "math/t_vector3.h"

// plane := (n, -(n . p1)) with n = (p2 - p1) x (p3 - p1), not normalised.
// Points on the plane satisfy plane[0] x + plane[1] y + plane[2] z + plane[3] = 0.
void PlaneFromPoints(double* plane, const double* p1, const double* p2, const double* p3);
void PlaneFromPoints(double* plane, const t_vector3& p1, const t_vector3& p2, const t_vector3& p3);

// m (16 doubles, OpenGL column order) := (plane . light) I - light (x) plane:
// it flattens geometry onto `plane` (a, b, c, d) seen from the homogeneous light
// (lx, ly, lz, lw; lw = 0 for a light at infinity). Ready to multiply onto the
// model-view matrix.
void MakeShadowMatrix(double* m, const double* plane, const double* light);
