// The world's drawing pass: the object lists and the terrain in render mode as
// an opaque stage then a blended stage, or once in selection mode; under the
// world's data lock, which the simulation thread holds for each tick.
#include "dyna_system/dyna_world.h"

#include <GL/gl.h>

#include <mutex>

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
}

void dynamic_world::Draw(int mode, const void* context, bool colourPass, bool shadowPass)
{
    // The simulation thread writes poses, recorded states and forces during its
    // ticks under this lock: the pass reads them whole, never half-written, and a
    // trajectory never grows under the trace being drawn.
    std::lock_guard<DataMutex> data(m_dataMutex);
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
