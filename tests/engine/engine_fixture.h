// Small scenes for the engine tests: a world (for its message log), its solid
// and geometry lists, a constraint list and an engine wired as the world wires it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include <wx/arrstr.h>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dyna_system/dyna_world.h"
#include "engine/dvOdeEngine.h"
#include "objects/dvConstrain.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"

template <class Engine>
class EngineScene
{
public:
    explicit EngineScene(double timeStep = 0.001)
    {
        engine = std::make_unique<Engine>();
        engine->SetWorld(&world);
        engine->SetConstrainManager(&constraints);
        engine->SetGeometryManager(world.GetGeometryManager());
        engine->SetSolidManager(world.GetSolidManager());
        engine->SetTimeStep(timeStep);
        const double g[3] = {0.0, 0.0, -9.81};
        engine->SetGravity(g);
    }

    ~EngineScene()
    {
        // The engine first: it detaches the joints' feedback while the constraints exist.
        engine.reset();
        constraints.Clear();
    }

    TSolidManager& Solids() { return *world.GetSolidManager(); }
    TGeometryManager& Geometries() { return *world.GetGeometryManager(); }

    TVisibleSolid* Add(TVisibleSolid* solid)
    {
        Solids().AddSolid(solid);
        solid->StoreInitialState();
        return solid;
    }

    TVisibleSolid* AddSphere(double x, double y, double z, double radius)
    {
        const double p[3] = {x, y, z};
        return Add(new TSphere(p, radius));
    }

    TVisibleSolid* AddBox(double x, double y, double z, double sx, double sy, double sz)
    {
        const double p[3] = {x, y, z};
        const double s[3] = {sx, sy, sz};
        return Add(new TBox(p, s));
    }

    // An anchored 20 m x 20 m slab whose top face is the plane z = 0.
    TVisibleSolid* AddGround()
    {
        TVisibleSolid* ground = AddBox(0.0, 0.0, -0.5, 20.0, 20.0, 1.0);
        ground->SetAnchored(true);
        return ground;
    }

    TCoord* CoordOn(TGeometry* owner, double x, double y, double z, double rx = 0.0, double ry = 0.0,
                    double rz = 0.0)
    {
        return owner->GetCoordById(owner->AddNewCoordXYZ(x, y, z, rx, ry, rz));
    }

    // A constraint of the kind over the coords, without moving the objects.
    TVisibleConstrain* AddConstraint(int kind, const std::vector<TCoord*>& coords)
    {
        auto* c = new TVisibleConstrain(coords, kind, constraints.GetCount(), false, false, true, 0.0,
                                        engine.get());
        constraints.Add(c);
        return c;
    }

    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            engine->Step();
    }

    std::vector<std::string> Messages()
    {
        wxArrayString lines;
        world.TakeMessages(lines);
        std::vector<std::string> out;
        for (const wxString& line : lines)
            out.push_back(line.ToStdString());
        return out;
    }

    bool HasMessage(const std::string& text)
    {
        for (const std::string& line : Messages())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    dynamic_world world;
    TConstrainManager constraints;
    std::unique_ptr<Engine> engine;
};

using OdeScene = EngineScene<t_ode_engine>;
using GenericScene = EngineScene<t_dynamics_engine>;

inline double PositionZ(TGeometry* g)
{
    double p[3];
    g->GetPositionArray(p);
    return p[2];
}

// A solid's body and geom after a first step, and the static geom beside it.
struct BodyOnGround
{
    dBodyID body = nullptr;
    dGeomID geom = nullptr;
    dGeomID ground = nullptr;
};

inline BodyOnGround StepOnGround(OdeScene& scene, TGeometry* solid)
{
    scene.Run(1);
    BodyOnGround found;
    found.body = static_cast<dBodyID>(solid->GetBody());
    found.geom = found.body ? dBodyGetFirstGeom(found.body) : nullptr;
    dSpaceID space = scene.engine->GetSpace();
    for (int i = 0; i < dSpaceGetNumGeoms(space); ++i)
        if (!dGeomGetBody(dSpaceGetGeom(space, i)))
            found.ground = dSpaceGetGeom(space, i);
    return found;
}

// The contact joints the engine makes for the pair, alone in the contact group.
inline int ContactJoints(t_ode_engine& e, const BodyOnGround& pair)
{
    dJointGroupEmpty(e.GetContactGroup());
    e.Collide(pair.geom, pair.ground);
    const int n = dBodyGetNumJoints(pair.body);
    dJointGroupEmpty(e.GetContactGroup());
    return n;
}

inline void SetGravityOff(OdeScene& scene)
{
    const double g[3] = {0.0, 0.0, 0.0};
    scene.engine->SetGravity(g);
}

// A pair of geoms in one order, whichever way round they come.
using GeomPair = std::pair<dGeomID, dGeomID>;
inline GeomPair Ordered(dGeomID a, dGeomID b)
{
    return a < b ? GeomPair(a, b) : GeomPair(b, a);
}
