// Selection, clipboard, copy, paste and duplicate. The selection lives in the
// objects (each drawn object's selection order); the world keeps a cache of the
// selected objects, rebuilt on demand, and a clipboard of body records.
#include "dyna_system/dyna_world.h"

#include <algorithm>
#include <vector>

#include <wx/colour.h>
#include <wx/intl.h>

#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "GLCanvas/dvVisibleConstrain.h"
#include "dvAppSettings.h"
#include "dyna_system/world_lists.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"

namespace
{
// The look of pasted copies when nothing is selected.
const wxColour kPasteColour(0, 0, 200);
constexpr int kPasteDisplayMode = 1;

// Paste posts this text and DuplicateSelection the next one, once for each copy counted as
// unknown.
const char* const kUnknownShape = "Unknown shape\n";
const char* const kPasteUnknownShape = "Paste Error : Unknown shape\n";

// Appends the `count` objects get(i) gives that are selected, in list order.
template <class Get> void AppendSelected(std::vector<TVisibleObject*>& out, int count, Get get)
{
    // get(i) must not give null for an index below count, as the result is used unchecked. An
    // order of 0 or less means not selected, which is why deselecting an object can write -1.
    for (int i = 0; i < count; ++i)
        if (TVisibleObject* o = get(i); o->GetSelectionOrder() > 0)
            out.push_back(o);
}

// Adds in place, so repeated calls build up. With copyDx 0.5 and p[0] at 2, a paste of two puts
// the copies at 2.5 and 3, and the next paste goes on from 3.
void AddCopyOffset(double* p)
{
    const dvAppSettings& s = GetAppSettings();
    p[0] += s.copyDx;
    p[1] += s.copyDy;
    p[2] += s.copyDz;
}

// A solid of the record's kind, built from the record; null for kinds that have
// no record constructor (the built-in polyhedra and compounds among them).
TVisibleSolid* NewSolidFromRecord(const t_shape_copy& r)
{
    // CopySelection fills r.solid for compound solids. The record keeps its own solid and hands
    // out a fresh clone each time, so one record can serve many copies and later pastes. The
    // caller owns what is returned.
    if (r.solid)
    {
        // A copy of the whole solid, at the record's place.
        TVisibleSolid* s = world_lists::CloneSolidKind(r.solid.get());
        if (s)
        {
            // The place comes from the record, not the clone: Paste shifts the record's position
            // before each call, while the stored solid stays where it was copied.
            s->SetPositionArray(r.position);
            s->SetQuaternionWXYZ(r.orientation);
        }
        return s;
    }
    switch (r.kind)
    {
    case SHAPE_CUBE: return new TCube(&r);
    case SHAPE_BOX: return new TBox(&r);
    case SHAPE_CYLINDER: return new TCylinder(&r);
    case SHAPE_SPHERE: return new TSphere(&r);
    case SHAPE_ELLIPSOID: return new TEllipsoid(&r);
    case SHAPE_CAPSULE: return new TCapsule(&r);
    case SHAPE_MESH: return new TConvexShape(&r);
    case SHAPE_CONVEX: return new THaltonShape(&r);
    default: return nullptr;
    }
}
}

// --- the selection list ---------------------------------------------------------

void dynamic_world::UpdateSelection()
{
    // The command rules ask at every idle time: a selection, lists and model that
    // have not changed since the last walk give the same list.
    const SelectionKey key{TVisibleObject::GetSelectionClock(), GetDisplayGeneration(), TGeometry::GetFrameEditClock(),
                           m_geometries->GetCount(),         m_geometries->GetCoordCount(),
                           m_solids->GetCount(),             m_solids->GetCoordCount(),
                           m_constraints->GetCount()};
    // Any change of selection, frames or list sizes must alter some part of the key, or the cached
    // list is returned as it was.
    if (m_selectionKeyValid && key == m_selectionKey)
        return;
    m_selectionKey = key;
    m_selectionKeyValid = true;
    m_selection.clear();
    // The cache runs in a fixed order: geometries, their frames, solids, their frames,
    // constraints. It does not follow selection orders: a geometry with order 2 comes before a
    // solid with order 1. Use GetSelectedByOrder to find an object by its order.
    AppendSelected(m_selection, m_geometries->GetCount(), [this](int i) { return m_geometries->GetGeometry(i); });
    AppendSelected(m_selection, m_geometries->GetCoordCount(), [this](int i) { return m_geometries->GetCoord(i); });
    AppendSelected(m_selection, m_solids->GetCount(), [this](int i) { return m_solids->GetSolid(i); });
    AppendSelected(m_selection, m_solids->GetCoordCount(), [this](int i) { return m_solids->GetCoord(i); });
    AppendSelected(m_selection, m_constraints->GetCount(), [this](int i) { return m_constraints->GetConstrain(i); });
}

// Empties only the cache; the objects keep their selection orders. The key is dropped too, since
// otherwise the next UpdateSelection could find it unchanged and take the empty list for the
// current one.
void dynamic_world::ClearSelectionList()
{
    m_selection.clear();
    m_selectionKeyValid = false;
}

// Without rebuild the answer is the size of the cache as last built, which may lag behind the
// objects.
int dynamic_world::GetSelectionCount(bool rebuild)
{
    if (rebuild)
        UpdateSelection();
    return static_cast<int>(m_selection.size());
}

TVisibleObject* dynamic_world::GetSelectedObject(int index) const
{
    return index >= 0 && index < static_cast<int>(m_selection.size()) ? m_selection[index] : nullptr;
}

// Searches the cache without refreshing it, and gives null when no cached object has that order.
TVisibleObject* dynamic_world::GetSelectedByOrder(int order) const
{
    for (TVisibleObject* o : m_selection)
        if (o->GetSelectionOrder() == order)
            return o;
    return nullptr;
}

// Only an empty cache is refreshed here; one with entries is counted as it stands. HasSelection
// works the same way.
bool dynamic_world::IsSingleSelection()
{
    if (m_selection.empty())
        UpdateSelection();
    return m_selection.size() == 1;
}

bool dynamic_world::HasSelection()
{
    if (m_selection.empty())
        UpdateSelection();
    return !m_selection.empty();
}

// Counts in the cache, so it reflects the last UpdateSelection. Selected frames and constraints
// are in the cache but count neither here nor among the geometries.
int dynamic_world::CountSelectedSolids() const
{
    return static_cast<int>(std::count_if(m_selection.begin(), m_selection.end(), [](const TVisibleObject* o) {
        return o->GetObjectKind() == VO_KIND_SOLID;
    }));
}

int dynamic_world::CountSelectedGeometries() const
{
    return static_cast<int>(std::count_if(m_selection.begin(), m_selection.end(), [](const TVisibleObject* o) {
        return o->GetObjectKind() == VO_KIND_GEOMETRY;
    }));
}

int dynamic_world::CountSelectedShapes() const { return CountSelectedSolids() + CountSelectedGeometries(); }

// Asks the managers rather than the cache. The floor of 0 means that one more than the result is
// always a valid order for a selected object, 1 when nothing is selected.
int dynamic_world::GetMaxSelectionOrder() const
{
    int best = m_geometries->GetMaxSelectionOrder();
    best = std::max(best, m_solids->GetMaxSelectionOrder());
    best = std::max(best, m_constraints->GetMaxSelection());
    return std::max(best, 0);
}

void dynamic_world::GetSelectionCenter(double& x, double& y, double& z) const
{
    x = y = z = 0.0;
    int n = 0;
    if (!m_selection.empty())
    {
        for (TVisibleObject* o : m_selection)
        {
            double p[3];
            // An object that gives no position is left out of both the sum and the count, so it
            // does not pull the centre towards the origin.
            if (!o->GetPosition(p))
                continue;
            x += p[0];
            y += p[1];
            z += p[2];
            ++n;
        }
    }
    else
    {
        // With an empty cache the centre comes from the whole model: the mean of the two managers'
        // centres, each weighing the same however many bodies it has. Solids centred at x = 0 and
        // geometries at x = 10 give 5, even with nine solids and one geometry.
        double cx, cy, cz;
        bool anySelected = false;
        if (m_solids->GetCount() > 0)
        {
            m_solids->GetCenter(cx, cy, cz, anySelected);
            x += cx;
            y += cy;
            z += cz;
            ++n;
        }
        if (m_geometries->GetCount() > 0)
        {
            m_geometries->GetCenter(cx, cy, cz, anySelected);
            x += cx;
            y += cy;
            z += cz;
            ++n;
        }
    }
    // With n at 1 the sum is already the answer; with n at 0 the result stays at the origin and
    // the division by zero is avoided.
    if (n > 1)
    {
        x /= n;
        y /= n;
        z /= n;
    }
}

// --- clipboard ------------------------------------------------------------------------

const t_shape_copy* dynamic_world::GetClipboardRecord(int index) const
{
    // The record still belongs to the clipboard, so the pointer must not be kept across the next
    // copy, cut or clear.
    return index >= 0 && index < GetClipboardCount() ? m_clipboard[index].get() : nullptr;
}

void dynamic_world::ClearClipboard() { m_clipboard.clear(); }

// The old clipboard goes first, so copying with nothing selected leaves it empty.
void dynamic_world::CopySelection()
{
    UpdateSelection();
    ClearClipboard();
    for (TVisibleObject* o : m_selection)
    {
        const TGeometry* body = nullptr;
        if (o->GetObjectKind() == VO_KIND_GEOMETRY)
            body = static_cast<TVisibleGeometry*>(o)->GetGeometry();
        else if (o->GetObjectKind() == VO_KIND_SOLID)
            body = static_cast<TVisibleSolid*>(o);
        if (!body)
            continue; // frames and constraints are not copied
        auto record = std::make_unique<t_shape_copy>();
        body->GetCopyData(*record);
        // NewSolidFromRecord cannot build a compound from the plain record, so the record takes a
        // clone of the whole solid. Being a separate object, it can still be pasted after a cut
        // has deleted the original.
        if (record->kind == SHAPE_COMPOUND && o->GetObjectKind() == VO_KIND_SOLID)
            record->solid.reset(world_lists::CloneSolidKind(static_cast<TVisibleSolid*>(o)));
        m_clipboard.push_back(std::move(record));
    }
}

void dynamic_world::CutSelection()
{
    // The copy must come first: it reads the very objects that the deletion removes.
    CopySelection();
    DeleteSelection();
}

void dynamic_world::Paste(int count)
{
    // Refused before the snapshot, so a paste that does nothing adds no undo step.
    if (m_clipboard.empty() || count <= 0 || IsRunning())
        return;
    // Held until the function returns. SaveUndoState waits for the tick again inside it, so the
    // wait has to nest on one thread.
    auto tick = WaitForTick();
    // The snapshot notes the content serial of this moment, so it must precede both the first
    // change and SetModified.
    SaveUndoState();

    bool transparent = true;
    wxColour colour = kPasteColour;
    int displayMode = kPasteDisplayMode;
    if (!m_selection.empty())
    {
        // The copies take their look from the first object in cache order, read here because
        // ClearSelection follows.
        const TVisibleObject* first = m_selection.front();
        transparent = first->IsTransparent();
        colour = first->GetColour();
        displayMode = first->GetDisplayMode();
    }
    ClearSelection();

    // The reset at the end empties the message list: the reports are posted after it.
    int unknown = 0;
    // Orders start at 1, since 0 would count as not selected.
    int order = 1;
    for (const auto& record : m_clipboard)
        for (int i = 0; i < count; ++i)
        {
            // The record keeps the shifted place: each copy, and a later paste,
            // lands one offset further on.
            AddCopyOffset(record->position);
            TVisibleObject* made = nullptr;
            if (record->dynamic)
            {
                TVisibleSolid* solid = NewSolidFromRecord(*record);
                // A solid without a shape is in no list yet, so it is deleted here and reported
                // like a kind that cannot be built.
                if (solid && solid->GetShapeType() == SHAPE_NONE)
                {
                    delete solid;
                    solid = nullptr;
                }
                if (!solid)
                {
                    // Counted per copy: one such record pasted three times gives three messages.
                    // The record's place has already moved on by then.
                    ++unknown;
                    continue;
                }
                // A reset returns every body to its initial state: the copy's is its place.
                solid->StoreInitialState();
                solid->UpdateDisplayPose();
                m_solids->AddSolid(solid);
                made = solid;
            }
            else
            {
                TVisibleGeometry* geometry = world_lists::NewGeometryFromRecord(*record);
                m_geometries->AddGeometry(geometry);
                made = geometry;
            }
            if (transparent)
                made->SetAlpha(world_lists::kHalfTransparent);
            made->SetColour(colour);
            made->SetDisplayMode(displayMode);
            made->SetSelectionOrder(order++);
        }

    m_solids->UpdateDisplayPoses();
    m_geometries->UpdateDisplayPoses();
    // Runs after the orders are set, so the cache holds the new copies.
    UpdateSelection();
    SetModified();
    ResetState();
    for (int i = 0; i < unknown; ++i)
        AddMessage(wxGetTranslation(kUnknownShape), MSG_ERROR);
    RequestTreeUpdate();
}

void dynamic_world::DuplicateSelection(int count)
{
    if (m_selection.empty() || count <= 0 || IsRunning())
        return;
    auto tick = WaitForTick();
    SaveUndoState();
    const bool randomColour = GetAppSettings().copyRandomColor;

    // The list is walked by value: appending solids rebuilds the solids' drawn
    // frames, which a cached frame entry would point at.
    std::vector<TVisibleObject*> sources;
    for (TVisibleObject* o : m_selection)
        if (o->GetObjectKind() == VO_KIND_GEOMETRY || o->GetObjectKind() == VO_KIND_SOLID)
            sources.push_back(o);
    ClearSelectionList();

    int unknown = 0;
    int order = 1;
    std::vector<TVisibleObject*> copies;
    for (TVisibleObject* o : sources)
    {
        if (o->GetObjectKind() == VO_KIND_GEOMETRY)
        {
            auto* source = static_cast<TVisibleGeometry*>(o);
            TGeometry* from = source->GetGeometry();
            if (!from)
                continue;
            const bool transparent = source->IsTransparent();
            double p[3], v[3], w[3];
            from->GetPositionArray(p);
            from->GetLinearVelocityArray(v);
            from->GetAngularVelocityArray(w);
            for (int i = 0; i < count; ++i)
            {
                // p runs along with the copies, each one offset beyond the last. The source itself
                // does not move.
                AddCopyOffset(p);
                TVisibleGeometry* copy = world_lists::CopyGeometry(m_geometries, source);
                TGeometry* g = copy->GetGeometry();
                g->SetPositionArray(p);
                g->SetLinearVelocityArray(v);
                g->SetAngularVelocityArray(w);
                // Must follow the place and velocities: ResetState at the end returns bodies to
                // their stored initial state, which has to be the copy's own.
                g->StoreInitialState();
                m_geometries->AddGeometry(copy);
                copy->SetSelectionOrder(order++);
                // The next offset starts from the place the body reports, not from the one that
                // was asked for.
                g->GetPositionArray(p);
                if (randomColour)
                    copy->SetRandomColour();
                if (transparent)
                    copy->SetAlpha(world_lists::kHalfTransparent);
                copies.push_back(copy);
            }
        }
        else
        {
            auto* source = static_cast<TVisibleSolid*>(o);
            const bool transparent = source->IsTransparent();
            double p[3], v[3], w[3];
            source->GetPositionArray(p);
            source->GetLinearVelocityArray(v);
            source->GetAngularVelocityArray(w);
            const double linearDamping = source->GetLinearDamping();
            const double angularDamping = source->GetAngularDamping();
            for (int i = 0; i < count; ++i)
            {
                // One snapshot for the whole command, not one per copy.
                TVisibleSolid* clone = world_lists::CloneSolidKind(source);
                if (!clone)
                    continue;
                // A shapeless clone is counted for a message, while a null one above is skipped
                // silently.
                if (clone->GetShapeType() == SHAPE_NONE)
                {
                    ++unknown;
                    delete clone;
                    continue;
                }
                // The offset is added only once the clone is accepted, so a refused one leaves no
                // gap in the row, unlike in Paste.
                AddCopyOffset(p);
                clone->SetPositionArray(p);
                clone->SetLinearVelocityArray(v);
                clone->SetAngularVelocityArray(w);
                clone->StoreInitialState();
                clone->SetSelectionOrder(order++);
                clone->GetPositionArray(p);
                clone->SetLinearDamping(linearDamping);
                clone->SetAngularDamping(angularDamping);
                if (randomColour)
                    clone->SetRandomColour();
                if (transparent)
                    clone->SetAlpha(world_lists::kHalfTransparent);
                m_solids->AddSolid(clone);
                copies.push_back(clone);
            }
        }
        o->SetSelectionOrder(-1);
    }

    m_solids->UpdateDisplayPoses();
    m_geometries->UpdateDisplayPoses();
    // The copies end selected, in creation order, as pasted ones do.
    ClearSelection();
    // ClearSelection has just wiped the orders given in the loop, so they are dealt again from 1.
    order = 1;
    for (TVisibleObject* c : copies)
        c->SetSelectionOrder(order++);
    UpdateSelection();
    SetModified();
    ResetState();
    for (int i = 0; i < unknown; ++i)
        AddMessage(wxGetTranslation(kPasteUnknownShape), MSG_ERROR);
    RequestTreeUpdate();
}
