// The scenes the step benchmarks share (500 boxes falling on a plane, a 50-link hinge
// chain, a 1000-link and a 3000-link one), the plain ODE loop they are measured against, and the
// reporter that keeps the best time per step of each benchmark. The plain loop does
// the engine's work: the same contacts (a face on a face keeps its hull's corners),
// the same softness (the contact values converted to the time step, hard on an
// impact), and the chain's step by ODE's world step, whose equations the engine
// solves along the chain's tree; only the long chains, which the world step
// cannot take, are stepped by the quick step the engine used before. A loop built
// with worldStep steps every scene the world step can take (the boxes too) by it,
// as the engine does with "Optimize speed" off.
#pragma once

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/dvOdeEngine.h"
#include "objects/dvMaterial.h"
#include "objects/dvObjects.h"

namespace step_scenes {

constexpr double kTimeStep = 0.001;
constexpr int kBoxCount = 500;
constexpr double kBoxSize = 0.1;
constexpr int kChainLinks = 50;
constexpr int kLongChainLinks = 3000;
constexpr int kKiloChainLinks = 1000;
constexpr int kSteps = 1500;
constexpr int kQuickStepIterations = t_ode_engine::kQuickStepIterations;

enum class Scene
{
    Boxes,
    Chain,
    LongChain,
    KiloChain
};

inline int LinksOf(Scene scene)
{
    if (scene == Scene::LongChain)
        return kLongChainLinks;
    return scene == Scene::KiloChain ? kKiloChainLinks : kChainLinks;
}

// Position of box i in a loose 10 x 10 x 5 grid above the plane.
void BoxPosition(int i, double* p)
{
    p[0] = (i % 10) * 0.25 - 1.125;
    p[1] = ((i / 10) % 10) * 0.25 - 1.125;
    p[2] = 0.1 + (i / 100) * 0.25;
}

// --- the plain loops -----------------------------------------------------------------------------------

struct PlainRun
{
    dWorldID world = nullptr;
    dSpaceID space = nullptr;
    dJointGroupID contacts = nullptr;
    dThreadingImplementationID threading = nullptr;
    dThreadingThreadPoolID pool = nullptr;
    std::vector<dContact> buffer;
    std::vector<std::unique_ptr<dJointFeedback>> feedback;
    dSurfaceParameters surface{};
    double pairErp = 0.0, pairCfm = 0.0;
    double groundErp = 0.0, groundCfm = 0.0;
    int maxContacts = 10;
    bool first = true;
    bool exact = false;

    // With plane, the ground is an ODE plane instead of the engine's static box.
    PlainRun(Scene scene, bool withPool, bool, bool plane = false, bool worldStep = false)
    {
        dInitODE2(0);
        dAllocateODEDataForThread(dAllocateMaskAll);
        world = dWorldCreate();
        dWorldSetGravity(world, 0, 0, -9.81);
        // The engine's sleep: "Auto disable body" on (the benchmarks turn it on), velocities
        // averaged over 0.05 s, a rest of half a second.
        dWorldSetAutoDisableAverageSamplesCount(
            world, static_cast<int>(std::ceil(t_ode_engine::kAutoDisableAverageTime / kTimeStep)));
        dWorldSetAutoDisableTime(world, t_ode_engine::kAutoDisableRestTime);
        dWorldSetAutoDisableFlag(world, 1);
        dWorldSetContactMaxCorrectingVel(world, 0.9);
        dWorldSetContactSurfaceLayer(world, 0.0001);
        space = dHashSpaceCreate(nullptr);
        // The engine lowers the top hash level to the bodies' largest one (a 0.1 m box or link,
        // turned: -2), so that its ground is one of ODE's large geoms, tested against
        // every other geom, as a plane always is. The plane loop keeps the plain levels.
        dHashSpaceSetLevels(space, -3, plane ? 5 : -2);
        contacts = dJointGroupCreate(0);
        if (withPool)
        {
            threading = dThreadingAllocateMultiThreadedImplementation();
            pool = dThreadingAllocateThreadPool(4, 0, dAllocateFlagBasicData, nullptr);
            dThreadingThreadPoolServeMultiThreadedImplementation(pool, threading);
            dWorldSetStepThreadingImplementation(world, dThreadingImplementationGetFunctions(threading), threading);
        }
        // The surface of two default materials, as the engine mixes it.
        const t_material m;
        const double r = m.values[t_material::RESTITUTION];
        surface.mode = dContactBounce | dContactSoftCFM | dContactSoftERP | dContactApprox1;
        surface.mu = m.values[t_material::STATIC_FRICTION] * m.values[t_material::STATIC_FRICTION];
        // Boxes cannot roll: the engine gives their contacts no rolling rows.
        surface.rho = m.values[t_material::ROLLING_FRICTION] * m.values[t_material::ROLLING_FRICTION];
        surface.bounce = r == 0.0 ? 0.0 : std::min(1.0, std::max(0.0, r));
        surface.bounce_vel = 0.1;
        surface.soft_erp = 0.96;
        surface.soft_cfm = 0.001;
        buffer.resize(maxContacts);
        // The engine's softness for the reduced mass of the pair and the time step;
        // every box has the same mass, so a pair of boxes and a box on the ground take
        // one each.
        {
            const double origin[3] = {0.0, 0.0, 0.0};
            const double size[3] = {kBoxSize, kBoxSize, kBoxSize};
            const double inverse = 1.0 / TBox(origin, size).GetMass();
            auto soften = [&](double reducedMass, double& erp, double& cfm) {
                erp = surface.soft_erp;
                cfm = surface.soft_cfm / reducedMass;
                t_ode_engine::ContactSoftnessAt(surface.soft_erp, surface.soft_cfm, kTimeStep, reducedMass, erp,
                                                cfm);
            };
            soften(1.0 / (inverse + inverse), pairErp, pairCfm);
            soften(1.0 / inverse, groundErp, groundCfm);
        }
        // The engine solves a chain exactly; the world step solves the same equations.
        exact = scene == Scene::Chain || (worldStep && scene == Scene::Boxes);

        // Mass and inertia as the model's box gives them to the engine.
        auto box = [&](double x, double y, double z, double sx, double sy, double sz) {
            const double origin[3] = {0.0, 0.0, 0.0};
            const double size[3] = {sx, sy, sz};
            TBox model(origin, size);
            double inertia[6];
            model.GetInertiaValue(inertia);
            for (int k = 0; k < 3; ++k)
                if (inertia[k] < 1e-6)
                    inertia[k] = 0.01;  // the engine's own floor
            dBodyID b = dBodyCreate(world);
            dGeomID g = dCreateBox(space, sx, sy, sz);
            dGeomSetBody(g, b);
            dMass mass;
            dMassSetParameters(&mass, model.GetMass(), 0, 0, 0, inertia[0], inertia[1], inertia[2], inertia[3],
                               inertia[4], inertia[5]);
            dBodySetMass(b, &mass);
            dBodySetDamping(b, model.GetLinearDamping(), model.GetAngularDamping());
            dBodySetPosition(b, x, y, z);
            dBodySetData(b, this);
            return b;
        };
        if (scene == Scene::Boxes)
        {
            // The anchored ground: a static geom, as the engine builds it.
            if (plane)
            {
                dCreatePlane(space, 0, 0, 1, 0);
            }
            else
            {
                dGeomID ground = dCreateBox(space, 20, 20, 1);
                dGeomSetPosition(ground, 0, 0, -0.5);
            }
            for (int i = 0; i < kBoxCount; ++i)
            {
                double p[3];
                BoxPosition(i, p);
                box(p[0], p[1], p[2], kBoxSize, kBoxSize, kBoxSize);
            }
        }
        else
        {
            dBodyID previous = nullptr;
            for (int i = 0; i < LinksOf(scene); ++i)
            {
                dBodyID b = box(0.05 + 0.1 * i, 0, 2.0, 0.1, 0.02, 0.02);
                dJointID j = dJointCreateHinge(world, nullptr);
                dJointAttach(j, b, previous);
                // A body a joint holds never sleeps in the engine.
                dBodySetAutoDisableFlag(b, 0);
                dJointSetHingeAxis(j, 0, -1, 0);
                dJointSetHingeAnchor(j, 0.1 * i, 0, 2.0);
                feedback.push_back(std::make_unique<dJointFeedback>());
                dJointSetFeedback(j, feedback.back().get());
                previous = b;
            }
        }
    }

    ~PlainRun()
    {
        if (threading)
        {
            dThreadingImplementationShutdownProcessing(threading);
            dThreadingFreeThreadPool(pool);
            dWorldSetStepThreadingImplementation(world, nullptr, nullptr);
            dThreadingFreeImplementation(threading);
        }
        dJointGroupDestroy(contacts);
        dSpaceDestroy(space);
        dWorldDestroy(world);
        dCloseODE();
    }

    static void Near(void* data, dGeomID g1, dGeomID g2)
    {
        auto* self = static_cast<PlainRun*>(data);
        dBodyID b1 = dGeomGetBody(g1);
        dBodyID b2 = dGeomGetBody(g2);
        if (b1 && b2 && dAreConnectedExcluding(b1, b2, dJointTypeContact))
            return;
        int n = dCollide(g1, g2, self->maxContacts, &self->buffer[0].geom, sizeof(dContact));
        if (n <= 0)
            return;
        n = t_ode_engine::ReduceCoplanarContacts(self->buffer.data(), n);
        const double erp = b1 && b2 ? self->pairErp : self->groundErp;
        const double cfm = b1 && b2 ? self->pairCfm : self->groundCfm;
        for (int i = 0; i < n; ++i)
        {
            dSurfaceParameters& surface = self->buffer[i].surface;
            surface = self->surface;
            surface.soft_erp = erp;
            surface.soft_cfm = cfm;
            // An impact bounces from a hard contact, as the engine makes it.
            if (surface.bounce > 0.0 && t_ode_engine::ApproachSpeed(self->buffer[i].geom) > surface.bounce_vel)
            {
                surface.mode = (surface.mode & ~dContactSoftCFM) | dContactSoftERP;
                surface.soft_erp = 0.0;
            }
            dJointID c = dJointCreateContact(self->world, self->contacts, &self->buffer[i]);
            dJointAttach(c, b1, b2);
        }
    }

    dSpaceID Space() const { return space; }

    void Step()
    {
        dSpaceCollide(space, this, Near);
        if (exact)
        {
            dWorldStep(world, kTimeStep);
        }
        else
        {
            dWorldQuickStep(world, kTimeStep);
            // The engine sets its count after each quick step: the first one runs ODE's default.
            dWorldSetQuickStepNumIterations(world, kQuickStepIterations);
        }
        dJointGroupEmpty(contacts);
    }
};

// The plain loop on the cheapest ground ODE has: a plane, same materials.
struct PlainPlaneRun : PlainRun
{
    PlainPlaneRun(Scene scene, bool withPool, bool recording) : PlainRun(scene, withPool, recording, true) {}
};

// The plain loop with the world step wherever it can take the scene.
struct PlainWorldStepRun : PlainRun
{
    PlainWorldStepRun(Scene scene, bool withPool, bool recording) : PlainRun(scene, withPool, recording, false, true)
    {
    }
};

// The poses of every body of a space, summed with weights: two runs that end with the
// same number computed the same states.
inline double StateFingerprint(dSpaceID space)
{
    double sum = 0.0;
    const int n = dSpaceGetNumGeoms(space);
    for (int i = 0; i < n; ++i)
    {
        dBodyID b = dGeomGetBody(dSpaceGetGeom(space, i));
        if (!b)
            continue;
        const dReal* p = dBodyGetPosition(b);
        const dReal* q = dBodyGetQuaternion(b);
        sum += (i + 1) * (p[0] + 3.0 * p[1] + 7.0 * p[2] + q[0] + 5.0 * q[1] + 11.0 * q[2] + 13.0 * q[3]);
    }
    return sum;
}

// ODE's quick step reorders its rows with the process-wide dRand seed. Each run keeps
// a seed of its own, so that it does the same work however the runs are interleaved
// and whatever ran before: a run through the engine and its plain copy then compute
// the same states step for step.
constexpr unsigned long kSeed = 12345;

template <class Run>
struct Seeded
{
    Run run;
    unsigned long seed = kSeed;

    Seeded(Scene scene, bool withPool, bool recording) : run(scene, withPool, recording) {}

    void Step()
    {
        dRandSetSeed(seed);
        run.Step();
        seed = dRandGetSeed();
    }
};

} // namespace step_scenes
