// The drawable base without a display: the GL pick-name scheme (the contract
// between the drawn objects and the view's picking) and the VO_* keys of a
// drawn object's node.
#include <gtest/gtest.h>

#include "GLCanvas/dvVisibleObject.h"
#include "platform/xml_node.h"

// Each decoder answers -1 for a name outside its own range, so the picking code can try them in
// turn and at most one claims a name. The name 0 belongs to none of them.
TEST(PickNames, DecodersFollowTheRanges)
{
    struct Case
    {
        int name;
        int geometry, solid, constraint;
    };
    // The cases sit on the range edges: 999 is just below the first geometry name and 2000 just
    // past the last, while 10999 still decodes to solid 999 and 11000 to nothing.
    const Case cases[] = {
        {1003, 3, -1, -1},  {999, -1, -1, -1},  {2000, -1, -1, -1}, {10003, -1, 3, -1},
        {10999, -1, 999, -1}, {11000, -1, -1, -1}, {40004, -1, -1, 4},  {0, -1, -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PickNameToGeometry(c.name), c.geometry);
        EXPECT_EQ(PickNameToSolid(c.name), c.solid);
        EXPECT_EQ(PickNameToConstraint(c.name), c.constraint);
    }
    // The start value -7 is neither a valid owner nor the -1 of a refusal, so it shows whether a
    // decoder wrote to the output argument. A narrow frame name is base + owner * 100 + frame:
    // 20512 is 20000 + 5 * 100 + 12, hence owner 5 and frame 12.
    int owner = -7;
    EXPECT_EQ(PickNameToSolidFrame(20512, owner), 12);
    EXPECT_EQ(owner, 5);
    owner = -7;
    EXPECT_EQ(PickNameToSolidFrame(30512, owner), -1);
    EXPECT_EQ(owner, -7) << "owner untouched outside the range";
    EXPECT_EQ(PickNameToGeometryFrame(30307, owner), 7);
    EXPECT_EQ(owner, 3);
}

// Encoding and decoding must be exact inverses for every accepted owner and frame, and no other
// decoder may claim the resulting name.
TEST(PickNames, FramesOfEveryOwnerStayPickable)
{
    // Inside the narrow ranges the documented numbers hold exactly.
    EXPECT_EQ(MakeFramePickName(true, 3, 7), 20307);
    EXPECT_EQ(MakeFramePickName(false, 3, 7), 30307);
    EXPECT_EQ(MakeFramePickName(true, 9, 99), 20999);
    // Owners above 9 (and frame ids above 99) no longer collide with other ranges.
    struct Case
    {
        bool solid;
        int owner, frame;
    };
    // Two digits for the frame are too few for these pairs. By the narrow formula, solid 0 with
    // frame 100 would be 20000 + 100 = 20100, which is already solid 1 with frame 0, so such pairs
    // need names from elsewhere.
    const Case cases[] = {{true, 10, 0}, {true, 12, 3}, {false, 12, 3}, {true, 450, 150},
                          {false, 99999, 999}, {true, 0, 100}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.solid << " " << c.owner << " " << c.frame);
        const int name = MakeFramePickName(c.solid, c.owner, c.frame);
        // A refused pair is encoded as -1, which the decoders cannot turn back into a pair, so the
        // case stops here.
        ASSERT_GT(name, 0);
        EXPECT_EQ(PickNameToGeometry(name), -1);
        EXPECT_EQ(PickNameToSolid(name), -1);
        EXPECT_EQ(PickNameToConstraint(name), -1);
        int owner = -1;
        const int frame =
            c.solid ? PickNameToSolidFrame(name, owner) : PickNameToGeometryFrame(name, owner);
        EXPECT_EQ(frame, c.frame);
        EXPECT_EQ(owner, c.owner);
        // The decoder for the other kind of owner must refuse the name, or a solid's frame could
        // be picked as a geometry's.
        int other = -1;
        EXPECT_EQ(c.solid ? PickNameToGeometryFrame(name, other) : PickNameToSolidFrame(name, other),
                  -1);
    }
    // The largest accepted owner is 99999 and the largest frame 999, both used in the cases above;
    // one more of either, or a negative owner, gives -1 instead of a name that could collide.
    EXPECT_EQ(MakeFramePickName(true, 100000, 0), -1);
    EXPECT_EQ(MakeFramePickName(true, 1, 1000), -1);
    EXPECT_EQ(MakeFramePickName(true, -1, 0), -1);
}

// Visibility, line, margin and trajectory length are set away from what an empty node gives, so a
// key lost in writing or reading shows up as the default in the second object.
TEST(VisibleObject, DisplayKeysRoundTrip)
{
    TVisibleObject a;
    // The fractions are exact in binary, so the text form is short: the fourth component is stored
    // as "0.5". Being below 1, it also goes with the restored object counting as transparent.
    const float colour[4] = {0.25f, 0.5f, 0.75f, 0.5f};
    a.SetColourArray(colour, 4);
    a.SetVisible(false);
    a.SetShowForce(true);
    a.SetShowCentre(true);
    a.SetShowTrace(true);
    a.SetShowName(true);
    a.SetShowLinearVelocity(true);
    a.SetShowAngularVelocity(true);
    a.SetLine(false);
    a.SetDisplayMode(0);
    a.SetMargin(0.02);
    a.SetTrajectoryLength(25);
    a.SetUseTextureScale(false);
    XmlNode node = XmlNode::CreateRoot("SOLID");
    ASSERT_TRUE(a.ToFile(node, false));
    // The name key is spelled with the digit zero.
    EXPECT_TRUE(node.HasAttribute("V0_NAME"));
    EXPECT_FALSE(node.HasAttribute("VO_NAME"));
    EXPECT_EQ(node.GetAttribute("VO_COLOR[3]"), "0.5");

    TVisibleObject b(node);
    const float* c = b.GetColourArray();
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(c[i], colour[i]);
    EXPECT_FALSE(b.IsVisible());
    EXPECT_TRUE(b.GetShowForce());
    EXPECT_TRUE(b.GetShowCentre());
    EXPECT_TRUE(b.GetShowTrace());
    EXPECT_TRUE(b.GetShowName());
    EXPECT_TRUE(b.GetShowLinearVelocity());
    EXPECT_TRUE(b.GetShowAngularVelocity());
    EXPECT_FALSE(b.GetLine());
    EXPECT_EQ(b.GetDisplayMode(), 0);
    EXPECT_DOUBLE_EQ(b.GetMargin(), 0.02);
    EXPECT_EQ(b.GetTrajectoryLength(), 25);
    EXPECT_FALSE(b.GetUseTextureScale());
    EXPECT_TRUE(b.IsTransparent());
}

// A new object and one read from a node without keys do not start alike: the margin is 0 in the
// first and kFileDefaultMargin in the second. Setters that refuse a value must leave the object in
// a usable state.
TEST(VisibleObject, DefaultsAndRefusedValues)
{
    TVisibleObject fresh;
    EXPECT_DOUBLE_EQ(fresh.GetMargin(), 0.0);
    EXPECT_EQ(fresh.GetDisplayMode(), 1);
    EXPECT_EQ(fresh.GetSelectionOrder(), -1);
    EXPECT_FALSE(fresh.HasTexture());
    // A node without MARGIN gives 0.001, not the new object's 0.
    XmlNode empty = XmlNode::CreateRoot("GEO");
    TVisibleObject read(empty);
    EXPECT_DOUBLE_EQ(read.GetMargin(), TVisibleObject::kFileDefaultMargin);
    EXPECT_TRUE(read.IsVisible());
    EXPECT_TRUE(read.GetLine());
    EXPECT_EQ(read.GetTrajectoryLength(), -1);

    fresh.SetDisplayMode(2);  // no texture: solid
    EXPECT_EQ(fresh.GetDisplayMode(), 1);
    fresh.SetTextureScale(0.5);
    EXPECT_DOUBLE_EQ(fresh.GetTextureScale(), 1.0);
    // A negative margin is not stored; the margin reads back as 0, which is also its value before
    // the call.
    fresh.SetMargin(-1);
    EXPECT_DOUBLE_EQ(fresh.GetMargin(), 0.0);
    // Without a file there is nothing to load; the object keeps no texture.
    EXPECT_FALSE(fresh.SetTexture("/nonexistent/wood.png", false));
    EXPECT_FALSE(fresh.HasTexture());
    EXPECT_TRUE(fresh.SetTexture("", false));
    EXPECT_EQ(fresh.GetDisplayMode(), 1);
}
