// TCompoundShape: a solid of shape kind 9 that groups copies of other solids
// into one rigid body. The engine builds one body with the compound's mass,
// centre and inertia and one collision shape per member. The compound owns its
// members (they are not in the solid list); each member's pose is relative to
// the compound's frame. Kind 9 while it has members, 0 once it has none.
//
// Group ids come from one program-wide counter; each successful Check gives
// its value to the compound and its members and advances it.
#pragma once

#include <vector>

#include "GLCanvas/dvVisibleSolid.h"

class TCompoundShape : public TVisibleSolid
{
public:
    TCompoundShape();
    // Copies each solid that is not null (nested compounds are flattened), then Check(true).
    explicit TCompoundShape(const std::vector<TVisibleSolid*>& solids);
    TCompoundShape(TVisibleSolid* const* solids, int count);
    explicit TCompoundShape(const TCompoundShape* source);
    // Kind 9 when members were read, 0 otherwise.
    explicit TCompoundShape(XmlNode node);
    ~TCompoundShape() override;

    void SetMass(double m) override;
    void Resize(const double* size, bool recompute) override;
    void SetDensity(double d) override;
    bool FromFile(XmlNode node) override;
    bool ToFile(XmlNode node, bool snapshot) override;

    virtual int UpdateMemberDisplayPoses();
    // Validates and numbers the group; null (and kind 0) when it has no member.
    virtual TCompoundShape* Check(bool recompute);
    virtual void DeleteMembers();
    virtual void DrawSolid(TVisibleSolid* member, bool filled, bool textured);
    virtual void InitGroup();
    virtual void ComputeCenterOfMass();
    virtual void ComputeInertia();
    virtual void ComputeBounds();
    virtual void ComputeMass();
    virtual void ScaleUniform(double s);
    virtual void ScaleTo(const double* v);
    virtual void GetMemberExtents(const TVisibleSolid* member, double* min, double* max) const;
    virtual bool load_solid(XmlNode node);

    void DrawCompound(bool filled, bool textured, DisplayListRecord* record) override;

    TVisibleSolid* GetMember(int index) const;
    TVisibleSolid* GetSolid(int index) const { return GetMember(index); }
    TVisibleObject* GetMemberVisual(int index) const { return GetMember(index); }
    int GetMemberCount() const { return static_cast<int>(m_members.size()); }
    // The collision shapes the group gives the engine: its members, nested groups'
    // members counted one by one.
    long CountLeafMembers() const;
    // Copies a solid into the group; with append the copy becomes a member.
    TVisibleSolid* CopyMember(const TVisibleSolid* source, bool append);

    // The group's own id (GROUP_ID); the compound's TGeometry group id stays -1
    // so that it is drawn and built by itself, unlike its members.
    int GetCompoundGroupId() const { return m_compoundGroupId; }
    double GetGroupVolume() const { return m_volume; }
    const double* GetCenterOffset() const { return m_centerOffset; }

    static int GetGroupCounter();
    static void SetGroupCounter(int value);

private:
    // Appends copies of a nested compound's members, their poses turned into this frame.
    void FlattenInto(const TCompoundShape* nested);
    void AppendMember(TVisibleSolid* member);

    std::vector<TVisibleSolid*> m_members;
    int m_compoundGroupId;
    double m_volume;
    double m_centerOffset[3];
};
