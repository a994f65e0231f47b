// XmlNode handles: shared elements, case-insensitive lookup, order, removal.
#include "platform/xml_node.h"
#include "platform/xml_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(XmlNode, NullHandleAnswersEmptyAndIgnoresChanges)
{
    XmlNode null;
    EXPECT_FALSE(null);
    EXPECT_EQ(null.GetName(), "");
    EXPECT_EQ(null.GetAttribute("A", "def"), "def");
    EXPECT_FALSE(null.AddChild("X"));
    null.AddAttribute("A", "1");
    EXPECT_EQ(null.GetAttributeCount(), 0);
    EXPECT_FALSE(null.GetChild("X").GetChild("Y"));
    int n = 0;
    for (XmlNode c : null.Children())
        n += c ? 1 : 0;
    EXPECT_EQ(n, 0);
}

TEST(XmlNode, LookupIgnoresCaseAndFirstMatchWins)
{
    XmlNode root = XmlNode::CreateRoot("drx");
    XmlNode solids = root.AddChild("SOLIDS");
    XmlNode a = solids.AddChild("SOLID");
    solids.AddChild("OTHER");
    XmlNode b = solids.AddChild("solid");
    a.AddAttribute("VO_COLOR[0]", "0.5");
    a.AddAttribute("Qx", "1");

    EXPECT_EQ(root.GetChild("Solids"), solids);
    EXPECT_EQ(solids.GetChild("SOLID", 0), a);
    EXPECT_EQ(solids.GetChild("SOLID", 1), b);
    EXPECT_FALSE(solids.GetChild("SOLID", 2));
    EXPECT_FALSE(solids.GetChild("SOLID", -1));
    EXPECT_EQ(solids.GetChildCount("Solid"), 2);
    EXPECT_EQ(solids.GetChildCount(), 3);
    EXPECT_EQ(a.GetAttribute("vo_color[0]"), "0.5");
    EXPECT_EQ(a.GetAttribute("QX"), "1");
    EXPECT_EQ(a.FindAttribute("VO_COLOR[1]"), nullptr);

    // Setting an attribute that exists in another case replaces it in place.
    a.AddAttribute("qx", "2");
    ASSERT_EQ(a.GetAttributeCount(), 2);
    EXPECT_EQ(a.Attributes()[1].name, "Qx");
    EXPECT_EQ(a.Attributes()[1].value, "2");
}

// Writers add dozens of attributes to one element: a name it holds already (in any
// letter case) is found wherever it stands, also after a removal.
TEST(XmlNode, AnAddedNameAlreadyHeldIsReplacedInPlaceAmongMany)
{
    XmlNode parent = XmlNode::CreateRoot("P");
    XmlNode e = parent.AddChild("E");
    for (int i = 0; i < 40; ++i)
        e.AddAttribute("Key" + std::to_string(i), std::to_string(i));
    const std::vector<int> replaced = {0, 7, 8, 17, 31, 32, 39};
    for (int i : replaced)
        e.AddAttribute("KEY" + std::to_string(i), "new");
    ASSERT_EQ(e.GetAttributeCount(), 40);
    for (int i = 0; i < 40; ++i)
    {
        const bool isNew = std::find(replaced.begin(), replaced.end(), i) != replaced.end();
        EXPECT_EQ(e.Attributes()[i].name, "Key" + std::to_string(i));
        EXPECT_EQ(e.Attributes()[i].value, isNew ? "new" : std::to_string(i));
    }
    EXPECT_TRUE(e.RemoveAttribute("key8"));
    e.AddAttribute("KEY9", "again");
    e.AddAttribute("key8", "back");
    ASSERT_EQ(e.GetAttributeCount(), 40);
    EXPECT_EQ(e.Attributes()[8].value, "again");
    EXPECT_EQ(e.Attributes()[39].name, "key8");
    EXPECT_EQ(e.GetAttribute("KEY8"), "back");

    // The next element of that name starts empty, whatever room it was given.
    XmlNode next = parent.AddChild("E");
    EXPECT_EQ(next.GetAttributeCount(), 0);
    EXPECT_TRUE(next.Attributes().empty());
    next.AddAttribute("Key0", "x");
    EXPECT_EQ(next.GetAttributeCount(), 1);
}

// A tree built in memory keeps added attributes packed. Writers turn from one element to
// another and back, give elements thousands of attributes, copy values from elsewhere in the
// same tree, remove and add again: every attribute reads back in order, and a value read as
// text stays valid while other elements grow.
TEST(XmlNode, AttributesOfABuiltTreeReadBackWhateverTheOrderOfWriting)
{
    XmlNode root = XmlNode::CreateRoot("R");
    XmlNode a = root.AddChild("A");
    XmlNode b = root.AddChild("B");
    a.AddAttribute("x", "1");
    b.AddAttribute("y", "2");
    a.AddAttribute("z", "3");
    const char* held = b.FindAttributeText("y");
    ASSERT_NE(held, nullptr);
    XmlNode big = root.AddChild("BIG");
    for (int i = 0; i < 5000; ++i)
    {
        big.AddAttribute("K" + std::to_string(i), std::to_string(i));
        if (i % 1000 == 0)
            a.AddAttribute("a" + std::to_string(i), std::to_string(i));
    }
    EXPECT_STREQ(held, "2");
    b.AddAttribute("copy", a.FindAttributeText("z"));
    b.AddAttribute("Y", "replaced");

    ASSERT_EQ(a.GetAttributeCount(), 7);
    EXPECT_EQ(a.Attributes()[0].name, "x");
    EXPECT_EQ(a.Attributes()[1].name, "z");
    EXPECT_EQ(a.Attributes()[6].name, "a4000");
    EXPECT_EQ(b.GetAttribute("y"), "replaced");
    EXPECT_EQ(b.GetAttribute("copy"), "3");
    ASSERT_EQ(big.GetAttributeCount(), 5000);
    for (int i = 0; i < 5000; i += 499)
        EXPECT_STREQ(big.FindAttributeText("k" + std::to_string(i)), std::to_string(i).c_str());
    big.AddAttribute("K4999", "last");
    EXPECT_EQ(big.GetAttributeCount(), 5000);
    EXPECT_EQ(big.GetAttribute("K4999"), "last");

    // Removal turns the element's attributes into strings; adding goes on from there.
    EXPECT_TRUE(a.RemoveAttribute("X"));
    a.AddAttribute("w", "4");
    a.AddAttribute("z", "5");
    ASSERT_EQ(a.GetAttributeCount(), 7);
    EXPECT_EQ(a.Attributes()[0].name, "z");
    EXPECT_EQ(a.Attributes()[0].value, "5");
    EXPECT_EQ(a.Attributes()[6].name, "w");

    // The same tree built in another order of writing compares equal.
    XmlNode other = XmlNode::CreateRoot("R");
    XmlNode oa = other.AddChild("A");
    for (const XmlAttribute& at : a.Attributes())
        oa.AddAttribute(at.name, at.value);
    XmlNode ob = other.AddChild("B");
    ob.AddAttribute("y", "replaced");
    ob.AddAttribute("copy", "3");
    XmlNode obig = other.AddChild("BIG");
    for (int i = 0; i < 4999; ++i)
        obig.AddAttribute("K" + std::to_string(i), std::to_string(i));
    obig.AddAttribute("K4999", "last");
    EXPECT_TRUE(XmlTreesEqual(root, other));

    // A replaced value keeps its name as first spelt; one handed out as a string and then
    // replaced is answered with the new value.
    EXPECT_EQ(b.Attributes()[0].name, "y");
    EXPECT_EQ(big.GetAttribute("k4999"), "last");
    const std::string* before = big.FindAttribute("K10");
    ASSERT_NE(before, nullptr);
    big.AddAttribute("k10", "changed");
    EXPECT_EQ(*big.FindAttribute("K10"), "changed");
    EXPECT_EQ(big.Attributes()[10].name, "K10");
}

// A built tree keeps one copy of a name that elements repeat, as long as the value that
// uses it follows within reach; names from farther back, replaced values and names that
// differ only in letter case must still read back as each element spelt them.
TEST(XmlNode, NamesRepeatedAcrossElementsReadBackAsSpelt)
{
    XmlNode root = XmlNode::CreateRoot("R");
    std::string expected = "<R>\n";
    for (int i = 0; i < 300; ++i)
    {
        XmlNode e = root.AddChild("E");
        const std::string far = i % 100 == 99 ? std::string(70000, 'f') : std::string("v");
        const std::string spelt = i % 2 ? "Id" : "ID";
        e.AddAttribute(spelt, std::to_string(i));
        e.AddAttribute("K[" + std::to_string(i % 7) + "]", far);
        e.AddAttribute("id", "r" + std::to_string(i)); // replaces, keeps the first spelling
        e.AddAttribute("LAST", "x");
        expected += "\t<E " + spelt + "=\"r" + std::to_string(i) + "\" K[" + std::to_string(i % 7) + "]=\"" + far +
                    "\" LAST=\"x\" />\n";
    }
    expected += "</R>\n";
    for (int i = 0; i < 300; i += 37)
    {
        const XmlNode e = root.GetChild(i);
        ASSERT_EQ(e.GetAttributeCount(), 3);
        EXPECT_EQ(e.Attributes()[0].name, i % 2 ? "Id" : "ID");
        EXPECT_STREQ(e.FindAttributeText("iD"), ("r" + std::to_string(i)).c_str());
        EXPECT_EQ(e.Attributes()[1].name, "K[" + std::to_string(i % 7) + "]");
    }
    XmlWriteOptions options;
    options.byteOrderMark = false;
    options.declaration = false;
    EXPECT_EQ(XmlToString(root, options), expected);
}

// A built tree may take over the memory of one that died before it: what that tree left
// there (longer values, other names) must not show through the new one's values.
TEST(XmlNode, ATreeBuiltWhereAnotherDiedShowsOnlyItsOwnValues)
{
    XmlWriteOptions options;
    options.byteOrderMark = false;
    options.declaration = false;
    for (int round = 0; round < 3; ++round)
    {
        {
            XmlNode old = XmlNode::CreateRoot("R");
            for (int i = 0; i < 20000; ++i)
                old.AddChild("E").AddAttribute("LONG_NAME_" + std::to_string(i), std::string(40, 'z'));
        }
        XmlNode root = XmlNode::CreateRoot("R");
        std::string expected = "<R>\n";
        for (int i = 0; i < 20000; ++i)
        {
            XmlNode e = root.AddChild("E");
            e.AddAttribute("a", i % 3 ? "" : "1");
            e.AddAttribute("b" + std::to_string(i % 5), "2");
            expected += std::string("\t<E a=\"") + (i % 3 ? "" : "1") + "\" b" + std::to_string(i % 5) + "=\"2\" />\n";
        }
        expected += "</R>\n";
        EXPECT_STREQ(root.GetChild(7).FindAttributeText("a"), "");
        EXPECT_STREQ(root.GetChild(9).FindAttributeText("B4"), "2");
        ASSERT_EQ(XmlToString(root, options), expected);
    }
}

TEST(XmlNode, HandlesShareTheElementAndRemovalDetaches)
{
    XmlNode root = XmlNode::CreateRoot("R");
    XmlNode c1 = root.AddChild("A");
    XmlNode c2 = root.AddChild("B");
    XmlNode c3 = root.AddChild("C");
    XmlNode alias = root.GetChild(1);
    alias.SetText("shared");
    EXPECT_EQ(c2.GetText(), "shared");

    EXPECT_TRUE(root.RemoveChild(c2));
    EXPECT_FALSE(root.RemoveChild(c2));
    EXPECT_EQ(c2.GetText(), "shared"); // the detached element lives on through its handle
    std::string order;
    for (XmlNode c : root.Children())
        order += c.GetName();
    EXPECT_EQ(order, "AC");
    EXPECT_FALSE(c3.RemoveChild(c1));

    c1.AddAttribute("x", "1");
    c1.AddAttribute("y", "2");
    EXPECT_TRUE(c1.RemoveAttribute("X"));
    EXPECT_FALSE(c1.RemoveAttribute("X"));
    ASSERT_EQ(c1.GetAttributeCount(), 1);
    EXPECT_EQ(c1.Attributes()[0].name, "y");
}

TEST(XmlNode, DeepTreeIsReleasedAndComparedWithoutRecursion)
{
    XmlNode root = XmlNode::CreateRoot("R");
    XmlNode copy = XmlNode::CreateRoot("R");
    XmlNode p = root, q = copy;
    for (int i = 0; i < 200000; ++i)
    {
        p = p.AddChild("N");
        q = q.AddChild("N");
    }
    EXPECT_TRUE(XmlTreesEqual(root, copy));
    q.SetText("x");
    EXPECT_FALSE(XmlTreesEqual(root, copy));
    p = q = XmlNode();
    root = copy = XmlNode(); // must not overflow the stack
}
