// TVisibleGeometry: an entry of the kinematic geometry list (drawn object kind 1)
// holding and owning one TGeometry, whose answers it passes on unchanged. The
// driven kinds (formula, data file, OSC, VRPN) come with the driven-geometry
// subsystem; until then an entry holds a plain TGeometry it is given.
#pragma once

#include "GLCanvas/dvVisibleObject.h"

class TCoord;
class TGeometry;

class TVisibleGeometry : public TVisibleObject
{
public:
    // A new formula geometry (TUserGeometry).
    TVisibleGeometry();
    // Takes ownership of the geometry (may be null).
    explicit TVisibleGeometry(TGeometry* geometry);
    ~TVisibleGeometry() override;

    void SetName(const wxString& name) override;
    wxString GetName() const override;
    wxString GetStoredName() const override;
    int GetPickId() const override;
    int GetShapeType() const override;
    t_state_trajectory* GetTrajectory() override;
    void SetCollide(bool collide) override;
    bool GetPosition(double* xyz) override;
    bool GetOrientation(double* wxyz) override;
    bool GetSize(double& a, double& b, double& c) override;
    bool GetLinearVelocity(double* v) override;
    bool GetAngularVelocity(double* v) override;
    bool GoToFrame(double time, int frame) override;
    int Step(double time, int frame) override;

    // Members of a geometry group are drawn by their group.
    void Draw(int renderMode, bool opaqueStage, const void* context, bool colourFlag,
              bool shadowFlag) override;
    void DrawHaltonShape(bool filled, bool textured) override;
    void DrawConvexShape(bool filled, bool textured) override;
    shape3D* GetDrawnMesh() const override;
    // GEO_IS_GROUND, the inner geometry's keys (GEO_TYPE first), the display keys.
    bool ToFile(XmlNode node, bool snapshot) override;
    // GEO_IS_GROUND, the inner geometry's keys, the display keys; the inner
    // geometry's class stays the one it was built with.
    bool FromFile(XmlNode node) override;

    virtual int GetCoordCount() const;
    virtual TCoord* GetCoordById(int id) const;
    virtual TGeometry* GetGeometry() const;
    virtual void SetGroundMark(bool ground);
    virtual bool IsGround() const;

    TGeometry* GetInnerGeometry() const { return GetGeometry(); }
    void SetGround(bool ground) { SetGroundMark(ground); }

private:
    TGeometry* m_geometry;
    bool m_isGround;
};
