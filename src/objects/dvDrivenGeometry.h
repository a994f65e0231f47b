// The choice of a kinematic geometry's class by its motion-source code (GEO_TYPE):
// 3 TOscGeometry, 4 TVrpnGeometry, 5 TDataGeometry, any other TUserGeometry. One
// place for the drawn geometry's constructors, the geometry list and the paste and
// duplicate commands, so that every way of making a geometry picks the same class.
#pragma once

#include "objects/dvUserGeometry.h"

// The inner geometry for a GEO node: GEO_TYPE (default 0) read first, then the node.
// A null node gives a default TUserGeometry.
TUserGeometry* NewDrivenGeometry(XmlNode node);
// A new geometry of the class that `code` names, from three optional vectors
// (position, angles in radians, size).
TUserGeometry* NewDrivenGeometry(int code, const double* position, const double* angles,
                                 const double* size);
// From a clipboard record.
TUserGeometry* NewDrivenGeometry(int code, const t_shape_copy& record);
// A copy of the same class as the source (by its motion-source code); a source that is
// not a user geometry, or none, gives a default TUserGeometry.
TUserGeometry* CopyDrivenGeometry(const TGeometry* source);
