/*
 * Moves a geometry along six optional formulas, three for position and three for angles, or by
 * poses handed in from outside, and keeps its shape, mass properties and XML node. Step is the
 * centre: it replays a recorded frame, holds a pose set from outside, or evaluates the formulas,
 * derives velocities from the pose change and records the result. Constructors, the file reader
 * and the formula setters end in Step, so pose, velocities and trajectory stay in line. Mass
 * follows from volume and density, and inertia is worked out after it. Reset and ClearMotion go
 * back to the stored initial pose.
 */
#include "objects/dvUserGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>

#include <wx/filename.h>

#include "GLCanvas/convex_table.h"
#include "dvAppGlobals.h"
#include "dyna_system/dyna_world.h"
#include "math/formula.h"
#include "math/mass_formulas.h"
#include "math/math_constants.h"
#include "math/num_text.h"
#include "objects/dvCoord.h"
#include "objects/dvFileUtil.h"
#include "objects/dvNodeIO.h"
#include "objects/dvValueLimits.h"
#include "shape/shape_3d.h"

namespace
{
// A kinematic geometry's centre of mass in its GEO node.
const char* const kGeometryCentreKeys[3] = {"COM_x", "COM_y", "COM_z"};
constexpr double kFileDefaultShapeSize = 1.0;
// CONVEX_ID values a geometry may hold; others fall back to 0.
constexpr int kMaxConvexId = 99;
// Orientations closer than this, component by component, count as unchanged: the
// velocity rule normalises their difference, which amplifies rounding noise into a
// rotation about an arbitrary axis.
constexpr double kSameOrientation = 1e-12;
// The order is that of m_formula: slots 0 to 2 are the position, 3 to 5 the rotation. FromFile and
// ToFile use the same index for key and slot, so the two must change together.
const char* const kFormulaKeys[6] = {"FORMULA_PX", "FORMULA_PY", "FORMULA_PZ",
                                     "FORMULA_RX", "FORMULA_RY", "FORMULA_RZ"};
// The COORD_<i> children with i below `count`, by index: a huge stored count costs
// nothing beyond the children that are there.
std::map<int, XmlNode> CoordChildren(const XmlNode& node, int count)
{
    // The map hands the children over in ascending index, whatever their order in the file. With a
    // count of 3, COORD_0 to COORD_2 are taken and COORD_3 is ignored; of two children named
    // COORD_1 the first one wins.
    std::map<int, XmlNode> out;
    for (XmlNode child : node.Children())
    {
        const std::string& name = child.GetName();
        // At least one character must follow the six of the prefix, since the number is read from
        // position 6 on.
        if (name.size() <= 6 || !XmlNamesEqual(name.substr(0, 6), "COORD_"))
            continue;
        int index = 0;
        if (ReadIntCString(name.c_str() + 6, &index) && index >= 0 && index < count &&
            !out.count(index))
            out[index] = child;
    }
    return out;
}

void SetAxis(Vector3& p, int axis, double v)
{
    (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = v;
}
} // namespace

// ---------------------------------------------------------------------------
// Construction

void TUserGeometry::Init()
{
    // Every constructor runs this first: it gives a cube of the default size with the mass and
    // moments to match, and empty formulas. It overwrites shape, size, mass and formulas, so
    // whatever a constructor takes from a source must come after it.
    m_externallyDriven = false;
    m_geoType = GEO_TYPE_USER;
    m_shapeType = SHAPE_CUBE;
    m_convexId = 0;
    m_size[0] = m_size[1] = m_size[2] = kDefaultSize;
    // The mass comes before the moments, which are computed from it.
    m_mass = ComputeBoxMass(kDefaultSize, kDefaultSize, kDefaultSize, GetDensity());
    double moments[3];
    ComputeBoxInertia(moments, m_mass, kDefaultSize, kDefaultSize, kDefaultSize);
    TGeometry::SetInertia(moments[0], moments[1], moments[2], 0.0, 0.0, 0.0);
    for (wxString& f : m_formula)
        f.clear();
    ApplySaveTrajectorySetting();
}

// Turning the setting off only clears the flag. The recorded states stay in m_trajectory, but
// HasRecordedFrame then reports none of them.
void TUserGeometry::ApplySaveTrajectorySetting()
{
    m_saveTrajectory = GetSaveSolidTrajectory();
    // The room is reserved once: reserving again would drop the recorded states.
    if (m_saveTrajectory && m_trajectory.GetCapacity() != kTrajectoryCapacity)
        m_trajectory.SetCapacity(kTrajectoryCapacity);
}

TUserGeometry::TUserGeometry()
{
    Init();
    Step(0.0, 0);
}

// The formulas and the pose are copied after Init, which would clear the formulas. SetInitialState
// drops the frame recorded by the first Step, and the last Step places the object anew with the
// copied formulas in force. A null source leaves the default cube.
TUserGeometry::TUserGeometry(const TUserGeometry* source) : TGeometry(source)
{
    Init();
    Step(0.0, 0);
    if (!source)
        return;
    TakeShapeOf(source);
    for (int i = 0; i < 6; ++i)
        m_formula[i] = source->m_formula[i];
    m_geo.position = source->m_geo.position;
    m_geo.orientation = source->m_geo.orientation;
    const double p[3] = {m_geo.position.x, m_geo.position.y, m_geo.position.z};
    const t_quaternion q = m_geo.orientation;
    SetInitialState(p, &q, nullptr, nullptr);
    Step(0.0, 0);
}

TUserGeometry::TUserGeometry(const double* position, const double* angles, const double* size)
{
    Init();
    Step(0.0, 0);
    TakeGivenPose(position, angles, size);
    Step(0.0, 0);
}

// Each null argument leaves that part as it is. The angles are in radians, as SetRotation takes
// them. The resulting pose becomes the initial one, to which Reset returns.
void TUserGeometry::TakeGivenPose(const double* position, const double* angles, const double* size)
{
    if (position)
        SetPositionArray(position);
    if (angles)
        SetRotation(angles[0], angles[1], angles[2]);
    if (size)
        for (int i = 0; i < 3; ++i)
            m_size[i] = size[i];
    const double p[3] = {m_geo.position.x, m_geo.position.y, m_geo.position.z};
    const t_quaternion q = m_geo.orientation;
    SetInitialState(p, &q, nullptr, nullptr);
}

void TUserGeometry::TakeRecordPose(const t_shape_copy& record)
{
    TakeRecord(record);
    const double p[3] = {m_geo.position.x, m_geo.position.y, m_geo.position.z};
    const t_quaternion q = m_geo.orientation;
    SetInitialState(p, &q, nullptr, nullptr);
}

// FromFile does its own final Step, so none follows here. An empty node leaves the default cube.
TUserGeometry::TUserGeometry(XmlNode node)
{
    Init();
    Step(0.0, 0);
    FromFile(node);
}

TUserGeometry::TUserGeometry(const t_shape_copy& record)
{
    Init();
    Step(0.0, 0);
    TakeRecordPose(record);
    Step(0.0, 0);
}

TUserGeometry::~TUserGeometry()
{
    m_trajectory.Clear();
    for (wxString& f : m_formula)
        f.clear();
}

void TUserGeometry::TakeShapeOf(const TUserGeometry* source)
{
    if (!source)
        return;
    m_mass = source->m_mass;
    TGeometry::SetInertia(source->m_inertia[0], source->m_inertia[1], source->m_inertia[2],
                          m_inertia[3], m_inertia[4], m_inertia[5]);
    for (int i = 0; i < 3; ++i)
        m_size[i] = source->m_size[i];
    if (source->m_shapeType == SHAPE_MESH)
    {
        m_normalizeSize = source->m_normalizeSize;
        // The copy shares the source's mesh; it takes its own only when resized.
        if (source->m_mesh && ShareMesh(source->m_mesh))
            m_meshFileName = source->m_meshFileName;
        else if (source->HasMissingMesh())
        {
            // The copy keeps the reference a mesh that could not be read left.
            m_missingMesh = source->m_missingMesh;
            m_meshFileName = source->m_meshFileName;
            // With no mesh to share, the kind has to be set by hand; otherwise the copy would stay
            // the cube that Init made.
            m_shapeType = SHAPE_MESH;
        }
    }
    else
    {
        m_shapeType = source->m_shapeType;
        if (m_shapeType == SHAPE_CONVEX)
            m_convexId = source->m_convexId;
    }
}

// Mass and inertia are taken from the record as they stand, not recomputed from size and density.
// For a mesh the sources are tried in order: the mesh the record holds, then its file if that
// still exists, then the reference to a mesh that could not be read. The empty statements are
// deliberate, as the work is done in the conditions. If all three fail, the kind stays what it
// was.
void TUserGeometry::TakeRecord(const t_shape_copy& record)
{
    t_quaternion q(record.orientation);
    m_geo.orientation = q;
    SetPositionArray(record.position);
    for (int i = 0; i < 3; ++i)
    {
        m_size[i] = record.size[i];
        m_centerOfMass[i] = record.centerOfMass[i];
    }
    TGeometry::SetInertia(record.inertia[0], record.inertia[1], record.inertia[2],
                          record.inertia[3], record.inertia[4], record.inertia[5]);
    m_mass = record.mass;
    // The clipboard carries the material too: a pasted geometry keeps it.
    m_material = record.material;
    if (record.kind != SHAPE_MESH)
        m_shapeType = record.kind;
    else if (record.mesh && ShareMesh(record.mesh))
        ;
    else if (!record.meshFileName.empty() && wxFileName::FileExists(record.meshFileName) &&
             LoadMeshFile(record.meshFileName, SHAPE_MESH))
        ;
    else if (record.missingMesh)
    {
        // A geometry whose mesh could not be read pastes as the same placeholder.
        m_missingMesh = record.missingMesh;
        m_normalizeSize = m_missingMesh->normalizeSize;
        m_meshFileName = m_missingMesh->fileName;
        m_shapeType = SHAPE_MESH;
    }
    if (record.kind == SHAPE_CONVEX && record.convexId >= 0)
        m_convexId = record.convexId;
}

// ---------------------------------------------------------------------------
// Update and pose

bool TUserGeometry::HasRecordedFrame(int frame) const
{
    // A single recorded frame does not count as a recording, so frame 0 on its own is worked out
    // again and not replayed. With five frames recorded, 0 to 4 qualify.
    const int n = m_trajectory.GetFrameCount();
    return m_saveTrajectory && n > 1 && frame >= 0 && frame < n;
}

// Unlike Step and GoToFrame, which keep the caller's time, this takes the time stored with the
// frame. The first read is there to get that time; a negative value means the frame could not be
// read, and nothing is changed.
bool TUserGeometry::TakeRecordedFrame(int frame)
{
    double p[3];
    t_quaternion q;
    const double recorded = m_trajectory.GetPose(p, &q, frame);
    if (recorded < 0.0)
        return false;
    PutRecordedFrame(frame);
    m_time = recorded;
    m_frame = frame;
    return true;
}

// Puts back pose and velocities but leaves m_time and m_frame to the caller. If the velocities
// cannot be read, the present ones stay and the call still succeeds.
bool TUserGeometry::PutRecordedFrame(int frame)
{
    double p[3];
    t_quaternion q;
    if (m_trajectory.GetPose(p, &q, frame) < 0.0)
        return false;
    SetPositionArray(p);
    SetQuaternion(&q);
    double v[3], w[3];
    if (m_trajectory.GetVelocities(v, w, frame) >= 0.0)
    {
        SetLinearVelocityArray(v);
        SetAngularVelocityArray(w);
    }
    return true;
}

// Works on the pose passed in and not on m_geo, so that Step can apply it and PoseAhead can only
// look. A formula that is empty or fails leaves its axis as it was. The result is true once any
// formula gave a value, even one equal to the old.
bool TUserGeometry::FormulaPose(double time, int frame, Vector3& position, t_quaternion& orientation) const
{
    bool changed = false;
    for (int axis = 0; axis < 3; ++axis)
    {
        double v = 0.0;
        if (!m_formula[axis].empty() && EvaluateFormula(frame, time, m_formula[axis], &v))
        {
            SetAxis(position, axis, v);
            changed = true;
        }
    }
    if (!m_formula[3].empty() || !m_formula[4].empty() || !m_formula[5].empty())
    {
        // The angles without a formula are those of the orientation held.
        t_quaternion held(orientation); // GetEulerAngles normalises its object
        t_vector3 angles;
        held.GetEulerAngles(angles);
        double a[3];
        angles.Get(a[0], a[1], a[2]);
        for (int axis = 0; axis < 3; ++axis)
        {
            double v = 0.0;
            if (!m_formula[3 + axis].empty() &&
                EvaluateFormula(frame, time, m_formula[3 + axis], &v))
            {
                // Rotation formulas give degrees, while the Euler angles of the quaternion are in
                // radians: a formula value of 90 is stored as 1.5708.
                a[axis] = v * kDegToRad;
                changed = true;
            }
        }
        // The three angles are put together even if just one has a formula, since a quaternion
        // cannot be changed one angle at a time. If no formula could be evaluated, this gives back
        // the held orientation, up to rounding.
        t_quaternion q;
        q.FromEulerAngles(a[0], a[1], a[2]);
        orientation = q.Normalized();
    }
    return changed;
}

// Three cases in order: replay, hold, compute. With ten frames recorded, 0 to 9, a step to frame 4
// puts that frame back, while a step to 9 goes on to the other two. PoseAhead repeats the replay
// test and must be kept equal to it.
int TUserGeometry::Step(double time, int frame)
{
    // The last recorded frame is the one a step starts from: the world records it
    // after the step before, and a driver (a script, a slider) may have moved the
    // object since, so it is not put back.
    if (frame < m_trajectory.GetFrameCount() - 1 && HasRecordedFrame(frame) && PutRecordedFrame(frame))
    {
        m_time = time;
        m_frame = frame;
        return m_trajectory.GetFrameCount();
    }
    // A pose set from outside holds until the next one: every frame records it, so the
    // records stay one per frame (its own time is that of the pose, which the next
    // pose's velocity is taken over).
    if (m_externallyDriven)
        return m_saveTrajectory ? m_trajectory.AddFrame(&m_geo.position.x, &m_geo.orientation, m_linearVelocity,
                                                        m_angularVelocity, time, frame)
                                : m_trajectory.GetFrameCount();

    // The pose before the formulas is kept because FormulaPose overwrites m_geo, and the
    // velocities are the difference of the two poses over the time passed.
    const Vector3 p0 = m_geo.position;
    const t_quaternion q0 = m_geo.orientation;
    const bool changed = FormulaPose(time, frame, m_geo.position, m_geo.orientation);
    const double dt = time - m_time;
    // When the time has not advanced the velocities are kept. That is the case when a formula
    // setter steps again at the held time: the jump of the pose then does not show up as a speed.
    if (changed && dt > 0.0)
        DerivePoseVelocities(p0, q0, dt);
    m_time = time;
    m_frame = frame;
    // Frame 0 holds where the formulas put the object at time 0, as drawn, which
    // need not be its initial pose.
    return frame == 0 ? RecordPlacedFrame(time, 0) : RecordFrame(frame);
}

// Differs from Step in the last recorded frame: with ten frames, frame 9 is put back here and
// computed there. A frame with no record falls through to Step, and both paths return true.
bool TUserGeometry::GoToFrame(double time, int frame)
{
    // A frame on show is the one recorded, the last one too (a step from it keeps
    // what a driver did since, a seek does not).
    if (HasRecordedFrame(frame) && PutRecordedFrame(frame))
    {
        m_time = time;
        m_frame = frame;
        return true;
    }
    Step(time, frame);
    return true;
}

// The driven flag goes first, or the Step behind GoToFrame would hold the pose and skip the
// formulas. The time is zeroed before that call, so a Step from here sees no time pass and derives
// no velocity. The initial pose is put back before it too, for the axes without a formula.
void TUserGeometry::Reset()
{
    m_externallyDriven = false;
    m_time = 0.0;
    m_frame = 0;
    for (int i = 0; i < 3; ++i)
    {
        m_addedForce[i] = m_addedTorque[i] = 0.0;
        m_linearVelocity[i] = m_angularVelocity[i] = 0.0;
        m_initialLinearVelocity[i] = m_initialAngularVelocity[i] = 0.0;
    }
    RestoreInitialPose();
    GoToFrame(0.0, 0);
    // Comes last because GoToFrame may still read frame 0 from the records.
    if (m_saveTrajectory)
        ResetTrajectory();
}

// The recorded frames belong to a run from the old initial state, so they go before the new one is
// set.
void TUserGeometry::SetInitialState(const double* position, const t_quaternion* q,
                                    const double* linear, const double* angular)
{
    m_trajectory.Clear();
    TGeometry::SetInitialState(position, q, linear, angular);
}

void TUserGeometry::RestoreInitialPose()
{
    m_geo.position = m_initialGeo.position;
    m_geo.orientation = m_initialGeo.orientation;
}

// Unlike Reset, this evaluates no formula and leaves the driven flag alone. The object ends at its
// initial pose, not where the formulas would put it at time 0.
void TUserGeometry::ClearMotion()
{
    RestoreInitialPose();
    m_time = 0.0;
    m_frame = 0;
    ResetTrajectory();
    for (int i = 0; i < 3; ++i)
    {
        m_addedForce[i] = m_addedTorque[i] = 0.0;
        m_linearVelocity[i] = m_angularVelocity[i] = 0.0;
        m_initialLinearVelocity[i] = m_initialAngularVelocity[i] = 0.0;
    }
}

void TUserGeometry::ComputePoseVelocities(const Vector3& p0, const t_quaternion& q0,
                                          const Vector3& p1, const t_quaternion& q1, double dt,
                                          double* linear, double* angular)
{
    // Written as a negation so that a NaN interval is turned away along with zero and negative
    // ones. The output arrays are then left untouched.
    if (!(dt > 0.0))
        return;
    if (linear)
    {
        // Plain difference quotient: x going from 1 to 3 in 0.5 s gives 4.
        linear[0] = (p1.x - p0.x) / dt;
        linear[1] = (p1.y - p0.y) / dt;
        linear[2] = (p1.z - p0.z) / dt;
    }
    if (!angular)
        return;
    // Zeroed before the comparison, so an orientation that did not change yields zero and not the
    // rate the caller passed in.
    angular[0] = angular[1] = angular[2] = 0.0;
    const bool same = std::fabs(q1.GetW() - q0.GetW()) <= kSameOrientation &&
                      std::fabs(q1.GetX() - q0.GetX()) <= kSameOrientation &&
                      std::fabs(q1.GetY() - q0.GetY()) <= kSameOrientation &&
                      std::fabs(q1.GetZ() - q0.GetZ()) <= kSameOrientation;
    if (same)
        return;
    const t_quaternion d = q1 - q0;               // normalised difference
    // For unit quaternions a turn by angle a about a unit axis u leaves h with the scalar part
    // -sin(a/4) and the vector part cos(a/4) times u. The axis is therefore the normalised vector
    // part, and the scalar part carries the angle.
    const t_quaternion h = d * q0.Conjugate();    // normalised Hamilton product
    double axis[3] = {h.GetX(), h.GetY(), h.GetZ()};
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (length > 0.0)
        for (double& a : axis)
            a /= length;
    // The rate is 4 sin(a/4) / dt, which approaches a / dt for small turns. One degree in 0.01 s
    // gives 1.7453 rad/s, practically exact; 90 degrees in 1 s gives 1.5307 instead of 1.5708, so
    // large turns per step come out a little low.
    const double rate = -4.0 * h.GetW() / dt;
    for (int i = 0; i < 3; ++i)
        angular[i] = axis[i] * rate;
}

// Expects m_geo to hold the new pose already, with p0 and q0 the one before. The arrays start from
// the present velocities because ComputePoseVelocities leaves them alone when it has no interval
// to divide by.
void TUserGeometry::DerivePoseVelocities(const Vector3& p0, const t_quaternion& q0, double dt)
{
    double v[3] = {m_linearVelocity[0], m_linearVelocity[1], m_linearVelocity[2]};
    double w[3] = {m_angularVelocity[0], m_angularVelocity[1], m_angularVelocity[2]};
    ComputePoseVelocities(p0, q0, m_geo.position, m_geo.orientation, dt, v, w);
    SetLinearVelocityArray(v);
    SetAngularVelocityArray(w);
}

// Either pointer may be null, and that half of the pose then stays. The quaternion is in the order
// w, x, y, z. The values are checked before anything is moved, so a refused pose is never half
// applied.
bool TUserGeometry::TakeSourcePose(double time, int frame, const double* position,
                                   const double* wxyz)
{
    // A source that sends no number (NaN, infinity) or one beyond what a model holds
    // moves nothing: the engine must never take such a pose.
    const bool usable = (!position || value_limits::AllWithin(position, 3, value_limits::kMaxPosition)) &&
                        (!wxyz || value_limits::AllWithin(wxyz, 4, value_limits::kMaxQuaternion));
    if (!usable)
    {
        // Time and frame move on although the pose is refused, so the next usable pose takes its
        // velocity over the time since this call. Nothing is recorded here.
        m_time = time;
        m_frame = frame;
        return false;
    }
    const Vector3 p0 = m_geo.position;
    const t_quaternion q0 = m_geo.orientation;
    if (position)
        m_geo.position.Set(position[0], position[1], position[2]);
    if (wxyz)
        m_geo.orientation = t_quaternion(wxyz); // normalised; all zero gives the identity
    const double dt = time - m_time;
    // A second pose at the same time replaces the first but keeps the velocities, as there is no
    // interval to derive new ones from.
    if (dt > 0.0)
        DerivePoseVelocities(p0, q0, dt);
    m_time = time;
    m_frame = frame;
    if (m_saveTrajectory)
        m_trajectory.AddFrame(&m_geo.position.x, &m_geo.orientation, m_linearVelocity,
                              m_angularVelocity, m_time, frame);
    return true;
}

void TUserGeometry::SetPose(int frame, double time, double x, double y, double z, double qw,
                            double qx, double qy, double qz)
{
    const double p[3] = {x, y, z};
    const double q[4] = {qw, qx, qy, qz};
    TakeSourcePose(time, frame, p, q);
}

// The angles are in radians and passed on unconverted, unlike the degrees of the rotation
// formulas.
void TUserGeometry::SetPoseEuler(int frame, double time, double x, double y, double z,
                                 double rx, double ry, double rz)
{
    t_quaternion q;
    q.FromEulerAngles(rx, ry, rz);
    SetPose(frame, time, x, y, z, q.GetW(), q.GetX(), q.GetY(), q.GetZ());
}

// While the flag is on, Step holds the pose and the formulas are not evaluated. Reset switches it
// off again.
void TUserGeometry::SetExternallyDriven(bool on) { m_externallyDriven = on; }

// Tells where the formulas would put the object at the given time, without moving it. It returns
// false, with the outputs untouched, whenever Step would not use the formulas: a driven object, no
// formula at all, or a frame that would be replayed.
bool TUserGeometry::PoseAhead(double time, int frame, double* position, double* wxyz) const
{
    if (m_externallyDriven || !AnyFormula() ||
        (frame < m_trajectory.GetFrameCount() - 1 && HasRecordedFrame(frame)))
        return false;
    Vector3 p = m_geo.position;
    t_quaternion q = m_geo.orientation;
    FormulaPose(time, frame, p, q);
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
    q.GetArray(wxyz);
    return true;
}

// Moves the present pose only: no velocity is derived, no frame recorded and the initial pose
// stays. SetPose is the call that does the first two. The same holds for SetOrientationAngles,
// whose angles are in radians.
void TUserGeometry::SetLocation(double x, double y, double z) { m_geo.position.Set(x, y, z); }

void TUserGeometry::SetOrientationAngles(double rx, double ry, double rz)
{
    t_quaternion q;
    q.FromEulerAngles(rx, ry, rz);
    m_geo.orientation = q.Normalized();
}

// ---------------------------------------------------------------------------
// Formulas

wxString TUserGeometry::GetFormulaPX() const { return m_formula[0]; }
wxString TUserGeometry::GetFormulaPY() const { return m_formula[1]; }
wxString TUserGeometry::GetFormulaPZ() const { return m_formula[2]; }
wxString TUserGeometry::GetFormulaRX() const { return m_formula[3]; }
wxString TUserGeometry::GetFormulaRY() const { return m_formula[4]; }
wxString TUserGeometry::GetFormulaRZ() const { return m_formula[5]; }
void TUserGeometry::SetFormulaPX(const wxString& text) { SetPositionFormula(0, text); }
void TUserGeometry::SetFormulaPY(const wxString& text) { SetPositionFormula(1, text); }
void TUserGeometry::SetFormulaPZ(const wxString& text) { SetPositionFormula(2, text); }
// The axis runs from 0 to 2 here as well; SetRotationFormula adds the offset of 3 into m_formula
// itself.
void TUserGeometry::SetFormulaRX(const wxString& text) { SetRotationFormula(0, text); }
void TUserGeometry::SetFormulaRY(const wxString& text) { SetRotationFormula(1, text); }
void TUserGeometry::SetFormulaRZ(const wxString& text) { SetRotationFormula(2, text); }

// An empty result means the text was refused. The formula is tried only at the present frame and
// time, so passing says nothing about other times.
wxString TUserGeometry::CheckFormula(const wxString& text) const
{
    double v = 0.0;
    if (EvaluateFormula(m_frame, m_time, text, &v))
        return text;
    return wxString();
}

bool TUserGeometry::AnyFormula() const
{
    for (const wxString& f : m_formula)
        if (!f.empty())
            return true;
    return false;
}

// Text that amounts to a number is put into the position and removes the axis formula; text that
// evaluates as a formula is stored. Anything else returns early, leaving the earlier formula and
// the pose as they were.
void TUserGeometry::SetPositionFormula(int axis, const wxString& text)
{
    double v = 0.0;
    if (EvaluateNumberOrFormula(text, &v))
    {
        m_formula[axis].clear();
        SetAxis(m_geo.position, axis, v);
    }
    else if (!CheckFormula(text).empty())
        m_formula[axis] = text;
    else
        return;
    if (m_geoType == GEO_TYPE_USER && AnyFormula())
        ApplySaveTrajectorySetting();
    // Stepping at the held time and frame makes the change take effect now instead of at the next
    // frame.
    Step(m_time, m_frame);
}

void TUserGeometry::SetRotationFormula(int axis, const wxString& text)
{
    double a[3];
    // All three angles are read first because SetRotation sets them together. Entering 90 for axis
    // 2 changes a[2] to 1.5708 and passes the other two back as they were.
    GetRotation(a[0], a[1], a[2]);
    double v = 0.0;
    if (EvaluateNumberOrFormula(text, &v))
    {
        m_formula[3 + axis].clear();
        a[axis] = v * kDegToRad;
        SetRotation(a[0], a[1], a[2]);
    }
    else if (!CheckFormula(text).empty())
        m_formula[3 + axis] = text;
    else
        return;
    if (m_geoType == GEO_TYPE_USER && AnyFormula())
        ApplySaveTrajectorySetting();
    Step(m_time, m_frame);
}

void TUserGeometry::ClearPositionFormulas()
{
    for (int i = 0; i < 3; ++i)
        m_formula[i].clear();
}

void TUserGeometry::ClearRotationFormulas()
{
    for (int i = 3; i < 6; ++i)
        m_formula[i].clear();
}

// Only the texts are dropped; the object stays where the formulas last put it.
void TUserGeometry::ClearFormulas()
{
    ClearPositionFormulas();
    ClearRotationFormulas();
    if (m_geoType == GEO_TYPE_USER)
        ApplySaveTrajectorySetting();
}

wxString TUserGeometry::GetTypeName() const { return "Geo"; }

// ---------------------------------------------------------------------------
// Mass properties

double TUserGeometry::GetShapeVolume()
{
    // The meaning of a size depends on the kind: full edge lengths for a box, semi-axes for an
    // ellipsoid, and for a sphere the radius, read from dz alone.
    const double dx = m_size[0], dy = m_size[1], dz = m_size[2];
    switch (m_shapeType)
    {
    case SHAPE_CUBE:
    case SHAPE_BOX:
        return dx * dy * dz;
    case SHAPE_CYLINDER:
        return kPi * dx * dx * dz;
    case SHAPE_SPHERE:
        return 4.0 / 3.0 * kPi * dz * dz * dz;
    case SHAPE_ELLIPSOID:
        return 4.0 / 3.0 * kPi * dx * dy * dz;
    // Here dx is the radius and dz the whole length with both caps, so the straight part is dz - 2
    // dx. With dx = 1 and dz = 5 that part is 3 long and the volume is 3 pi + 4/3 pi, about 13.61.
    case SHAPE_CAPSULE:
        // Closed form: a density of 0 must not make it undefined.
        return kPi * dx * dx * (dz - 2.0 * dx) + 4.0 / 3.0 * kPi * dx * dx * dx;
    case SHAPE_MESH:
        if (const shapeVP* vp = m_mesh.get())
            if (vp->is_loaded())
                return vp->get_volume();
        return GetVolume();
    case SHAPE_CONVEX:
        // An id out of range is corrected in the member itself, not just for this lookup, so
        // asking for the volume can change the object.
        if (m_convexId < 0 || m_convexId > kMaxConvexId)
            m_convexId = 0;
        return GetConvexVolume(m_convexId);
    default:
        return 1.0;
    }
}

// Has to run before UpdateInertia, which reads m_mass. A box of 1 by 2 by 3 with density 2 gets
// mass 12.
void TUserGeometry::UpdateMass() { m_mass = GetShapeVolume() * GetDensity(); }

void TUserGeometry::UpdateInertia()
{
    // Box, sphere and ellipsoid moments scale with m_mass, while cylinder, capsule and mesh start
    // from the density. The mass those helpers return goes into a local and is not stored. Except
    // for a mesh, the products of inertia are passed through unchanged.
    const double m = m_mass;
    const double dx = m_size[0], dy = m_size[1], dz = m_size[2];
    double mo[3] = {m_inertia[0], m_inertia[1], m_inertia[2]};
    double mass = 0.0, centre = 0.0;
    switch (m_shapeType)
    {
    case SHAPE_CUBE:
        ComputeBoxInertia(mo, m, dz, dz, dz);
        break;
    case SHAPE_BOX:
        ComputeBoxInertia(mo, m, dx, dy, dz);
        break;
    case SHAPE_CYLINDER:
        ComputeEllipticCylinderMassProperties(dx, dy, dz, GetDensity(), &mass, &centre, &mo[0],
                                              &mo[1], &mo[2]);
        break;
    case SHAPE_SPHERE:
        // Solid sphere, with dz as the radius: mass 5 and radius 2 give 0.4 * 5 * 4 = 8 about each
        // axis.
        mo[0] = mo[1] = mo[2] = 0.4 * m * dz * dz;
        break;
    case SHAPE_ELLIPSOID:
        mo[0] = m * (dy * dy + dz * dz) / 5.0;
        mo[1] = m * (dx * dx + dz * dz) / 5.0;
        mo[2] = m * (dx * dx + dy * dy) / 5.0;
        break;
    case SHAPE_CAPSULE:
        ComputeCapsuleMassProperties(dx, dz - 2.0 * dx, GetDensity(), &mass, &centre, &mo[0],
                                     &mo[1], &mo[2]);
        break;
    case SHAPE_MESH:
    {
        shapeVP* vp = m_mesh.get();
        // Without a loaded mesh there is nothing to integrate, so the inertia and centre of mass
        // already held are kept.
        if (!vp || !vp->is_loaded())
            return;
        double tensor[9] = {};
        double c[3] = {m_centerOfMass[0], m_centerOfMass[1], m_centerOfMass[2]};
        vp->get_mass_info(GetDensity(), &mass, c, tensor);
        // The tensor is a 3 by 3 matrix in nine values: 0, 4 and 8 are the diagonal, 1, 2 and 5
        // the xy, xz and yz terms, in the order SetInertia takes them.
        TGeometry::SetInertia(tensor[0], tensor[4], tensor[8], tensor[1], tensor[2], tensor[5]);
        for (int i = 0; i < 3; ++i)
            m_centerOfMass[i] = c[i];
        return;
    }
    case SHAPE_CONVEX:
    {
        const double volume = GetVolume();
        const double r = std::cbrt(3.0 * volume / (4.0 * kPi));
        m_mass = volume * GetDensity();
        ComputeBoxInertia(mo, m_mass, r, r, r);
        break;
    }
    default:
        return;
    }
    TGeometry::SetInertia(mo[0], mo[1], mo[2], m_inertia[3], m_inertia[4], m_inertia[5]);
}

void TUserGeometry::SetDensity(double d)
{
    // A density of 0 or less (or not finite) would give a mass the engine refuses.
    if (!(d > 0.0) || !std::isfinite(d))
        return;
    m_material.SetDensity(d);
    UpdateMass();
    UpdateInertia();
}

// Setting a mass really sets the density that gives it: mass 10 on a volume of 4 makes the density
// 2.5, and SetDensity then works the mass out as 10 again and renews the inertia. A mass of 0
// leads to a density that SetDensity turns down, so the density and inertia stay.
void TUserGeometry::SetMass(double m)
{
    TGeometry::SetMass(m);
    const double volume = GetShapeVolume();
    // Without a volume the density stays as the base rule left it.
    if (m >= 0.0 && volume > 0.0 && std::isfinite(volume))
        SetDensity(m / volume);
}

// The density is kept and the mass follows the new size, which is why the size is stored first.
// Without recompute, mass and inertia are not updated here.
void TUserGeometry::Resize(const double* size, bool recompute)
{
    if (!size)
        return;
    SetSize(size, recompute);
    if (recompute)
    {
        UpdateMass();
        UpdateInertia();
    }
}

void TUserGeometry::SetInertia(double ixx, double iyy, double izz, double ixy, double ixz,
                               double iyz)
{
    TGeometry::SetInertia(ixx, iyy, izz, ixy, ixz, iyz);
}

void TUserGeometry::GetWeight(double& x, double& y, double& z) const
{
    x = y = z = 0.0;
    if (m_mass == 0.0)
        return;
    x = m_mass * m_gravity[0];
    y = m_mass * m_gravity[1];
    z = m_mass * m_gravity[2];
}

// ---------------------------------------------------------------------------
// The GEO node

bool TUserGeometry::FromFile(XmlNode node)
{
    // Done before the node is checked, so a failed read also drops the formulas held until then.
    ClearFormulas();
    if (!node)
        return false;
    m_geoType = ReadIntAttr(node, "GEO_TYPE", 0);
    m_id = ReadIntAttr(node, "ID", 0);
    m_convexId = ReadIntAttr(node, "CONVEX_ID", 0);
    // Held in a local until the end, because reading the mesh may change the kind in between.
    const int shape = ReadIntAttr(node, "SHAPE", 0);

    SetPosition(ReadDoubleAttr(node, "PX", 0.0), ReadDoubleAttr(node, "PY", 0.0),
                ReadDoubleAttr(node, "PZ", 0.0));
    double q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = ReadBoundedAttr(node, geometry_keys::kQuaternion[i], 0.0, -value_limits::kMaxQuaternion,
                               value_limits::kMaxQuaternion);
    m_geo.orientation.FromArray(q);

    SetInitialLinearVelocity(ReadDoubleAttr(node, "VX", 0.0), ReadDoubleAttr(node, "VY", 0.0),
                             ReadDoubleAttr(node, "VZ", 0.0));
    SetInitialAngularVelocity(ReadDoubleAttr(node, "WX", 0.0), ReadDoubleAttr(node, "WY", 0.0),
                              ReadDoubleAttr(node, "WZ", 0.0));

    m_size[0] = ReadDoubleAttr(node, "DX", kDefaultSize);
    m_size[1] = ReadDoubleAttr(node, "DY", kDefaultSize);
    m_size[2] = ReadDoubleAttr(node, "DZ", kDefaultSize);
    for (int i = 0; i < 6; ++i)
        m_formula[i] = ReadTextAttr(node, kFormulaKeys[i]);
    ReadMassKeys(node, kGeometryCentreKeys);
    m_collide = ReadBoolAttr(node, "COLLIDE", m_collide);

    // The frames are added by ascending index, with the ids they come with.
    for (const auto& entry : CoordChildren(node, ReadIntAttr(node, "COORD_NUMBER", 0)))
        AddCoordKeepingId(new TCoord(this, entry.second));

    // A constant rotation formula is an orientation, not a formula.
    for (int axis = 0; axis < 3; ++axis)
        if (!m_formula[3 + axis].empty())
        {
            // A copy, not a reference: SetRotationFormula clears this very slot when the text is a
            // number, and would otherwise empty its own argument. Text it refuses stays in the
            // slot as read.
            const wxString text = m_formula[3 + axis];
            SetRotationFormula(axis, text);
        }
    if (m_geoType == GEO_TYPE_USER && AnyFormula())
        ApplySaveTrajectorySetting();

    // Stored after the constant angles were put in place, so they count as part of the initial
    // orientation.
    StoreInitialState();
    Step(0.0, 0);
    ReadMesh(node, shape);
    // A mesh that could not be read keeps its kind and reference, as a solid's does.
    m_shapeType = shape;
    return true;
}

// A node of another kind can carry a mesh as well. It is read all the same, and FromFile puts the
// stated kind back afterwards.
void TUserGeometry::ReadMesh(const XmlNode& node, int shape)
{
    // A mesh without a file name may still come with its own vertex text.
    if (shape != SHAPE_MESH && ReadTextAttr(node, "SHAPE_FILE_NAME").empty() && !node.HasAttribute("VERTICES"))
        return;
    // Relies on ReadMeshReference leaving m_missingMesh set whenever it returns false.
    if (!ReadMeshReference(node))
        std::cout << "Unable to load " << m_missingMesh->fileName << std::endl;
}

bool TUserGeometry::ToFile(XmlNode node, bool snapshot)
{
    if (!node)
        return false;
    WriteIntAttr(node, "ID", m_id);
    WriteIntAttr(node, "GEO_TYPE", m_geoType);
    WriteIntAttr(node, "SHAPE", m_shapeType);
    WriteIntAttr(node, "CONVEX_ID", m_convexId);
    // The initial pose is written, not the present one, so a model saved in the middle of a run
    // starts from the same place when read back.
    WriteInitialPose(node);
    WriteInitialMotionAndSize(node);
    for (int i = 0; i < 6; ++i)
        WriteTextAttr(node, kFormulaKeys[i], m_formula[i]);
    WriteMassKeys(node, kGeometryCentreKeys);
    WriteCollideAndFrames(node);
    WriteMesh(node, snapshot);
    return true;
}

void TUserGeometry::WriteMesh(XmlNode& node, bool snapshot)
{
    if (!m_mesh)
    {
        // The reference to a mesh that could not be read is written back, so that loading and
        // saving a model does not lose it.
        if (HasMissingMesh())
            WriteMissingMesh(node, snapshot);
        return;
    }
    WriteMeshKeys(node, snapshot);
}
