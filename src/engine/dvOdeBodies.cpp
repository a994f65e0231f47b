// t_ode_engine: bodies and geoms made from the model, the heightfield, the copy
// from model to ODE before each step and back after it, and the force pushes.
#include "engine/dvOdeEngine.h"
#include "engine/ode_rotation.h"
#include "objects/dvObjects.h"

#include "GLCanvas/convex_table.h"
#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "objects/dvCompositeObject.h"
#include "objects/dvConstrain.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvSolidManager.h"
#include "objects/dvUserGeometry.h"
#include "objects/dvValueLimits.h"
#include "shape/height_map_terrain.h"
#include "shape/shape_3d.h"
#include "math/frame_time.h"
#include "math/pose_velocity.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <memory>
#include <cmath>
#include <cstring>

namespace {

constexpr double kHeightfieldOffset = 0.001;
constexpr double kHeightfieldThickness = 0.001;
constexpr int kConvexCount = 90;
constexpr int kTriMeshClass = dTriMeshClass;

bool IsPositiveFinite(double v)
{
    return std::isfinite(v) && v > 0.0;
}

// Same bits: a copy of equal inputs gives equal outputs, signed zeros included.
bool SameBits(const double* a, const double* b, int n)
{
    return std::memcmp(a, b, static_cast<size_t>(n) * sizeof(double)) == 0;
}

bool AllFinite(const double* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// Same mass and the same nine inertia elements.
bool SameMass(const dMass& a, const dMass& b)
{
    if (a.mass != b.mass)
        return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (a.I[r * 4 + c] != b.I[r * 4 + c])
                return false;
    return true;
}

// The centre-of-mass offset of a solid in its own axes, or null when it has none:
// ODE's body frame sits at the centre of mass, the model's frame is the solid's.
const double* ComOffset(TGeometry* object)
{
    if (!object || !object->IsDynamic())
        return nullptr;
    const double* c = object->GetCenterOfMass();
    if (!c || !AllFinite(c, 3) || (c[0] == 0.0 && c[1] == 0.0 && c[2] == 0.0))
        return nullptr;
    return c;
}

// The change of angular velocity a world torque gives in one step, through the
// body's whole inertia tensor: a slender body turns slowly about its long axes
// however small its moment about the short one. A tensor that can't be inverted
// gives an infinite change, which the bounds then refuse.
void AngularVelocityChange(dBodyID body, const dMass& m, const dReal* torque, double dt, double* dw)
{
    dVector3 tb;
    dBodyVectorFromWorld(body, torque[0], torque[1], torque[2], tb);
    const dReal* I = m.I;
    const double a = I[0], b = I[1], c = I[2], d = I[5], e = I[6], f = I[10];
    // Adjugate of the symmetric [[a b c] [b d e] [c e f]].
    const double A = d * f - e * e, B = c * e - b * f, C = b * e - c * d;
    const double D = a * f - c * c, E = b * c - a * e, F = a * d - b * b;
    const double det = a * A + b * B + c * C;
    if (!(std::isfinite(det) && det > 0.0))
    {
        dw[0] = dw[1] = dw[2] = HUGE_VAL;
        return;
    }
    const double x[3] = {(A * tb[0] + B * tb[1] + C * tb[2]) / det * dt,
                         (B * tb[0] + D * tb[1] + E * tb[2]) / det * dt,
                         (C * tb[0] + E * tb[1] + F * tb[2]) / det * dt};
    dVector3 world;
    dBodyVectorToWorld(body, x[0], x[1], x[2], world);
    for (int k = 0; k < 3; ++k)
        dw[k] = world[k];
}

} // namespace

// --- mass and state ---------------------------------------------------------------------------

bool t_ode_engine::MakeMass(TGeometry* object, dMass* mass)
{
    double inertia[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    object->GetInertiaValue(inertia);
    double total = object->GetMass();
    if (!(total > 0.0) || std::isnan(total))
    {
        total = 1.0;
        inertia[0] = inertia[1] = inertia[2] = 1.0;
        inertia[3] = inertia[4] = inertia[5] = 0.0;
    }
    // A huge mass or moment overflows the solver's products and ODE aborts.
    total = std::min(total, value_limits::kMaxMass);
    // The true moments of a small part are tiny, and ODE takes them as they are; only
    // a missing moment, or one the ratio bound raises, is replaced.
    // Only a primitive's sizes are its extent, and only those its kind uses.
    double size[3] = {0.0, 0.0, 0.0};
    const int kind = object->GetSize(size);
    HoldSolidMoments(kind, size, total, inertia);
    for (int i = 3; i < 6; ++i)
        inertia[i] = std::isfinite(inertia[i]) ? value_limits::Clamp(inertia[i], value_limits::kMaxInertia) : 0.0;
    dMassSetParameters(mass, total, 0.0, 0.0, 0.0, inertia[0], inertia[1], inertia[2], inertia[3], inertia[4],
                       inertia[5]);
    // ODE aborts on an inertia that is not positive definite: check a copy first
    // and fall back to the principal moments, then to a sphere-like inertia.
    dMass check = *mass;
    if (dMassCheck(&check))
        return true;
    dMassSetParameters(mass, total, 0.0, 0.0, 0.0, inertia[0], inertia[1], inertia[2], 0.0, 0.0, 0.0);
    check = *mass;
    if (dMassCheck(&check))
    {
        ReportInvalidObject(object, "inertia");
        return true;
    }
    const double moment = std::max(inertia[0], std::max(inertia[1], inertia[2]));
    dMassSetParameters(mass, total, 0.0, 0.0, 0.0, moment, moment, moment, 0.0, 0.0, 0.0);
    ReportInvalidObject(object, "inertia");
    return true;
}

void t_ode_engine::ReportInvalidObject(TGeometry* object, const wxString& what)
{
    const wxString name = object ? object->GetName() : wxString();
    if (what == "size" || what == "mesh")
    {
        // Such an object would make ODE abort: it gets no geom and the run stops.
        ReportError(wxString(_("Invalid solid")) + " : " + name + " (" + what + ")");
        return;
    }
    LogWarning(wxString(_("Invalid inertia of ")) + name + _(", a simplified inertia is used"));
}

void t_ode_engine::SetBodyDamping(dBodyID body, TGeometry* object)
{
    double linearDamping = object->GetLinearDamping();
    double angularDamping = object->GetAngularDamping();
    if (!(linearDamping >= 0.0))
        linearDamping = 0.0;
    if (!(angularDamping >= 0.0))
        angularDamping = 0.0;
    dBodySetDamping(body, linearDamping, angularDamping);
}

void t_ode_engine::SetBodyState(dBodyID body, TGeometry* object)
{
    double position[3];
    double q[4];
    double linear[3];
    double angular[3];
    object->GetPositionArray(position);
    object->GetQuaternionWXYZ(q);
    object->GetLinearVelocityArray(linear);
    object->GetAngularVelocityArray(angular);
    if (!AllFinite(position, 3))
        position[0] = position[1] = position[2] = 0.0;
    // Out-of-range states overflow ODE within a step: they are held to the bounds.
    for (int i = 0; i < 3; ++i)
    {
        position[i] = value_limits::Clamp(position[i], value_limits::kMaxPosition);
        linear[i] = value_limits::Clamp(linear[i], value_limits::kMaxLinearVelocity);
        angular[i] = value_limits::Clamp(angular[i], value_limits::kMaxAngularVelocity);
    }
    const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(norm > 1e-12) || !std::isfinite(norm))
    {
        q[0] = 1.0;
        q[1] = q[2] = q[3] = 0.0;
    }
    // An anchored solid never moves, whatever velocity its file gives it: ODE would
    // carry a kinematic body along at that velocity, and what hangs on it with it.
    if (!AllFinite(linear, 3) || object->IsAnchored())
        linear[0] = linear[1] = linear[2] = 0.0;
    if (!AllFinite(angular, 3) || object->IsAnchored())
        angular[0] = angular[1] = angular[2] = 0.0;
    if (const double* c = ComOffset(object))
    {
        // The body's origin is the centre of mass, which moves with the frame.
        dMatrix3 R;
        dRfromQ(R, q);
        double rc[3];
        OdeRotate(R, c, rc);
        for (int i = 0; i < 3; ++i)
            position[i] += rc[i];
        linear[0] += angular[1] * rc[2] - angular[2] * rc[1];
        linear[1] += angular[2] * rc[0] - angular[0] * rc[2];
        linear[2] += angular[0] * rc[1] - angular[1] * rc[0];
    }
    SetBodyDamping(body, object);
    dBodySetPosition(body, position[0], position[1], position[2]);
    dBodySetQuaternion(body, q);
    dBodySetLinearVel(body, linear[0], linear[1], linear[2]);
    dBodySetAngularVel(body, angular[0], angular[1], angular[2]);
}

// --- bodies ----------------------------------------------------------------------------------------

bool t_ode_engine::MakeSolidBody(TVisibleSolid* solid)
{
    if (!solid)
    {
        ReportError(_("Invalid solid"));
        return false;
    }
    if (!m_odeWorld)
        return false;
    solid->SetGravity(m_gravity.GetData());
    const bool withGeoms = solid->GetCollide() && m_useCollision && m_space;
    if (IsStaticSolid(solid))
    {
        // An anchored solid that nothing can move: a geom without a body, which ODE
        // only collides against (a kinematic body costs a body in every island).
        solid->SetBody(nullptr);
        solid->TGeometry::SetModified(false);
        if (!withGeoms)
            return true;
        dGeomID geom = MakeShapeGeom(m_space, solid);
        if (!geom)
            return true;
        double position[3];
        double q[4];
        solid->GetPositionArray(position);
        solid->GetQuaternionWXYZ(q);
        for (int i = 0; i < 3; ++i)
            position[i] = value_limits::Clamp(position[i], value_limits::kMaxPosition);
        const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        if (!(norm > 1e-12) || !std::isfinite(norm))
        {
            q[0] = 1.0;
            q[1] = q[2] = q[3] = 0.0;
        }
        dGeomSetPosition(geom, position[0], position[1], position[2]);
        dGeomSetQuaternion(geom, q);
        // Contacts find the material through the geom's data, as through a body's.
        dGeomSetData(geom, NewSolidBodyRecord(solid, nullptr));
        return true;
    }
    dBodyID body = dBodyCreate(m_odeWorld);
    if (withGeoms)
        AddObjectGeoms(m_space, solid, body);
    SetBodyState(body, solid);
    dMass mass;
    MakeMass(solid, &mass);
    dBodySetMass(body, &mass);
    // A spin beyond the bound turns the quaternion by more than ODE can normalise.
    dBodySetMaxAngularSpeed(body, value_limits::kMaxAngularVelocity);
    if (solid->IsAnchored())
        dBodySetKinematic(body);
    solid->SetBody(body);
    solid->TGeometry::SetModified(false);
    SolidLink link = {body, solid};
    dBodyGetMass(body, &link.bodyMass);
    m_links.push_back(link);
    if (withGeoms)
    {
        dBodySetData(body, NewSolidBodyRecord(solid, nullptr));
        KeepContactMass(body);
    }
    return true;
}

bool t_ode_engine::IsStaticSolid(TVisibleSolid* solid) const
{
    // Anchored solids move only when the solid-update switch may make them dynamic;
    // a joint needs a body on each side, and a compound's members need offsets on one.
    if (!solid->IsAnchored() || m_solidUpdate || m_jointOwners.count(solid) > 0)
        return false;
    double size[3];
    return solid->GetSize(size) != SHAPE_COMPOUND;
}

void t_ode_engine::CollectJointOwners()
{
    m_jointOwners.clear();
    if (!m_constraints)
        return;
    const int n = m_constraints->GetCount();
    for (int i = 0; i < n; ++i)
    {
        TConstrain* c = m_constraints->GetConstrain(i);
        if (!c)
            continue;
        for (int k = 0; k < c->GetCoordCount(); ++k)
            if (TCoord* coord = c->GetCoord(k))
                if (coord->GetOwner())
                    m_jointOwners.insert(coord->GetOwner());
    }
}

bool t_ode_engine::MakeGeometryBody(TVisibleGeometry* entry)
{
    if (!entry)
    {
        ReportError(_("Invalid geometry"));
        return false;
    }
    TGeometry* g = entry->GetGeometry();
    if (!g || !m_odeWorld)
    {
        ReportError(_("Invalid geometry"));
        return false;
    }
    double size[3];
    if (entry->IsGround() && m_jointOwners.count(g) == 0 && m_jointOwners.count(entry) == 0 &&
        g->GetSize(size) != SHAPE_COMPOUND)
    {
        // The ground: a static geom, which ODE only collides against. As a kinematic
        // body it joined every body on it into one island that never went to sleep.
        g->SetBody(nullptr);
        g->SetModified(false);
        if (!(g->GetCollide() && m_useCollision && m_space))
            return true;
        dGeomID geom = MakeShapeGeom(m_space, g);
        if (!geom)
            return true;
        StaticGeometry item = {entry, geom, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0, 0.0}};
        dGeomSetPosition(geom, 0.0, 0.0, 0.0);
        PlaceStaticGeometry(item);
        m_staticGeometries.push_back(item);
        dGeomSetData(geom, NewGeometryBodyRecord(entry, nullptr));
        return true;
    }
    dBodyID body = dBodyCreate(m_odeWorld);
    if (g->GetCollide() && m_useCollision && m_space)
        AddObjectGeoms(m_space, g, body);
    SetBodyState(body, g);
    dBodySetKinematic(body);
    g->SetBody(body);
    g->SetModified(false);
    dBodySetData(body, NewGeometryBodyRecord(entry, nullptr));
    m_drivenBodies.push_back({entry, g, dynamic_cast<TUserGeometry*>(g), body, {}, {}, 0, false});
    KeepContactMass(body);
    return true;
}

void t_ode_engine::GiveSampleBuffers()
{
    for (const SolidLink& link : m_links)
        if (link.body && dBodyGetAutoDisableFlag(link.body))
            dBodySetAutoDisableAverageSamplesCount(link.body, m_autoDisableSamples);
    if (!m_geometries)
        return;
    for (int i = 0, n = m_geometries->GetCount(); i < n; ++i)
    {
        TVisibleGeometry* entry = m_geometries->GetGeometry(i);
        TGeometry* g = entry ? entry->GetGeometry() : nullptr;
        auto* body = g ? static_cast<dBodyID>(g->GetBody()) : nullptr;
        if (body && dBodyGetAutoDisableFlag(body))
            dBodySetAutoDisableAverageSamplesCount(body, m_autoDisableSamples);
    }
}

bool t_ode_engine::PlaceStaticGeometry(StaticGeometry& item)
{
    TGeometry* g = item.entry->GetGeometry();
    if (!g)
        return false;
    double position[3];
    double q[4];
    g->GetPositionArray(position);
    g->GetQuaternionWXYZ(q);
    bool moved = false;
    if (value_limits::AllWithin(position, 3, value_limits::kMaxPosition) &&
        std::memcmp(position, item.position, sizeof(position)) != 0)
    {
        dGeomSetPosition(item.geom, position[0], position[1], position[2]);
        std::memcpy(item.position, position, sizeof(position));
        moved = true;
    }
    const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (norm > 1e-12 && std::isfinite(norm) && std::memcmp(q, item.q, sizeof(q)) != 0)
    {
        dGeomSetQuaternion(item.geom, q);
        std::memcpy(item.q, q, sizeof(q));
        moved = true;
    }
    return moved;
}

// --- geoms ----------------------------------------------------------------------------------------

void t_ode_engine::AddObjectGeoms(dSpaceID space, TGeometry* object, dBodyID body)
{
    if (!object || !body)
        return;
    double size[3];
    if (object->GetSize(size) == SHAPE_COMPOUND)
    {
        if (auto* compound = dynamic_cast<TCompoundShape*>(object))
            AddCompoundGeoms(space, compound, body);
        return;
    }
    if (dGeomID geom = MakeShapeGeom(space, object))
    {
        dGeomSetBody(geom, body);
        if (const double* c = ComOffset(object))
            dGeomSetOffsetPosition(geom, -c[0], -c[1], -c[2]);
    }
}

dGeomID t_ode_engine::MakeShapeGeom(dSpaceID space, TGeometry* object)
{
    double size[3] = {0.0, 0.0, 0.0};
    const int kind = object->GetSize(size);
    const double x = size[0];
    const double y = size[1];
    const double z = size[2];
    // ODE aborts on negative sizes; a degenerate or undefined size gives no geom.
    auto invalid = [&](bool ok) {
        if (!ok)
            ReportInvalidObject(object, "size");
        return !ok;
    };
    switch (kind)
    {
    case SHAPE_CUBE:
    {
        // The edge the cube's mass and drawing use.
        const double edge = GetCubeEdge(object);
        if (invalid(IsPositiveFinite(edge)))
            return nullptr;
        return dCreateBox(space, edge, edge, edge);
    }
    case SHAPE_BOX:
        if (invalid(IsPositiveFinite(x) && IsPositiveFinite(y) && IsPositiveFinite(z)))
            return nullptr;
        return dCreateBox(space, x, y, z);
    case SHAPE_CYLINDER:
        if (invalid(IsPositiveFinite(x) && IsPositiveFinite(z)))
            return nullptr;
        return dCreateCylinder(space, x, z);
    case SHAPE_SPHERE:
        if (invalid(IsPositiveFinite(z)))
            return nullptr;
        return dCreateSphere(space, z);
    case SHAPE_ELLIPSOID:
        if (invalid(IsPositiveFinite(x) && IsPositiveFinite(y) && IsPositiveFinite(z)))
            return nullptr;
        return MakeEllipsoidGeom(space, x, y, z);
    case SHAPE_CAPSULE:
    {
        // Size z is the total length with both ends; ODE takes the cylindrical part only.
        const double radius = GetCapsuleRadius(object);
        const double length = GetCapsuleCylinderLength(object);
        if (invalid(IsPositiveFinite(radius) && std::isfinite(length) && length >= 0.0))
            return nullptr;
        return dCreateCapsule(space, radius, length);
    }
    case SHAPE_MESH: return MakeTriMeshGeom(space, dynamic_cast<shapeVP*>(object->GetMesh()), object);
    case SHAPE_CONVEX: return MakeConvexGeom(space, object->GetConvexId());
    default:
        if (invalid(IsPositiveFinite(x) && IsPositiveFinite(y) && IsPositiveFinite(z)))
            return nullptr;
        return dCreateBox(space, x / 2.0, y / 2.0, z / 2.0);
    }
}

t_ode_engine::TriMeshCollider* t_ode_engine::StartTriMeshBuild(shapeVP* mesh, TGeometry* object)
{
    if (!mesh || !object || !mesh->check_triangles())
        return nullptr;
    const int triangles = mesh->get_face_count();
    const int vertices = mesh->get_vertex_count();
    const float* vertexData = mesh->get_vertices();
    const int* indexData = mesh->get_triangles();
    if (triangles <= 0 || vertices <= 0 || !vertexData || !indexData)
        return nullptr;
    const TriMeshForm form(mesh->get_revision(), vertexData, indexData, vertices, triangles);
    std::shared_ptr<TriMeshCollider>& cached = m_triMeshCache[mesh];
    if (!cached || cached->form != form)
    {
        // The form the record had is never asked for again (a revision does not come
        // back): unless a current geom holds it, its data goes before the new one is built.
        cached.reset();
        auto collider = std::make_shared<TriMeshCollider>();
        collider->form = form;
        std::shared_ptr<const shapeVP> held;
        if (object->GetSharedMesh().get() == mesh)
            held = object->GetSharedMesh();
        collider->record = held;
        // Mesh files are outside input: what ODE asserts on is met by the build, never passed on.
        collider->build = TriMeshBuild::Start(std::move(held), vertexData, vertices, indexData, triangles,
                                              value_limits::kMaxSize);
        ++m_triMeshBuilt;
        cached = std::move(collider);
    }
    return cached.get();
}

void t_ode_engine::TakeBuiltData(TriMeshCollider& collider, TriMeshBuild& build)
{
    build.ReleaseRecord();
    collider.input = std::move(build.GetInput());
    collider.data = build.TakeData();
}

bool t_ode_engine::FinishTriMeshBuild(shapeVP* mesh, TGeometry* object)
{
    const auto found = m_triMeshCache.find(mesh);
    if (found == m_triMeshCache.end())
        return false;
    TriMeshCollider& collider = *found->second;
    if (!collider.build)
        return true;
    std::shared_ptr<TriMeshBuild> build = std::move(collider.build);
    build->Wait();
    const TriMeshBuild::Outcome outcome = build->GetOutcome();
    if (outcome == TriMeshBuild::Outcome::kNoMemory)
    {
        // As when it was built here: the step's or the build's caller reports it.
        m_triMeshCache.erase(found);
        throw std::bad_alloc();
    }
    if (outcome != TriMeshBuild::Outcome::kOk)
    {
        m_triMeshCache.erase(found);
        ReportInvalidObject(object, "mesh");
        return false;
    }
    TakeBuiltData(collider, *build);
    // Said through the log rather than the run's messages, which each reset clears:
    // the first build of a record is the only one that says it.
    const TriMeshInput& input = collider.input;
    if (input.droppedVertices > 0 && mesh->take_report(shapeVP::Report::kUnusedVertices))
    {
        const wxString file = mesh->get_file_name();
        const wxString name = file.empty() || file == _("Internal")
                                  ? wxString::Format(_("of solid \"%s\""), object->GetName())
                                  : file;
        wxLogWarning(_("Mesh %s: %d of its %d vertices belong to no triangle; the engine leaves them out."), name,
                     input.droppedVertices, mesh->get_vertex_count());
    }
    return true;
}

dGeomID t_ode_engine::MakeTriMeshGeom(dSpaceID space, shapeVP* mesh, TGeometry* object)
{
    TriMeshCollider* collider = StartTriMeshBuild(mesh, object);
    if (!collider || !FinishTriMeshBuild(mesh, object))
        return nullptr;
    const std::shared_ptr<TriMeshCollider>& cached = m_triMeshCache[mesh];
    if (!cached->inUse)
    {
        cached->inUse = true;
        m_triMeshInUse.push_back(cached);
    }
    return dCreateTriMesh(space, cached->data, nullptr, nullptr, nullptr);
}

void t_ode_engine::StartTriMeshBuildOf(TGeometry* object)
{
    double size[3];
    if (!object || !object->GetCollide() || object->GetSize(size) != SHAPE_MESH)
        return;
    auto* mesh = dynamic_cast<shapeVP*>(object->GetMesh());
    const TriMeshCollider* collider = StartTriMeshBuild(mesh, object);
    // A build that ended well (a small mesh is built at once) lets its record go now:
    // a record held by a build is not resized in place. A failed one is told by the
    // model's build, as before.
    if (collider && collider->build && collider->build->IsDone() &&
        collider->build->GetOutcome() == TriMeshBuild::Outcome::kOk)
        FinishTriMeshBuild(mesh, object);
}

void t_ode_engine::PrepareCollision()
{
    if (!m_useCollision)
        return;
    // Data of forms no record holds goes first, as in a build; so do builds left behind.
    ReleaseTriMeshData(false);
    TriMeshBuild::JoinEnded();
    if (m_solids)
        for (int i = 0; i < m_solids->GetCount(); ++i)
            StartTriMeshBuildOf(m_solids->GetSolid(i));
    if (m_geometries)
        for (int i = 0; i < m_geometries->GetCount(); ++i)
            if (TVisibleGeometry* entry = m_geometries->GetGeometry(i))
                StartTriMeshBuildOf(entry->GetGeometry());
}

bool t_ode_engine::IsCollisionPending() const
{
    for (const auto& item : m_triMeshCache)
        if (item.second->build && !item.second->build->IsDone())
            return true;
    return false;
}

bool t_ode_engine::WaitForCollision(double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (const auto& item : m_triMeshCache)
    {
        if (!item.second->build)
            continue;
        const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (!item.second->build->Wait(seconds < 0.0 ? -1.0 : std::max(left, 0.0)))
            return false;
    }
    return true;
}

t_ode_engine::TriMeshCollider::~TriMeshCollider()
{
    if (data)
        dGeomTriMeshDataDestroy(data);
}

void t_ode_engine::ReleaseTriMeshData(bool unused)
{
    for (auto it = m_triMeshCache.begin(); it != m_triMeshCache.end();)
    {
        const TriMeshCollider& c = *it->second;
        const std::shared_ptr<const shapeVP> record = c.record.lock();
        const bool stale = !record || record->get_revision() != std::get<0>(c.form);
        it = !c.inUse && (stale || unused) ? m_triMeshCache.erase(it) : std::next(it);
    }
}

dGeomID t_ode_engine::MakeEllipsoidGeom(dSpaceID space, double a, double b, double c)
{
    // ODE has no ellipsoid: a convex polyhedron on the drawn ellipsoid (semi-axes
    // a, b, c), rings of constant latitude joined by planar quads and two fans at
    // the poles. Its vertices sit slightly outside the surface so that the faces
    // straddle it (within about 1 % of the semi-axes).
    constexpr int kSlices = 16;
    constexpr int kStacks = 8;
    const double scale = 2.0 / (1.0 + std::cos(M_PI / kSlices));
    auto data = std::make_unique<ConvexData>();
    std::vector<double>& points = data->points;
    auto addPoint = [&](double theta, double phi) {
        points.push_back(scale * a * std::sin(theta) * std::cos(phi));
        points.push_back(scale * b * std::sin(theta) * std::sin(phi));
        points.push_back(scale * c * std::cos(theta));
    };
    addPoint(0.0, 0.0);
    for (int i = 1; i < kStacks; ++i)
        for (int j = 0; j < kSlices; ++j)
            addPoint(M_PI * i / kStacks, 2.0 * M_PI * j / kSlices);
    addPoint(M_PI, 0.0);
    const unsigned top = 0;
    const unsigned bottom = static_cast<unsigned>(points.size() / 3 - 1);
    auto ring = [](int i, int j) { return static_cast<unsigned>(1 + (i - 1) * kSlices + (j % kSlices)); };

    // Each face in outward (counter-clockwise) order with its plane.
    auto addFace = [&](std::vector<unsigned> face) {
        const double* p0 = &points[3 * face[0]];
        const double* p1 = &points[3 * face[1]];
        const double* p2 = &points[3 * face[2]];
        double n[3] = {(p1[1] - p0[1]) * (p2[2] - p0[2]) - (p1[2] - p0[2]) * (p2[1] - p0[1]),
                       (p1[2] - p0[2]) * (p2[0] - p0[0]) - (p1[0] - p0[0]) * (p2[2] - p0[2]),
                       (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0])};
        if (n[0] * p0[0] + n[1] * p0[1] + n[2] * p0[2] < 0.0)
        {
            std::reverse(face.begin(), face.end());
            n[0] = -n[0];
            n[1] = -n[1];
            n[2] = -n[2];
        }
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (double& v : n)
            v /= length;
        data->planes.insert(data->planes.end(), {n[0], n[1], n[2], n[0] * p0[0] + n[1] * p0[1] + n[2] * p0[2]});
        data->polygons.push_back(static_cast<unsigned>(face.size()));
        data->polygons.insert(data->polygons.end(), face.begin(), face.end());
    };
    for (int j = 0; j < kSlices; ++j)
    {
        addFace({top, ring(1, j), ring(1, j + 1)});
        for (int i = 1; i + 1 < kStacks; ++i)
            addFace({ring(i, j), ring(i + 1, j), ring(i + 1, j + 1), ring(i, j + 1)});
        addFace({bottom, ring(kStacks - 1, j + 1), ring(kStacks - 1, j)});
    }
    dGeomID geom = dCreateConvex(space, data->planes.data(), static_cast<unsigned>(data->planes.size() / 4),
                                 points.data(), static_cast<unsigned>(points.size() / 3), data->polygons.data());
    // ODE keeps pointers into the arrays: they live as long as the world.
    m_convexData.push_back(std::move(data));
    return geom;
}

dGeomID t_ode_engine::MakeConvexGeom(dSpaceID space, int index)
{
    if (index < 0 || index >= kConvexCount)
        return nullptr;
    const double* planes = GetConvexPlanes(index);
    const double* points = GetConvexPoints(index);
    const unsigned int* polygons = GetConvexPolygons(index);
    if (!planes || !points || !polygons)
        return nullptr;
    return dCreateConvex(space, planes, GetConvexPlaneCount(index), points, GetConvexPointCount(index), polygons);
}

void t_ode_engine::AddCompoundGeoms(dSpaceID space, TCompoundShape* compound, dBodyID body)
{
    if (!compound || !body || !compound->IsDynamic())
        return;
    const int n = compound->GetMemberCount();
    for (int i = 0; i < n; ++i)
    {
        TVisibleSolid* member = compound->GetMember(i);
        if (!member)
            continue;
        double q[4];
        member->GetQuaternionWXYZ(q);
        dMatrix3 rotation;
        dRfromQ(rotation, q);
        double position[3];
        member->GetPositionArray(position);
        double size[3];
        dGeomID geom = nullptr;
        if (member->GetSize(size) == SHAPE_COMPOUND)
        {
            if (IsPositiveFinite(size[0]) && IsPositiveFinite(size[1]) && IsPositiveFinite(size[2]))
                geom = dCreateBox(space, size[0] / 2.0, size[1] / 2.0, size[2] / 2.0);
        }
        else
        {
            geom = MakeShapeGeom(space, member);
        }
        if (!geom)
            continue;
        dGeomSetBody(geom, body);
        if (const double* c = ComOffset(compound))
            for (int k = 0; k < 3; ++k)
                position[k] -= c[k];
        dGeomSetOffsetPosition(geom, position[0], position[1], position[2]);
        dGeomSetOffsetRotation(geom, rotation);
    }
}

bool t_ode_engine::MakeHeightfield()
{
    HeightMapTerrain* ground = GetGround();
    if (!ground || !ground->IsCollide())
        return false;
    const double* samples = ground->GetSamples();
    if (!samples)
        return true;
    const int nx = ground->GetSampleCountX();
    const int ny = ground->GetSampleCountY();
    const double s = ground->GetScaleXY();
    const double h = ground->GetScaleH();
    if (nx < 2 || ny < 2 || !IsPositiveFinite(s) || !IsPositiveFinite(h) || !m_space)
        return false;
    // A second build replaces the first: the old geom goes before the data it reads.
    if (m_heightfieldGeom)
    {
        dGeomDestroy(m_heightfieldGeom);
        m_heightfieldGeom = nullptr;
    }
    if (m_heightfieldData)
    {
        dGeomHeightfieldDataDestroy(m_heightfieldData);
        m_heightfieldData = nullptr;
    }
    m_heightfieldData = dGeomHeightfieldDataCreate();
    // nx samples span (nx - 1) cells, as the terrain draws them.
    dGeomHeightfieldDataBuildDouble(m_heightfieldData, samples, 1, (nx - 1) * s, (ny - 1) * s, nx, ny, h,
                                    kHeightfieldOffset, kHeightfieldThickness, 0);
    // ODE scales the bounds itself: given scaled, they would cull every contact
    // with a terrain whose vertical scale is not 1.
    dGeomHeightfieldDataSetBounds(m_heightfieldData, ground->GetMinSample(), ground->GetMaxSample());
    m_heightfieldGeom = dCreateHeightfield(m_space, m_heightfieldData, 1);
    // ODE's heightfield is +y up with sample rows along +z and centred on the middle
    // of the samples; the terrain is +z up with rows along -y and centred on the
    // grid point (nx/2, ny/2). A quarter turn about x maps the one onto the other;
    // the centres differ by half a cell on an even side.
    dMatrix3 upright;
    dRFromAxisAndAngle(upright, 1.0, 0.0, 0.0, M_PI / 2.0);
    const double centre[3] = {((nx - 1) / 2.0 - nx / 2) * s, (ny / 2 - (ny - 1) / 2.0) * s, 0.0};
    // Then the terrain's own pose, as it is drawn.
    t_quaternion q;
    ground->GetOrientation(q);
    const dQuaternion wxyz = {q.GetW(), q.GetX(), q.GetY(), q.GetZ()};
    dMatrix3 turn;
    dQtoR(wxyz, turn);
    dMatrix3 rotation;
    dMultiply0_333(rotation, turn, upright);
    dGeomSetRotation(m_heightfieldGeom, rotation);
    dVector3 offset;
    dMultiply0_331(offset, turn, centre);
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    ground->GetPosition(x, y, z);
    dGeomSetPosition(m_heightfieldGeom, x + offset[0], y + offset[1], z + offset[2]);
    return true;
}

// --- forces ------------------------------------------------------------------------------------------

bool t_ode_engine::AddForceAtPos(TGeometry* object, const double* force, const double* point)
{
    if (!object)
        return false;
    auto* body = static_cast<dBodyID>(object->GetBody());
    if (body && force && point && AllFinite(force, 3) && AllFinite(point, 3))
    {
        // The point is in the solid's frame; the body's origin is its centre of mass.
        double p[3] = {point[0], point[1], point[2]};
        if (const double* c = ComOffset(object))
            for (int k = 0; k < 3; ++k)
                p[k] -= c[k];
        dBodyAddRelForceAtRelPos(body, force[0], force[1], force[2], p[0], p[1], p[2]);
    }
    return true;
}

bool t_ode_engine::AddTorque(TGeometry* object, const double* torque)
{
    if (!object || !torque)
        return false;
    auto* body = static_cast<dBodyID>(object->GetBody());
    // Every finite torque, however small: a small part turns under a small one.
    if (body && AllFinite(torque, 3))
        dBodyAddRelTorque(body, torque[0], torque[1], torque[2]);
    return true;
}

// --- model to ODE and back -----------------------------------------------------------------------

void t_ode_engine::BeforeStep()
{
    t_dynamics_engine::BeforeStep();
    // A solid value written since the last step (by a page, a slider, a table, an input
    // window or a script) reaches its body now: mass, inertia and damping.
    if (m_solids)
    {
        bool bodiesChanged = false;
        const int n = m_solids->GetCount();
        for (int i = 0; i < n; ++i)
        {
            TVisibleSolid* solid = m_solids->GetSolid(i);
            if (!solid || !solid->IsModified())
                continue;
            if (auto* body = static_cast<dBodyID>(solid->GetBody()))
            {
                dMass mass;
                MakeMass(solid, &mass);
                dMass current;
                dBodyGetMass(body, &current);
                if (!SameMass(mass, current))
                    dBodySetMass(body, &mass);
                SetBodyDamping(body, solid);
                bodiesChanged = true;
                const bool kinematic = dBodyIsKinematic(body) != 0;
                if (solid->IsAnchored() && !kinematic)
                {
                    dBodySetKinematic(body);
                    dBodySetLinearVel(body, 0.0, 0.0, 0.0);
                    dBodySetAngularVel(body, 0.0, 0.0, 0.0);
                }
                else if (!solid->IsAnchored() && kinematic)
                    dBodySetDynamic(body);
                KeepContactMass(body);
            }
            solid->TGeometry::SetModified(false);
        }
        // The readouts of a resting copy used the body's mass.
        if (bodiesChanged)
            for (SolidLink& link : m_links)
            {
                link.resting = false;
                dBodyGetMass(link.body, &link.bodyMass);
            }
    }
    // A static ground moved by the model (a script) moves its geom; bodies asleep on
    // it would not notice, so every body wakes, as a kinematic ground woke them.
    bool groundMoved = false;
    for (StaticGeometry& item : m_staticGeometries)
        groundMoved = PlaceStaticGeometry(item) || groundMoved;
    if (groundMoved)
        for (SolidLink& link : m_links)
            dBodyEnable(link.body);
    const int frame = GetStepIndex();
    for (DrivenBody& item : m_drivenBodies)
        DriveBody(item, frame);
    if (m_geometries)
    {
        const int n = m_geometries->GetCount();
        for (int i = 0; i < n; ++i)
        {
            TVisibleGeometry* entry = m_geometries->GetGeometry(i);
            TGeometry* g = entry ? entry->GetGeometry() : nullptr;
            if (g && g->IsModified())
                g->SetModified(false);
        }
    }
    if (m_constraints)
    {
        const int n = m_constraints->GetCount();
        for (int i = 0; i < n; ++i)
        {
            TConstrain* c = m_constraints->GetConstrain(i);
            if (!c || !c->IsChanged())
                continue;
            c->SetChanged(false);
            auto* joint = static_cast<dJointID>(c->GetJoint());
            if (!joint)
                continue;
            // Parameters written since the last step, by whatever driver, reach the joint.
            UpdateConstraint(c);
            const bool enabled = dJointIsEnabled(joint) != 0;
            if (enabled != c->IsActive())
            {
                if (c->IsActive())
                    dJointEnable(joint);
                else
                    dJointDisable(joint);
            }
        }
    }
    // Meshes keep their last pose for the collider; only a model with meshes walks the space.
    if (m_space && !m_triMeshInUse.empty())
    {
        for (int i = 0; i < dSpaceGetNumGeoms(m_space); ++i)
        {
            dGeomID g = dSpaceGetGeom(m_space, i);
            if (dGeomGetClass(g) != kTriMeshClass)
                continue;
            const dReal* r = dGeomGetRotation(g);
            const dReal* p = dGeomGetPosition(g);
            // Column by column: the rotation's columns, then the position.
            const dReal transform[16] = {r[0], r[4], r[8], 0.0, r[1], r[5], r[9], 0.0,
                                         r[2], r[6], r[10], 0.0, p[0], p[1], p[2], 1.0};
            dGeomTriMeshSetLastTransform(g, const_cast<dReal*>(transform));
        }
    }
}

void t_ode_engine::DriveBody(DrivenBody& item, int frame)
{
    TGeometry* g = item.entry->GetGeometry();
    // A body the geometry no longer holds (detached by a reset) is left alone.
    if (g != item.object || static_cast<dBodyID>(g->GetBody()) != item.body)
        return;
    double p[3];
    double q[4];
    g->GetPositionArray(p);
    g->GetQuaternionWXYZ(q);
    const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!value_limits::AllWithin(p, 3, value_limits::kMaxPosition) || !(norm > 1e-12) || !std::isfinite(norm))
    {
        // A pose the body cannot take: it stays where it is, at rest.
        dBodySetLinearVel(item.body, 0.0, 0.0, 0.0);
        dBodySetAngularVel(item.body, 0.0, 0.0, 0.0);
        item.known = false;
        return;
    }
    for (double& c : q)
        c /= norm;
    double v[3] = {0.0, 0.0, 0.0};
    double w[3] = {0.0, 0.0, 0.0};
    const double dt = m_timeStep;
    double ahead[3];
    double qAhead[4];
    if (item.driver &&
        item.driver->PoseAhead(frame_time::TimeOfFrame(frame + 1, dt), frame + 1, ahead, qAhead))
        pose_velocity::Between(p, q, ahead, qAhead, dt, v, w);
    else if (item.known && item.frame == frame - 1)
        pose_velocity::Between(item.position, item.q, p, q, dt, v, w);
    for (int k = 0; k < 3; ++k)
    {
        v[k] = value_limits::Clamp(v[k], value_limits::kMaxLinearVelocity);
        w[k] = value_limits::Clamp(w[k], value_limits::kMaxAngularVelocity);
    }
    dBodySetPosition(item.body, p[0], p[1], p[2]);
    dBodySetQuaternion(item.body, q);
    dBodySetLinearVel(item.body, v[0], v[1], v[2]);
    dBodySetAngularVel(item.body, w[0], w[1], w[2]);
    std::memcpy(item.position, p, sizeof(p));
    std::memcpy(item.q, q, sizeof(q));
    item.frame = frame;
    item.known = true;
}

void t_ode_engine::SetReadouts(const SolidLink& link, const double* v, const dReal* w, const double* v0,
                               const double* w0)
{
    // Readouts are what the body did over the step: its acceleration from the
    // change of velocity, and the net force and torque that change needs (gravity,
    // contacts, joints and force laws together), in world axes.
    TVisibleSolid* solid = link.solid;
    const double dt = m_timeStep;
    double a[3];
    double alpha[3];
    for (int k = 0; k < 3; ++k)
    {
        a[k] = (v[k] - v0[k]) / dt;
        alpha[k] = (w[k] - w0[k]) / dt;
    }
    // Net torque: change of the angular momentum in world axes, I_w alpha + w x I_w w,
    // with I_w = R I R^T applied as R (I (R^T x)): no world tensor is built.
    const dReal* r = dBodyGetRotation(link.body);
    const dReal* inertia = link.bodyMass.I;
    auto applyInertia = [r, inertia](const double* x, double* y) {
        double b[3];
        double ib[3];
        for (int k = 0; k < 3; ++k)
            b[k] = r[k] * x[0] + r[4 + k] * x[1] + r[8 + k] * x[2];
        for (int k = 0; k < 3; ++k)
            ib[k] = inertia[k * 4] * b[0] + inertia[k * 4 + 1] * b[1] + inertia[k * 4 + 2] * b[2];
        for (int k = 0; k < 3; ++k)
            y[k] = r[k * 4] * ib[0] + r[k * 4 + 1] * ib[1] + r[k * 4 + 2] * ib[2];
    };
    const double omega[3] = {w[0], w[1], w[2]};
    double iAlpha[3];
    double iOmega[3];
    applyInertia(alpha, iAlpha);
    applyInertia(omega, iOmega);
    const double torque[3] = {iAlpha[0] + w[1] * iOmega[2] - w[2] * iOmega[1],
                              iAlpha[1] + w[2] * iOmega[0] - w[0] * iOmega[2],
                              iAlpha[2] + w[0] * iOmega[1] - w[1] * iOmega[0]};
    // The model's own mass, so that its acceleration readout (force / mass) is a.
    const double modelMass = solid->GetMass();
    const double m = modelMass > 0.0 ? modelMass : link.bodyMass.mass;
    solid->SetForce(m * a[0], m * a[1], m * a[2]);
    solid->SetTorque(torque[0], torque[1], torque[2]);
    solid->SetAngularAcceleration(alpha[0], alpha[1], alpha[2]);
}

bool t_ode_engine::CheckBodyStates(bool beforeStep)
{
    using namespace value_limits;
    for (const SolidLink& link : m_links)
    {
        // ODE puts a body to sleep at the start of a step, zeroing its velocities, and
        // steps it no more: asleep now, it kept the pose that passed the check after an
        // earlier step or came clamped from the model.
        if (!dBodyIsEnabled(link.body))
            continue;
        const dReal* p = dBodyGetPosition(link.body);
        const dReal* q = dBodyGetQuaternion(link.body);
        const dReal* v = dBodyGetLinearVel(link.body);
        const dReal* w = dBodyGetAngularVel(link.body);
        // What the pushes of this step alone would add to the velocities.
        double dv[3] = {0.0, 0.0, 0.0};
        double dw[3] = {0.0, 0.0, 0.0};
        if (beforeStep && !dBodyIsKinematic(link.body))
        {
            const dReal* f = dBodyGetForce(link.body);
            const dReal* t = dBodyGetTorque(link.body);
            dMass m;
            dBodyGetMass(link.body, &m);
            for (int k = 0; k < 3; ++k)
                dv[k] = f[k] / m.mass * m_timeStep;
            AngularVelocityChange(link.body, m, t, m_timeStep, dw);
        }
        if (AllWithin(p, 3, kMaxStatePosition) & AllWithin(q, 4, 2.0) & AllWithin(v, 3, kMaxStateLinearVelocity) &
            AllWithin(w, 3, kMaxStateAngularVelocity) & AllWithin(dv, 3, kMaxStateLinearVelocity) &
            AllWithin(dw, 3, kMaxStateAngularVelocity))
            continue;
        const char* what = nullptr;
        if (!AllWithin(p, 3, kMaxStatePosition))
            what = "position";
        else if (!AllWithin(q, 4, 2.0))
            what = "rotation";
        else if (!AllWithin(v, 3, kMaxStateLinearVelocity))
            what = "linear velocity";
        else if (!AllWithin(w, 3, kMaxStateAngularVelocity))
            what = "angular velocity";
        else if (!AllWithin(dv, 3, kMaxStateLinearVelocity))
            what = "force";
        else if (!AllWithin(dw, 3, kMaxStateAngularVelocity))
            what = "torque";
        if (!what)
            continue;
        const wxString name = link.solid ? link.solid->TGeometry::GetName() : wxString();
        ReportError(wxString::Format(_("The %s of solid \"%s\" is no longer finite or within the engine's "
                                       "bounds: the run stops at the last good frame"),
                                     wxGetTranslation(what), name));
        return false;
    }
    return true;
}

bool t_ode_engine::IsRestingCopy(const SolidLink& link, const dReal* p, const dReal* q, const dReal* v,
                                 const dReal* w) const
{
    if (!link.resting || !SameBits(p, link.state, 3) || !SameBits(q, link.state + 3, 4) ||
        !SameBits(v, link.state + 7, 3) || !SameBits(w, link.state + 10, 3))
        return false;
    TVisibleSolid* solid = link.solid;
    if (ComOffset(solid))
        return false;
    double v0[3];
    double w0[3];
    solid->GetLinearVelocityArray(v0);
    solid->GetAngularVelocityArray(w0);
    if (!SameBits(v0, link.state + 7, 3) || !SameBits(w0, link.state + 10, 3))
        return false;
    const t_geo* geo = solid->GetGeo();
    const double pose[7] = {geo->position.x,         geo->position.y,         geo->position.z,
                            geo->orientation.GetW(), geo->orientation.GetX(), geo->orientation.GetY(),
                            geo->orientation.GetZ()};
    const double mass = solid->GetMass();
    return SameBits(pose, link.pose, 7) && SameBits(&mass, &link.mass, 1);
}

void t_ode_engine::KeepRestingCopy(SolidLink& link, const dReal* p, const dReal* q, const dReal* v, const dReal* w,
                                   const double* v0, const double* w0, bool comOffset)
{
    // At rest: the readouts came from no change of velocity, so they depend only on
    // the state and the mass, which the next resting copy finds the same.
    TVisibleSolid* solid = link.solid;
    link.resting = !comOffset && SameBits(v, v0, 3) && SameBits(w, w0, 3);
    if (!link.resting)
        return;
    std::memcpy(link.state, p, 3 * sizeof(double));
    std::memcpy(link.state + 3, q, 4 * sizeof(double));
    std::memcpy(link.state + 7, v, 3 * sizeof(double));
    std::memcpy(link.state + 10, w, 3 * sizeof(double));
    const t_geo* geo = solid->GetGeo();
    const double pose[7] = {geo->position.x,         geo->position.y,         geo->position.z,
                            geo->orientation.GetW(), geo->orientation.GetX(), geo->orientation.GetY(),
                            geo->orientation.GetZ()};
    std::memcpy(link.pose, pose, sizeof(pose));
    solid->GetForce(link.readouts[0], link.readouts[1], link.readouts[2]);
    solid->GetTorque(link.readouts[3], link.readouts[4], link.readouts[5]);
    solid->GetAngularAcceleration(link.readouts[6], link.readouts[7], link.readouts[8]);
    link.mass = solid->GetMass();
}

void t_ode_engine::RestoreBodiesFromModel()
{
    for (SolidLink& link : m_links)
    {
        link.resting = false;
        SetBodyState(link.body, link.solid);
        dBodySetForce(link.body, 0.0, 0.0, 0.0);
        dBodySetTorque(link.body, 0.0, 0.0, 0.0);
    }
}

void t_ode_engine::AfterStep()
{
    // Recorded as the frame of the state the step ends in.
    const double time = GetStateTime();
    const int index = GetStateFrame();
    // The solids were last read a step ago: the loop asks a few links ahead for the
    // parts of each one it reads and writes (its pose, velocities and readouts, mass).
    constexpr size_t kAhead = 4;
    auto prefetch = [](TVisibleSolid* solid) {
        __builtin_prefetch(solid);
        __builtin_prefetch(solid->GetGeo());
        __builtin_prefetch(solid->GetLinearVelocityPtr());
        __builtin_prefetch(solid->GetForcePtr());
        __builtin_prefetch(solid->GetCenterOfMass());
    };
    // And the recorded states' append fields, when recording.
    auto prefetchRecord = [](const void* record) {
        if (record)
        {
            __builtin_prefetch(record, 1);
            __builtin_prefetch(static_cast<const char*>(record) + 40, 1);
        }
    };
    for (size_t i = 0; i < kAhead && i < m_links.size(); ++i)
    {
        prefetch(m_links[i].solid);
        prefetchRecord(m_links[i].record);
    }
    for (size_t i = 0; i < m_links.size(); ++i)
    {
        SolidLink& link = m_links[i];
        if (i + kAhead < m_links.size())
        {
            prefetch(m_links[i + kAhead].solid);
            prefetchRecord(m_links[i + kAhead].record);
        }
        const dReal* p = dBodyGetPosition(link.body);
        const dReal* q = dBodyGetQuaternion(link.body);
        const dReal* v = dBodyGetLinearVel(link.body);
        const dReal* w = dBodyGetAngularVel(link.body);
        TVisibleSolid* solid = link.solid;
        if (IsRestingCopy(link, p, q, v, w))
        {
            // What the copy below would write: the same readouts, velocities and pose.
            const double* r = link.readouts;
            solid->SetForce(r[0], r[1], r[2]);
            solid->SetTorque(r[3], r[4], r[5]);
            solid->SetAngularAcceleration(r[6], r[7], r[8]);
            solid->Step(time, index);
            continue;
        }
        double v0[3];
        double w0[3];
        solid->GetLinearVelocityArray(v0);
        solid->GetAngularVelocityArray(w0);
        double position[3] = {p[0], p[1], p[2]};
        double velocity[3] = {v[0], v[1], v[2]};
        const double* c = ComOffset(solid);
        if (c)
        {
            // Back from the centre of mass to the solid's frame.
            double rc[3];
            OdeRotate(dBodyGetRotation(link.body), c, rc);
            for (int k = 0; k < 3; ++k)
                position[k] -= rc[k];
            velocity[0] -= w[1] * rc[2] - w[2] * rc[1];
            velocity[1] -= w[2] * rc[0] - w[0] * rc[2];
            velocity[2] -= w[0] * rc[1] - w[1] * rc[0];
        }
        SetReadouts(link, velocity, w, v0, w0);
        solid->SetLinearVelocity(velocity[0], velocity[1], velocity[2]);
        solid->SetAngularVelocity(w[0], w[1], w[2]);
        solid->SetPoseAtWXYZ(time, index, position, q);
        KeepRestingCopy(link, p, q, v, w, v0, w0, c != nullptr);
    }
    if (m_constraints)
    {
        const int n = m_constraints->GetCount();
        for (int i = 0; i < n; ++i)
        {
            TVisibleConstrain* c = m_constraints->GetConstrain(i);
            if (!c)
                continue;
            auto* joint = static_cast<dJointID>(c->GetJoint());
            if (!joint)
                continue;
            if (c->GetType() == CT_TRANSMISSION && c->transmissionContacts.size() == 7)
            {
                dVector3 p1;
                dVector3 p2;
                dJointGetTransmissionContactPoint1(joint, p1);
                dJointGetTransmissionContactPoint2(joint, p2);
                for (int k = 0; k < 3; ++k)
                {
                    c->transmissionContacts[1 + k] = p1[k];
                    c->transmissionContacts[4 + k] = p2[k];
                }
            }
            const auto* feedback = static_cast<const dJointFeedback*>(c->GetFeedback());
            if (c->GetRecordForce())
            {
                if (feedback)
                    c->SetForce(feedback->f1[0], feedback->f1[1], feedback->f1[2]);
                else
                    c->SetForce(0.0, 0.0, 0.0);
            }
            if (c->GetRecordTorque())
            {
                if (feedback)
                    c->SetTorque(feedback->t1[0], feedback->t1[1], feedback->t1[2]);
                else
                    c->SetTorque(0.0, 0.0, 0.0);
            }
            if (c->GetRecordError())
                c->SetError(GetConstraintLength(c));
            if (c->GetRecordValue())
                c->SetValue(GetJointValue(c));
        }
        m_constraints->RecordFrame(time, index);
    }
    if (m_solids)
        m_solids->UpdateDisplayPoses();
    t_dynamics_engine::AfterStep();
}
