// TCompoundGeometry: a group of kinematic geometries, the kinematic counterpart of the
// solid group TCompoundShape. It is a drawn geometry that owns its member geometries,
// gives them a common group id (so the geometry list does not draw them by themselves)
// and holds their combined mass, density and centre of mass in a geometry part of its
// own (shape kind 9 after a successful Check). After Check the members' positions are
// relative to the group's centre, which becomes the group's position.
//
// Group ids come from a counter of its own, separate from the solid groups', starting
// at 1000; each successful Check takes one.
#pragma once

#include <vector>

#include "GLCanvas/dvVisibleGeometry.h"
#include "objects/dvGeometry.h"

class TCompoundGeometry : public TVisibleGeometry, public TGeometry
{
public:
    static constexpr int kFirstGroupId = 1000;

    TCompoundGeometry();
    // InitGroup, each geometry that is not null taken as a member, then Check.
    explicit TCompoundGeometry(const std::vector<TVisibleGeometry*>& geometries);
    ~TCompoundGeometry() override;

    // --- new operations, in slot order ---
    // Numbers the group and its members; null (and the members deleted, "Empty group"
    // logged) when it has none.
    virtual TCompoundGeometry* Check();
    virtual void InitGroup();
    virtual void DeleteMembers();
    virtual void ComputeCenterOfMass();
    virtual void ComputeInertia();

    // Takes ownership of a geometry that is neither null, this group, nor a member yet.
    bool AddMember(TVisibleGeometry* geometry);
    TVisibleGeometry* GetMember(int index) const;
    int GetCount() const { return static_cast<int>(m_members.size()); }
    // Group mass := the members' masses; a member of mass 0 first takes the group density.
    void ComputeMass();
    // The members' bounding box: its midpoint is the centre offset, twice its extent the size.
    void ComputeBounds();
    // The member's box around its initial position by its shape kind; (0, 0, 0) twice
    // when any half extent is 0.
    void GetMemberExtents(const TVisibleGeometry* member, double* minimum, double* maximum) const;

    const double* GetCenterOffset() const { return m_centerOffset; }
    double GetVolumeSum() const { return m_volumeSum; }

    static int GetGroupCounter();
    static void SetGroupCounter(int value);

private:
    std::vector<TVisibleGeometry*> m_members;
    double m_centerOffset[3];
    double m_volumeSum;
};
