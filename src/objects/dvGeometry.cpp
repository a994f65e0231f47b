/*
 * Keeps the state that the solids of a model share: pose, velocities, mass, shape, frames, joints,
 * trajectory and mesh, and writes most of it to model nodes. The simulation moves m_geo, Reset
 * returns to m_initialGeo, and m_displayGeo goes through PublishDrawn and TakeDrawn to the copy
 * read inside a DrawnCopyScope. Steps stamp time and frame, then record the pose, which GoToFrame
 * can replay. Mesh functions find a record, size it, and then derive size, mass, centre and
 * inertia from it; a record may be shared between objects, so SizeMesh swaps it before a change.
 */
#include "objects/dvGeometry.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "dvAppGlobals.h"
#include "math/array3.h"
#include "dyna_system/dyna_world.h"
#include "math/mass_formulas.h"
#include "math/value_helpers.h"
#include "objects/dvFileUtil.h"
#include "objects/dvNodeIO.h"
#include "objects/dvObjectList.h"
#include "objects/dvValueBounds.h"
#include "objects/dvCoord.h"
#include "objects/drawn_copy.h"
#include "shape/mesh_budget.h"
#include "shape/mesh_log.h"
#include "shape/shape_3d.h"
#include "shape/shape_readers.h"

namespace
{
constexpr double kDefaultGravityZ = -9.81;
constexpr double kFileDefaultShapeSize = 1.0;  // a mesh size key the file lacks
constexpr int kConvexTableSize = 90;

// The process-wide counter of SetShapeType's polyhedra.
int g_convexIdCounter = 0;

// A mesh keeps its size in single precision: a size that is the same float stays as typed.
bool SameFloat(double a, double b)
{
    // The range tests come first because casting a double beyond the range of float is undefined;
    // they also make NaN and infinity differ from everything. 2.4 and 2.400000011920929 round to
    // the same float and count as the same.
    return std::fabs(a) <= FLT_MAX && std::fabs(b) <= FLT_MAX && static_cast<float>(a) == static_cast<float>(b);
}

// Advanced by every change of any object's frame list (TGeometry::NoteFrameEdit).
std::atomic<std::uint64_t> g_frameEditClock{0};

// Result vectors of the pointer-returning operations: one per operation and
// per thread, so the simulation thread and the GUI never overwrite each other's.
thread_local double t_globalToLocal[3];
thread_local double t_localToGlobal[3];
thread_local double t_linearVelocity[3];
thread_local double t_angularVelocity[3];
thread_local double t_addedForce[3];
thread_local double t_addedTorque[3];

void Copy3(double* dst, const double* src)
{
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
}

void Zero3(double* a) { a[0] = a[1] = a[2] = 0.0; }

void Copy3IfGiven(double* dst, const double* src)
{
    if (dst && src)
        Copy3(dst, src);
}

// The vector added since the last take, in this thread's result vector; cleared on request.
double* TakeAdded(double* result, double* added, bool clear)
{
    // Copied out before the sum is cleared, so the returned vector keeps its values until the same
    // operation is called again on this thread.
    Copy3(result, added);
    if (clear)
        Zero3(added);
    return result;
}

double Norm3(const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// Roll, pitch, yaw of a quaternion (GetEulerAngles normalises its object, so a copy).
// Whether `path` lies inside `folder`, compared without regard to case.
bool PathStartsWithFolder(const wxString& path, const wxString& folder)
{
    return path.Upper().StartsWith(folder.Upper());
}

// The path made relative to the folder, or empty when it cannot be.
wxString RelativeTo(const wxString& path, const wxString& folder)
{
    wxFileName fn(path);
    if (!fn.MakeRelativeTo(folder))
        return wxString();
    return fn.GetFullPath();
}
}

// ---------------------------------------------------------------------------
// t_shape_copy

t_shape_copy::t_shape_copy()
    : kind(SHAPE_CUBE), size{0.1, 0.1, 0.1}, mass(0.0), inertia{0, 0, 0, 0, 0, 0},
      orientation{1, 0, 0, 0}, position{0, 0, 0}, centerOfMass{0, 0, 0}, dynamic(false), convexId(-1)
{
    // The record starts consistent in itself: the mass is 0.1 * 0.1 * 0.1 = 0.001 times the
    // density of the default material, and the principal moments are those of a box of that mass
    // and size.
    mass = size[0] * size[1] * size[2] * material.GetDensity();
    double moments[3];
    ComputeBoxInertia(moments, mass, size[0], size[1], size[2]);
    inertia[0] = moments[0];
    inertia[1] = moments[1];
    inertia[2] = moments[2];
}

// ---------------------------------------------------------------------------
// Construction

TGeometry::TGeometry() { InitDefaults(); }

TGeometry::TGeometry(const TGeometry* source)
{
    // Whatever is not listed below keeps its default: id, name, body, mesh, joints, forces,
    // damping and trajectory are not taken from the source.
    InitDefaults();
    if (!source)
        return;
    m_initialGeo = source->m_initialGeo;
    Copy3(m_initialLinearVelocity, source->m_initialLinearVelocity);
    Copy3(m_initialAngularVelocity, source->m_initialAngularVelocity);
    m_geo = source->m_geo;
    Copy3(m_linearVelocity, source->m_linearVelocity);
    Copy3(m_angularVelocity, source->m_angularVelocity);
    m_anchored = source->m_anchored;
    m_auxiliary = source->m_auxiliary;
    Copy3(m_centerOfMass, source->m_centerOfMass);
    m_mass = source->m_mass;
    for (int i = 0; i < 6; ++i)
        m_inertia[i] = source->m_inertia[i];
    m_collide = source->m_collide;
    m_material.Copy(&source->m_material);
    Copy3(m_gravity, source->m_gravity);
    m_shapeType = source->m_shapeType;
    Copy3(m_size, source->m_size);
    // Each geometry deletes its own frames, so the copy needs new ones bound to itself. AddCoord
    // numbers them from 0, so source ids 0, 2, 5 become 0, 1, 2.
    for (TCoord* c : source->m_coords)
        AddCoord(new TCoord(this, c));
}

void TGeometry::CopyPoseTo(t_geo* frame) const
{
    if (!frame)
        return;
    frame->position = m_geo.position;
    frame->orientation = m_geo.orientation;
}

TGeometry::~TGeometry()
{
    // An object without frames leaves the clock alone, so its end does not look like a change of
    // frames.
    if (!m_coords.empty())
        NoteFrameEdit();
    for (TCoord* c : m_coords)
        delete c;
    m_coords.clear();
    m_trajectory.Clear();
    // Joints are only pointed to and are not deleted here, unlike the frames above.
    m_constraints.clear();
    DeleteMesh();
}

// Gives up this object's hold on the record; one shared with other objects lives on there.
void TGeometry::DeleteMesh() { m_mesh.reset(); }

void TGeometry::InitDefaults()
{
    m_shapeType = SHAPE_NONE;
    m_useCCD = false;
    m_ccdThreshold = kDefaultCCDThreshold;
    m_ccdRadius = kDefaultCCDRadius;
    m_geo = t_geo();
    m_displayGeo = t_geo();
    m_initialGeo = t_geo();
    Zero3(m_linearVelocity);
    Zero3(m_angularVelocity);
    Zero3(m_force);
    Zero3(m_torque);
    Zero3(m_initialLinearVelocity);
    Zero3(m_initialAngularVelocity);
    m_dynamic = false;
    m_id = 0;
    Zero3(m_size);
    m_anchored = false;
    m_time = 0.0;
    m_frame = 0;
    m_auxiliary = false;
    m_name.clear();
    m_mass = 0.0;
    for (double& v : m_inertia)
        v = 0.0;
    Zero3(m_centerOfMass);
    // Taken from the application setting at the time the object is made; a later change of the
    // setting does not reach it through this line.
    m_saveTrajectory = GetSaveSolidTrajectory();
    m_body = nullptr;
    m_modified = false;
    m_collide = true;
    m_material.SetPreset(t_material::kDefaultPreset);
    m_gravity[0] = 0.0;
    m_gravity[1] = 0.0;
    m_gravity[2] = kDefaultGravityZ;
    Zero3(m_addedForce);
    Zero3(m_addedTorque);
    m_linearDamping = 0.0;
    m_angularDamping = 0.0;
    m_normalizeSize = true;
    m_meshFileName.clear();
    m_aliasName.clear();
    m_groupId = -1;
    m_geoType = GEO_TYPE_NONE;
    m_convexId = 0;
    // Ids start over only while no frame is held; otherwise AddCoord would hand out ids that are
    // already in use.
    if (m_coords.empty())
        m_nextCoordId = 0;
}

// ---------------------------------------------------------------------------
// Poses

namespace
{
// One flag per thread, so a scope opened by the drawing thread does not change what another thread
// reads from the same object.
thread_local bool t_drawsFromCopy = false;
}

// Scopes may nest. Only the one that found the flag off turns it off again, so the end of an inner
// scope leaves the outer one in force.
DrawnCopyScope::DrawnCopyScope() : m_outer(!t_drawsFromCopy) { t_drawsFromCopy = true; }

DrawnCopyScope::~DrawnCopyScope()
{
    if (m_outer)
        t_drawsFromCopy = false;
}

bool DrawnCopyScope::Active() { return t_drawsFromCopy; }

bool TGeometry::IsDynamic() const { return m_dynamic; }

void TGeometry::UpdateDisplayPose() { m_displayGeo = m_geo; }

// Publishes m_displayGeo and not m_geo, so UpdateDisplayPose has to run first for a new pose to be
// seen. The velocities and the frame number are the current ones. Neither this nor TakeDrawn takes
// a lock: callers on different threads have to keep the two apart.
void TGeometry::PublishDrawn()
{
    m_publishedPose.geo = m_displayGeo;
    Copy3IfGiven(m_publishedPose.linear, m_linearVelocity);
    Copy3IfGiven(m_publishedPose.angular, m_angularVelocity);
    m_publishedPose.frame = m_frame;
}

// Drawing reads m_drawnPose, which changes only here, so a picture drawn between two calls shows
// one state even if newer poses were published meanwhile.
void TGeometry::TakeDrawn() { m_drawnPose = m_publishedPose; }

t_geo* TGeometry::GetGeo() { return &m_geo; }

t_geo* TGeometry::GetInitialGeo() { return &m_initialGeo; }

void TGeometry::GetInitialPosition(double& x, double& y, double& z) const
{
    x = m_initialGeo.position.x;
    y = m_initialGeo.position.y;
    z = m_initialGeo.position.z;
}

void TGeometry::GetInitialRotation(double& rx, double& ry, double& rz) const
{
    const t_vector3 v = EulerAnglesOf(m_initialGeo.orientation);
    v.Get(rx, ry, rz);
}

void TGeometry::GetInitialLinearVelocity(double& x, double& y, double& z) const
{
    GetVector3(m_initialLinearVelocity, x, y, z);
}

void TGeometry::GetInitialAngularVelocity(double& x, double& y, double& z) const
{
    GetVector3(m_initialAngularVelocity, x, y, z);
}

void TGeometry::GetInitialQuaternion(t_quaternion* q) const
{
    if (q)
        *q = m_initialGeo.orientation;
}

// Changes only the pose that Reset returns to. The current pose follows at the next Reset.
void TGeometry::SetInitialPosition(double x, double y, double z)
{
    m_initialGeo.position.Set(x, y, z);
}

void TGeometry::SetInitialRotation(double rx, double ry, double rz)
{
    // The angles go through the quaternion, the only form in which the orientation is stored.
    // GetInitialRotation computes angles back from it, and these may differ from the ones typed
    // while describing the same orientation.
    t_quaternion q;
    q.FromEulerAngles(rx, ry, rz);
    q.Normalize();
    SetInitialQuaternion(&q);
}

void TGeometry::SetInitialQuaternion(const t_quaternion* q)
{
    if (q)
        m_initialGeo.orientation = *q;
}

int TGeometry::GetId() const { return m_id; }

void TGeometry::SetId(int id) { m_id = id; }

void TGeometry::GetCopyData(t_shape_copy& record) const
{
    record.kind = m_shapeType;
    Copy3(record.size, m_size);
    record.mass = m_mass;
    for (int i = 0; i < 6; ++i)
        record.inertia[i] = m_inertia[i];
    GetQuaternionWXYZ(record.orientation);
    GetPositionArray(record.position);
    Copy3(record.centerOfMass, m_centerOfMass);
    record.dynamic = m_dynamic;
    record.material.Copy(&m_material);
    record.meshFileName = GetMeshFileName();
    // The mesh is handed over as a shared pointer, not copied, so record and object hold the same
    // one until SizeMesh gives either its own. A mesh that could not be read hands over its
    // reference instead, which lets a copy save the same keys.
    if (m_mesh && m_mesh->is_loaded())
        record.mesh = m_mesh;
    else if (HasMissingMesh())
        record.missingMesh = m_missingMesh;
    // For any other shape the record keeps the id it came with, -1 in a new one.
    if (m_shapeType == SHAPE_CONVEX)
        record.convexId = m_convexId;
}

// An IK chain drives the object on top of its own kind, which stays as it is (and
// is what the model file stores), so releasing the chain gives back an OSC, VRPN
// or data geometry with its input. A kind of IK read from an older file has no
// kind beneath it and is released as a formula geometry.
int TGeometry::GetGeoType() const { return m_ikDriven ? static_cast<int>(GEO_TYPE_IK) : m_geoType; }

void TGeometry::SetGeoTypeIK() { m_ikDriven = true; }

void TGeometry::SetGeoTypeUser()
{
    m_ikDriven = false;
    if (m_geoType == GEO_TYPE_IK)
        m_geoType = GEO_TYPE_USER;
}

void TGeometry::GetQuaternion(t_quaternion* q) const
{
    if (q)
        *q = m_geo.orientation.Normalized();
}

t_quaternion TGeometry::GetQuaternionValue() const { return m_geo.orientation.Normalized(); }

void TGeometry::GetQuaternionWXYZ(double* q) const
{
    if (q)
        m_geo.orientation.Normalized().GetArray(q);
}

void TGeometry::GetQuaternionComponents(double& w, double& x, double& y, double& z) const
{
    const t_quaternion q = m_geo.orientation.Normalized();
    w = q.GetW();
    x = q.GetX();
    y = q.GetY();
    z = q.GetZ();
}

// Gives the stored quaternion itself, while the getters above return normalised copies. Writing
// through the pointer changes the pose without normalising it.
t_quaternion* TGeometry::GetQuaternionPtr() { return &m_geo.orientation; }

void TGeometry::LocalToGlobal(const double* point, double* out) const
{
    if (!point || !out)
        return;
    // Turns first, then shifts, on a copy, so `point` and `out` may be the same array. For an
    // object at (1, 0, 0) turned a quarter about z, the local point (1, 0, 0) becomes (0, 1, 0)
    // and then (1, 1, 0).
    double p[3] = {point[0], point[1], point[2]};
    RotatePointByQuaternion(p[0], p[1], p[2], m_geo.orientation);
    out[0] = p[0] + m_geo.position.x;
    out[1] = p[1] + m_geo.position.y;
    out[2] = p[2] + m_geo.position.z;
}

namespace
{
// The vector turned by the orientation, or back by it (inverse).
void TurnVector(const t_quaternion& orientation, bool inverse, const double* vector, double* out)
{
    if (!vector || !out)
        return;
    // Works on a copy, so `vector` and `out` may be the same array.
    double p[3] = {vector[0], vector[1], vector[2]};
    if (inverse)
        RotatePointByQuaternionInverse(p[0], p[1], p[2], orientation);
    else
        RotatePointByQuaternion(p[0], p[1], p[2], orientation);
    Copy3(out, p);
}
} // namespace

// For directions, offsets and velocities: they turn with the object but do not shift with it, so
// the position plays no part.
void TGeometry::LocalToGlobalVector(const double* vector, double* out) const
{
    TurnVector(m_geo.orientation, false, vector, out);
}

void TGeometry::GlobalToLocal(const double* point, double* out) const
{
    if (!point || !out)
        return;
    // The steps of LocalToGlobal undone in reverse order: shift back, then turn back. For an
    // object at (1, 0, 0) turned a quarter about z, (1, 1, 0) becomes (0, 1, 0) and then (1, 0,
    // 0).
    double p[3] = {point[0] - m_geo.position.x, point[1] - m_geo.position.y,
                   point[2] - m_geo.position.z};
    RotatePointByQuaternionInverse(p[0], p[1], p[2], m_geo.orientation);
    Copy3(out, p);
}

void TGeometry::GlobalToLocalVector(const double* vector, double* out) const
{
    TurnVector(m_geo.orientation, true, vector, out);
}

void TGeometry::GetPositionArray(double* out) const
{
    if (!out)
        return;
    out[0] = m_geo.position.x;
    out[1] = m_geo.position.y;
    out[2] = m_geo.position.z;
}

void TGeometry::GetPosition(double& x, double& y, double& z) const
{
    x = m_geo.position.x;
    y = m_geo.position.y;
    z = m_geo.position.z;
}

t_vector3 TGeometry::GetPositionValue() const
{
    return t_vector3(m_geo.position.x, m_geo.position.y, m_geo.position.z);
}

// Callers use the address of x as an array of three, which needs y and z to follow it without a
// gap. The calls that pass &m_geo.position.x or &m_initialGeo.position.x to the trajectory rely on
// this too.
double* TGeometry::GetPositionPtr() { return &m_geo.position.x; }

double* TGeometry::GlobalToLocalPtr(const double* point) const
{
    // Cleared first, so that a null point gives zeros and not the result of the call before. The
    // next call on this thread overwrites the vector, so two results needed at once have to be
    // copied.
    Zero3(t_globalToLocal);
    GlobalToLocal(point, t_globalToLocal);
    return t_globalToLocal;
}

double* TGeometry::LocalToGlobalPtr(const double* point) const
{
    Zero3(t_localToGlobal);
    LocalToGlobal(point, t_localToGlobal);
    return t_localToGlobal;
}

// Which pose the pointer leads to is settled at the call: the drawn copy inside a DrawnCopyScope,
// the live display pose outside. A pointer kept beyond the scope goes on showing the drawn copy.
t_geo* TGeometry::GetDisplayGeo() { return DrawnCopyScope::Active() ? &m_drawnPose.geo : &m_displayGeo; }

t_vector3 TGeometry::GetDisplayPosition() const
{
    const t_geo& g = DrawnCopyScope::Active() ? m_drawnPose.geo : m_displayGeo;
    return t_vector3(g.position.x, g.position.y, g.position.z);
}

void TGeometry::GetDisplayQuaternion(double* wxyz) const
{
    if (wxyz)
        (DrawnCopyScope::Active() ? m_drawnPose.geo : m_displayGeo).orientation.Normalized().GetArray(wxyz);
}

void TGeometry::AssignPosition(const double* p) { SetPositionArray(p); }

void TGeometry::SetPositionArray(const double* p)
{
    if (p)
        m_geo.position.Set(p[0], p[1], p[2]);
}

void TGeometry::SetPosition(double x, double y, double z) { m_geo.position.Set(x, y, z); }

void TGeometry::SetPositionValue(const t_vector3& p) { SetPosition(p[0], p[1], p[2]); }

void TGeometry::MovePositionBy(const double* d)
{
    double p[3];
    GetPositionArray(p);
    for (int k = 0; k < 3; ++k)
        p[k] += d[k];
    SetPositionArray(p);
}

t_vector3 TGeometry::GetRotationValue() const { return EulerAnglesOf(m_geo.orientation); }

void TGeometry::GetRotation(double& rx, double& ry, double& rz) const
{
    GetRotationValue().Get(rx, ry, rz);
}

void TGeometry::SetQuaternionWXYZ(const double* wxyz)
{
    if (!wxyz)
        return;
    t_quaternion q(wxyz);
    SetQuaternionValue(q);
}

void TGeometry::SetQuaternionValue(const t_quaternion& q) { m_geo.orientation = q.Normalized(); }

// Normalises the caller's quaternion in place, where SetQuaternionValue works on a copy.
// RestoreInitialState passes the stored initial orientation, which is therefore normalised as
// well.
void TGeometry::SetQuaternion(t_quaternion* q)
{
    if (!q)
        return;
    q->Normalize();
    m_geo.orientation = *q;
}

void TGeometry::SetRotationValue(const t_vector3& angles) { SetRotation(angles[0], angles[1], angles[2]); }

void TGeometry::SetRotation(double rx, double ry, double rz)
{
    t_quaternion q;
    q.FromEulerAngles(rx, ry, rz);
    m_geo.orientation = q.Normalized();
}

// ---------------------------------------------------------------------------
// Velocities and accelerations

void TGeometry::GetLinearAccelerationArray(double* out) const
{
    if (!out)
        return;
    // An object without mass reports no acceleration; the division would give infinity or NaN.
    if (m_mass == 0.0)
    {
        Zero3(out);
        return;
    }
    for (int i = 0; i < 3; ++i)
        out[i] = m_force[i] / m_mass;
}

void TGeometry::GetLinearAcceleration(double& x, double& y, double& z) const
{
    if (m_mass > 0.0)
    {
        x = m_force[0] / m_mass;
        y = m_force[1] / m_mass;
        z = m_force[2] / m_mass;
    }
    else
    {
        x = y = z = 0.0;
    }
}

void TGeometry::GetAngularAccelerationArray(double* out) const
{
    if (!out)
        return;
    for (int i = 0; i < 3; ++i)
        out[i] = m_angularAcceleration[i];
}

void TGeometry::GetAngularAcceleration(double& x, double& y, double& z) const
{
    GetVector3(m_angularAcceleration, x, y, z);
}

void TGeometry::SetAngularAcceleration(double x, double y, double z) { SetVector3(m_angularAcceleration, x, y, z); }

double* TGeometry::GetLinearVelocityPtr() const
{
    GetLinearVelocityArray(t_linearVelocity);
    return t_linearVelocity;
}

// Velocity of a point fixed to the object, v + w x r, where r is the local point turned into
// global axes. With w = (0, 0, 2) and r = (1, 0, 0) the turning part is (0, 2, 0), which is added
// to the linear velocity. r starts at the object's origin, so the linear velocity has to be that
// of the origin. The live velocities are used, also inside a DrawnCopyScope.
void TGeometry::GetPointVelocity(const double* localPoint, double* out) const
{
    if (!localPoint || !out)
        return;
    double r[3];
    LocalToGlobalVector(localPoint, r);
    const double* w = m_angularVelocity;
    const double cross[3] = {w[1] * r[2] - w[2] * r[1], w[2] * r[0] - w[0] * r[2],
                             w[0] * r[1] - w[1] * r[0]};
    for (int i = 0; i < 3; ++i)
        out[i] = m_linearVelocity[i] + cross[i];
}

// This form, and GetLinearVelocityPtr through it, follows a DrawnCopyScope; GetLinearVelocity with
// three references reads the live velocity in either case.
void TGeometry::GetLinearVelocityArray(double* out) const
{
    Copy3IfGiven(out, DrawnCopyScope::Active() ? m_drawnPose.linear : m_linearVelocity);
}

void TGeometry::GetLinearVelocity(double& x, double& y, double& z) const { GetVector3(m_linearVelocity, x, y, z); }

double* TGeometry::GetAngularVelocityPtr() const
{
    GetAngularVelocityArray(t_angularVelocity);
    return t_angularVelocity;
}

void TGeometry::GetAngularVelocityArray(double* out) const
{
    Copy3IfGiven(out, DrawnCopyScope::Active() ? m_drawnPose.angular : m_angularVelocity);
}

void TGeometry::GetAngularVelocity(double& x, double& y, double& z) const
{
    GetVector3(m_angularVelocity, x, y, z);
}

void TGeometry::SetLinearVelocityArray(const double* v) { Copy3IfGiven(m_linearVelocity, v); }

void TGeometry::SetLinearVelocity(double x, double y, double z) { SetVector3(m_linearVelocity, x, y, z); }

void TGeometry::SetAngularVelocityArray(const double* v) { Copy3IfGiven(m_angularVelocity, v); }

void TGeometry::SetAngularVelocity(double x, double y, double z) { SetVector3(m_angularVelocity, x, y, z); }

void TGeometry::SetInitialLinearVelocity(double x, double y, double z)
{
    SetVector3(m_initialLinearVelocity, x, y, z);
}

void TGeometry::SetInitialAngularVelocity(double x, double y, double z)
{
    SetVector3(m_initialAngularVelocity, x, y, z);
}

// ---------------------------------------------------------------------------
// State

void TGeometry::Reset()
{
    RestoreInitialState();
    m_time = 0.0;
    m_frame = 0;
    ResetTrajectory();
    Zero3(m_addedForce);
    Zero3(m_addedTorque);
}

void TGeometry::RestoreInitialState()
{
    // The setters are used rather than plain copies, so the orientation arrives normalised.
    SetPositionArray(&m_initialGeo.position.x);
    SetQuaternion(&m_initialGeo.orientation);
    Copy3(m_linearVelocity, m_initialLinearVelocity);
    Copy3(m_angularVelocity, m_initialAngularVelocity);
}

void TGeometry::GetInitialState(double* position, t_quaternion* q, double* linear,
                                double* angular) const
{
    if (position)
        m_initialGeo.GetPositionArray(position);
    if (q)
        *q = m_initialGeo.orientation;
    if (linear)
        Copy3(linear, m_initialLinearVelocity);
    if (angular)
        Copy3(angular, m_initialAngularVelocity);
}

// The reverse of RestoreInitialState: the present pose and velocities become the start. Time,
// frame and trajectory stay, and added forces not yet taken are dropped.
void TGeometry::StoreInitialState()
{
    m_initialGeo.position = m_geo.position;
    m_initialGeo.orientation = m_geo.orientation;
    Copy3(m_initialLinearVelocity, m_linearVelocity);
    Copy3(m_initialAngularVelocity, m_angularVelocity);
    Zero3(m_addedForce);
    Zero3(m_addedTorque);
}

// A null argument keeps that part of the initial state. The call ends in Reset, which is virtual,
// so the current state, the time and the record start over in the way the derived class does it.
void TGeometry::SetInitialState(const double* position, const t_quaternion* q,
                                const double* linear, const double* angular)
{
    if (position)
        m_initialGeo.SetPositionArray(position);
    if (q)
        m_initialGeo.orientation = *q;
    if (linear)
        Copy3(m_initialLinearVelocity, linear);
    if (angular)
        Copy3(m_initialAngularVelocity, angular);
    Zero3(m_addedForce);
    Zero3(m_addedTorque);
    Reset();
}

int TGeometry::RecordFrame(int frame)
{
    if (!m_saveTrajectory)
        return 0;
    // Frame 0 starts a new record from the initial state, whatever the time; a record
    // that begins later (the first step's result is frame 1) starts from it too.
    if (frame == 0)
        m_trajectory.Clear();
    // When the first call comes with frame 1, two entries are added, the initial state at time 0
    // and then the current pose, so that entry numbers and frame numbers agree.
    if (m_trajectory.GetFrameCount() == 0)
        m_trajectory.AddFrame(&m_initialGeo.position.x, &m_initialGeo.orientation, m_initialLinearVelocity,
                              m_initialAngularVelocity, 0.0, 0);
    if (frame == 0)
        return m_trajectory.GetFrameCount();
    return m_trajectory.AddFrame(&m_geo.position.x, &m_geo.orientation, m_linearVelocity, m_angularVelocity,
                                 m_time, frame);
}

int TGeometry::RecordPlacedFrame(double time, int frame)
{
    if (!m_saveTrajectory || frame < 0)
        return 0;
    const int n = m_trajectory.GetFrameCount();
    // With the last entry at time 2.0, a time of 1.5 is refused and changes nothing, 2.0
    // overwrites that entry and 2.5 goes on to RecordFrame. An empty record counts as -1, which is
    // before every time from 0 on.
    const double last = n > 0 ? m_trajectory.GetTime(n - 1) : -1.0;
    if (last > time)
        return n;
    m_time = time;
    m_frame = frame;
    // An exact comparison: the entry is replaced only when the very same time comes again, as when
    // an object is placed twice without a step in between.
    if (last == time)
    {
        m_trajectory.SetFrame(&m_geo.position.x, &m_geo.orientation, m_linearVelocity, m_angularVelocity, time,
                              n - 1);
        return n;
    }
    // Frame 0 of a placed object is where it was placed, not its initial state.
    if (n == 0 && frame == 0)
        return m_trajectory.AddFrame(&m_geo.position.x, &m_geo.orientation, m_linearVelocity, m_angularVelocity,
                                     time, 0);
    return RecordFrame(frame);
}

// Moves nothing itself. The pose set before the call is recorded, and the time has to be stamped
// first because RecordFrame reads m_time.
int TGeometry::Step(double time, int frame)
{
    m_time = time;
    m_frame = frame;
    return RecordFrame(frame);
}

int TGeometry::SetPoseAtWXYZ(double time, int frame, const double* position, const double* wxyz)
{
    if (!wxyz)
        return SetPoseAt(time, frame, position, nullptr);
    t_quaternion q(wxyz);
    return SetPoseAt(time, frame, position, &q);
}

int TGeometry::SetPoseAt(double time, int frame, const double* position, const t_quaternion* q)
{
    m_time = time;
    m_frame = frame;
    // An anchored object keeps its pose but is still stamped and recorded, so its record does not
    // fall behind in frames. The quaternion is stored as given; the getters normalise it.
    if (!m_anchored)
    {
        if (position)
            m_geo.position.Set(position[0], position[1], position[2]);
        if (q)
            m_geo.orientation = *q;
    }
    return RecordFrame(frame);
}

bool TGeometry::GoToFrame(double time, int frame)
{
    if (frame >= 0 && frame < m_trajectory.GetFrameCount())
    {
        double p[3];
        t_quaternion q;
        // GetPose returns the time of the entry, or a negative value when it has none. Time 0 is
        // valid, hence the >= 0.
        const double recorded = m_trajectory.GetPose(p, &q, frame);
        if (recorded >= 0.0)
        {
            SetPositionArray(p);
            SetQuaternion(&q);
            double v[3], w[3];
            // Without recorded velocities the current ones stay, while the pose is replayed all
            // the same.
            if (m_trajectory.GetVelocities(v, w, frame) >= 0.0)
            {
                Copy3(m_linearVelocity, v);
                Copy3(m_angularVelocity, w);
            }
            // The time comes from the record, not from the argument, so pose and time belong
            // together.
            m_frame = frame;
            m_time = recorded;
            return true;
        }
    }
    // Nothing recorded: only time and frame are stamped and the pose stays. The false tells a
    // caller that it has to find the pose in another way.
    m_frame = frame;
    m_time = time;
    return false;
}

// ---------------------------------------------------------------------------
// Coords

int TGeometry::GetCoordCount() const { return static_cast<int>(m_coords.size()); }

std::uint64_t TGeometry::GetFrameEditClock() { return g_frameEditClock.load(); }

void TGeometry::NoteFrameEdit()
{
    // fetch_add returns the value before the addition, so `now` is the number of this edit alone,
    // even when other threads edit at the same moment. An object whose first edit was number 7 and
    // which has seen three edits holds 7 in m_firstFrameEdit and 3 in m_frameEdits.
    const std::uint64_t now = g_frameEditClock.fetch_add(1) + 1;
    if (m_frameEdits++ == 0)
        m_firstFrameEdit = now;
}

int TGeometry::AddCoord(TCoord* coord)
{
    if (!coord)
        return -1;
    // The geometry takes over the frame and gives it the next id, whatever id it carried. Removing
    // a frame does not lower the counter: after ids 0, 1, 2 and the removal of 2 the next frame
    // gets 3.
    coord->SetId(m_nextCoordId++);
    NoteFrameEdit();
    m_coords.push_back(coord);
    coord->SetDefaultName();
    return coord->GetId();
}

int TGeometry::AddCoordKeepingId(TCoord* coord)
{
    if (!coord)
        return -1;
    const int stored = coord->GetId();
    // Every frame held has an id below m_nextCoordId (both adds keep it so): a reader
    // adding frames in stored order looks none up.
    if (stored < 0 || (stored < m_nextCoordId && GetCoordById(stored)))
        return AddCoord(coord);
    NoteFrameEdit();
    m_coords.push_back(coord);
    // Keeps the counter above every id held. A stored id of 7 that arrives after 0 and 1 moves it
    // from 2 to 8, so a later AddCoord cannot hand out 7 again.
    m_nextCoordId = std::max(m_nextCoordId, stored + 1);
    coord->SetDefaultName();
    return stored;
}

int TGeometry::AddNewCoordXYZ(double x, double y, double z, double rx, double ry, double rz)
{
    const double p[3] = {x, y, z};
    const double a[3] = {rx, ry, rz};
    return AddNewCoord(p, a);
}

int TGeometry::AddNewCoord(const double* position, const double* angles)
{
    // A null `angles` is passed on as null, not as three zeros, and leaves the choice of
    // orientation to TCoord.
    Vector3 v;
    if (angles)
        v.Set(angles[0], angles[1], angles[2]);
    return AddCoord(new TCoord(this, position, angles ? &v : static_cast<const Vector3*>(nullptr),
                               kDefaultCoordLength));
}

bool TGeometry::RemoveCoordAt(int index)
{
    if (index < 0 || index >= GetCoordCount())
        return false;
    // Pointers to the frame are invalid after this. The frames behind it move down one index but
    // keep their ids, so index and id no longer agree for them and GetCoordById finds them by
    // halving.
    NoteFrameEdit();
    delete m_coords[static_cast<size_t>(index)];
    m_coords.erase(m_coords.begin() + index);
    return true;
}

bool TGeometry::RemoveCoord(TCoord* coord)
{
    const int i = GetCoordIndex(coord);
    return i >= 0 && RemoveCoordAt(i);
}

TCoord* TGeometry::GetCoordById(int id) const
{
    // Ids are handed out in increasing order and frames kept in the order added, so
    // the frame is most often at its id's place, or found by halving; a frame whose
    // id was set out of order is still found by the walk. A reader that looks up
    // every frame of a solid with 10^5 of them would otherwise take minutes.
    const size_t n = m_coords.size();
    if (id >= 0 && static_cast<size_t>(id) < n && m_coords[static_cast<size_t>(id)]->GetId() == id)
        return m_coords[static_cast<size_t>(id)];
    const auto at = std::lower_bound(m_coords.begin(), m_coords.end(), id,
                                     [](const TCoord* c, int value) { return c->GetId() < value; });
    if (at != m_coords.end() && (*at)->GetId() == id)
        return *at;
    for (TCoord* c : m_coords)
        if (c->GetId() == id)
            return c;
    return nullptr;
}

TCoord* TGeometry::GetCoord(int index) const { return object_list::At(m_coords, index); }

int TGeometry::GetCoordIndex(const TCoord* coord) const { return object_list::IndexOf(m_coords, coord); }

// ---------------------------------------------------------------------------
// Shape and size

int TGeometry::GetShapeType() const { return m_shapeType; }

void TGeometry::SetShapeType(int kind)
{
    // The mesh kind is refused without a message while no mesh is held, and the present kind
    // stays. A mesh therefore has to be set before its kind.
    if (!(kind == SHAPE_MESH && !m_mesh))
        m_shapeType = kind;
    if (m_shapeType == SHAPE_CONVEX)
    {
        // Each call that ends with the convex kind takes a new number, also when the kind was
        // convex before. Numbers run from 0 to 89 and then start over, so with more than 90
        // polyhedra they repeat.
        m_convexId = g_convexIdCounter++;
        SetMass(GetVolume() * GetDensity());
        if (g_convexIdCounter >= kConvexTableSize)
            g_convexIdCounter = 0;
    }
}

int TGeometry::GetConvexIdCounter() { return g_convexIdCounter; }

void TGeometry::SetConvexIdCounter(int value) { g_convexIdCounter = value; }

int TGeometry::GetSize(double* out) const
{
    if (out)
        Copy3(out, m_size);
    return m_shapeType;
}

void TGeometry::SetSizeXYZ(double x, double y, double z, bool flag)
{
    const double s[3] = {x, y, z};
    SetSize(s, flag);
}

void TGeometry::SetSize(const double* size, bool /*flag*/)
{
    if (!size)
        return;
    Copy3(m_size, size);
    // Only a mesh follows a new size: it is resized and mass, centre and inertia are derived from
    // it again. For the other kinds the mass properties stay until they are set.
    if (m_mesh && m_shapeType == SHAPE_MESH)
        ApplySizeToMesh();
}

bool TGeometry::IsAnchored() const { return m_anchored; }

void TGeometry::SetAnchored(bool anchored) { m_anchored = anchored; }

// ---------------------------------------------------------------------------
// Forces

double* TGeometry::GetAddedForce(bool clear) { return TakeAdded(t_addedForce, m_addedForce, clear); }

double* TGeometry::GetForcePtr() { return m_force; }

void TGeometry::GetForce(double& x, double& y, double& z) const { GetVector3(m_force, x, y, z); }

double* TGeometry::GetAddedTorque(bool clear) { return TakeAdded(t_addedTorque, m_addedTorque, clear); }

double* TGeometry::GetTorquePtr() { return m_torque; }

void TGeometry::GetTorque(double& x, double& y, double& z) const { GetVector3(m_torque, x, y, z); }

void TGeometry::SetForceArray(const double* f) { Copy3IfGiven(m_force, f); }

void TGeometry::SetForce(double x, double y, double z) { SetVector3(m_force, x, y, z); }

void TGeometry::SetTorqueArray(const double* t) { Copy3IfGiven(m_torque, t); }

void TGeometry::SetTorque(double x, double y, double z) { SetVector3(m_torque, x, y, z); }

void TGeometry::AddForce(const double* force, const double* offset)
{
    // A force this small is dropped whole, together with the torque it would cause.
    if (!force || Norm3(force) <= kMinForceNorm)
        return;
    for (int i = 0; i < 3; ++i)
        m_addedForce[i] += force[i];
    if (offset)
    {
        // The moment offset x force, with both in the same axes. An offset of (0, 1, 0) and a
        // force of (0, 0, 10) give (10, 0, 0). AddTorque applies the small-value test again, so a
        // force that acts close to the origin may add no torque.
        const double t[3] = {offset[1] * force[2] - offset[2] * force[1],
                             offset[2] * force[0] - offset[0] * force[2],
                             offset[0] * force[1] - offset[1] * force[0]};
        AddTorque(t);
    }
}

void TGeometry::AddTorque(const double* torque)
{
    if (!torque || Norm3(torque) <= kMinForceNorm)
        return;
    for (int i = 0; i < 3; ++i)
        m_addedTorque[i] += torque[i];
}

// ---------------------------------------------------------------------------
// Mass properties

double TGeometry::GetMass() const { return m_mass; }

void TGeometry::SetMass(double m)
{
    if (m < 0.0)
        return;
    // Taken before m_mass changes, because GetVolume divides the mass by the density. The density
    // then follows at constant volume: a mass of 2 at density 1000 is a volume of 0.002, and a new
    // mass of 3 gives density 1500. A volume of 0 leaves the density as it is.
    const double volume = GetVolume();
    m_mass = m;
    if (volume != 0.0)
        m_material.SetDensity(m / volume);
}

// Uses the fixed -9.81 along z and not m_gravity, so SetGravity has no effect here: a mass of 2
// gives (0, 0, -19.62).
void TGeometry::GetWeight(double& x, double& y, double& z) const
{
    x = y = z = 0.0;
    if (m_mass != 0.0)
        z = m_mass * kDefaultGravityZ;
}

void TGeometry::GetInertiaValue(double* out6) const
{
    if (!out6)
        return;
    for (int i = 0; i < 6; ++i)
        out6[i] = m_inertia[i];
}

void TGeometry::GetInertia(double& ixx, double& iyy, double& izz, double& ixy, double& ixz,
                           double& iyz) const
{
    ixx = m_inertia[0];
    iyy = m_inertia[1];
    izz = m_inertia[2];
    ixy = m_inertia[3];
    ixz = m_inertia[4];
    iyz = m_inertia[5];
}

void TGeometry::SetPrincipalInertia(double ixx, double iyy, double izz)
{
    SetInertia(ixx, iyy, izz, 0.0, 0.0, 0.0);
}

// The order xx, yy, zz, xy, xz, yz is fixed: the keys of the model file and the properties 9 to 14
// count on the same places in m_inertia.
void TGeometry::SetInertia(double ixx, double iyy, double izz, double ixy, double ixz, double iyz)
{
    m_inertia[0] = ixx;
    m_inertia[1] = iyy;
    m_inertia[2] = izz;
    m_inertia[3] = ixy;
    m_inertia[4] = ixz;
    m_inertia[5] = iyz;
}

// No volume is stored: it follows from mass and density, and an object of mass 0 has volume 0.
// Asking may change the object, because a density that is not positive is first replaced by 1 to
// keep the division valid.
double TGeometry::GetVolume()
{
    if (m_material.GetDensity() <= 0.0)
        m_material.SetDensity(1.0);
    return m_mass / m_material.GetDensity();
}

void TGeometry::Resize(const double* /*size*/, bool /*recompute*/) {}

double TGeometry::GetDensity() const { return m_material.GetDensity(); }

void TGeometry::SetDensity(double d)
{
    // Written as a negation so that NaN is turned away as well.
    if (!(d > 0.0))
        return;
    // Taken before the density changes, or the new mass would come out equal to the old one. A
    // volume of 0.002 at a new density of 500 gives a mass of 1.
    const double volume = GetVolume();
    m_material.SetDensity(d);
    m_mass = d * volume;
}

t_material* TGeometry::GetMaterial() { return &m_material; }

void TGeometry::SetMaterial(const t_material* m) { m_material.Copy(m); }

void TGeometry::SetGravity(const double* g) { Copy3IfGiven(m_gravity, g); }

double* TGeometry::GetGravity() { return m_gravity; }

double* TGeometry::GetCenterOfMass() { return m_centerOfMass; }

// ---------------------------------------------------------------------------
// Names and bookkeeping

wxString TGeometry::GetShapeName() const { return GetSolidTypeName(m_shapeType); }

void TGeometry::SetName(const wxString& name) { m_name = name; }

// An unnamed object answers with the name of its shape, so the result does not tell whether a name
// was set.
wxString TGeometry::GetName() const { return m_name.empty() ? GetShapeName() : m_name; }

wxString TGeometry::GetAliasName() const { return m_aliasName; }

void TGeometry::SetAliasName(const wxString& name) { m_aliasName = name; }

void TGeometry::ClearBody() { m_body = nullptr; }

void* TGeometry::GetBody() const { return m_body; }

void TGeometry::SetBody(void* body) { m_body = body; }

void TGeometry::AddConstraint(TConstrain* c)
{
    // The set answers "already there?" at once: a solid may hold 10^5 joints.
    if (c && m_constraintSet.insert(c).second)
        m_constraints.push_back(c);
}

// The list keeps the order that GetConstraint counts by and the set answers membership. Both have
// to change together, or FindConstraint misses a joint that is in the list.
void TGeometry::RemoveConstraint(TConstrain* c)
{
    const int i = FindConstraint(c);
    if (i >= 0)
    {
        m_constraints.erase(m_constraints.begin() + i);
        m_constraintSet.erase(c);
    }
}

void TGeometry::ClearConstraints()
{
    m_constraints.clear();
    m_constraintSet.clear();
}

TConstrain* TGeometry::GetConstraint(int index) const { return object_list::At(m_constraints, index); }

int TGeometry::FindConstraint(const TConstrain* c) const
{
    // A joint that is not held is settled by the set; the walk below is only needed for the index.
    if (!c || m_constraintSet.count(c) == 0)
        return -1;
    for (size_t i = 0; i < m_constraints.size(); ++i)
        if (m_constraints[i] == c)
            return static_cast<int>(i);
    return -1;
}

int TGeometry::GetConstraintCount() const { return static_cast<int>(m_constraints.size()); }

bool TGeometry::IsModified() const { return m_modified; }

void TGeometry::SetModified(bool modified) { m_modified = modified; }

void TGeometry::SetAuxiliaryFlag(bool on) { m_auxiliary = on; }

bool TGeometry::GetAuxiliaryFlag() const { return m_auxiliary; }

bool TGeometry::IsAuxiliary() const { return false; }

int TGeometry::GetTrajectoryFrameCount() const { return m_trajectory.GetFrameCount(); }

int TGeometry::GetFrame() const { return DrawnCopyScope::Active() ? m_drawnPose.frame : m_frame; }

// Cuts the time to a whole number: 2.9 gives 2.
int TGeometry::GetTime() const { return static_cast<int>(m_time); }

bool TGeometry::GetCollide() const { return m_collide; }

void TGeometry::SetCollide(bool collide) { m_collide = collide; }

bool TGeometry::IsSaveTrajectory() const { return m_saveTrajectory; }

void TGeometry::SetSaveTrajectory(bool on) { m_saveTrajectory = on; }

void TGeometry::ClearTrajectory() { m_trajectory.Clear(); }

t_state_trajectory* TGeometry::GetTrajectory() { return &m_trajectory; }

void TGeometry::ResetTrajectory() { m_trajectory.Reset(); }

double TGeometry::GetLinearDamping() const { return m_linearDamping; }

void TGeometry::SetLinearDamping(double v)
{
    // A value outside 0 to 1, or NaN, is ignored and the old damping stays.
    if (v >= 0.0 && v <= 1.0)
        m_linearDamping = v;
}

double TGeometry::GetAngularDamping() const { return m_angularDamping; }

void TGeometry::SetAngularDamping(double v)
{
    if (v >= 0.0 && v <= 1.0)
        m_angularDamping = v;
}

bool TGeometry::IsUseCCD() const { return m_useCCD; }

void TGeometry::SetUseCCD(bool on) { m_useCCD = on; }

double TGeometry::GetCCDThreshold() const { return m_ccdThreshold; }

void TGeometry::SetCCDThreshold(double v) { m_ccdThreshold = v; }

double TGeometry::GetCCDRadius() const { return m_ccdRadius; }

void TGeometry::SetCCDRadius(double v) { m_ccdRadius = v; }

int TGeometry::GetGroupId() const { return m_groupId; }

void TGeometry::SetGroupId(int id) { m_groupId = id; }

void TGeometry::SetConvexId(int id) { m_convexId = id; }

int TGeometry::GetConvexId() const { return m_convexId; }

bool TGeometry::FromFile(XmlNode /*node*/) { return false; }

// ---------------------------------------------------------------------------
// Bindable properties (the index order is part of the stored model format)

namespace
{
// GetProperty and SetProperty count on this order: 0 to 6 are material values, 7 the mass, 8 the
// density, 9 to 14 the inertia and 15 and 16 the damping. An object that is not dynamic offers the
// first seven only, so these have to stay in front.
const char* const kScalarNames[17] = {
    "Static Friction", "Dynamic Friction", "Viscous Friction", "Rolling Friction",
    "Restitution", "Young Coefficient", "Poisson Coefficient", "Mass", "Density", "Ixx",
    "Iyy", "Izz", "Ixy", "Ixz", "Iyz", "Linear damping", "Angular damping"};
constexpr int kKinematicScalars = 7;
constexpr int kDynamicScalars = 17;
constexpr int kMaterialOffset = 1;  // property 0 is material value 1 (static friction)
}

int TGeometry::GetPropertyNames(wxArrayString& names) const
{
    names.Clear();
    const int n = IsDynamic() ? kDynamicScalars : kKinematicScalars;
    for (int i = 0; i < n; ++i)
        names.Add(wxGetTranslation(kScalarNames[i]));
    return n;
}

double TGeometry::GetProperty(int index) const
{
    wxArrayString names;
    // Called for its count, which depends on the object: index 7 is the mass of a dynamic object
    // and out of range for any other, where it gives 0.0.
    if (index < 0 || index >= GetPropertyNames(names))
        return 0.0;
    if (index < kKinematicScalars)
        return m_material.Get(index + kMaterialOffset);
    if (index == 7)
        return GetMass();
    if (index == 8)
        return GetDensity();
    if (index <= 14)
    {
        // The order of GetInertia matches the names from 9 on, so index 12 reads in[3], which is
        // Ixy.
        double in[6];
        GetInertia(in[0], in[1], in[2], in[3], in[4], in[5]);
        return in[index - 9];
    }
    return index == 15 ? GetLinearDamping() : GetAngularDamping();
}

bool TGeometry::SetProperty(double value, int index)
{
    wxArrayString names;
    if (index < 0 || index >= GetPropertyNames(names))
        return false;
    if (index < kKinematicScalars)
        m_material.Set(index + kMaterialOffset, value);
    else if (index == 7)
        SetMass(value);
    else if (index == 8)
        SetDensity(value);
    else if (index <= 14)
    {
        // SetInertia takes all six values, so the other five are read first and written back
        // unchanged.
        double in[6];
        GetInertia(in[0], in[1], in[2], in[3], in[4], in[5]);
        in[index - 9] = value;
        SetInertia(in[0], in[1], in[2], in[3], in[4], in[5]);
    }
    else if (index == 15)
        SetLinearDamping(value);
    else
        SetAngularDamping(value);
    m_modified = true;
    return true;
}

int TGeometry::GetBoolPropertyNames(wxArrayString& names) const
{
    names.Clear();
    // "Collide" has to stay at index 0 for every object, because the getter and setter below take
    // any other valid index as "Anchored".
    names.Add("Collide");
    if (IsDynamic())
        names.Add("Anchored");
    return static_cast<int>(names.GetCount());
}

bool TGeometry::GetBoolProperty(int index) const
{
    wxArrayString names;
    if (index < 0 || index >= GetBoolPropertyNames(names))
        return false;
    return index == 0 ? m_collide : m_anchored;
}

bool TGeometry::SetBoolProperty(bool value, int index)
{
    wxArrayString names;
    if (index < 0 || index >= GetBoolPropertyNames(names))
        return false;
    if (index == 0)
        m_collide = value;
    else
        m_anchored = value;
    m_modified = true;
    return true;
}

// ---------------------------------------------------------------------------
// Mesh

bool TGeometry::SetMesh(const shapeVP* mesh)
{
    if (!mesh)
        return false;
    DeleteMesh();
    // A record of this object alone, so a later change of size does not touch the mesh passed in.
    m_mesh = std::make_shared<shapeVP>(*mesh);
    if (!m_mesh->is_loaded())
        return false;
    ApplySizeToMesh();
    m_shapeType = SHAPE_MESH;
    return true;
}

bool TGeometry::ShareMesh(std::shared_ptr<shapeVP> mesh)
{
    if (!mesh)
        return false;
    m_mesh = std::move(mesh);
    if (!m_mesh->is_loaded())
        return false;
    m_missingMesh.reset();
    // The record's own mode: a copy keeps the source's proportions.
    m_normalizeSize = m_mesh->get_keep_ratio();
    // The record stays shared only if it already has this object's size and mode; otherwise
    // SizeMesh gives this object one of its own and leaves the other holders' as it was.
    ApplySizeToMesh();
    m_shapeType = SHAPE_MESH;
    return true;
}

bool TGeometry::LoadMeshFile(const wxString& path, int kind)
{
    // An empty path takes the mesh away and counts as success. The mesh kind cannot stay without a
    // mesh and becomes a cube.
    if (path.empty())
    {
        DeleteMesh();
        m_meshFileName.clear();
        m_shapeType = (kind == SHAPE_MESH) ? SHAPE_CUBE : kind;
        return true;
    }
    // Looked at before DeleteMesh, so a wrong path leaves the mesh held so far in place.
    if (!wxFileName::FileExists(path))
    {
        m_meshFileName.clear();
        return false;
    }
    const wxFileName source(path);
    DeleteMesh();
    // A side that was never set is 0 and cannot size a mesh, so 0.1 takes its place. This comes
    // before the lookup, which has to ask for the same size that SetMeshTargetSize gives a fresh
    // record.
    for (double& s : m_size)
        if (s <= 0.0)
            s = 0.1;
    // Another object of the model read this file at this size: its record serves.
    float target[3];
    bool uniform = false;
    MeshFormFor(nullptr, m_normalizeSize, static_cast<float>(m_size[0]), static_cast<float>(m_size[1]),
                static_cast<float>(m_size[2]), target, &uniform);
    const std::string native(path.fn_str());
    const wxString dataFolder = GetDataMeshFolder();
    const wxString userFolder = GetUserMeshFolder();
    const bool inData = !dataFolder.empty() && PathStartsWithFolder(path, dataFolder);
    const bool inUser = !inData && !userFolder.empty() && PathStartsWithFolder(path, userFolder);
    m_mesh = MeshReadBudget::FindShared(native, target, uniform, m_normalizeSize);
    // A file from outside the mesh folders was read from its copy in the user folder.
    if (!m_mesh && MeshReadBudget::Current() && !inData && !inUser && !userFolder.empty())
    {
        // A path from FindCopyTarget that exists holds the same content as the file, so a record
        // read from it serves as well.
        const wxString copy = FindCopyTarget(path, userFolder);
        if (!copy.empty() && wxFileName::FileExists(copy))
            m_mesh = MeshReadBudget::FindShared(std::string(copy.fn_str()), target, uniform, m_normalizeSize);
    }
    const bool shared = m_mesh != nullptr;
    if (!shared)
    {
        wxString why;
        m_mesh.reset(NewMeshReaderForFile(path, &why));
        if (!m_mesh)
        {
            // An unknown kind of file ends here with no mesh, since the old one is already gone.
            wxLogError("%s", why);
            m_meshFileName.clear();
            return false;
        }
        // The file is read where it is first (the readers refuse what is not a mesh
        // or is larger than the mesh size limit); only a mesh that loaded is copied.
        // The object's size is set first, so that the mesh is prepared once, at it.
        SetMeshTargetSize();
        if (!m_mesh->Load(path))
        {
            m_meshFileName.clear();
            DeleteMesh();
            return false;
        }
        // Readers that keep no path of their own (OBJ) get the one they were read from:
        // a model names the file by it, and a reload goes back to it.
        if (m_mesh->get_file_name().empty())
            m_mesh->set_file_path(path);
    }
    m_meshFileName = source.GetFullName();

    // Where the file lies decides the recorded name. A file outside both mesh
    // folders is copied into the user folder so that the model keeps working when
    // the original moves; a different file already there is never overwritten
    // and an identical one is reused.
    if (inData)
    {
        // The name is kept relative to the folder, for example "parts/a.stl", and stays the bare
        // file name when no relative path can be made.
        const wxString rel = RelativeTo(path, dataFolder);
        if (!rel.empty())
            m_meshFileName = rel;
    }
    else if (inUser)
    {
        const wxString rel = RelativeTo(path, userFolder);
        if (!rel.empty())
            m_meshFileName = rel;
    }
    else if (!userFolder.empty())
    {
        // A failed copy records nothing new: the name stays the file's own.
        const wxString copyPath = CopyIntoFolder(path, userFolder);
        if (!copyPath.empty())
        {
            m_meshFileName = copyPath;
            // A shared record was read from the same file and renamed so already.
            if (!shared)
                m_mesh->set_file_path(copyPath);
        }
    }
    m_shapeType = kind;
    // A fresh record has its size already; this call brings the mass, the centre and the inertia
    // over from it.
    ApplySizeToMesh();
    // Offered to others only now, with its path and size settled, and under the path that was
    // asked for, by which the lookup above searches.
    if (!shared)
        MeshReadBudget::Share(native, m_mesh);
    return true;
}

bool TGeometry::SetMeshData(int vertexCount, int faceCount, const char* vertices,
                            const char* faces)
{
    // Turned away before anything changes, so the present mesh survives. Text that fails to load
    // later has already cost the old mesh.
    if (vertexCount <= 0 || faceCount <= 0 || !vertices || !faces)
        return false;
    DeleteMesh();
    m_meshFileName.clear();
    // The size is given before the text is read, as for a file: the mesh is then
    // prepared once at it, not at a default size first and again from its cache.
    m_mesh = std::make_shared<shapeVP>();
    SetMeshTargetSize();
    m_mesh->from_string(vertexCount, faceCount, vertices, faces);
    if (m_mesh->is_loaded())
    {
        ApplySizeToMesh();
        m_shapeType = SHAPE_MESH;
        return true;
    }
    // The old mesh is gone and the text gave none, so the object is left without a shape.
    m_shapeType = SHAPE_NONE;
    DeleteMesh();
    return false;
}

bool TGeometry::LoadMeshFromFolders(const wxString& name)
{
    if (name.empty())
        return false;
    const wxString folders[2] = {GetDataMeshFolder(), GetUserMeshFolder()};
    for (const wxString& folder : folders)
    {
        // A relative name is looked for in the data folder first, so a file of that name there
        // hides one in the user folder. A folder that is not set is replaced by the working
        // directory. The first file found decides the result, even when it cannot be read as a
        // mesh.
        wxFileName fn(name);
        if (!fn.IsAbsolute())
            fn.MakeAbsolute(folder.empty() ? wxGetCwd() : folder);
        if (fn.FileExists())
            return LoadMeshFile(fn.GetFullPath(), SHAPE_MESH);
    }
    return false;
}

// Tries up to three sources in turn: a file of the stored name in the model folder, otherwise the
// stored path, and last the vertex text in the node. What goes wrong is gathered in `problem`. It
// is kept in a MeshReference only when no mesh came out at all, and false then means that the
// object goes on without one.
bool TGeometry::ReadMeshReference(const XmlNode& node)
{
    XmlAttributeReader in(node);
    const wxString stored = ReadTextAttr(in, "SHAPE_FILE_NAME");
    // The mesh size and mode, read once for the mesh, the object's size and the reference.
    double shapeSize[3];
    ReadShapeSizes(in, kFileDefaultShapeSize, shapeSize);
    const bool normalize = ReadBoolAttr(in, "NORMALIZE_SIZE", true);
    // Set ahead of the load, so that the mesh is prepared once at its final size. The returned
    // former values are put back when no source gives a mesh.
    const SizeAndMode bodySize = PresetMeshSize(shapeSize, normalize);
    const wxString modelFolder = dynamic_world::GetModelFolder();
    wxString candidate;
    // Only the file name of the stored path counts here: "/old/place/part.stl" is looked for as
    // "part.stl" in the model folder, so a model still finds its mesh after the folder was moved.
    if (!modelFolder.empty() && !stored.empty())
        candidate = wxFileName(modelFolder, wxFileName(stored).GetFullName()).GetFullPath();
    wxString problem;  // why no source gave the mesh
    if (!candidate.empty() && wxFileName::FileExists(candidate))
    {
        if (!LoadMeshFile(candidate, SHAPE_MESH))
            problem = wxString::Format(_("mesh file \"%s\" could not be read as a mesh"), candidate);
    }
    else if (!stored.empty())
    {
        const wxString why = DescribeUnreadableFile(stored);
        if (!why.empty())
            problem = wxString::Format(_("mesh file \"%s\": %s"), stored, why);
        else if (!LoadMeshFile(stored, SHAPE_MESH))
            problem = wxString::Format(_("mesh file \"%s\" could not be read as a mesh"), stored);
    }
    // A file that is there but cannot be read must not lose the mesh the node
    // itself carries: the embedded text is the last source in every case.
    const int nv = ReadIntAttr(in, "VERTEX_NUMBER", 0);
    const int nf = ReadIntAttr(in, "FACE_NUMBER", 0);
    const char* vertices = FindTextAttr(node, "VERTICES");
    const char* faces = FindTextAttr(node, "FACES");
    const bool hasText = nv > 0 && nf > 0 && vertices && faces;
    // Declared before SetMeshData runs, so that the reader's messages can go into the problem text
    // below.
    MeshErrorCapture textErrors(false);
    if (!m_mesh && hasText && !SetMeshData(nv, nf, vertices, faces))
    {
        // Name the count that lies: the vertex text holds three numbers a vertex.
        size_t numbers = 0;
        // Counts runs of characters between blanks. With a VERTEX_NUMBER of 4 the text should hold
        // 12 numbers; 11 put the blame on that count, while 12 lead to the general message.
        for (const char* c = vertices; *c;)
        {
            while (*c && std::isspace(static_cast<unsigned char>(*c)))
                ++c;
            if (!*c)
                break;
            ++numbers;
            while (*c && !std::isspace(static_cast<unsigned char>(*c)))
                ++c;
        }
        const wxString text =
            numbers != 3 * static_cast<size_t>(nv)
                ? wxString::Format(_("its VERTEX_NUMBER %d does not match the %zu numbers of its VERTICES "
                                     "(three a vertex)"),
                                   nv, numbers)
                : wxString::Format(_("its embedded mesh of VERTEX_NUMBER %d and FACE_NUMBER %d could not be "
                                     "read"),
                                   nv, nf) +
                      (textErrors.Text().empty() ? wxString() : " (" + textErrors.Text() + ")");
        problem = problem.empty() ? text : problem + "; " + text;
    }
    if (!m_mesh)
    {
        RestoreSize(bodySize);
        // Kept, not refused: the rest of the model stays usable, and the node's
        // mesh keys go back into the file unchanged.
        auto reference = std::make_shared<MeshReference>();
        reference->fileName = stored;
        reference->normalizeSize = normalize;
        std::copy(shapeSize, shapeSize + 3, reference->size);
        if (hasText)
        {
            reference->hasText = true;
            reference->vertexCount = nv;
            reference->faceCount = nf;
            reference->vertices = vertices;
            reference->faces = faces;
        }
        if (problem.empty())
            problem = _("it names no mesh file and holds no mesh of its own");
        reference->problem = problem;
        m_missingMesh = std::move(reference);
        // RestoreSize has just put back the former mode; the node's own belongs to the reference
        // and is set again.
        m_normalizeSize = m_missingMesh->normalizeSize;
        m_meshFileName = stored;
        return false;
    }
    m_missingMesh.reset();
    // LoadMeshFile may have recorded a relative name or that of a copy; the name from the node
    // replaces it.
    m_meshFileName = stored;
    m_normalizeSize = normalize;
    const float sx = static_cast<float>(shapeSize[0]), sy = static_cast<float>(shapeSize[1]),
                sz = static_cast<float>(shapeSize[2]);
    // A stored size with a 0 in it leaves the mesh at the size it was loaded with.
    if (sx != 0.0f && sy != 0.0f && sz != 0.0f)
    {
        SizeMesh(m_normalizeSize, sx, sy, sz);
        UpdateMassFromMesh();
    }
    return true;
}

// Needs a missing mesh: m_missingMesh is dereferenced without a test, so the caller has to look
// first. The vertex text is left out only in a snapshot whose file can be read; a saved model gets
// back whatever text its node held.
void TGeometry::WriteMissingMesh(XmlNode& node, bool snapshot) const
{
    // The keys of the node this object was read from.
    const MeshReference& r = *m_missingMesh;
    WriteBoolAttr(node, "NORMALIZE_SIZE", r.normalizeSize);
    WriteDoubleAttr(node, "SHAPE_SIZE_X", r.size[0]);
    WriteDoubleAttr(node, "SHAPE_SIZE_Y", r.size[1]);
    WriteDoubleAttr(node, "SHAPE_SIZE_Z", r.size[2]);
    if (!r.fileName.empty())
        WriteTextAttr(node, "SHAPE_FILE_NAME", r.fileName);
    if (!r.hasText || (snapshot && MeshFileReadable(r.fileName)))
        return;
    WriteIntAttr(node, "VERTEX_NUMBER", r.vertexCount);
    WriteIntAttr(node, "FACE_NUMBER", r.faceCount);
    node.AddAttribute("VERTICES", r.vertices);
    node.AddAttribute("FACES", r.faces);
}

namespace geometry_keys
{
// Entry i names m_material.values[i], so the order has to follow that of the values: density at 0,
// static friction at 1.
const char* const kMaterial[t_material::COUNT] = {
    "DENSITY", "FRICTION", "D_FRICTION", "V_FRICTION", "ROLLING_FRICTION",
    "RESTITUTION", "YOUNG", "POISSON"};
const char* const kQuaternion[4] = {"q[0]", "q[1]", "q[2]", "q[3]"};

std::string CoordNodeName(int i)
{
    // "COORD_" and the longest int take 6 + 11 = 17 characters, so 32 leave room to spare.
    char name[32];
    std::snprintf(name, sizeof name, "COORD_%d", i);
    return name;
}
}

void TGeometry::WriteInitialPose(XmlNode& node) const
{
    // The initial pose is stored and not the current one, so saving in the middle of a simulation
    // keeps the model's start.
    WriteDoubleAttr(node, "PX", m_initialGeo.position.x);
    WriteDoubleAttr(node, "PY", m_initialGeo.position.y);
    WriteDoubleAttr(node, "PZ", m_initialGeo.position.z);
    double q[4];
    m_initialGeo.orientation.GetArray(q);
    for (int i = 0; i < 4; ++i)
        WriteDoubleAttr(node, geometry_keys::kQuaternion[i], q[i]);
}

void TGeometry::WriteInitialMotionAndSize(XmlNode& node) const
{
    static const char* const kKeys[9] = {"VX", "VY", "VZ", "WX", "WY", "WZ", "DX", "DY", "DZ"};
    const double* const arrays[3] = {m_initialLinearVelocity, m_initialAngularVelocity, m_size};
    // i / 3 picks the array and i % 3 the component: i = 5 writes WZ from
    // m_initialAngularVelocity[2].
    for (int i = 0; i < 9; ++i)
        WriteDoubleAttr(node, kKeys[i], arrays[i / 3][i % 3]);
}

namespace
{
const char* const kInertiaKeys[6] = {"IXX", "IYY", "IZZ", "IXY", "IXZ", "IYZ"};
// A model file's mass and principal moments when its keys are missing.
constexpr double kFileDefaultMass = 0.1;
constexpr double kFileDefaultMoment = 0.1;
} // namespace

// The mass and the density are both written, though one follows from the other and the volume,
// because ReadMassKeys takes each from its own key.
void TGeometry::WriteMassKeys(XmlNode& node, const char* const (&centreKeys)[3]) const
{
    for (int i = 0; i < 3; ++i)
        WriteDoubleAttr(node, centreKeys[i], m_centerOfMass[i]);
    WriteDoubleAttr(node, "MASS", m_mass);
    for (int i = 0; i < 6; ++i)
        WriteDoubleAttr(node, kInertiaKeys[i], m_inertia[i]);
    for (int i = 0; i < t_material::COUNT; ++i)
        WriteDoubleAttr(node, geometry_keys::kMaterial[i], m_material.values[i]);
}

template <class In>
void TGeometry::ReadMassKeys(In& in, const char* const (&centreKeys)[3])
{
    // One key after another, in the order they are stored.
    for (int i = 0; i < 3; ++i)
        m_centerOfMass[i] = ReadDoubleAttr(in, centreKeys[i], 0.0);
    // Assigned directly and not through SetMass, which would change the density to fit; the
    // density has its own key and is read below.
    m_mass = ReadDoubleAttr(in, "MASS", kFileDefaultMass);
    for (int i = 0; i < 6; ++i)
        m_inertia[i] = ReadDoubleAttr(in, kInertiaKeys[i], i < 3 ? kFileDefaultMoment : 0.0);
    // A missing material key falls back to the value the object already has, not to a fixed
    // default.
    for (int i = 0; i < t_material::COUNT; ++i)
        m_material.values[i] =
            ReadBoundAttr(in, geometry_keys::kMaterial[i], m_material.values[i], value_bounds::OfMaterial(i));
}

// The body of the template stands in this file only, so the versions for both readers are made
// here. A further reader type needs its own line, or its callers do not link.
template void TGeometry::ReadMassKeys(XmlNode& in, const char* const (&centreKeys)[3]);
template void TGeometry::ReadMassKeys(XmlAttributeReader& in, const char* const (&centreKeys)[3]);

void TGeometry::WriteCollideAndFrames(XmlNode& node) const
{
    WriteBoolAttr(node, "COLLIDE", m_collide);
    const int coordCount = GetCoordCount();
    WriteIntAttr(node, "COORD_NUMBER", coordCount);
    for (int i = 0; i < coordCount; ++i)
    {
        // Named by the place in the list and not by the id, so the names run without gaps up to
        // COORD_NUMBER - 1, also after frames were removed.
        XmlNode child = node.AddChild(geometry_keys::CoordNodeName(i));
        if (TCoord* c = GetCoord(i))
            c->ToFile(child);
    }
}

void TGeometry::WriteMeshKeys(XmlNode& node, bool snapshot) const
{
    WriteBoolAttr(node, "NORMALIZE_SIZE", m_mesh->get_keep_ratio());
    float target[3];
    // The size comes from the mesh, in single precision, and not from m_size.
    m_mesh->get_target_size(target);
    WriteFloatAttr(node, "SHAPE_SIZE_X", target[0]);
    WriteFloatAttr(node, "SHAPE_SIZE_Y", target[1]);
    WriteFloatAttr(node, "SHAPE_SIZE_Z", target[2]);

    // inModelFolder means that the node needs no vertex text, as a file in the model folder holds
    // the mesh. copyFailed means that the text stands in for a copy that was already reported, so
    // the warning at the end stays silent.
    bool inModelFolder = false, copyFailed = false;
    const wxString name = m_mesh->get_file_name();
    if (!name.empty())
    {
        wxString stored = name;
        const wxString folder = dynamic_world::GetModelFolder();
        if (!folder.empty())
        {
            const wxString there = wxFileName(folder, wxFileName(name).GetFullName()).GetFullPath();
            // The same content is there already, so nothing is copied. The comparison is also
            // false when the source is gone, which the last branch deals with.
            if (wxFileName::FileExists(there) && FilesHaveSameContent(there, name))
                inModelFolder = true;
            else if (wxFileName::FileExists(name))
            {
                // A different file of the same name in the model folder is never
                // replaced: the copy then takes a name of its own, which the node names.
                wxString why;
                const wxString copy = CopyIntoFolder(name, folder, file_limits::kMeshBytes, &why);
                if (copy.empty())
                {
                    copyFailed = true;  // embedded below; the world tells why, once
                    dynamic_world::NoteModelFolderProblem(MeshNotCopiedText(name, folder, why));
                }
                else
                {
                    inModelFolder = true;
                    // Only a copy that had to take another name, such as "part_1.stl", is named in
                    // the node. Otherwise the source's path stays, since ReadMeshReference looks
                    // in the model folder by the file name alone.
                    if (wxFileName(copy).GetFullName() != wxFileName(name).GetFullName())
                        stored = copy;
                }
            }
            else if (wxFileName::FileExists(there))
                inModelFolder = true;  // the source is gone; the model's own copy stays
        }
        WriteTextAttr(node, "SHAPE_FILE_NAME", stored);
    }
    // A snapshot names the file when it can be read again; a mesh from vertex text
    // or from a file that is gone carries its own text, or it would not load back.
    if (inModelFolder || (snapshot && MeshFileReadable(name)))
        return;
    int nv = 0, nf = 0;
    std::string vertices, faces;
    // A mesh that gives no vertices or no faces writes neither counts nor text.
    if (!m_mesh->to_string(nv, nf, vertices, faces) || nv <= 0 || nf <= 0 || vertices.empty() || faces.empty())
        return;
    WriteIntAttr(node, "VERTEX_NUMBER", nv);
    WriteIntAttr(node, "FACE_NUMBER", nf);
    node.AddAttribute("VERTICES", vertices);
    node.AddAttribute("FACES", faces);
    // A model file that grows by a mesh's text is worth a word, once for the mesh.
    if (!snapshot && !copyFailed && m_mesh->take_report(shapeVP::Report::kWrittenAsText))
    {
        const wxString what = name.empty() || name == _("Internal")
                                  ? wxString::Format(_("of \"%s\""), GetName())
                                  : name;
        // The size is that of both texts in units of 1024 * 1024 bytes: 3145728 bytes are shown as
        // 3.0 MB.
        wxLogWarning(_("The mesh %s is written into the model file as text (%d vertices, %d faces, %.1f MB): "
                       "there is no mesh file to copy into the model folder."),
                     what, nv, nf, static_cast<double>(vertices.size() + faces.size()) / (1024.0 * 1024.0));
    }
}

wxString TGeometry::MissingMeshWarning(const wxString& what, int line) const
{
    return wxString::Format(_("%s \"%s\" at line %d: %s. It keeps its values and mesh reference, is drawn "
                              "as a box of its size and does not collide"),
                            what, GetName(), line, m_missingMesh ? m_missingMesh->problem : wxString());
}

shape3D* TGeometry::GetMesh() const { return m_mesh.get(); }

bool TGeometry::IsNormalizeSize() const { return m_normalizeSize; }

void TGeometry::SetNormalizeSize(bool on)
{
    m_normalizeSize = on;
    if (m_mesh)
    {
        // The mesh's own target goes back in under the new mode. A target of (1, 2, 3) becomes (3,
        // 3, 3) when normalising is switched on, because only z counts then; switching it off
        // keeps (3, 3, 3).
        float target[3];
        m_mesh->get_target_size(target);
        SizeMesh(on, target[0], target[1], target[2]);
        UpdateMassFromMesh();
    }
}

void TGeometry::SetMeshTargetSize()
{
    // SizeMesh takes a size <= 0 to mean "keep the target", so a side never set gets 0.1 to give
    // the mesh a definite size.
    for (double& s : m_size)
        if (s <= 0.0)
            s = 0.1;
    SizeMesh(m_normalizeSize, static_cast<float>(m_size[0]), static_cast<float>(m_size[1]),
             static_cast<float>(m_size[2]));
}

void TGeometry::MeshFormFor(const shape3D* mesh, bool normalize, float x, float y, float z, float* target,
                            bool* uniform)
{
    // What set_keep_ratio and then set_uniform_size or set_size leave: a size <= 0
    // keeps the target it replaces (1 for a record not sized yet).
    float current[3] = {1.0f, 1.0f, 1.0f};
    if (mesh)
        mesh->get_target_size(current);
    const float v[3] = {x, y, z};
    // For (1, 2, 3) the target is (3, 3, 3) when normalising and (1, 2, 3) when not. On a mesh at
    // (4, 5, 6), the sizes (1, 0, 3) without normalising give (1, 5, 3), as the 0 keeps the 5.
    for (int i = 0; i < 3; ++i)
        target[i] = normalize ? (z > 0.0f ? z : current[2]) : (v[i] > 0.0f ? v[i] : current[i]);
    *uniform = normalize;
}

void TGeometry::SizeMesh(bool normalize, float x, float y, float z)
{
    if (!m_mesh)
        return;
    // Other holders of a shared record would be resized along with this object. The record is
    // therefore compared with the form wanted and, if it differs, replaced by another before the
    // setters below run; if it agrees, they only repeat its values. A record held by this object
    // alone is changed in place.
    if (m_mesh.use_count() > 1)
    {
        float target[3], at[3];
        bool uniform = false;
        MeshFormFor(m_mesh.get(), normalize, x, y, z, target, &uniform);
        m_mesh->get_target_size(at);
        const bool same = m_mesh->get_keep_ratio() == normalize && m_mesh->get_uniform_size() == uniform &&
                          at[0] == target[0] && at[1] == target[1] && at[2] == target[2];
        if (!same)
            m_mesh = OwnMeshAt(normalize, target, uniform);
    }
    m_mesh->set_keep_ratio(normalize);
    if (normalize)
        m_mesh->set_uniform_size(z);
    else
        m_mesh->set_size(x, y, z);
}

std::shared_ptr<shapeVP> TGeometry::OwnMeshAt(bool normalize, const float* target, bool uniform) const
{
    const wxString file = m_mesh->get_file_name();
    const std::string native(file.fn_str());
    // The first of three sources: a record already held in this form costs nothing, reading the
    // file again comes next, and a copy of the present mesh is the last resort. m_mesh must be
    // set, as its name is asked for above.
    if (auto held = MeshReadBudget::FindShared(native, target, uniform, normalize))
        return held;
    if (!file.empty() && file != _("Internal") && wxFileName::FileExists(file))
    {
        std::shared_ptr<shapeVP> fresh(NewMeshReaderForFile(file, nullptr));
        if (fresh)
        {
            fresh->set_object_index(m_mesh->get_object_index());
            // Mode and size go in before Load, so the mesh is prepared once, at the size wanted.
            fresh->set_keep_ratio(normalize);
            if (normalize)
                fresh->set_uniform_size(target[2]);
            else
                fresh->set_size(target[0], target[1], target[2]);
            wxLogNull quiet;  // a file that no longer reads leaves the copy below
            if (fresh->Load(file))
            {
                // A reader that keeps no path gets the one it was read from, as in LoadMeshFile;
                // the name is needed for saving and for the next lookup.
                if (fresh->get_file_name().empty())
                    fresh->set_file_path(file);
                return fresh;
            }
        }
    }
    // Nothing to read again (vertex text, a file gone): a copy of the mesh held,
    // under its name, so that it saves the same reference.
    auto copy = std::make_shared<shapeVP>(*m_mesh);
    copy->set_file_name(file);
    return copy;
}

TGeometry::SizeAndMode TGeometry::PresetMeshSize(const double* shapeSize, bool normalize)
{
    const SizeAndMode before{{m_size[0], m_size[1], m_size[2]}, m_normalizeSize};
    // Gathered in a local array, so that one size that is not above 0, or NaN, leaves m_size and
    // the mode untouched: all three are taken or none. The former values are returned in both
    // cases, so RestoreSize can be called without asking which it was.
    double size[3];
    for (int i = 0; i < 3; ++i)
    {
        // The mesh takes the size in single precision; the size stored beside it is
        // kept as typed when it is the same float.
        size[i] = SameFloat(m_size[i], shapeSize[i]) ? m_size[i] : shapeSize[i];
        if (!(size[i] > 0.0))
            return before;
    }
    std::copy(size, size + 3, m_size);
    m_normalizeSize = normalize;
    return before;
}

void TGeometry::RestoreSize(const SizeAndMode& before)
{
    std::copy(before.size, before.size + 3, m_size);
    m_normalizeSize = before.normalize;
}

void TGeometry::ApplySizeToMesh()
{
    if (!m_mesh)
        return;
    // The size has to come first, because the mass properties are read from the mesh as it is
    // then.
    SetMeshTargetSize();
    UpdateMassFromMesh();
}

void TGeometry::UpdateMassFromMesh()
{
    if (!m_mesh)
        return;
    // m_size follows the mesh: when normalising, a size of (1, 2, 3) has led to a target of (3, 3,
    // 3) and is replaced by it.
    float target[3];
    m_mesh->get_target_size(target);
    // The target is the size as a float: a size that only became it stays as typed
    // (2.4, not 2.400000011920929).
    for (int i = 0; i < 3; ++i)
        if (!SameFloat(m_size[i], target[i]))
            m_size[i] = target[i];
    shapeVP* vp = m_mesh.get();
    if (!vp)
        return;
    double mass = m_mass;
    double centre[3] = {m_centerOfMass[0], m_centerOfMass[1], m_centerOfMass[2]};
    // The six stored values spread over a full 3 x 3 matrix, with xy at 1 and 3, xz at 2 and 6,
    // and yz at 5 and 7. Mass, centre and tensor start from the present values, so whatever
    // get_mass_info leaves alone stays as it was.
    double tensor[9];
    tensor[0] = m_inertia[0];
    tensor[4] = m_inertia[1];
    tensor[8] = m_inertia[2];
    tensor[1] = tensor[3] = m_inertia[3];
    tensor[2] = tensor[6] = m_inertia[4];
    tensor[5] = tensor[7] = m_inertia[5];
    vp->get_mass_info(GetDensity(), &mass, centre, tensor);
    m_mass = mass;
    // Only the diagonal and the upper half are read back, which suffices for a symmetric tensor.
    SetInertia(tensor[0], tensor[4], tensor[8], tensor[1], tensor[2], tensor[5]);
    Copy3(m_centerOfMass, centre);
}

wxString TGeometry::GetMeshFileName() const
{
    // Answers with the name the mesh record carries and not with m_meshFileName, which may be
    // relative to a mesh folder. Without a mesh the result is empty, even if a reference to a
    // missing one is kept.
    return m_mesh ? m_mesh->get_file_name() : wxString();
}

wxString TGeometry::GetMeshFileFilter() const { return MeshFilePatterns(); }
