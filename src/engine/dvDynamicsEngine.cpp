// The generic engine: wiring, reports, body records, time, model build and
// joint dispatch, the step frame. Parameters and tables live in
// dvEngineParameters.cpp, the force laws in dvForceLaws.cpp.
#include "engine/dvDynamicsEngine.h"

#include "math/frame_time.h"
#include "objects/dvValueLimits.h"

#include "dyna_system/dyna_world.h"
#include "engine/dvEngineRegistry.h"
#include "objects/dvConstrain.h"
#include "math/t_quaternion.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvSolidManager.h"
#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"

#include <atomic>
#include "shape/height_map_terrain.h"

#include <wx/intl.h>

#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

// Carries settings from one engine to the next: the destructor stores them and the constructor
// reads them. An engine built before the old one is destroyed therefore starts with the values
// stored earlier. The mutex keeps a reader from seeing a half-written set.
std::mutex g_savedSettingsMutex;
t_engine_saved_settings g_savedSettings = {{0.0, 0.0, -9.81}, 0.01, false};

// Message-log levels of the world.
constexpr int kLevelError = 0;
constexpr int kLevelWarning = 1;
constexpr int kLevelInformation = 2;
constexpr int kLevelDebug = 3;

} // namespace

t_engine_saved_settings GetEngineSavedSettings()
{
    std::lock_guard<std::mutex> lock(g_savedSettingsMutex);
    return g_savedSettings;
}

void SetEngineSavedSettings(const t_engine_saved_settings& settings)
{
    std::lock_guard<std::mutex> lock(g_savedSettingsMutex);
    g_savedSettings = settings;
}

// --- t_body_record ---------------------------------------------------------------

t_body_record::t_body_record(TVisibleObject* owner, unsigned char kind, void* user)
    : m_owner(owner), m_solid(nullptr), m_geometry(nullptr), m_object(nullptr), m_kind(kind), m_user(user),
      m_engine(nullptr), m_stepMark(0)
{
    if (!owner)
        return;
    // The kind decides which cast is tried, and a cast that does not fit the owner leaves its
    // pointer null. At most one of m_solid and m_geometry is set.
    if (kind == KIND_SOLID)
        m_solid = dynamic_cast<TVisibleSolid*>(owner);
    else if (kind == KIND_GEOMETRY)
        m_geometry = dynamic_cast<TVisibleGeometry*>(owner);
    if (m_solid)
    {
        m_object = m_solid;
        m_solidMaterial = m_solid->GetMaterial();
    }
    else
    {
        // For a geometry entry this is the entry itself, if it is a TGeometry at all, and not its
        // inner geometry; OwnerMaterial reaches the inner one through m_geometry.
        m_object = dynamic_cast<TGeometry*>(owner);
    }
}

TVisibleSolid* t_body_record::GetSolid() const { return m_solid; }

TVisibleGeometry* t_body_record::GetGeometry() const { return m_geometry; }

TGeometry* t_body_record::GetObject() const { return m_object; }

// Looks the material up anew at each call, in the order solid, inner geometry, plain object. An
// entry without an inner geometry gives null and does not fall back to m_object.
const t_material* t_body_record::OwnerMaterial() const
{
    if (m_solid)
        return m_solid->GetMaterial();
    if (m_geometry)
    {
        TGeometry* g = m_geometry->GetGeometry();
        return g ? g->GetMaterial() : nullptr;
    }
    return m_object ? m_object->GetMaterial() : nullptr;
}

// Copies the material by value, together with the shape type, so the kept values do not change
// when the owner's do. Without a material the old copy stays in m_keptMaterial, so
// m_keptHasMaterial has to be tested before reading it. A missing object is kept as shape type 0.
void t_body_record::KeepContactMaterial()
{
    const t_material* m = GetMaterial();
    m_kept = true;
    m_keptHasMaterial = m != nullptr;
    if (m)
        m_keptMaterial = *m;
    const TGeometry* object = GetObject();
    m_keptHasObject = object != nullptr;
    m_keptShapeType = object ? object->GetShapeType() : 0;
}

// --- construction --------------------------------------------------------------------

t_dynamics_engine::t_dynamics_engine()
{
    const t_engine_saved_settings saved = GetEngineSavedSettings();
    m_gravity.Set(saved.gravity[0], saved.gravity[1], saved.gravity[2]);
    // The comparison is false for zero, negative and NaN steps, so all of these fall back to 0.01.
    m_timeStep = saved.timeStep > 0.0 ? saved.timeStep : 0.01;
    m_collideBodyJoint = saved.collideBodyJoint;
}

t_dynamics_engine::~t_dynamics_engine()
{
    t_engine_saved_settings saved;
    saved.gravity[0] = m_gravity[0];
    saved.gravity[1] = m_gravity[1];
    saved.gravity[2] = m_gravity[2];
    saved.timeStep = m_timeStep;
    saved.collideBodyJoint = m_collideBodyJoint;
    SetEngineSavedSettings(saved);
    // Not virtual here: the implementation's part is gone already.
    t_dynamics_engine::ClearBodies();
}

// --- identity --------------------------------------------------------------------

bool t_dynamics_engine::IsReady() const { return m_isReady; }
wxString t_dynamics_engine::GetName() const { return GetEngineName(m_engineId); }
wxString t_dynamics_engine::GetShortName() const { return "NONE"; }
int t_dynamics_engine::GetEngineId() const { return m_engineId; }
void t_dynamics_engine::RebuildIfNeeded() {}

// --- world settings ----------------------------------------------------------------

void t_dynamics_engine::SetGravity(const double* g)
{
    // The three components are taken together or not at all: with a null pointer or a value
    // outside the limit the present gravity stays and nothing is reported.
    if (g && value_limits::AllWithin(g, 3, value_limits::kMaxGravity))
        m_gravity.Set(g[0], g[1], g[2]);
}

void t_dynamics_engine::SetGravityVector(const t_vector3& g) { SetGravity(g.GetData()); }
t_vector3 t_dynamics_engine::GetGravity() const { return m_gravity; }

void t_dynamics_engine::SetTimeStep(double dt)
{
    // An empty refusal text means the value is accepted. A refused step leaves the old one in
    // force without a message from here.
    if (GetParameterRefusal(3, dt).empty())
        m_timeStep = dt;
}

double t_dynamics_engine::GetTimeStep() const { return m_timeStep; }
bool t_dynamics_engine::HasDamping() const { return m_hasDamping; }
bool t_dynamics_engine::GetUseCollision() const { return m_useCollision; }
bool t_dynamics_engine::CanCollide() const { return m_canCollide; }

void t_dynamics_engine::SetUseCollision(bool use)
{
    // An engine that cannot collide ignores the request, so callers should read GetUseCollision
    // back and not assume that the flag changed.
    if (m_canCollide)
        m_useCollision = use;
}

bool t_dynamics_engine::GetCollideBodyJoint() const { return m_collideBodyJoint; }
bool t_dynamics_engine::HasContinuousCollision() const { return m_continuousCollision; }

int t_dynamics_engine::ResetBodyRecords()
{
    for (t_body_record* record : m_bodyRecords)
        if (record)
            record->ClearStepMark();
    // The result is the number of records held, whether or not their step marks were set.
    return static_cast<int>(m_bodyRecords.size());
}

// --- report flags and texts -----------------------------------------------------------

bool t_dynamics_engine::HasWarning() const { return m_warningFlag; }
bool t_dynamics_engine::HasMessage() const { return m_messageFlag; }
bool t_dynamics_engine::HasError() const { return m_errorFlag; }
wxString t_dynamics_engine::GetErrorText() const { return m_errorText; }
wxString t_dynamics_engine::GetMessageText() const { return m_messageText; }
wxString t_dynamics_engine::GetWarningText() const { return m_warningText; }

namespace
{
// Unique across engines: a world that swaps its engine never mistakes a new report for a seen one.
unsigned NextReportSerial()
{
    // The function-local static is shared by all engines in the process, and being atomic it can
    // be raised from several threads. The first serial handed out is 1, which leaves 0 free until
    // the counter wraps.
    static std::atomic<unsigned> serial{0};
    return ++serial;
}
} // namespace

// Only the latest text is held, so a second message replaces the first. The new serial lets a
// reader notice a repeated message even if its text is the same and the flag was already set.
void t_dynamics_engine::ReportMessage(const wxString& text)
{
    m_messageText = text;
    m_messageFlag = true;
    m_messageSerial = NextReportSerial();
    LogInformation(text);
}

void t_dynamics_engine::ReportWarning(const wxString& text)
{
    m_warningText = text;
    m_warningFlag = true;
    m_warningSerial = NextReportSerial();
    LogWarning(text);
}

// Unlike messages and warnings, an error takes no serial. The text outlives the flag, which Reset
// clears alone.
void t_dynamics_engine::ReportError(const wxString& text)
{
    m_errorText = text;
    m_errorFlag = true;
    LogError(text);
}

void t_dynamics_engine::ReportDebug(const wxString& text)
{
    m_debugText = text;
    m_debugFlag = true;
    if (m_world)
        m_world->AddMessage(text, kLevelDebug);
}

// The Log functions write to the world's log only: flags, texts and serials stay as they are, and
// without a world the line is dropped. Use the Report functions when the state has to be seen
// later through HasError and its like.
void t_dynamics_engine::LogError(const wxString& text)
{
    if (m_world)
        m_world->AddMessage(text, kLevelError);
}

void t_dynamics_engine::LogWarning(const wxString& text)
{
    if (m_world)
        m_world->AddMessage(text, kLevelWarning);
}

void t_dynamics_engine::LogInformation(const wxString& text)
{
    if (m_world)
        m_world->AddMessage(text, kLevelInformation);
}

// --- wiring -------------------------------------------------------------------------

void t_dynamics_engine::SetGeometryManager(TGeometryManager* list) { m_geometries = list; }
void t_dynamics_engine::SetSolidManager(TSolidManager* list) { m_solids = list; }

// The one setter here that also links back, giving the list a pointer to this engine. Null is
// accepted and then only the engine's own side is cleared.
void t_dynamics_engine::SetConstrainManager(TConstrainManager* list)
{
    m_constraints = list;
    if (list)
        list->SetEngine(this);
}

void t_dynamics_engine::SetIKManager(TIKManager* list) { m_ikChains = list; }
void t_dynamics_engine::SetWorld(dynamic_world* world) { m_world = world; }
void t_dynamics_engine::SetGround(HeightMapTerrain* terrain) { m_ground = terrain; }
HeightMapTerrain* t_dynamics_engine::GetGround() const { return m_ground; }

// --- body records -------------------------------------------------------------------

void t_dynamics_engine::AddBodyRecord(t_body_record* record)
{
    if (!record)
        return;
    // From here the engine owns the record, and ClearBodies deletes it. The back pointer is set
    // first, so a record found in the list already knows its engine.
    record->SetEngine(this);
    m_bodyRecords.push_back(record);
}

t_body_record* t_dynamics_engine::NewGeometryBodyRecord(TVisibleGeometry* entry, void* user)
{
    auto* record = new t_body_record(entry, t_body_record::KIND_GEOMETRY, user);
    AddBodyRecord(record);
    return record;
}

t_body_record* t_dynamics_engine::NewSolidBodyRecord(TVisibleSolid* solid, void* user)
{
    auto* record = new t_body_record(solid, t_body_record::KIND_SOLID, user);
    AddBodyRecord(record);
    return record;
}

void t_dynamics_engine::ClearBodies()
{
    for (t_body_record* record : m_bodyRecords)
        delete record;
    m_bodyRecords.clear();
    // The records above are deleted, but the discrete constraints are merely forgotten. They must
    // go at the same time, or BeforeStep would keep applying laws to a model that has been taken
    // down.
    m_discrete.clear();
}

// --- time -----------------------------------------------------------------------------

int t_dynamics_engine::GetStepCount() const { return m_stepCount; }

int t_dynamics_engine::GetStepIndex() const
{
    // Inside a step, the index of the step being made: each step gets its own time.
    if (m_busy)
        return m_stepCount;
    // Between steps the last completed step counts: after three steps this gives 2, while inside
    // the fourth step the branch above gives 3. Before the first step the result is held at 0
    // instead of -1.
    return m_stepCount > 0 ? m_stepCount - 1 : 0;
}

// With a step of 0.01 the first step runs at time 0 and the second at 0.01, and the time stays
// 0.01 after the second has ended, until the third begins.
double t_dynamics_engine::GetTime() const { return GetStepIndex() * m_timeStep; }

// Numbers the state of the model, not the step. With m_stepCount at 3 it is 3 while BeforeStep
// runs and 4 while AfterStep runs, and it stays 4 once the step is over, because the count has
// then caught up.
int t_dynamics_engine::GetStateFrame() const { return m_busy && m_advanced ? m_stepCount + 1 : m_stepCount; }

double t_dynamics_engine::GetStateTime() const { return frame_time::TimeOfFrame(GetStateFrame(), m_timeStep); }

// --- joints ---------------------------------------------------------------------------

void t_dynamics_engine::ReadJointParams(TConstrain*) {}
bool t_dynamics_engine::DestroyJoint(TConstrain*) { return false; }
bool t_dynamics_engine::GetSolidUpdate() const { return m_solidUpdate; }
void t_dynamics_engine::SetSolidUpdate(bool on) { m_solidUpdate = on; }

// Both hooks are masked with useScript here, so BeforeStep and AfterStep need to test just one
// flag each.
void t_dynamics_engine::SetScriptHooks(bool useScript, bool before, bool after)
{
    m_useScript = useScript;
    m_runBefore = useScript && before;
    m_runAfter = useScript && after;
}

int t_dynamics_engine::GetBaseParameterCount() const { return m_canCollide ? 6 : 4; }

// Writes to standard output and not to the world's log, and leaves the error flag alone. The
// result is false in all cases, so the default joint makers can return it directly; the log entry
// then comes from MakeAllJoints.
bool t_dynamics_engine::ReportNotImplemented(TConstrain* c)
{
    if (!c)
        return false;
    const wxString line = wxString(_("Constraint or joint : ")) + GetConstrainTypeName(c->GetType()) +
                          _(" not implemented in ") + GetShortName();
    std::printf("%s\n", static_cast<const char*>(line.utf8_str()));
    std::fflush(stdout);
    return false;
}

bool t_dynamics_engine::MakeJoint(TConstrain* c)
{
    if (!c)
        return false;
    const int kind = c->GetType();
    // Kinds with a discrete law are sorted out before the switch and get no joint maker. Their law
    // is a force computed by this class, which BeforeStep applies for the constraints in
    // m_discrete.
    if (DiscreteLawOf(kind))
        return AddDiscreteConstraint(c, kind);
    switch (kind)
    {
    case CT_BALL: return MakeBallJoint(c);
    case CT_HINGE: return MakeHingeJoint(c);
    case CT_FIXED: return MakeFixedJoint(c);
    case CT_SLIDER: return MakeSliderJoint(c);
    case CT_PISTON: return MakePistonJoint(c);
    case CT_UNIVERSAL: return MakeUniversalJoint(c);
    case CT_HINGE2: return MakeHinge2Joint(c);
    case CT_PR: return MakePRJoint(c);
    case CT_PU: return MakePUJoint(c);
    case CT_DOUBLE_BALL: return MakeDoubleBallJoint(c);
    case CT_DOUBLE_HINGE: return MakeDoubleHingeJoint(c);
    case CT_TRANSMISSION: return MakeTransmissionJoint(c);
    case CT_LINEAR_SPRING: return MakeLinearSpring(c);
    case CT_ANGULAR_SPRING: return MakeAngularSpring(c);
    case CT_ANGULAR_MOTOR: return MakeAngularMotor(c, -1);
    case CT_LINEAR_MOTOR: return MakeLinearMotor(c, -1);
    case CT_ANGULAR_MOTOR_X: return MakeAngularMotorX(c);
    case CT_ANGULAR_MOTOR_Y: return MakeAngularMotorY(c);
    case CT_ANGULAR_MOTOR_Z: return MakeAngularMotorZ(c);
    case CT_LINEAR_MOTOR_X: return MakeLinearMotorX(c);
    case CT_LINEAR_MOTOR_Y: return MakeLinearMotorY(c);
    case CT_LINEAR_MOTOR_Z: return MakeLinearMotorZ(c);
    // A kind that has neither a law nor a case ends here. When a constraint type is added, it
    // needs one of the two, or each model using it will report a failed joint.
    default:
        LogError(_("Constraint not implemented"));
        return false;
    }
}

bool t_dynamics_engine::MakeAllJoints()
{
    if (!m_constraints)
        return true;
    // A joint that fails is logged and the others are still built: one bad
    // constraint must not silently drop every joint listed after it.
    bool allMade = true;
    const int n = m_constraints->GetCount();
    for (int i = 0; i < n; ++i)
    {
        TConstrain* c = m_constraints->GetConstrain(i);
        if (c && MakeJoint(c))
            continue;
        // Reached by a null entry as well as by a refused joint; the null entry is logged with an
        // empty name. One failure is enough to make the whole result false.
        allMade = false;
        const wxString name = c ? c->GetDisplayName() : wxString();
        // The joint and why it was refused in one line (its two frames on one body...).
        LogError(wxString(_("Error making joint ")) + name + (m_errorText.empty() ? wxString() : ": " + m_errorText));
    }
    return allMade;
}

bool t_dynamics_engine::AddForceAtPos(TGeometry*, const double*, const double*) { return false; }
bool t_dynamics_engine::AddTorque(TGeometry*, const double*) { return false; }

// Takes force and point in global coordinates and hands both on in the object's own frame. The
// force is converted as a vector and the point as a position, hence the two different calls. True
// says that the arguments were usable, not that an engine acted on the force.
bool t_dynamics_engine::ApplyForce(TGeometry* object, const double* force, const double* point)
{
    if (!object || !force || !point)
        return false;
    double localForce[3];
    double localPoint[3];
    object->GlobalToLocalVector(force, localForce);
    object->GlobalToLocal(point, localPoint);
    AddForceAtPos(object, localForce, localPoint);
    return true;
}

bool t_dynamics_engine::ApplyTorque(TGeometry* object, const double* torque)
{
    if (!object || !torque)
        return false;
    // A torque has no point of application, so converting it as a vector is enough.
    double localTorque[3];
    object->GlobalToLocalVector(torque, localTorque);
    AddTorque(object, localTorque);
    return true;
}

// Bodies are made before joints, so that a joint maker can find the bodies it is to connect. The
// result speaks for the joints alone; what happened to solids, geometries and the height field is
// not part of it.
bool t_dynamics_engine::MakeModel()
{
    MakeAllSolids();
    MakeAllGeometries();
    const bool jointsMade = MakeAllJoints();
    if (m_ground && m_ground->IsCollide())
        MakeHeightfield();
    UpdateAllConstraints();
    return jointsMade;
}

bool t_dynamics_engine::MakeAllGeometries()
{
    if (!m_geometries)
        return true;
    const int n = m_geometries->GetCount();
    // Entries are passed on without a null test and the result is not looked at, so an override of
    // MakeGeometryBody has to handle a null entry and report its own failures. MakeAllSolids works
    // the same way.
    for (int i = 0; i < n; ++i)
        MakeGeometryBody(m_geometries->GetGeometry(i));
    return true;
}

bool t_dynamics_engine::MakeAllSolids()
{
    if (!m_solids)
        return true;
    const int n = m_solids->GetCount();
    for (int i = 0; i < n; ++i)
        MakeSolidBody(m_solids->GetSolid(i));
    return true;
}

void t_dynamics_engine::ResetHook() {}
bool t_dynamics_engine::MakeHeightfield() { return false; }
bool t_dynamics_engine::MakeGeometryBody(TVisibleGeometry*) { return false; }
bool t_dynamics_engine::MakeSolidBody(TVisibleSolid*) { return false; }

// Finds the drawable frame that belongs to a joint's frame, so that AfterStep can show or hide it.
// Geometries are searched first and solids only when that finds nothing; null means that neither
// list knows the frame.
TVisibleCoord* t_dynamics_engine::FindVisibleCoord(TCoord* coord)
{
    if (!coord)
        return nullptr;
    if (m_geometries)
        if (TVisibleCoord* found = m_geometries->FindCoord(coord))
            return found;
    if (m_solids)
        return m_solids->FindCoord(coord);
    return nullptr;
}

// These makers stand in for the joint kinds an engine does not provide. Their false result makes
// MakeAllJoints log the joint and go on with the next one.
bool t_dynamics_engine::MakeBallJoint(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeHingeJoint(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeFixedJoint(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeSliderJoint(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakePistonJoint(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeUniversalJoint(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeHinge2Joint(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakePRJoint(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakePUJoint(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeDoubleBallJoint(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeDoubleHingeJoint(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeTransmissionJoint(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeAngularMotor(TConstrain* c, int) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeAngularMotorX(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeAngularMotorY(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeAngularMotorZ(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeLinearMotor(TConstrain* c, int) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeLinearMotorX(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeLinearMotorY(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeLinearMotorZ(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeLinearSpring(TConstrain* c) { return ReportNotImplemented(c); }
bool t_dynamics_engine::MakeAngularSpring(TConstrain* c) { return ReportNotImplemented(c); }

// Measures the distance between the global positions of the two frames, or from the first frame to
// the anchor when there is no last frame. Positions (3, 0, 0) and (0, 4, 0) give 5. Kinds other
// than ball, hinge and fixed give 0, as does a missing first frame, so 0 need not mean that the
// ends meet.
double t_dynamics_engine::GetConstraintLength(TConstrain* c)
{
    if (!c)
        return 0.0;
    const int kind = c->GetType();
    if (kind != CT_BALL && kind != CT_HINGE && kind != CT_FIXED)
        return 0.0;
    TCoord* first = c->GetFirstCoord();
    if (!first)
        return 0.0;
    t_vector3 difference = first->GetGlobalPositionPtr();
    if (TCoord* last = c->GetLastCoord())
        difference -= last->GetGlobalPositionPtr();
    else if (const double* anchor = c->GetAnchor())
        difference -= t_vector3(anchor);
    return difference.Norm();
}

double t_dynamics_engine::GetJointValue(TConstrain* c)
{
    if (!c)
        return 0.0;
    const int kind = c->GetType();
    if (kind == CT_BALL || kind == CT_FIXED)
    {
        TCoord* first = c->GetFirstCoord();
        if (!first)
            return 0.0;
        // The value is the rotation angle of the first frame's global orientation, in degrees. A
        // unit quaternion has w equal to the cosine of half the angle: w of about 0.7071 gives
        // acos 45 degrees, doubled to 90.
        t_quaternion q = first->GetGlobalQuaternion();
        q.Normalize();
        // Rounding can leave w slightly beyond 1 even after Normalize, and acos would then return
        // NaN. The clamp keeps the result between 0 and 360.
        const double w = std::max(-1.0, std::min(1.0, q.GetW()));
        return 2.0 * std::acos(w) * 180.0 / kPi;
    }
    return c->GetValue();
}

double t_dynamics_engine::GetConstraintValue(TConstrain* c) { return c ? c->GetValue() : 0.0; }

// --- step frame -------------------------------------------------------------------------

void t_dynamics_engine::RunScriptStage(int stage)
{
    if (!m_world)
        return;
    if (!m_world->RunScriptStep(stage))
    {
        // A failing script marks the engine as in error but does not break off the step: the
        // caller carries on with its remaining work. The error text is left unchanged.
        m_errorFlag = true;
        LogError(_("Script Error"));
    }
}

void t_dynamics_engine::Reset()
{
    // The hook comes first, while records and joints still exist, so an implementation can let go
    // of its own objects through them. When DetachBodies and ReleaseJoints run the records are
    // already deleted, and neither may follow a pointer to one.
    ResetHook();
    ClearBodies();
    if (m_solids)
        m_solids->DetachBodies();
    if (m_geometries)
        m_geometries->DetachBodies();
    if (m_constraints)
        m_constraints->ReleaseJoints();
    m_isReady = false;
    m_rebuildNeeded = true;
    m_errorFlag = false;
    m_warningFlag = false;
    m_messageFlag = false;
    m_resetting = false;
    // The count must be back at 0 before BeforeStep is called, because GetTime and GetStepIndex
    // derive from it. The driven geometries are thereby posed for time 0; a script hooked before
    // the step runs here as well.
    m_stepCount = 0;
    BeforeStep();
}

// Only the frame of a step: the state counts as advanced between the two halves, without any
// solving done here. An implementation that moves bodies has to keep this order of flags and
// count, since the time functions read them.
bool t_dynamics_engine::Step()
{
    m_busy = true;
    m_advanced = false;
    BeforeStep();
    m_advanced = true;
    AfterStep();
    // Counted after AfterStep, so both script stages of a step read the same GetTime. In the
    // fourth step at 0.01 that is 0.03 for both, while GetStateFrame goes from 3 to 4 between
    // them.
    ++m_stepCount;
    m_busy = false;
    return true;
}

void t_dynamics_engine::BeforeStep()
{
    // The script goes first, so that its changes count in the step about to be made. The driven
    // geometries move next, and the discrete laws come last so that they work on the positions of
    // this step.
    if (m_runBefore)
        RunScriptStage(1);
    if (m_geometries)
        m_geometries->Update(GetTime(), GetStepIndex());
    for (TConstrain* c : m_discrete)
    {
        if (!c)
            continue;
        // The law is looked up by kind on each step and called as a member function pointer on
        // this engine; a constraint whose kind has no law is passed over.
        if (const DiscreteLaw law = DiscreteLawOf(c->GetType()))
            (this->*law)(c);
    }
}

void t_dynamics_engine::AfterStep()
{
    ResetBodyRecords();
    if (m_solids)
    {
        const int n = m_solids->GetCount();
        for (int i = 0; i < n; ++i)
        {
            TGeometry* solid = m_solids->GetSolid(i);
            if (!solid)
                continue;
            solid->GetAddedForce(true);
            solid->GetAddedTorque(true);
        }
    }
    if (m_constraints)
    {
        const int n = m_constraints->GetCount();
        for (int i = 0; i < n; ++i)
        {
            TVisibleConstrain* c = m_constraints->GetConstrain(i);
            // Constraints without a condition keep both their activity and their visibility, even
            // with automatic hiding on.
            if (!c || !c->GetConditionFlag())
                continue;
            c->EvaluateCondition();
            // The condition is evaluated in either case; m_autoHide governs only whether the
            // display follows the result.
            if (!m_autoHide)
                continue;
            const bool active = c->IsActive();
            c->SetVisible(active);
            // Both end frames follow the joint's state. If two conditional joints share a frame,
            // the one later in the list decides whether it shows. A joint without a last frame is
            // covered by FindVisibleCoord returning null.
            if (TVisibleCoord* first = FindVisibleCoord(c->GetFirstCoord()))
                first->SetVisible(active);
            if (TVisibleCoord* last = FindVisibleCoord(c->GetLastCoord()))
                last->SetVisible(active);
        }
    }
    // Runs last, so the script finds the conditions of this step already evaluated.
    if (m_runAfter)
        RunScriptStage(2);
}
