// Compound solids: grouping, mass properties of the group, flattening of nested
// groups, the compound node and compound-object (".oml") files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include <wx/ffile.h>

#include "objects/dvCompositeObject.h"
#include "objects/dvCoord.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"
#include "objects_fixture.h"
#include "platform/xml_node.h"

namespace
{
// Two equal spheres of radius 0.1 at (1, 0, 0) and (-1, 0, 0), grouped.
std::unique_ptr<TCompoundShape> TwoSpheres()
{
    const double a[3] = {1, 0, 0}, b[3] = {-1, 0, 0};
    TSphere s1(a, 0.1), s2(b, 0.1);
    s1.UpdateDisplayPose();
    s2.UpdateDisplayPose();
    std::vector<TVisibleSolid*> solids = {&s1, &s2};
    // The spheres end with this function, so the members that the tests read later have to belong
    // to the group and cannot be these pointers.
    return std::make_unique<TCompoundShape>(solids);
}

// Volume times density: 0.001 is the radius 0.1 cubed and 900 the density, which gives about
// 3.76991 for one sphere.
double SphereMass() { return 4.0 / 3.0 * 3.141592653589793 * 0.001 * 900; }
}

TEST(Compound, TwoSpheresGroup)
{
    auto c = TwoSpheres();
    ASSERT_EQ(c->GetShapeType(), SHAPE_COMPOUND);
    ASSERT_EQ(c->GetMemberCount(), 2);
    double p[3];
    c->GetPositionArray(p);
    EXPECT_NEAR(p[0], 0.0, 1e-12);
    double m[3];
    c->GetMember(0)->GetPositionArray(m);
    // Member positions are relative to the group. The group sits at the origin here, midway
    // between two equal spheres, so the offset equals the world position.
    EXPECT_NEAR(m[0], 1.0, 1e-12);
    EXPECT_NEAR(c->GetCenterOffset()[0], 0.0, 1e-12);
    double s[3];
    c->GetSize(s);
    // The size is twice the extent of the members: x runs from -1.1 to 1.1, which is 2.2 long and
    // gives 4.4, while y and z are 0.2 across and give 0.4.
    EXPECT_NEAR(s[0], 4.4, 1e-12);
    EXPECT_NEAR(s[1], 0.4, 1e-12);
    EXPECT_NEAR(s[2], 0.4, 1e-12);

    const double ms = SphereMass();
    EXPECT_NEAR(c->GetMass(), 2 * ms, 1e-9);
    // Inertia of a solid sphere about its own centre, 2/5 * m * r * r, with r * r = 0.01.
    const double own = 0.4 * ms * 0.01;
    double in[6];
    c->GetInertiaValue(in);
    EXPECT_NEAR(in[0], 2 * own, 1e-9);
    // The x axis runs through both centres, so nothing is added to in[0]. About y and z each
    // sphere lies 1 away, which adds its mass times 1 squared by the parallel axis rule.
    EXPECT_NEAR(in[1], 2 * (own + ms * 1.0), 1e-9);
    EXPECT_NEAR(in[2], 2 * (own + ms * 1.0), 1e-9);
    EXPECT_NEAR(in[3], 0.0, 1e-12);
    EXPECT_EQ(c->GetMember(0)->GetGroupId(), c->GetCompoundGroupId());
    EXPECT_EQ(c->GetGroupId(), -1);  // the group itself is drawn and built by itself
}

// An ellipsoid member spans its three semi-axes, as its drawing and its body do.
TEST(Compound, AnEllipsoidMemberSpansItsThreeSemiAxes)
{
    const double a[3] = {1, 0, 0}, b[3] = {-1, 0, 0}, size[3] = {0.1, 0.3, 0.5};
    TEllipsoid e1(a, size), e2(b, size);
    e1.UpdateDisplayPose();
    e2.UpdateDisplayPose();
    std::vector<TVisibleSolid*> solids = {&e1, &e2};
    TCompoundShape c(solids);
    double s[3];
    c.GetSize(s);
    // Twice the extent again: 2 * (1.1 + 1.1) along x, 2 * 0.6 along y and 2 * 1.0 along z. Taking
    // the first semi-axis for a radius would give 0.4 for both y and z.
    EXPECT_NEAR(s[0], 4.4, 1e-12);
    EXPECT_NEAR(s[1], 1.2, 1e-12);
    EXPECT_NEAR(s[2], 2.0, 1e-12);
}

TEST(Compound, MemberTensorIsTurnedByItsOrientation)
{
    const double at[3] = {0, 0, 0};
    const double angles[3] = {0, 0, kHalfPi};
    // Three different edges make a swap visible: Ixx goes with 2 * 2 + 3 * 3 = 13 and Iyy with 1 *
    // 1 + 3 * 3 = 10. A cube would pass even if the orientation were ignored.
    const double size[3] = {1, 2, 3};
    TBox box(at, angles, size);
    box.UpdateDisplayPose();
    const double farAt[3] = {0, 0, 0};
    // A group needs at least two members. This one shares the box's centre, so it shifts nothing,
    // and it is small enough to vanish within the relative tolerance of 1e-6.
    TSphere tiny(farAt, 1e-3);
    tiny.UpdateDisplayPose();
    std::vector<TVisibleSolid*> solids = {&box, &tiny};
    TCompoundShape c(solids);
    double boxIn[6], in[6];
    box.GetInertiaValue(boxIn);
    c.GetInertiaValue(in);
    // Turned a quarter about z: the box's Iyy becomes the group's Ixx.
    EXPECT_NEAR(in[0], boxIn[1], 1e-6 * boxIn[1]);
    EXPECT_NEAR(in[1], boxIn[0], 1e-6 * boxIn[0]);
}

TEST(Compound, FlatteningTurnsNestedOffsets)
{
    auto inner = TwoSpheres();
    inner->SetPosition(5, 0, 0);
    // The quarter turn carries the inner offsets (1, 0, 0) and (-1, 0, 0) to (0, 1, 0) and (0, -1,
    // 0). Adding the inner position without turning them would place the spheres along x.
    inner->SetRotation(0, 0, kHalfPi);
    inner->UpdateDisplayPose();
    const double far[3] = {5, 3, 0};
    TSphere other(far, 0.1);
    other.UpdateDisplayPose();
    std::vector<TVisibleSolid*> solids = {inner.get(), &other};
    TCompoundShape outer(solids);
    ASSERT_EQ(outer.GetMemberCount(), 3);  // no member of kind 9
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(outer.GetMember(i)->GetShapeType(), SHAPE_COMPOUND);
    // The nested members lay at (5, +-1, 0) in the world, not at (6, 0, 0) and (4, 0, 0).
    double c[3], m0[3], m1[3];
    outer.GetPositionArray(c);
    outer.GetMember(0)->GetPositionArray(m0);
    outer.GetMember(1)->GetPositionArray(m1);
    // Adding the group's own position turns a member's offset back into a world position, so the
    // checks do not depend on where the group puts its origin.
    EXPECT_NEAR(c[0] + m0[0], 5.0, 1e-9);
    EXPECT_NEAR(c[1] + m0[1], 1.0, 1e-9);
    EXPECT_NEAR(c[1] + m1[1], -1.0, 1e-9);
}

TEST(Compound, CopyKeepsPoseAndMembers)
{
    auto source = TwoSpheres();
    // The source is moved and turned after it was grouped, so the copy has to take over this pose
    // and not work one out afresh from the members.
    source->SetPosition(1, 2, 3);
    source->SetRotation(0, 0, 0.5);
    TCompoundShape copy(source.get());
    ASSERT_EQ(copy.GetMemberCount(), 2);
    double p[3];
    copy.GetPositionArray(p);
    EXPECT_NEAR(p[0], 1.0, 1e-9);
    EXPECT_NEAR(p[2], 3.0, 1e-9);
    double rx, ry, rz;
    copy.GetRotation(rx, ry, rz);
    EXPECT_NEAR(rz, 0.5, 1e-9);
    // Members carry the id of their group, so a copy that kept the source's id could not be told
    // apart from it by that id.
    EXPECT_NE(copy.GetCompoundGroupId(), source->GetCompoundGroupId());
}

TEST(Compound, NodeRoundTripRenumbersGroupAndMembers)
{
    auto c = TwoSpheres();
    c->SetName("pair");
    XmlNode node = XmlNode::CreateRoot("SOLID");
    ASSERT_TRUE(c->ToFile(node, false));
    // The id is held twice in a node, in this attribute and in the names of the member children,
    // so both are changed together.
    node.AddAttribute("GROUP_ID", "5");
    // Rename the member nodes as a file saved with group id 5 has them.
    for (XmlNode child : node.Children())
        if (child.GetName().rfind("GROUP_", 0) == 0)
            child.SetName("GROUP_5");

    // The counter is shared by all groups and earlier tests have moved it on. Setting it to 0
    // makes the id of the next group predictable: the 5 in the node is dropped for 0.
    TCompoundShape::SetGroupCounter(0);
    TCompoundShape back(node);
    ASSERT_EQ(back.GetShapeType(), SHAPE_COMPOUND);
    ASSERT_EQ(back.GetMemberCount(), 2);
    EXPECT_EQ(back.GetCompoundGroupId(), 0);
    EXPECT_EQ(back.GetMember(1)->GetId(), 1);
    EXPECT_EQ(back.GetName(), "pair");
    EXPECT_DOUBLE_EQ(back.GetMass(), std::stod(node.GetAttribute("MASS")));
    // Writing the group once more shows that the new id also reaches the names of the member
    // nodes, not just the object in memory.
    XmlNode again = XmlNode::CreateRoot("SOLID");
    back.ToFile(again, false);
    EXPECT_EQ(again.GetChildCount("GROUP_0"), 2);
}

TEST(Compound, MalformedNodes)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> attributes;
        const char* memberShape;  // null: no member children
        std::vector<wxString> messages;
    };
    // A count below 2 and a missing group id share one message, while a count above 4096 is named
    // in its own. Nodes without GROUP_DYNA get past that check, so leaving it out does not mean 0.
    const std::vector<Case> cases = {
        {"one member", {{"GROUP_COUNT", "1"}, {"GROUP_ID", "0"}}, "4", {"Error reading group id or count"}},
        {"no group id", {{"GROUP_COUNT", "2"}}, "4", {"Error reading group id or count"}},
        {"not dynamic", {{"GROUP_COUNT", "2"}, {"GROUP_ID", "0"}, {"GROUP_DYNA", "0"}}, "4", {"Empty group"}},
        {"member of no known kind", {{"GROUP_COUNT", "2"}, {"GROUP_ID", "0"}}, "12",
         {"Invalid object id", "Error loading group objects"}},
        {"members missing", {{"GROUP_COUNT", "1000000000"}, {"GROUP_ID", "0"}}, "4",
         {"A compound of 1000000000 members: the member count must be a number from 2 to 4096 members"}},
        // Refused before a member is read: ODE would list every pair of the overlapping
        // members, past the count its pair array holds.
        {"more members than a compound holds", {{"GROUP_COUNT", "4097"}, {"GROUP_ID", "0"}}, "4",
         {"A compound of 4097 members: the member count must be a number from 2 to 4096 members"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        XmlNode node = MakeNode("SOLID", c.attributes);
        node.AddAttribute("SHAPE", "9");
        // Two children are added whatever GROUP_COUNT says, so the case with a count of 1000000000
        // is refused for its number without that many members having to exist.
        for (int i = 0; i < 2 && c.memberShape; ++i)
            node.AddChild("GROUP_0").AddAttribute("SHAPE", c.memberShape);
        // Reading takes place in the constructor, so the log has to be in place before the
        // compound is made.
        CaptureLog log;
        TCompoundShape compound(node);
        EXPECT_EQ(compound.GetShapeType(), SHAPE_NONE);
        EXPECT_EQ(compound.GetMemberCount(), 0);
        for (const wxString& m : c.messages)
            EXPECT_TRUE(log.Has(m)) << m;
    }
}

// The member bound holds however a group is made: from solids (nested groups count
// member by member) and from a node whose nested groups add up past it.
TEST(Compound, MembersAreBoundedWhateverTheGroupIsMadeFrom)
{
    const double at[3] = {0, 0, 0};
    // This vector owns the spheres and the next one only points at them, so it has to live as long
    // as any group is still being made from them.
    std::vector<std::unique_ptr<TSphere>> spheres;
    std::vector<TVisibleSolid*> solids;
    for (int i = 0; i < 4097; ++i)
    {
        const double p[3] = {0.01 * i, 0, 0};
        spheres.push_back(std::make_unique<TSphere>(i == 0 ? at : p, 0.1));
        solids.push_back(spheres.back().get());
    }
    {
        std::vector<TVisibleSolid*> most(solids.begin(), solids.begin() + 4096);
        TCompoundShape largest(most);
        // 4096 is the largest count accepted; one more sphere, in the next block, is refused.
        EXPECT_EQ(largest.GetShapeType(), SHAPE_COMPOUND);
        EXPECT_EQ(largest.CountLeafMembers(), 4096);
    }
    {
        // The block ends this capture, and puts the earlier log target back, before the second
        // capture starts further down.
        CaptureLog log;
        TCompoundShape tooMany(solids);
        EXPECT_EQ(tooMany.GetShapeType(), SHAPE_NONE);
        EXPECT_TRUE(log.Has("A compound of 4097 members: the member count must be a number from 2 to 4096 members"))
            << "from solids";
    }
    // Two nested groups of 2049 members each in a node of two members.
    std::vector<TVisibleSolid*> half(solids.begin(), solids.begin() + 2049);
    // Either half is a valid group by itself, and the outer node's count of 2 is valid too. Only
    // the sum over the nested groups, 2 * 2049 = 4098, passes the bound.
    TCompoundShape nested(half);
    ASSERT_EQ(nested.GetShapeType(), SHAPE_COMPOUND);
    XmlNode outer = MakeNode("SOLID", {{"SHAPE", "9"}, {"GROUP_COUNT", "2"}, {"GROUP_ID", "7"}});
    for (int i = 0; i < 2; ++i)
    {
        // The child's name has to end in the 7 given as GROUP_ID above, since members are looked
        // up by that name.
        XmlNode member = outer.AddChild("GROUP_7");
        ASSERT_TRUE(nested.ToFile(member, false));
    }
    CaptureLog log;
    TCompoundShape fromNode(outer);
    EXPECT_EQ(fromNode.GetShapeType(), SHAPE_NONE);
    EXPECT_TRUE(log.Has("A compound of 4098 members: the member count must be a number from 2 to 4096 members"))
        << "nested in a node";
}

TEST(Compound, MassAndSizeChanges)
{
    auto c = TwoSpheres();
    const double before = c->GetMass();
    c->SetDensity(c->GetMember(0)->GetDensity() + 1e-7);  // within 1e-6: nothing
    EXPECT_EQ(c->GetMass(), before);
    // The new total is shared out among the members: each of the two equal spheres goes from half
    // of the old mass to all of it.
    c->SetMass(2 * before);
    EXPECT_NEAR(c->GetMass(), 2 * before, 1e-9);
    EXPECT_NEAR(c->GetMember(0)->GetMass(), before, 1e-9);

    double s[3];
    c->GetSize(s);
    // A zero factor and a negative size are both refused without effect, which the unchanged x
    // size below confirms.
    c->ScaleUniform(0.0);
    const double bad[3] = {1, -1, 1};
    c->ScaleTo(bad);
    double t[3];
    c->GetSize(t);
    EXPECT_EQ(t[0], s[0]);
    // In uniform mode the zeros for x and y are passed over and z sets the factor: 0.8 / 0.4 = 2.
    // The x size goes from 4.4 to 8.8, and the member offsets grow with it, from 1 to 2.
    const double size[3] = {0, 0, 0.8};
    c->Resize(size, true);  // uniform: twice the z size
    c->GetSize(t);
    EXPECT_NEAR(t[0], 8.8, 1e-9);
    double m[3];
    c->GetMember(0)->GetPositionArray(m);
    EXPECT_NEAR(m[0], 2.0, 1e-9);
}

TEST(CompoundFile, ExportImportRoundTrip)
{
    TempFolder folder;
    const wxString path = folder.File("pair.oml");
    TSolidManager list;
    auto c = TwoSpheres();
    c->SetName("pair");
    c->AddNewCoordXYZ(0, 0, 0.5, 0, 0, 0);

    // A solid that is not a compound is refused before anything is written, so no stray file is
    // left behind.
    TCube cube(nullptr, 0.1);
    EXPECT_FALSE(list.ExportCompoundObject(&cube, path));
    EXPECT_FALSE(wxFileName::FileExists(path));

    ASSERT_TRUE(list.ExportCompoundObject(c.get(), path));
    // Blanks after the path are tolerated.
    std::unique_ptr<TCompoundShape> back(list.ImportCompoundObject(path + "  "));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetMemberCount(), 2);
    EXPECT_EQ(back->GetName(), "pair");
    EXPECT_EQ(back->GetMember(1)->GetId(), 1);
    EXPECT_EQ(back->GetCoordCount(), 1);
    double in[6], backIn[6];
    c->GetInertiaValue(in);
    back->GetInertiaValue(backIn);
    // A relative tolerance, since the inertia has passed through a text file on its way back.
    EXPECT_NEAR(backIn[1], in[1], 1e-5 * in[1]);
    EXPECT_NE(back->GetCompoundGroupId(), c->GetCompoundGroupId());
    EXPECT_EQ(list.GetCount(), 0);  // neither operation changes the list

    // release() hands the solid over to the list, so the smart pointer must not free it as well.
    // From here on its id is its place in the list, and its frame counts among the list's frames.
    const int id = list.AddSolid(back.release());
    EXPECT_EQ(list.GetSolid(id)->GetId(), 0);
    EXPECT_EQ(list.GetCoordCount(), 1);
}

TEST(CompoundFile, ImportFailures)
{
    TempFolder folder;
    // The file object closes when the lambda returns, so the text is on disk before an import
    // opens the path.
    auto write = [&](const char* name, const char* text) {
        const wxString p = folder.File(name);
        wxFFile f(p, "w");
        f.Write(text);
        return p;
    };
    struct Case
    {
        wxString path;
        wxString message;
    };
    const wxString missing = folder.File("none.oml");
    const wxString broken = write("broken.oml", "<drx><COMPOUND_OBJECT</drx>");
    const wxString noObject = write("empty.oml", "<drx version=\"0.81\"/>");
    const wxString cube = write("cube.oml", "<drx><COMPOUND_OBJECT SHAPE=\"1\"/></drx>");
    const wxString off = write("off.oml",
                               "<drx><COMPOUND_OBJECT SHAPE=\"9\" GROUP_DYNA=\"0\" GROUP_COUNT=\"2\" "
                               "GROUP_ID=\"0\"/></drx>");
    // This gets past the checks on shape, count and id and fails only at its members, both of the
    // unknown kind 12. The root is named other here and drx in the files above, yet the expected
    // message is still the one about loading the object.
    const wxString hollow = write("hollow.oml",
                                  "<other><COMPOUND_OBJECT SHAPE=\"9\" GROUP_COUNT=\"2\" GROUP_ID=\"0\">"
                                  "<GROUP_0 SHAPE=\"12\"/><GROUP_0 SHAPE=\"12\"/></COMPOUND_OBJECT></other>");
    const Case cases[] = {
        {missing, "Unable to find object file : " + missing},
        {broken, "Error opening model file : " + broken},
        {noObject, "Model node not found in this file"},
        {cube, "This is not a model file : " + cube},
        {off, "Not working yet !"},
        // A compound that lost its members would make the saved model unreadable.
        {hollow, "Error loading solid object from file : " + hollow},
    };
    TSolidManager list;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        CaptureLog log;
        EXPECT_EQ(list.ImportCompoundObject(c.path), nullptr);
        // This check has to stand beside the loop: the loop looks only at entries whose text
        // matches and would pass in silence if there were none.
        EXPECT_TRUE(log.Has(c.message));
        for (const CaptureLog::Entry& e : log.entries)
            if (e.text == c.message)
            {
                EXPECT_EQ(e.operation, "TSolidManager::ImportCompoundObject");
            }
    }
}

TEST(CompoundFile, ReadsAHandWrittenFile)
{
    // The sample file lives outside the program, so the test is skipped when the environment does
    // not say where to find it.
    const char* data = std::getenv("DRAVIX_TEST_DATA");
    if (!data)
        GTEST_SKIP() << "DRAVIX_TEST_DATA is not set";
    TSolidManager list;
    std::unique_ptr<TCompoundShape> c(
        list.ImportCompoundObject(wxString(data) + "/objects/two_spheres.oml"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetName(), "dumbbell");
    ASSERT_EQ(c->GetMemberCount(), 2);
    EXPECT_EQ(c->GetMember(1)->GetName(), "right");
    EXPECT_EQ(c->GetMember(1)->GetShapeType(), SHAPE_SPHERE);
    // Two spheres of radius 0.1 and density 900 would weigh 7.539822..., which differs from the
    // rounded figure by more than this comparison allows, so a recomputed mass would fail.
    EXPECT_DOUBLE_EQ(c->GetMass(), 7.53982);  // the stored values, not recomputed
    ASSERT_EQ(c->GetCoordCount(), 1);
    EXPECT_EQ(c->GetCoord(0)->GetName(), "handle");
    double s[3];
    c->GetSize(s);
    // Unlike the mass, the size follows from where the members lie: 4.4 is what two spheres of
    // radius 0.1 at x = 1 and x = -1 give.
    EXPECT_NEAR(s[0], 4.4, 1e-12);  // bounds from the members
}
