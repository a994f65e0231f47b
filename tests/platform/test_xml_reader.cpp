// XML reader: error codes with positions, references, encodings, depth, text rules.
#include "platform/xml_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct ErrorCase
{
    std::string text;
    XmlError code;
    int line;
    int column;
};

std::string Nested(int depth)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<e>";
    for (int i = 0; i < depth; ++i)
        s += "</e>";
    return s;
}

// A file in a folder of its own, removed with it.
struct TempFile
{
    std::string folder;
    std::string path;
    TempFile()
    {
        char pattern[] = "/tmp/dravix-xml-reader-XXXXXX";
        folder = mkdtemp(pattern);
        path = folder + "/file.xml";
    }
    ~TempFile()
    {
        std::remove(path.c_str());
        rmdir(folder.c_str());
    }
    const std::string& Write(const std::string& bytes) const
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }
};
} // namespace

TEST(XmlReader, MalformedInputGivesCodeLineAndColumn)
{
    // Values past the sixteen bytes read one at a time, on a line of their own or across lines.
    const std::string plain(40, 'x');
    const std::string lines = plain + "&#10;" + plain + "\r\n" + plain + "&amp;" + plain;
    const ErrorCase cases[] = {
        {"", XmlError::NoRoot, 1, 1},
        {"  <!-- only a comment -->\n", XmlError::NoRoot, 2, 1},
        {"<a>", XmlError::MissingEndTag, 1, 1},
        {"<a>\n  <b>\n</a>", XmlError::MismatchedEndTag, 3, 1},
        {"<a></A>", XmlError::MismatchedEndTag, 1, 4},
        {"</a>", XmlError::UnmatchedEndTag, 1, 1},
        {"<a/>\n<b/>", XmlError::ContentOutsideRoot, 2, 1},
        {"<a/>\n  text", XmlError::ContentOutsideRoot, 2, 3},
        {"x<a/>", XmlError::ContentOutsideRoot, 1, 1},
        {"<a x=\"1\" x=\"2\"/>", XmlError::DuplicateAttribute, 1, 10},
        {"<a x=\"1\" X=\"2\"/>", XmlError::DuplicateAttribute, 1, 10},
        {"<a x=\"1/>", XmlError::UnterminatedAttributeValue, 1, 6},
        {"<a x=1/>", XmlError::ExpectedQuote, 1, 6},
        {"<a x/>", XmlError::ExpectedEquals, 1, 5},
        {"<a\n  b='1'\n  c>", XmlError::ExpectedEquals, 3, 4},
        {"<a x=\"1\"y=\"2\"/>", XmlError::ExpectedWhiteSpace, 1, 9},
        {"<a x=\"<\"/>", XmlError::LessThanInAttribute, 1, 7},
        {"<a / >", XmlError::ExpectedTagEnd, 1, 4},
        {"<a", XmlError::UnterminatedTag, 1, 1},
        {"<>", XmlError::BadName, 1, 2},
        {"<a>&foo;</a>", XmlError::BadEntity, 1, 4},
        {"<a>&amp</a>", XmlError::BadEntity, 1, 4},
        {"<a>&</a>", XmlError::BadEntity, 1, 4},
        {"<a>&#0;</a>", XmlError::BadCharacterReference, 1, 4},
        {"<a>&#1;</a>", XmlError::BadCharacterReference, 1, 4},
        {"<a>&#xD800;</a>", XmlError::BadCharacterReference, 1, 4},
        {"<a>&#x110000;</a>", XmlError::BadCharacterReference, 1, 4},
        {"<a>&#12a;</a>", XmlError::BadCharacterReference, 1, 4},
        {"<a>&#x;</a>", XmlError::BadCharacterReference, 1, 4},
        {"<a v=\"&#99999999999999999999;\"/>", XmlError::BadCharacterReference, 1, 7},
        {"<!DOCTYPE a><a/>", XmlError::DoctypeNotAllowed, 1, 1},
        {"<a><!-- x</a>", XmlError::UnterminatedComment, 1, 4},
        {"<a><![CDATA[x</a>", XmlError::UnterminatedCData, 1, 4},
        {"<a><?pi x</a>", XmlError::UnterminatedProcessing, 1, 4},
        {"<a><!foo></a>", XmlError::UnknownMarkup, 1, 4},
        {"<a/>\n<?xml version=\"1.0\"?>", XmlError::MisplacedDeclaration, 2, 1},
        {"<?xml encoding=\"utf-8\"?><a/>", XmlError::BadDeclaration, 1, 7},
        {"<?xml version=\"2.0\"?><a/>", XmlError::BadDeclaration, 1, 16},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", XmlError::UnsupportedEncoding, 1, 31},
        {"<a>\x01</a>", XmlError::BadCharacter, 1, 4},
        {"<a>x\xEF\xBF\xBF</a>", XmlError::BadCharacter, 1, 5},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a>\xC3</a>", XmlError::BadUtf8, 2, 4},
        {"\xEF\xBB\xBF<a>\xC3(</a>", XmlError::BadUtf8, 1, 4},
        {"<a>\xC3\xA9\xE2\x82\xAC</b>", XmlError::MismatchedEndTag, 1, 6}, // columns count characters
        {"<a>\r\n<b>\r</c>", XmlError::MismatchedEndTag, 3, 1},            // CR LF and CR end lines
        // Positions count in the text as written, not as decoded.
        {"<a x=\"&#233;&#10;&amp;\" y=\"1\" y=\"2\"/>", XmlError::DuplicateAttribute, 1, 31},
        {"<a x=\"1\r\n2\r3\" x=\"4\"/>", XmlError::DuplicateAttribute, 3, 4},
        {"<a>&#233;&#xA;x</b>", XmlError::MismatchedEndTag, 1, 16},
        {"<a>x&#10;y\r\nz &lt; &bad;</a>", XmlError::BadEntity, 2, 8},
        {"<a v=\"" + lines + "\" w=\"" + lines + "\"></b>", XmlError::MismatchedEndTag, 3, 88},
        {"<a v=\"" + lines + "\" v=\"1\"/>", XmlError::DuplicateAttribute, 2, 88},
        // Within one value: the missing quote first, then a '<', then the name given twice,
        // then the first bad reference.
        {"<a v=\"" + plain + "&bad;" + plain + "<" + plain + "/>", XmlError::UnterminatedAttributeValue, 1, 6},
        {"<a v=\"" + plain + "&bad;" + plain + "<" + plain + "\"/>", XmlError::LessThanInAttribute, 1, 92},
        {"<a v=\"1\" v=\"" + plain + "&bad;" + plain + "\"/>", XmlError::DuplicateAttribute, 1, 10},
        {"<a v=\"" + plain + "&bad;" + plain + "&#1;\"/>", XmlError::BadEntity, 1, 47},
        {"<a v=\"" + plain + "&#1;" + plain + "&bad;\"/>", XmlError::BadCharacterReference, 1, 47},
        {"<a v=\"" + plain + "&amp" + "\"/>", XmlError::BadEntity, 1, 47},
    };
    const TempFile file;
    for (const ErrorCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The file is parsed where it was read, the string from a copy.
        for (const XmlDocument& doc : {XmlParseString(c.text), XmlParseFile(file.Write(c.text))})
        {
            EXPECT_EQ(doc.error.code, c.code) << XmlErrorText(doc.error.code);
            EXPECT_EQ(doc.error.line, c.line);
            EXPECT_EQ(doc.error.column, c.column);
            EXPECT_FALSE(doc.top);
        }
        EXPECT_STRNE(XmlErrorText(c.code), XmlErrorText(XmlError::None));
    }
}

TEST(XmlReader, ModelAttributeNamesAndDocumentShape)
{
    const XmlDocument doc = XmlParseString(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<drx version=\"0.81\">\n"
        "\t<SOLID q[0]=\"1\" VO_COLOR[0]=\"0.5\" TABLE_CELL[1,2]=\"x\" light[0].enable=\"1\" ODE_[3]='2' />\n"
        "</drx>\n");
    ASSERT_TRUE(doc.Ok()) << XmlErrorText(doc.error.code);
    EXPECT_TRUE(doc.hasDeclaration);
    EXPECT_FALSE(doc.hasByteOrderMark);
    EXPECT_EQ(doc.top.GetName(), "");
    EXPECT_EQ(doc.top.GetChildCount(), 1);
    const XmlNode solid = doc.Root().GetChild("solid");
    EXPECT_EQ(solid.GetLine(), 3);
    EXPECT_EQ(solid.GetAttribute("Q[0]"), "1");
    EXPECT_EQ(solid.GetAttribute("vo_color[0]"), "0.5");
    EXPECT_EQ(solid.GetAttribute("TABLE_CELL[1,2]"), "x");
    EXPECT_EQ(solid.GetAttribute("LIGHT[0].ENABLE"), "1");
    EXPECT_EQ(solid.GetAttribute("ode_[3]"), "2");

    const XmlDocument bare = XmlParseString("<drx/>");
    ASSERT_TRUE(bare.Ok());
    EXPECT_FALSE(bare.hasDeclaration);
    EXPECT_EQ(bare.Root().GetName(), "drx");
}

TEST(XmlReader, EntitiesReferencesAndLineEnds)
{
    const XmlDocument doc = XmlParseString(
        "<a v=\"&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#0067;&#x20AC;&#x1F600;\" w=\"l1\r\nl2\rl3\">"
        "x&#13;\r\ny<![CDATA[<&>]]></a>");
    ASSERT_TRUE(doc.Ok()) << XmlErrorText(doc.error.code);
    const XmlNode a = doc.Root();
    EXPECT_EQ(a.GetAttribute("v"), "<>&\"'ABC\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(a.GetAttribute("w"), "l1\nl2\nl3");
    EXPECT_EQ(a.GetText(), "x\r\ny<&>");
}

TEST(XmlReader, LongValuesDecodeWholeWhereverTheReferencesFall)
{
    // Plain runs of every length up to two vector steps between references that shrink by
    // 0 (a lone CR) to 6 bytes, so that each run is moved down across the steps' ends by
    // every distance; the same as text content.
    const std::pair<const char*, const char*> pieces[] = {
        {"&#10;", "\n"}, {"&lt;", "<"}, {"\r", "\n"}, {"\r\n", "\n"}, {"&#x20AC;", "\xE2\x82\xAC"},
        {"&amp;", "&"}, {"&#0000065;", "A"}, {"\xC3\xA9", "\xC3\xA9"}};
    std::string written, expected;
    for (int run = 0; run <= 40; ++run)
        for (const auto& [raw, decoded] : pieces)
        {
            for (int k = 0; k < run; ++k)
            {
                written += static_cast<char>('a' + (run + k) % 26);
                expected += written.back();
            }
            written += raw;
            expected += decoded;
        }
    const TempFile file;
    const std::string text = "<a v=\"" + written + "\" w='" + written + "'>" + written + "<b/></a>";
    for (const XmlDocument& doc : {XmlParseString(text), XmlParseFile(file.Write(text))})
    {
        ASSERT_TRUE(doc.Ok()) << XmlErrorText(doc.error.code) << " at " << doc.error.line << ":" << doc.error.column;
        EXPECT_EQ(doc.Root().GetAttribute("v"), expected);
        EXPECT_EQ(doc.Root().GetAttribute("w"), expected);
        EXPECT_EQ(doc.Root().GetText(), expected);
    }
}

// Values of megabytes (a mesh's text) are checked and decoded in pieces, a large file read
// and checked in pieces: the result, the first error and its place are those of one scan,
// wherever the pieces fall.
TEST(XmlReader, LongValuesAndFilesReadInPiecesAsInOne)
{
    const std::pair<const char*, const char*> kinds[] = {
        {"&#10;", "\n"}, {"\r\n", "\n"},  {"\r", "\n"}, {"&#x20AC;", "\xE2\x82\xAC"},
        {"&amp;", "&"},  {"\xC3\xA9", "\xC3\xA9"}};
    std::string written, expected;
    int lineEnds = 0;
    // Mostly characters of several bytes, so that the pieces' ends fall inside them.
    const char* const letters[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    for (int i = 0; written.size() < (std::size_t(3) << 20); ++i)
    {
        std::string run;
        for (int k = 0; k < i % 37; ++k)
            run += letters[(i + k) % 4];
        const auto& [raw, decoded] = kinds[i % 6];
        written += run + raw;
        expected += run + decoded;
        lineEnds += i % 6 == 1 || i % 6 == 2;
    }
    const TempFile file;
    {
        // Big enough for the file to be read and checked in pieces as well.
        std::string text = "<a";
        for (int k = 0; k < 6; ++k)
            text += " v" + std::to_string(k) + "=\"" + written + "\"";
        text += ">\n<b/></a>";
        for (const XmlDocument& doc : {XmlParseString(text), XmlParseFile(file.Write(text))})
        {
            ASSERT_TRUE(doc.Ok()) << XmlErrorText(doc.error.code) << " at " << doc.error.line << ":"
                                  << doc.error.column;
            for (int k = 0; k < 6; ++k)
                EXPECT_TRUE(doc.Root().GetAttribute(("v" + std::to_string(k)).c_str()) == expected) << k;
            EXPECT_EQ(doc.Root().GetChild(0).GetLine(), 2 + 6 * lineEnds);
        }
    }
    // One line of plain text and references, so that a column is a byte offset.
    std::string plain;
    for (int i = 0; plain.size() < (std::size_t(3) << 20); ++i)
        plain += std::to_string(i) + (i % 3 ? " " : "&#10;");
    const std::string head = "<a v=\"";
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    const int mid = static_cast<int>(head.size() + plain.size());
    const int late = mid + 5 + static_cast<int>(plain.size());
    const ErrorCase cases[] = {
        {head + plain + "<" + plain + "\"/>", XmlError::LessThanInAttribute, 1, mid + 1},
        {head + plain + "&bad;" + plain + "\"/>", XmlError::BadEntity, 1, mid + 1},
        {head + plain + "&#1;" + plain + "&bad;" + plain + "\"/>", XmlError::BadCharacterReference, 1, mid + 1},
        // A '<' anywhere in the value comes before a bad reference.
        {head + plain + "&bad;" + plain + "<" + plain + "\"/>", XmlError::LessThanInAttribute, 1, late + 1},
        {head + plain + "&amp\"/>", XmlError::BadEntity, 1, mid + 1},
        {head + plain + plain + "/>", XmlError::UnterminatedAttributeValue, 1, 6},
        {head + plain + "\" v=\"1\"/>", XmlError::DuplicateAttribute, 1, mid + 3},
        {utf8 + head + plain + plain + plain + "\xC3(" + plain + "\"/>", XmlError::BadUtf8, 1,
         static_cast<int>(utf8.size() + head.size() + 3 * plain.size() + 1)},
        {head + plain + plain + plain + "\x01" + plain + "\"/>", XmlError::BadCharacter, 1,
         static_cast<int>(head.size() + 3 * plain.size() + 1)},
    };
    for (const ErrorCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << XmlErrorText(c.code) << " at column " << c.column);
        for (const XmlDocument& doc : {XmlParseString(c.text), XmlParseFile(file.Write(c.text))})
        {
            EXPECT_EQ(doc.error.code, c.code) << XmlErrorText(doc.error.code);
            EXPECT_EQ(doc.error.line, c.line);
            EXPECT_EQ(doc.error.column, c.column);
        }
    }
}

// Each element's line counts every LF, CR LF and lone CR before it, wherever they fall
// among the bytes the reader looks at together, in values and text alike, in UTF-8 and
// in Latin-1 documents.
TEST(XmlReader, ElementLinesCountEveryKindOfLineEnd)
{
    const char* const ends[] = {"\n", "\r\n", "\r", "\n\r", "\r\r\n"};
    for (bool latin1 : {false, true})
        for (int shift = 0; shift < 33; ++shift)
        {
            SCOPED_TRACE(testing::Message() << (latin1 ? "Latin-1" : "UTF-8") << ", shift " << shift);
            std::string text = "<drx a=\"" + std::string(static_cast<size_t>(shift), 'x') + "\">";
            std::vector<int> lines;
            int line = 1;
            for (int e = 0; e < 40; ++e)
            {
                const std::string end = ends[e % 5];
                const std::string gap = std::string(static_cast<size_t>((e * 7) % 19), latin1 && e % 3 ? '\xE9' : ' ');
                text += gap + end + "<e v=\"" + std::string(static_cast<size_t>((e * 5) % 23), 'v') + end + "w\"/>";
                const int count = end.size() == 2 && end != "\r\n" ? 2 : end.size() == 3 ? 2 : 1;
                line += count;
                lines.push_back(line);
                line += count;  // the same end inside the value
            }
            text += "</drx>";
            const XmlDocument doc = XmlParseString(text);
            ASSERT_TRUE(doc.Ok()) << XmlErrorText(doc.error.code) << " at " << doc.error.line;
            ASSERT_EQ(doc.Root().GetChildCount(), 40);
            for (int e = 0; e < 40; ++e)
                EXPECT_EQ(doc.Root().GetChild(e).GetLine(), lines[static_cast<size_t>(e)]) << "element " << e;
        }
}

TEST(XmlReader, TextKeepsContentAndDropsIndentation)
{
    const XmlDocument doc = XmlParseString(
        "<r>\n"
        "\t<exact>  two spaces  </exact>\n"
        "\t<blank>   </blank>\n"
        "\t<mixed>head &#32;\n\t\t<c/>\n\t\t<!-- note -->\n\t\ttail\n\t</mixed>\n"
        "\t<commented>a <!-- c --> b</commented>\n"
        "</r>");
    ASSERT_TRUE(doc.Ok()) << XmlErrorText(doc.error.code);
    const XmlNode r = doc.Root();
    EXPECT_EQ(r.GetText(), "");
    EXPECT_EQ(r.GetChild("exact").GetText(), "  two spaces  ");
    EXPECT_EQ(r.GetChild("blank").GetText(), "   ");
    EXPECT_EQ(r.GetChild("mixed").GetText(), "head  tail");
    EXPECT_EQ(r.GetChild("commented").GetText(), "a  b");
}

TEST(XmlReader, EncodingsAndByteOrderMark)
{
    // Declared Latin-1: converted to UTF-8 in memory.
    XmlDocument doc = XmlParseString("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a n=\"\xE9\">\xFC</a>");
    ASSERT_TRUE(doc.Ok()) << XmlErrorText(doc.error.code);
    EXPECT_EQ(doc.encoding, XmlEncoding::Latin1);
    EXPECT_EQ(doc.Root().GetAttribute("n"), "\xC3\xA9");
    EXPECT_EQ(doc.Root().GetText(), "\xC3\xBC");

    // Undeclared and not UTF-8: read as Latin-1.
    doc = XmlParseString("<a>\xE9</a>");
    ASSERT_TRUE(doc.Ok());
    EXPECT_EQ(doc.encoding, XmlEncoding::Latin1);
    EXPECT_EQ(doc.Root().GetText(), "\xC3\xA9");

    // Byte-order mark: UTF-8, and a contradicting declaration is refused.
    doc = XmlParseString("\xEF\xBB\xBF<a>\xC3\xA9</a>");
    ASSERT_TRUE(doc.Ok());
    EXPECT_TRUE(doc.hasByteOrderMark);
    EXPECT_EQ(doc.encoding, XmlEncoding::Utf8);
    EXPECT_EQ(doc.Root().GetText(), "\xC3\xA9");
    EXPECT_EQ(XmlParseString("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"latin1\"?><a/>").error.code,
              XmlError::UnsupportedEncoding);
    EXPECT_EQ(XmlParseString("\xFF\xFE<\0a\0/\0>\0").error.code, XmlError::UnsupportedEncoding);

    struct Guess
    {
        const char* head;
        XmlEncoding expected;
    } guesses[] = {
        {"\xEF\xBB\xBF<a>\xE9", XmlEncoding::Utf8},
        {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>", XmlEncoding::Latin1},
        {"<?xml version='1.0' encoding='UTF-8'?><a>\xE9", XmlEncoding::Utf8},
        {"<a>\xC3\xA9</a>", XmlEncoding::Utf8},
        {"<a>\xE9</a>", XmlEncoding::Latin1},
        {"<a>\xE2\x82", XmlEncoding::Utf8}, // a sequence cut by the end of the head
    };
    for (const Guess& g : guesses)
        EXPECT_EQ(XmlGuessEncoding(g.head), g.expected) << g.head;
}

TEST(XmlReader, DepthIsBounded)
{
    EXPECT_TRUE(XmlParseString(Nested(256)).Ok());
    const XmlDocument deep = XmlParseString(Nested(257));
    EXPECT_EQ(deep.error.code, XmlError::TooDeep);
    EXPECT_EQ(deep.error.column, 256 * 3 + 1);
    EXPECT_EQ(XmlParseString(Nested(100000)).error.code, XmlError::TooDeep);

    XmlParseOptions shallow;
    shallow.maxDepth = 2;
    EXPECT_TRUE(XmlParseString("<a><b/></a>", shallow).Ok());
    EXPECT_EQ(XmlParseString("<a><b><c/></b></a>", shallow).error.code, XmlError::TooDeep);
}

TEST(XmlReader, ExpectedRootAndFiles)
{
    XmlParseOptions options;
    options.expectedRoot = "drx";
    EXPECT_TRUE(XmlParseString("<DRX/>", options).Ok());
    const XmlDocument other = XmlParseString("<!-- c -->\n<VTKFile/>", options);
    EXPECT_EQ(other.error.code, XmlError::FirstTagNotFound);
    EXPECT_EQ(other.error.line, 2);

    EXPECT_EQ(XmlParseFile("/nonexistent/dir/model.drx").error.code, XmlError::FileOpen);
    EXPECT_EQ(XmlParseFile("/tmp").error.code, XmlError::FileRead);
}

TEST(XmlReader, FileSizeLimit)
{
    const TempFile file;
    XmlParseOptions options;
    options.maxFileBytes = 10;
    const struct
    {
        const char* text;
        XmlError code;
    } cases[] = {
        {"<a>12</a>", XmlError::None},              // 9 bytes
        {"<a>123</a>", XmlError::None},             // 10
        {"<a>1234</a>", XmlError::TooLarge},        // 11
        {"\xEF\xBB\xBF<a>12</a>", XmlError::TooLarge}, // the byte-order mark counts
        {"\xEF\xBB\xBF<a/>", XmlError::None},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const XmlDocument doc = XmlParseFile(file.Write(c.text), options);
        EXPECT_EQ(doc.error.code, c.code) << XmlErrorText(doc.error.code);
        if (c.code == XmlError::TooLarge)
        {
            EXPECT_EQ(doc.error.line, 0);
        }
    }
    EXPECT_TRUE(XmlParseFile(file.Write("<a>1234</a>")).Ok()); // the default limit is the model files'
}

// Files whose size the system does not know (or states wrongly) are read to their end,
// still within the limit.
TEST(XmlReader, FilesOfUnknownSizeAreReadWhole)
{
    // /proc states a size of 0: reading only that much would find no root element.
    EXPECT_EQ(XmlParseFile("/proc/self/status").error.code, XmlError::ContentOutsideRoot);

    const TempFile file;
    ASSERT_EQ(mkfifo(file.path.c_str(), 0600), 0);
    auto throughPipe = [&](const std::string& text, const XmlParseOptions& options) {
        // The writer blocks until the reader opens the pipe and, for texts longer than the
        // pipe holds, until it reads; every text here is either read whole or fits the pipe.
        std::thread writer([&] {
            const int fd = open(file.path.c_str(), O_WRONLY);
            for (std::size_t done = 0; fd >= 0 && done < text.size();)
            {
                const ssize_t n = write(fd, text.data() + done, text.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            close(fd);
        });
        XmlDocument doc = XmlParseFile(file.path, options);
        writer.join();
        return doc;
    };
    std::string big = "\xEF\xBB\xBF<r>";
    for (int i = 0; i < 20000; ++i)
        big += "<e v=\"" + std::to_string(i) + "\"/>";
    big += "</r>";
    const XmlDocument whole = throughPipe(big, XmlParseOptions{});
    ASSERT_TRUE(whole.Ok()) << XmlErrorText(whole.error.code);
    EXPECT_TRUE(whole.hasByteOrderMark);
    EXPECT_EQ(whole.Root().GetChildCount(), 20000);
    EXPECT_EQ(whole.Root().GetChild(19999).GetAttribute("v"), "19999");

    XmlParseOptions small;
    small.maxFileBytes = 1000;
    EXPECT_EQ(throughPipe(big.substr(0, 2000), small).error.code, XmlError::TooLarge);
}
