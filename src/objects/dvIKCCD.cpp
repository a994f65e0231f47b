/*
 * Solves a chain by turning one joint at a time until the last frame comes near the target, and
 * stores each node's damping and limits with the chain. Solve closes the chain first, then visits
 * the joints from last to first and hands each turn to RotateJoint. That method rewrites the
 * current poses of the objects from the joint onwards, and the next pass measures from those
 * poses, so each turn builds on the one before.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvIK.h"
#include "objects/dvNodeIO.h"

TIKCCD::TIKCCD(double maxError, int maxIteration) : TIK(maxError, maxIteration)
{
    Clear();
    m_type_name = "IK_CCD";
    m_type = IK_KIND_CCD;
}

TIKCCD::TIKCCD(int id, double maxError, int maxIteration) : TIK(id, maxError, maxIteration)
{
    Clear();
    // Set after Clear, so the chain ends up with the caller's id whatever Clear does to it.
    m_id = id;
    m_type_name = "IK_CCD";
    m_type = IK_KIND_CCD;
}

TIKCCD::~TIKCCD() = default;

namespace
{
// Per-node keys, written node after node in this order: the damping and restriction,
// then the rotation limits, the three largest (x, y, z) before the three least.
struct NodeKeys
{
    // The longest key, m_restriction[] with an 11-character int, takes 27 bytes with its
    // terminator.
    char useDamping[40], damping[40], restriction[40];
    char maxRotation[3][40], minRotation[3][40];

    explicit NodeKeys(int i)
    {
        std::snprintf(useDamping, sizeof useDamping, "m_b_daming[%d]", i);
        std::snprintf(damping, sizeof damping, "m_r_daming[%d]", i);
        std::snprintf(restriction, sizeof restriction, "m_restriction[%d]", i);
        for (int axis = 0; axis < 3; ++axis)
        {
            // Indexing the literal picks the axis letter: axis 1 of node 2 gives m_ry_max[2].
            std::snprintf(maxRotation[axis], sizeof maxRotation[axis], "m_r%c_max[%d]", "xyz"[axis], i);
            std::snprintf(minRotation[axis], sizeof minRotation[axis], "m_r%c_min[%d]", "xyz"[axis], i);
        }
    }
};
}

bool TIKCCD::ToFile(XmlNode node) const
{
    if (!TIK::ToFile(node))
        return false;
    for (int i = 0; i < GetNodeCount(); ++i)
    {
        const NodeKeys k(i);
        WriteBoolAttr(node, k.useDamping, m_b_daming[i]);
        WriteDoubleAttr(node, k.damping, m_r_daming[i]);
        WriteBoolAttr(node, k.restriction, m_restriction[i]);
        for (int axis = 0; axis < 3; ++axis)
            WriteDoubleAttr(node, k.maxRotation[axis], m_maxRotation[i][axis]);
        for (int axis = 0; axis < 3; ++axis)
            WriteDoubleAttr(node, k.minRotation[axis], m_minRotation[i][axis]);
    }
    return true;
}

bool TIKCCD::FromFile(const XmlNode& node, TGeometryManager* geometries)
{
    // Must come first: it reads the nodes, and the loop below indexes per-node lists that are only
    // as long as the node count.
    if (!TIK::FromFile(node, geometries))
        return false;
    for (int i = 0; i < GetNodeCount(); ++i)
    {
        const NodeKeys k(i);
        m_b_daming[i] = ReadBoolAttr(node, k.useDamping, false);
        // The default of 2 pi exceeds the largest angle Solve can ask for, pi, so it caps nothing
        // even with damping on.
        m_r_daming[i] = ReadDoubleAttr(node, k.damping, kNoLimit);
        m_restriction[i] = ReadBoolAttr(node, k.restriction, false);
        for (int axis = 0; axis < 3; ++axis)
            m_maxRotation[i][axis] = ReadDoubleAttr(node, k.maxRotation[axis], kNoLimit);
        for (int axis = 0; axis < 3; ++axis)
            m_minRotation[i][axis] = ReadDoubleAttr(node, k.minRotation[axis], -kNoLimit);
    }
    return true;
}

double TIKCCD::Solve(double time, int frame)
{
    const int n = GetNodeCount();
    // Leaves m_current_error, m_time and m_frame as they were.
    if (!m_active || n == 0 || !last_c || !target_c)
        return 0.0;
    m_time = time;
    m_frame = frame;
    JoinNodes();

    const t_vector3 target = GlobalPosition(target_c);
    int j = n - 1;
    // Counts full passes over the joints, not single turns: 3 nodes and a limit of 10 allow up to
    // 30 turns.
    int sweeps = 0;
    // Measured before the turn of the same pass, so a turn that reaches the tolerance is noticed
    // one pass later, which then makes no turn.
    double e = 0.0;
    do
    {
        const t_vector3 effector = GlobalPosition(last_c);
        const t_vector3 joint = GlobalPosition(c2[j]);
        e = (effector - target).Length();
        m_current_error = e;
        if (e > m_max_error)
        {
            const t_vector3 arm = effector - joint;
            const t_vector3 u = arm.Normalized();
            const t_vector3 v = (target - joint).Normalized();
            const t_vector3 axis = u.Cross(v);
            // Exact for small angles, where the arc cosine of the dot product is not.
            double angle = std::atan2(axis.Length(), u.Dot(v));
            // With an arm of 2 and a tolerance of 0.001, turns under 0.000005 rad are skipped. The
            // second test matters for a tolerance of 0, where a zero angle would pass the first.
            if (angle * arm.Length() >= kSkipShareOfTolerance * m_max_error && angle > 0.0)
            {
                // A wanted turn of 0.5 with a damping value of 0.1 turns by 0.1; later sweeps can
                // make up the rest.
                if (HasDamping(j) && angle > m_r_daming[j])
                    angle = m_r_daming[j];
                t_quaternion r;
                r.FromAxisAngle(axis, angle);
                RotateJoint(r, j);
            }
        }
        if (--j < 0)
        {
            j = n - 1;
            ++sweeps;
        }
    } while (sweeps < m_max_iteration && e > m_max_error);

    // The error after the last turn, not the one measured before it.
    m_current_error = (GlobalPosition(last_c) - target).Length();
    UpdateDisplayPoses();
    return m_current_error;
}

void TIKCCD::RotateJoint(const t_quaternion& r, int k)
{
    if (k < -1)
        return;
    const int n = GetNodeCount();
    // The order matters: each anchor lies on the object placed by the previous pass, which keeps
    // the chain connected.
    for (int i = k; i < n; ++i)
    {
        TCoord* a = i < 0 ? first_c : c1[i];
        TCoord* c = i < 0 ? first_c : c2[i];
        TGeometry* o = c ? c->GetOwner() : nullptr;
        if (!a || !o)
            continue;
        // Read before the object turns. For the base, a and c are the same frame, so a later
        // reading would give no correction.
        const t_vector3 anchor = GlobalPosition(a);
        t_quaternion s = r * o->GetQuaternionValue();
        if (i >= 0 && HasLimits(i) && a->GetOwner())
        {
            // Clamp the Euler angles of the second object relative to the first.
            const t_quaternion q = a->GetOwner()->GetQuaternionValue();
            t_quaternion rel = q.Inverse() * s;
            t_vector3 angles;
            rel.GetEulerAngles(angles);
            const std::array<double, 3>& lo = m_minRotation[i];
            const std::array<double, 3>& hi = m_maxRotation[i];
            for (int axis = 0; axis < 3; ++axis)
            {
                // An angle of 0.8 with limits -0.5 and 0.5 becomes 0.5. Should the limits cross,
                // the upper one wins because it is tested last.
                if (lo[axis] > angles[axis])
                    angles[axis] = lo[axis];
                if (angles[axis] > hi[axis])
                    angles[axis] = hi[axis];
            }
            rel.FromEulerAngles(angles[0], angles[1], angles[2]);
            rel.Normalize();
            s = q * rel;
        }
        o->SetQuaternionValue(s);
        // Carry the object so that its joint frame lands back on the anchor.
        const t_vector3 back = anchor - GlobalPosition(c);
        o->MovePositionBy(back.GetData());
        c->UpdateAxes();
    }
}
