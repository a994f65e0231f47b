/*
 * Keeps a frame's pose in its owner's terms and derives the world pose from the owner whenever it
 * is asked for. World setters work the other way round: they take the owner's pose out of the
 * given value and store only the local remainder. Position and orientation are the real state, and
 * the three axis end points are computed from them and the length, so a change to any of these
 * needs UpdateAxes afterwards. Without an owner, position and orientation setters treat world
 * values as local ones, while world position and velocity read as zero.
 */
#include "objects/dvCoord.h"

#include <cmath>
#include <cstdio>

#include <wx/intl.h>

#include "math/t_geo.h"
#include "math/text_pattern.h"
#include "objects/dvGeometry.h"
#include "objects/dvNodeIO.h"
#include "objects/dvValueLimits.h"
#include "platform/xml_node.h"

namespace
{
t_vector3 Rotate(const t_quaternion& q, double x, double y, double z)
{
    // The call turns the three numbers in place; they are this function's own copies, so the
    // caller's values stay as they were.
    RotatePointByQuaternion(x, y, z, q);
    return t_vector3(x, y, z);
}

void StoreWxyz(const t_quaternion& q, double* wxyz)
{
    if (wxyz)
        q.GetArray(wxyz);
}
}

TCoord::TCoord(TGeometry* owner, const double* position, const t_quaternion* q, double length)
    : m_length(length), m_owner(owner), m_id(0)
{
    if (q)
        m_orientation = *q;
    if (position)
        m_position.Set(position[0], position[1], position[2]);
    // Must follow both assignments above, since the end points combine position, orientation and
    // length.
    UpdateAxes();
    SetDefaultName();
}

TCoord::TCoord(TGeometry* owner, const double* position, const Vector3* angles, double length)
    : m_length(length), m_owner(owner), m_id(0)
{
    if (angles)
        m_orientation.FromEulerAngles(angles->x, angles->y, angles->z);
    if (position)
        m_position.Set(position[0], position[1], position[2]);
    UpdateAxes();
    SetDefaultName();
}

TCoord::TCoord(TGeometry* owner, XmlNode node)
    : m_length(kFileDefaultLength), m_owner(owner), m_id(0)
{
    // Inside a constructor this virtual call reaches TCoord's own FromFile, not an override in a
    // derived class. FromFile leaves the axis end points alone, so UpdateAxes has to follow it
    // here and after any later direct call.
    FromFile(node);
    UpdateAxes();
}

// The pose is taken over as local numbers: under a different owner the copy generally sits
// elsewhere in the world. A null source gives an unrotated frame at the owner's origin with the
// default length. The name is built from the new owner.
TCoord::TCoord(TGeometry* owner, const TCoord* source)
    : m_length(kDefaultLength), m_owner(owner), m_id(0)
{
    if (source)
    {
        m_position = source->m_position;
        m_length = source->m_length;
        m_orientation = source->m_orientation;
    }
    UpdateAxes();
    SetDefaultName();
}

TCoord::~TCoord() = default;

bool TCoord::ToFile(XmlNode node) const
{
    if (!node)
        return false;
    WriteIntAttr(node, "C_ID", m_id);
    WriteDoubleAttr(node, "C_PX", m_position.x);
    WriteDoubleAttr(node, "C_PY", m_position.y);
    WriteDoubleAttr(node, "C_PZ", m_position.z);
    WriteTextAttr(node, "NAME", m_name);
    double q[4];
    m_orientation.GetArray(q);
    for (int i = 0; i < 4; ++i)
        WriteDoubleAttr(node, geometry_keys::kQuaternion[i], q[i]);
    WriteDoubleAttr(node, "C_LENGTH", m_length);
    return true;
}

bool TCoord::FromFile(XmlNode node)
{
    if (!node)
        return false;
    XmlAttributeReader in(node);
    // One key after another in the order they are stored, which the node's lookup
    // follows best (arguments of one call are read in no fixed order).
    m_id = ReadIntAttr(in, "C_ID", 0);
    const double x = ReadTableAttr(in, "C_PX", 0.0);
    const double y = ReadTableAttr(in, "C_PY", 0.0);
    const double z = ReadTableAttr(in, "C_PZ", 0.0);
    m_position.Set(x, y, z);
    ReadTextAttr(in, "NAME", m_name);
    double q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = ReadBoundedAttr(in, geometry_keys::kQuaternion[i], 0.0, -value_limits::kMaxQuaternion,
                               value_limits::kMaxQuaternion);
    m_orientation.FromArray(q);  // normalised; all zero gives the identity
    m_length = ReadTableAttr(in, "C_LENGTH", kFileDefaultLength);
    return true;
}

void TCoord::SetPositionArray(const double* p)
{
    if (p)
        m_position.Set(p[0], p[1], p[2]);
    else
        m_position.SetZero();
    UpdateAxes();
}

void TCoord::SetLocalPosition(double x, double y, double z)
{
    const double p[3] = {x, y, z};
    SetPositionArray(p);
}

void TCoord::GetLocalPosition(double& x, double& y, double& z) const
{
    x = m_position.x;
    y = m_position.y;
    z = m_position.z;
}

t_vector3 TCoord::GetPositionCopy() const { return t_vector3(m_position.x, m_position.y, m_position.z); }

void TCoord::SetLocalRotation(double rx, double ry, double rz)
{
    m_orientation.FromEulerAngles(rx, ry, rz);
    // Keeps the stored rotation at unit length, which the inverses and products used for world
    // poses rely on.
    m_orientation.Normalize();
    UpdateAxes();
}

void TCoord::GetLocalRotation(double& rx, double& ry, double& rz) const
{
    EulerAnglesOf(m_orientation).Get(rx, ry, rz);
}

void TCoord::SetQuaternion(const t_quaternion& q)
{
    m_orientation = q;
    UpdateAxes();
}

void TCoord::GetQuaternionArray(double* wxyz) const { StoreWxyz(m_orientation, wxyz); }

void TCoord::GetInverseQuaternionArray(double* wxyz) const
{
    StoreWxyz(m_orientation.Inverse(), wxyz);
}

t_vector3 TCoord::GetXAxis() const { return Rotate(m_orientation, 1, 0, 0); }
t_vector3 TCoord::GetYAxis() const { return Rotate(m_orientation, 0, 1, 0); }
t_vector3 TCoord::GetZAxis() const { return Rotate(m_orientation, 0, 0, 1); }

// Turns a direction only; the frame's position is not added, so this does not convert points.
t_vector3 TCoord::RotateToOwner(const double* direction) const
{
    if (!direction)
        return t_vector3();
    return Rotate(m_orientation, direction[0], direction[1], direction[2]);
}

t_quaternion TCoord::OwnerQuaternion() const
{
    return m_owner ? *m_owner->GetQuaternionPtr() : t_quaternion();
}

std::optional<t_vector3> TCoord::ComputeGlobalPosition() const
{
    if (!m_owner)
        return std::nullopt;
    double out[3];
    // Passing the address of x as an array relies on Vector3 holding x, y and z one after another.
    m_owner->LocalToGlobal(&m_position.x, out);
    return t_vector3(out);
}

std::optional<t_vector3> TCoord::GetDisplayGlobalPosition() const
{
    if (!m_owner)
        return std::nullopt;
    double q[4];
    m_owner->GetDisplayQuaternion(q);
    // The origin is a placeholder: this object only turns the four numbers into a quaternion. With
    // local position (1, 0, 0), a display rotation of 90 degrees about Z and display position (5,
    // 0, 0), the rotation gives (0, 1, 0) and the sum (5, 1, 0).
    const t_geo display(Vector3(), q);
    t_vector3 r = Rotate(display.orientation, m_position.x, m_position.y, m_position.z);
    return r + m_owner->GetDisplayPosition();
}

t_vector3 TCoord::GetGlobalPositionPtr() const
{
    const std::optional<t_vector3> p = ComputeGlobalPosition();
    return p ? *p : t_vector3();
}

void TCoord::GetGlobalPosition(double& x, double& y, double& z) const
{
    GetGlobalPositionPtr().Get(x, y, z);
}

void TCoord::GetGlobalPositionArray(double* out) const
{
    if (out)
        GetGlobalPositionPtr().GetArray(out);
}

void TCoord::SetGlobalPosition(double x, double y, double z)
{
    if (!m_owner)
    {
        SetLocalPosition(x, y, z);
        return;
    }
    const double world[3] = {x, y, z};
    double local[3];
    m_owner->GlobalToLocal(world, local);
    SetPositionArray(local);
}

// The order matters: the local rotation acts first, then the owner's.
t_quaternion TCoord::GetGlobalQuaternion() const { return OwnerQuaternion() * m_orientation; }

void TCoord::GetGlobalQuaternionComponents(double& w, double& x, double& y, double& z) const
{
    const t_quaternion q = GetGlobalQuaternion();
    w = q.GetW();
    x = q.GetX();
    y = q.GetY();
    z = q.GetZ();
}

void TCoord::GetGlobalQuaternionArray(double* wxyz) const { StoreWxyz(GetGlobalQuaternion(), wxyz); }

void TCoord::GetInverseGlobalQuaternionArray(double* wxyz) const
{
    StoreWxyz(GetGlobalQuaternion().Inverse(), wxyz);
}

void TCoord::GetGlobalRotation(double& rx, double& ry, double& rz) const
{
    EulerAnglesOf(GetGlobalQuaternion()).Get(rx, ry, rz);
}

void TCoord::SetGlobalRotation(double rx, double ry, double rz)
{
    t_quaternion q;
    q.FromEulerAngles(rx, ry, rz);
    // Solves owner * local = world for local, so the inverse must stand on the left. With the
    // owner at 30 degrees about Z and 90 asked for, 60 is stored.
    m_orientation = OwnerQuaternion().Inverse() * q;
    UpdateAxes();
}

// Both arrays need room for three values and must not be null.
void TCoord::GetPose(bool global, double* p, double* r) const
{
    if (global)
    {
        GetGlobalPosition(p[0], p[1], p[2]);
        GetGlobalRotation(r[0], r[1], r[2]);
    }
    else
    {
        GetLocalPosition(p[0], p[1], p[2]);
        GetLocalRotation(r[0], r[1], r[2]);
    }
}

void TCoord::SetGlobalQuaternion(const t_quaternion* q)
{
    if (!q)
        return;
    SetQuaternion(OwnerQuaternion().Inverse() * *q);
}

t_vector3 TCoord::GetGlobalXAxis() const { return Rotate(GetGlobalQuaternion(), 1, 0, 0); }
t_vector3 TCoord::GetGlobalYAxis() const { return Rotate(GetGlobalQuaternion(), 0, 1, 0); }
t_vector3 TCoord::GetGlobalZAxis() const { return Rotate(GetGlobalQuaternion(), 0, 0, 1); }

t_vector3 TCoord::RotateToGlobal(const double* direction) const
{
    if (!direction)
        return t_vector3();
    return Rotate(GetGlobalQuaternion(), direction[0], direction[1], direction[2]);
}

t_vector3 TCoord::ComputeGlobalVelocity() const
{
    if (!m_owner)
        return t_vector3();
    double v[3];
    // The point is handed over in the owner's frame, so its distance from the owner's origin can
    // count when the owner spins.
    m_owner->GetPointVelocity(&m_position.x, v);
    return t_vector3(v);
}

void TCoord::GetGlobalVelocity(double& x, double& y, double& z) const
{
    ComputeGlobalVelocity().Get(x, y, z);
}

t_geo TCoord::GetGlobalGeo() const
{
    const t_vector3 p = GetGlobalPositionPtr();
    return t_geo(Vector3(p[0], p[1], p[2]), GetGlobalQuaternion());
}

// When an argument or the owner is missing, dst keeps its old contents.
void TCoord::LocalToGlobal(const double* src, double* dst) const
{
    if (!m_owner || !src || !dst)
        return;
    GetGlobalGeo().LocalToGlobal(src, dst);
}

void TCoord::GlobalToLocal(const double* src, const t_geo* from, double* dst) const
{
    if (!m_owner || !src || !dst)
        return;
    GetGlobalGeo().GlobalToLocal(src, from, dst);
}

void TCoord::GlobalToLocal(const t_vector3& src, const t_geo* from, t_vector3& dst) const
{
    // Starts from the present dst because the array overload may return without writing; dst then
    // gets its own values back.
    double out[3] = {dst[0], dst[1], dst[2]};
    GlobalToLocal(src.GetData(), from, out);
    dst.SetArray(out);
}

void TCoord::UpdateAxes()
{
    Vector3* ends[3] = {&m_xAxis, &m_yAxis, &m_zAxis};
    for (int axis = 0; axis < 3; ++axis)
    {
        double e[3] = {0.0, 0.0, 0.0};
        e[axis] = m_length;
        RotatePointByQuaternion(e[0], e[1], e[2], m_orientation);
        // Snapping comes before the position is added, so only the axis offset is cleaned and a
        // tiny position survives. For length 0.05 turned 90 degrees about Z, the X axis gives
        // roughly (3e-18, 0.05, 0), which becomes (0, 0.05, 0). The threshold is absolute: a
        // length under 1e-6 puts all end points on the position itself.
        for (double& c : e)
            if (std::fabs(c) < kAxisSnap)
                c = 0.0;
        ends[axis]->Set(m_position.x + e[0], m_position.y + e[1], m_position.z + e[2]);
    }
}

void TCoord::SetDefaultName()
{
    // An existing name is never replaced, and the text is built once, so renaming the owner later
    // does not change it.
    if (!m_owner || !m_name.empty())
        return;
    // One per frame of a model being read.
    const TextPattern pattern(_("Coord of %s"), {"%s"});
    m_name = pattern.Plain() ? pattern.Fill(m_owner->GetName()) : wxString::Format(pattern.Pattern(), m_owner->GetName());
}
