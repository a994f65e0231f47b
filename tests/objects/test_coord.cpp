// Named frames: axis end points, names, the COORD keys, and the world-frame
// operations the property page's global mode relies on.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvNodeIO.h"
#include "platform/xml_node.h"

TEST(Coord, AxisEndPointsFollowPoseAndSnapRoundingToZero)
{
    const double p[3] = {1, 2, 3};
    TCoord c(nullptr, p, static_cast<const t_quaternion*>(nullptr), 0.05);
    // Each end point is the frame's position plus its length along that axis, so the X end is at 1
    // + 0.05.
    EXPECT_DOUBLE_EQ(c.GetXAxisPoint()->x, 1.05);
    EXPECT_DOUBLE_EQ(c.GetYAxisPoint()->y, 2.05);
    EXPECT_DOUBLE_EQ(c.GetZAxisPoint()->z, 3.05);

    // The frame now has length 2 and is turned a quarter about Z, so its X axis points along world
    // Y and ends at y = 2 + 2 = 4. In x, a leftover of 2 cos(pi/2), about 1.2e-16, would be enough
    // to round 1 up to the next double.
    c.SetLength(2.0);
    c.SetLocalRotation(0, 0, kHalfPi);
    EXPECT_EQ(c.GetXAxisPoint()->x, 1.0);  // exactly: the cosine's residue is snapped
    EXPECT_DOUBLE_EQ(c.GetXAxisPoint()->y, 4.0);
}

TEST(Coord, Names)
{
    TGeometry owner;
    owner.SetName("Base");
    owner.AddNewCoordXYZ(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(owner.GetCoord(0)->GetName(), "Coord of Base");

    // A name given in the node wins over the default made from the owner's name.
    XmlNode named = XmlNode::CreateRoot("COORD_0");
    named.AddAttribute("NAME", "tip");
    owner.AddCoord(new TCoord(&owner, named));
    EXPECT_EQ(owner.GetCoord(1)->GetName(), "tip");

    auto* unnamed = new TCoord(&owner, XmlNode::CreateRoot("COORD_1"));
    EXPECT_EQ(unnamed->GetName(), "");  // named only when its owner appends it
    owner.AddCoord(unnamed);
    EXPECT_EQ(unnamed->GetName(), "Coord of Base");
}

TEST(Coord, NodeDefaultsAndRoundTrip)
{
    // A node without any of the keys still gives a usable frame: id 0, length 0.1, no rotation and
    // an empty name.
    TCoord empty(nullptr, XmlNode::CreateRoot("COORD_0"));
    EXPECT_EQ(empty.GetId(), 0);
    EXPECT_EQ(empty.GetLength(), 0.1);
    EXPECT_EQ(empty.GetLocalQuaternion().GetW(), 1.0);
    EXPECT_EQ(empty.GetName(), "");

    const double p[3] = {0.123456789, -2, 3e-7};
    const Vector3 angles(0.3, -0.4, 1.2);
    TCoord c(nullptr, p, &angles, 0.25);
    c.SetId(4);
    c.SetName("Cöord");
    XmlNode node = XmlNode::CreateRoot("COORD_0");
    ASSERT_TRUE(c.ToFile(node));
    EXPECT_EQ(node.GetAttribute("C_PX"), "0.123456789");
    TCoord back(nullptr, node);
    EXPECT_EQ(back.GetId(), 4);
    EXPECT_EQ(back.GetName(), "Cöord");
    EXPECT_DOUBLE_EQ(back.GetLength(), 0.25);
    double x, y, z;
    back.GetLocalPosition(x, y, z);
    // The position must survive the text exactly, while the angles below are compared to 1e-5
    // only. The quaternion still has to come back with unit norm.
    EXPECT_EQ(x, 0.123456789);
    EXPECT_NEAR(back.GetLocalQuaternion().Norm(), 1.0, 1e-12);
    double rx, ry, rz;
    back.GetLocalRotation(rx, ry, rz);
    EXPECT_NEAR(rx, 0.3, 1e-5);
    EXPECT_NEAR(ry, -0.4, 1e-5);
    EXPECT_NEAR(rz, 1.2, 1e-5);
    // A default-constructed node refers to no element, so writing to it has to report failure.
    EXPECT_FALSE(c.ToFile(XmlNode()));
}

TEST(Coord, NodeTextsReadAsTheUtf8ConverterGives)
{
    // Plain ASCII skips the converter: every text must still read as FromUTF8 reads it.
    // Read as a value, through a reader, and into a string that held a longer or shorter text.
    XmlNode node = XmlNode::CreateRoot("COORD_0");
    // Lengths just below, at and above 64, and one far longer. Each uses its own letter, so
    // characters left over from another text would be noticed.
    const std::string a63(63, 'a'), a64(64, 'b'), a65(65, 'c'), a200(200, 'd');
    // The c_str pointers stay valid because the strings are const and live until the end of the
    // test. The table includes an invalid byte and an empty text; whatever FromUTF8 makes of them
    // is the expected result.
    const char* const texts[] = {"Coord of Box", "C\xc3\xb6ord", "bad \xff byte", "tab\there", "",
                                 "Box",          a63.c_str(),     a64.c_str(),    a65.c_str(), a200.c_str()};
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i)
    {
        const std::string key = "T" + std::to_string(i);
        node.AddAttribute(key, texts[i]);
        const wxString want = wxString::FromUTF8(texts[i]);
        EXPECT_EQ(ReadTextAttr(node, key.c_str()), want) << i;
        XmlAttributeReader in(node);
        EXPECT_EQ(ReadTextAttr(in, key.c_str()), want) << i;
        // The target starts empty, with one character, or with 200, so it has to grow in some
        // cases and shrink in others. One reader serves the same key again each time.
        for (const wxString& before : {wxString(), wxString("x"), wxString(a200)})
        {
            wxString into = before;
            ReadTextAttr(in, key.c_str(), into);
            EXPECT_EQ(into, want) << i;
        }
    }
    // A missing key and a null pointer both read as empty text, and assigning from null clears
    // what the string held.
    EXPECT_EQ(ReadTextAttr(node, "MISSING"), wxString());
    EXPECT_EQ(TextFromUtf8(nullptr), wxString());
    wxString into("held");
    AssignTextFromUtf8(into, nullptr);
    EXPECT_EQ(into, wxString());
}

TEST(Coord, GlobalModeRoundTrips)
{
    TGeometry owner;
    owner.SetPosition(1, 2, 3);
    owner.SetRotation(0.2, 0.5, -1.0);
    const double p[3] = {0.5, -0.25, 1};
    const Vector3 a(0.1, 0.2, 0.3);
    TCoord c(&owner, p, &a, 0.05);

    double gx, gy, gz, rx, ry, rz;
    // The owner is moved and turned about all three axes, so mixing up the order of the
    // transformations would not cancel out. Writing back the world pose just read must leave the
    // local pose as it was.
    c.GetGlobalPosition(gx, gy, gz);
    c.GetGlobalRotation(rx, ry, rz);
    c.SetGlobalPosition(gx, gy, gz);
    c.SetGlobalRotation(rx, ry, rz);
    double lx, ly, lz;
    // Read after the rotation was written too, so it also shows that setting the world rotation
    // does not shift the frame.
    c.GetLocalPosition(lx, ly, lz);
    EXPECT_NEAR(lx, 0.5, 1e-12);
    EXPECT_NEAR(ly, -0.25, 1e-12);
    double lrx, lry, lrz;
    c.GetLocalRotation(lrx, lry, lrz);
    EXPECT_NEAR(lrz, 0.3, 1e-9);

    c.SetGlobalPosition(4, 5, 6);
    c.GetGlobalPosition(gx, gy, gz);
    EXPECT_NEAR(gx, 4, 1e-12);
    EXPECT_NEAR(gz, 6, 1e-12);
    c.SetGlobalRotation(0.7, -0.1, 2.0);
    c.GetGlobalRotation(rx, ry, rz);
    EXPECT_NEAR(rx, 0.7, 1e-9);
    EXPECT_NEAR(rz, 2.0, 1e-9);

    // A point of the coord's frame to the world and back.
    const double local[3] = {0.1, 0.2, 0.3};
    double world[3], again[3];
    c.LocalToGlobal(local, world);
    c.GlobalToLocal(world, nullptr, again);
    EXPECT_NEAR(again[1], 0.2, 1e-12);
}

TEST(Coord, WithoutOwner)
{
    const double p[3] = {1, 2, 3};
    TCoord c(nullptr, p, static_cast<const t_quaternion*>(nullptr), 0.05);
    // The outputs start at 9 to tell a written 0 from an untouched variable. Without an owner the
    // world position reads as 0 despite the local (1, 2, 3); only the optional from
    // ComputeGlobalPosition tells that there is none.
    double x = 9, y = 9, z = 9;
    c.GetGlobalPosition(x, y, z);
    EXPECT_EQ(x, 0.0);
    EXPECT_FALSE(c.ComputeGlobalPosition().has_value());
    EXPECT_EQ(c.ComputeGlobalVelocity()[0], 0.0);
}

TEST(Coord, VelocityOfItsPoint)
{
    TGeometry owner;
    owner.SetAngularVelocity(0, 0, 1);
    const double p[3] = {1, 0, 0};
    TCoord c(&owner, p, static_cast<const t_quaternion*>(nullptr), 0.05);
    double vx, vy, vz;
    c.GetGlobalVelocity(vx, vy, vz);
    // The owner spins at 1 about Z and the frame sits 1 away along X, so the cross product gives
    // (0, 1, 0).
    EXPECT_NEAR(vy, 1.0, 1e-12);
}
