// Model editing: adding solids, geometries, live-input objects, frames, joints,
// constraints and IK chains, grouping and ungrouping compounds, refreshing
// constraints after edits and showing hidden objects. Every addition pushes an
// undo snapshot before the new object exists, gives the object to its list
// (which numbers it by position), makes the engine model consistent again,
// selects the new object alone and marks the model modified.
#include "dyna_system/dyna_world.h"

#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <wx/intl.h>
#include <wx/log.h>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dvAppSettings.h"
#include "dyna_system/world_lists.h"
#include "engine/dvDynamicsEngine.h"
#include "objects/dvCompositeObject.h"
#include "objects/dvConstrain.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvDataGeometry.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvIK.h"
#include "objects/dvLiveGeometry.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"
#include "shape/mesh_budget.h"
#include "shape/shape_3d.h"

namespace
{

// Default sizes of new objects.
constexpr double kCubeEdge = 0.2;
constexpr double kBoxSize[3] = {0.2, 0.2, 0.4};
constexpr double kCylinderSize[3] = {0.1, 0.1, 0.4};
constexpr double kSphereRadius = 0.1;
constexpr double kEllipsoidSize[3] = {0.1, 0.1, 0.2};
constexpr double kCapsuleSize[3] = {0.1, 0.1, 0.4};
constexpr double kMeshSize = 0.4;
constexpr double kGeometrySize[3] = {0.1, 0.1, 0.1};

// Joint kinds whose selected constraint lets "Add Joint" add another of its kind.
constexpr int kRepeatableJointKinds[] = {1, 2, 6, 7, 8, 9, 11};

// Program-wide: each new live object takes the next sensor index; the counters
// never go back, also after deletions.
std::atomic<int> g_vrpnSensorCounter{0};
std::atomic<int> g_oscSensorCounter{0};

// The settings are read at each call, so a changed creation position applies from the next add on.
// The caller gives room for three doubles.
void GetNewObjectPosition(double* p)
{
    const dvAppSettings& s = GetAppSettings();
    p[0] = s.newPx;
    p[1] = s.newPy;
    p[2] = s.newPz;
}

// For the Add command: the mesh records the model holds are offered to the mesh
// it reads, so that a file the model read already, at the same size, is held once.
class HeldMeshOffer
{
public:
    // The scope is the first thing built, in the initializer list, so it is open before the loops
    // make the first offer.
    HeldMeshOffer(const TSolidManager* solids, const TGeometryManager* geometries)
        : m_scope(std::numeric_limits<uint64_t>::max())  // the readers' own limits hold, as before
    {
        for (int i = 0; i < solids->GetCount(); ++i)
            Offer(solids->GetSolid(i));
        for (int i = 0; i < geometries->GetCount(); ++i)
            Offer(geometries->GetGeometry(i)->GetGeometry());
    }

private:
    // Offers one object's mesh under the file name the mesh itself carries. An object without a
    // shared mesh, such as a plain box, offers nothing.
    static void Offer(const TGeometry* object)
    {
        // An entry of the geometry list may hold no inner geometry, so the pointer passed in can
        // be null.
        if (!object)
            return;
        if (std::shared_ptr<shapeVP> mesh = object->GetSharedMesh())
            MeshReadBudget::Share(std::string(mesh->get_file_name().fn_str()), mesh);
    }
    // Lives exactly as long as the offer: callers put a HeldMeshOffer in the block that reads the
    // mesh and let it end there.
    MeshReadBudget m_scope;
};

// Builds the object and hands it to the caller, who owns it until a list takes it. The mesh file
// matters for SHAPE_MESH alone and the members for SHAPE_COMPOUND alone; a kind without a case
// gives null.
TVisibleSolid* NewSolidOfKind(int kind, const wxString& meshFile, const double* p,
                              const std::vector<TVisibleSolid*>& members)
{
    const double euler[3] = {0.0, 0.0, 0.0};
    switch (kind)
    {
    case SHAPE_CUBE: return new TCube(p, euler, kCubeEdge);
    case SHAPE_BOX: return new TBox(p, euler, kBoxSize);
    case SHAPE_CYLINDER: return new TCylinder(p, euler, kCylinderSize);
    case SHAPE_SPHERE: return new TSphere(p, euler, kSphereRadius);
    case SHAPE_ELLIPSOID: return new TEllipsoid(p, euler, kEllipsoidSize);
    case SHAPE_CAPSULE: return new TCapsule(p, euler, kCapsuleSize);
    case SHAPE_MESH: return new TConvexShape(meshFile, kMeshSize, p, euler);
    // The creation position is not passed on: a compound takes its place from its members, and
    // AddSolid reads that place back from it.
    case SHAPE_COMPOUND: return new TCompoundShape(members);
    default: return nullptr;
    }
}

}

// Tells the index the next live object will take without reserving it: two calls with no add
// between them return the same number. After three added objects it returns 3, because numbering
// starts at 0.
int dynamic_world::GetNextVrpnSensor() { return g_vrpnSensorCounter.load(); }
int dynamic_world::GetNextOscSensor() { return g_oscSensorCounter.load(); }

// --- solids -------------------------------------------------------------------------

bool dynamic_world::AddSolid(int kind, const wxString& meshFile)
{
    const wxString where = "dynamic_world::AddSolid";
    if (IsRunning())
        return false;
    // Kept in a local until the function returns, so it spans the snapshot, the list changes and
    // the reset. It comes after the running check, which refuses without waiting.
    auto tick = WaitForTick();
    // First, before any check: a refused request leaves its snapshot too.
    SaveUndoState();

    // Brings m_selection up to date first, since both the member list and the check on a compound
    // are taken from it.
    UpdateSelection();
    std::vector<TVisibleSolid*> members;
    for (TVisibleObject* o : m_selection)
        if (o->GetObjectKind() == VO_KIND_SOLID)
            members.push_back(static_cast<TVisibleSolid*>(o));
    // Fewer members than selected objects means something other than a solid is selected: two
    // solids and a frame give 2 < 3 and are refused. An empty selection passes here, as 0 < 0 is
    // false, and is left to the checks after construction. Other kinds ignore the selection.
    if (kind == SHAPE_COMPOUND && members.size() < m_selection.size())
    {
        wxLogError("%s: %s", where, _("Invalid selection!"));
        return false;
    }

    double p[3];
    GetNewObjectPosition(p);
    if (kind == SHAPE_NONE)
    {
        wxLogError("%s: %s", where, _("Error creating solid object"));
        return false;
    }
    TVisibleSolid* solid = nullptr;
    {
        // The block ends the offer as soon as the solid is built, before any source solid of a
        // compound can be deleted.
        const HeldMeshOffer held(m_solids, m_geometries);
        solid = NewSolidOfKind(kind, meshFile, p, members);
    }
    if (!solid)
        return false;
    // A compound of nothing or a mesh that did not load would give a body the
    // engine cannot build and a model file that does not read back.
    if (solid->GetShapeType() == SHAPE_NONE || !solid->CheckValues())
    {
        // No list holds the solid yet, so it is still owned here and has to be deleted on this
        // path and on the next failing one.
        delete solid;
        wxLogError("%s: %s", where, _("Error creating solid object"));
        return false;
    }
    // Every selected solid must have become a member (a compound gives its members):
    // the sources are deleted below.
    size_t expected = 0;
    // Works out how many members the compound should have: a selected box and a selected compound
    // of three give 1 + 3 = 4.
    for (TVisibleSolid* m : members)
        if (const auto* nested = dynamic_cast<const TCompoundShape*>(m))
            expected += static_cast<size_t>(nested->GetMemberCount());
        else
            ++expected;
    if (kind == SHAPE_COMPOUND && static_cast<size_t>(static_cast<TCompoundShape*>(solid)->GetMemberCount()) != expected)
    {
        // Giving up here costs nothing but the new compound: the selected solids have not been
        // touched yet.
        delete solid;
        wxLogError("%s: %s", where, _("Some of the selected solids cannot be grouped"));
        return false;
    }
    solid->SetAlpha(world_lists::kHalfTransparent);
    solid->ClearTrajectory();
    // A group stands where its members' centre is, so every member keeps its
    // place; other new solids go to the creation position.
    if (kind == SHAPE_COMPOUND)
        solid->GetPositionArray(p);
    // Current and initial position get the same values, so the solid starts from where it stands.
    // For a compound p was just read from it, so this line leaves it in place and the next one
    // makes that place its start.
    solid->SetPositionArray(p);
    solid->SetInitialPosition(p[0], p[1], p[2]);

    if (kind == SHAPE_COMPOUND)
    {
        // The compound holds copies; the sources go with everything bound to them.
        ClearSelection();
        // Works from the local vector, because the selection has just been cleared. The sources go
        // before the compound is added: deleting moves later solids forward, which would make the
        // position returned by AddSolid wrong. With five solids and two grouped, three remain and
        // the compound lands at position 3.
        for (TVisibleSolid* m : members)
            DeleteSolid(m, false);
    }

    const int position = m_solids->AddSolid(solid);
    ClearSelection();
    // The reset rebuilds the engine with the new body and makes its step: once
    // (each rebuild of a large model takes a while).
    Reset(true);
    // A failed step is a warning, not a refusal: the solid stays in the model and the function
    // still reports success.
    if (!m_resetStepOk)
        wxLogWarning("%s: %s", where, _("Error adding new solid object!"));
    // The solid's id is its position in the list, like every other id.
    m_solids->SelectSolidById(m_solids->GetSolid(position)->GetId(), 1);
    // The commands that act on the selection (export, ungroup) read the list.
    UpdateSelection();
    SetModified();
    RequestTreeUpdate();
    return true;
}

// Takes a snapshot and returns a copy that is not yet in any list; placing and adding it is up to
// the caller. A null solid returns before the snapshot, so it leaves no undo step.
TVisibleSolid* dynamic_world::CloneSolid(const TVisibleSolid* solid)
{
    if (!solid)
        return nullptr;
    SaveUndoState();
    return world_lists::CloneSolidKind(solid);
}

// Replaces a compound by copies of its members, each a solid of its own in the list, and rebuilds
// the engine once at the end. Anything that is not a compound in this world's solid list is
// refused, before a snapshot is taken.
bool dynamic_world::UngroupCompound(TVisibleSolid* solid)
{
    // The cast also turns a null argument into null, so the test below covers both cases.
    auto* compound = dynamic_cast<TCompoundShape*>(solid);
    if (!compound || compound->GetShapeType() != SHAPE_COMPOUND || IsRunning() ||
        m_solids->GetSolidIndex(compound) < 0)
        return false;
    auto tick = WaitForTick();
    SaveUndoState();
    double P[3];
    // Member positions are relative to the compound, so this is the offset added to each: a
    // compound at (1, 0, 0) with a member at (0.2, 0, 0) puts the copy at (1.2, 0, 0).
    compound->GetInitialPosition(P[0], P[1], P[2]);
    for (int i = 0; i < compound->GetMemberCount(); ++i)
    {
        TVisibleSolid* member = compound->GetMember(i);
        // One snapshot for the whole command, not one per member.
        TVisibleSolid* copy = world_lists::CloneSolidKind(member);
        if (!copy)
            continue;
        double m[3];
        member->GetInitialPosition(m[0], m[1], m[2]);
        const double at[3] = {m[0] + P[0], m[1] + P[1], m[2] + P[2]};
        // The member's own orientation; the compound's rotation is not applied.
        copy->SetInitialPosition(at[0], at[1], at[2]);
        copy->SetPositionArray(at);
        copy->SetGroupId(-1);
        copy->UpdateDisplayPose();
        // The copies go to the end of the list while the compound is still in it; the compound has
        // to outlive this loop, since its members are read from it.
        m_solids->AddSolid(copy);
    }
    // With everything bound to it; the solids behind it move one place forward.
    DeleteSolid(compound, false);
    SetModified();
    // Unlike the add commands, this leaves nothing selected: the pieces are not picked up as a new
    // selection.
    ClearSelection();
    Reset(true);
    RequestTreeUpdate();
    return true;
}

// --- geometries --------------------------------------------------------------------------

bool dynamic_world::AddGeometry(int kind, const wxString& meshFile)
{
    if (IsRunning())
        return false;
    auto tick = WaitForTick();
    SaveUndoState();
    double p[3];
    GetNewObjectPosition(p);
    TVisibleGeometry* geometry = world_lists::NewDrivenEntry(GEO_TYPE_USER, p, kGeometrySize);
    if (!geometry)
        return false;
    // From here on the list holds the geometry, so no later path deletes it. AddGround takes the
    // last entry of the list as the one just added, which relies on new geometries being appended.
    m_geometries->AddGeometry(geometry);
    TGeometry* inner = geometry->GetGeometry();
    // An empty name means a plain shape, as when AddGround asks for a box.
    if (!meshFile.empty())
    {
        const HeldMeshOffer held(m_solids, m_geometries);
        inner->LoadMeshFile(meshFile, SHAPE_MESH);
    }
    // Set after the mesh is read, so that the kind asked for is the one that stays, whatever the
    // read left behind.
    inner->SetShapeType(kind);
    geometry->SetSelectionOrder(1);
    geometry->SetAlpha(world_lists::kHalfTransparent);
    SetModified();
    ClearSelection();
    // The order is worked out after ClearSelection, so earlier selections no longer count in it.
    m_geometries->SelectGeometryById(inner->GetId(), GetMaxSelectionOrder() + 1);
    Reset(true);
    RequestTreeUpdate();
    return true;
}

bool dynamic_world::AddDataGeometry(const wxString& dataFile)
{
    // Also refused while a calculation is going on, and without a geometry list to add to.
    if (IsCalculating() || IsRunning() || !m_geometries)
        return false;
    auto tick = WaitForTick();
    double p[3];
    GetNewObjectPosition(p);
    TVisibleGeometry* geometry = world_lists::NewDrivenEntry(GEO_TYPE_DATA, p, kGeometrySize);
    // Null covers both failures, no entry at all and an entry whose inner geometry is of another
    // type; the test below then handles them together.
    auto* data = geometry ? dynamic_cast<TDataGeometry*>(geometry->GetGeometry()) : nullptr;
    // The file's poses are absolute: the geometry stands at the new-object position
    // only while it has no row, and from its first row on it plays the file.
    if (data)
    {
        data->SetPositionArray(p);
        data->SetInitialPosition(p[0], p[1], p[2]);
    }
    if (!data || !data->SetDataFile(dataFile))
    {
        // The entry has not been given to the list, so it is deleted here; deleting null does
        // nothing.
        delete geometry;
        return false;
    }
    // The snapshot is the model before the add: a file that fails leaves no step to undo.
    SaveUndoState();
    m_geometries->AddGeometry(geometry);
    data->UpdateDisplayPose();
    geometry->SetAlpha(world_lists::kHalfTransparent);
    SetModified();
    ClearSelection();
    m_geometries->SelectGeometryById(data->GetId(), GetMaxSelectionOrder() + 1);
    Reset(true);
    RequestTreeUpdate();
    return true;
}

// The common path of the live-input objects. The caller names the type, the counter to number from
// and a function that applies the settings of its type; that function runs before the object
// enters the list.
bool dynamic_world::AddLiveGeometry(int geoType, std::atomic<int>& sensors, void (*setUp)(TLiveGeometry&))
{
    if (IsCalculating() || !m_geometries)
        return false;
    // Calculation was refused above, so what can still be running is stopped instead of refused.
    // This has to happen before the wait and the snapshot.
    if (IsRunning())
        Stop(); // a replay: the model changes under it
    auto tick = WaitForTick();
    SaveUndoState();
    double p[3];
    GetNewObjectPosition(p);
    TVisibleGeometry* geometry = world_lists::NewDrivenEntry(geoType, p, kGeometrySize);
    auto* live = geometry ? dynamic_cast<TLiveGeometry*>(geometry->GetGeometry()) : nullptr;
    if (!live)
    {
        delete geometry;
        return false;
    }
    // fetch_add returns the value from before the increment, so the first object gets 0 and the
    // next 1. It runs after the type check, so a failed creation uses up no index.
    live->SetSensorId(sensors.fetch_add(1));
    setUp(*live);
    m_geometries->AddGeometry(geometry);
    ClearSelection();
    geometry->SetAlpha(world_lists::kHalfTransparent);
    SetModified();
    m_geometries->SelectGeometryById(geometry->GetGeometry()->GetId(), GetMaxSelectionOrder() + 1);
    ResetState();
    RequestTreeUpdate();
    return true;
}

// The empty function is needed because AddLiveGeometry calls setUp without testing it for null.
bool dynamic_world::AddVrpnGeometry()
{
    return AddLiveGeometry(GEO_TYPE_VRPN, g_vrpnSensorCounter, [](TLiveGeometry&) {});
}

bool dynamic_world::AddOscGeometry()
{
    // The function may capture nothing, as it has to convert to a plain function pointer. It reads
    // the settings at the time of the add.
    return AddLiveGeometry(GEO_TYPE_OSC, g_oscSensorCounter, [](TLiveGeometry& osc) {
        osc.SetAliasName(GetAppSettings().oscClientDevice);
        // A divider of 0 is refused by the geometry itself.
        osc.SetPosDivider(GetAppSettings().oscDivider);
    });
}

// --- frames -------------------------------------------------------------------------------

bool dynamic_world::IsSingleShapeSelected()
{
    if (IsRunning())
        return false;
    // Counts both lists together: one solid and one geometry make 2 and are refused, as is an
    // empty selection.
    return m_geometries->GetSelectedGeometryCount() + m_solids->GetSelectedSolidCount() == 1;
}

bool dynamic_world::AddCoordToSelected()
{
    if (!IsSingleShapeSelected())
        return false;
    auto tick = WaitForTick();
    SaveUndoState();
    TVisibleCoord* coord = nullptr;
    bool onSolid = false;
    // At most one of the two branches can find something, since the check above allows a single
    // selected shape in both lists together.
    if (TVisibleGeometry* g = m_geometries->GetSelectedGeometry(1))
        coord = m_geometries->AddCoordToGeometry(g);
    else if (TVisibleSolid* s = m_solids->GetSelectedSolid(1))
    {
        coord = m_solids->AddCoordToSolid(s);
        onSolid = true;
    }
    else
        return false;
    // Cleared after the frame is made, because the owner was looked up through the selection.
    ClearSelection();
    if (coord)
        coord->SetSelectionOrder(1);
    SetModified();
    // A frame on a solid is followed by a state reset; a frame on a geometry is not.
    if (onSolid)
        ResetState();
    return coord != nullptr;
}

// --- joints and constraints ----------------------------------------------------------------

int dynamic_world::GetSelectedCoords(std::vector<TVisibleCoord*>& out)
{
    // Emptied before the running check, so a refused call does not leave the caller with old
    // frames.
    out.clear();
    if (IsRunning())
        return 0;
    // Solids and geometries share one numbering of selected frames, so both counts make up the
    // range to look through.
    const int n = m_solids->GetSelectedCoordCount() + m_geometries->GetSelectedCoordCount();
    for (int k = 1; k <= n; ++k)
    {
        // Each order number is looked for in the solids first, then in the geometries. With frame
        // 1 on a geometry and frame 2 on a solid the result is still in the order of selection:
        // geometry, solid.
        TVisibleCoord* c = m_solids->GetSelectedCoord(k);
        if (!c)
            c = m_geometries->GetSelectedCoord(k);
        // A number found in neither list is stored as null, which keeps frame k at index k - 1.
        // Users of the result therefore test the entries they read.
        out.push_back(c);
    }
    return static_cast<int>(out.size());
}

// Appends the drawn frames of the one selected constraint and returns how many were added, from 0
// to 2. The vector is not cleared first, unlike in GetSelectedCoords.
int dynamic_world::GetSelectedConstraintCoords(std::vector<TVisibleCoord*>& out)
{
    if (m_constraints->GetSelectedCount() != 1)
        return 0;
    TVisibleConstrain* selected = nullptr;
    for (int i = 0; i < m_constraints->GetCount() && !selected; ++i)
        if (m_constraints->GetConstrain(i)->GetSelectionOrder() > 0)
            selected = m_constraints->GetConstrain(i);
    if (!selected)
        return 0;
    int added = 0;
    // First end before last end, the order GetJointBody reads them in. An end with no drawn frame
    // in either list is left out.
    for (const TCoord* c : {selected->GetFirstCoord(), selected->GetLastCoord()})
    {
        TVisibleCoord* drawn = m_solids->FindCoord(c);
        if (!drawn)
            drawn = m_geometries->FindCoord(c);
        if (drawn)
        {
            out.push_back(drawn);
            ++added;
        }
    }
    return added;
}

// Tells whether the selected frames can carry a joint: the first must sit on a dynamic body and
// the last, if there is a second, on a different owner. Frames between them are not examined.
bool dynamic_world::IsJointSelectionValid(bool checkExisting)
{
    if (IsRunning())
        return false;
    std::vector<TVisibleCoord*> coords;
    GetSelectedCoords(coords);
    if (coords.empty() || !coords.front() || !coords.front()->GetOwner())
        return false;
    if (!coords.front()->GetOwner()->IsDynamic())
        return false;
    // One frame on a dynamic body is enough; the tests below need a second end.
    if (coords.size() == 1)
        return true;
    TVisibleCoord* last = coords.back();
    if (!last || !last->GetOwner())
        return false;
    // With checkExisting set, a pair of frames that a constraint joins already is refused;
    // otherwise a second one between them is allowed.
    if (checkExisting && m_constraints->FindByCoords(coords.front(), last))
        return false;
    return coords.front()->GetOwner() != last->GetOwner();
}

// Allows a joint in two cases: the selected frames form a valid pair or single frame, or exactly
// one constraint is selected and its type is in kRepeatableJointKinds.
bool dynamic_world::CanAddJoint()
{
    if (IsRunning())
        return false;
    if (IsJointSelectionValid(true))
        return true;
    if (m_constraints->GetSelectedCount() != 1)
        return false;
    for (int i = 0; i < m_constraints->GetCount(); ++i)
    {
        TVisibleConstrain* c = m_constraints->GetConstrain(i);
        if (c->GetSelectionOrder() <= 0)
            continue;
        for (int kind : kRepeatableJointKinds)
            if (c->GetType() == kind)
                return true;
        // The selected constraint was found and its type is not in the table; as it is the single
        // one selected, looking further is pointless.
        return false;
    }
    return false;
}

// Returns one end of the joint the selection describes, or null when there is none. Frames are
// tried before a selected constraint, and bothGeometries is set just for two frames on geometries.
TVisibleCoord* dynamic_world::GetJointBody(bool first, bool& bothGeometries)
{
    bothGeometries = false;
    if (IsRunning())
        return nullptr;
    const int s = m_solids->GetSelectedCoordCount();
    const int g = m_geometries->GetSelectedCoordCount();
    const int c = m_constraints->GetSelectedCount();
    TVisibleCoord* a = nullptr;
    TVisibleCoord* b = nullptr;
    if (s == 2)
    {
        a = m_solids->GetSelectedCoord(1);
        b = m_solids->GetSelectedCoord(2);
    }
    else if (g == 2)
    {
        a = m_geometries->GetSelectedCoord(1);
        b = m_geometries->GetSelectedCoord(2);
        bothGeometries = true;
    }
    else if (s == 1 && g == 1)
    {
        // The two orders run across both lists, so the solid's frame may be first or second. If
        // the solids have no frame of order 1, the geometry's frame is first and the lookup is
        // repeated the other way round.
        a = m_solids->GetSelectedCoord(1);
        b = m_geometries->GetSelectedCoord(2);
        if (!a)
        {
            a = m_geometries->GetSelectedCoord(1);
            b = m_solids->GetSelectedCoord(2);
        }
    }
    else if (s == 1)
        a = m_solids->GetSelectedCoord(1);
    else if (c == 1)
    {
        // Reached when no combination of frames above fitted: the ends come from the one selected
        // constraint, with null for an end that was not found.
        std::vector<TVisibleCoord*> ends;
        GetSelectedConstraintCoords(ends);
        a = ends.size() > 0 ? ends[0] : nullptr;
        b = ends.size() > 1 ? ends[1] : nullptr;
    }
    return first ? a : b;
}

// Checks the ends, adds the constraint with the stored joint options and selects it. Returns null
// on refusal; bad ends are turned away before the snapshot. AddConstraint2 sets the options first
// and then comes here.
TVisibleConstrain* dynamic_world::AddConstraint(const std::vector<TCoord*>& coords, int kind)
{
    const wxString where = "dynamic_world::AddConstraint";
    if (coords.empty() || !coords.front() || !coords.front()->GetOwner())
        return nullptr;
    TGeometry* firstOwner = coords.front()->GetOwner();
    if (!firstOwner->IsDynamic())
    {
        wxLogError("%s: %s", where, _("The first coord must be connected to a solid body"));
        return nullptr;
    }
    // A single frame has no second end to compare, so the test for a different body applies from
    // two frames up.
    if (coords.size() > 1)
    {
        if (!coords.back())
            return nullptr;
        if (coords.back()->GetOwner() == firstOwner)
        {
            wxLogError("%s: %s", where, _("The last coord must be connected to a different body"));
            return nullptr;
        }
    }
    if (IsRunning())
        return nullptr;
    auto tick = WaitForTick();
    SaveUndoState();
    // Reads the three options as they were last set, by SetJointOptions or by a loaded model file.
    const bool ok = m_constraints->AddConstrain(coords, kind, m_moveBody, m_rotateBody, m_keepPlace);
    SetModified();
    if (!ok)
    {
        wxLogError("%s: %s", where, _("Unable to add joint or constraint ") + GetConstrainTypeName(kind));
        return nullptr;
    }
    ResetState();
    ClearSelection();
    // The new constraint is the last in the list, so its index is the count less one.
    const int last = m_constraints->GetCount() - 1;
    m_constraints->Select(last, 1);
    RequestTreeUpdate();
    return m_constraints->GetConstrain(last);
}

// Stores the joint options, turns the drawn frames into their model frames and lets AddConstraint
// do the work, followed by a full reset when it succeeded. The options stay set for later joints,
// also when the add is refused.
TVisibleConstrain* dynamic_world::AddConstraint2(const std::vector<TVisibleCoord*>& coords, int kind, bool move,
                                                 bool rotate, bool keep)
{
    SetJointOptions(move, rotate, keep);
    if (IsRunning())
        return nullptr;
    // AddConstraint waits for the tick again while this one is held, so the wait has to be one
    // that the same thread can nest.
    auto tick = WaitForTick();
    ResetState();
    std::vector<TCoord*> frames;
    // A null entry is passed on as null to keep the positions; AddConstraint refuses it at either
    // end.
    for (TVisibleCoord* c : coords)
        frames.push_back(c ? c->GetCoord() : nullptr);
    TVisibleConstrain* added = AddConstraint(frames, kind);
    if (added)
    {
        ClearSelection();
        m_constraints->Select(m_constraints->GetCount() - 1, 1);
        added = m_constraints->GetSelected(1);
        Reset(true);
    }
    else
        wxLogWarning("dynamic_world::AddConstraint2: %s", _("Error creating a new joint or constraint"));
    RequestTreeUpdate();
    return added;
}

// Sets up every constraint again and then resets the state. Does nothing while running.
void dynamic_world::RefreshAllConstraints()
{
    if (!m_constraints || IsRunning())
        return;
    auto tick = WaitForTick();
    m_constraints->ReinitAll();
    ResetState();
}

// The narrower refresh: it touches the constraints connected to one object and, unlike
// RefreshAllConstraints, does not reset the state.
void dynamic_world::RefreshConstraintsOfObject(TVisibleObject* object)
{
    if (!m_constraints || !object || IsRunning())
        return;
    auto tick = WaitForTick();
    m_constraints->ReinitConnected(object);
}

void dynamic_world::RefreshConstraintsOfSolid(TVisibleSolid* solid)
{
    RefreshConstraintsOfObject(solid);
}

// Moving a frame matters to constraints when its owner has some; then all are refreshed, not just
// those of this owner. A null frame or one without an owner is ignored.
void dynamic_world::RefreshConstraintsOfCoord(TVisibleCoord* coord)
{
    TGeometry* owner = coord ? coord->GetOwner() : nullptr;
    if (owner && owner->GetConstraintCount() > 0)
        RefreshAllConstraints();
}

// Puts the parameters the engine reports for the one selected constraint back into it. Returns
// that constraint, or null when the selection or the state of the world does not allow it.
TVisibleConstrain* dynamic_world::ResetConstraintToDefault()
{
    if (IsRunning() || IsReplaying() || !m_engine)
        return nullptr;
    if (m_selection.size() != 1 || m_selection.front()->GetObjectKind() != VO_KIND_CONSTRAINT)
        return nullptr;
    auto* constraint = static_cast<TVisibleConstrain*>(m_selection.front());
    auto tick = WaitForTick();
    // The engine holds the joint only once a step has built it.
    if (m_frameCount.load() == 0.0)
        make_step();
    // Has to come before the reset, which rebuilds the engine that the parameters are read from.
    m_engine->ReadJointParams(constraint);
    Reset(true);
    SetModified();
    return constraint;
}

// --- IK chains -------------------------------------------------------------------------------

namespace
{
// Exactly one object selected and it is a frame on a driven geometry.
TVisibleCoord* SingleGeometryFrame(dynamic_world& w)
{
    w.UpdateSelection();
    // Exactly one object of any kind: a frame selected together with a solid does not count.
    if (w.GetSelectionCount(false) != 1)
        return nullptr;
    TVisibleObject* o = w.GetSelectedObject(0);
    if (o->GetObjectKind() != VO_KIND_COORD)
        return nullptr;
    auto* c = static_cast<TVisibleCoord*>(o);
    return c->GetOwner() && !c->GetOwner()->IsDynamic() ? c : nullptr;
}
}

// Looks at the last chain alone, the one being built. No list or no chain counts as not open.
bool dynamic_world::IsIKChainOpen() const
{
    const TIK* last = m_ikChains ? m_ikChains->GetLastIK() : nullptr;
    return last && last->IsOpen();
}

// Offers a new base once the last chain is finished, which takes a target as well as being closed;
// the first chain of a model needs neither.
bool dynamic_world::CanAddIKBase()
{
    if (IsIKChainOpen())
        return false;
    const TIK* last = m_ikChains->GetLastIK();
    if (last && !last->GetTarget())
        return false;
    return SingleGeometryFrame(*this) != nullptr;
}

// A node joins two frames on two different driven geometries, and fits between the base and the
// effector: the last chain must have the first and not yet the second.
bool dynamic_world::CanAddIKNode()
{
    const TIK* last = m_ikChains->GetLastIK();
    if (!last || !last->GetBase() || last->GetEffector())
        return false;
    UpdateSelection();
    if (m_selection.size() != 2)
        return false;
    TGeometry* owners[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i)
    {
        if (m_selection[i]->GetObjectKind() != VO_KIND_COORD)
            return false;
        owners[i] = static_cast<TVisibleCoord*>(m_selection[i])->GetOwner();
        if (!owners[i] || owners[i]->IsDynamic())
            return false;
    }
    return owners[0] != owners[1];
}

bool dynamic_world::CanAddIKEffector()
{
    // GetLastIK can be used without a null test here, because an open chain implies that there is
    // a last one.
    if (!IsIKChainOpen() || m_ikChains->GetLastIK()->GetEffector())
        return false;
    return SingleGeometryFrame(*this) != nullptr;
}

bool dynamic_world::CanAddIKTarget()
{
    const TIK* last = m_ikChains->GetLastIK();
    if (last && last->GetTarget())
        return false;
    return SingleGeometryFrame(*this) != nullptr;
}

bool dynamic_world::AddIKChain(TVisibleCoord* base, int method)
{
    if (!base || IsIKChainOpen() || !m_ikChains || IsRunning())
        return false;
    auto tick = WaitForTick();
    SaveUndoState();
    const dvAppSettings& s = GetAppSettings();
    TIK* chain = nullptr;
    // A method that is neither of the two leaves the chain null, and the add is refused below.
    if (method == IK_TYPE_CCD)
        chain = new TIKCCD(s.defaultIkError, s.defaultIkIter);
    else if (method == IK_TYPE_JACOBIAN)
        chain = new TIKJacobian(s.defaultIkError, s.defaultIkIter);
    if (!chain)
        return false;
    // The base is set before the list gets the chain, so a chain refused here is still owned by
    // this function and deleted by it.
    if (!chain->SetBase(base))
    {
        delete chain;
        return false;
    }
    m_ikChains->AddIK(chain);
    SetModified();
    return true;
}

// Extends the last chain by a pair of frames. Once the effector is set the chain takes no more
// nodes.
bool dynamic_world::AddIKNode(TVisibleCoord* first, TVisibleCoord* second)
{
    TIK* chain = m_ikChains ? m_ikChains->GetLastIK() : nullptr;
    if (!chain || !first || !second || chain->GetEffector() || IsRunning())
        return false;
    auto tick = WaitForTick();
    SaveUndoState();
    const bool ok = chain->AddNode(first, second, true);
    if (ok)
        SetModified();
    return ok;
}

// Ends the node phase of the last chain. A frame that already belongs to the chain cannot be its
// effector.
bool dynamic_world::SetIKEffector(TVisibleCoord* frame)
{
    TIK* chain = m_ikChains ? m_ikChains->GetLastIK() : nullptr;
    if (!chain || !frame || chain->GetEffector() || chain->HasCoord(frame) || IsRunning())
        return false;
    auto tick = WaitForTick();
    SaveUndoState();
    const bool ok = chain->SetEffector(frame);
    if (ok)
        SetModified();
    return ok;
}

// The last step in building a chain: base, nodes, effector, target. Without an effector it is
// refused.
bool dynamic_world::SetIKTarget(TVisibleCoord* frame)
{
    TIK* chain = m_ikChains ? m_ikChains->GetLastIK() : nullptr;
    if (!chain || !frame || !chain->GetEffector() || IsRunning())
        return false;
    auto tick = WaitForTick();
    SaveUndoState();
    const bool ok = chain->SetTarget(frame);
    if (ok)
        SetModified();
    return ok;
}

// --- visibility --------------------------------------------------------------------------------

bool dynamic_world::HasHiddenObjects() const
{
    int hidden = m_geometries->GetHiddenCount();
    hidden += m_solids->GetHiddenCount();
    hidden += m_constraints->GetHiddenCount();
    hidden += m_ikChains->GetHiddenCount();
    return hidden > 0;
}

// Turns visibility back on in the same four lists that HasHiddenObjects counts, so a list added to
// one belongs in the other too.
void dynamic_world::ShowAllObjects()
{
    m_geometries->ShowAll();
    m_solids->ShowAll();
    m_constraints->ShowAll();
    m_ikChains->ShowAll();
}
