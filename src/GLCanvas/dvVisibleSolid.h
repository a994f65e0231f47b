// TVisibleSolid: a solid with its drawing side (bases TSolid and TVisibleObject,
// drawn object kind 2); the base of every concrete solid kind and of the
// compound solid. Its name lives in the geometry (setting it sets both), its
// pick id is the solid's id, and the pose hooks of the drawing side store the
// step time and frame there before moving the solid.
#pragma once

#include "GLCanvas/dvVisibleObject.h"
#include "objects/dvSolid.h"

class TVisibleSolid : public TSolid, public TVisibleObject
{
public:
    TVisibleSolid();
    // The TSolid copy of the source and the source's display part; null gives the default.
    explicit TVisibleSolid(const TVisibleSolid* source);
    explicit TVisibleSolid(const double* position);
    TVisibleSolid(const double* position, const double* eulerAngles);
    // Solid keys, then display keys; the stored display name becomes the solid's name.
    explicit TVisibleSolid(XmlNode node);
    ~TVisibleSolid() override;

    // Both bases name these; the solid side's meaning is the one kept.
    using TGeometry::GetPosition;
    using TVisibleObject::GetPosition;
    using TGeometry::GetLinearVelocity;
    using TVisibleObject::GetLinearVelocity;
    using TGeometry::GetAngularVelocity;
    using TVisibleObject::GetAngularVelocity;
    using TGeometry::GetSize;
    using TVisibleObject::GetSize;
    using TGeometry::SetModified;
    using TVisibleObject::SetModified;

    wxString GetName() const override;
    void SetName(const wxString& name) override;
    int GetShapeType() const override;
    void SetCollide(bool collide) override;
    t_state_trajectory* GetTrajectory() override;
    bool GoToFrame(double time, int frame) override;
    int SetPoseAtWXYZ(double time, int frame, const double* position, const double* wxyz) override;
    int Step(double time, int frame) override;
    bool ToFile(XmlNode node, bool snapshot) override;
    bool FromFile(XmlNode node) override;

    bool GetPosition(double* xyz) override;
    bool GetLinearVelocity(double* v) override;
    bool GetAngularVelocity(double* v) override;
    bool GetOrientation(double* wxyz) override;
    int GetPickId() const override;
    bool GetSize(double& a, double& b, double& c) override;
    wxString GetStoredName() const override;
    // Members of a compound group (group id 0 or more) are drawn by their group.
    void Draw(int renderMode, bool opaqueStage, const void* context, bool colourFlag,
              bool shadowFlag) override;
    // The built-in polyhedron of the convex id; a box of the sizes outside 0..98.
    void DrawHaltonShape(bool filled, bool textured) override;
    // The mesh; a box of the sizes without one.
    void DrawConvexShape(bool filled, bool textured) override;
    shape3D* GetDrawnMesh() const override;
};
