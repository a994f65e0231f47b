// Object makers shared by the world's editing operations: new and copied driven
// geometries (the class chosen by the motion source, as everywhere else) and
// solid copies by kind.
#pragma once

class TGeometryManager;
class TVisibleGeometry;
class TVisibleSolid;
struct t_shape_copy;

namespace world_lists
{
// The alpha an object shows while it is being made, copied or cloned.
constexpr float kHalfTransparent = 0.5f;

// A new entry of the motion source's class (2 formulas, 3 OSC, 4 VRPN) at the
// position, zero angles, with the size.
TVisibleGeometry* NewDrivenEntry(int source, const double* position, const double* size);
// A formula-driven entry built from a clipboard record.
TVisibleGeometry* NewGeometryFromRecord(const t_shape_copy& record);
// A copy of an entry: its display settings and a copy of its inner geometry of
// the same class.
TVisibleGeometry* CopyGeometry(const TGeometryManager* list, const TVisibleGeometry* source);
// Gives every entry its position as id (the one id rule of the lists).
void RenumberGeometryIds(TGeometryManager* list);

// A new, unlisted copy of a solid by its kind's copy constructor (kinds 1 to 7
// and 9); null for null and every other kind.
TVisibleSolid* CloneSolidKind(const TVisibleSolid* source);
}
