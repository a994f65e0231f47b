#include "GLCanvas/dvVisibleCoord.h"

#include "GLCanvas/dvVisibleGeometry.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvNodeIO.h"
#include "objects/dvSolidManager.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "platform/xml_node.h"

void TVisibleCoord::InitCoordDisplay()
{
    ResetDisplay();
    m_colour = {1.0f, 0.0f, 0.0f, 1.0f};
    m_objectKind = VO_KIND_COORD;
}

TVisibleCoord::TVisibleCoord(TCoord* coord) : TVisibleObject(), m_coord(coord) { InitCoordDisplay(); }

TVisibleCoord::TVisibleCoord(XmlNode node, TSolidManager* solids) : TVisibleObject(), m_coord(nullptr)
{
    InitCoordDisplay();
    FromFile(node);
    ReadSolidCoord(node, solids);
}

TVisibleCoord::TVisibleCoord(XmlNode node, TGeometryManager* geometries)
    : TVisibleObject(), m_coord(nullptr)
{
    InitCoordDisplay();
    FromFile(node);
    ReadGeometryCoord(node, geometries);
}

TVisibleCoord::~TVisibleCoord() = default;  // the coord belongs to its owner

TGeometry* TVisibleCoord::GetOwner() const { return m_coord ? m_coord->GetOwner() : nullptr; }

wxString TVisibleCoord::GetName() const
{
    return m_coord ? m_coord->GetName() : TVisibleObject::GetName();
}

void TVisibleCoord::SetName(const wxString& name)
{
    TVisibleObject::SetName(name);
    if (m_coord)
        m_coord->SetName(name);
}

t_state_trajectory* TVisibleCoord::GetTrajectory()
{
    TGeometry* owner = GetOwner();
    return owner ? owner->GetTrajectory() : nullptr;
}

bool TVisibleCoord::GetLinearVelocity(double* v)
{
    if (!v || !m_coord)
        return false;
    m_coord->ComputeGlobalVelocity().GetArray(v);
    return true;
}

bool TVisibleCoord::GetAngularVelocity(double* v)
{
    TGeometry* owner = GetOwner();
    if (!v || !owner)
        return false;
    owner->GetAngularVelocityArray(v);
    return true;
}

bool TVisibleCoord::ToFile(XmlNode node, bool snapshot)
{
    if (!node || !m_coord)
        return false;
    // The frame's own name is saved by its owner's node.
    const wxString name = m_voName;
    m_voName.clear();
    const bool ok = TVisibleObject::ToFile(node, snapshot);
    m_voName = name;
    if (!ok)
        return false;
    WriteIntAttr(node, "ID", m_coord->GetId());
    WriteIntAttr(node, "OWNER_ID", GetOwner() ? GetOwner()->GetId() : -1);
    return true;
}

void TVisibleCoord::LengthChanged() {}

bool TVisibleCoord::IsOnSolid() const
{
    const TGeometry* owner = GetOwner();
    return owner && owner->IsDynamic();
}

int TVisibleCoord::GetCoordId() const { return m_coord ? m_coord->GetId() : -1; }

bool TVisibleCoord::ReadGeometryCoord(XmlNode node, TGeometryManager* geometries)
{
    if (!node || !geometries)
        return false;
    TVisibleObject::FromFile(node);
    const int id = ReadIntAttr(node, "ID", -1);
    const int ownerId = ReadIntAttr(node, "OWNER_ID", -1);
    if (id >= 0 && ownerId >= 0)
    {
        TVisibleGeometry* owner = geometries->GetGeometryById(ownerId);
        if (owner && owner->GetCoordCount() > 0)
            m_coord = owner->GetCoordById(id);
    }
    return m_coord != nullptr;
}

bool TVisibleCoord::ReadSolidCoord(XmlNode node, TSolidManager* solids)
{
    if (!node || !solids)
        return false;
    TVisibleObject::FromFile(node);
    const int id = ReadIntAttr(node, "ID", -1);
    const int ownerId = ReadIntAttr(node, "OWNER_ID", -1);
    if (id >= 0 && ownerId >= 0)
    {
        TVisibleSolid* owner = solids->GetSolidById(ownerId);
        if (owner && owner->GetCoordCount() > 0)
            m_coord = owner->GetCoordById(id);
    }
    return m_coord != nullptr;
}

double TVisibleCoord::GetLength() const { return m_coord ? m_coord->GetLength() : 0.0; }

void TVisibleCoord::SetLength(double length)
{
    if (!m_coord)
        return;
    m_coord->SetLength(length);
    LengthChanged();
}
