// t_ode_engine: the joints, motors and transmission, their parameter table,
// the parameter transfer between constraint and joint, readouts and feedback.
#include "engine/dvOdeEngine.h"

#include "GLCanvas/dvVisibleConstrain.h"
#include "math/math_constants.h"
#include "objects/dvConstrain.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"

#include <wx/intl.h>

#include <cmath>

namespace {
// Compared with the norm of a cross product, which for unit axes is the sine of the angle between
// them. It therefore means about 1e-6 rad, and axes pointing opposite ways count as parallel too.
constexpr double kParallelTolerance = 1e-6;
// Both motor forces go to ODE as dParamFMax, the most a motor may apply to reach its wanted
// velocity, so with values this small a new motor barely acts until a larger force is set.
constexpr double kAngularMotorForce = 1e-5;
constexpr double kLinearMotorForce = 1e-4;
constexpr double kBacklash = 0.05;
// Chain drive when the coords lie further apart than the radii plus this share of the distance.
constexpr double kChainMargin = 0.05;
constexpr int kGroup2 = 256;
constexpr int kGroup3 = 512;

// Number of axis groups in the joint-parameter table of a kind.
int AxisGroupCount(int kind)
{
    // The count picks the table in GetJointParamList. Kinds that fall to the default, such as
    // ball, fixed, PR, PU and transmission, have no table there, so UpdateConstraint and
    // ReadJointParams do nothing for them.
    switch (kind)
    {
    case CT_HINGE:
    case CT_SLIDER:
    case CT_ANGULAR_MOTOR_X:
    case CT_ANGULAR_MOTOR_Y:
    case CT_ANGULAR_MOTOR_Z: return 1;
    case CT_PISTON:
    case CT_UNIVERSAL:
    case CT_HINGE2:
    case CT_DOUBLE_HINGE: return 2;
    case CT_ANGULAR_MOTOR:
    case CT_LINEAR_MOTOR: return 3;
    default: return 0;
    }
}

// Ball and hinge exchange their first stops and motor velocity in degrees.
bool UsesDegrees(int kind, int code)
{
    // Everything else passes in ODE's own units. Reading and writing must both ask this test, or a
    // value would be scaled one way only: a hinge stop of 90 goes to ODE as about 1.5708 and comes
    // back as 90.
    return (kind == CT_BALL || kind == CT_HINGE) && (code == dParamLoStop || code == dParamHiStop || code == dParamVel);
}

// Frame of a coord in world axes.
struct CoordFrame
{
    t_vector3 p;
    t_vector3 x;
    t_vector3 y;
    t_vector3 z;
};

CoordFrame FrameOf(const TCoord* coord)
{
    // The coord must not be null. The frame holds copies, so it keeps the placement as it was at
    // the call.
    CoordFrame f;
    coord->GetGlobalPositionArray(f.p.GetData());
    f.x = coord->GetGlobalXAxis();
    f.y = coord->GetGlobalYAxis();
    f.z = coord->GetGlobalZAxis();
    return f;
}

bool IsDynamicOwner(const TCoord* coord)
{
    // A missing coord or a coord without an owner counts as not dynamic, so callers can pass
    // either without a check of their own.
    const TGeometry* owner = coord ? coord->GetOwner() : nullptr;
    return owner && owner->IsDynamic();
}

} // namespace

namespace {

// The parameters in the order the pages list them; from how many axis groups on a joint
// has each (0: only the hinge-2 with its suspension).
struct JointParamRow
{
    const char* name;
    int code;
    int groups;
};
// The position of a row among those a kind keeps is the parameter's index on the constraint, so
// reordering or inserting rows changes what an index held elsewhere refers to. The same code also
// has different indexes by kind: dParamVel is 2 with one axis group, 4 with two and 6 with three.
const JointParamRow kJointParamRows[] = {
    {"Low stop angle or position", dParamLoStop, 1},
    {"High stop angle or position", dParamHiStop, 1},
    {"Low stop 2", dParamLoStop2, 2},
    {"High stop 2", dParamHiStop2, 2},
    {"Low stop 3", dParamLoStop3, 3},
    {"High stop 3", dParamHiStop3, 3},
    {"Desired motor velocity", dParamVel, 1},
    {"The maximum force or torque", dParamFMax, 1},
    {"Motor velocity 2", dParamVel2, 2},
    {"Force or torque 2", dParamFMax2, 2},
    {"Motor velocity 3", dParamVel3, 3},
    {"Force or torque 3", dParamFMax3, 3},
    {"Fudge factor", dParamFudgeFactor, 1},
    {"Bouncyness of the stops", dParamBounce, 1},
    {"Constraint force mixing (not at a stop)", dParamCFM, 1},
    {"Error reduction parameter", dParamStopERP, 1},
    {"Stop Constraint force mixing", dParamStopCFM, 1},
    {"Suspension error", dParamSuspensionERP, 0},
    {"Suspension constraint force mixing", dParamSuspensionCFM, 0},
};

// One table per axis-group count (and the hinge-2 one with its suspension), made
// once: a model build reads it for every joint twice.
JointParamList MakeJointParamList(int axisGroups, bool suspension)
{
    JointParamList list;
    // A row with groups 0 depends on the suspension flag alone, the others on the axis count. This
    // gives 9 entries for one group, 13 for two, 17 for three and 15 for the hinge-2.
    for (const JointParamRow& row : kJointParamRows)
        if (row.groups == 0 ? suspension : axisGroups >= row.groups)
        {
            // Names and codes are pushed together, so one index is good for both lists. The
            // callers check the size of one and rely on this.
            list.names.push_back(row.name);
            list.codes.push_back(row.code);
        }
    return list;
}

} // namespace

// The tables are static, so the reference stays valid for the rest of the run and callers may keep
// a pointer to a list. A null constraint or a kind without axis groups gets the same empty list.
const JointParamList& GetJointParamList(const TConstrain* c)
{
    static const JointParamList none;
    static const JointParamList tables[4] = {MakeJointParamList(1, false), MakeJointParamList(2, false),
                                             MakeJointParamList(3, false), MakeJointParamList(2, true)};
    if (!c)
        return none;
    const int kind = c->GetType();
    const int n = AxisGroupCount(kind);
    if (n == 0)
        return none;
    // A hinge-2 has two axis groups like a piston or universal, but needs the fourth table with
    // the suspension rows. The others index by group count less one.
    return kind == CT_HINGE2 ? tables[3] : tables[n - 1];
}

// --- availability ---------------------------------------------------------------------------

bool t_ode_engine::IsJointAvailable(int kind, int coordCount) const
{
    if (coordCount < 0 || coordCount > 2)
        return false;
    // These tests rely on the numeric order of the CT_ constants: a kind inserted between the ends
    // of a range becomes available with it. Ball to universal pass with 0, 1 or 2 coords, the
    // second range and the transmission only with exactly 2.
    if (kind >= CT_BALL && kind <= CT_UNIVERSAL)
        return true;
    if ((kind >= CT_HINGE2 && kind <= CT_DOUBLE_BALL) || kind == CT_TRANSMISSION)
        return coordCount == 2;
    return t_dynamics_engine::IsJointAvailable(kind, coordCount);
}

bool t_ode_engine::IsConstraintAvailable(int kind, int coordCount) const
{
    if (coordCount <= 0)
        return false;
    // The motors, including the single-axis ones taken as a numeric range of kinds, need exactly
    // two coords here. Other kinds are left to the base engine, once a count of zero or less is
    // refused.
    if (kind == CT_ANGULAR_MOTOR || kind == CT_LINEAR_MOTOR || (kind >= CT_ANGULAR_MOTOR_X && kind <= CT_LINEAR_MOTOR_Z))
        return coordCount == 2;
    return t_dynamics_engine::IsConstraintAvailable(kind, coordCount);
}

// --- ODE parameter accessors ------------------------------------------------------------------------

double t_ode_engine::GetOdeJointParam(dJointID joint, int kind, int code) const
{
    // A null joint, a negative code and a kind without an accessor all give 0.0, which the caller
    // can't tell from a stored zero. Values are in ODE's units; TakeJointParam does the conversion
    // to degrees.
    if (!joint || code < 0)
        return 0.0;
    switch (kind)
    {
    case CT_BALL: return dJointGetBallParam(joint, code);
    case CT_HINGE: return dJointGetHingeParam(joint, code);
    case CT_SLIDER: return dJointGetSliderParam(joint, code);
    case CT_PISTON: return dJointGetPistonParam(joint, code);
    case CT_UNIVERSAL: return dJointGetUniversalParam(joint, code);
    case CT_HINGE2: return dJointGetHinge2Param(joint, code);
    case CT_PR: return dJointGetPRParam(joint, code);
    case CT_PU: return dJointGetPUParam(joint, code);
    case CT_DOUBLE_BALL: return dJointGetDBallParam(joint, code);
    case CT_DOUBLE_HINGE: return dJointGetDHingeParam(joint, code);
    case CT_TRANSMISSION: return dJointGetTransmissionParam(joint, code);
    case CT_ANGULAR_MOTOR:
    case CT_ANGULAR_MOTOR_X:
    case CT_ANGULAR_MOTOR_Y:
    case CT_ANGULAR_MOTOR_Z: return dJointGetAMotorParam(joint, code);
    case CT_LINEAR_MOTOR: return dJointGetLMotorParam(joint, code);
    default: return 0.0;
    }
}

bool t_ode_engine::SetOdeJointParam(dJointID joint, int kind, int code, double value) const
{
    // The result says that a setter was called for this kind, not that ODE knows the code. The
    // kinds here must match those in GetOdeJointParam, since UpdateConstraint may read a value
    // with one and write it back with the other.
    if (!joint || code < 0)
        return false;
    switch (kind)
    {
    case CT_BALL: dJointSetBallParam(joint, code, value); return true;
    case CT_HINGE: dJointSetHingeParam(joint, code, value); return true;
    case CT_SLIDER: dJointSetSliderParam(joint, code, value); return true;
    case CT_PISTON: dJointSetPistonParam(joint, code, value); return true;
    case CT_UNIVERSAL: dJointSetUniversalParam(joint, code, value); return true;
    case CT_HINGE2: dJointSetHinge2Param(joint, code, value); return true;
    case CT_PR: dJointSetPRParam(joint, code, value); return true;
    case CT_PU: dJointSetPUParam(joint, code, value); return true;
    case CT_DOUBLE_BALL: dJointSetDBallParam(joint, code, value); return true;
    case CT_DOUBLE_HINGE: dJointSetDHingeParam(joint, code, value); return true;
    case CT_TRANSMISSION: dJointSetTransmissionParam(joint, code, value); return true;
    case CT_ANGULAR_MOTOR:
    case CT_ANGULAR_MOTOR_X:
    case CT_ANGULAR_MOTOR_Y:
    case CT_ANGULAR_MOTOR_Z: dJointSetAMotorParam(joint, code, value); return true;
    case CT_LINEAR_MOTOR: dJointSetLMotorParam(joint, code, value); return true;
    default: return false;
    }
}

// --- constraint parameters -----------------------------------------------------------------------

int t_ode_engine::GetConstraintParamCount(TConstrain* c)
{
    // The base engine's own parameters take precedence, and the joint table serves only
    // constraints for which the base reports none. The name and pointer lookups ask the base first
    // as well, so that count, name and value agree on an index.
    const int base = t_dynamics_engine::GetConstraintParamCount(c);
    if (base > 0 || !c)
        return base;
    return static_cast<int>(GetJointParamList(c).codes.size());
}

wxString t_ode_engine::GetConstraintParamName(TConstrain* c, int index)
{
    if (!c)
        return wxString();
    const wxString base = t_dynamics_engine::GetConstraintParamName(c, index);
    if (!base.empty())
        return base;
    const std::vector<wxString>& names = GetJointParamList(c).names;
    // Checked on both sides because the index comes from the caller; an index past the table gives
    // an empty name.
    if (index < 0 || index >= static_cast<int>(names.size()))
        return wxString();
    return names[index];
}

namespace {

// Backs the pointer that GetConstraintParamPtr returns for a value read from a joint. The next
// such read on the same thread overwrites it, and nothing reads it back, so writing through the
// pointer changes neither constraint nor joint.
thread_local double g_jointParamValue = 0.0;

// The joint of a constraint whose parameters pass to it, and its kind's table, with
// the constraint's parameter count set to the table's; null without joint or table.
const JointParamList* JointTableOf(TConstrain* c, dJointID& joint)
{
    // The output is set on every path, so it is null, not stale, when the constraint is null or
    // has no joint.
    joint = c ? static_cast<dJointID>(c->GetJoint()) : nullptr;
    if (!joint)
        return nullptr;
    const JointParamList& list = GetJointParamList(c);
    if (list.codes.empty())
        return nullptr;
    // Done here so that both transfer loops find the constraint's entries counted as the table has
    // them before they touch the first one.
    c->SetParamCount(static_cast<int>(list.codes.size()));
    return &list;
}

// The joint's parameter at the table's index, in the constraint's units, into the
// constraint's entry there.
double TakeJointParam(const t_ode_engine& engine, TConstrain* c, dJointID joint, const JointParamList& list,
                      int index)
{
    // The index must lie within the list, and the joint must not be null if a real value is
    // wanted; both callers that loop and the single read ensure this first.
    const int code = list.codes[index];
    double value = engine.GetOdeJointParam(joint, c->GetType(), code);
    if (UsesDegrees(c->GetType(), code))
        value *= kRadToDeg;
    // Stores the value in the constraint's units, after the conversion, and the function returns
    // the same number. A caller writing it back to the joint must convert it again, as
    // UpdateConstraint does.
    c->SetParam(index, ENGINE_PARAM_DOUBLE, &value, list.names[index], false);
    return value;
}

} // namespace

// Looks in three places in turn: the base engine's parameters, then a value held by the
// constraint, then the joint itself, which may first need the model built. The outputs count and
// type may each be null.
void* t_ode_engine::GetConstraintParamPtr(TConstrain* c, int index, int* count, int* type)
{
    if (void* base = t_dynamics_engine::GetConstraintParamPtr(c, index, count, type))
        return base;
    // From here on a failed lookup leaves count 0 and type -1, whatever the base call wrote into
    // them.
    if (count)
        *count = 0;
    if (type)
        *type = -1;
    if (!c)
        return nullptr;
    const JointParamList& list = GetJointParamList(c);
    if (index < 0 || index >= static_cast<int>(list.codes.size()))
        return nullptr;
    if (count)
        *count = 1;
    int held = -1;
    if (void* value = c->GetParam(index, &held, nullptr))
    {
        // A type of -1 marks an entry without a value, so a pointer alone is not enough; such an
        // entry falls through to the joint. UpdateConstraint reads the mark the same way.
        if (held != -1)
        {
            if (type)
                *type = held;
            return value;
        }
    }
    // The joint exists once the model is built, by the same path a step takes: a page
    // that reads a parameter before the first run must leave the model as it finds it.
    RebuildIfNeeded();
    // The count was raised to 1 for the held value. It goes back to 0 so that the early return
    // without a joint doesn't announce one.
    if (count)
        *count = 0;
    // Fetched only after the rebuild, since that is what may create the joint.
    auto* joint = static_cast<dJointID>(c->GetJoint());
    if (!joint)
        return nullptr;
    if (count)
        *count = 1;
    if (type)
        *type = ENGINE_PARAM_DOUBLE;
    g_jointParamValue = TakeJointParam(*this, c, joint, list, index);
    return &g_jointParamValue;
}

// Passes the constraint's parameters to its joint. An entry that holds a value goes to the joint;
// an entry without one is first filled from the joint, so ODE's defaults show up on the
// constraint.
void t_ode_engine::UpdateConstraint(TConstrain* c)
{
    dJointID joint = nullptr;
    const JointParamList* list = JointTableOf(c, joint);
    if (!list)
        return;
    const int kind = c->GetType();
    for (int i = 0, n = static_cast<int>(list->codes.size()); i < n; ++i)
    {
        int type = -1;
        c->GetParam(i, &type, nullptr);
        // Both branches give the constraint's units, so one conversion below serves both. A
        // hinge's unlimited stop survives the trip, as infinity stays infinity under either
        // factor.
        const double value = type == -1 ? TakeJointParam(*this, c, joint, *list, i) : c->GetParamValue(i);
        const int code = list->codes[i];
        const double odeValue = UsesDegrees(kind, code) ? value * kDegToRad : value;
        // A NaN is not passed on, so the joint keeps the value it had for that parameter.
        if (!std::isnan(odeValue))
            SetOdeJointParam(joint, kind, code, odeValue);
    }
}

// The opposite direction to UpdateConstraint: every entry of the table is overwritten with the
// joint's present value, including entries that held a value of their own.
void t_ode_engine::ReadJointParams(TConstrain* c)
{
    dJointID joint = nullptr;
    if (const JointParamList* list = JointTableOf(c, joint))
        for (int i = 0, n = static_cast<int>(list->codes.size()); i < n; ++i)
            TakeJointParam(*this, c, joint, *list, i);
}

double t_ode_engine::GetJointValue(TConstrain* c)
{
    // The base's answer is the fallback for a null constraint, for one without a joint, and for
    // kinds with no readout below.
    const double base = t_dynamics_engine::GetJointValue(c);
    if (!c)
        return base;
    auto* joint = static_cast<dJointID>(c->GetJoint());
    if (!joint)
        return base;
    // A joint that moves in more than one way reports just one number: universal, hinge-2 and PU
    // give their first angle in degrees, PR the position of its slide.
    switch (c->GetType())
    {
    case CT_HINGE: return dJointGetHingeAngle(joint) * kRadToDeg;
    case CT_SLIDER: return dJointGetSliderPosition(joint);
    case CT_PISTON: return dJointGetPistonPosition(joint);
    case CT_UNIVERSAL: return dJointGetUniversalAngle1(joint) * kRadToDeg;
    case CT_HINGE2: return dJointGetHinge2Angle1(joint) * kRadToDeg;
    case CT_PR: return dJointGetPRPosition(joint);
    case CT_PU: return dJointGetPUAngle1(joint) * kRadToDeg;
    case CT_DOUBLE_BALL: return dJointGetDBallDistance(joint);
    case CT_DOUBLE_HINGE: return dJointGetDHingeDistance(joint);
    case CT_TRANSMISSION: return dJointGetTransmissionAngle1(joint);
    case CT_ANGULAR_MOTOR:
    case CT_ANGULAR_MOTOR_X:
    case CT_ANGULAR_MOTOR_Y:
    case CT_ANGULAR_MOTOR_Z: return dJointGetAMotorAngle(joint, 0) * kRadToDeg;
    case CT_LINEAR_MOTOR:
    {
        TCoord* first = c->GetFirstCoord();
        TCoord* last = c->GetLastCoord();
        // With both coords present the result is a distance and can't be negative, so -1 stands
        // apart from real readings.
        if (!first || !last)
            return -1.0;
        return (first->GetGlobalPositionPtr() - last->GetGlobalPositionPtr()).Norm();
    }
    default: return base;
    }
}

bool t_ode_engine::DestroyJoint(TConstrain* c)
{
    if (!c)
        return false;
    // Releases the feedback record that AttachJoint allocated; without one there is nothing to do.
    // The joint handle is not destroyed here.
    auto* feedback = static_cast<dJointFeedback*>(c->GetFeedback());
    if (!feedback)
        return false;
    // The joint lives on until the world goes: it must not keep writing into the record.
    const auto found = m_feedbackJoints.find(feedback);
    if (found != m_feedbackJoints.end())
    {
        // The joint handle may be used only while the world that owns the joint exists. The
        // comparison keeps a joint that has since been given another record from losing it.
        if (m_odeWorld && dJointGetFeedback(found->second) == feedback)
            dJointSetFeedback(found->second, nullptr);
        m_feedbackJoints.erase(found);
    }
    delete feedback;
    return false;
}

// --- shared joint checks and attach ----------------------------------------------------------------

namespace
{
// The constraint a refusal is about, and the solid of its first frame.
wxString JointNamed(TConstrain* c)
{
    // Each step tolerates null, since this runs while reporting a bad constraint: a missing coord
    // or owner gives an empty name in the message.
    const TCoord* first = c ? c->GetFirstCoord() : nullptr;
    const TGeometry* owner = first ? first->GetOwner() : nullptr;
    return wxString::Format(_(": constraint \"%s\" on solid \"%s\""), c ? c->GetDisplayName() : wxString(),
                            owner ? owner->GetName() : wxString());
}

// ODE aborts on a joint whose two sides are one body: refused, naming the joint.
bool DistinctBodies(t_ode_engine& engine, TConstrain* c, dBodyID b1, dBodyID b2)
{
    // A null body stands for the static world, so a body joined to null passes. Two nulls are
    // equal and are refused like one body given twice.
    if (b1 != b2)
        return true;
    engine.ReportError(_("Invalid bodies selection") + JointNamed(c));
    return false;
}
} // namespace

dBodyID t_ode_engine::GetCoordBody(TCoord* coord) const
{
    // Null is an answer as well as a failure: dJointAttach takes it as the static environment.
    // Callers that need a real body must test for it.
    if (!coord || !coord->GetOwner())
        return nullptr;
    return static_cast<dBodyID>(coord->GetOwner()->GetBody());
}

bool t_ode_engine::CheckJointKind(TConstrain* c, int kind, bool (*isKind)(int))
{
    if (!c)
    {
        ReportWarning(_("Invalid joint"));
        return false;
    }
    // When a predicate is given it decides alone and kind is ignored; MakeMotor passes 0 there for
    // that reason.
    if (isKind ? !isKind(c->GetType()) : c->GetType() != kind)
    {
        ReportError(_("Invalid constraint type"));
        return false;
    }
    return true;
}

bool t_ode_engine::CheckOneCoordJoint(TConstrain* c, int kind, dBodyID& b1, dBodyID& b2)
{
    if (!CheckJointKind(c, kind))
        return false;
    TCoord* first = c->GetFirstCoord();
    // Only the first coord must sit on a dynamic solid. The last may be missing or on something
    // without a body, and then the joint holds the first body to the world.
    if (!first || !IsDynamicOwner(first))
    {
        ReportError(_("Invalid body selection"));
        return false;
    }
    b1 = GetCoordBody(first);
    b2 = GetCoordBody(c->GetLastCoord());
    // A solid can be dynamic and still have no ODE body, so this is a separate test. Joining needs
    // the body itself.
    if (!b1)
    {
        if (kind == CT_HINGE)
            ReportError(_("invalid solid body"));
        else
            ReportWarning(_("Invalid joint"));
        return false;
    }
    return DistinctBodies(*this, c, b1, b2);
}

// Kept apart from the body check so that MakeTransmissionJoint can test the solids' shapes between
// the two and report a wrong shape first.
bool t_ode_engine::CheckTwoCoordFrames(TConstrain* c, int kind)
{
    if (!CheckJointKind(c, kind))
        return false;
    if (!c->GetFirstCoord() || !c->GetLastCoord())
    {
        ReportError(_("Invalid bodies selection") + JointNamed(c));
        return false;
    }
    if (!IsDynamicOwner(c->GetFirstCoord()))
    {
        ReportError(_("Invalid body selection"));
        return false;
    }
    return true;
}

bool t_ode_engine::CheckTwoCoordBodies(TConstrain* c, dBodyID& b1, dBodyID& b2)
{
    b1 = GetCoordBody(c->GetFirstCoord());
    b2 = GetCoordBody(c->GetLastCoord());
    // Stricter than the one-coord check: neither side may be the world, although only the first
    // frame was required to be on a dynamic solid.
    if (!b1 || !b2)
    {
        ReportWarning(_("Invalid joint"));
        return false;
    }
    return DistinctBodies(*this, c, b1, b2);
}

bool t_ode_engine::CheckTwoCoordJoint(TConstrain* c, int kind, bool parallelTest, dBodyID& b1, dBodyID& b2)
{
    if (!CheckTwoCoordFrames(c, kind) || !CheckTwoCoordBodies(c, b1, b2))
        return false;
    if (parallelTest)
    {
        // For kinds that take one axis from each frame. With both along one line the joint would
        // have no second direction to turn about; axes 0.001 rad apart already pass, as their
        // cross product has a norm of about 0.001.
        const t_vector3 z1 = c->GetFirstCoord()->GetGlobalZAxis();
        const t_vector3 z2 = c->GetLastCoord()->GetGlobalZAxis();
        if (z1.Cross(z2).Norm() < kParallelTolerance)
        {
            ReportError(_("The two axes are parallel"));
            return false;
        }
    }
    return true;
}

// The last step for every kind of joint. The joint must already be attached to its bodies and
// placed, because the bodies are looked up from it and its parameters are read back from it.
void t_ode_engine::AttachJoint(TConstrain* c, dJointID joint)
{
    if (!c || !joint)
        return;
    auto* feedback = new dJointFeedback();
    dJointSetFeedback(joint, feedback);
    // Lets DestroyJoint get from the record to the joint that writes into it. The record is
    // allocated here and deleted there.
    m_feedbackJoints[feedback] = joint;
    c->SetJoint(joint, feedback, true);
    // Gives the way back from an ODE joint to its constraint, as SetJoint gives the way forward.
    dJointSetData(joint, c);
    // A joint may hold its bodies still against gravity (a pendulum at its turning
    // point): they never fall asleep, and keep every body of their island awake.
    // Joints are made with their bodies, which have not stepped: clearing the flag
    // again would only make the body's sample buffers anew (ODE frees and allocates
    // them), once per joint of a long chain.
    for (int i = 0; i < 2; ++i)
        if (dBodyID b = dJointGetBody(joint, i))
            if (dBodyGetAutoDisableFlag(b) || !dBodyIsEnabled(b))
                dBodySetAutoDisableFlag(b, 0);
    // A disabled joint stays attached to its bodies, but ODE leaves it out of the step.
    if (!c->IsActive())
        dJointDisable(joint);
    c->SetChanged(false);
    c->SetRecordValue(true);
    c->SetRecordError(true);
    c->SetRecordForce(true);
    c->SetRecordTorque(true);
    c->SetActiveFlag(true);
    // Must follow SetJoint, because the joint is fetched through the constraint. Values the
    // constraint holds replace what a maker has preset, such as a motor's force, and empty entries
    // take the preset.
    UpdateConstraint(c);
}

// --- joints -----------------------------------------------------------------------------------------

// How a joint kind is made: the frames it needs (the first, whose body it joins to the
// last frame's body or the world; or two, on the two objects it joins) and how the new
// joint is placed from them: vectors of either frame given to ODE's setters in order,
// then what a setter of another shape does.
struct OdeJointMaker
{
    enum Vector
    {
        kOrigin,
        kX,
        kY,
        kZ
    };
    struct Placement
    {
        void (*set)(dJointID, dReal, dReal, dReal) = nullptr;
        bool last = false;  // from the last frame, else the first
        Vector vector = kOrigin;
    };
    int kind;
    // Also selects the check: with two frames both sides need a body, with one the second side may
    // be the world. The parallel test is run only for two frames.
    bool twoFrames;
    bool parallelTest;  // the two frames' z axes must not be parallel
    dJointID (*create)(dWorldID, dJointGroupID);
    // Applied in order. Slots left out keep a null setter and are skipped, so a kind may use none
    // to four.
    Placement placements[4];
    // Runs after the placements and may be null. For a kind with one frame both arguments are the
    // first frame.
    void (*finish)(dJointID, const CoordFrame& first, const CoordFrame& last) = nullptr;
};

namespace {

using JointMaker = OdeJointMaker;
constexpr bool kFirst = false;
constexpr bool kLast = true;

// An ODE setter of one vector.
void SetVector(void (*set)(dJointID, dReal, dReal, dReal), dJointID j, const t_vector3& v)
{
    set(j, v[0], v[1], v[2]);
}

const JointMaker kBallMaker{CT_BALL, false, false, dJointCreateBall,
                            {{dJointSetBallAnchor, kFirst, JointMaker::kOrigin}}};
const JointMaker kHingeMaker{CT_HINGE, false, false, dJointCreateHinge,
                             {{dJointSetHingeAxis, kFirst, JointMaker::kZ},
                              {dJointSetHingeAnchor, kFirst, JointMaker::kOrigin}}};
// Has no anchor or axis: dJointSetFixed takes the bodies' present relative pose as the one to
// hold, so it has to run once they are attached.
const JointMaker kFixedMaker{CT_FIXED, false, false, dJointCreateFixed, {},
                             [](dJointID j, const CoordFrame&, const CoordFrame&) { dJointSetFixed(j); }};
// A slider needs only a direction, so no anchor is given.
const JointMaker kSliderMaker{CT_SLIDER, false, false, dJointCreateSlider,
                              {{dJointSetSliderAxis, kFirst, JointMaker::kZ}}};
const JointMaker kPistonMaker{CT_PISTON, false, false, dJointCreatePiston,
                              {{dJointSetPistonAnchor, kFirst, JointMaker::kOrigin},
                               {dJointSetPistonAxis, kFirst, JointMaker::kZ}}};
// The two axes come from the same frame, x and z, and so are at right angles, as a universal joint
// requires.
const JointMaker kUniversalMaker{CT_UNIVERSAL, false, false, dJointCreateUniversal,
                                 {{dJointSetUniversalAnchor, kFirst, JointMaker::kOrigin},
                                  {dJointSetUniversalAxis1, kFirst, JointMaker::kX},
                                  {dJointSetUniversalAxis2, kFirst, JointMaker::kZ}}};
// ODE takes both axes in a single call, which doesn't fit a placement of one vector, hence the
// finishing function. The first axis is the first frame's z, the second the last frame's z, so
// they must not be parallel.
const JointMaker kHinge2Maker{CT_HINGE2, true, true, dJointCreateHinge2,
                              {{dJointSetHinge2Anchor, kFirst, JointMaker::kOrigin}},
                              [](dJointID j, const CoordFrame& f1, const CoordFrame& f2) {
                                  dJointSetHinge2Axes(j, f1.z.GetData(), f2.z.GetData());
                              }};
// The slide runs along the first frame's z and the turn is about its x. The last frame only
// supplies the second body.
const JointMaker kPRMaker{CT_PR, true, false, dJointCreatePR,
                          {{dJointSetPRAnchor, kFirst, JointMaker::kOrigin},
                           {dJointSetPRAxis1, kFirst, JointMaker::kZ},
                           {dJointSetPRAxis2, kFirst, JointMaker::kX}}};
// Differs from the PR above in the turning axis, which is the last frame's z. As the slide uses
// the first frame's z, this one needs the parallel test.
const JointMaker kPRVariantMaker{CT_PR, true, true, dJointCreatePR,
                                 {{dJointSetPRAnchor, kFirst, JointMaker::kOrigin},
                                  {dJointSetPRAxis1, kFirst, JointMaker::kZ},
                                  {dJointSetPRAxis2, kLast, JointMaker::kZ}}};
const JointMaker kPUMaker{CT_PU, true, false, dJointCreatePU,
                          {{dJointSetPUAxis1, kFirst, JointMaker::kX},
                           {dJointSetPUAxis2, kFirst, JointMaker::kY},
                           {dJointSetPUAxisP, kFirst, JointMaker::kZ},
                           {dJointSetPUAnchor, kFirst, JointMaker::kOrigin}}};
// Differs from the PU above only in the slide direction, which follows the last frame's z; the two
// turning axes stay on the first frame.
const JointMaker kPUVariantMaker{CT_PU, true, false, dJointCreatePU,
                                 {{dJointSetPUAxis1, kFirst, JointMaker::kX},
                                  {dJointSetPUAxis2, kFirst, JointMaker::kY},
                                  {dJointSetPUAxisP, kLast, JointMaker::kZ},
                                  {dJointSetPUAnchor, kFirst, JointMaker::kOrigin}}};
// Each anchor is the origin of its own frame, and the joint keeps the distance between them.
const JointMaker kDoubleBallMaker{CT_DOUBLE_BALL, true, false, dJointCreateDBall,
                                  {{dJointSetDBallAnchor1, kFirst, JointMaker::kOrigin},
                                   {dJointSetDBallAnchor2, kLast, JointMaker::kOrigin}}};

// Returns a reference into the frame, so the frame must outlive its use. The origin is the default
// case.
const t_vector3& VectorOf(const CoordFrame& f, JointMaker::Vector v)
{
    switch (v)
    {
    case JointMaker::kX: return f.x;
    case JointMaker::kY: return f.y;
    case JointMaker::kZ: return f.z;
    default: return f.p;
    }
}

} // namespace

bool t_ode_engine::MakeJointBy(TConstrain* c, const OdeJointMaker& maker)
{
    dBodyID b1 = nullptr;
    dBodyID b2 = nullptr;
    // All checks come before the joint is created, so a refused constraint leaves nothing behind
    // in the world.
    if (maker.twoFrames ? !CheckTwoCoordJoint(c, maker.kind, maker.parallelTest, b1, b2)
                        : !CheckOneCoordJoint(c, maker.kind, b1, b2))
        return false;
    const CoordFrame first = FrameOf(c->GetFirstCoord());
    dJointID j = maker.create(m_odeWorld, nullptr);
    // Attached before any setter runs, because ODE stores anchors and axes relative to the bodies
    // the joint has at that moment. Placing first would lose the placement.
    dJointAttach(j, b1, b2);
    const CoordFrame last = maker.twoFrames ? FrameOf(c->GetLastCoord()) : first;
    for (const JointMaker::Placement& at : maker.placements)
        if (at.set)
            SetVector(at.set, j, VectorOf(at.last ? last : first, at.vector));
    if (maker.finish)
        maker.finish(j, first, last);
    // The tree solver needs a hinge's axis on both sides as it was made.
    if (dJointGetType(j) == dJointTypeHinge)
        m_hingeAxes[j] = t_ode_tree_solver::AxesOf(j);
    AttachJoint(c, j);
    return true;
}

bool t_ode_engine::MakeBallJoint(TConstrain* c) { return MakeJointBy(c, kBallMaker); }
bool t_ode_engine::MakeHingeJoint(TConstrain* c) { return MakeJointBy(c, kHingeMaker); }
bool t_ode_engine::MakeFixedJoint(TConstrain* c) { return MakeJointBy(c, kFixedMaker); }
bool t_ode_engine::MakeSliderJoint(TConstrain* c) { return MakeJointBy(c, kSliderMaker); }
bool t_ode_engine::MakePistonJoint(TConstrain* c) { return MakeJointBy(c, kPistonMaker); }
bool t_ode_engine::MakeUniversalJoint(TConstrain* c) { return MakeJointBy(c, kUniversalMaker); }
bool t_ode_engine::MakeHinge2Joint(TConstrain* c) { return MakeJointBy(c, kHinge2Maker); }
bool t_ode_engine::MakePRJoint(TConstrain* c) { return MakeJointBy(c, kPRMaker); }
bool t_ode_engine::MakePRJointVariant(TConstrain* c) { return MakeJointBy(c, kPRVariantMaker); }
bool t_ode_engine::MakePUJoint(TConstrain* c) { return MakeJointBy(c, kPUMaker); }
bool t_ode_engine::MakePUJointVariant(TConstrain* c) { return MakeJointBy(c, kPUVariantMaker); }
bool t_ode_engine::MakeDoubleBallJoint(TConstrain* c) { return MakeJointBy(c, kDoubleBallMaker); }

bool t_ode_engine::MakeDoubleHingeJoint(TConstrain*)
{
    ReportWarning(_("Invalid joint"));
    return false;
}

// --- motors ------------------------------------------------------------------------------------------

namespace {

// Passed to CheckJointKind as its predicate. It accepts the whole family, so the axis given to
// MakeMotor is not compared with the constraint's kind.
bool IsAngularMotor(int kind)
{
    return kind == CT_ANGULAR_MOTOR || kind == CT_ANGULAR_MOTOR_X || kind == CT_ANGULAR_MOTOR_Y ||
           kind == CT_ANGULAR_MOTOR_Z;
}

bool IsLinearMotor(int kind)
{
    return kind == CT_LINEAR_MOTOR || kind == CT_LINEAR_MOTOR_X || kind == CT_LINEAR_MOTOR_Y ||
           kind == CT_LINEAR_MOTOR_Z;
}

} // namespace

using SetMotorAxis = void (*)(dJointID, int, int, dReal, dReal, dReal);
using SetMotorParam = void (*)(dJointID, int, dReal);

namespace {

// A motor's axes from the frame: the one asked (0 x, 1 y, 2 z), or for axis < 0
// all three, the frame's axes taken in `order`.
void SetMotorAxes(dJointID j, SetMotorAxis set, const CoordFrame& f, int axis, const int (&order)[3])
{
    // The slot k is ODE's axis number, the table index is the frame's axis. Asked for axis 1, slot
    // 0 gets y; asked for all with order {2, 0, 1}, slots 0, 1 and 2 get z, x and y.
    const t_vector3* axes[3] = {&f.x, &f.y, &f.z};
    for (int k = 0, n = axis < 0 ? 3 : 1; k < n; ++k)
    {
        // The literal 1 in the setter call below ties the axis to the first body, so the motor's
        // axes turn with it.
        const t_vector3& a = *axes[axis < 0 ? order[k] : axis];
        set(j, k, 1, a[0], a[1], a[2]);
    }
}

// A motor parameter (velocity, force) on its first `count` axes.
void SetMotorParams(dJointID j, SetMotorParam set, int param, int count, double value)
{
    // ODE numbers the parameters of each further axis dParamGroup higher, so dParamVel with k = 1
    // is dParamVel2.
    for (int k = 0; k < count; ++k)
        set(j, param + k * dParamGroup, value);
}

} // namespace

// Makes both motor families. An axis of 0, 1 or 2 drives only that axis of the first frame, and a
// negative one drives all three.
bool t_ode_engine::MakeMotor(TConstrain* c, int axis, bool angular)
{
    if (!CheckJointKind(c, 0, angular ? IsAngularMotor : IsLinearMotor))
        return false;
    TCoord* first = c->GetFirstCoord();
    if (!first)
    {
        ReportError(_("Invalid body selection"));
        return false;
    }
    dBodyID b1 = GetCoordBody(first);
    dBodyID b2 = GetCoordBody(c->GetLastCoord());
    // The second body may be null, which drives the first against the world. One body on both
    // sides is refused before ODE sees it.
    if (!b1 || b1 == b2)
    {
        ReportError(_("Invalid body selection"));
        return false;
    }
    const bool active = c->IsActive();
    const CoordFrame f = FrameOf(first);
    const int n = axis < 0 ? 3 : 1;
    dJointID j = nullptr;
    if (angular)
    {
        j = dJointCreateAMotor(m_odeWorld, nullptr);
        dJointAttach(j, b1, b2);
        // User mode makes ODE take the axes as given below instead of working out Euler axes
        // itself.
        dJointSetAMotorMode(j, dAMotorUser);
        dJointSetAMotorNumAxes(j, n);
        SetMotorAxes(j, dJointSetAMotorAxis, f, axis, {2, 0, 1});
        SetMotorParams(j, dJointSetAMotorParam, dParamVel, n, 0.0);
        // One axis holds with its small force whether on or not; three only when on.
        if (n == 1 || active)
            SetMotorParams(j, dJointSetAMotorParam, dParamFMax, n, kAngularMotorForce);
    }
    else
    {
        j = dJointCreateLMotor(m_odeWorld, nullptr);
        dJointAttach(j, b1, b2);
        dJointSetLMotorNumAxes(j, n);
        SetMotorAxes(j, dJointSetLMotorAxis, f, axis, {0, 1, 2});
        if (active)
            SetMotorParams(j, dJointSetLMotorParam, dParamFMax, 3, kLinearMotorForce);
    }
    AttachJoint(c, j);
    return true;
}

bool t_ode_engine::MakeAngularMotor(TConstrain* c, int axis) { return MakeMotor(c, axis, true); }
bool t_ode_engine::MakeAngularMotorX(TConstrain* c) { return MakeMotor(c, 0, true); }
bool t_ode_engine::MakeAngularMotorY(TConstrain* c) { return MakeMotor(c, 1, true); }
bool t_ode_engine::MakeAngularMotorZ(TConstrain* c) { return MakeMotor(c, 2, true); }
bool t_ode_engine::MakeLinearMotor(TConstrain* c, int axis) { return MakeMotor(c, axis, false); }
bool t_ode_engine::MakeLinearMotorX(TConstrain* c) { return MakeMotor(c, 0, false); }
bool t_ode_engine::MakeLinearMotorY(TConstrain* c) { return MakeMotor(c, 1, false); }
bool t_ode_engine::MakeLinearMotorZ(TConstrain* c) { return MakeMotor(c, 2, false); }

// --- transmission --------------------------------------------------------------------------------------

bool t_ode_engine::MakeTransmissionJoint(TConstrain* c)
{
    if (!CheckTwoCoordFrames(c, CT_TRANSMISSION))
        return false;
    TCoord* first = c->GetFirstCoord();
    TCoord* last = c->GetLastCoord();
    double size1[3] = {0.0, 0.0, 0.0};
    double size2[3] = {0.0, 0.0, 0.0};
    TGeometry* owner2 = last->GetOwner();
    // The first owner is known to exist, as CheckTwoCoordFrames required a dynamic one. The last
    // may have none and then counts as no shape.
    const int kind1 = first->GetOwner()->GetSize(size1);
    const int kind2 = owner2 ? owner2->GetSize(size2) : SHAPE_NONE;
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    // The first size is used as the radius and r2 later divides.
    if (kind1 != SHAPE_CYLINDER || kind2 != SHAPE_CYLINDER || !(size1[0] > 0.0) || !(size2[0] > 0.0))
    {
        LogError(_("Invalid body selection (must be cylinder)."));
        return false;
    }
    dBodyID b1 = nullptr;
    dBodyID b2 = nullptr;
    if (!CheckTwoCoordBodies(c, b1, b2))
        return false;
    const CoordFrame f1 = FrameOf(first);
    const CoordFrame f2 = FrameOf(last);
    const double r1 = size1[0];
    const double r2 = size2[0];
    dJointID j = dJointCreateTransmission(m_odeWorld, nullptr);
    dJointAttach(j, b1, b2);
    int mode = dTransmissionIntersectingAxes;
    // Parallel axes, pointing the same or opposite ways, mean gears side by side or a chain. Any
    // other pair keeps the intersecting mode set above.
    if (f2.z.Cross(f1.z).Norm() < kParallelTolerance)
    {
        const double d = (f2.p - f1.p).Norm();
        // With radii 1 and 2, a distance of 3.1 stays below 3 + 0.155 and gives meshing gears,
        // while 3.2 exceeds 3 + 0.16 and gives a chain.
        mode = d > r1 + r2 + kChainMargin * d ? dTransmissionChainDrive : dTransmissionParallelAxes;
    }
    dJointSetTransmissionMode(j, mode);
    SetVector(dJointSetTransmissionAnchor1, j, f1.p);
    SetVector(dJointSetTransmissionAnchor2, j, f2.p);
    // The axes differ here, so each side gets its own. In the other two modes one common axis, the
    // first frame's z, serves both.
    if (mode == dTransmissionIntersectingAxes)
    {
        SetVector(dJointSetTransmissionAxis1, j, f1.z);
        SetVector(dJointSetTransmissionAxis2, j, f2.z);
    }
    else
    {
        // Gears are given their ratio, for example 0.5 for radii 1 and 2; a chain is given the two
        // radii instead.
        if (mode == dTransmissionParallelAxes)
            dJointSetTransmissionRatio(j, r1 / r2);
        else
        {
            dJointSetTransmissionRadius1(j, r1);
            dJointSetTransmissionRadius2(j, r2);
        }
        SetVector(dJointSetTransmissionAxis, j, f1.z);
    }
    dJointSetTransmissionBacklash(j, kBacklash);
    AttachJoint(c, j);
    // Only constraints that can be drawn keep the contacts; for others the cast gives null and the
    // joint is complete without them.
    if (auto* drawn = dynamic_cast<TVisibleConstrain*>(c))
    {
        dVector3 p1;
        dVector3 p2;
        dJointGetTransmissionContactPoint1(j, p1);
        dJointGetTransmissionContactPoint2(j, p2);
        // Seven numbers that a reader must take in this order: the mode, then x, y, z of the first
        // contact point and of the second. A dVector3 has a fourth element, which is left out.
        drawn->transmissionContacts.assign({static_cast<double>(mode), p1[0], p1[1], p1[2], p2[0], p2[1], p2[2]});
    }
    return true;
}
