#include "objects/dvGeometryManager.h"

#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "objects/dvGeometry.h"

TGeometryManager::TGeometryManager() = default;

TGeometryManager::~TGeometryManager()
{
    DeleteAllCoords();
    DeleteAllGeometries();
}

int TGeometryManager::GetCount() const { return static_cast<int>(m_geometries.size()); }

TVisibleGeometry* TGeometryManager::GetGeometry(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_geometries[static_cast<size_t>(index)];
}

TVisibleGeometry* TGeometryManager::GetGeometryById(int id) const
{
    for (TVisibleGeometry* g : m_geometries)
        if (g->GetGeometry() && g->GetGeometry()->GetId() == id)
            return g;
    return nullptr;
}

int TGeometryManager::AddGeometry(TVisibleGeometry* geometry)
{
    if (!geometry)
        return -1;
    const int position = GetCount();
    if (geometry->GetGeometry())
        geometry->GetGeometry()->SetId(position);
    geometry->SetIndex(position);
    m_geometries.push_back(geometry);
    RebuildCoordList();
    return position;
}

void TGeometryManager::DeleteAllGeometries()
{
    DeleteAllCoords();
    for (TVisibleGeometry* g : m_geometries)
        delete g;
    m_geometries.clear();
}

void TGeometryManager::Update(double time, int frame)
{
    for (TVisibleGeometry* g : m_geometries)
    {
        TGeometry* geometry = g->GetGeometry();
        if (!geometry)
            continue;
        geometry->Step(time, frame);
        geometry->UpdateDisplayPose();
    }
}

void TGeometryManager::DetachBodies()
{
    for (TVisibleGeometry* g : m_geometries)
        if (g->GetGeometry())
            g->GetGeometry()->ClearBody();
}

void TGeometryManager::DeleteAllCoords()
{
    for (TVisibleCoord* c : m_coords)
        delete c;
    m_coords.clear();
}

void TGeometryManager::RebuildCoordList()
{
    DeleteAllCoords();
    for (TVisibleGeometry* g : m_geometries)
    {
        TGeometry* geometry = g->GetGeometry();
        if (!geometry)
            continue;
        for (int j = 0; j < geometry->GetCoordCount(); ++j)
            if (TCoord* c = geometry->GetCoord(j))
                m_coords.push_back(new TVisibleCoord(c));
    }
}

int TGeometryManager::GetCoordCount() const { return static_cast<int>(m_coords.size()); }

TVisibleCoord* TGeometryManager::GetCoord(int index) const
{
    if (index < 0 || index >= GetCoordCount())
        return nullptr;
    return m_coords[static_cast<size_t>(index)];
}

TVisibleCoord* TGeometryManager::FindCoord(const TCoord* coord) const
{
    if (!coord)
        return nullptr;
    for (TVisibleCoord* c : m_coords)
        if (c->GetCoord() == coord)
            return c;
    return nullptr;
}
