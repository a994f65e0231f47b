// The ODE engine on models of many bodies: a hash space too large for its pair table
// collides through sweep and prune and still finds every touching pair, and the
// build and step of such models keep the results of smaller ones bit for bit.
#include "engine_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "math/math_constants.h"

namespace {

constexpr int kCollisionModeIndex = 6 + 23;
constexpr int kAutoDisableBodyIndex = 6 + 7;
constexpr int kOptimizeSpeedIndex = 6 + 6;
constexpr int kFrictionPyramidIndex = 6 + 12;


struct Touching
{
    std::set<GeomPair> pairs;
    long contacts = 0;
};

void AddTouching(Touching& t, dGeomID a, dGeomID b)
{
    dContactGeom c[t_ode_engine::kMaxContactsLimit];
    const int n = dCollide(a, b, t_ode_engine::kMaxContactsLimit, c, sizeof(dContactGeom));
    if (n <= 0)
        return;
    t.pairs.insert(Ordered(a, b));
    t.contacts += n;
}

void CollectTouching(void* data, dGeomID a, dGeomID b)
{
    // The engine skips pairs of one body and of two static geoms; so does the reference.
    if (dGeomGetBody(a) == dGeomGetBody(b))
        return;
    AddTouching(*static_cast<Touching*>(data), a, b);
}

// Every pair of the space's geoms whose boxes overlap, by a sweep along x.
Touching TouchingByHand(dSpaceID space)
{
    struct Item
    {
        dGeomID geom;
        dReal aabb[6];
    };
    std::vector<Item> items(dSpaceGetNumGeoms(space));
    for (size_t i = 0; i < items.size(); ++i)
    {
        items[i].geom = dSpaceGetGeom(space, static_cast<int>(i));
        dGeomGetAABB(items[i].geom, items[i].aabb);
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.aabb[0] < b.aabb[0]; });
    Touching t;
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = i + 1; j < items.size() && items[j].aabb[0] <= items[i].aabb[1]; ++j)
        {
            const dReal* p = items[i].aabb;
            const dReal* q = items[j].aabb;
            if (p[2] > q[3] || q[2] > p[3] || p[4] > q[5] || q[4] > p[5])
                continue;
            if (dGeomGetBody(items[i].geom) == dGeomGetBody(items[j].geom))
                continue;
            AddTouching(t, items[i].geom, items[j].geom);
        }
    return t;
}

// A digest of every solid's pose and velocities, bit for bit, and of which bodies sleep.
uint64_t StateDigest(OdeScene& scene)
{
    uint64_t h = 1469598103934665603ull;
    auto add = [&h](const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
        {
            h ^= bytes[i];
            h *= 1099511628211ull;
        }
    };
    for (int i = 0; i < scene.Solids().GetCount(); ++i)
    {
        TVisibleSolid* s = scene.Solids().GetSolid(i);
        double v[13];
        s->GetPositionArray(v);
        s->GetQuaternionWXYZ(v + 3);
        s->GetLinearVelocityArray(v + 7);
        s->GetAngularVelocityArray(v + 10);
        add(v, sizeof v);
        const auto body = static_cast<dBodyID>(s->GetBody());
        const unsigned char awake = body ? (dBodyIsEnabled(body) ? 1 : 2) : 0;
        add(&awake, 1);
    }
    return h;
}

} // namespace

// Around the size where the hash space gives way, every touching pair is found, with
// as many contacts as a pair by pair test gives; smaller models keep the hash space,
// and the change is told once a run.
TEST(OdeLargeModels, LargeHashSpacesFindEveryTouchingPair)
{
    const int limit = t_ode_engine::kMostHashGeoms;
    // Geoms in all: the boxes and the ground's slab.
    const int counts[] = {200, limit - 1, limit, limit + 1, 2 * limit + 500};
    for (const int geoms : counts)
    {
        const std::string what = std::to_string(geoms) + " geoms";
        OdeScene scene;
        scene.AddGround();
        // Rows of boxes that overlap their neighbours, some resting in the ground, some above it,
        // one of a few sizes each, so that the space holds pairs of every kind.
        const int boxes = geoms - 1;
        const int perRow = 97;
        for (int i = 0; i < boxes; ++i)
        {
            const double size = 0.1 + 0.02 * (i % 3);
            const double x = -9.5 + 0.095 * (i % perRow);
            const double y = -9.5 + 0.11 * (i / perRow);
            const double z = (i % 5 == 0) ? 0.04 : 0.3 + 0.01 * (i % 7);
            scene.AddBox(x, y, z, size, 0.1, 0.1);
        }
        scene.engine->RebuildIfNeeded();
        dSpaceID space = scene.engine->GetSpace();
        ASSERT_NE(space, nullptr) << what;
        ASSERT_EQ(dSpaceGetNumGeoms(space), geoms) << what;
        EXPECT_EQ(dSpaceGetClass(space), geoms > limit ? dSweepAndPruneSpaceClass : dHashSpaceClass) << what;

        Touching found;
        dSpaceCollide(space, &found, CollectTouching);
        const Touching expected = TouchingByHand(space);
        EXPECT_GT(expected.pairs.size(), static_cast<size_t>(boxes / 2)) << what;
        EXPECT_EQ(found.pairs, expected.pairs) << what;
        EXPECT_EQ(found.contacts, expected.contacts) << what;

        scene.Messages();
        scene.Run(2);
        int told = 0;
        for (const std::string& line : scene.Messages())
            if (line.find("sweep-and-prune") != std::string::npos)
                ++told;
        EXPECT_EQ(told, geoms > limit ? 1 : 0) << what;

        // Run again from a reset, the model takes the same steps.
        const uint64_t first = StateDigest(scene);
        for (int i = 0; i < scene.Solids().GetCount(); ++i)
            scene.Solids().GetSolid(i)->RestoreInitialState();
        scene.engine->Reset();
        scene.Run(2);
        EXPECT_EQ(StateDigest(scene), first) << what << ", after a reset";
    }
}

// A change of collision mode moves a large model's geoms into the space its size takes.
TEST(OdeLargeModels, CollisionModeEditsKeepTheSpaceFittingTheModel)
{
    const int limit = t_ode_engine::kMostHashGeoms;
    for (const int boxes : {50, limit + 10})
    {
        OdeScene scene;
        for (int i = 0; i < boxes; ++i)
            scene.AddBox(0.2 * (i % 100), 0.2 * (i / 100), 1.0, 0.1, 0.1, 0.1);
        scene.engine->RebuildIfNeeded();
        const int large = boxes > limit ? dSweepAndPruneSpaceClass : dHashSpaceClass;
        const struct
        {
            int mode, space;
        } steps[] = {{1, large}, {0, dSimpleSpaceClass}, {2, dSweepAndPruneSpaceClass}, {1, large}};
        for (const auto& s : steps)
        {
            scene.engine->SetParameter(kCollisionModeIndex, 1, ENGINE_PARAM_INT, &s.mode);
            dSpaceID space = scene.engine->GetSpace();
            EXPECT_EQ(dSpaceGetClass(space), s.space) << boxes << " boxes, mode " << s.mode;
            EXPECT_EQ(dSpaceGetNumGeoms(space), boxes) << boxes << " boxes, mode " << s.mode;
        }
        scene.engine->Reset();
        scene.engine->RebuildIfNeeded();
        EXPECT_EQ(dSpaceGetClass(scene.engine->GetSpace()), large) << boxes << " boxes after a reset";
    }
}

// A model of hinges, a ball joint, contacts and several body kinds comes to the rest
// physics gives it under both solvers, with and without sleep and the friction
// pyramid: the chain hangs from its post with its joints closed, the falling bodies
// lie on the ground, and a reset runs the model again alike.
TEST(OdeLargeModels, MixedModelsComeToRest)
{
    struct Case
    {
        double dt;
        bool optimize;
        bool autoDisable;
        bool pyramid;
    };
    const Case cases[] = {
        {0.001, false, false, true}, {0.001, false, true, true}, {0.01, false, true, false},
        {0.001, true, false, true},  {0.005, true, true, false},
    };
    constexpr double kSeconds = 1.5;
    for (const Case& c : cases)
    {
        const std::string what = "dt " + std::to_string(c.dt) + (c.optimize ? ", quick" : ", exact") +
                                 (c.autoDisable ? ", auto-disable" : "") + (c.pyramid ? "" : ", no pyramid");
        OdeScene scene(c.dt);
        scene.engine->SetParameter(kOptimizeSpeedIndex, 1, ENGINE_PARAM_BOOL, &c.optimize);
        scene.engine->SetParameter(kAutoDisableBodyIndex, 1, ENGINE_PARAM_BOOL, &c.autoDisable);
        scene.engine->SetParameter(kFrictionPyramidIndex, 1, ENGINE_PARAM_BOOL, &c.pyramid);
        scene.AddGround();
        // A hinge chain hanging from an anchored post, swinging onto the ground.
        TVisibleSolid* post = scene.AddBox(0.0, 0.0, 0.8, 0.1, 0.1, 0.1);
        post->SetAnchored(true);
        TVisibleSolid* previous = post;
        std::vector<TVisibleConstrain*> hinges;
        for (int i = 1; i <= 5; ++i)
        {
            TVisibleSolid* link = scene.AddBox(0.12 * i, 0.0, 0.8, 0.1, 0.05, 0.05);
            hinges.push_back(scene.AddConstraint(
                CT_HINGE, {scene.CoordOn(previous, previous == post ? 0.05 : 0.06, 0, 0, kPi / 2),
                           scene.CoordOn(link, -0.06, 0, 0, kPi / 2)}));
            previous = link;
        }
        // A ball joint between two boxes, and free bodies of other kinds falling on the ground.
        TVisibleSolid* a = scene.AddBox(-1.0, 0.5, 0.5, 0.1, 0.1, 0.1);
        TVisibleSolid* b = scene.AddBox(-0.85, 0.5, 0.5, 0.1, 0.1, 0.1);
        TVisibleConstrain* ball = scene.AddConstraint(CT_BALL, {scene.CoordOn(a, 0.075, 0, 0), scene.CoordOn(b, -0.075, 0, 0)});
        TVisibleSolid* sphere = scene.AddSphere(1.0, -0.5, 0.3, 0.05);
        const double p1[3] = {-0.5, -0.5, 0.2};
        const double s1[3] = {0.05, 0.05, 0.2};
        TVisibleSolid* cylinder = scene.Add(new TCylinder(p1, s1));
        const double p2[3] = {0.3, -1.0, 0.25};
        const double e2[3] = {0.3, 0.2, 0.1};
        const double s2[3] = {0.04, 0.04, 0.15};
        TVisibleSolid* capsule = scene.Add(new TCapsule(p2, e2, s2));
        TVisibleSolid* slab = scene.AddBox(0.5, 0.8, 0.05, 0.2, 0.2, 0.1);
        for (int i = 0; i < scene.Solids().GetCount(); ++i)
            scene.Solids().GetSolid(i)->StoreInitialState();

        const int steps = static_cast<int>(kSeconds / c.dt + 0.5);
        scene.Run(steps);
        double gap = 0.0;
        for (TVisibleConstrain* h : hinges)
        {
            dVector3 p, q;
            dJointGetHingeAnchor(static_cast<dJointID>(h->GetJoint()), p);
            dJointGetHingeAnchor2(static_cast<dJointID>(h->GetJoint()), q);
            gap = std::max(gap, std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                          (p[2] - q[2]) * (p[2] - q[2])));
        }
        {
            dVector3 p, q;
            dJointGetBallAnchor(static_cast<dJointID>(ball->GetJoint()), p);
            dJointGetBallAnchor2(static_cast<dJointID>(ball->GetJoint()), q);
            gap = std::max(gap, std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                          (p[2] - q[2]) * (p[2] - q[2])));
        }
        EXPECT_LT(gap, 0.005) << what;
        // The chain hangs below its post, its last link within the chain's reach of it.
        EXPECT_LT(PositionZ(previous), 0.8) << what;
        // On the ground, not through it: the sphere and the slab at their rest heights,
        // the ball-jointed pair on a face, the cylinder and capsule above the ground.
        EXPECT_NEAR(PositionZ(sphere), 0.05, 0.003) << what;
        EXPECT_NEAR(PositionZ(slab), 0.05, 0.003) << what;
        EXPECT_NEAR(PositionZ(a), 0.05, 0.003) << what;
        EXPECT_NEAR(PositionZ(b), 0.05, 0.003) << what;
        EXPECT_GT(PositionZ(cylinder), 0.04) << what;
        EXPECT_GT(PositionZ(capsule), 0.03) << what;
        for (TVisibleSolid* s : {sphere, slab, a, b})
        {
            double v[3];
            s->GetLinearVelocityArray(v);
            EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.02) << what;
        }
        const uint64_t first = StateDigest(scene);
        // With auto-disable, the free bodies at rest sleep.
        int sleeping = 0;
        for (int i = 0; i < scene.Solids().GetCount(); ++i)
            if (auto body = static_cast<dBodyID>(scene.Solids().GetSolid(i)->GetBody()))
                sleeping += dBodyIsEnabled(body) ? 0 : 1;
        EXPECT_EQ(sleeping > 0, c.autoDisable) << what;
        for (int i = 0; i < scene.Solids().GetCount(); ++i)
            scene.Solids().GetSolid(i)->RestoreInitialState();
        scene.engine->Reset();
        scene.Run(steps);
        EXPECT_EQ(StateDigest(scene), first) << what << ", after a reset";
    }
}
