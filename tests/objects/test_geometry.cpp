// TGeometry: defaults, coord ids, guarded setters, bindable properties, the
// per-step recording and seeking, derived velocities and force accumulators.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "math/t_quaternion.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvObjects.h"

namespace
{
constexpr double kPiValue = 3.141592653589793;

// A dynamic object without a kind of its own, to see the base rules.
class DynamicGeometry : public TGeometry
{
public:
    DynamicGeometry() { m_dynamic = true; }
};
}

TEST(Geometry, Defaults)
{
    TGeometry g;
    EXPECT_EQ(g.GetShapeType(), SHAPE_NONE);
    EXPECT_EQ(g.GetId(), 0);
    EXPECT_EQ(g.GetGroupId(), -1);
    EXPECT_TRUE(g.GetCollide());
    EXPECT_TRUE(g.IsNormalizeSize());
    EXPECT_EQ(g.GetGravity()[2], -9.81);
    EXPECT_EQ(g.GetCCDThreshold(), 0.1);
    EXPECT_EQ(g.GetCCDRadius(), 0.02);
    EXPECT_EQ(g.GetMesh(), nullptr);
    EXPECT_FALSE(g.IsDynamic());
    EXPECT_EQ(g.GetDensity(), 900);
    // A mesh shape needs a mesh to be attached first; without one the setter leaves the shape as
    // it was.
    g.SetShapeType(SHAPE_MESH);  // no mesh: refused
    EXPECT_EQ(g.GetShapeType(), SHAPE_NONE);
}

TEST(Geometry, CoordIdsStayUniqueAfterRemoval)
{
    TGeometry g;
    g.SetName("arm");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(g.AddNewCoordXYZ(i, 0, 0, 0, 0, 0), i);
    // Looked up before the removal, so the checks below can tell whether an id still leads to the
    // same object.
    TCoord* second = g.GetCoordById(1);
    TCoord* third = g.GetCoordById(2);
    ASSERT_TRUE(g.RemoveCoordAt(0));
    // Two frames are left at this point, so an id taken from the count would be 2 and clash with
    // the third frame. The new id has to lie above the ids still in use.
    const int id = g.AddNewCoordXYZ(9, 0, 0, 0, 0, 0);
    // A reference (owner, id 2) must keep naming the same frame.
    EXPECT_EQ(id, 3);
    EXPECT_EQ(g.GetCoordById(2), third);
    EXPECT_EQ(g.GetCoordById(1), second);
    EXPECT_EQ(g.GetCoordById(0), nullptr);
    EXPECT_EQ(g.GetCoord(2)->GetName(), "Coord of arm");
    EXPECT_FALSE(g.RemoveCoordAt(5));
    EXPECT_EQ(g.AddCoord(nullptr), -1);
}

TEST(Geometry, CopyTakesCoordsButNotIdentity)
{
    TGeometry source;
    source.SetName("src");
    source.SetId(7);
    source.AddNewCoordXYZ(1, 0, 0, 0, 0, 0);
    source.AddNewCoordXYZ(2, 0, 0, 0, 0, 0);
    source.SetPosition(1, 2, 3);
    source.SetMass(5);
    TGeometry copy(&source);
    EXPECT_EQ(copy.GetId(), 0);
    EXPECT_EQ(copy.GetName(), "Unknown");  // no name: the shape name
    ASSERT_EQ(copy.GetCoordCount(), 2);
    EXPECT_EQ(copy.GetCoord(1)->GetId(), 1);
    // The copied frames are objects of their own that point back to the copy. If they kept the
    // source as owner, their world positions would follow the wrong body.
    EXPECT_EQ(copy.GetCoord(1)->GetOwner(), &copy);
    EXPECT_EQ(copy.GetPositionValue()[2], 3.0);
    EXPECT_EQ(copy.GetMass(), 5.0);
}

TEST(Geometry, GuardedSettersAndRepairs)
{
    TGeometry g;
    // Damping is accepted from 0 to 1, both ends included. Values outside are ignored and not
    // clamped: 1.5 leaves 0.0, not 1.0.
    g.SetLinearDamping(1.5);
    g.SetAngularDamping(-0.1);
    EXPECT_EQ(g.GetLinearDamping(), 0.0);
    EXPECT_EQ(g.GetAngularDamping(), 0.0);
    g.SetLinearDamping(1.0);
    EXPECT_EQ(g.GetLinearDamping(), 1.0);

    g.SetMass(4.0);
    // Volume is mass over density, so a density of 0 would divide by zero. With the density
    // repaired to 1 the volume is 4 / 1.
    g.GetMaterial()->SetDensity(0.0);
    EXPECT_EQ(g.GetVolume(), 4.0);  // density repaired to 1
    EXPECT_EQ(g.GetDensity(), 1.0);
    g.SetMass(-1.0);
    EXPECT_EQ(g.GetMass(), 4.0);

    int fake = 0;
    // The pointer leads to no real constraint, so adding and removing may only store and compare
    // the address. This test breaks as soon as either of them looks into the object. Adding the
    // same address twice must count once.
    auto* c = reinterpret_cast<TConstrain*>(&fake);
    g.AddConstraint(c);
    g.AddConstraint(c);
    EXPECT_EQ(g.GetConstraintCount(), 1);
    g.RemoveConstraint(c);
    EXPECT_EQ(g.GetConstraintCount(), 0);

    g.Step(2.7, 1);
    // The time is kept as a whole number and cut off, not rounded: 2.7 becomes 2.
    EXPECT_EQ(g.GetTime(), 2);
}

TEST(Geometry, PointerResultsArePerOperationAndPerThread)
{
    TGeometry g;
    g.SetPosition(1, 0, 0);
    const double a[3] = {2, 0, 0};
    const double b[3] = {5, 0, 0};
    // Both calls hand out the same buffer, so the second overwrites the first: after it, first[0]
    // is also 5 - 1 = 4. A caller that needs both results has to copy the first.
    double* first = g.GlobalToLocalPtr(a);
    double* second = g.GlobalToLocalPtr(b);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second[0], 4.0);
    double* other = nullptr;
    // Joined before the comparison, so the pointer is set by then. It is only compared and never
    // read, because the thread it came from has ended.
    std::thread([&] { other = g.GlobalToLocalPtr(a); }).join();
    EXPECT_NE(other, first);  // the simulation thread does not overwrite the GUI's result
    EXPECT_EQ(g.GlobalToLocalPtr(nullptr)[0], 0.0);
}

TEST(Geometry, PropertyListsByDynamicFlag)
{
    TGeometry kinematic;
    DynamicGeometry solid;
    wxArrayString names;
    EXPECT_EQ(kinematic.GetPropertyNames(names), 7);
    // The same array is passed again, so each call must replace its content. If names were
    // appended, "Mass" would not be at index 7.
    EXPECT_EQ(solid.GetPropertyNames(names), 17);
    EXPECT_EQ(names[7], "Mass");
    EXPECT_EQ(names[16], "Angular damping");
    EXPECT_EQ(kinematic.GetBoolPropertyNames(names), 1);
    EXPECT_EQ(solid.GetBoolPropertyNames(names), 2);

    solid.SetAngularDamping(0.25);
    // Index 16 exists for a dynamic object only; a kinematic one answers 0 and does not fail.
    EXPECT_EQ(kinematic.GetProperty(16), 0.0);
    EXPECT_EQ(solid.GetProperty(16), 0.25);
    EXPECT_EQ(solid.GetProperty(0), 0.4);  // static friction of preset 4
    // A refused index must not mark the object as modified either.
    EXPECT_FALSE(kinematic.SetBoolProperty(true, 1));
    EXPECT_FALSE(kinematic.IsModified());
}

TEST(Geometry, SetPropertyRules)
{
    DynamicGeometry g;
    g.SetInertia(1, 2, 3, 4, 5, 6);
    struct Case
    {
        int index;
        double value;
        bool result;
    };
    EXPECT_TRUE(g.SetProperty(0.5, 15));
    EXPECT_EQ(g.GetLinearDamping(), 0.5);
    EXPECT_TRUE(g.IsModified());
    EXPECT_TRUE(g.SetProperty(2.0, 15));  // accepted, the setter ignores the value
    EXPECT_EQ(g.GetLinearDamping(), 0.5);

    // The inertia is set as six values at once, so changing one of them has to read the other five
    // and write them back. Property 13 is the fifth value: the 5 becomes 3.
    EXPECT_TRUE(g.SetProperty(3.0, 13));  // Ixz only
    double in[6];
    g.GetInertiaValue(in);
    const double expected[6] = {1, 2, 3, 4, 3, 6};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(in[i], expected[i]);

    // Cleared so that the flag can show whether a refused call touches it. The two cases lie just
    // outside the valid range of 0 to 16.
    g.SetModified(false);
    for (const Case& c : {Case{-1, 1.0, false}, Case{17, 1.0, false}})
        EXPECT_EQ(g.SetProperty(c.value, c.index), c.result);
    EXPECT_FALSE(g.IsModified());
    EXPECT_TRUE(g.SetProperty(0.9, 4));
    EXPECT_EQ(g.GetMaterial()->Get(t_material::RESTITUTION), 0.9);
}

TEST(Geometry, RecordingRules)
{
    TGeometry g;
    g.SetSaveTrajectory(false);
    // With recording off Step still advances the frame number, but the count it returns stays 0.
    EXPECT_EQ(g.Step(1.0, 3), 0);
    EXPECT_EQ(g.GetFrame(), 3);
    EXPECT_EQ(g.GetTrajectoryFrameCount(), 0);

    g.SetSaveTrajectory(true);
    g.SetPosition(1, 1, 1);
    // The stored state is (1, 1, 1). The body then moves to 5, so the first recorded pose tells
    // which of the two was used.
    g.StoreInitialState();
    g.SetPosition(5, 5, 5);
    EXPECT_EQ(g.Step(5.0, 0), 1);  // frame 0 records the initial state at time 0
    double p[3];
    t_quaternion q;
    EXPECT_EQ(g.GetTrajectory()->GetPose(p, &q, 0), 0.0);
    EXPECT_EQ(p[0], 1.0);

    // Step returns the number of recorded frames. A frame is added only if its time is later than
    // the last one, so the repeated 0.5 leaves the count at 2.
    EXPECT_EQ(g.Step(0.5, 1), 2);
    EXPECT_EQ(g.Step(0.5, 2), 2);  // same time: refused

    g.SetAnchored(true);
    const double to[3] = {9, 9, 9};
    // An anchored body is not moved, but the step is still recorded, since 0.6 is later than 0.5:
    // the count grows from 2 to 3.
    g.SetPoseAt(0.6, 3, to, nullptr);
    EXPECT_EQ(g.GetPositionValue()[0], 5.0);  // anchored: not moved
    EXPECT_EQ(g.GetTrajectoryFrameCount(), 3);
}

TEST(Geometry, GoToFrameRestoresRecordedState)
{
    TGeometry g;
    g.SetSaveTrajectory(true);
    g.StoreInitialState();
    g.Step(0.0, 0);
    g.SetPosition(1, 0, 0);
    g.SetLinearVelocity(0, 2, 0);
    g.Step(0.1, 1);
    g.SetPosition(2, 0, 0);
    g.Step(0.2, 2);
    ASSERT_EQ(g.GetTrajectoryFrameCount(), 3);

    // Frames 0 to 2 exist, so 3 is past the end. The call fails and the pose stays, yet the frame
    // number and time are taken over.
    EXPECT_FALSE(g.GoToFrame(7.0, 3));
    EXPECT_EQ(g.GetFrame(), 3);
    EXPECT_EQ(g.GetTime(), 7);
    EXPECT_EQ(g.GetPositionValue()[0], 2.0);

    // Frame 1 was recorded at x = 1 with velocity 2 along Y, and both must return. The recorded
    // frame is chosen by its number; the 9.0 plays no part in that.
    EXPECT_TRUE(g.GoToFrame(9.0, 1));
    EXPECT_EQ(g.GetPositionValue()[0], 1.0);
    double v[3];
    g.GetLinearVelocityArray(v);
    EXPECT_EQ(v[1], 2.0);
    EXPECT_EQ(g.GetFrame(), 1);
}

TEST(Geometry, InitialStateIsNormalisedOnRestore)
{
    TGeometry g;
    t_quaternion raw;
    raw.FromComponents(1, 0, 0, 0);
    // Scaling gives the quaternion a norm of 2. The null arguments leave out the other parts of
    // the state. Afterwards both the current and the stored quaternion must have unit length.
    raw *= 2.0;  // not normalised
    g.SetInitialState(nullptr, &raw, nullptr, nullptr);
    g.RestoreInitialState();
    double w, x, y, z;
    g.GetQuaternionComponents(w, x, y, z);
    EXPECT_DOUBLE_EQ(w, 1.0);
    t_quaternion initial;
    g.GetInitialQuaternion(&initial);
    EXPECT_DOUBLE_EQ(initial.Norm(), 1.0);
}

TEST(Geometry, PointVelocityAndForces)
{
    TGeometry g;
    g.SetLinearVelocity(0, 0, 1);
    g.SetAngularVelocity(0, 0, 1);
    const double p[3] = {1, 0, 0};
    double v[3];
    // The linear velocity (0, 0, 1) plus the cross product of the spin with the arm, (0, 1, 0),
    // gives (0, 1, 1).
    g.GetPointVelocity(p, v);
    EXPECT_NEAR(v[0], 0, 1e-12);
    EXPECT_NEAR(v[1], 1, 1e-12);
    EXPECT_NEAR(v[2], 1, 1e-12);
    // The point is given in the body's frame. After a half turn its arm points along -X in the
    // world, so the spin part changes sign.
    g.SetRotation(0, 0, kPiValue);
    g.GetPointVelocity(p, v);
    EXPECT_NEAR(v[0], 0, 1e-12);
    EXPECT_NEAR(v[1], -1, 1e-12);
    EXPECT_NEAR(v[2], 1, 1e-12);

    const double f[3] = {1, 0, 0};
    const double r[3] = {0, 1, 0};
    // The torque is the arm crossed with the force: (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
    g.AddForce(f, r);
    // Too small to count: adding it would make the sum differ from the exact 1.0 expected next.
    const double tiny[3] = {1e-11, 0, 0};
    g.AddForce(tiny, nullptr);
    EXPECT_EQ(g.GetAddedForce(false)[0], 1.0);
    // Passing true reads the accumulator and clears it, so the next read gives 0; passing false
    // leaves it as it is.
    EXPECT_EQ(g.GetAddedTorque(true)[2], -1.0);
    EXPECT_EQ(g.GetAddedTorque(false)[2], 0.0);

    double a[3];
    g.GetLinearAcceleration(a[0], a[1], a[2]);
    EXPECT_EQ(a[0], 0.0);
    g.SetMass(2.0);
    g.SetForce(2, 4, 6);
    g.GetLinearAcceleration(a[0], a[1], a[2]);
    // Force over mass: 4 / 2 = 2 along Y.
    EXPECT_EQ(a[1], 2.0);
}

TEST(Geometry, ConvexCounterWrapsAfterTheTable)
{
    // The counter is shared by all geometries, so it is set to 0 before the test and again after
    // it, to depend on no other test and disturb none.
    TGeometry::SetConvexIdCounter(0);
    TGeometry g;
    std::vector<int> ids;
    for (int i = 0; i < 100; ++i)
    {
        // Each call takes a new id, even when the shape is already convex. The ids run from 0 to
        // 89 and start over: call 91 gives 0 and call 100 gives 9.
        g.SetShapeType(SHAPE_CONVEX);
        ids.push_back(g.GetConvexId());
    }
    EXPECT_EQ(ids[89], 89);
    EXPECT_EQ(ids[90], 0);
    EXPECT_EQ(ids[99], 9);
    TGeometry::SetConvexIdCounter(0);
}
