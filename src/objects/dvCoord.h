// TCoord: a named coordinate frame attached to a physical object (its owner): a
// position and an orientation in the owner's frame, so the frame moves with the
// object. Joints take anchors and axes from coords, force laws their points,
// IK chains their nodes. Owned by its owner's coord list; the owner pointer is
// not owned and may be null.
//
// The axis end points (position + R * L * unit axis, tiny components snapped to 0)
// are kept up to date by every position or orientation setter.
// World results are computed afresh from the owner's pose on every call and
// returned by value: both the simulation thread and the GUI call them.
#pragma once

#include <optional>

#include <wx/string.h>

#include "Vector3.h"
#include "math/t_quaternion.h"
#include "math/t_vector3.h"
#include "platform/xml_node.h"

class TGeometry;
class t_geo;

class TCoord
{
public:
    static constexpr double kDefaultLength = 0.05;  // made by program or copied
    static constexpr double kFileDefaultLength = 0.1;  // C_LENGTH missing in a node
    // Axis components below this are snapped to 0 so that right angles stay exact.
    static constexpr double kAxisSnap = 1e-6;

    // Quaternion copied unchanged when given; position (0, 0, 0) when null.
    TCoord(TGeometry* owner, const double* position, const t_quaternion* q, double length);
    // Orientation from roll, pitch, yaw about X, Y, Z when angles are given.
    TCoord(TGeometry* owner, const double* position, const Vector3* angles, double length);
    // Reads the node (no default name here: the owner applies it when it appends).
    TCoord(TGeometry* owner, XmlNode node);
    // Copy of position, length and orientation (not the name nor the id).
    TCoord(TGeometry* owner, const TCoord* source);
    TCoord(const TCoord&) = delete;
    TCoord& operator=(const TCoord&) = delete;

    virtual ~TCoord();
    virtual bool ToFile(XmlNode node) const;
    virtual bool FromFile(XmlNode node);

    int GetId() const { return m_id; }
    void SetId(int id) { m_id = id; }
    TGeometry* GetOwner() const { return m_owner; }
    wxString GetName() const { return m_name; }
    const wxString& NameRef() const { return m_name; }
    void SetName(const wxString& name) { m_name = name; }
    double GetLength() const { return m_length; }
    // Stores the length only; the axis end points follow at the next UpdateAxes.
    void SetLength(double length) { m_length = length; }
    double* GetPositionPtr() { return &m_position.x; }
    const double* GetPositionPtr() const { return &m_position.x; }
    t_quaternion* GetQuaternionPtr() { return &m_orientation; }
    t_quaternion GetLocalQuaternion() const { return m_orientation; }
    const Vector3* GetXAxisPoint() const { return &m_xAxis; }
    const Vector3* GetYAxisPoint() const { return &m_yAxis; }
    const Vector3* GetZAxisPoint() const { return &m_zAxis; }

    // Local frame (relative to the owner).
    void SetPositionArray(const double* p);  // null sets (0, 0, 0)
    void SetLocalPosition(double x, double y, double z);
    void GetLocalPosition(double& x, double& y, double& z) const;
    t_vector3 GetPositionCopy() const;
    void SetLocalRotation(double rx, double ry, double rz);
    void GetLocalRotation(double& rx, double& ry, double& rz) const;
    void SetQuaternion(const t_quaternion& q);  // unchanged
    void GetQuaternionArray(double* wxyz) const;
    void GetInverseQuaternionArray(double* wxyz) const;
    t_vector3 GetXAxis() const;
    t_vector3 GetYAxis() const;
    t_vector3 GetZAxis() const;
    t_vector3 RotateToOwner(const double* direction) const;

    // World frame (the owner's current pose; display: its display pose).
    std::optional<t_vector3> ComputeGlobalPosition() const;  // none without owner
    std::optional<t_vector3> GetDisplayGlobalPosition() const;  // none without owner
    t_vector3 GetGlobalPositionPtr() const;  // (0, 0, 0) without owner
    void GetGlobalPosition(double& x, double& y, double& z) const;
    void GetGlobalPositionArray(double* out) const;
    void SetGlobalPosition(double x, double y, double z);
    // Without an owner the world orientation is the local one.
    t_quaternion GetGlobalQuaternion() const;
    void GetGlobalQuaternionComponents(double& w, double& x, double& y, double& z) const;
    void GetGlobalQuaternionArray(double* wxyz) const;
    void GetInverseGlobalQuaternionArray(double* wxyz) const;
    void GetGlobalRotation(double& rx, double& ry, double& rz) const;
    void SetGlobalRotation(double rx, double ry, double rz);
    void SetGlobalQuaternion(const t_quaternion* q);
    t_vector3 GetGlobalXAxis() const;
    t_vector3 GetGlobalYAxis() const;
    t_vector3 GetGlobalZAxis() const;
    t_vector3 RotateToGlobal(const double* direction) const;
    // Position and Euler angles in the world frame (global) or the owner's: the
    // pose the frame's page shows and edits.
    void GetPose(bool global, double* position, double* angles) const;
    t_vector3 ComputeGlobalVelocity() const;  // (0, 0, 0) without owner
    void GetGlobalVelocity(double& x, double& y, double& z) const;
    // A point of the coord's frame into world coordinates; nothing without owner.
    void LocalToGlobal(const double* src, double* dst) const;
    // A point of frame `from` (null: the world) into the coord's frame.
    void GlobalToLocal(const double* src, const t_geo* from, double* dst) const;
    void GlobalToLocal(const t_vector3& src, const t_geo* from, t_vector3& dst) const;

    void UpdateAxes();
    // "Coord of %s" with the owner's name, when there is an owner and no name yet.
    void SetDefaultName();

private:
    // The frame at the coord's world pose.
    t_geo GetGlobalGeo() const;
    t_quaternion OwnerQuaternion() const;

    Vector3 m_position;
    Vector3 m_xAxis;
    Vector3 m_yAxis;
    Vector3 m_zAxis;
    t_quaternion m_orientation;
    double m_length;
    TGeometry* m_owner;
    int m_id;
    wxString m_name;
};
