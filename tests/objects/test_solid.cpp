// Solids: the SOLID node (defaults, reading rules, round trip), the mass rules
// that keep mass, density and inertia consistent, and every kind's closed forms.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dvAppGlobals.h"
#include "dyna_system/dyna_world.h"
#include "math/t_quaternion.h"
#include "objects/dvCoord.h"
#include "objects/dvNodeIO.h"
#include "objects/dvObjects.h"
#include "objects/dvUserGeometry.h"
#include "objects_fixture.h"
#include "platform/xml_node.h"
#include "shape/shape_3d.h"

namespace
{
constexpr double kPiValue = 3.141592653589793;

// A cube mesh solid built from embedded text (no reader needed).
TConvexShape* NewCubeMeshSolid(double edge)
{
    // The vertex text takes no edge length, so the wanted size reaches the solid only through DZ
    // and the three SHAPE_SIZE keys. At density 1 the mass equals the volume, which lets the tests
    // below state both with one number. The caller owns the returned solid.
    XmlNode node = MakeNode("SOLID", {{"SHAPE", "7"},
                                      {"DZ", std::to_string(edge)},
                                      {"DENSITY", "1"},
                                      {"VERTEX_NUMBER", "8"},
                                      {"FACE_NUMBER", "6"},
                                      {"VERTICES", CubeVertexText()},
                                      {"FACES", CubeFaceText()},
                                      {"SHAPE_SIZE_X", std::to_string(edge)},
                                      {"SHAPE_SIZE_Y", std::to_string(edge)},
                                      {"SHAPE_SIZE_Z", std::to_string(edge)}});
    return new TConvexShape(node);
}
}

TEST(SolidNode, EmptyNodeReadsDocumentedDefaults)
{
    // The node exists but has no attributes, so each value read below is a default. The mass is a
    // default of its own and is not derived on load: a 0.1 box at density 900 would weigh 0.001 *
    // 900 = 0.9, not 0.1.
    TBox box(MakeNode("SOLID", {}));
    double s[3];
    EXPECT_EQ(box.GetSize(s), SHAPE_BOX);
    EXPECT_EQ(s[0], 0.1);
    EXPECT_EQ(s[2], 0.1);
    EXPECT_EQ(box.GetMass(), 0.1);
    double in[6];
    box.GetInertiaValue(in);
    EXPECT_EQ(in[0], 0.1);
    EXPECT_EQ(in[3], 0.0);
    EXPECT_EQ(box.GetQuaternionValue().GetW(), 1.0);
    EXPECT_EQ(box.GetCoordCount(), 0);
    EXPECT_EQ(box.GetDensity(), 900);
    EXPECT_TRUE(box.GetCollide());
    EXPECT_TRUE(box.IsDynamic());
    EXPECT_EQ(box.GetGeoType(), GEO_TYPE_SOLID);
    // A default-constructed XmlNode stands for no node at all, unlike the empty SOLID node above,
    // and reading from it reports failure instead of applying defaults.
    EXPECT_FALSE(box.ReadSolid(XmlNode(), false));
}

TEST(SolidNode, QuaternionAndFlagReading)
{
    struct Case
    {
        const char* q[4];
        double w, x, y, z;
    };
    // Quaternions are scaled to unit length when read: (2, 0, 0, 0) becomes (1, 0, 0, 0), and (0,
    // 1, 1, 0) has length sqrt(2), so its two components become sqrt(0.5). The zero quaternion has
    // no direction to scale and becomes the identity.
    const Case cases[] = {
        {{"2", "0", "0", "0"}, 1, 0, 0, 0},
        {{"0", "0", "0", "0"}, 1, 0, 0, 0},
        {{"0", "1", "1", "0"}, 0, std::sqrt(0.5), std::sqrt(0.5), 0},
    };
    for (const Case& c : cases)
    {
        TCube cube(MakeNode("SOLID", {{"q[0]", c.q[0]}, {"q[1]", c.q[1]}, {"q[2]", c.q[2]}, {"q[3]", c.q[3]}}));
        double w, x, y, z;
        cube.GetQuaternionComponents(w, x, y, z);
        EXPECT_NEAR(w, c.w, 1e-12);
        EXPECT_NEAR(x, c.x, 1e-12);
        EXPECT_NEAR(y, c.y, 1e-12);
    }
    // The flag is read as a number, and 3 counts as set just as 1 would.
    TCube anchored(MakeNode("SOLID", {{"ANCHORED", "3"}}));
    EXPECT_TRUE(anchored.IsAnchored());
    TCube malformed(MakeNode("SOLID", {{"ANCHORED", "x"}}));
    EXPECT_FALSE(malformed.IsAnchored());  // keeps the value it had
}

TEST(SolidNode, WritesTheInitialPoseAndRoundTripsEveryKey)
{
    const double p[3] = {1, 2, 3};
    const double size[3] = {0.3, 0.4, 0.5};
    TBox box(p, size);
    box.SetName("lid");
    box.SetLinearVelocity(0.5, 0, 0);
    // StoreInitialState must stand between these setters and the move to (7, 7, 7): ToFile writes
    // the pose stored here, so PX is expected to be 1. Storing after the move would put 7 in the
    // file.
    box.StoreInitialState();
    box.SetPosition(7, 7, 7);  // simulated pose, not written
    box.SetAnchored(true);
    box.SetLinearDamping(0.125);
    box.SetUseCCD(true);
    box.SetCCDRadius(0.05);
    box.SetCollide(false);
    box.GetMaterial()->Set(t_material::RESTITUTION, 0.33);
    box.AddNewCoordXYZ(0.1, 0.2, 0.3, 0, 0, 0);
    box.SetInertia(1, 2, 3, 0.1, 0.2, 0.3);

    XmlNode node = XmlNode::CreateRoot("SOLID");
    ASSERT_TRUE(box.ToFile(node, false));
    EXPECT_EQ(node.GetAttribute("PX"), "1");
    EXPECT_EQ(node.GetAttribute("V0_NAME"), "lid");
    EXPECT_EQ(node.GetAttribute("COORD_NUMBER"), "1");
    EXPECT_TRUE(node.GetChild("COORD_0"));

    // The values are compared exactly although 0.05, 0.33 and 0.3 have no exact binary form, so
    // the written text must carry enough digits to give back the same double.
    TBox back(node);
    double px, py, pz, ix, iy, iz;
    back.GetPosition(px, py, pz);
    // One written pose feeds both the current and the initial position, so a loaded solid starts
    // at its initial state.
    back.GetInitialPosition(ix, iy, iz);
    EXPECT_EQ(px, 1.0);
    EXPECT_EQ(ix, 1.0);
    EXPECT_EQ(back.GetName(), "lid");
    EXPECT_TRUE(back.IsAnchored());
    EXPECT_EQ(back.GetLinearDamping(), 0.125);
    EXPECT_TRUE(back.IsUseCCD());
    EXPECT_EQ(back.GetCCDRadius(), 0.05);
    EXPECT_FALSE(back.GetCollide());
    EXPECT_EQ(back.GetMaterial()->Get(t_material::RESTITUTION), 0.33);
    EXPECT_EQ(back.GetCoordCount(), 1);
    double in[6];
    // The explicit inertia has to survive the load. Deriving it again from size and density would
    // lose the off-diagonal values, which sit at indices 3 to 5.
    back.GetInertiaValue(in);
    EXPECT_EQ(in[5], 0.3);

    // Writing the read solid again gives the same node.
    XmlNode again = XmlNode::CreateRoot("SOLID");
    back.ToFile(again, false);
    // The comparison goes by attribute name, so the order of the keys does not matter. Keys that
    // begin with VO_COLOR are left out; rfind with start position 0 is a prefix test. Child nodes
    // such as COORD_0 are not part of this loop.
    for (const XmlAttribute& a : node.Attributes())
        if (a.name.rfind("VO_COLOR", 0) != 0)
        {
            EXPECT_EQ(again.GetAttribute(a.name), a.value) << a.name;
        }
}

TEST(SolidNode, CoordCountIsBoundByTheChildrenPresent)
{
    // The stored count is only an upper limit. With one child present the result is one frame, so
    // a false count cannot make the loader create two billion of them.
    XmlNode huge = MakeNode("SOLID", {{"COORD_NUMBER", "2000000000"}});
    huge.AddChild("COORD_0").AddAttribute("C_PX", "1");
    TCube cube(huge);
    EXPECT_EQ(cube.GetCoordCount(), 1);

    // Stored coord ids survive a load, so references to them stay right.
    XmlNode gaps = MakeNode("SOLID", {{"COORD_NUMBER", "2"}});
    gaps.AddChild("COORD_0").AddAttribute("C_ID", "1");
    gaps.AddChild("COORD_1").AddAttribute("C_ID", "3");
    TCube withGaps(gaps);
    ASSERT_EQ(withGaps.GetCoordCount(), 2);
    EXPECT_EQ(withGaps.GetCoord(1)->GetId(), 3);
    // The new id follows the highest one in use: ids 1 and 3 give 4, although the solid holds only
    // two frames and id 2 is free. An index and an id are therefore different things, as
    // GetCoord(1) with id 3 shows.
    EXPECT_EQ(withGaps.AddNewCoordXYZ(0, 0, 0, 0, 0, 0), 4);
}

// The frames are taken by their names COORD_0, COORD_1, ... in one walk, whatever
// order and letter case the file has them in: the first of a name wins, a name that is
// not "COORD_" and the number as written counts towards the stored count but names no
// frame, and a repeated id is given a new one.
TEST(SolidNode, FramesAreFoundByTheirNamesWhateverTheirOrder)
{
    XmlNode node = MakeNode("SOLID", {{"COORD_NUMBER", "5"}});
    auto add = [&](const char* name, const char* id, const char* z) {
        XmlNode c = node.AddChild(name);
        c.AddAttribute("C_ID", id);
        c.AddAttribute("C_PZ", z);
    };
    // Seven children meet a stored count of 5. The first COORD_2 wins over the later one with z 7,
    // coord_0 matches despite its case, and COORD_05 and COORD_999999999 supply no frame. Only
    // four usable names remain, so a count of 5 shows that the unusable children are counted as
    // well.
    add("COORD_2", "2", "0.2");
    add("coord_0", "0", "0.0");
    add("COORD_05", "9", "9");
    add("COORD_2", "7", "7");
    add("COORD_1", "2", "0.1");
    add("COORD_999999999", "8", "8");
    add("COORD_3", "3", "0.3");
    TCube cube(node);
    ASSERT_EQ(cube.GetCoordCount(), 5);
    const double z[4] = {0.0, 0.1, 0.2, 0.3};
    for (int i = 0; i < 4; ++i)
    {
        double p[3];
        cube.GetCoord(i)->GetLocalPosition(p[0], p[1], p[2]);
        EXPECT_EQ(p[2], z[i]) << "frame " << i;
    }
    // Ids are settled in frame order, not in file order. Frame 1 comes first and keeps id 2, so
    // frame 2, which also asks for 2, moves on to 3, and that in turn pushes frame 3 from 3 to 4.
    EXPECT_EQ(cube.GetCoord(0)->GetId(), 0);
    EXPECT_EQ(cube.GetCoord(1)->GetId(), 2);
    EXPECT_EQ(cube.GetCoord(2)->GetId(), 3) << "id 2 is taken: the next free one";
    EXPECT_EQ(cube.GetCoord(3)->GetId(), 4) << "id 3 is taken now";
    // COORD_4 is not there: the fifth frame is a default one.
    double p[3];
    cube.GetCoord(4)->GetLocalPosition(p[0], p[1], p[2]);
    EXPECT_EQ(p[2], 0.0);
}

TEST(SolidNode, StateData)
{
    TSphere s(nullptr, 0.1);
    // Recording has to be switched on before the steps; the three steps then give the three
    // recorded frames that LoadStateData reports below.
    s.SetSaveTrajectory(true);
    s.Step(0.0, 0);
    s.Step(0.1, 1);
    s.Step(0.2, 2);
    // The id at the time of saving names the child, here S_DATA_3, so it may be set after the
    // steps were recorded.
    s.SetId(3);
    XmlNode parent = XmlNode::CreateRoot("STATES");
    EXPECT_TRUE(s.SaveStateData(parent));
    ASSERT_TRUE(parent.GetChild("S_DATA_3"));

    TSphere other(nullptr, 0.1);
    // The data is looked up by id, so the receiving solid needs the id of the one that was saved.
    other.SetId(3);
    EXPECT_EQ(other.LoadStateData(parent), 3);
    other.SetId(4);
    EXPECT_EQ(other.LoadStateData(parent), 3);  // no child: the count stays
    // A missing parent node gives 0, unlike a parent that merely lacks this solid's child, which
    // leaves the count at 3.
    EXPECT_EQ(other.LoadStateData(XmlNode()), 0);
}

TEST(SolidMass, SetMassAndSetDensityRules)
{
    TCube cube(nullptr, 0.2);
    // Zero and negative masses are refused and the derived mass stays: 0.2 cubed is 0.008, times
    // 900 gives 7.2. The accepted 14.4 then changes the density to 14.4 / 0.008 = 1800 and the
    // moments to m * a * a / 6 = 0.096.
    cube.SetMass(0.0);
    cube.SetMass(-1.0);
    EXPECT_DOUBLE_EQ(cube.GetMass(), 7.2);
    cube.SetMass(14.4);
    EXPECT_DOUBLE_EQ(cube.GetDensity(), 1800);
    double in[6];
    cube.GetInertiaValue(in);
    EXPECT_DOUBLE_EQ(in[0], 14.4 * 0.04 / 6);

    TCube empty;  // size 0: volume 0
    empty.SetDensity(500);
    // Density times volume would give a mass of 0 here; the solid has mass 1 instead, so it stays
    // positive.
    EXPECT_EQ(empty.GetMass(), 1.0);
    empty.SetMass(3.0);
    EXPECT_EQ(empty.GetDensity(), 500);  // volume 0: density stays
}

TEST(SolidMass, ClosedFormsOfEveryKind)
{
    const double origin[3] = {0, 0, 0};
    struct Case
    {
        const char* name;
        // Created in the table below and deleted at the end of its own pass through the loop.
        TVisibleSolid* solid;
        double volume, mass, ixx, iyy, izz;
    };
    const double box[3] = {1, 2, 3};
    // These sizes are semi-axes, so the volume is 4/3 * pi * 1 * 2 * 3 = 8 * pi, and each moment
    // is the mass times the sum of two squared semi-axes over 5: 4 + 9 = 13 for x.
    const double ellipsoid[3] = {1, 2, 3};
    const double cylinder[3] = {0.5, 0.5, 2};
    // Size z is the whole length including the caps: 3 less two radii of 0.5 leaves the cylinder
    // of length 2 used in mc.
    const double capsule[3] = {0.5, 0.5, 3};
    const double m_cyl = kPiValue * 0.25 * 2 * 900;
    // mc is the mass of the cylindrical part and ms that of both caps together, which make one
    // full sphere of radius 0.5.
    const double mc = kPiValue * 0.25 * 2 * 900, ms = 4.0 / 3 * kPiValue * 0.125 * 900;
    // One cap's moment about a cross axis through the capsule's centre. The first term is the half
    // sphere about its sphere centre, 2/5 * (ms / 2) * 0.25. The second moves it out by half the
    // cylinder length, h = 1: the factor is h * h + 2 * h * 3r/8 = 1 + 0.375, as a half sphere's
    // centroid lies 3r/8 from the flat side.
    const double f = ms * 0.25 / 5 + ms / 2 * (1.0 + 3.0 / 8 * 2 * 0.5);
    Case cases[] = {
        {"cube", new TCube(origin, 0.2), 0.008, 7.2, 0.048, 0.048, 0.048},
        {"box", new TBox(origin, box), 6, 5400, 5400 * 13 / 12.0, 5400 * 10 / 12.0, 5400 * 5 / 12.0},
        {"sphere", new TSphere(origin, 1.0), 4.1887902047863905, 3769.9111843077517,
         1507.9644737231007, 1507.9644737231007, 1507.9644737231007},
        {"ellipsoid", new TEllipsoid(origin, ellipsoid), 8 * kPiValue, 8 * kPiValue * 900,
         8 * kPiValue * 900 * 13 / 5, 8 * kPiValue * 900 * 10 / 5, 8 * kPiValue * 900 * 5 / 5},
        {"cylinder", new TCylinder(origin, cylinder), kPiValue * 0.25 * 2, m_cyl,
         m_cyl * (3 * 0.25 + 4) / 12, m_cyl * (3 * 0.25 + 4) / 12, m_cyl * 0.25 / 2},
        {"capsule", new TCapsule(origin, capsule), (mc + ms) / 900, mc + ms,
         mc * 0.25 / 4 + mc * 4 / 12 + 2 * f, mc * 0.25 / 4 + mc * 4 / 12 + 2 * f,
         mc * 0.25 / 2 + 2 * ms * 0.25 / 5},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The tolerance is relative, so one factor serves both the cube's 0.008 and the
        // ellipsoid's mass of over 22000. It needs an expected value above zero, which holds for
        // each entry of the table.
        EXPECT_NEAR(c.solid->GetVolume(), c.volume, 1e-9 * c.volume);
        EXPECT_NEAR(c.solid->GetMass(), c.mass, 1e-9 * c.mass);
        double in[6];
        c.solid->GetInertiaValue(in);
        EXPECT_NEAR(in[0], c.ixx, 1e-9 * c.ixx);
        EXPECT_NEAR(in[1], c.iyy, 1e-9 * c.iyy);
        EXPECT_NEAR(in[2], c.izz, 1e-9 * c.izz);
        wxString reason;
        EXPECT_TRUE(c.solid->CheckValues(&reason)) << reason;
        delete c.solid;
    }
}

TEST(SolidMass, EllipsoidAtUnitDensity)
{
    const double size[3] = {1, 2, 3};
    TEllipsoid e(nullptr, size);
    // At density 1 the mass is the volume 8 * pi. The z moment comes out equal to the mass because
    // (1 + 4) / 5 is 1, while x has the factor 13 / 5.
    e.SetDensity(1.0);
    EXPECT_NEAR(e.GetMass(), 25.132741228718345, 1e-9);
    double in[6];
    e.GetInertiaValue(in);
    EXPECT_NEAR(in[0], 65.34512719466770, 1e-9);
    EXPECT_NEAR(in[2], 25.13274122871834, 1e-9);
}

TEST(SolidMass, CylinderMassUsesItsCollisionRadius)
{
    // Size y differs from size x: the mass must still be that of radius x, the
    // cylinder the engine collides with, not a cone frustum.
    const double size[3] = {0.1, 0.2, 1.0};
    TCylinder c(nullptr, size);
    // Radius 0.1 and length 1 give pi * 0.01. A frustum between radii 0.1 and 0.2 would give pi /
    // 3 * (0.01 + 0.02 + 0.04), more than twice as much.
    EXPECT_NEAR(c.GetVolume(), kPiValue * 0.01, 1e-12);
    EXPECT_NEAR(c.GetMass(), kPiValue * 0.01 * 900, 1e-9);
    c.SetDensity(1000);
    EXPECT_NEAR(c.GetMass(), kPiValue * 0.01 * 1000, 1e-9);
    EXPECT_NEAR(c.GetDensity(), 1000, 1e-9);
    c.SetDensity(-5);  // refused: would give negative moments
    EXPECT_NEAR(c.GetDensity(), 1000, 1e-9);
}

TEST(SolidMass, CapsuleRadiiAndCylindricalLength)
{
    const double size[3] = {0.1, 0.3, 1.0};
    TCapsule c(nullptr, size);
    double s[3];
    c.GetSize(s);
    // This constructor averages unequal radii: (0.1 + 0.3) / 2 = 0.2. The cylindrical part is what
    // the caps leave of the length, 1 - 2 * 0.2 = 0.6.
    EXPECT_DOUBLE_EQ(s[0], 0.2);
    EXPECT_DOUBLE_EQ(s[1], 0.2);
    EXPECT_DOUBLE_EQ(GetCapsuleCylinderLength(&c), 0.6);

    // On this path the radii are not averaged: after the size and density calls, y has taken the x
    // radius of 0.1 instead of the mean 0.2.
    TCapsule unequal(MakeNode("SOLID", {{"DX", "0.1"}, {"DY", "0.3"}, {"DZ", "1"}}));
    unequal.SetSizeXYZ(0.1, 0.3, 1.0, false);
    unequal.SetDensity(900);
    unequal.GetSize(s);
    EXPECT_EQ(s[1], 0.1);

    // Shorter than its two caps: the engine would get a negative length.
    TCapsule shortCapsule(MakeNode("SOLID", {{"DX", "0.5"}, {"DY", "0.5"}, {"DZ", "0.4"}}));
    // The cylindrical length would be 0.4 - 2 * 0.5 = -0.6.
    EXPECT_FALSE(shortCapsule.CheckValues());
}

TEST(SolidMass, Polyhedron)
{
    // The counter is shared by the whole class and gives each new shape its id. 89 is the last
    // one, after which it wraps to 0, so the order of the next two constructions matters.
    THaltonShape::SetConvexCounter(89);
    THaltonShape last(1.0);
    THaltonShape first(1.0);
    EXPECT_EQ(last.GetConvexId(), 89);
    EXPECT_EQ(first.GetConvexId(), 0);

    // An id beyond the range, 95 here, falls back to 0, so the volume must equal that of the shape
    // that got id 0 from the counter.
    THaltonShape outside(MakeNode("SOLID", {{"CONVEX_ID", "95"}}));
    const double v0 = first.GetVolume();
    EXPECT_EQ(outside.GetVolume(), v0);
    EXPECT_EQ(outside.GetConvexId(), 0);

    // For this kind the mass always follows from volume and density, so the request for 123 has no
    // lasting effect.
    outside.SetMass(123.0);
    double moments[3];
    outside.GetPrincipalInertia(moments);
    EXPECT_DOUBLE_EQ(outside.GetMass(), v0 * outside.GetDensity());
    // The moments are built from the radius r of a sphere with the same volume, as m * (r * r + r
    // * r) / 12.
    const double r = std::cbrt(3 * v0 / (4 * kPiValue));
    EXPECT_DOUBLE_EQ(moments[0], outside.GetMass() * (2 * r * r) / 12);
    // Put the shared counter back, as later tests in the same process would otherwise start from
    // the value left here.
    THaltonShape::SetConvexCounter(0);
}

TEST(MeshSolid, EmbeddedMeshGivesItsMassProperties)
{
    std::unique_ptr<TConvexShape> solid(NewCubeMeshSolid(2.0));
    ASSERT_EQ(solid->GetShapeType(), SHAPE_MESH);
    ASSERT_NE(solid->GetMesh(), nullptr);
    EXPECT_NEAR(solid->GetVolume(), 8.0, 1e-5);
    EXPECT_NEAR(solid->GetMass(), 8.0, 1e-5);
    double in[6];
    solid->GetInertiaValue(in);
    // A cube of edge 2 has the moment m * (4 + 4) / 12, here 8 * 8 / 12 = 5.33; at density 2
    // below, both mass and moment double.
    EXPECT_NEAR(in[0], 8.0 * 8 / 12, 1e-4);
    EXPECT_EQ(in[3], 0.0);

    // Mass and inertia follow a density change together.
    solid->SetDensity(2.0);
    EXPECT_NEAR(solid->GetMass(), 16.0, 1e-4);
    solid->GetInertiaValue(in);
    EXPECT_NEAR(in[0], 16.0 * 8 / 12, 1e-3);

    // The copy reproduces the source's mass properties.
    TConvexShape copy(solid.get());
    EXPECT_EQ(copy.GetShapeType(), SHAPE_MESH);
    EXPECT_EQ(copy.GetMass(), solid->GetMass());
    double cin[6];
    copy.GetInertiaValue(cin);
    EXPECT_EQ(cin[0], in[0]);
}

TEST(MeshSolid, SnapshotOfAMeshWithoutAFileKeepsItsVertexText)
{
    std::unique_ptr<TConvexShape> solid(NewCubeMeshSolid(1.0));
    XmlNode full = XmlNode::CreateRoot("SOLID");
    solid->ToFile(full, false);
    // Six square faces become two triangles each, with three corners apiece: 6 * 2 * 3 = 36,
    // although the node named 8 vertices.
    EXPECT_EQ(full.GetAttribute("VERTEX_NUMBER"), "36");  // triangulated, unshared
    EXPECT_TRUE(full.HasAttribute("FACES"));
    EXPECT_EQ(full.GetAttribute("SHAPE_FILE_NAME"), "Internal");

    // No file to read the mesh from again: an undo snapshot must carry the text.
    XmlNode snapshot = XmlNode::CreateRoot("SOLID");
    solid->ToFile(snapshot, true);
    EXPECT_TRUE(snapshot.HasAttribute("VERTICES"));
    EXPECT_EQ(snapshot.GetAttribute("FACE_NUMBER"), full.GetAttribute("FACE_NUMBER"));

    for (const XmlNode& node : {full, snapshot})
    {
        TConvexShape back(node);
        EXPECT_EQ(back.GetShapeType(), SHAPE_MESH);
        EXPECT_NEAR(back.GetMass(), solid->GetMass(), 1e-4);
    }
}

// A mesh that no source gives leaves a solid or a kinematic geometry of kind 7
// without a mesh that keeps what its node said: the values, and the mesh keys for
// the next save. Both read the mesh by one rule, and say so on standard output too.
TEST(MeshObjects, AnUnreadableMeshKeepsTheNodesValuesAndReference)
{
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    // One way to have no mesh: the mesh keys added to the common attributes, and the fragments
    // that must all appear in the warning.
    struct Case
    {
        const char* what;
        Attributes mesh;
        std::vector<std::string> warned;
    };
    TempFolder dir;
    // A binary STL triangle whose last coordinate is NaN.
    const wxString nanStl = dir.File("nan.stl");
    {
        // The binary STL layout: an 80-byte header, a 32-bit triangle count, twelve floats (the
        // normal, then three vertices) and a 2-byte attribute field, 134 bytes in all. The size is
        // therefore right and only the NaN makes the file unreadable.
        std::string bytes(80, ' ');
        const uint32_t one = 1;
        bytes.append(reinterpret_cast<const char*>(&one), 4);
        const float v[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, std::nanf("")};
        bytes.append(reinterpret_cast<const char*>(v), sizeof v);
        bytes.append(2, '\0');
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before an object reads the file.
        std::ofstream(nanStl.ToStdString(), std::ios::binary) << bytes;
    }
    const std::string nanPath = nanStl.ToStdString();
    const std::string cube = CubeVertexText();
    // The text cases name more vertices than the text holds: 100 would need 300 numbers, while
    // eight vertices give 24. Where a file and a text both fail, the warning must give both
    // reasons.
    const Case cases[] = {
        {"missing", {{"SHAPE_FILE_NAME", "/nowhere/part.stl"}}, {"\"/nowhere/part.stl\"", "not found"}},
        {"folder", {{"SHAPE_FILE_NAME", "/tmp"}}, {"\"/tmp\"", "not a regular file"}},
        {"device", {{"SHAPE_FILE_NAME", "/dev/null"}}, {"\"/dev/null\"", "not a regular file"}},
        {"coordinate that is not finite", {{"SHAPE_FILE_NAME", nanPath}}, {"\"" + nanPath + "\" could not be read"}},
        {"vertex count lies",
         {{"VERTEX_NUMBER", "100"}, {"FACE_NUMBER", "6"}, {"VERTICES", cube}, {"FACES", CubeFaceText()}},
         {"VERTEX_NUMBER 100", "the 24 numbers"}},
        {"missing file, text that lies",
         {{"SHAPE_FILE_NAME", "/nowhere/b.obj"}, {"VERTEX_NUMBER", "9"}, {"FACE_NUMBER", "6"}, {"VERTICES", cube},
          {"FACES", CubeFaceText()}},
         {"\"/nowhere/b.obj\": not found", "VERTEX_NUMBER 9"}},
        {"nothing", {}, {"names no mesh file"}},
    };
    for (bool solidKind : {true, false})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(solidKind ? "solid, " : "geometry, ") + c.what);
            CaptureLog log;
            // Without a mesh, nothing can be computed from the shape, so mass, inertia and sizes
            // must come from these attributes unchanged.
            Attributes attributes = {{"SHAPE", "7"}, {"DX", "0.3"}, {"DY", "0.2"}, {"DZ", "0.1"}, {"MASS", "2.5"},
                                     {"IXX", "0.5"}, {"NORMALIZE_SIZE", "0"}, {"SHAPE_SIZE_X", "0.3"},
                                     {"SHAPE_SIZE_Y", "0.2"}, {"SHAPE_SIZE_Z", "0.1"}};
            if (!solidKind)
                attributes.push_back({"GEO_TYPE", "2"});
            attributes.insert(attributes.end(), c.mesh.begin(), c.mesh.end());
            const XmlNode node = MakeNode(solidKind ? "SOLID" : "GEO", attributes);
            // The capture encloses only the construction, so the exact comparison below sees what
            // the load itself printed.
            testing::internal::CaptureStdout();
            std::unique_ptr<TGeometry> object;
            if (solidKind)
                object = std::make_unique<TConvexShape>(node);
            else
                object = std::make_unique<TUserGeometry>(node);
            const std::string out = testing::internal::GetCapturedStdout();
            // Cases without a file name leave this empty, and the expected message then ends right
            // after its prefix.
            std::string stored;
            for (const auto& [key, value] : c.mesh)
                if (key == "SHAPE_FILE_NAME")
                    stored = value;
            EXPECT_EQ(out, (solidKind ? "Unable to find solid shape : " : "Unable to load ") + stored + "\n");
            EXPECT_EQ(object->GetShapeType(), SHAPE_MESH);
            EXPECT_EQ(object->GetMesh(), nullptr);
            ASSERT_TRUE(object->HasMissingMesh());
            double size[3];
            object->GetSize(size);
            EXPECT_EQ(size[0], 0.3);
            EXPECT_EQ(size[2], 0.1);
            EXPECT_EQ(object->GetMass(), 2.5);
            EXPECT_FALSE(object->IsNormalizeSize());
            const std::string warning = object->MissingMeshWarning("Object", 12).ToStdString();
            EXPECT_NE(warning.find("at line 12"), std::string::npos) << warning;
            for (const std::string& w : c.warned)
                EXPECT_NE(warning.find(w), std::string::npos) << warning;

            // Written back as read, also by a copy (a duplicate, a group member).
            std::unique_ptr<TGeometry> copy;
            // solidKind decided which type was constructed above, so the same flag selects the
            // matching downcast here and in the write-back below.
            if (solidKind)
                copy = std::make_unique<TConvexShape>(static_cast<TConvexShape*>(object.get()));
            else
                copy = std::make_unique<TUserGeometry>(static_cast<TUserGeometry*>(object.get()));
            EXPECT_EQ(copy->GetShapeType(), SHAPE_MESH);
            for (TGeometry* g : {object.get(), copy.get()})
            {
                XmlNode out = XmlNode::CreateRoot(solidKind ? "SOLID" : "GEO");
                if (solidKind)
                    static_cast<TSolid*>(g)->ToFile(out, false);
                else
                    static_cast<TUserGeometry*>(g)->ToFile(out, false);
                // The texts must match exactly, false counts included: VERTEX_NUMBER goes back as
                // 100, so a save does not alter what the file said.
                for (const auto& [key, value] : attributes)
                    EXPECT_EQ(out.GetAttribute(key), value) << key;
            }
        }
}

TEST(MeshSolid, CopiesAndCreationWithoutAMeshAreRefused)
{
    CaptureLog log;
    // This source has no shape at all, so the copy logs the refusal and ends up without one too.
    TVisibleSolid noMesh;
    TConvexShape copy(&noMesh);
    EXPECT_TRUE(log.Has("Invalid input shape"));
    EXPECT_EQ(copy.GetShapeType(), SHAPE_NONE);

    // Creation from a path differs from loading a node: a missing file leaves no shape here, while
    // a node of kind 7 stays a mesh solid with its mesh marked missing.
    TConvexShape created("/nowhere/part.stl", 1.0);
    EXPECT_TRUE(log.Has("Unable to load mesh file"));
    EXPECT_EQ(created.GetShapeType(), SHAPE_NONE);

    t_shape_copy record;
    record.kind = SHAPE_MESH;
    TConvexShape pasted(&record);  // no mesh file: not a mesh solid
    EXPECT_EQ(pasted.GetShapeType(), SHAPE_NONE);
}

TEST(SolidNode, RoundTripUnderCommaLocale)
{
    // This locale writes a decimal comma. Text conversion that followed it would store "0,5" for
    // DY, so both writing and reading have to ignore the process locale.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const double size[3] = {0.25, 0.5, 1.5};
    TBox box(nullptr, size);
    XmlNode node = XmlNode::CreateRoot("SOLID");
    box.ToFile(node, false);
    EXPECT_EQ(node.GetAttribute("DY"), "0.5");
    TBox back(node);
    double s[3];
    back.GetSize(s);
    // The locale belongs to the whole process and is restored once the box has been written and
    // read; later tests would otherwise run with the decimal comma.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(s[2], 1.5);
    EXPECT_EQ(back.GetMass(), box.GetMass());
}

// A number that is not finite is read as the default with a warning naming the
// object, the line, the key, the text and the value used; a key refused over and
// over (a hostile trajectory) is reported twenty times, the last saying so.
TEST(NodeNumbers, NonFiniteValuesTakeTheDefaultWithABoundedCountOfWarnings)
{
    XmlNode node = MakeNode("SOLID", {{"V0_NAME", "Box"}, {"FRICTION", "nan"}, {"PX", "-inf"}, {"PY", "1e308"}});
    CaptureLog log;
    EXPECT_EQ(ReadDoubleAttr(node, "FRICTION", 0.4), 0.4);
    EXPECT_TRUE(log.Has("SOLID \"Box\" at line 0: FRICTION=\"nan\" is not a finite number within its bounds; "
                        "0.4 is used"));
    EXPECT_EQ(ReadDoubleAttr(node, "PX", 2.0), 2.0);
    EXPECT_EQ(ReadDoubleAttr(node, "PY", 2.0), 1e308) << "finite: its own bound decides";
    EXPECT_EQ(ReadBoundedAttr(node, "PY", 2.0, -1e6, 1e6), 2.0);
    EXPECT_EQ(ReadDoubleAttr(node, "ABSENT", 3.0), 3.0);
    // The first FRICTION warning is already in the log at this point. A hundred more reads may add
    // at most twenty entries, and the closing notice must be the last one, so nothing is logged
    // after it.
    const size_t before = log.entries.size();
    for (int i = 0; i < 100; ++i)
        ReadDoubleAttr(node, "FRICTION", 0.4);
    EXPECT_LE(log.entries.size() - before, 20u);
    EXPECT_TRUE(log.entries.back().text.Contains("further such values of this key are not shown"));
}
