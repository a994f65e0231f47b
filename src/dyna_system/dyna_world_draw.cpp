// The world's drawing pass: the object lists and the terrain in render mode as
// an opaque stage then a blended stage, or once in selection mode; from the views'
// drawn copy of the last published step (a paint), or under the world's data lock,
// which the simulation thread holds for each tick. The copy's publish and take.
#include "dyna_system/dyna_world.h"

#include <GL/gl.h>

#include <mutex>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "objects/drawn_copy.h"
#include "objects/dvConstrain.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvIK.h"
#include "objects/dvSolidManager.h"
#include "shape/height_map_terrain.h"

namespace
{
constexpr float kTerrainOpaqueAlpha = 0.99f;

// The four lists in drawing order: geometries, solids, constraints, IK chains.
void DrawLists(const dynamic_world& w, int mode, bool opaqueStage, const void* context,
               bool colourPass, bool shadowPass)
{
    if (TGeometryManager* g = w.GetGeometryManager())
        g->Draw(mode, opaqueStage, context, colourPass, shadowPass);
    if (TSolidManager* s = w.GetSolidManager())
        s->Draw(mode, opaqueStage, context, colourPass, shadowPass);
    if (TConstrainManager* c = w.GetConstrainManager())
        c->Draw(mode, opaqueStage, context, colourPass, shadowPass);
    if (TIKManager* ik = w.GetIKManager())
        ik->Draw(mode, opaqueStage, context, colourPass, shadowPass);
}

// A manager's objects, then its frames (solids and geometries hold both alike).
template <class Manager, class Object, class Trace>
void ForEachObjectAndCoord(const Manager* m, Object object, Trace trace)
{
    if (!m)
        return;
    for (int i = 0, n = m->GetCount(); i < n; ++i)
        if (auto* o = m->GetObject(i))
            object(*o);
    for (int i = 0, n = m->GetCoordCount(); i < n; ++i)
        if (TVisibleCoord* c = m->GetCoord(i))
            trace(*c);
}

// Every object a view draws whose drawn copy a step changes: solids, geometries and
// their frames (poses, velocities, frames, traces), constraints (forces).
template <class Pose, class Trace, class Force>
void ForEachDrawn(const dynamic_world& w, Pose pose, Trace trace, Force force)
{
    ForEachObjectAndCoord(
        w.GetSolidManager(),
        [&](TVisibleSolid& solid) {
            pose(solid);
            trace(solid);
        },
        trace);
    ForEachObjectAndCoord(
        w.GetGeometryManager(),
        [&](TVisibleGeometry& geometry) {
            if (TGeometry* inner = geometry.GetGeometry())
                pose(*inner);
            trace(geometry);
        },
        trace);
    if (TConstrainManager* c = w.GetConstrainManager())
        for (int i = 0, n = c->GetCount(); i < n; ++i)
            if (TConstrain* constraint = c->GetConstrain(i))
                force(*constraint);
}
}

void dynamic_world::PublishDrawn(bool whole)
{
    std::lock_guard<std::mutex> drawn(m_drawnMutex);
    ForEachDrawn(
        *this, [](TGeometry& g) { g.PublishDrawn(); }, [whole](TVisibleObject& o) { o.PublishDrawnTrace(whole); },
        [](TConstrain& c) { c.PublishDrawn(); });
    m_drawnPublishes.fetch_add(1);
}

void dynamic_world::TakeDrawn()
{
    std::lock_guard<std::mutex> drawn(m_drawnMutex);
    const std::uint64_t published = m_drawnPublishes.load();
    if (published == m_drawnTaken.load())
        return;
    ForEachDrawn(
        *this, [](TGeometry& g) { g.TakeDrawn(); }, [](TVisibleObject& o) { o.TakeDrawnTrace(); },
        [](TConstrain& c) { c.TakeDrawn(); });
    m_drawnTaken.store(published);
}

void dynamic_world::Draw(int mode, const void* context, bool colourPass, bool shadowPass)
{
    // The simulation thread writes poses, recorded states and forces during its
    // ticks under the data lock: a paint reads its copy of them instead, any other
    // pass takes the lock, so that it reads them whole and never half-written.
    std::unique_lock<DataMutex> data(m_dataMutex, std::defer_lock);
    if (!DrawnCopyScope::Active())
        data.lock();
    if (mode == GL_SELECT)
    {
        DrawLists(*this, mode, true, context, colourPass, shadowPass);
        return;
    }
    if (mode != GL_RENDER)
        return;
    if (!shadowPass)
    {
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    HeightMapTerrain* terrain = GetHeightMap();
    const float terrainAlpha = terrain ? terrain->GetColor()->a : 1.0f;
    DrawLists(*this, mode, true, context, colourPass, shadowPass);
    if (terrain && terrainAlpha > kTerrainOpaqueAlpha)
        terrain->Draw(context, colourPass, shadowPass);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    DrawLists(*this, mode, false, context, colourPass, shadowPass);
    if (terrain && terrainAlpha < kTerrainOpaqueAlpha)
        terrain->Draw(context, colourPass, shadowPass);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}
