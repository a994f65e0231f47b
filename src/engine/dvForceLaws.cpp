// The discrete force laws and PID controllers the engine computes itself before
// every step and pushes into the bodies through AddForceAtPos / AddTorque.
#include "engine/dvDynamicsEngine.h"

#include "math/array3.h"
#include "math/math_constants.h"
#include "objects/dvConstrain.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvSolid.h"

#include <wx/intl.h>

#include <cmath>

namespace {

// A maximum of 0 or less means "never breaks".
constexpr double kUnlimited = 1e22;
double ApplyLaw(int k, double g, double x)
{
    switch (k)
    {
    case 1: return g * x * x;
    case 2: return x == 0.0 ? 0.0 : g / x;
    case 3: return x == 0.0 ? 0.0 : g / (x * x);
    default: return g * x;
    }
}

double Limit(double maximum)
{
    return maximum <= 0.0 ? kUnlimited : maximum;
}

// The six parameters of the linear and the angular spring, in their order: stiffness,
// damping, rest length or angle, the two laws' codes and the force or torque at which
// the spring lets go (none at 0 or less).
struct SpringParams
{
    double k, damping, rest;
    int stiffnessLaw, dampingLaw;
    double maximum;
};

SpringParams SpringParamsOf(const TConstrain* c)
{
    return {c->GetParamValue(0),
            c->GetParamValue(1),
            c->GetParamValue(2),
            static_cast<int>(c->GetParamValue(3)),
            static_cast<int>(c->GetParamValue(4)),
            Limit(c->GetParamValue(5))};
}

// A force along the world axes applied to the body at the frame's point: the engine
// takes forces in the body's own axes.
void AddWorldForceAt(t_dynamics_engine& engine, TGeometry* body, const t_vector3& force, TCoord* at)
{
    double local[3];
    body->GlobalToLocalVector(force.GetData(), local);
    engine.AddForceAtPos(body, local, at->GetPositionPtr());
}

// The second object as a solid when it is dynamic, else null.
TGeometry* DynamicSecond(TConstrain* c)
{
    TGeometry* second = c->GetSecondObject();
    return (second && second->IsDynamic()) ? second : nullptr;
}

// World position of a coord; (0, 0, 0) without owner.
t_vector3 WorldPosition(const TCoord* coord)
{
    return coord->GetGlobalPositionPtr();
}

// Degrees of the angle from P's world X axis to Q's, signed about P's world Z
// axis: the axis the angular laws push their torques around.
double CoordAngleDegrees(const TCoord* p, const TCoord* q)
{
    const t_vector3 xp = p->GetGlobalXAxis();
    const t_vector3 xq = q->GetGlobalXAxis();
    const t_vector3 zp = p->GetGlobalZAxis();
    return GetSignedAngle(xp.GetData(), xq.GetData(), zp.GetData()) * kRadToDeg;
}

// Wraps an angle difference in degrees into -180 .. 180, so a reading that
// crosses the +-180 seam does not look like a full turn in one step.
double WrapDegrees(double d)
{
    while (d > 180.0)
        d -= 360.0;
    while (d < -180.0)
        d += 360.0;
    return d;
}

// PID working state I, D, E: zeros at engine time 0, else the stored values.
void LoadPidState(TConstrain* c, double time, double& integral, double& derivative, double& error)
{
    std::vector<double>& state = c->GetControlState();
    if (time == 0.0)
    {
        state.assign(3, 0.0);
    }
    integral = state.size() > 0 ? state[0] : 0.0;
    derivative = state.size() > 1 ? state[1] : 0.0;
    error = state.size() > 2 ? state[2] : 0.0;
}

void StorePidState(TConstrain* c, double integral, double derivative, double error)
{
    std::vector<double>& state = c->GetControlState();
    state.assign({integral, derivative, error});
}

// A law switched off reads 0 and pushes nothing; true when it is off.
bool ReadsOff(TConstrain* c, bool torque)
{
    if (c->IsActive())
        return false;
    c->SetValue(0.0);
    if (torque)
        c->SetTorque(0.0, 0.0, 0.0);
    else
        c->SetForce(0.0, 0.0, 0.0);
    return true;
}

// A controller's gains, bound and target: its parameters 0 to 4.
struct PidGains
{
    explicit PidGains(const TConstrain* c)
        : kp(c->GetParamValue(0)), ki(c->GetParamValue(1)), kd(c->GetParamValue(2)),
          most(Limit(c->GetParamValue(3))), target(c->GetParamValue(4))
    {
    }
    double kp, ki, kd;
    double most;  // like every other law's, a maximum of 0 or less means no limit
    double target;
};

// One step of a controller reading x: its output, with the reading, the error and
// the working state kept in the constraint.
double PidOutput(TConstrain* c, const PidGains& gains, double x, double dt, double integral, double derivative,
                 double smoothed)
{
    const double e = x - gains.target;
    derivative = (e - smoothed) * 0.5 / dt;
    integral += e;
    smoothed = e + 0.5 * dt * derivative;
    c->SetValue(x);
    c->SetError(e);
    StorePidState(c, integral, derivative, smoothed);
    return gains.kp * smoothed + gains.ki * integral + gains.kd * derivative;
}

} // namespace

double GetSignedAngle(const double* a, const double* b, const double* axis)
{
    if (!a || !b)
        return 0.0;
    double cross[3];
    CrossVector3(a, b, cross);
    double angle = std::atan2(GetVector3Length(cross), DotVector3(a, b));
    if (axis && DotVector3(cross, axis) < 0.0)
        angle = -angle;
    return angle;
}

double GetSignedAngle(const double* a, const double* b)
{
    if (!a || !b)
        return 0.0;
    double cross[3];
    CrossVector3(a, b, cross);
    const double angle = std::atan2(GetVector3Length(cross), DotVector3(a, b));
    double perpendicular[3];
    CrossVector3(cross, a, perpendicular);
    static const double kReference[3] = {0.0, 1.0, 1.0};
    return DotVector3(perpendicular, kReference) < 0.0 ? -angle : angle;
}

// --- registration -----------------------------------------------------------------------

bool t_dynamics_engine::AddDiscreteConstraint(TConstrain* c, int kind)
{
    if (!c)
        return false;
    if (c->GetType() != kind)
    {
        LogError(_("Invalid contraint type"));
        return false;
    }
    m_discrete.push_back(c);
    return true;
}

t_dynamics_engine::DiscreteLaw t_dynamics_engine::DiscreteLawOf(int kind)
{
    static const struct
    {
        int kind;
        DiscreteLaw law;
    } kLaws[] = {
        {CT_DISCRETE_LINEAR_SPRING, &t_dynamics_engine::ApplyDiscreteLinearSpring},
        {CT_DISCRETE_ANGULAR_SPRING, &t_dynamics_engine::ApplyDiscreteAngularSpring},
        {CT_FOLLOWING_FORCE, &t_dynamics_engine::ApplyFollowingForce},
        {CT_CONSTANT_FORCE, &t_dynamics_engine::ApplyConstantForce},
        {CT_FOLLOWING_TORQUE, &t_dynamics_engine::ApplyFollowingTorque},
        {CT_CONSTANT_TORQUE, &t_dynamics_engine::ApplyConstantTorque},
        {CT_LINEAR_PID, &t_dynamics_engine::ApplyLinearPid},
        {CT_ANGULAR_PID, &t_dynamics_engine::ApplyAngularPid},
    };
    for (const auto& row : kLaws)
        if (row.kind == kind)
            return row.law;
    return nullptr;
}

// --- the laws ---------------------------------------------------------------------------

void t_dynamics_engine::ApplyDiscreteLinearSpring(TConstrain* c)
{
    if (!c || c->GetType() != CT_DISCRETE_LINEAR_SPRING || ReadsOff(c, false))
        return;
    const double length = c->GetLength();
    const SpringParams s = SpringParamsOf(c);

    TGeometry* s1 = c->GetFirstSolid();
    TGeometry* s2 = DynamicSecond(c);
    const int n = c->GetCoordCount();
    TCoord* p0 = c->GetCoord(0);
    TCoord* p1 = c->GetCoord(1);
    TCoord* pa = c->GetCoord(n - 1);
    TCoord* pb = c->GetCoord(n - 2);
    if (!p0 || !p1 || !pa || !pb)
        return;

    t_vector3 d1 = (WorldPosition(p1) - WorldPosition(p0)).Normalized();
    t_vector3 d2 = (WorldPosition(pb) - WorldPosition(pa)).Normalized();
    const t_vector3 v = p0->ComputeGlobalVelocity() - pa->ComputeGlobalVelocity();
    const double w = v.Dot(d1);

    const double e = length - s.rest;
    const double force = ApplyLaw(s.stiffnessLaw, s.k, e) - ApplyLaw(s.dampingLaw, s.damping, w);
    const t_vector3 f1 = d1 * force;
    const t_vector3 f2 = d2 * force;

    if (f1.Norm() >= s.maximum)
    {
        c->SetActive(false);
        return;
    }
    if (s1)
        AddWorldForceAt(*this, s1, f1, p0);
    if (s2)
        AddWorldForceAt(*this, s2, f2, pa);
    c->SetForce(f1[0], f1[1], f1[2]);
    c->SetValue(length);
}

void t_dynamics_engine::ApplyDiscreteAngularSpring(TConstrain* c)
{
    if (!c || c->GetType() != CT_DISCRETE_ANGULAR_SPRING || ReadsOff(c, true))
        return;
    const double previous = c->GetValue();
    const SpringParams s = SpringParamsOf(c);

    TCoord* p = c->GetFirstCoord();
    TCoord* q = c->GetLastCoord();
    if (!p || !q)
        return;
    const double angle = CoordAngleDegrees(p, q);
    c->SetValue(angle);

    TGeometry* s1 = c->GetFirstSolid();
    TGeometry* s2 = DynamicSecond(c);
    const double stiffness = ApplyLaw(s.stiffnessLaw, s.k, angle - s.rest);
    const double rate = WrapDegrees(angle - previous) / m_timeStep * 0.5;
    // A positive torque turns P's X axis towards Q's and so lowers the angle:
    // the damping term must carry the sign of the rate to oppose the motion.
    const double torque = stiffness + ApplyLaw(s.dampingLaw, s.damping, rate);
    if (std::fabs(torque) > s.maximum)
    {
        c->SetActive(false);
        return;
    }
    const t_vector3 t1 = p->GetZAxis() * torque;
    c->SetTorque(t1[0], t1[1], t1[2]);
    if (s1)
        AddTorque(s1, t1.GetData());
    if (s2)
    {
        const t_vector3 t2 = q->GetZAxis() * -torque;
        AddTorque(s2, t2.GetData());
    }
}

void t_dynamics_engine::ApplyFollowing(TConstrain* c, bool torque)
{
    if (!c || c->GetType() != (torque ? CT_FOLLOWING_TORQUE : CT_FOLLOWING_FORCE) || ReadsOff(c, torque))
        return;
    TCoord* p = c->GetCoord(0);
    const double amplitude = c->GetParamValue(0);
    c->SetValue(amplitude);
    TGeometry* s1 = c->GetFirstSolid();
    if (!p || amplitude == 0.0 || !s1)
        return;
    // Along the frame's z axis, which turns with the solid.
    const t_vector3 world = p->GetGlobalZAxis() * amplitude;
    const t_vector3 local = p->GetZAxis() * amplitude;
    c->SetValue(std::fabs(amplitude));
    if (torque)
    {
        c->SetTorque(world[0], world[1], world[2]);
        AddTorque(s1, local.GetData());
    }
    else
    {
        c->SetForce(world[0], world[1], world[2]);
        AddForceAtPos(s1, local.GetData(), p->GetPositionPtr());
    }
}

void t_dynamics_engine::ApplyFollowingForce(TConstrain* c) { ApplyFollowing(c, false); }
void t_dynamics_engine::ApplyFollowingTorque(TConstrain* c) { ApplyFollowing(c, true); }

void t_dynamics_engine::ApplyConstantForce(TConstrain* c)
{
    if (!c || c->GetType() != CT_CONSTANT_FORCE || ReadsOff(c, false))
        return;
    const t_vector3 f(c->GetParamValue(0), c->GetParamValue(1), c->GetParamValue(2));
    c->SetValue(f.Norm());
    c->SetForce(f[0], f[1], f[2]);
    TGeometry* s1 = c->GetFirstSolid();
    TCoord* p = c->GetCoord(0);
    if (s1 && p)
        AddWorldForceAt(*this, s1, f, p);
}

void t_dynamics_engine::ApplyConstantTorque(TConstrain* c)
{
    if (!c || c->GetType() != CT_CONSTANT_TORQUE || ReadsOff(c, true))
        return;
    const t_vector3 t(c->GetParamValue(0), c->GetParamValue(1), c->GetParamValue(2));
    c->SetValue(t.Norm());
    c->SetTorque(t[0], t[1], t[2]);
    if (TGeometry* s1 = c->GetFirstSolid())
        ApplyTorque(s1, t.GetData());
}

void t_dynamics_engine::ApplyLinearPid(TConstrain* c)
{
    if (!c || c->GetType() != CT_LINEAR_PID)
        return;
    TCoord* p = c->GetFirstCoord();
    TCoord* q = c->GetLastCoord();
    if (!p || !q)
        return;
    double integral = 0.0;
    double derivative = 0.0;
    double smoothed = 0.0;
    LoadPidState(c, GetTime(), integral, derivative, smoothed);
    if (ReadsOff(c, false))
        return;
    const PidGains gains(c);
    double x = c->GetLength();
    if (c->EvaluateInput())
        x = c->GetInputValue();
    const double u = PidOutput(c, gains, x, m_timeStep, integral, derivative, smoothed);
    if (std::fabs(u) >= gains.most)
    {
        c->SetActive(false);
        return;
    }
    const t_vector3 pp = WorldPosition(p);
    const t_vector3 pq = WorldPosition(q);
    const t_vector3 f = (pq - pp).Normalized() * u;
    if (TGeometry* s1 = c->GetFirstSolid())
        AddWorldForceAt(*this, s1, f, p);
    c->SetForce(f[0], f[1], f[2]);
    if (TGeometry* s2 = DynamicSecond(c))
        AddWorldForceAt(*this, s2, (pp - pq).Normalized() * u, q);
}

void t_dynamics_engine::ApplyAngularPid(TConstrain* c)
{
    if (!c || c->GetType() != CT_ANGULAR_PID)
        return;
    double integral = 0.0;
    double derivative = 0.0;
    double smoothed = 0.0;
    LoadPidState(c, GetTime(), integral, derivative, smoothed);
    if (ReadsOff(c, true))
        return;
    const PidGains gains(c);
    TCoord* p = c->GetFirstCoord();
    TCoord* q = c->GetLastCoord();
    if (!p || !q)
        return;
    double x = CoordAngleDegrees(p, q);
    if (c->EvaluateInput())
        x = c->GetInputValue();
    const double u = PidOutput(c, gains, x, m_timeStep, integral, derivative, smoothed);
    if (std::fabs(u) > gains.most)
    {
        c->SetActive(false);
        return;
    }
    const t_vector3 t1 = p->GetZAxis() * u;
    c->SetTorque(t1[0], t1[1], t1[2]);
    if (TGeometry* s1 = c->GetFirstSolid())
        AddTorque(s1, t1.GetData());
    if (TGeometry* s2 = DynamicSecond(c))
    {
        const t_vector3 t2 = q->GetZAxis() * -u;
        AddTorque(s2, t2.GetData());
    }
}
