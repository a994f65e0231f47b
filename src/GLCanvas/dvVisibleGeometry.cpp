/*
 * Passes the drawn-object interface on to one owned geometry, with a neutral answer such as an
 * empty name, -1, 0, false or null when there is none. Each step is stored in the base before the
 * geometry moves. Draw runs the base's drawing, which calls back here for polyhedra and meshes.
 * Saving and loading handle the geometry's keys before the base's display keys, and a failure in
 * the first part skips the second.
 */
#include "GLCanvas/dvVisibleGeometry.h"

#include "objects/dvGeometry.h"
#include "objects/dvNodeIO.h"
#include "objects/dvUserGeometry.h"
#include "shape/shape_3d.h"

TVisibleGeometry::TVisibleGeometry() : TVisibleGeometry(new TUserGeometry()) {}

TVisibleGeometry::TVisibleGeometry(TGeometry* geometry)
    : TVisibleObject(), m_geometry(geometry), m_isGround(false)
{
    // Draw adds the geometry pick base for this kind, so it replaces the plain kind the base
    // constructor set.
    m_objectKind = VO_KIND_GEOMETRY;
    m_texturePending = true;
}

TVisibleGeometry::~TVisibleGeometry() { delete m_geometry; }

void TVisibleGeometry::SetName(const wxString& name)
{
    // GetName reads only the geometry's name; the base keeps this second copy.
    TVisibleObject::SetName(name);
    if (m_geometry)
        m_geometry->SetName(name);
}

wxString TVisibleGeometry::GetName() const { return m_geometry ? m_geometry->GetName() : wxString(); }
wxString TVisibleGeometry::GetStoredName() const { return GetName(); }
int TVisibleGeometry::GetPickId() const { return m_geometry ? m_geometry->GetId() : -1; }
int TVisibleGeometry::GetShapeType() const { return m_geometry ? m_geometry->GetShapeType() : 0; }

t_state_trajectory* TVisibleGeometry::GetTrajectory()
{
    return m_geometry ? m_geometry->GetTrajectory() : nullptr;
}

void TVisibleGeometry::SetCollide(bool collide)
{
    if (m_geometry)
        m_geometry->SetCollide(collide);
}

bool TVisibleGeometry::GetPosition(double* xyz)
{
    return ReadInto(m_geometry, xyz, [](TGeometry& g, double* out) { g.GetDisplayPosition().GetArray(out); });
}

bool TVisibleGeometry::GetOrientation(double* wxyz)
{
    return ReadInto(m_geometry, wxyz, [](TGeometry& g, double* out) { g.GetDisplayQuaternion(out); });
}

bool TVisibleGeometry::GetSize(double& a, double& b, double& c)
{
    // On false the outputs stay untouched, so the caller must test the result first.
    if (!m_geometry)
        return false;
    double s[3];
    m_geometry->GetSize(s);
    a = s[0];
    b = s[1];
    c = s[2];
    return true;
}

bool TVisibleGeometry::GetLinearVelocity(double* v)
{
    return ReadInto(m_geometry, v, [](TGeometry& g, double* out) { g.GetLinearVelocityArray(out); });
}

bool TVisibleGeometry::GetAngularVelocity(double* v)
{
    return ReadInto(m_geometry, v, [](TGeometry& g, double* out) { g.GetAngularVelocityArray(out); });
}

bool TVisibleGeometry::GoToFrame(double time, int frame)
{
    StoreStep(time, frame);
    return m_geometry ? m_geometry->GoToFrame(time, frame) : false;
}

int TVisibleGeometry::Step(double time, int frame)
{
    StoreStep(time, frame);
    return m_geometry ? m_geometry->Step(time, frame) : 0;
}

int TVisibleGeometry::GetCoordCount() const { return m_geometry ? m_geometry->GetCoordCount() : 0; }

TCoord* TVisibleGeometry::GetCoordById(int id) const
{
    return m_geometry ? m_geometry->GetCoordById(id) : nullptr;
}

TGeometry* TVisibleGeometry::GetGeometry() const { return m_geometry; }
void TVisibleGeometry::SetGroundMark(bool ground) { m_isGround = ground; }
bool TVisibleGeometry::IsGround() const { return m_isGround; }

void TVisibleGeometry::Draw(int renderMode, bool opaqueStage, const void* context, bool colourFlag,
                            bool shadowFlag)
{
    // A group id of 0 or more skips the whole base draw, its loading of a pending texture
    // included.
    if (m_geometry && m_geometry->GetGroupId() < 0)
        TVisibleObject::Draw(renderMode, opaqueStage, context, colourFlag, shadowFlag);
}

void TVisibleGeometry::DrawHaltonShape(bool filled, bool textured)
{
    // No geometry gives -1, which takes the box path like any index outside 0 to 98.
    const int n = m_geometry ? m_geometry->GetConvexId() : -1;
    if (n < 0 || n > 98)
        DrawSizeBox(filled);
    else
        DrawPolyhedron(n, filled, textured);
}

void TVisibleGeometry::DrawConvexShape(bool filled, bool textured)
{
    // GetDrawnMesh must give the same answer: Draw builds no list for a type 7 shape that has a
    // mesh.
    if (shape3D* mesh = m_geometry ? m_geometry->GetMesh() : nullptr)
        DrawMesh(mesh, filled, textured);
    else
        DrawSizeBox(filled);
}

bool TVisibleGeometry::ToFile(XmlNode node, bool snapshot)
{
    if (!node)
        return false;
    WriteBoolAttr(node, "GEO_IS_GROUND", m_isGround);
    // The cast gives null for no geometry and for any other class, and both end the save with
    // false.
    TUserGeometry* user = dynamic_cast<TUserGeometry*>(m_geometry);
    if (!user || !user->ToFile(node, snapshot))
        return false;
    return TVisibleObject::ToFile(node, snapshot);
}

bool TVisibleGeometry::FromFile(XmlNode node)
{
    if (!node)
        return false;
    m_isGround = ReadBoolAttr(node, "GEO_IS_GROUND", false);
    if (!m_geometry || !m_geometry->FromFile(node))
        return false;
    const bool ok = TVisibleObject::FromFile(node);
    // The base's FromFile fills only its own name field, so the name is carried to the geometry
    // here; an empty one leaves the geometry's name alone.
    if (!TVisibleObject::GetName().empty())
        SetName(TVisibleObject::GetName());
    return ok;
}

shape3D* TVisibleGeometry::GetDrawnMesh() const { return m_geometry ? m_geometry->GetMesh() : nullptr; }
