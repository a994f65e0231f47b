// t_ode_engine: construction, the ODE world and space, the parameters, reset,
// the step, the contact generation and ODE's report handlers.
#include "engine/dvOdeEngine.h"

#include "objects/dvConstrainManager.h"
#include "objects/dvGeometry.h"
#include "objects/dvMaterial.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"
#include "dyna_system/dyna_world.h"
#include "dyna_system/t_state_trajectory.h"
#include "dvAppGlobals.h"
#include "objects/dvConstrain.h"
#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "shape/height_map_terrain.h"

#include <wx/intl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

// ODE keeps a body's geoms in a list, newest first, that each geom's destruction walks
// from its head: a space destroyed in the order its geoms were added took n^2/2 steps for
// a body of n geoms (a compound of 50000 members, a minute). Taken off their bodies head
// first, the geoms then go in one step each.
void DetachGeomsFromBodies(dSpaceID top)
{
    std::vector<dBodyID> bodies;
    std::vector<dSpaceID> spaces{top};
    while (!spaces.empty())
    {
        const dSpaceID space = spaces.back();
        spaces.pop_back();
        const int n = dSpaceGetNumGeoms(space);
        for (int i = 0; i < n; ++i)
        {
            const dGeomID g = dSpaceGetGeom(space, i);
            if (dGeomIsSpace(g))
                spaces.push_back(reinterpret_cast<dSpaceID>(g));
            else if (const dBodyID b = dGeomGetBody(g))
                bodies.push_back(b);
        }
    }
    for (const dBodyID b : bodies)
        while (const dGeomID g = dBodyGetFirstGeom(b))
            dGeomSetBody(g, nullptr);
}

std::atomic<t_ode_engine*> g_currentEngine{nullptr};
// Numbers the engines, so a thread knows whether it set up ODE's data for this one.
std::atomic<unsigned> g_engineGeneration{0};
std::once_flag g_handlersInstalled;

constexpr int kContactJointType = dJointTypeContact;
constexpr int kSweepAndPruneAxisOrder = dSAP_AXES_XYZ;
// A contact normal whose length differs from 1 by this much is not finite.
constexpr double kNormalTolerance = 1000000.0;
// The separating speed (m/s) the exact solver is asked for at a contact within the
// surface layer. Such a contact between bodies that move alike (boxes placed face
// to face, falling together) gives its row a right-hand side of exactly zero; once
// another contact pushes into it, ODE's LCP meets a step of zero length and gives up
// ("s <= 0") instead of taking the row in. This speed keeps that side positive, far
// above rounding, and moves a resting contact by 1e-8 m in 10 s.
constexpr double kExactContactSeparation = 1e-9;

// The most rows a joint of the type gives the solver (limits and motors on).
int MostJointRows(dJointID j)
{
    switch (dJointGetType(j))
    {
    case dJointTypeNull: return 0;
    case dJointTypeDBall:
    case dJointTypeTransmission: return 1;
    case dJointTypeBall:
    case dJointTypeContact:
    case dJointTypeAMotor:
    case dJointTypeLMotor: return 3;
    default: return 6;
    }
}

struct OdeParameterInfo
{
    const char* name;
    int type;
};

const OdeParameterInfo kOdeParameters[t_ode_engine::kOdeParameterCount] = {
    {"Error reduction parameter", ENGINE_PARAM_DOUBLE},
    {"Constraint force mixing", ENGINE_PARAM_DOUBLE},
    {"Linear Threshold", ENGINE_PARAM_DOUBLE},
    {"Angular Threshold", ENGINE_PARAM_DOUBLE},
    {"Auto Disable time", ENGINE_PARAM_DOUBLE},
    {"Auto Disable steps", ENGINE_PARAM_INT},
    {"Optimize speed", ENGINE_PARAM_BOOL},
    {"Auto disable body", ENGINE_PARAM_BOOL},
    {"Linear Damping", ENGINE_PARAM_DOUBLE},
    {"Angular Damping", ENGINE_PARAM_DOUBLE},
    {"Linear Damping Threshold", ENGINE_PARAM_DOUBLE},
    {"Angular Damping Threshold", ENGINE_PARAM_DOUBLE},
    {"Use the friction pyramid approximation", ENGINE_PARAM_BOOL},
    {"Interpenetrating velocity factor", ENGINE_PARAM_DOUBLE},
    {"Contact depth", ENGINE_PARAM_DOUBLE},
    {"Contact CFM", ENGINE_PARAM_DOUBLE},
    {"Contact ERP", ENGINE_PARAM_DOUBLE},
    {"Contact Slip 1", ENGINE_PARAM_DOUBLE},
    {"Contact Slip 2", ENGINE_PARAM_DOUBLE},
    {"Contact Bounce Velocity", ENGINE_PARAM_DOUBLE},
    {"Maximum Contact Points", ENGINE_PARAM_INT},
    {"Maximum correcting velocity", ENGINE_PARAM_DOUBLE},
    {"Depth of the surface layer", ENGINE_PARAM_DOUBLE},
    {"Collision mode (0, 1, 2)", ENGINE_PARAM_INT},
    {"Collision min Level", ENGINE_PARAM_INT},
    {"Collision max Level", ENGINE_PARAM_INT},
};

// ODE parameter slots (index from the first ODE parameter).
enum OdeParam
{
    P_ERP = 0,
    P_CFM,
    P_LINEAR_THRESHOLD,
    P_ANGULAR_THRESHOLD,
    P_AUTO_DISABLE_TIME,
    P_AUTO_DISABLE_STEPS,
    P_OPTIMIZE_SPEED,
    P_AUTO_DISABLE_BODY,
    P_LINEAR_DAMPING,
    P_ANGULAR_DAMPING,
    P_LINEAR_DAMPING_THRESHOLD,
    P_ANGULAR_DAMPING_THRESHOLD,
    P_FRICTION_PYRAMID,
    P_INTERPENETRATING_VELOCITY,
    P_CONTACT_DEPTH,
    P_CONTACT_CFM,
    P_CONTACT_ERP,
    P_CONTACT_SLIP1,
    P_CONTACT_SLIP2,
    P_CONTACT_BOUNCE_VELOCITY,
    P_MAX_CONTACTS,
    P_MAX_CORRECTING_VELOCITY,
    P_SURFACE_LAYER,
    P_COLLISION_MODE,
    P_MIN_LEVEL,
    P_MAX_LEVEL,
    P_FIRST_COLLISION = P_FRICTION_PYRAMID
};

const char* const kOdeMaterialNames[] = {"Density", "Static Friction", "Rolling Friction", "Restitution"};
const int kOdeMaterialFields[] = {t_material::DENSITY, t_material::STATIC_FRICTION,
                                  t_material::ROLLING_FRICTION, t_material::RESTITUTION};
constexpr int kOdeMaterialCount = 4;

void OdeNearCallback(void* data, dGeomID g1, dGeomID g2)
{
    static_cast<t_ode_engine*>(data)->CollideFromOde(g1, g2);
}

std::atomic<void (*)()> g_collisionHook{nullptr};

// ODE hands its texts as printf patterns with their arguments.
wxString FormatOdeText(const char* msg, va_list ap)
{
    char buffer[1024];
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(buffer, sizeof buffer, msg, copy);
    va_end(copy);
    if (n < 0)
        return wxString::FromUTF8(msg);
    return wxString::FromUTF8(buffer);
}

void OdeMessageHandler(int, const char* msg, va_list ap)
{
    t_ode_engine* engine = t_ode_engine::GetCurrent();
    if (!msg || !engine)
        return;
    // The exact solver's failure comes once per failing step: the step is solved
    // again, and the user told once in words.
    static const char kLcpFailure[] = "LCP internal error";
    if (std::strncmp(msg, kLcpFailure, sizeof kLcpFailure - 1) == 0)
    {
        engine->NoteSolverFailure();
        return;
    }
    engine->ReportEngineMessage(FormatOdeText(msg, ap));
}

// ODE ends the process once an error or debug handler returns: the model is
// written to the recovery file first, so the next start offers it.
void OdeFatalReport(const char* msg, va_list ap, bool debug)
{
    t_ode_engine* engine = t_ode_engine::GetCurrent();
    const wxString text = msg ? FormatOdeText(msg, ap) : wxString();
    std::fprintf(stderr, "ODE %s: %s\n", debug ? "internal error" : "error",
                 static_cast<const char*>(text.utf8_str()));
    std::fflush(stderr);
    if (!engine)
        return;
    if (debug)
        engine->ReportDebug(text);
    else
        engine->ReportError(text);
    engine->WriteRecoveryBeforeAbort();
}

void OdeErrorHandler(int, const char* msg, va_list ap) { OdeFatalReport(msg, ap, false); }

void OdeDebugHandler(int, const char* msg, va_list ap) { OdeFatalReport(msg, ap, true); }

// Rolling resistance acts on a body that can roll on its contact; a box or cube
// rests on a face, where it would only add three solver rows per contact.
bool CanRollKind(int kind)
{
    return kind != SHAPE_BOX && kind != SHAPE_CUBE;
}

// What the contact mix reads of a record: the object's own values...
struct LiveMaterial
{
    const t_material* Material(const t_body_record* r) const { return r->GetMaterial(); }
    bool CanRoll(const t_body_record* r) const
    {
        const TGeometry* object = r ? r->GetObject() : nullptr;
        return object && CanRollKind(object->GetShapeType());
    }
};

// ...or the copy the engine took before the collision pass (the object's own
// values for a record that was never copied: a collision outside a step).
struct KeptMaterial
{
    const t_material* Material(const t_body_record* r) const
    {
        return r->HasKeptMaterial() ? r->GetKeptMaterial() : LiveMaterial().Material(r);
    }
    bool CanRoll(const t_body_record* r) const
    {
        if (r && !r->HasKeptMaterial())
            return LiveMaterial().CanRoll(r);
        return r && r->HasKeptObject() && CanRollKind(r->GetKeptShapeType());
    }
};

// The hash level ODE files an AABB under: its longest side is within (2^(L-1), 2^L].
// INT_MAX for an unbounded one, which ODE keeps in its list of large geoms anyway.
int HashLevel(const dReal* aabb)
{
    double side = 0.0;
    for (int k = 0; k < 3; ++k)
    {
        if (!(aabb[2 * k] > -dInfinity) || !(aabb[2 * k + 1] < dInfinity))
            return INT_MAX;
        side = std::max(side, aabb[2 * k + 1] - aabb[2 * k]);
    }
    int level = 0;
    std::frexp(side, &level);
    return level;
}

// Bounce of two restitutions: none when either is 0, else their mean in 0 .. 1.
double MixRestitution(double a, double b)
{
    if (a == 0.0 || b == 0.0)
        return 0.0;
    return std::min(1.0, std::max(0.0, 0.5 * (a + b)));
}

double Distance2(const dReal* a, const dReal* b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// Twice the area of the triangle a, b, p, signed by the normal n.
double SignedArea(const dReal* a, const dReal* b, const dReal* p, const dReal* n)
{
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    return n[0] * (u[1] * v[2] - u[2] * v[1]) + n[1] * (u[2] * v[0] - u[0] * v[2]) +
           n[2] * (u[0] * v[1] - u[1] * v[0]);
}

// The contacts of one pair that share their normal lie in one plane (a face on a
// face): repeated points and points inside the hull of the others only add rows
// the exact solver cannot tell apart, and its matrix turns singular. They keep the
// hull's corners, at most four: a point, the one farthest from it, the one making
// the largest triangle with them, and the one adding most area outside it.
// Returns the number kept, moved to the front.
int ReduceCoplanarContactsOf(dContact* c, int n)
{
    if (n <= 1)
        return n;
    const dReal* normal = c[0].geom.normal;
    for (int i = 1; i < n; ++i)
    {
        const dReal* m = c[i].geom.normal;
        if (normal[0] * m[0] + normal[1] * m[1] + normal[2] * m[2] < 1.0 - 1e-9)
            return n;
    }
    double extent = 0.0;
    for (int i = 1; i < n; ++i)
        extent = std::max(extent, Distance2(c[0].geom.pos, c[i].geom.pos));
    // Points closer than this (relative to the patch) are one point.
    const double same = 1e-12 * extent;
    auto farthestFrom = [&](int from) {
        int best = from;
        double bestDistance = -1.0;
        for (int i = 0; i < n; ++i)
        {
            const double d = Distance2(c[from].geom.pos, c[i].geom.pos);
            if (d > bestDistance)
            {
                bestDistance = d;
                best = i;
            }
        }
        return best;
    };
    const int a = farthestFrom(0);
    const int b = farthestFrom(a);
    if (Distance2(c[a].geom.pos, c[b].geom.pos) <= same)
    {
        c[0] = c[a];
        return 1;
    }
    const dReal* pa = c[a].geom.pos;
    const dReal* pb = c[b].geom.pos;
    int third = -1;
    double area = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double s = std::fabs(SignedArea(pa, pb, c[i].geom.pos, normal));
        if (s > area)
        {
            area = s;
            third = i;
        }
    }
    // A line of points (an edge on a face): its two ends.
    const double flat = 1e-9 * extent;
    if (third < 0 || area <= flat)
    {
        const dContact first = c[a];
        const dContact second = c[b];
        c[0] = first;
        c[1] = second;
        return 2;
    }
    const dReal* pc = c[third].geom.pos;
    // Orient the triangle so that the outside of each edge is its negative side.
    const double turn = SignedArea(pa, pb, pc, normal) > 0.0 ? 1.0 : -1.0;
    int fourth = -1;
    double added = flat;
    for (int i = 0; i < n; ++i)
    {
        const dReal* p = c[i].geom.pos;
        const double outside = std::max({-turn * SignedArea(pa, pb, p, normal), -turn * SignedArea(pb, pc, p, normal),
                                         -turn * SignedArea(pc, pa, p, normal)});
        if (outside > added)
        {
            added = outside;
            fourth = i;
        }
    }
    const dContact kept[4] = {c[a], c[b], c[third], fourth >= 0 ? c[fourth] : c[a]};
    const int count = fourth >= 0 ? 4 : 3;
    for (int i = 0; i < count; ++i)
        c[i] = kept[i];
    return count;
}

} // namespace

int t_ode_engine::ReduceCoplanarContacts(dContact* contacts, int n)
{
    return ReduceCoplanarContactsOf(contacts, n);
}

t_ode_engine* t_ode_engine::GetCurrent()
{
    return g_currentEngine.load();
}

// --- construction ----------------------------------------------------------------------

t_ode_engine::t_ode_engine()
{
    OdeLibraryAcquire();
    dAllocateODEDataForThread(dAllocateMaskAll);
    m_generation = ++g_engineGeneration;
    m_multithreading = true;
    m_canCollide = true;
    m_useCollision = true;
    m_minLevel = -3;
    m_maxLevel = 5;
    m_collisionMode = 1;
    m_odeWorld = dWorldCreate();
    m_erp = dWorldGetERP(m_odeWorld);
    m_cfm = dWorldGetCFM(m_odeWorld);
    m_autoDisableBody = dWorldGetAutoDisableFlag(m_odeWorld) != 0;
    m_linearThreshold = dWorldGetAutoDisableLinearThreshold(m_odeWorld);
    m_angularThreshold = dWorldGetAutoDisableAngularThreshold(m_odeWorld);
    m_autoDisableSteps = dWorldGetAutoDisableSteps(m_odeWorld);
    m_autoDisableTime = std::max(dWorldGetAutoDisableTime(m_odeWorld), kAutoDisableRestTime);
    m_hasDamping = true;
    m_linearDamping = dWorldGetLinearDamping(m_odeWorld);
    m_angularDamping = dWorldGetAngularDamping(m_odeWorld);
    m_linearDampingThreshold = dWorldGetLinearDampingThreshold(m_odeWorld);
    m_angularDampingThreshold = dWorldGetAngularDampingThreshold(m_odeWorld);
    m_maxCorrectingVelocity = dWorldGetContactMaxCorrectingVel(m_odeWorld);
    m_surfaceLayer = dWorldGetContactSurfaceLayer(m_odeWorld);
    m_optimizeSpeed = false;
    m_isReady = BuildWorld(false);
    m_engineId = 1;
    m_heightfieldGeom = nullptr;
    m_parameterCount = GetBaseParameterCount() + kOdeParameterCount;
    g_currentEngine.store(this);
    // ODE's handlers are process-wide: installed once, they find the engine
    // through the current-engine pointer.
    std::call_once(g_handlersInstalled, [] {
        dSetErrorHandler(OdeErrorHandler);
        dSetDebugHandler(OdeDebugHandler);
        dSetMessageHandler(OdeMessageHandler);
    });
}

t_ode_engine::~t_ode_engine()
{
    m_links.clear();
    DestroyWorld();
    // Builds still running end on their own; their threads are joined later.
    m_triMeshCache.clear();
    TriMeshBuild::JoinEnded();
    dCleanupODEAllDataForThread();
    OdeLibraryRelease();
    t_ode_engine* self = this;
    g_currentEngine.compare_exchange_strong(self, nullptr);
}

wxString t_ode_engine::GetShortName() const { return "ODE"; }

// --- world, space, threading -----------------------------------------------------------------

void t_ode_engine::BuildThreading()
{
    if (!m_multithreading || m_threading || m_threadPool || !m_odeWorld)
        return;
    m_threading = dThreadingAllocateMultiThreadedImplementation();
    m_threadPool = dThreadingAllocateThreadPool(kThreadPoolSize, 0, dAllocateFlagBasicData, nullptr);
    if (!m_threading || !m_threadPool)
    {
        if (m_threadPool)
            dThreadingFreeThreadPool(m_threadPool);
        if (m_threading)
            dThreadingFreeImplementation(m_threading);
        m_threading = nullptr;
        m_threadPool = nullptr;
        return;
    }
    dThreadingThreadPoolServeMultiThreadedImplementation(m_threadPool, m_threading);
    if (m_attachPool)
        dWorldSetStepThreadingImplementation(m_odeWorld, dThreadingImplementationGetFunctions(m_threading),
                                             m_threading);
}

void t_ode_engine::TearDownThreading()
{
    if (m_threading && m_threadPool)
    {
        dThreadingImplementationShutdownProcessing(m_threading);
        dThreadingFreeThreadPool(m_threadPool);
        if (m_odeWorld)
            dWorldSetStepThreadingImplementation(m_odeWorld, nullptr, nullptr);
        dThreadingFreeImplementation(m_threading);
    }
    m_threading = nullptr;
    m_threadPool = nullptr;
}

void t_ode_engine::SetStepThreadPoolAttached(bool attached)
{
    m_attachPool = attached;
    if (attached && !m_threading)
    {
        BuildThreading(); // attaches it
        return;
    }
    if (!m_odeWorld || !m_threading)
        return;
    if (attached)
        dWorldSetStepThreadingImplementation(m_odeWorld, dThreadingImplementationGetFunctions(m_threading),
                                             m_threading);
    else
        dWorldSetStepThreadingImplementation(m_odeWorld, nullptr, nullptr);
}

void t_ode_engine::ApplyWorldSettings()
{
    dWorldSetERP(m_odeWorld, m_erp);
    dWorldSetCFM(m_odeWorld, m_cfm);
    dWorldSetAutoDisableFlag(m_odeWorld, m_autoDisableBody ? 1 : 0);
    dWorldSetAutoDisableLinearThreshold(m_odeWorld, m_linearThreshold);
    dWorldSetAutoDisableAngularThreshold(m_odeWorld, m_angularThreshold);
    dWorldSetAutoDisableSteps(m_odeWorld, m_autoDisableSteps);
    dWorldSetAutoDisableTime(m_odeWorld, m_autoDisableTime);
    dWorldSetLinearDamping(m_odeWorld, m_linearDamping);
    dWorldSetAngularDamping(m_odeWorld, m_angularDamping);
    dWorldSetLinearDampingThreshold(m_odeWorld, m_linearDampingThreshold);
    dWorldSetAngularDampingThreshold(m_odeWorld, m_angularDampingThreshold);
    dWorldSetContactMaxCorrectingVel(m_odeWorld, m_maxCorrectingVelocity);
    dWorldSetContactSurfaceLayer(m_odeWorld, m_surfaceLayer);
}

int t_ode_engine::GetAutoDisableSamples() const
{
    // The velocities averaged over a span of simulated time, not over one step.
    const double h = m_timeStep > 0.0 ? m_timeStep : 0.01;
    return static_cast<int>(std::clamp(std::ceil(kAutoDisableAverageTime / h), 2.0, 64.0));
}

void t_ode_engine::ApplyAutoDisableSamples()
{
    if (!m_odeWorld)
        return;
    m_autoDisableSamples = GetAutoDisableSamples();
    dWorldSetAutoDisableAverageSamplesCount(m_odeWorld, m_autoDisableSamples);
    // Only a body that may fall asleep reads its samples (ODE makes its buffers anew).
    for (const SolidLink& link : m_links)
        if (link.body && dBodyGetAutoDisableFlag(link.body))
            dBodySetAutoDisableAverageSamplesCount(link.body, m_autoDisableSamples);
}

int t_ode_engine::SpaceClassFor(int geoms) const
{
    if (m_collisionMode == 1)
        return geoms > kMostHashGeoms ? dSweepAndPruneSpaceClass : dHashSpaceClass;
    return m_collisionMode == 2 ? dSweepAndPruneSpaceClass : dSimpleSpaceClass;
}

void t_ode_engine::CreateSpace()
{
    const int kind = SpaceClassFor(static_cast<int>(m_homelessGeoms.size()));
    if (kind == dHashSpaceClass)
    {
        m_space = dHashSpaceCreate(nullptr);
        dHashSpaceSetLevels(m_space, m_minLevel, m_maxLevel);
    }
    else if (kind == dSweepAndPruneSpaceClass)
    {
        m_space = dSweepAndPruneSpaceCreate(nullptr, kSweepAndPruneAxisOrder);
    }
    else
    {
        m_space = dSimpleSpaceCreate(nullptr);
    }
    // Geoms of the model outlive a change of space kind: they move into the new one.
    for (dGeomID g : m_homelessGeoms)
    {
        dSpaceAdd(m_space, g);
        // A geom without a body is never marked moved by a step: placing it again
        // has the new space compute its bounds before the first collision.
        if (!dGeomGetBody(g) && dGeomGetClass(g) != dPlaneClass)
        {
            const dReal* p = dGeomGetPosition(g);
            dGeomSetPosition(g, p[0], p[1], p[2]);
        }
    }
    m_homelessGeoms.clear();
    ApplyHashLevels();
}

void t_ode_engine::ApplyHashLevels()
{
    if (!m_space || dSpaceGetClass(m_space) != dHashSpaceClass)
        return;
    // ODE's hash space walks every geom from its own level up to the highest level in
    // use, and keeps a geom above the top level in a list it tests against every other
    // one. A ground far larger than the bodies would make each body walk all the levels
    // between them: the top is lowered to the largest level a body can take (one more
    // than its AABB's now: a box's longest side is at least the body's diameter over
    // the square root of 3, whatever its turn), so that such geoms go into that list, as
    // long as they are few. Every touching pair is found either way; only their order
    // changes.
    constexpr int kMaxLargeStaticGeoms = 8;
    int bodyLevel = m_minLevel;
    std::vector<int> staticLevels;
    const int n = dSpaceGetNumGeoms(m_space);
    for (int i = 0; i < n; ++i)
    {
        dGeomID g = dSpaceGetGeom(m_space, i);
        dReal aabb[6];
        dGeomGetAABB(g, aabb);
        const int level = HashLevel(aabb);
        if (level == INT_MAX)
            continue;
        if (dGeomIsSpace(g) || dGeomGetBody(g))
            bodyLevel = std::max(bodyLevel, level + 1);
        else
            staticLevels.push_back(level);
    }
    int top = std::min(bodyLevel, m_maxLevel);
    std::sort(staticLevels.begin(), staticLevels.end(), std::greater<int>());
    // The geoms above the top are the first ones of the sorted list.
    while (top < m_maxLevel && static_cast<int>(staticLevels.size()) > kMaxLargeStaticGeoms &&
           staticLevels[kMaxLargeStaticGeoms] > top)
        ++top;
    dHashSpaceSetLevels(m_space, m_minLevel, top);
}

void t_ode_engine::EvictGeoms()
{
    if (!m_space)
        return;
    const int n = dSpaceGetNumGeoms(m_space);
    for (int i = 0; i < n; ++i)
        m_homelessGeoms.push_back(dSpaceGetGeom(m_space, i));
    for (dGeomID g : m_homelessGeoms)
        dSpaceRemove(m_space, g);
    dSpaceDestroy(m_space);
    m_space = nullptr;
}

void t_ode_engine::RemakeSpace()
{
    if (!m_space)
        return;
    EvictGeoms();
    CreateSpace();
}

void t_ode_engine::FitSpaceToModel()
{
    if (m_space && dSpaceGetClass(m_space) != SpaceClassFor(dSpaceGetNumGeoms(m_space)))
        RemakeSpace();
}

bool t_ode_engine::BuildWorld(bool newSpace)
{
    // The solid links stay: a parameter edit must not cut the model off the world.
    g_currentEngine.store(this);
    if (newSpace)
        EvictGeoms();
    if (!m_odeWorld)
        m_odeWorld = dWorldCreate();
    dWorldSetGravity(m_odeWorld, m_gravity[0], m_gravity[1], m_gravity[2]);
    ApplyAutoDisableSamples();
    // Four threads started and joined at every model build cost a load more than the model
    // itself; the pool is built only for a step that uses it.
    if (m_attachPool)
        BuildThreading();
    ApplyWorldSettings();
    if (!m_useCollision)
        return true;
    if (!m_space)
        CreateSpace();
    if (!m_contactGroup)
        m_contactGroup = dJointGroupCreate(0);
    dWorldSetContactMaxCorrectingVel(m_odeWorld, m_interpenetratingVelocity);
    dWorldSetContactSurfaceLayer(m_odeWorld, m_contactDepth);
    return true;
}

void t_ode_engine::ReleaseAllJoints()
{
    // Feedback records are detached from their joints while the joints still exist.
    if (m_constraints)
        m_constraints->ReleaseJoints();
}

void t_ode_engine::DestroyWorld()
{
    ReleaseAllJoints();
    TearDownThreading();
    if (m_heightfieldData)
        dGeomHeightfieldDataDestroy(m_heightfieldData);
    m_heightfieldData = nullptr;
    m_heightfieldGeom = nullptr;
    if (m_contactGroup)
    {
        dJointGroupEmpty(m_contactGroup);
        dJointGroupDestroy(m_contactGroup);
    }
    m_contactGroup = nullptr;
    m_staticGeometries.clear();
    m_drivenBodies.clear();
    if (m_space)
    {
        DetachGeomsFromBodies(m_space);
        dSpaceDestroy(m_space);
    }
    m_space = nullptr;
    for (dGeomID g : m_homelessGeoms)
        dGeomDestroy(g);
    m_homelessGeoms.clear();
    // After the geoms built on them; the cache keeps what the next build may use.
    for (const auto& collider : m_triMeshInUse)
        collider->inUse = false;
    m_triMeshInUse.clear();
    m_convexData.clear();
    if (m_odeWorld)
        dWorldDestroy(m_odeWorld);
    m_odeWorld = nullptr;
    // Records still held by constraints stay theirs; their joints are gone.
    m_feedbackJoints.clear();
    m_hingeAxes.clear();
}

void t_ode_engine::RebuildIfNeeded()
{
    if (m_busy || !m_rebuildNeeded)
        return;
    BuildWorld(false);
    CollectJointOwners();
    // ODE gives every body it makes two buffers of the world's sample count, which only
    // a body that may fall asleep reads, and a joint's bodies never do: the bodies are
    // made without, and those that kept their auto-disable flag get them after.
    dWorldSetAutoDisableAverageSamplesCount(m_odeWorld, 0);
    m_feedbackJoints.reserve(m_constraints ? m_constraints->GetCount() : 0);
    m_drivenBodies.clear();
    ReleaseTriMeshData(false);
    MakeModel();
    ReleaseTriMeshData(true);
    ShareRecords();
    dWorldSetAutoDisableAverageSamplesCount(m_odeWorld, m_autoDisableSamples);
    GiveSampleBuffers();
    FitSpaceToModel();
    ApplyHashLevels();
    // The quick step reorders its rows with ODE's process-wide random sequence: every run
    // from a built model starts it alike, so a reset model runs again as it ran before.
    dRandSetSeed(0);
    m_solverFailureTold = false;
    m_lightContactTold = false;
    m_largeIslandTold = false;
    m_treeIslandTold = false;
    m_largeSpaceTold = false;
    // Geoms made again may take the addresses of old ones.
    m_lastNormalForce.clear();
    m_rebuildNeeded = false;
    m_isReady = m_odeWorld != nullptr;
}

void t_ode_engine::ShareRecords()
{
    // Each step records every link's state and every constraint's row one after the
    // other: in one store, side by side, they are one run of memory a step.
    if (!GetSaveSolidTrajectory())
    {
        m_solidRecords.reset();
        m_jointRecords.reset();
        m_solidRecorders.clear();
        m_jointRecorders.clear();
        return;
    }
    // Only the solids that record take a slot.
    std::vector<t_state_trajectory*> states;
    states.reserve(m_links.size());
    for (SolidLink& link : m_links)
        if (link.solid->IsSaveTrajectory() && link.solid->GetTrajectory())
        {
            states.push_back(link.solid->GetTrajectory());
            link.record = states.back();
        }
    std::vector<const void*> recorders(states.begin(), states.end());
    if (!m_solidRecords || recorders != m_solidRecorders)
    {
        m_solidRecords = states.empty() ? nullptr
                                        : std::make_shared<t_record_store>(t_state_trajectory::kColumnCount,
                                                                           static_cast<int>(states.size()),
                                                                           t_state_trajectory::kBlockFrames);
        m_solidRecorders = std::move(recorders);
    }
    for (size_t i = 0; i < states.size(); ++i)
        states[i]->Share(m_solidRecords, static_cast<int>(i));

    const int count = m_constraints ? m_constraints->GetCount() : 0;
    std::vector<TConstrain*> joints;
    joints.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        joints.push_back(m_constraints->GetConstrain(i));
    recorders.assign(joints.begin(), joints.end());
    if (!m_jointRecords || recorders != m_jointRecorders)
    {
        m_jointRecords = joints.empty() ? nullptr
                                        : std::make_shared<t_record_store>(TConstrain::SERIES_COUNT, count,
                                                                           TConstrain::kSeriesBlockRows);
        m_jointRecorders = std::move(recorders);
    }
    for (size_t i = 0; i < joints.size(); ++i)
        if (joints[i])
            joints[i]->ShareSeries(m_jointRecords, static_cast<int>(i));
}

void t_ode_engine::Reset()
{
    if (m_resetting)
        return;
    if (!m_rebuildNeeded)
    {
        m_resetting = true;
        DestroyWorld();
        m_odeWorld = dWorldCreate();
        m_resetting = false;
        m_links.clear();
    }
    t_dynamics_engine::Reset();
}

// --- parameters ------------------------------------------------------------------------------

wxString t_ode_engine::GetParameterName(int index) const
{
    const int base = GetBaseParameterCount();
    if (index < 0)
        return wxString();
    if (index < base)
        return t_dynamics_engine::GetParameterName(index);
    const int i = index - base;
    if (i >= kOdeParameterCount)
        return wxString();
    return wxGetTranslation(kOdeParameters[i].name);
}

void* t_ode_engine::GetParameter(int index, int* count, int* type)
{
    const int base = GetBaseParameterCount();
    if (index >= 0 && index < base)
        return t_dynamics_engine::GetParameter(index, count, type);
    if (count)
        *count = 0;
    if (type)
        *type = -1;
    const int i = index - base;
    if (index < 0 || i >= kOdeParameterCount)
        return nullptr;
    void* value = nullptr;
    switch (i)
    {
    case P_ERP: value = &m_erp; break;
    case P_CFM: value = &m_cfm; break;
    case P_LINEAR_THRESHOLD: value = &m_linearThreshold; break;
    case P_ANGULAR_THRESHOLD: value = &m_angularThreshold; break;
    case P_AUTO_DISABLE_TIME: value = &m_autoDisableTime; break;
    case P_AUTO_DISABLE_STEPS: value = &m_autoDisableSteps; break;
    case P_OPTIMIZE_SPEED: value = &m_optimizeSpeed; break;
    case P_AUTO_DISABLE_BODY: value = &m_autoDisableBody; break;
    case P_LINEAR_DAMPING: value = &m_linearDamping; break;
    case P_ANGULAR_DAMPING: value = &m_angularDamping; break;
    case P_LINEAR_DAMPING_THRESHOLD: value = &m_linearDampingThreshold; break;
    case P_ANGULAR_DAMPING_THRESHOLD: value = &m_angularDampingThreshold; break;
    case P_FRICTION_PYRAMID: value = &m_frictionPyramid; break;
    case P_INTERPENETRATING_VELOCITY: value = &m_interpenetratingVelocity; break;
    case P_CONTACT_DEPTH: value = &m_contactDepth; break;
    case P_CONTACT_CFM: value = &m_contactCfm; break;
    case P_CONTACT_ERP: value = &m_contactErp; break;
    case P_CONTACT_SLIP1: value = &m_contactSlip1; break;
    case P_CONTACT_SLIP2: value = &m_contactSlip2; break;
    case P_CONTACT_BOUNCE_VELOCITY: value = &m_contactBounceVelocity; break;
    case P_MAX_CONTACTS: value = &m_maxContacts; break;
    case P_MAX_CORRECTING_VELOCITY: value = &m_maxCorrectingVelocity; break;
    case P_SURFACE_LAYER: value = &m_surfaceLayer; break;
    case P_COLLISION_MODE: value = &m_collisionMode; break;
    case P_MIN_LEVEL: value = &m_minLevel; break;
    case P_MAX_LEVEL: value = &m_maxLevel; break;
    default: break;
    }
    if (count)
        *count = 1;
    if (type)
        *type = kOdeParameters[i].type;
    return value;
}

wxString t_ode_engine::GetParameterRefusal(int index, double value) const
{
    const int i = index - GetBaseParameterCount();
    if (i < 0)
        return t_dynamics_engine::GetParameterRefusal(index, value);
    if (std::isnan(value))
        return _("not a number");
    if (i == P_MAX_CORRECTING_VELOCITY && value == std::numeric_limits<double>::infinity())
        return wxString();
    if (!std::isfinite(value))
        return _("not a finite number");
    const bool nonNegative = i <= P_AUTO_DISABLE_TIME || (i >= P_LINEAR_DAMPING && i <= P_ANGULAR_DAMPING_THRESHOLD);
    if (nonNegative && value < 0.0)
        return _("a negative value");
    if (i == P_ERP && !(value <= 1.0))
        return _("an error reduction outside 0 to 1");
    // Beyond what any model needs, and where the solver's products overflow.
    constexpr double kMaxParameter = 1e12;
    if (std::fabs(value) > kMaxParameter)
        return wxString::Format(_("a value beyond +-%g"), kMaxParameter);
    return wxString();
}

bool t_ode_engine::SetParameter(int index, int count, int type, const void* value)
{
    if (index < 0 || index >= GetParameterCount())
    {
        ReportDebug(wxString(_("Error setting parameter : ")) + GetParameterName(index) + _(" type = ") +
                    wxString::Format("%d", type));
        return false;
    }
    const int base = GetBaseParameterCount();
    if (index < base)
        return t_dynamics_engine::SetParameter(index, count, type, value);
    const int i = index - base;
    const bool matches = value && count == 1 && type == kOdeParameters[i].type;
    if (matches)
    {
        int ignoredCount = 0;
        int ignoredType = 0;
        void* target = GetParameter(index, &ignoredCount, &ignoredType);
        switch (type)
        {
        case ENGINE_PARAM_DOUBLE:
        {
            double v = *static_cast<const double*>(value);
            // A body sleeps only after a rest that lasts in simulated time: counted in
            // steps alone, a slow swing's turning point at a small time step was rest
            // enough. A shorter time is stored as the one used, so it shows.
            if (i == P_AUTO_DISABLE_TIME && v >= 0.0)
                v = std::max(v, kAutoDisableRestTime);
            if (GetParameterRefusal(index, v).empty())
                *static_cast<double*>(target) = v;
            break;
        }
        case ENGINE_PARAM_INT:
        {
            const int v = *static_cast<const int*>(value);
            if (i == P_AUTO_DISABLE_STEPS)
            {
                if (v >= 0)
                    m_autoDisableSteps = v;
            }
            else if (i == P_MAX_CONTACTS)
            {
                if (v >= kMinContacts)
                    m_maxContacts = v;
            }
            else if (i == P_COLLISION_MODE)
            {
                m_collisionMode = (v >= 0 && v <= 2) ? v : 0;
            }
            else if (i == P_MIN_LEVEL)
            {
                if (v < m_maxLevel)
                    m_minLevel = v;
            }
            else if (i == P_MAX_LEVEL)
            {
                if (v > m_minLevel)
                    m_maxLevel = v;
            }
            break;
        }
        case ENGINE_PARAM_BOOL: *static_cast<bool*>(target) = *static_cast<const bool*>(value); break;
        default: break;
        }
    }
    if (i == P_COLLISION_MODE || i == P_MIN_LEVEL || i == P_MAX_LEVEL)
    {
        if (matches)
            BuildWorld(true);
    }
    else
    {
        BuildWorld(false);
    }
    return true;
}

int t_ode_engine::GetCollisionParameters(std::vector<int>& list) const
{
    t_dynamics_engine::GetCollisionParameters(list);
    const int base = GetBaseParameterCount();
    for (int i = P_FIRST_COLLISION; i < kOdeParameterCount; ++i)
        list.push_back(base + i);
    return static_cast<int>(list.size());
}

int t_ode_engine::GetMaterialParamCount() const
{
    return GetUseCollision() ? kOdeMaterialCount : 1;
}

wxString t_ode_engine::GetMaterialParamName(int index) const
{
    if (index < 0 || index >= GetMaterialParamCount())
        return wxString();
    return wxGetTranslation(kOdeMaterialNames[index]);
}

int t_ode_engine::GetMaterialParamField(int index) const
{
    return index >= 0 && index < GetMaterialParamCount() ? kOdeMaterialFields[index] : -1;
}

// --- step and contacts -----------------------------------------------------------------------

bool t_ode_engine::Step()
{
    if (m_busy)
        return true;
    // The world steps on its simulation thread, not on the thread that built the
    // engine: ODE's collision code needs its per-thread data there too.
    thread_local unsigned s_threadDataFor = 0;
    if (s_threadDataFor != m_generation)
    {
        dAllocateODEDataForThread(dAllocateMaskAll);
        s_threadDataFor = m_generation;
    }
    RebuildIfNeeded();
    if (GetAutoDisableSamples() != m_autoDisableSamples)
        ApplyAutoDisableSamples();
    m_busy = true;
    m_advanced = false;
    BeforeStep();
    // The model, a script or a law may have set a state the step cannot take.
    if (!CheckBodyStates(true))
    {
        RestoreBodiesFromModel();
        m_busy = false;
        return false;
    }
    m_stepFailure.clear();
    if (m_useCollision && m_space)
    {
        // One pass over the objects' materials instead of one look per touching pair.
        for (t_body_record* record : GetBodyRecords())
            if (record)
                record->KeepContactMaterial();
        m_lightContact = false;
        if (!m_largeSpaceTold && m_collisionMode == 1 && dSpaceGetClass(m_space) != dHashSpaceClass)
        {
            m_largeSpaceTold = true;
            LogInformation(wxString::Format(_("The model has more than %d collision geometries: they collide "
                                              "through a sweep-and-prune space (as in collision mode 2) instead of "
                                              "the hash space of collision mode 1, whose every pass would take far "
                                              "longer."),
                                            kMostHashGeoms));
        }
        dSpaceCollide(m_space, this, OdeNearCallback);
        if (!m_stepFailure.empty())
            return FailStep(m_stepFailure);
    }
    // An allocation that fails in the step stops the run as a failed step does: no
    // body has moved yet, or they go back to the model's last good frame.
    try
    {
        PlanTreeIslands();
        // Before ODE's step: it moves kinematic bodies by their velocity, and the tree
        // solver's ends on them must stand where the world step's stand.
        StepTreeIslands();
        if (m_optimizeSpeed)
        {
            if (!dWorldQuickStep(m_odeWorld, m_timeStep))
                m_stepFailure = OutOfMemory(_("the iterative solver's working memory"));
            dWorldSetQuickStepNumIterations(m_odeWorld, kQuickStepIterations);
        }
        else
        {
            StepExactly();
        }
        WakeTreeIslands();
        if (!m_stepFailure.empty())
            return FailStep(m_stepFailure);
    }
    catch (const std::bad_alloc&)
    {
        WakeTreeIslands();
        return FailStep(OutOfMemory(_("the solver's working memory")));
    }
    if (m_contactGroup)
        dJointGroupEmpty(m_contactGroup);
    KeepNormalForces();
    // A state that left the bounds would overflow ODE in the next step: the model
    // keeps its last good frame and the bodies go back to it.
    if (!CheckBodyStates())
    {
        RestoreBodiesFromModel();
        m_busy = false;
        return false;
    }
    m_advanced = true;
    AfterStep();
    ++m_stepCount;
    m_busy = false;
    return true;
}

bool t_ode_engine::FailStep(const wxString& why)
{
    if (m_contactGroup)
        dJointGroupEmpty(m_contactGroup);
    m_pairContacts.clear();
    m_contactForces.clear();
    RestoreBodiesFromModel();
    // `why` may be the failure kept here: reported before it is cleared.
    ReportError(why);
    m_stepFailure.clear();
    m_busy = false;
    return false;
}

wxString t_ode_engine::OutOfMemory(const wxString& what)
{
    return wxString::Format(_("Not enough memory for the step (%s): the model keeps its last frame"), what);
}

void t_ode_engine::SetCollisionHook(void (*hook)()) { g_collisionHook.store(hook); }

void t_ode_engine::CollideFromOde(dGeomID g1, dGeomID g2) noexcept
{
    // After a failure the remaining pairs are passed over: the step is refused anyway.
    if (!m_stepFailure.empty())
        return;
    try
    {
        if (void (*hook)() = g_collisionHook.load())
            hook();
        Collide(g1, g2);
    }
    catch (const std::bad_alloc&)
    {
        m_stepFailure = OutOfMemory(_("the contacts"));
    }
    catch (const std::exception& e)
    {
        m_stepFailure = wxString::Format(_("The step failed (%s): the model keeps its last frame"),
                                         wxString::FromUTF8(e.what()));
    }
    catch (...)
    {
        m_stepFailure = _("The step failed: the model keeps its last frame");
    }
}

void t_ode_engine::StepExactly()
{
    m_solverFailed = false;
    // Steps the exact solver must not take go to the iterative one, told once a run.
    // The message is made only when told: this is the per-step path.
    const auto stepIteratively = [this](bool& told, const auto& why) {
        if (!dWorldQuickStep(m_odeWorld, m_timeStep))
            m_stepFailure = OutOfMemory(_("the iterative solver's working memory"));
        if (!told)
        {
            told = true;
            LogWarning(why());
        }
    };
    if (!m_lightContact && LargestIslandRows() > kMostExactRows)
    {
        stepIteratively(m_largeIslandTold, [] {
            return wxString::Format(_("More than %d constraint rows act on one group of joined bodies: the exact "
                                      "solver (world step) would take minutes and gigabytes for each step, so "
                                      "their steps are solved with the iterative solver (\"Optimize speed\"), "
                                      "under which the group's joints may open. Only a group whose joints form a "
                                      "tree of balls and hinges (no loop, motor or reached stop) that touches "
                                      "nothing is solved exactly at that size."),
                                    kMostExactRows);
        });
        return;
    }
    if (m_lightContact)
    {
        stepIteratively(m_lightContactTold, [] {
            return wxString::Format(_("A body lighter than %g kg touches another: the exact solver (world step) "
                                      "cannot solve its contacts, so the steps with such a contact are solved "
                                      "with the iterative solver."),
                                    kLightestExactContactMass);
        });
        return;
    }
    // When the exact solver's LCP fails, the contacts it had not reached get no force
    // at all, and a stack falls through the ground: the step starts again from the
    // same state with the iterative solver.
    m_bodyStates.clear();
    const auto keep = [this](dBodyID b) {
        BodyState s{b, {}, {}};
        const dReal* parts[6] = {dBodyGetPosition(b),    dBodyGetQuaternion(b), dBodyGetLinearVel(b),
                                 dBodyGetAngularVel(b), dBodyGetForce(b),      dBodyGetTorque(b)};
        const int sizes[6] = {3, 4, 3, 3, 3, 3};
        int k = 0;
        for (int part = 0; part < 6; ++part)
            for (int i = 0; i < sizes[part]; ++i)
                s.values[k++] = parts[part][i];
        s.enabled = dBodyIsEnabled(b) != 0;
        m_bodyStates.push_back(s);
    };
    for (const SolidLink& link : m_links)
        if (link.body)
            keep(link.body);
    if (m_space)
    {
        const int n = dSpaceGetNumGeoms(m_space);
        for (int i = 0; i < n; ++i)
        {
            dGeomID g = dSpaceGetGeom(m_space, i);
            dBodyID b = dGeomIsSpace(g) ? nullptr : dGeomGetBody(g);
            if (b && !static_cast<t_body_record*>(dBodyGetData(b)))
                continue;
            if (b && dBodyIsKinematic(b))
                keep(b);
        }
    }
    // ODE gives up a step whose working memory it could not have, without moving a body.
    if (dWorldStep(m_odeWorld, m_timeStep) && !m_solverFailed)
        return;
    const auto restore = [this] {
        for (const BodyState& s : m_bodyStates)
        {
            const double* v = s.values;
            dBodySetPosition(s.body, v[0], v[1], v[2]);
            dBodySetQuaternion(s.body, v + 3);
            dBodySetLinearVel(s.body, v[7], v[8], v[9]);
            dBodySetAngularVel(s.body, v[10], v[11], v[12]);
            dBodySetForce(s.body, v[13], v[14], v[15]);
            dBodySetTorque(s.body, v[16], v[17], v[18]);
            if (s.enabled)
                dBodyEnable(s.body);
            else
                dBodyDisable(s.body);
        }
    };
    restore();
    if (!dWorldQuickStep(m_odeWorld, m_timeStep))
    {
        m_stepFailure = OutOfMemory(_("the solver's working memory"));
        return;
    }
    if (!m_solverFailureTold)
    {
        m_solverFailureTold = true;
        // Straight into the log: a run takes warnings (not notes), and the engine's
        // warning flag would have the world repeat it after every step.
        LogWarning(_("The exact solver (world step) could not solve the contacts of a step, which was "
                     "solved again with the iterative solver (\"Optimize speed\"): in that step, joints "
                     "may open and stacked bodies sink or slide a little."));
    }
}

namespace {

// A joint between two solids is counted at its first body only.
bool CountsAt(dJointID j, dBodyID b)
{
    dBodyID first = dJointGetBody(j, 0);
    dBodyID second = dJointGetBody(j, 1);
    if (first == b)
        return true;
    return !first || dBodyIsKinematic(first) || !second;
}

// The rows of all enabled joints of the solids, each counted once (at the body
// that moves, for a joint to an anchored solid).
long AllJointRows(const std::vector<dBodyID>& bodies)
{
    long total = 0;
    for (dBodyID b : bodies)
        for (int i = 0, n = dBodyIsKinematic(b) ? 0 : dBodyGetNumJoints(b); i < n; ++i)
        {
            dJointID j = dBodyGetJoint(b, i);
            if (CountsAt(j, b))
                total += MostJointRows(j);
        }
    return total;
}

} // namespace

int t_ode_engine::LargestIslandRows() const
{
    // A bound on all rows first: most models are far below it and need no walk.
    std::vector<dBodyID> moving;
    moving.reserve(m_links.size());
    for (const SolidLink& link : m_links)
        if (link.body && dBodyIsEnabled(link.body))
            moving.push_back(link.body);
    const long total = AllJointRows(moving);
    if (total <= kMostExactRows)
        return static_cast<int>(total);
    // Kinematic bodies, like the static world, end an island; their joints still count.
    std::unordered_set<dBodyID> seen;
    std::unordered_set<dJointID> counted;
    std::vector<dBodyID> open;
    int largest = 0;
    for (dBodyID start : moving)
    {
        if (dBodyIsKinematic(start) || !seen.insert(start).second)
            continue;
        int rows = 0;
        counted.clear();
        open.assign(1, start);
        while (!open.empty() && rows <= kMostExactRows)
        {
            dBodyID b = open.back();
            open.pop_back();
            for (int i = 0, n = dBodyGetNumJoints(b); i < n; ++i)
            {
                dJointID j = dBodyGetJoint(b, i);
                if (!dJointIsEnabled(j) || !counted.insert(j).second)
                    continue;
                rows += MostJointRows(j);
                for (int side = 0; side < 2; ++side)
                {
                    dBodyID other = dJointGetBody(j, side);
                    if (other && !dBodyIsKinematic(other) && seen.insert(other).second)
                        open.push_back(other);
                }
            }
        }
        largest = std::max(largest, rows);
        if (largest > kMostExactRows)
            break;
    }
    return largest;
}

void t_ode_engine::PlanTreeIslands()
{
    m_treeIslands.clear();
    if (!m_odeWorld)
        return;
    std::vector<dBodyID> moving;
    moving.reserve(m_links.size());
    for (const SolidLink& link : m_links)
        if (t_ode_tree_solver::CanMove(link.body))
            moving.push_back(link.body);
    // The world step takes every group below its bound: most models need no walk.
    if (!m_optimizeSpeed && AllJointRows(moving) <= kMostExactRows)
        return;
    std::unordered_set<dBodyID> seen;
    std::unordered_set<dJointID> counted;
    std::vector<dBodyID> open;
    for (dBodyID start : moving)
    {
        if (seen.count(start))
            continue;
        // Bodies that touch only by contacts (most of a large model) start no walk.
        bool joined = false;
        for (int i = 0, n = dBodyGetNumJoints(start); i < n && !joined; ++i)
        {
            dJointID j = dBodyGetJoint(start, i);
            joined = dJointIsEnabled(j) && dJointGetType(j) != dJointTypeContact;
        }
        if (!joined)
            continue;
        TreeIsland island;
        bool solvable = true;
        long rows = 0;
        long edges = 0;
        seen.insert(start);
        open.assign(1, start);
        while (!open.empty())
        {
            dBodyID b = open.back();
            open.pop_back();
            island.bodies.push_back(b);
            for (int i = 0, n = dBodyGetNumJoints(b); i < n; ++i)
            {
                dJointID j = dBodyGetJoint(b, i);
                if (!dJointIsEnabled(j) || !counted.insert(j).second)
                    continue;
                island.joints.push_back(j);
                rows += MostJointRows(j);
                if (t_ode_tree_solver::Rows(j) == 0)
                    solvable = false;
                for (int side = 0; side < 2; ++side)
                {
                    // A body that cannot move (an anchored solid, a geometry) ends the tree
                    // as the world does: each of its joints is a root of its own tree, and
                    // chains hung from one such body stay separate groups.
                    dBodyID other = dJointGetBody(j, side);
                    if (other && dBodyIsKinematic(other))
                        island.fixedJoints.push_back(j);
                    if (!other || dBodyIsKinematic(other))
                        continue;
                    ++edges;
                    // A sleeping body on the group is ODE's to handle.
                    if (!t_ode_tree_solver::CanMove(other))
                    {
                        solvable = false;
                        continue;
                    }
                    if (seen.insert(other).second)
                        open.push_back(other);
                }
            }
        }
        const long nodes = static_cast<long>(island.bodies.size() + island.joints.size());
        const bool tree = edges == nodes - 1;
        const bool wanted = m_optimizeSpeed ? static_cast<int>(island.joints.size()) >= kFewestTreeJointsQuick
                                            : rows > kMostExactRows;
        if (solvable && tree && wanted)
            m_treeIslands.push_back(std::move(island));
    }
    if (m_treeIslands.empty())
        return;
    if (m_treeIslandTold)
        return;
    m_treeIslandTold = true;
    const int bodies = static_cast<int>(m_treeIslands.front().bodies.size());
    if (m_optimizeSpeed)
        LogInformation(wxString::Format(_("A group of %d bodies joined by balls and hinges is solved exactly, along "
                                          "the tree of its joints, instead of with the iterative solver "
                                          "(\"Optimize speed\"), which would let its joints open. Groups with a "
                                          "loop, a motor, a reached stop, a contact or other joint kinds stay with "
                                          "the iterative solver, and their joints may open."),
                                        bodies));
    else
        LogInformation(wxString::Format(_("A group of %d bodies joined by balls and hinges has more than %d "
                                          "constraint rows: the exact solver (world step) would take minutes and "
                                          "gigabytes for each step, so it is solved exactly along the tree of its "
                                          "joints, in a time that grows with its size only."),
                                        bodies, kMostExactRows));
}

void t_ode_engine::StepTreeIslands()
{
    if (m_treeIslands.empty())
        return;
    for (const TreeIsland& island : m_treeIslands)
    {
        m_treeSolver.Step(m_odeWorld, island.bodies, island.joints, m_timeStep, m_hingeAxes);
        // ODE's step leaves the island alone: its bodies sleep, and the joints to bodies
        // that do not move are off, as ODE's walk from such a body would wake the island.
        for (dBodyID b : island.bodies)
            dBodyDisable(b);
        for (dJointID j : island.fixedJoints)
            dJointDisable(j);
    }
}

void t_ode_engine::WakeTreeIslands()
{
    for (const TreeIsland& island : m_treeIslands)
    {
        for (dBodyID b : island.bodies)
            dBodyEnable(b);
        for (dJointID j : island.fixedJoints)
            dJointEnable(j);
    }
    m_treeIslands.clear();
}

void t_ode_engine::ReportEngineMessage(const wxString& text)
{
    // A failing solver repeats its complaint every step: at most a few lines per
    // second reach the log, and the count of the rest follows.
    constexpr int kMessagesPerWindow = 5;
    constexpr auto kWindow = std::chrono::seconds(1);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_messageRateMutex);
    if (now - m_messageWindowStart >= kWindow)
    {
        if (m_suppressedMessages > 0)
            ReportMessage(wxString::Format(_("%d more engine messages not shown"), m_suppressedMessages));
        m_messageWindowStart = now;
        m_messagesInWindow = 0;
        m_suppressedMessages = 0;
    }
    if (m_messagesInWindow >= kMessagesPerWindow)
    {
        ++m_suppressedMessages;
        return;
    }
    ++m_messagesInWindow;
    ReportMessage(wxString(_("Engine message : ")) + text);
}

void t_ode_engine::WriteRecoveryBeforeAbort()
{
    if (m_world)
        m_world->WriteRecoveryFile();
}

void t_ode_engine::Collide(dGeomID g1, dGeomID g2)
{
    if (dGeomIsSpace(g1) || dGeomIsSpace(g2))
    {
        dSpaceCollide2(g1, g2, this, OdeNearCallback);
        return;
    }
    dBodyID b1 = dGeomGetBody(g1);
    dBodyID b2 = dGeomGetBody(g2);
    // Static geoms (anchored solids, the terrain) never touch each other.
    if (!b1 && !b2)
        return;
    if (!m_collideBodyJoint && b1 && b2 && dAreConnectedExcluding(b1, b2, kContactJointType))
        return;
    // Two geoms of one body (compound members) never touch each other.
    if (b1 && b1 == b2)
        return;
    // A static solid's record hangs on its geom; the terrain's geom has none.
    const t_body_record* r1 = static_cast<const t_body_record*>(b1 ? dBodyGetData(b1) : dGeomGetData(g1));
    const t_body_record* r2 = static_cast<const t_body_record*>(b2 ? dBodyGetData(b2) : dGeomGetData(g2));
    HeightMapTerrain* ground = (!r1 || !r2) ? GetGround() : nullptr;

    const int capacity = GetContactCapacity();
    if (static_cast<int>(m_contacts.size()) < capacity)
        m_contacts.resize(capacity);
    dContact* contacts = m_contacts.data();
    int n = dCollide(g1, g2, capacity, &contacts[0].geom, sizeof(dContact));
    if (n <= 0)
        return;
    n = std::min(n, capacity);
    n = ReduceCoplanarContacts(contacts, n);

    double mu = 0.0;
    double rho = 0.0;
    double bounce = 0.0;
    const int mode = MixContactFrom(KeptMaterial(), r1, r2, ground, mu, rho, bounce);
    const bool twoBodies = r1 && r2;
    // EffectiveMass from the inverse masses the records keep (every body with geoms has one).
    double reducedMass;
    if ((b1 && !r1) || (b2 && !r2))
    {
        reducedMass = EffectiveMass(b1, b2);
    }
    else
    {
        const double sum = (b1 ? r1->GetContactInverseMass() : 0.0) + (b2 ? r2->GetContactInverseMass() : 0.0);
        reducedMass = sum > 0.0 ? 1.0 / sum : 1.0;
    }
    if (reducedMass < kLightestExactContactMass)
        m_lightContact = true;
    double softErp = m_contactErp;
    double softCfm = m_contactCfm / reducedMass;
    ContactSoftness(reducedMass, softErp, softCfm);
    // Without the pyramid ODE reads mu and rho as fixed force bounds: they are scaled
    // by the pair's normal force of the last step (its weight on first touch), shared
    // among its contacts, so that friction still grows with the load.
    const GeomPair pair = g1 < g2 ? GeomPair(g1, g2) : GeomPair(g2, g1);
    if (!m_frictionPyramid)
    {
        const auto last = m_lastNormalForce.find(pair);
        double load;
        if (last != m_lastNormalForce.end())
        {
            load = last->second;
        }
        else
        {
            const dReal* normal = contacts[0].geom.normal;
            load = reducedMass * std::fabs(m_gravity[0] * normal[0] + m_gravity[1] * normal[1] + m_gravity[2] * normal[2]);
        }
        const double share = std::isfinite(load) ? load / n : 0.0;
        mu *= share;
        rho *= share;
    }
    const size_t firstForce = m_contactForces.size();

    for (int i = 0; i < n; ++i)
    {
        dContact& contact = contacts[i];
        contact.surface.mode = mode;
        contact.surface.mu = mu;
        contact.surface.mu2 = 0.0;
        contact.surface.rho = rho;
        contact.surface.rho2 = 0.0;
        contact.surface.rhoN = 0.0;
        contact.surface.bounce = bounce;
        contact.surface.bounce_vel = m_contactBounceVelocity;
        contact.surface.soft_erp = softErp;
        contact.surface.soft_cfm = softCfm;
        // An impact takes its bounce in its first step, from a hard contact: a soft
        // one would spread it over several steps and swallow most of it, and pushing
        // the depth out on top would add to the restitution.
        if (bounce > 0.0 && m_contactBounceVelocity >= 0.0 &&
            ApproachSpeed(contact.geom) > m_contactBounceVelocity)
        {
            contact.surface.mode = (contact.surface.mode & ~dContactSoftCFM) | dContactSoftERP;
            contact.surface.soft_erp = 0.0;
        }
        contact.surface.motion1 = 0.0;
        contact.surface.motion2 = 0.0;
        contact.surface.motionN = 0.0;
        if (!m_optimizeSpeed && contact.geom.depth <= m_contactDepth)
        {
            contact.surface.mode |= dContactMotionN;
            contact.surface.motionN = kExactContactSeparation;
        }
        contact.surface.slip1 = m_contactSlip1;
        contact.surface.slip2 = m_contactSlip2;
        dJointID joint = dJointCreateContact(m_odeWorld, m_contactGroup, &contact);
        if (!joint)
            continue;
        if (twoBodies)
        {
            const dReal* normal = contact.geom.normal;
            const double length =
                std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
            if (std::fabs(length - 1.0) < kNormalTolerance)
                dJointAttach(joint, dGeomGetBody(contact.geom.g1), dGeomGetBody(contact.geom.g2));
        }
        else
        {
            dJointAttach(joint, b1, b2);
        }
        if (!m_frictionPyramid)
        {
            m_contactForces.emplace_back();
            ContactForce& force = m_contactForces.back();
            std::copy(contact.geom.normal, contact.geom.normal + 3, force.normal);
            dJointSetFeedback(joint, &force.feedback);
        }
    }
    if (!m_frictionPyramid)
        m_pairContacts.push_back({pair, firstForce, m_contactForces.size() - firstForce});
}

void t_ode_engine::KeepNormalForces()
{
    m_lastNormalForce.clear();
    for (const PairContacts& p : m_pairContacts)
    {
        double total = 0.0;
        for (size_t i = p.first; i < p.first + p.count; ++i)
        {
            const ContactForce& c = m_contactForces[i];
            const dReal* f = c.feedback.f1;
            total += std::fabs(f[0] * c.normal[0] + f[1] * c.normal[1] + f[2] * c.normal[2]);
        }
        m_lastNormalForce[p.pair] += total;
    }
    m_pairContacts.clear();
    m_contactForces.clear();
}

void t_ode_engine::ContactSoftness(double reducedMass, double& erp, double& cfm) const
{
    ContactSoftnessAt(m_contactErp, m_contactCfm, m_timeStep, reducedMass, erp, cfm);
}

void t_ode_engine::ContactSoftnessAt(double contactErp, double contactCfm, double h, double reducedMass,
                                     double& erp, double& cfm)
{
    // "Contact ERP" and "Contact CFM" (over the reduced mass) are the contact's
    // values at the reference step: they give a spring and a damper per unit mass,
    // which each step turns into its own ERP and CFM, so that a contact is as stiff
    // and as damped whatever the time step.
    if (!(contactCfm > 0.0) || !(contactErp > 0.0) || !(h > 0.0) || !(reducedMass > 0.0))
        return;
    const double erp0 = std::min(contactErp, 1.0);
    const double kp = reducedMass * erp0 / (kContactReferenceStep * contactCfm);
    // A stack resting on light damping rings for seconds once the time step is short
    // enough to follow the spring: below the reference step the damping is raised
    // towards the critical one, fully so as the step goes to nothing. At the
    // reference step and above, the stored values act as stored.
    const double shortness = std::clamp(1.0 - h / kContactReferenceStep, 0.0, 1.0);
    const double kd = std::max(reducedMass * (1.0 - erp0) / contactCfm,
                               shortness * 2.0 * std::sqrt(kp * reducedMass));
    const double d = h * kp + kd;
    erp = h * kp / d;
    cfm = 1.0 / d;
}

double t_ode_engine::ApproachSpeed(const dContactGeom& geom)
{
    // The speed at which the two geoms close along the normal (the normal points into g1).
    dBodyID b1 = dGeomGetBody(geom.g1);
    dBodyID b2 = dGeomGetBody(geom.g2);
    dVector3 v1 = {0.0, 0.0, 0.0, 0.0};
    dVector3 v2 = {0.0, 0.0, 0.0, 0.0};
    if (b1)
        dBodyGetPointVel(b1, geom.pos[0], geom.pos[1], geom.pos[2], v1);
    if (b2)
        dBodyGetPointVel(b2, geom.pos[0], geom.pos[1], geom.pos[2], v2);
    const dReal* n = geom.normal;
    const double closing = (v2[0] - v1[0]) * n[0] + (v2[1] - v1[1]) * n[1] + (v2[2] - v1[2]) * n[2];
    return std::isfinite(closing) ? closing : 0.0;
}

double t_ode_engine::InverseContactMass(dBodyID b)
{
    // Kinematic bodies and static geoms count as infinitely heavy.
    if (!b || dBodyIsKinematic(b))
        return 0.0;
    dMass m;
    dBodyGetMass(b, &m);
    return m.mass > 0.0 ? 1.0 / m.mass : 0.0;
}

double t_ode_engine::EffectiveMass(dBodyID b1, dBodyID b2)
{
    // The mass one contact between the two moves.
    const double sum = InverseContactMass(b1) + InverseContactMass(b2);
    return sum > 0.0 ? 1.0 / sum : 1.0;
}

void t_ode_engine::KeepContactMass(dBodyID body)
{
    if (auto* record = static_cast<t_body_record*>(dBodyGetData(body)))
        record->SetContactInverseMass(InverseContactMass(body));
}

int t_ode_engine::GetContactCapacity() const
{
    return std::min(kMaxContactsLimit, std::max(kMinContacts, m_maxContacts));
}

int t_ode_engine::MixContact(const t_body_record* r1, const t_body_record* r2, HeightMapTerrain* ground, double& mu,
                             double& rho, double& bounce) const
{
    return MixContactFrom(LiveMaterial(), r1, r2, ground, mu, rho, bounce);
}

template <class Source>
int t_ode_engine::MixContactFrom(const Source& source, const t_body_record* r1, const t_body_record* r2,
                                 HeightMapTerrain* ground, double& mu, double& rho, double& bounce) const
{
    int mode = dContactBounce;
    if (m_contactCfm > 0.0)
        mode |= dContactSoftCFM;
    if (m_contactErp > 0.0)
        mode |= dContactSoftERP;
    if (m_contactSlip1 > 0.0)
        mode |= dContactSlip1;
    if (m_contactSlip2 > 0.0)
        mode |= dContactSlip2;
    if (m_frictionPyramid)
        mode |= dContactApprox1;

    static const t_material fallback;
    if (r1 && r2)
    {
        const t_material* m1 = source.Material(r1);
        const t_material* m2 = source.Material(r2);
        if (!m1)
            m1 = &fallback;
        if (!m2)
            m2 = &fallback;
        bounce = MixRestitution(m1->values[t_material::RESTITUTION], m2->values[t_material::RESTITUTION]);
        mu = m1->values[t_material::STATIC_FRICTION] * m2->values[t_material::STATIC_FRICTION];
        const double rolling1 = m1->values[t_material::ROLLING_FRICTION];
        const double rolling2 = m2->values[t_material::ROLLING_FRICTION];
        rho = rolling1 * rolling2;
        if (rolling1 > 0.0 && rolling2 > 0.0 && (source.CanRoll(r1) || source.CanRoll(r2)))
            mode |= dContactRolling;
    }
    else
    {
        const t_body_record* record = r1 ? r1 : r2;
        const t_material* m = record ? source.Material(record) : nullptr;
        if (!m)
            m = &fallback;
        const t_material* g = ground ? ground->GetMaterial() : nullptr;
        if (record && g)
        {
            bounce = MixRestitution(m->values[t_material::RESTITUTION], g->values[t_material::RESTITUTION]);
            mu = m->values[t_material::STATIC_FRICTION] * g->values[t_material::STATIC_FRICTION];
            rho = m->values[t_material::ROLLING_FRICTION] * g->values[t_material::ROLLING_FRICTION];
        }
        else
        {
            bounce = m->values[t_material::RESTITUTION];
            mu = m->values[t_material::STATIC_FRICTION];
            rho = m->values[t_material::ROLLING_FRICTION];
        }
        if (rho > 0.0 && source.CanRoll(record))
            mode |= dContactRolling;
    }
    // Materials come from model files: a negative or undefined friction would give
    // the solver an empty force range, so it counts as none.
    if (!(mu >= 0.0))
        mu = 0.0;
    if (!(rho >= 0.0))
        rho = 0.0;
    if (!std::isfinite(bounce))
        bounce = 0.0;
    return mode;
}
