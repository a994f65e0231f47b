// Shared fixed-function GL drawers: spheres, cylinders, ellipsoids, capsules,
// boxes, tori, arrows, axis triads, the edit-mode manipulator, ground grids and
// the faces of the built-in convex polyhedra. Every drawer emits immediate-mode
// geometry at the origin of the current model-view matrix into the current GL
// context and keeps no state between calls (drawn objects cache the output in
// display lists). Quadric drawers draw nothing when no GLU quadric can be made.
#pragma once

#include <GL/gl.h>

// Process-wide drawing defaults.
constexpr int kDefaultSlices = 15;
constexpr int kDefaultStacks = 10;
constexpr int kDiskLoops = 10;
constexpr int kCapsuleStripQuality = 3;   // bands per cap; 4 x quality segments around
constexpr int kPlainSlices = 7;           // "plain" cylinders and capsules
constexpr int kPlainStacks = 3;
constexpr int kTorusSides = 8;
constexpr int kTorusRings = 30;
constexpr double kArrowMinLength = 1e-5;

// --- Convex polyhedra --------------------------------------------------------
// One GL_POLYGON per face, the face plane's (a, b, c) as its normal, vertices read
// along the polygon list (count, then indices). A plane count of 0 draws nothing.
void DrawConvexFaces(const double* planes, unsigned int planeCount, const double* points,
                     unsigned int pointCount, const unsigned int* polygons);

// --- Sphere family (slices 0 means 15, stacks 0 means 10) --------------------
void DrawSolidSphere(double radius, int slices, int stacks);
void DrawTexturedSphere(double radius, int slices, int stacks);
void DrawWireSphere(double radius, int slices, int stacks);
void DrawSphereShape(double radius, int slices, int stacks, bool filled, bool textured);

// --- Cylinder family: along +z from 0 to length; top radius 0 makes a cone ----
// "plain" draws 7 slices by 3 stacks without end disks.
void DrawSolidCylinder(double length, double base, double top, int slices, int stacks, bool plain);
void DrawTexturedCylinder(double length, double base, double top, int slices, int stacks, bool plain);
void DrawWireCylinder(double length, double base, double top, int slices, int stacks, bool plain);
void DrawCylinderShape(double length, double base, double top, int slices, int stacks, bool filled,
                       bool textured, bool plain);
// A filled cylinder with end disks drawn with one stack and one loop: a straight
// side and flat ends gain nothing from subdivision but vertices, which a software
// GL pays for each one of tens of thousands of symbols.
void DrawSolidCylinderBand(double length, double radius, int slices);

// --- Ellipsoid family (note the argument order: z, x, y semi-axes) -----------
void DrawSolidEllipsoid(double sz, double sx, double sy, int slices, int stacks);
void DrawTexturedEllipsoid(double sz, double sx, double sy, int slices, int stacks);
void DrawWireEllipsoid(double sz, double sx, double sy, int slices, int stacks);
void DrawEllipsoidShape(double sz, double sx, double sy, int slices, int stacks, bool filled,
                        bool textured);

// --- Capsule family (length along +z) ------------------------------------------
// Centred on the origin, built from triangle strips.
void DrawSolidCapsule(double length, double radius);
// From z = 0 to z = length.
void DrawTexturedCapsule(double length, double radius, int slices, int stacks, bool plain);
void DrawWireCapsule(double length, double radius, int slices, int stacks);
void DrawCapsuleShape(double length, double radius, int slices, int stacks, bool filled,
                      bool textured, bool plain);
void DrawCapsuleStrips(double length, double radius);
void DrawCapsuleBands(double length, double radius, int slices, int stacks, bool filled);
// Centred on the origin, m bands of k sides.
void DrawCylinderBands(int segments, int sides, double length, double radius, bool filled,
                       bool textured);
// Poles on +-y; `half` covers only x >= 0.
void DrawSphereBands(double radius, bool filled, bool half, int slices, int stacks);

// --- Box family, centred on the origin (t = texture repeat count) -------------
void DrawWireCube(double edge);
void DrawSolidCube(double edge);
void DrawTexturedCube(double edge, double t);
void DrawWireBox(double x, double y, double z);
void DrawSolidBox(double x, double y, double z);
void DrawTexturedBox(double x, double y, double z, double t);
// Each pair is ordered first, so swapped bounds draw the same box.
void DrawBoxShape(double x0, double x1, double y0, double y1, double z0, double z1, GLenum primitive,
                  bool textured, double t);
// What DrawBoxShape draws: six faces of four corners each, in drawing order, and
// the normal of each face.
void BoxFaceCorners(double x0, double x1, double y0, double y1, double z0, double z1, double corners[6][4][3]);
extern const double kBoxFaceNormals[6][3];

// --- Others ------------------------------------------------------------------
void DrawSolidTorus(double tubeRadius, double ringRadius);
void DrawTorusShape(double r, double R, int sides, int rings, GLenum primitive, bool textured);
// Arrow from the origin to (x, y, z); arrows shorter than 1e-5 are not drawn.
// `thickness` scales head and shaft for this one arrow.
void DrawArrow(double x, double y, double z, bool filled, bool head, double thickness);
// Arrow along +z of length L.
void DrawArrowShape(double length, bool filled, bool head);
// Head length and shaft radius of an arrow of length L at the present thickness
// scale (1 outside DrawArrow).
void GetArrowDimensions(double length, double& headLength, double& shaftRadius);
void DrawLineAxes(double length, bool colour);
void DrawAxisLetters(double length, bool colour);
void DrawAxisTriad(double length, bool colour);
// Handles 0-2 (pick names 2-4) are arrows, 3-5 (names 5-7) rings; names are
// pushed only in GL_SELECT mode with `names` set.
void DrawManipulator(double length, GLenum renderMode, int highlighted, bool rings, bool names,
                     bool colour);
// n x n line grid over the quadrilateral P00, P10, P01, P11 (12 floats).
void DrawGridPatch(const float* corners, int n);
void DrawGridXY(double size, double z, int n);
void DrawGridYZ(double size, double x, int n);
void DrawGridXZ(double size, double y, int n);
// Divides by the length; a zero vector is left unchanged.
void NormalizeVector(double* v);
