// Shared scene of the IK chain and list tests: kinematic geometries in a
// geometry list, and a planar two-link arm built along Z (the Jacobian chain
// places each link with its Z axis along the segment, so frames on the Z axis
// of a link stay where the chain expects them).
//
//   O0 base object at the origin: base frame and node 0's first frame at (0,0,0)
//   O1 link of length 1 centred at (0,0,0.5): frames at z -0.5 and +0.5
//   O2 link of length 1 centred at (0,0,1.5): frames at z -0.5 and +0.5 (effector)
//   OT target object at (0.9, 0, 1.3), one frame at its origin (reachable: |p| < 2)
#pragma once

#include <gtest/gtest.h>

#include "GLCanvas/dvVisibleGeometry.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvIK.h"

// A kinematic object at (x, y, z), added to the list (which owns it).
inline TGeometry* AddKinematicObject(TGeometryManager& list, double x, double y, double z)
{
    TGeometry* g = new TGeometry();
    const double p[3] = {x, y, z};
    g->SetInitialState(p, nullptr, nullptr, nullptr);
    list.AddGeometry(new TVisibleGeometry(g));
    return g;
}

struct IkScene
{
    TGeometryManager list;
    TGeometry* o0;
    TGeometry* o1;
    TGeometry* o2;
    TGeometry* ot;

    IkScene()
    {
        o0 = Add(0, 0, 0);
        o1 = Add(0, 0, 0.5);
        o2 = Add(0, 0, 1.5);
        ot = Add(0.9, 0, 1.3);
        o0->AddNewCoordXYZ(0, 0, 0, 0, 0, 0);  // base
        o0->AddNewCoordXYZ(0, 0, 0, 0, 0, 0);  // node 0, first
        o1->AddNewCoordXYZ(0, 0, -0.5, 0, 0, 0);  // node 0, second
        o1->AddNewCoordXYZ(0, 0, 0.5, 0, 0, 0);  // node 1, first
        o2->AddNewCoordXYZ(0, 0, -0.5, 0, 0, 0);  // node 1, second
        o2->AddNewCoordXYZ(0, 0, 0.5, 0, 0, 0);  // effector
        ot->AddNewCoordXYZ(0, 0, 0, 0, 0, 0);  // target
    }

    TGeometry* Add(double x, double y, double z) { return AddKinematicObject(list, x, y, z); }

    TCoord* Base() const { return o0->GetCoord(0); }
    TCoord* N0a() const { return o0->GetCoord(1); }
    TCoord* N0b() const { return o1->GetCoord(0); }
    TCoord* N1a() const { return o1->GetCoord(1); }
    TCoord* N1b() const { return o2->GetCoord(0); }
    TCoord* Effector() const { return o2->GetCoord(1); }
    TCoord* Target() const { return ot->GetCoord(0); }

    // Base, two joined nodes and the effector; the target when `withTarget`.
    void Build(TIK& chain, bool withTarget = true) const
    {
        ASSERT_TRUE(chain.SetBase(Base()));
        ASSERT_TRUE(chain.AddNode(N0a(), N0b(), true));
        ASSERT_TRUE(chain.AddNode(N1a(), N1b(), true));
        ASSERT_TRUE(chain.SetEffector(Effector()));
        if (withTarget)
        {
            ASSERT_TRUE(chain.SetTarget(Target()));
        }
    }
};

inline t_vector3 WorldOf(const TCoord* c) { return c->ComputeGlobalPosition().value(); }

inline double Gap(const TCoord* a, const TCoord* b) { return (WorldOf(a) - WorldOf(b)).Length(); }

// The solver settings the chain tests use.
constexpr double kTolerance = 1e-4;
constexpr int kIterations = 50;
