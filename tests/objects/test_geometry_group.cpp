// Geometry groups: membership and ownership, the group id from the groups' own counter,
// the centre of mass and the members' extents.
#include "objects/dvCompositeGeometry.h"

#include <gtest/gtest.h>

#include "objects/dvUserGeometry.h"
#include "objects_fixture.h"

namespace
{
// Builds a member at the given position with the mass forced to a round value. Both null arguments
// leave defaults in place; the extents checked in the first test imply a default edge of 0.1.
TVisibleGeometry* Cube(double x, double y, double z, double mass)
{
    const double p[3] = {x, y, z};
    auto* g = new TUserGeometry(p, nullptr, nullptr);
    g->SetMass(mass);
    return new TVisibleGeometry(g);
}
} // namespace

TEST(GeometryGroup, MembersShareTheNextGroupIdAndAreCentredOnTheirMass)
{
    // The counter is shared by the whole process, so it is set here. Without this, the ids below
    // would depend on which groups earlier tests had created.
    TCompoundGeometry::SetGroupCounter(TCompoundGeometry::kFirstGroupId);
    TVisibleGeometry* a = Cube(0, 0, 0, 1.0);
    TVisibleGeometry* b = Cube(3, 0, 0, 2.0);
    // The null entry is skipped and takes no slot, so the count is 2 and index 2 is already out of
    // range.
    TCompoundGeometry group({a, nullptr, b});
    ASSERT_EQ(group.GetCount(), 2);
    EXPECT_EQ(group.GetMember(0), a);
    EXPECT_EQ(group.GetMember(2), nullptr);
    EXPECT_FALSE(group.AddMember(a)); // already a member
    // A group must not contain itself.
    EXPECT_FALSE(group.AddMember(&group));

    EXPECT_EQ(a->GetGeometry()->GetGroupId(), 1000);
    EXPECT_EQ(b->GetGeometry()->GetGroupId(), 1000);
    EXPECT_EQ(group.TGeometry::GetGroupId(), 1000);
    EXPECT_EQ(group.TGeometry::GetShapeType(), SHAPE_COMPOUND);
    EXPECT_EQ(TCompoundGeometry::GetGroupCounter(), 1001);
    EXPECT_NEAR(group.GetMass(), 3.0, 1e-12);

    // Centre of mass at x = 2; members relative to it.
    double c[3];
    // (1 * 0 + 2 * 3) / 3 = 2.
    group.TGeometry::GetPositionArray(c);
    EXPECT_NEAR(c[0], 2.0, 1e-12);
    double p[3];
    // Grouping rewrites member positions relative to the centre: b goes from 3 to 3 - 2 = 1, and a
    // from 0 to -2, in its initial position too.
    b->GetGeometry()->GetPositionArray(p);
    EXPECT_NEAR(p[0], 1.0, 1e-12);
    a->GetGeometry()->GetInitialPosition(p[0], p[1], p[2]);
    EXPECT_NEAR(p[0], -2.0, 1e-12);

    group.ComputeBounds();
    // With half edges of 0.05 the box runs from -2 - 0.05 to 1 + 0.05. Its middle is -0.5 and its
    // length 3.1, while y keeps the 0.1 of a single cube.
    EXPECT_NEAR(group.GetCenterOffset()[0], -0.5, 1e-12); // box from -2.05 to 1.05
    double s[3];
    group.TGeometry::GetSize(s);
    EXPECT_NEAR(s[0], 3.1, 1e-12);
    EXPECT_NEAR(s[1], 0.1, 1e-12);
}

TEST(GeometryGroup, EmptyGroupIsRefused)
{
    CaptureLog log;
    // Compared with its earlier value, not a constant, because other tests move the counter. A
    // refused group must not use up an id.
    const int before = TCompoundGeometry::GetGroupCounter();
    TCompoundGeometry group(std::vector<TVisibleGeometry*>{});
    EXPECT_EQ(group.Check(), nullptr);
    EXPECT_TRUE(log.Has("Empty group"));
    EXPECT_EQ(group.TGeometry::GetShapeType(), SHAPE_NONE);
    EXPECT_EQ(group.TGeometry::GetGroupId(), -1);
    EXPECT_EQ(TCompoundGeometry::GetGroupCounter(), before);
}

TEST(GeometryGroup, MemberExtentsByShapeKind)
{
    struct Case
    {
        int kind;
        // Expected half extents for size {1, 2, 3}. The cube takes 3 / 2 on each axis, the box
        // halves each component, and the sphere and the convex shape use values that are not
        // halved.
        double half[3];
    };
    const Case cases[] = {
        {SHAPE_CUBE, {1.5, 1.5, 1.5}},   {SHAPE_BOX, {0.5, 1, 1.5}},
        {SHAPE_CYLINDER, {1, 1, 1.5}},   {SHAPE_SPHERE, {3, 3, 3}},
        {SHAPE_CONVEX, {1, 2, 3}},       {SHAPE_COMPOUND, {0.5, 1, 1.5}},
    };
    TCompoundGeometry group;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const double p[3] = {10, 0, 0}, size[3] = {1, 2, 3};
        TUserGeometry* g = new TUserGeometry(p, nullptr, size);
        g->TGeometry::SetShapeType(c.kind == SHAPE_CONVEX ? SHAPE_CUBE : c.kind);
        // The convex case is read from a node instead, so the geometry built above is deleted
        // before anything wraps it.
        if (c.kind == SHAPE_CONVEX)
        {
            XmlNode node = XmlNode::CreateRoot("GEO");
            node.AddAttribute("SHAPE", "8");
            node.AddAttribute("DX", "1");
            node.AddAttribute("DY", "2");
            node.AddAttribute("DZ", "3");
            node.AddAttribute("PX", "10");
            delete g;
            g = new TUserGeometry(node);
        }
        TVisibleGeometry member(g);
        double lo[3], hi[3];
        group.GetMemberExtents(&member, lo, hi);
        for (int i = 0; i < 3; ++i)
        {
            // The member sits at x = 10, so that offset is removed on the first axis before
            // comparing.
            EXPECT_NEAR(hi[i] - (i == 0 ? 10 : 0), c.half[i], 1e-12);
            EXPECT_NEAR((i == 0 ? 10 : 0) - lo[i], c.half[i], 1e-12);
        }
    }
    // A zero half extent gives the empty box.
    const double flat[3] = {1, 0, 1};
    // Only the y size is zero, yet the x extents must collapse to 0 as well.
    TVisibleGeometry member(new TUserGeometry(nullptr, nullptr, flat));
    member.GetGeometry()->SetShapeType(SHAPE_BOX);
    double lo[3], hi[3];
    group.GetMemberExtents(&member, lo, hi);
    EXPECT_EQ(hi[0], 0.0);
    EXPECT_EQ(lo[0], 0.0);
}
