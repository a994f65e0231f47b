// t_geo: a rigid frame, a position and an orientation, with conversion of
// points between the frame, the world and other frames. Objects hold three of
// them (current, display and initial pose); copied by value.
//
// The orientation is unit whenever it was set from angles, components or an
// array; SetQuaternion and the (Vector3, t_quaternion) constructor copy the
// given quaternion unchanged. Pointer arguments that are null do nothing.
#pragma once

#include "Vector3.h"
#include "math/t_quaternion.h"

class t_geo
{
public:
    Vector3 position;
    t_quaternion orientation;

    t_geo() = default;
    t_geo(const Vector3& p, const t_quaternion& q) : position(p), orientation(q) {}
    // q = (w, x, y, z), normalised.
    t_geo(const Vector3& p, const double* q) : position(p), orientation(q) {}
    t_geo(double px, double py, double pz, double qw, double qx, double qy, double qz)
        : position(px, py, pz), orientation(qw, qx, qy, qz)
    {
    }
    t_geo(const t_geo&) = default;
    t_geo& operator=(const t_geo&) = default;

    virtual void SetPositionArray(const double* p);
    virtual void SetPosition(double x, double y, double z);
    virtual void GetPositionArray(double* p) const;
    virtual Vector3* GetPositionPtr();
    // Orientation from roll, pitch, yaw (t_quaternion::FromEulerAngles).
    virtual void SetEulerAngles(const Vector3* angles);
    virtual void SetQuaternion(const t_quaternion* q);
    virtual void GetQuaternion(t_quaternion* q) const;
    virtual t_quaternion* GetQuaternionPtr();
    // dst = R src + p.
    virtual void LocalToGlobal(const Vector3* src, Vector3* dst) const;
    virtual void LocalToGlobal(const double* src, double* dst) const;
    // src given in frame `from` (null: the world; this frame: copied unchanged)
    // to this frame's coordinates.
    virtual void GlobalToLocal(const Vector3* src, const t_geo* from, Vector3* dst) const;
    virtual void GlobalToLocal(const double* src, const t_geo* from, double* dst) const;
    // Virtual so that a frame held through a base pointer is destroyed whole.
    virtual ~t_geo() = default;

    const Vector3* GetPositionPtr() const { return &position; }
    const t_quaternion* GetQuaternionPtr() const { return &orientation; }

    // Copies position and orientation of other; nothing when null.
    void Copy(const t_geo* other);
};
