// TVisibleCoord: the drawn side of one named frame (drawn object kind 3, red).
// It refers to a TCoord that its owner object owns; it never deletes it. The
// solid list keeps one per frame of every solid, and the geometry list one per
// frame of every geometry.
#pragma once

#include "GLCanvas/dvVisibleObject.h"

#include <vector>

class TCoord;
class TGeometry;
class TSolidManager;
class TGeometryManager;

class TVisibleCoord : public TVisibleObject
{
public:
    explicit TVisibleCoord(TCoord* coord);
    // Display keys, then ID and OWNER_ID resolved in the list (no frame when unresolved).
    TVisibleCoord(XmlNode node, TSolidManager* solids);
    TVisibleCoord(XmlNode node, TGeometryManager* geometries);
    ~TVisibleCoord() override;

    wxString GetName() const override;
    void SetName(const wxString& name) override;
    t_state_trajectory* GetTrajectory() override;
    bool GetLinearVelocity(double* v) override;
    bool GetAngularVelocity(double* v) override;
    // Display keys (V0_NAME empty: the owner saves the frame's name), ID, OWNER_ID.
    bool ToFile(XmlNode node, bool snapshot) override;

    virtual void LengthChanged();
    virtual bool IsOnSolid() const;
    virtual int GetCoordId() const;
    virtual bool ReadGeometryCoord(XmlNode node, TGeometryManager* geometries);
    virtual bool ReadSolidCoord(XmlNode node, TSolidManager* solids);
    virtual double GetLength() const;
    virtual void SetLength(double length);
    // Line axes of the frame's length and an outline disk in its XY plane.
    virtual void DrawAxes(bool colourFlag);
    // A line from the owner's display position to the frame's.
    virtual void DrawOwnerLine(bool colourFlag);

    // Axes, disk, owner line and pick name; nothing in the shadow pass. A frame is
    // drawn (and pickable) only in the stage its opacity belongs to.
    void Draw(int renderMode, bool opaqueStage, const void* context, bool colourFlag,
              bool shadowFlag) override;
    // The frame's world position at recorded frame i of its owner.
    bool GetTracePoint(int index, double* xyz) override;
    // The pick name of this frame (-1 when none: no frame, or no range holds it).
    int GetFramePickName() const;

    TCoord* GetCoord() const { return m_coord; }
    TGeometry* GetOwner() const;

protected:
    int TraceStepFrame() override;

private:
    void InitCoordDisplay();

    TCoord* m_coord;
    // The context of the render pass being drawn (null in selection mode).
    const void* m_drawContext = nullptr;
};

// Makes the drawn-frame list follow the frames given, in their order: a frame that
// already has a drawn frame keeps it (IK chains and the selection hold those
// pointers), a new frame gets one, and the drawn frames of frames no longer listed
// are deleted.
void RebuildVisibleCoords(std::vector<TVisibleCoord*>& drawn, const std::vector<TCoord*>& frames);
