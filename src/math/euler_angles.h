// Rotations in any of the twelve Euler axis orders, and orthonormal frames built
// from two directions or three points.
//
// Axes are 0 X, 1 Y, 2 Z. An order (first, second, third) needs first != second
// and second != third; the triple means R = R_first(a0) R_second(a1) R_third(a2).
// Rotation arrays are 3x3 held row by row with a row stride (element (r, c) at
// stride r + c); the axes of a frame are its columns. Quaternion arrays are
// (w, x, y, z).
#pragma once

#include "math/array3.h"

// Order codes, for an order passed as one integer; any other code means X Y Z.
enum EulerOrderCode
{
    kEulerXYZ = 0,
    kEulerYZX = 1,
    kEulerZXY = 2,
    kEulerZYX = 3,
    kEulerYXZ = 4,
    kEulerXZY = 5,
    kEulerXYX = 6,
    kEulerXZX = 7,
    kEulerYXY = 8,
    kEulerYZY = 9,
    kEulerZXZ = 10,
    kEulerZYZ = 11
};

// The axes of an order code (unknown codes give X Y Z).
void EulerOrderAxes(int code, int& first, int& second, int& third);

// M = R_axis(t) for axis 0..2, the identity for axis 3; returns 1. Any other
// axis returns 0 and leaves M.
int ElementaryRotation(int axis, double t, double* M, int stride);
// M = R_first(a0) R_second(a1) R_third(a2); 0 leaving M for an invalid order.
int EulerToRotationArray(const double* angles, int first, int second, int third, double* M,
                         int stride);
// The two angle triples (each angle in [-pi, pi]) that rebuild M in that order;
// 0 for an invalid order, else 1. Either solution pointer may be null.
int RotationArrayToEuler(const double* M, int stride, int first, int second, int third,
                         double* sol1, double* sol2);
// angles (X Y Z order) turned further by Rx(ax), then Ry(ay), then Rz(az), in
// the local frame; false leaving the angles when a step fails.
bool EulerRotateLocal(double* angles, double ax, double ay, double az);

// Frames from points: FrameFromTwoAxes with u = p1 - p0, v = p2 - p0.
int FrameFromPoints(const double* p0, const double* p1, const double* p2, int ia, int ib,
                    double* R, int stride);
// Origin p0, Z toward p1, Y toward p2 (stride 3).
int FrameFromPointsZY(const double* p1, const double* p0, const double* p2, double* R);
// Origin p0, Z toward p1, X toward p2 (stride 3).
int FrameFromPointsZX(const double* p1, const double* p0, const double* p2, double* R);

// X along u, Y from v, then the first X Y Z solution; (0, 0, 0) and 0 on failure.
int EulerFromTwoAxes(const double* u, const double* v, double* angles);
// FrameFromPoints, then the X Y Z solution (the second when `second` is non-zero);
// (0, 0, 0) and 0 on failure.
int EulerFromPoints(const double* p0, const double* p1, const double* p2, double* angles, int ia,
                    int ib, int second);
// The same in the order named by `code`.
int EulerFromPointsInOrder(const double* p0, const double* p1, const double* p2, double* angles,
                           int ia, int ib, int second, int code);

// X along u, Y from v, as q = (w, x, y, z); 1, or 0 leaving q.
int QuaternionFromTwoAxes(const double* u, const double* v, double* q);
int QuaternionFromPoints(const double* p0, const double* p1, const double* p2, double* q, int ia,
                         int ib);
// Orientation q = (w, x, y, z) whose axis ia runs from p0 to p1 (the views pass
// ia = 2, ib = 0); 1, or 0 leaving q when p0 = p1.
int OrientationFromSegment(const double* p0, const double* p1, double* q, int ia, int ib);

// Angle continuity filter: one process-wide state (threshold 1.57, period pi at
// start); calls must not overlap.
void InitAngleUnwrap(double threshold, double period);
// Removes jumps of whole periods from three angles, in place.
void UnwrapAngles(double* values);
