/*
 * Moves points between a rigid frame, the world and other frames. A point going out is turned by
 * the orientation and then shifted by the position; a point coming in goes to the world first, is
 * shifted back and then turned the opposite way. The Vector3 forms unpack to arrays and call the
 * array forms, so the arithmetic lives in one place.
 */
#include "math/t_geo.h"

void t_geo::SetPositionArray(const double* p)
{
    if (p)
        position.SetArray(p);
}

void t_geo::SetPosition(double x, double y, double z)
{
    position.Set(x, y, z);
}

void t_geo::GetPositionArray(double* p) const
{
    if (p)
        position.GetArray(p);
}

Vector3* t_geo::GetPositionPtr()
{
    return &position;
}

void t_geo::SetEulerAngles(const Vector3* angles)
{
    if (angles)
        orientation.FromEulerAngles(angles->x, angles->y, angles->z);
}

void t_geo::SetQuaternion(const t_quaternion* q)
{
    if (q)
        orientation = *q;
}

void t_geo::GetQuaternion(t_quaternion* q) const
{
    if (q)
        *q = orientation;
}

t_quaternion* t_geo::GetQuaternionPtr()
{
    return &orientation;
}

void t_geo::LocalToGlobal(const Vector3* src, Vector3* dst) const
{
    if (!src || !dst)
        return;
    double in[3], out[3];
    src->GetArray(in);
    LocalToGlobal(in, out);
    dst->SetArray(out);
}

void t_geo::LocalToGlobal(const double* src, double* dst) const
{
    if (!src || !dst)
        return;
    const t_vector3 r = orientation.ToMatrix().TransformPoint(t_vector3(src));
    dst[0] = r[0] + position.x;
    dst[1] = r[1] + position.y;
    dst[2] = r[2] + position.z;
}

void t_geo::GlobalToLocal(const Vector3* src, const t_geo* from, Vector3* dst) const
{
    if (!src || !dst)
        return;
    double in[3], out[3];
    src->GetArray(in);
    GlobalToLocal(in, from, out);
    dst->SetArray(out);
}

void t_geo::GlobalToLocal(const double* src, const t_geo* from, double* dst) const
{
    if (!src || !dst)
        return;
    // The early copy spares the point the rounding of a trip to the world and back.
    if (from == this)
    {
        CopyVector3(dst, src);
        return;
    }
    double world[3];
    CopyVector3(world, src);
    if (from)
        from->LocalToGlobal(src, world);
    // The shift is undone before the turn, the reverse of LocalToGlobal. With the frame at (1, 0,
    // 0) and unturned, world (3, 0, 0) becomes (2, 0, 0).
    const t_vector3 rel(world[0] - position.x, world[1] - position.y, world[2] - position.z);
    const t_vector3 r = orientation.ToMatrix().GetRigidInverse().TransformPoint(rel);
    r.GetArray(dst);
}

void t_geo::Copy(const t_geo* other)
{
    if (!other)
        return;
    position = other->position;
    orientation = other->orientation;
}
