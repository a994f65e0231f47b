/*
 * Makes geometry entries and solid copies for the world's editing operations. A new inner geometry
 * first has its initial state stored and its display pose brought up to date, then gets wrapped in
 * a TVisibleGeometry; when the maker yields null, so does the caller. Nothing here adds the result
 * to a list, so ids are set by a separate renumbering pass.
 */
#include "dyna_system/world_lists.h"

#include "GLCanvas/dvVisibleGeometry.h"
#include "objects/dvDrivenGeometry.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvObjects.h"

namespace world_lists
{
TVisibleGeometry* NewDrivenEntry(int source, const double* position, const double* size)
{
    const double angles[3] = {0.0, 0.0, 0.0};
    TUserGeometry* inner = NewDrivenGeometry(source, position, angles, size);
    if (!inner)
        return nullptr;
    inner->StoreInitialState();
    inner->UpdateDisplayPose();
    return new TVisibleGeometry(inner);
}

TVisibleGeometry* NewGeometryFromRecord(const t_shape_copy& record)
{
    TUserGeometry* inner = NewDrivenGeometry(GEO_TYPE_USER, record);
    if (!inner)
        return nullptr;
    inner->StoreInitialState();
    inner->UpdateDisplayPose();
    return new TVisibleGeometry(inner);
}

TVisibleGeometry* CopyGeometry(const TGeometryManager* list, const TVisibleGeometry* source)
{
    TVisibleGeometry* copy = list->CloneGeometry(source);
    if (copy)
        copy->SetDisplayMode(source->GetDisplayMode());
    return copy;
}

// The entry's index and its inner geometry's id both take the list position. A null entry still
// uses up its number: with null at 1, the entries around it get 0 and 2.
void RenumberGeometryIds(TGeometryManager* list)
{
    for (int i = 0; i < list->GetCount(); ++i)
        if (TVisibleGeometry* g = list->GetGeometry(i))
        {
            if (g->GetGeometry())
                g->GetGeometry()->SetId(i);
            g->SetIndex(i);
        }
}

TVisibleSolid* CloneSolidKind(const TVisibleSolid* source)
{
    if (!source)
        return nullptr;
    const int kind = source->GetShapeType();
    if (kind < SHAPE_CUBE || kind > SHAPE_COMPOUND)
        return nullptr;
    return CopySolidByKind(source);
}
}
