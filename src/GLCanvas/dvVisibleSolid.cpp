/*
 * Joins a solid's geometry to its drawing side, so that one object answers for both bases. Calls
 * for the name, trajectory, collision flag and size go to the solid; calls that move the solid
 * note the step on the drawing side first. Loading and saving run the solid's part before the
 * display part and stop if the solid's part fails. The shape drawers fall back to a box of the
 * solid's sizes when there is no polyhedron or mesh to draw.
 */
#include "GLCanvas/dvVisibleSolid.h"

#include "platform/xml_node.h"
#include "shape/shape_3d.h"

TVisibleSolid::TVisibleSolid() : TSolid(), TVisibleObject() { m_objectKind = VO_KIND_SOLID; }

TVisibleSolid::TVisibleSolid(const TVisibleSolid* source)
    : TSolid(static_cast<const TSolid*>(source)),
      TVisibleObject(static_cast<const TVisibleObject*>(source))
{
    // The kind is a member inherited from a base, so it cannot stand in the initialiser list and
    // is set once both bases are built.
    m_objectKind = VO_KIND_SOLID;
}

TVisibleSolid::TVisibleSolid(const double* position) : TSolid(position), TVisibleObject()
{
    m_objectKind = VO_KIND_SOLID;
}

TVisibleSolid::TVisibleSolid(const double* position, const double* eulerAngles)
    : TSolid(position, eulerAngles), TVisibleObject()
{
    m_objectKind = VO_KIND_SOLID;
}

TVisibleSolid::TVisibleSolid(XmlNode node) : TSolid(node), TVisibleObject(node)
{
    m_objectKind = VO_KIND_SOLID;
    // A display name, when there is one, replaces the name the solid took from its own keys; an
    // empty one leaves that name alone.
    if (!TVisibleObject::GetName().empty())
        SetName(TVisibleObject::GetName());
}

TVisibleSolid::~TVisibleSolid() = default;

wxString TVisibleSolid::GetName() const { return TSolid::GetName(); }

void TVisibleSolid::SetName(const wxString& name)
{
    TVisibleObject::SetName(name);
    TSolid::SetName(name);
}

int TVisibleSolid::GetShapeType() const { return TSolid::GetShapeType(); }

void TVisibleSolid::SetCollide(bool collide) { TSolid::SetCollide(collide); }

t_state_trajectory* TVisibleSolid::GetTrajectory() { return TSolid::GetTrajectory(); }

bool TVisibleSolid::GoToFrame(double time, int frame)
{
    // The step is stored whatever the solid then returns, so time and frame are recorded even for
    // a move that gives false.
    StoreStep(time, frame);
    return TSolid::GoToFrame(time, frame);
}

int TVisibleSolid::SetPoseAtWXYZ(double time, int frame, const double* position, const double* wxyz)
{
    StoreStep(time, frame);
    return TSolid::SetPoseAtWXYZ(time, frame, position, wxyz);
}

int TVisibleSolid::Step(double time, int frame)
{
    StoreStep(time, frame);
    return TSolid::Step(time, frame);
}

bool TVisibleSolid::ToFile(XmlNode node, bool snapshot)
{
    // The display part is not written once the solid's part has failed.
    if (!TSolid::ToFile(node, snapshot))
        return false;
    return TVisibleObject::ToFile(node, snapshot);
}

bool TVisibleSolid::FromFile(XmlNode node)
{
    if (!ReadSolid(node, false))
        return false;
    // The result is kept until the names are matched, so a display name that was read reaches the
    // solid even when the rest of the display part gives false.
    const bool ok = TVisibleObject::FromFile(node);
    if (!TVisibleObject::GetName().empty())
        SetName(TVisibleObject::GetName());
    return ok;
}

bool TVisibleSolid::GetPosition(double* xyz)
{
    if (!xyz)
        return false;
    GetDisplayPosition().GetArray(xyz);
    return true;
}

bool TVisibleSolid::GetLinearVelocity(double* v)
{
    GetLinearVelocityArray(v);
    return v != nullptr;
}

bool TVisibleSolid::GetAngularVelocity(double* v)
{
    GetAngularVelocityArray(v);
    return v != nullptr;
}

bool TVisibleSolid::GetOrientation(double* wxyz)
{
    GetDisplayQuaternion(wxyz);
    return wxyz != nullptr;
}

int TVisibleSolid::GetPickId() const { return GetId(); }

bool TVisibleSolid::GetSize(double& a, double& b, double& c)
{
    a = m_size[0];
    b = m_size[1];
    c = m_size[2];
    return true;
}

wxString TVisibleSolid::GetStoredName() const { return TSolid::GetName(); }

void TVisibleSolid::Draw(int renderMode, bool opaqueStage, const void* context, bool colourFlag,
                         bool shadowFlag)
{
    if (GetGroupId() < 0)
        TVisibleObject::Draw(renderMode, opaqueStage, context, colourFlag, shadowFlag);
}

void TVisibleSolid::DrawHaltonShape(bool filled, bool textured)
{
    const int n = GetConvexId();
    // The box takes no texture flag, so `textured` matters for the polyhedron alone.
    if (n < 0 || n > 98)
        DrawSizeBox(filled);
    else
        DrawPolyhedron(n, filled, textured);
}

void TVisibleSolid::DrawConvexShape(bool filled, bool textured)
{
    if (shape3D* mesh = GetMesh())
        DrawMesh(mesh, filled, textured);
    else
        DrawSizeBox(filled);
}

shape3D* TVisibleSolid::GetDrawnMesh() const { return GetMesh(); }
