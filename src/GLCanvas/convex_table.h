// The built-in table of 90 convex polyhedra (indices 0 to 89) behind the
// "Convex Shape" solids. Drawing, the object model (volume, mass) and the
// engine's convex geom all take their data from here, laid out as ODE's
// convex geometry takes it. Out-of-range indices give 0 or null.
#pragma once

unsigned int GetConvexCount();                 // 90
unsigned int GetConvexPointCount(int index);
unsigned int GetConvexPlaneCount(int index);
const double* GetConvexPoints(int index);       // x, y, z per point
const double* GetConvexPlanes(int index);       // a, b, c, d per face, unit outward normal, d > 0
const unsigned int* GetConvexPolygons(int index); // per face: count, then point indices (CCW from outside)
double GetConvexVolume(int index);
