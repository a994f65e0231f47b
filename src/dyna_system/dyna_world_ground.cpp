// The ground of a model: a hidden kinematic box kept just under the views' ground
// plane, so that bodies rest on the plane the user sees, and the height-map
// terrain, which the engine takes as its ground and whose extent sets the size
// of the views' plane.
#include "dyna_system/dyna_world.h"

#include <vector>

#include "GLCanvas/dvVisibleGeometry.h"
#include "dyna_system/world_view.h"
#include "engine/dvDynamicsEngine.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "shape/height_map_terrain.h"

namespace
{
// The ground box is this thick, its top face in the plane.
constexpr double kGroundThickness = 0.2;
// The terrain's plane: a quarter of the mean grid side over the horizontal scale.
constexpr double kTerrainPlaneDivisor = 4.0;
}

bool dynamic_world::HasGround() { return m_geometries && m_geometries->GetGround() != nullptr; }

bool dynamic_world::AddGround()
{
    if (!m_geometries || HasGround())
        return false;
    if (!AddGeometry(SHAPE_BOX, wxString()))
        return false;
    TVisibleGeometry* ground = m_geometries->GetGeometry(m_geometries->GetCount() - 1);
    // The views draw their own ground plane.
    ground->SetVisible(false);
    ground->SetGroundMark(true);
    FitGroundToViewPlane(nullptr);
    ClearSelection();
    RequestTreeUpdate();
    Reset(true);
    return true;
}

void dynamic_world::FitGroundToViewPlane(dvWorldView* view)
{
    std::vector<dvWorldView*> views;
    {
        std::lock_guard<DataMutex> lock(m_dataMutex);
        views = m_views;
    }
    if (views.empty())
        return;
    if (!view)
        view = views.front();
    const dvPlaneSettings plane = view->GetPlaneSettings();
    TVisibleGeometry* ground = m_geometries ? m_geometries->GetGround() : nullptr;
    if (!ground || !ground->GetGeometry())
        return;
    const double size[3] = {plane.size, plane.size, kGroundThickness};
    ground->GetGeometry()->SetSize(size, true);
    const double centre[3] = {plane.x, plane.y, plane.z - kGroundThickness / 2.0};
    m_geometries->MoveGeometryTo(ground, centre);
    for (dvWorldView* v : views)
        v->SetPlaneSettings(plane);
}

bool dynamic_world::LoadHeightMap(const wxString& imageFile, int gridWidth, int gridHeight, bool invert,
                                  double scaleXY, double scaleH)
{
    // The engine reads the terrain during its steps.
    if (IsRunning())
        return false;
    auto tick = WaitForTick();
    // The current terrain stays until the new one is made: a failed import or noise
    // map changes nothing.
    auto* terrain = new HeightMapTerrain(imageFile, gridWidth, gridHeight, invert, true, scaleXY, scaleH);
    if (!terrain->IsLoaded())
    {
        delete terrain;
        return false;
    }
    if (SaveUndoState())
        NoteUndoResizesPlanes();
    SetModified();
    if (!m_heightMap)
        m_planeSizeWithoutTerrain = ViewPlaneSize();
    if (m_heightMap)
    {
        if (m_engine)
            m_engine->SetGround(nullptr);
        delete m_heightMap;
        m_heightMap = nullptr;
    }
    m_heightMap = terrain;
    m_missingHeightMap.clear();
    if (m_engine)
        m_engine->SetGround(m_heightMap);
    RequestTreeUpdate();
    // The terrain ignores a scale of 0 or less and keeps its own.
    const double scale = scaleXY > 0.0 ? scaleXY : terrain->GetScaleXY();
    SetViewPlaneSize((gridWidth + gridHeight) / 2.0 / scale / kTerrainPlaneDivisor);
    return true;
}

double dynamic_world::ViewPlaneSize()
{
    std::lock_guard<DataMutex> lock(m_dataMutex);
    return m_views.empty() ? dvPlaneSettings().size : m_views.front()->GetPlaneSettings().size;
}

void dynamic_world::SetViewPlaneSize(double size)
{
    std::vector<dvWorldView*> views;
    {
        std::lock_guard<DataMutex> lock(m_dataMutex);
        views = m_views;
    }
    for (dvWorldView* v : views)
    {
        dvPlaneSettings plane = v->GetPlaneSettings();
        plane.size = size;
        v->SetPlaneSettings(plane);
    }
}

void dynamic_world::RemoveHeightMap()
{
    if (!m_heightMap || IsRunning())
        return;
    auto tick = WaitForTick();
    if (SaveUndoState())
        NoteUndoResizesPlanes();
    SetModified();
    if (m_engine)
        m_engine->SetGround(nullptr);
    delete m_heightMap;
    m_heightMap = nullptr;
    // The plane goes back to its size from before the terrain (a terrain read with
    // the model had none: the default).
    SetViewPlaneSize(m_planeSizeWithoutTerrain > 0.0 ? m_planeSizeWithoutTerrain : dvPlaneSettings().size);
    m_planeSizeWithoutTerrain = 0.0;
    Reset(true);
    RequestTreeUpdate();
}
