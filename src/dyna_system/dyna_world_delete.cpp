// Deleting objects with everything bound to them: instrument windows, IK chains
// and constraints go first, then the object leaves its list. Removals move the
// objects behind the removed one forward (ids and constraint indices are list
// positions), so every window binding is carried over to its object's new
// position, and a binding whose object went is removed with it.
#include "dyna_system/dyna_world.h"

#include <map>
#include <vector>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dyna_system/world_frame.h"
#include "dyna_system/world_lists.h"
#include "dyna_system/world_windows.h"
#include "objects/dvConstrain.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvIK.h"
#include "objects/dvSolidManager.h"

namespace
{
// Binding type codes of each window class.
enum
{
    GRAPH_GEOMETRY = 1,
    GRAPH_SOLID = 2,
    GRAPH_GEOMETRY_COORD = 3,
    GRAPH_SOLID_COORD = 4,
    GRAPH_CONSTRAINT = 5,
    SLIDER_SOLID = 1,
    SLIDER_CONSTRAINT = 2,
    SLIDER_GEOMETRY = 3,
    TABLE_SOLID = 1,
    TABLE_CONSTRAINT = 2,
    TABLE_GEOMETRY = 4,
    INPUT_SOLID = 1,
    INPUT_CONSTRAINT = 2,
    INPUT_GEOMETRY = 3
};

// The windows an object of one kind may be bound to, by window class and the class's
// code for the kind, in the order a deletion removes them.
struct BoundWindows
{
    int window;
    int objectType;
};
const BoundWindows kGeometryWindows[] = {{WINDOW_GRAPH, GRAPH_GEOMETRY},
                                         {WINDOW_TABLE, TABLE_GEOMETRY},
                                         {WINDOW_INPUT, INPUT_GEOMETRY},
                                         {WINDOW_SLIDER, SLIDER_GEOMETRY}};
const BoundWindows kSolidWindows[] = {{WINDOW_GRAPH, GRAPH_SOLID},
                                      {WINDOW_SLIDER, SLIDER_SOLID},
                                      {WINDOW_TABLE, TABLE_SOLID},
                                      {WINDOW_INPUT, INPUT_SOLID}};
// Switch windows are bound to constraints too, by the index alone (DeleteConstraintSwitches).
const BoundWindows kConstraintWindows[] = {{WINDOW_GRAPH, GRAPH_CONSTRAINT},
                                           {WINDOW_SLIDER, SLIDER_CONSTRAINT},
                                           {WINDOW_TABLE, TABLE_CONSTRAINT},
                                           {WINDOW_INPUT, INPUT_CONSTRAINT}};

enum class Target
{
    None,
    Solid,
    Geometry,
    SolidCoord,
    GeometryCoord,
    Constraint
};

Target TargetOf(const TInstrumentRecord* r)
{
    const int t = r->objectType;
    switch (r->GetKind())
    {
    case WINDOW_GRAPH:
        return t == GRAPH_GEOMETRY         ? Target::Geometry
               : t == GRAPH_SOLID          ? Target::Solid
               : t == GRAPH_GEOMETRY_COORD ? Target::GeometryCoord
               : t == GRAPH_SOLID_COORD    ? Target::SolidCoord
               : t == GRAPH_CONSTRAINT     ? Target::Constraint
                                           : Target::None;
    case WINDOW_SLIDER:
    case WINDOW_INPUT:
        // Sliders and inputs share their codes.
        return t == SLIDER_SOLID ? Target::Solid
               : t == SLIDER_CONSTRAINT ? Target::Constraint
               : t == SLIDER_GEOMETRY   ? Target::Geometry
                                        : Target::None;
    case WINDOW_TABLE:
        return t == TABLE_SOLID ? Target::Solid
               : t == TABLE_CONSTRAINT ? Target::Constraint
               : t == TABLE_GEOMETRY   ? Target::Geometry
                                       : Target::None;
    case WINDOW_SWITCH: return Target::Constraint;
    default: return Target::None;
    }
}

// What a binding names, held by something that survives the removal of others:
// a solid, a geometry, a coord (drawn frames are rebuilt, coords are not) or a
// constraint.
const void* Resolve(Target target, int id, const TSolidManager* solids, const TGeometryManager* geometries,
                    const TConstrainManager* constraints)
{
    if (id < 0)
        return nullptr;
    switch (target)
    {
    case Target::Solid: return solids->GetSolidById(id);
    case Target::Geometry: return geometries->GetGeometryById(id);
    case Target::SolidCoord:
    {
        TVisibleCoord* c = solids->GetCoord(id);
        return c ? c->GetCoord() : nullptr;
    }
    case Target::GeometryCoord:
    {
        TVisibleCoord* c = geometries->GetCoord(id);
        return c ? c->GetCoord() : nullptr;
    }
    case Target::Constraint: return static_cast<const TConstrain*>(constraints->FindByIndex(id));
    default: return nullptr;
    }
}

// The object's present number in its list, -1 when it is gone.
int PositionOf(Target target, const void* object, const TSolidManager* solids, const TGeometryManager* geometries,
               const TConstrainManager* constraints)
{
    switch (target)
    {
    case Target::Solid:
        for (int i = 0; i < solids->GetCount(); ++i)
            if (solids->GetSolid(i) == object)
                return solids->GetSolid(i)->GetId();
        return -1;
    case Target::Geometry:
        for (int i = 0; i < geometries->GetCount(); ++i)
            if (geometries->GetGeometry(i) == object && geometries->GetGeometry(i)->GetGeometry())
                return geometries->GetGeometry(i)->GetGeometry()->GetId();
        return -1;
    case Target::SolidCoord:
        for (int i = 0; i < solids->GetCoordCount(); ++i)
            if (solids->GetCoord(i)->GetCoord() == object)
                return i;
        return -1;
    case Target::GeometryCoord:
        for (int i = 0; i < geometries->GetCoordCount(); ++i)
            if (geometries->GetCoord(i)->GetCoord() == object)
                return i;
        return -1;
    case Target::Constraint: return constraints->IndexOf(static_cast<const TConstrain*>(object));
    default: return -1;
    }
}

// Takes what every window binding names before a deletion and, once it is done,
// gives each binding its object's new number or removes the window whose object
// went. Nothing is allocated in between that could take a freed object's place.
class BindingKeeper
{
public:
    explicit BindingKeeper(dynamic_world* world) : m_world(world)
    {
        std::lock_guard<DataMutex> lock(world->GetDataMutex());
        dvWindowRegistry* windows = world->GetWindows();
        for (int i = 0; i < windows->Count(); ++i)
        {
            TInstrumentRecord* r = windows->GetAt(i);
            const Target t = TargetOf(r);
            const void* object = Resolve(t, r->objectId, world->GetSolidManager(), world->GetGeometryManager(),
                                         world->GetConstrainManager());
            if (object)
                m_bound[r] = {t, object};
        }
    }

    ~BindingKeeper()
    {
        int removed = 0;
        {
            std::lock_guard<DataMutex> lock(m_world->GetDataMutex());
            dvWindowRegistry* windows = m_world->GetWindows();
            std::vector<const TInstrumentRecord*> orphans;
            for (int i = 0; i < windows->Count(); ++i)
            {
                TInstrumentRecord* r = windows->GetAt(i);
                const auto it = m_bound.find(r);
                if (it == m_bound.end())
                    continue;
                const int now = PositionOf(it->second.first, it->second.second, m_world->GetSolidManager(),
                                           m_world->GetGeometryManager(), m_world->GetConstrainManager());
                if (now < 0)
                    orphans.push_back(r);
                else
                    r->objectId = now;
            }
            for (const TInstrumentRecord* r : orphans)
                removed += windows->Remove(r) ? 1 : 0;
        }
        if (removed > 0 && m_world->GetMainFrame())
            m_world->GetMainFrame()->layoutRequest.store(true);
    }

private:
    dynamic_world* m_world;
    std::map<const TInstrumentRecord*, std::pair<Target, const void*>> m_bound;
};

int IdOf(const TGeometry* g) { return g ? g->GetId() : -1; }
}

// --- per window class and object kind ----------------------------------------------

void dynamic_world::DeleteConstraintSwitches(TVisibleConstrain* constraint)
{
    if (!constraint)
        return;
    // A switch window is bound by the constraint's index alone, whatever its type.
    const int index = constraint->GetIndex();
    int removed = 0;
    {
        std::lock_guard<DataMutex> lock(m_dataMutex);
        std::vector<const TInstrumentRecord*> bound;
        for (int i = 0; i < m_windows->Count(); ++i)
        {
            TInstrumentRecord* r = m_windows->GetAt(i);
            if (r->GetKind() == WINDOW_SWITCH && r->objectId == index)
                bound.push_back(r);
        }
        for (const TInstrumentRecord* r : bound)
            removed += m_windows->Remove(r) ? 1 : 0;
    }
    if (removed > 0 && m_frame)
        m_frame->layoutRequest.store(true);
}

void dynamic_world::DeleteCoordGraphs(TVisibleCoord* coord)
{
    if (!coord)
        return;
    // Frame graphs are bound by the frame's place in its list of drawn frames.
    for (int i = 0; i < m_solids->GetCoordCount(); ++i)
        if (m_solids->GetCoord(i) == coord)
            DeleteWindowRecordsOf(WINDOW_GRAPH, GRAPH_SOLID_COORD, i);
    for (int i = 0; i < m_geometries->GetCoordCount(); ++i)
        if (m_geometries->GetCoord(i) == coord)
            DeleteWindowRecordsOf(WINDOW_GRAPH, GRAPH_GEOMETRY_COORD, i);
}

namespace
{
// Removes the chains `removeOne` finds, one a call, until it finds none; how many went.
template <class RemoveOne>
int RemoveEveryChain(TIKManager& chains, RemoveOne removeOne)
{
    int removed = 0;
    for (int before = chains.GetCount(); before > 0; before = chains.GetCount())
    {
        removeOne(chains);
        if (chains.GetCount() == before)
            break;
        ++removed;
    }
    return removed;
}
} // namespace

int dynamic_world::RemoveIKChainOfCoord(TVisibleCoord* coord)
{
    if (!coord)
        return 0;
    return RemoveEveryChain(*m_ikChains, [coord](TIKManager& chains) { chains.RemoveByCoord(coord); });
}

int dynamic_world::RemoveIKChainOfGeometry(TVisibleGeometry* geometry)
{
    if (!geometry)
        return 0;
    int removed =
        RemoveEveryChain(*m_ikChains, [geometry](TIKManager& chains) { chains.RemoveByObject(geometry); });
    // A chain runs through a geometry by its frames.
    if (TGeometry* inner = geometry->GetGeometry())
        for (int i = 0; i < inner->GetCoordCount(); ++i)
            removed += RemoveIKChainOfCoord(m_geometries->FindCoord(inner->GetCoord(i)));
    return removed;
}

int dynamic_world::DeleteConstraintsOfCoord(const TCoord* coord)
{
    if (!coord)
        return 0;
    int removed = 0;
    // Removing one moves the next into its place, which is then tested too.
    for (int i = 0; i < m_constraints->GetCount();)
    {
        TVisibleConstrain* c = m_constraints->GetConstrain(i);
        if (c && c->HasCoord(coord))
        {
            m_constraints->Remove(c);
            ++removed;
        }
        else
            ++i;
    }
    return removed;
}

// --- detaching ---------------------------------------------------------------------------

void dynamic_world::DetachGeometry(TVisibleGeometry* geometry)
{
    if (!geometry)
        return;
    for (const BoundWindows& w : kGeometryWindows)
        DeleteWindowRecordsOf(w.window, w.objectType, IdOf(geometry->GetGeometry()));
    RemoveIKChainOfGeometry(geometry);
    // Every constraint on any of its frames, not only those it begins or ends.
    if (TGeometry* inner = geometry->GetGeometry())
        for (int i = 0; i < inner->GetCoordCount(); ++i)
            DeleteConstraintsOfCoord(inner->GetCoord(i));
}

void dynamic_world::DetachSolid(TVisibleSolid* solid)
{
    if (!solid)
        return;
    for (const BoundWindows& w : kSolidWindows)
        DeleteWindowRecordsOf(w.window, w.objectType, solid->GetId());
    for (int i = 0; i < solid->GetCoordCount(); ++i)
    {
        DeleteCoordGraphs(m_solids->FindCoord(solid->GetCoord(i)));
        DeleteConstraintsOfCoord(solid->GetCoord(i));
    }
}

// --- deleting ------------------------------------------------------------------------------

template <class Remove> bool dynamic_world::DeleteWithBindingsKept(bool undo, Remove remove)
{
    auto tick = WaitForTick();
    if (undo)
        SaveUndoState();
    // The selection cache may hold the object or its frames.
    ClearSelection();
    {
        BindingKeeper keep(this);
        remove();
    }
    SetModified();
    ResetState();
    ClearSelection();
    return true;
}

bool dynamic_world::DeleteGeometry(TVisibleObject* object, bool undo)
{
    if (!object || object->GetObjectKind() != VO_KIND_GEOMETRY || !m_geometries || IsRunning())
        return false;
    auto* geometry = static_cast<TVisibleGeometry*>(object);
    return DeleteWithBindingsKept(undo, [&] {
        DetachGeometry(geometry);
        m_geometries->RemoveGeometry(geometry);
        // A geometry's id is its position.
        world_lists::RenumberGeometryIds(m_geometries);
    });
}

bool dynamic_world::DeleteSolid(TVisibleObject* object, bool undo)
{
    if (!object || object->GetObjectKind() != VO_KIND_SOLID || !m_solids || IsRunning())
        return false;
    auto* solid = static_cast<TVisibleSolid*>(object);
    if (m_solids->GetSolidIndex(solid) < 0)
        return false;
    return DeleteWithBindingsKept(undo, [&] {
        DetachSolid(solid);
        m_solids->RemoveSolid(solid);
        // A solid's id is its position.
        m_solids->RenumberSolids();
    });
}

bool dynamic_world::DeleteCoord(TVisibleObject* object, bool undo)
{
    if (!object || object->GetObjectKind() != VO_KIND_COORD)
        return false;
    auto* coord = static_cast<TVisibleCoord*>(object);
    TGeometry* owner = coord->GetOwner();
    if (!owner)
        return false;
    return owner->IsDynamic() ? DeleteSolidCoord(coord, undo) : DeleteGeometryCoord(coord, undo);
}

bool dynamic_world::DeleteSolidCoord(TVisibleCoord* coord, bool undo)
{
    if (!coord || !coord->GetCoord() || !m_solids || IsRunning())
        return false;
    TCoord* frame = coord->GetCoord();
    return DeleteWithBindingsKept(undo, [&] {
        DeleteConstraintsOfCoord(frame);
        DeleteCoordGraphs(coord);
        // The drawn frame goes with the list's rebuild: it is not used after this.
        m_solids->DeleteCoord(frame);
    });
}

bool dynamic_world::DeleteGeometryCoord(TVisibleCoord* coord, bool undo)
{
    if (!coord || !coord->GetCoord() || !m_geometries || IsRunning())
        return false;
    TCoord* frame = coord->GetCoord();
    return DeleteWithBindingsKept(undo, [&] {
        DeleteConstraintsOfCoord(frame);
        DeleteCoordGraphs(coord);
        RemoveIKChainOfCoord(coord);
        m_geometries->DeleteCoord(frame);
    });
}

bool dynamic_world::DeleteConstraint(TVisibleObject* object, bool undo)
{
    if (!object || object->GetObjectKind() != VO_KIND_CONSTRAINT || !m_constraints || IsRunning())
        return false;
    auto* constraint = static_cast<TVisibleConstrain*>(object);
    if (m_constraints->IndexOf(constraint) < 0)
        return false;
    return DeleteWithBindingsKept(undo, [&] {
        for (const BoundWindows& w : kConstraintWindows)
            DeleteWindowRecordsOf(w.window, w.objectType, constraint->GetIndex());
        DeleteConstraintSwitches(constraint);
        m_constraints->Remove(constraint);
    });
}

void dynamic_world::DeleteSelection()
{
    if (m_selection.empty() || IsRunning())
        return;
    auto tick = WaitForTick();
    SaveUndoState();

    // Every selected object goes. A deletion takes bound objects with it (a frame
    // with its solid, a constraint with its frame) and rebuilds drawn frames, so
    // the entries are held by what outlives the others' removal and looked up
    // afresh before each deletion; one already gone is skipped.
    struct Entry
    {
        int kind;
        const void* object; // solid, geometry, coord or constraint
    };
    std::vector<Entry> entries;
    for (TVisibleObject* o : m_selection)
    {
        const int kind = o->GetObjectKind();
        if (kind == VO_KIND_COORD)
            entries.push_back({kind, static_cast<TVisibleCoord*>(o)->GetCoord()});
        else if (kind == VO_KIND_CONSTRAINT)
            entries.push_back({kind, static_cast<const TConstrain*>(static_cast<TVisibleConstrain*>(o))});
        else
            entries.push_back({kind, o});
    }
    ClearSelection();

    bool deleted = false;
    for (const Entry& e : entries)
    {
        switch (e.kind)
        {
        case VO_KIND_GEOMETRY:
            for (int i = 0; i < m_geometries->GetCount(); ++i)
                if (m_geometries->GetGeometry(i) == e.object)
                {
                    deleted |= DeleteGeometry(m_geometries->GetGeometry(i), false);
                    break;
                }
            break;
        case VO_KIND_SOLID:
            for (int i = 0; i < m_solids->GetCount(); ++i)
                if (static_cast<const TVisibleObject*>(m_solids->GetSolid(i)) == e.object)
                {
                    deleted |= DeleteSolid(m_solids->GetSolid(i), false);
                    break;
                }
            break;
        case VO_KIND_COORD:
        {
            const auto* frame = static_cast<const TCoord*>(e.object);
            if (TVisibleCoord* c = m_solids->FindCoord(frame))
                deleted |= DeleteSolidCoord(c, false);
            else if (TVisibleCoord* g = m_geometries->FindCoord(frame))
                deleted |= DeleteGeometryCoord(g, false);
            break;
        }
        case VO_KIND_CONSTRAINT:
        {
            const int index = m_constraints->IndexOf(static_cast<const TConstrain*>(e.object));
            if (index >= 0)
                deleted |= DeleteConstraint(m_constraints->GetConstrain(index), false);
            break;
        }
        default: break;
        }
    }
    // Each deletion ends with a reset of the model as it leaves it: another would
    // only rebuild the engine again.
    if (!deleted)
        ResetState();
    RequestTreeUpdate();
}
