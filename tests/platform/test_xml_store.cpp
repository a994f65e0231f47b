// Parsed trees live in one store per document, attributes stay views into the text until
// first needed as strings, and values are decoded in place: handles that outlive the document
// handle, changes after the parse, concurrent first reads, and positions after decoding.
#include "platform/xml_reader.h"
#include "platform/xml_writer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
const char* const kModel = "<drx>\n"
                           "\t<SOLIDS>\n"
                           "\t\t<SOLID ID=\"0\" NAME=\"a &amp; b\" POS[0]=\"1.5\" />\n"
                           "\t\t<SOLID ID=\"1\" NAME=\"c\" POS[0]=\"2.5\" />\n"
                           "\t</SOLIDS>\n"
                           "</drx>\n";
} // namespace

TEST(XmlStore, HandlesKeepTheDocumentAlive)
{
    XmlNode solid, solids;
    {
        XmlDocument doc = XmlParseString(kModel);
        ASSERT_TRUE(doc.Ok());
        solids = doc.Root().GetChild("SOLIDS");
        solid = solids.GetChild(1);
    }
    // The attribute strings of these elements are built only now, from the kept text.
    EXPECT_EQ(solid.GetAttribute("name"), "c");
    ASSERT_NE(solid.FindAttribute("pos[0]"), nullptr);
    EXPECT_EQ(*solid.FindAttribute("pos[0]"), "2.5");
    solids = XmlNode();
    EXPECT_EQ(solid.GetLine(), 4);
    std::string names;
    XmlNode detached;
    {
        XmlDocument doc = XmlParseString(kModel);
        for (XmlNode s : doc.Root().GetChild("SOLIDS").Children())
            names += s.GetAttribute("NAME") + ";";
        detached = doc.Root().GetChild("SOLIDS").GetChild(0);
        EXPECT_TRUE(doc.Root().GetChild("SOLIDS").RemoveChild(detached));
    }
    EXPECT_EQ(names, "a & b;c;");
    EXPECT_EQ(detached.GetAttribute("NAME"), "a & b");
}

TEST(XmlStore, ParsedTreeCanBeChangedAndGrown)
{
    XmlDocument doc = XmlParseString(kModel);
    ASSERT_TRUE(doc.Ok());
    XmlNode solids = doc.Root().GetChild("SOLIDS");
    XmlNode first = solids.GetChild(0);
    first.AddAttribute("pos[0]", "9"); // replaces in place, keeps the spelling
    first.AddAttribute("MASS", "2");
    EXPECT_TRUE(first.RemoveAttribute("id"));
    ASSERT_EQ(first.GetAttributeCount(), 3);
    EXPECT_EQ(first.Attributes()[0].name, "NAME");
    EXPECT_EQ(first.Attributes()[1].name, "POS[0]");
    EXPECT_EQ(first.Attributes()[1].value, "9");
    EXPECT_EQ(first.GetAttribute("mass"), "2");
    EXPECT_FALSE(first.HasAttribute("ID"));

    // The untouched sibling still reads from the text.
    XmlNode second = solids.GetChild(1);
    EXPECT_EQ(second.GetAttribute("POS[0]"), "2.5");
    XmlNode added = solids.AddChild("SOLID");
    added.AddAttribute("ID", "2");
    added.AddChild("COORD_0").SetText("x < y");
    second.SetName("BODY");

    XmlNode expected = XmlNode::CreateRoot("drx");
    XmlNode e = expected.AddChild("SOLIDS");
    XmlNode e0 = e.AddChild("SOLID");
    e0.AddAttribute("NAME", "a & b");
    e0.AddAttribute("POS[0]", "9");
    e0.AddAttribute("MASS", "2");
    XmlNode e1 = e.AddChild("BODY");
    e1.AddAttribute("ID", "1");
    e1.AddAttribute("NAME", "c");
    e1.AddAttribute("POS[0]", "2.5");
    XmlNode e2 = e.AddChild("SOLID");
    e2.AddAttribute("ID", "2");
    e2.AddChild("COORD_0").SetText("x < y");
    EXPECT_TRUE(XmlTreesEqual(doc.Root(), expected));

    const XmlDocument again = XmlParseString(XmlToString(doc.top));
    ASSERT_TRUE(again.Ok());
    EXPECT_TRUE(XmlTreesEqual(again.Root(), expected));
}

TEST(XmlStore, ConcurrentFirstReadsSeeOneSetOfStrings)
{
    std::string text = "<r>";
    for (int i = 0; i < 200; ++i)
        text += "<e a=\"" + std::to_string(i) + "\" b=\"x\" c=\"y\"/>";
    text += "</r>";
    const XmlDocument doc = XmlParseString(text);
    ASSERT_TRUE(doc.Ok());
    const XmlNode root = doc.Root();
    std::vector<std::vector<const std::string*>> seen(4);
    std::vector<std::thread> threads;
    for (auto& out : seen)
        threads.emplace_back([&root, &out] {
            for (XmlNode e : root.Children())
                out.push_back(e.FindAttribute("C"));
        });
    for (auto& t : threads)
        t.join();
    for (const auto& out : seen)
    {
        ASSERT_EQ(out.size(), 200u);
        EXPECT_EQ(out, seen[0]); // the strings were built once, whoever came first
    }
    EXPECT_EQ(*seen[0][199], "y");
}

TEST(XmlStore, DuplicatesAreFoundAfterRepeatedAndLongAttributeLists)
{
    // Elements that repeat the names of the one before take a shortcut; a wide element
    // grows the table that finds repeats.
    std::string wide = "<w";
    for (int i = 0; i < 100; ++i)
        wide += " k" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    const struct
    {
        std::string text;
        int column; // of the repeated name, on line 1
    } cases[] = {
        {"<r><a x=\"1\" y=\"2\"/><a x=\"1\" y=\"2\" X=\"3\"/></r>", 35},
        {"<r><a x=\"1\" y=\"2\"/><a x=\"1\" z=\"2\" Y=\"3\" y=\"4\"/></r>", 41},
        {"<r><a x=\"1\" y=\"2\"/><a y=\"1\" x=\"2\" x=\"3\"/></r>", 35},
        {wide + " K57=\"x\"/>", static_cast<int>(wide.size()) + 2},
        // Names of 20 bytes that differ only in their middle are not the previous element's names.
        {"<r><a ABCDEFGHIJ1LMNOPQRST=\"1\" ABCDEFGHIJ2LMNOPQRST=\"2\"/>"
         "<a ABCDEFGHIJ3LMNOPQRST=\"1\" ABCDEFGHIJ3LMNOPQRST=\"2\"/></r>",
         86},
        {"<r>" + wide + "/>" + wide + " k0=\"x\"/></r>", static_cast<int>(3 + wide.size() + 2 + wide.size() + 2)},
    };
    for (const auto& c : cases)
    {
        const XmlDocument doc = XmlParseString(c.text);
        EXPECT_EQ(doc.error.code, XmlError::DuplicateAttribute) << c.text;
        EXPECT_EQ(doc.error.line, 1) << c.text;
        EXPECT_EQ(doc.error.column, c.column) << c.text;
    }
    const XmlDocument ok = XmlParseString("<r>" + wide + "/>" + wide + " k100=\"x\"/></r>");
    ASSERT_TRUE(ok.Ok());
    EXPECT_EQ(ok.Root().GetChild(1).GetAttributeCount(), 101);
    EXPECT_EQ(ok.Root().GetChild(1).GetAttribute("K99"), "99");
}

TEST(XmlStore, PositionsAfterValuesDecodedInPlace)
{
    // Decoding shortens values inside the parser's copy; lines and columns are still those
    // of the text, and the neighbours of a decoded value are intact.
    const XmlDocument doc =
        XmlParseString("<r a=\"&#10;&#10;&#x10FFFF;&lt;\" b=\"\r\n2\">\n<c d='&apos;'/>\n</r>");
    ASSERT_TRUE(doc.Ok());
    const XmlNode r = doc.Root();
    EXPECT_EQ(r.GetAttribute("a"), "\n\n\xF4\x8F\xBF\xBF<");
    EXPECT_EQ(r.GetAttribute("b"), "\n2");
    EXPECT_EQ(r.GetChild("c").GetLine(), 3);
    EXPECT_EQ(r.GetChild("c").GetAttribute("d"), "'");

    const XmlDocument bad = XmlParseString("<r a=\"&#10;&#10;\" b=\"&lt;\"\n c=\"&bogus;\"/>");
    EXPECT_EQ(bad.error.code, XmlError::BadEntity);
    EXPECT_EQ(bad.error.line, 2);
    EXPECT_EQ(bad.error.column, 5);
}

TEST(XmlStore, ValuesReadAsCTextInPlaceAndAfterChanges)
{
    const XmlDocument doc = XmlParseString("<r a=\"1.5\" b=\"x &amp; y&#65;\" c=\"\" d='q'><s e=\"7\"/></r>");
    ASSERT_TRUE(doc.Ok());
    XmlNode r = doc.Root();
    // Each value ends where it ends: nothing of the next attribute or of the markup.
    EXPECT_STREQ(r.FindAttributeText("A"), "1.5");
    EXPECT_STREQ(r.FindAttributeText("b"), "x & yA");
    EXPECT_STREQ(r.FindAttributeText("c"), "");
    EXPECT_STREQ(r.FindAttributeText("d"), "q");
    EXPECT_EQ(r.FindAttributeText("z"), nullptr);
    EXPECT_STREQ(r.GetChild("s").FindAttributeText("e"), "7");
    EXPECT_EQ(XmlNode().FindAttributeText("a"), nullptr);
    // After a change the element's strings answer, with the same rules.
    r.AddAttribute("a", "2.25");
    EXPECT_STREQ(r.FindAttributeText("a"), "2.25");
    EXPECT_STREQ(r.FindAttributeText("b"), "x & yA");
    std::string out;
    XmlWriteString(doc.top, out);
    EXPECT_NE(out.find("b=\"x &amp; yA\" c=\"\" d=\"q\""), std::string::npos) << out;
}

TEST(XmlStore, FoundValuesStayValidAcrossLookupsAndChanges)
{
    // A value found before the element's strings exist is a string of its own: the same one
    // on every lookup, valid while the document lives, and the element's own strings answer
    // once it has changed.
    XmlDocument doc = XmlParseString("<r a=\"1\" b=\"x &amp; y\" c=\"3\"/>");
    ASSERT_TRUE(doc.Ok());
    XmlNode r = doc.Root();
    const std::string* b = r.FindAttribute("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(*b, "x & y");
    EXPECT_EQ(r.FindAttribute("B"), b);
    EXPECT_EQ(*r.FindAttribute("c"), "3");
    EXPECT_EQ(r.FindAttribute("d"), nullptr);
    r.AddAttribute("b", "changed");
    EXPECT_EQ(*r.FindAttribute("b"), "changed");
    EXPECT_EQ(*b, "x & y");
    EXPECT_EQ(r.Attributes()[2].value, "3");
    const XmlNode keep = r;
    doc = XmlDocument();
    EXPECT_EQ(*keep.FindAttribute("a"), "1");
}

TEST(XmlStore, LongNamesAndWideGapsBeforeValues)
{
    // Attribute records keep short lengths; names or gaps beyond them are found from the text.
    const std::string longName(70000, 'n');
    const std::string wideGap(70000, ' ');
    const std::string text = "<r a=\"1\" " + longName + "=\"2\" b" + wideGap + "=" + wideGap + "'3' c\r\n=\t\"4\"/>";
    for (const std::string& t : {text, "<l>" + text + text + "</l>"})
    {
        const XmlDocument doc = XmlParseString(t);
        ASSERT_TRUE(doc.Ok()) << XmlErrorText(doc.error.code);
        XmlNode r = doc.Root();
        if (r.GetName() == "l")
            r = r.GetChild(1);
        EXPECT_EQ(r.GetAttribute(longName), "2");
        EXPECT_STREQ(r.FindAttributeText("B"), "3");
        EXPECT_STREQ(r.FindAttributeText("c"), "4");
        ASSERT_EQ(r.Attributes().size(), 4u);
        EXPECT_EQ(r.Attributes()[1].name, longName);
        EXPECT_EQ(r.Attributes()[2].name, "b");
    }
    const std::string twice = "<r " + longName + "='1' x" + wideGap + "='2' X='3'/>";
    const XmlDocument bad = XmlParseString(twice);
    EXPECT_EQ(bad.error.code, XmlError::DuplicateAttribute);
    EXPECT_EQ(bad.error.column, static_cast<int>(twice.size()) - 6); // at the X
    const XmlDocument bad2 = XmlParseString("<r " + longName + "='1' " + longName + "='2'/>");
    EXPECT_EQ(bad2.error.code, XmlError::DuplicateAttribute);
}

TEST(XmlStore, LookupsInTheTextMatchLetterCaseOnly)
{
    // Lookups on parsed elements compare words with the letter-case bit ignored first: names
    // that differ only in that bit of a non-letter ('[' and '{', '@' and '`') are other names.
    const XmlDocument doc = XmlParseString("<r a[1]=\"1\" x@=\"2\" LONG_NAME_1=\"3\" A_RATHER_LONG_NAME_X_1=\"4\" "
                                           "A_RATHER_LONG_NAME_Y_1=\"5\" q=\"6\" VO_COLOR[0]=\"7\"/>");
    ASSERT_TRUE(doc.Ok());
    const XmlNode r = doc.Root();
    const struct
    {
        const char* key;
        const char* value; // null: not found
    } cases[] = {
        {"a[1]", "1"}, {"A[1]", "1"}, {"a{1]", nullptr}, {"a[1}", nullptr},
        {"x@", "2"}, {"X@", "2"}, {"x`", nullptr},
        {"long_name_1", "3"}, {"LONG_NAME_1", "3"}, {"LONG_NAME_2", nullptr}, {"LONG\x7FNAME_1", nullptr},
        {"a_rather_long_name_x_1", "4"}, {"A_RATHER_LONG_NAME_Y_1", "5"}, {"A_RATHER_LONG_NAME_Z_1", nullptr},
        {"Q", "6"}, {"qq", nullptr}, {"vo_color[0]", "7"}, {"VO_COLOR{0]", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        const char* found = r.FindAttributeText(c.key);
        if (c.value)
        {
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(found, c.value);
        }
        else
            EXPECT_EQ(found, nullptr);
    }
}

TEST(XmlStore, LookupsOfEveryNameLengthInAnyOrderFromAnyKeyText)
{
    // Names of 1 to 40 bytes, each differing from the others only at its last byte or in its
    // length, and from 17 bytes on a twin differing only in its middle byte, in two elements
    // of the same layout and one of another order. Keys are asked in order, backwards, in
    // other letter case, from one reused key buffer and from buffers that hold exactly the
    // key's bytes (AddressSanitizer sees any read past them).
    std::vector<std::string> names;
    for (int n = 1; n <= 40; ++n)
    {
        names.push_back(std::string(static_cast<size_t>(n - 1), 'K') + static_cast<char>('a' + n % 26));
        if (n >= 17)
        {
            std::string twin = names.back();
            twin[static_cast<size_t>(n / 2)] = 'M';
            names.push_back(twin);
        }
    }
    const int count = static_cast<int>(names.size());
    auto element = [&](const std::vector<int>& order, int tag) {
        std::string e = "<E";
        for (int i : order)
            e += " " + names[static_cast<size_t>(i)] + "=\"" + std::to_string(tag * 1000 + i) + "\"";
        return e + "/>";
    };
    std::vector<int> forward, backward;
    for (int i = 0; i < count; ++i)
        forward.push_back(i);
    backward.assign(forward.rbegin(), forward.rend());
    const XmlDocument doc =
        XmlParseString("<r>" + element(forward, 1) + element(forward, 2) + element(backward, 3) + "</r>");
    ASSERT_TRUE(doc.Ok());
    const XmlNode root = doc.Root();
    std::string shared;
    for (const std::vector<int>* asked : {&forward, &backward, &forward})
        for (int e = 0; e < 3; ++e)
        {
            const XmlNode node = root.GetChild(e);
            for (int i : *asked)
            {
                const std::string& name = names[static_cast<size_t>(i)];
                const std::string want = std::to_string((e + 1) * 1000 + i);
                SCOPED_TRACE(name + " in element " + std::to_string(e));
                std::unique_ptr<char[]> exact(new char[name.size()]);
                std::memcpy(exact.get(), name.data(), name.size());
                const char* v = node.FindAttributeText(std::string_view(exact.get(), name.size()));
                ASSERT_NE(v, nullptr);
                EXPECT_EQ(v, want);
                shared.assign(name);
                EXPECT_STREQ(node.FindAttributeText(shared), want.c_str());
                std::string lower = name;
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                EXPECT_STREQ(node.FindAttributeText(lower), want.c_str());
                // The same text one byte longer or shorter, or with its last byte changed, is another name.
                shared.assign(name + "a");
                EXPECT_EQ(node.FindAttributeText(shared), nullptr);
                shared.assign(name.substr(0, name.size() - 1) + "#");
                EXPECT_EQ(node.FindAttributeText(shared), nullptr);
                shared.assign(name);
                shared[name.size() / 2] = '#';
                EXPECT_EQ(node.FindAttributeText(shared), nullptr);
            }
        }
}

TEST(XmlStore, AnAttributeReaderGivesWhatTheLookupGives)
{
    // In stored order, skipping keys, going back, in other letter case, absent keys; on a
    // parsed element, one whose attributes were turned into strings, a built one, and null.
    const std::string text = "<r><E ID=\"0\" SHAPE=\"2\" PX=\"0.5\" PY=\"0.6\" PZ=\"0.7\" q[0]=\"1\" V0_NAME=\"Box\" "
                             "A_RATHER_LONG_NAME_1=\"x\" E=\"\" LAST=\"9\"/><F/></r>";
    const XmlDocument doc = XmlParseString(text);
    ASSERT_TRUE(doc.Ok());
    const XmlNode parsed = doc.Root().GetChild(0);
    const XmlDocument doc2 = XmlParseString(text);
    ASSERT_TRUE(doc2.Ok());
    const XmlNode withStrings = doc2.Root().GetChild(0);
    ASSERT_EQ(withStrings.Attributes().size(), 10u);
    XmlNode built = XmlNode::CreateRoot("E");
    for (const XmlAttribute& a : parsed.Attributes())
        built.AddAttribute(a.name, a.value);
    const char* const keys[] = {"ID",   "shape", "PX",   "PZ", "V0_NAME", "q[0]", "ID", "a_rather_long_name_1",
                                "E",    "LAST",  "LAST", "PY", "PX",      "NO",   "px", "",   "SHAPE",
                                "A_RATHER_LONG_NAME_2", "V0_NAMe"};
    for (const XmlNode& node : {parsed, withStrings, built, doc.Root().GetChild(1), XmlNode()})
    {
        XmlAttributeReader in(node);
        for (const char* key : keys)
        {
            SCOPED_TRACE(key);
            const char* want = node.FindAttributeText(key);
            const char* got = in.Find(key);
            if (!want)
                EXPECT_EQ(got, nullptr);
            else
            {
                ASSERT_NE(got, nullptr);
                EXPECT_STREQ(got, want);
            }
        }
    }
}
