// Compound-object files (".oml"): one compound solid saved alone and added to a
// model later. The solid list writes and reads the file; the world decides what
// may be exported, and on import adds, selects and resets.
//
// A replay moves the solids on the simulation thread, so both operations keep it
// out: export holds the tick lock while it writes, import ends the replay first.
#include "dyna_system/dyna_world.h"

#include "GLCanvas/dvVisibleSolid.h"
#include "objects/dvCompositeObject.h"
#include "objects/dvGeometry.h"
#include "objects/dvSolidManager.h"

bool dynamic_world::ExportCompoundObject(const wxString& path)
{
    if (path.empty() || IsCalculating())
        return false;
    if (GetSelectionCount(false) != 1)
        return false;
    TVisibleObject* selected = GetSelectedObject(0);
    if (selected->GetObjectKind() != VO_KIND_SOLID)
        return false;
    auto* solid = static_cast<TVisibleSolid*>(selected);
    if (solid->GetShapeType() != SHAPE_COMPOUND)
        return false;
    auto tick = WaitForTick();
    // The selection may have gone stale while the tick ran.
    if (m_solids->GetSolidIndex(solid) < 0)
        return false;
    return m_solids->ExportCompoundObject(solid, path);
}

bool dynamic_world::ImportCompoundObject(const wxString& path)
{
    if (path.empty() || IsCalculating())
        return false;
    TCompoundShape* compound = m_solids->ImportCompoundObject(path);
    if (!compound)
        return false; // the reason is logged; the model is unchanged
    // Allowed during a replay, which the reset below would end anyway: end it
    // before the list changes under the simulation thread.
    if (IsRunning())
        Stop();
    auto tick = WaitForTick();
    SaveUndoState();
    const int n = m_solids->GetCount();
    compound->SetId(n);
    m_solids->AddSolid(compound);
    ClearSelection();
    m_solids->SelectSolidById(n, 1);
    UpdateSelection();
    SetModified();
    ResetState();
    RequestTreeUpdate();
    return true;
}
