// XML writer: exact layout, escaping, round trips, Latin-1 output, atomic file replacement.
#include "platform/xml_reader.h"
#include "platform/xml_writer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
XmlNode SampleModel()
{
    XmlNode root = XmlNode::CreateRoot("drx");
    root.AddAttribute("version", "0.81");
    root.AddAttribute("creator", "Dravix");
    XmlNode sim = root.AddChild("SIMULATION");
    sim.AddAttribute("ODE_[3]", "0.01");
    sim.AddAttribute("STOP_CONDITION", "time > 2 & x < \"1\"");
    XmlNode solids = root.AddChild("MODEL").AddChild("SOLIDS");
    XmlNode solid = solids.AddChild("SOLID");
    solid.AddAttribute("VO_COLOR[0]", "0.5");
    solid.AddAttribute("TABLE_CELL[1,2]", "a\tb\nc\rd");
    solid.AddChild("S_DATA_0");
    root.AddChild("TEXTS").SetText("caf\xC3\xA9 <1>");
    return root;
}

const char* const kSampleText =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<drx version=\"0.81\" creator=\"Dravix\">\n"
    "\t<SIMULATION ODE_[3]=\"0.01\" STOP_CONDITION=\"time &gt; 2 &amp; x &lt; &quot;1&quot;\" />\n"
    "\t<MODEL>\n"
    "\t\t<SOLIDS>\n"
    "\t\t\t<SOLID VO_COLOR[0]=\"0.5\" TABLE_CELL[1,2]=\"a&#9;b&#10;c&#13;d\">\n"
    "\t\t\t\t<S_DATA_0 />\n"
    "\t\t\t</SOLID>\n"
    "\t\t</SOLIDS>\n"
    "\t</MODEL>\n"
    "\t<TEXTS>caf\xC3\xA9 &lt;1&gt;</TEXTS>\n"
    "</drx>\n";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteRaw(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

int CountEntries(const std::string& dir)
{
    int n = 0;
    if (DIR* d = opendir(dir.c_str()))
    {
        while (dirent* e = readdir(d))
            n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
        closedir(d);
    }
    return n;
}

class XmlFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/dravix_xml_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override
    {
        chmod(m_dir.c_str(), 0755);
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    std::string m_dir;
};
} // namespace

TEST(XmlWriter, LayoutIsExactAndRoundTripsByteForByte)
{
    const XmlNode model = SampleModel();
    EXPECT_EQ(XmlToString(model), kSampleText);

    const XmlDocument doc = XmlParseString(kSampleText);
    ASSERT_TRUE(doc.Ok()) << XmlErrorText(doc.error.code) << " at " << doc.error.line << ":" << doc.error.column;
    EXPECT_TRUE(XmlTreesEqual(doc.Root(), model));
    EXPECT_EQ(XmlToString(doc.top), kSampleText); // the document node writes its root
}

TEST(XmlWriter, AwkwardValuesSurviveEveryMode)
{
    XmlNode root = XmlNode::CreateRoot("r");
    const char* const values[] = {"", " lead", "trail ", "\t\n\r", "a\r\nb", "<&>\"'", "]]>", "\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xBF"};
    for (const char* v : values)
    {
        XmlNode leaf = root.AddChild("leaf");
        leaf.AddAttribute("v", v);
        leaf.SetText(v);
        XmlNode mixed = root.AddChild("mixed");
        mixed.SetText(v);
        mixed.AddChild("c").SetText(v);
    }
    for (XmlEncoding enc : {XmlEncoding::Utf8, XmlEncoding::Latin1})
        for (bool indent : {true, false})
        {
            XmlWriteOptions options;
            options.encoding = enc;
            options.indent = indent;
            const std::string text = XmlToString(root, options);
            const XmlDocument doc = XmlParseString(text);
            SCOPED_TRACE(text);
            ASSERT_TRUE(doc.Ok()) << XmlErrorText(doc.error.code);
            EXPECT_EQ(doc.encoding, enc);
            EXPECT_TRUE(XmlTreesEqual(doc.Root(), root));
            EXPECT_EQ(XmlToString(doc.top, options), text);
        }
}

// Attributes are copied in one pass up to a length limit and the general way beyond it:
// names and values of every length about that limit, with and without a character to
// escape at their end, come out whole, from a built tree and from the same text parsed.
TEST(XmlWriter, NamesAndValuesOfAnyLengthComeOutWhole)
{
    XmlNode root = XmlNode::CreateRoot("r");
    std::string expected = "<r>\n";
    const std::size_t lengths[] = {1, 7, 8, 9, 150, 155, 156, 157, 158, 159, 160, 161, 162, 300};
    for (const std::size_t n : lengths)
    {
        XmlNode e = root.AddChild("e");
        const std::string plain(n, 'v');
        const std::string amp = std::string(n - 1, 'v') + "&";
        const std::string longName = "n" + std::string(n, 'a');
        const std::string wideName = "\xC3\xA9" + std::string(n, 'b'); // valid UTF-8, not ASCII
        e.AddAttribute("p", plain);
        e.AddAttribute("q", amp);
        e.AddAttribute(longName, plain);
        e.AddAttribute(wideName, "\xE2\x82\xAC" + plain);
        expected += "\t<e p=\"" + plain + "\" q=\"" + std::string(n - 1, 'v') + "&amp;\" " + longName + "=\"" + plain +
                    "\" " + wideName + "=\"\xE2\x82\xAC" + plain + "\" />\n";
    }
    expected += "</r>\n";
    XmlWriteOptions options;
    options.byteOrderMark = false;
    options.declaration = false;
    EXPECT_EQ(XmlToString(root, options), expected);
    const XmlDocument doc = XmlParseString(expected);
    ASSERT_TRUE(doc.Ok()) << XmlErrorText(doc.error.code);
    EXPECT_EQ(XmlToString(doc.top, options), expected);
}

TEST(XmlWriter, Latin1ModeAndUnwritableCharacters)
{
    XmlNode root = XmlNode::CreateRoot("a");
    root.AddAttribute("n", "\xC3\xA9\xE2\x82\xAC"); // e-acute, euro sign
    XmlWriteOptions latin1;
    latin1.encoding = XmlEncoding::Latin1;
    EXPECT_EQ(XmlToString(root, latin1),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a n=\"\xE9&#8364;\" />\n");

    // Control characters and broken UTF-8 cannot be carried by XML: written as U+FFFD.
    XmlNode bad = XmlNode::CreateRoot("a");
    bad.SetText(std::string("x\x01y\xC3", 4));
    XmlWriteOptions plain;
    plain.byteOrderMark = false;
    plain.declaration = false;
    EXPECT_EQ(XmlToString(bad, plain), "<a>x\xEF\xBF\xBDy\xEF\xBF\xBD</a>\n");
}

TEST(XmlWriter, RefusesWhatCannotBeReadBack)
{
    std::string out;
    EXPECT_EQ(XmlWriteString(XmlNode(), out), XmlWriteError::NoRoot);
    XmlNode root = XmlNode::CreateRoot("a");
    for (const char* name : {"", "b c", "b=c", "b/c", "b>c", "b\"c", "b\tc"})
    {
        XmlNode r = XmlNode::CreateRoot("a");
        r.AddAttribute(name, "1");
        EXPECT_EQ(XmlWriteString(r, out), XmlWriteError::BadName) << name;
    }
    EXPECT_EQ(XmlWriteString(XmlNode::CreateRoot("?pi"), out), XmlWriteError::BadName);
    XmlNode latin = XmlNode::CreateRoot("\xE2\x82\xAC");
    XmlWriteOptions latin1;
    latin1.encoding = XmlEncoding::Latin1;
    EXPECT_EQ(XmlWriteString(latin, out, latin1), XmlWriteError::BadName);
    EXPECT_EQ(XmlWriteString(latin, out), XmlWriteError::None);
}

TEST_F(XmlFileTest, ReplacesTheTargetAndKeepsItsPermissions)
{
    const std::string path = m_dir + "/model.drx";
    WriteRaw(path, "old");
    chmod(path.c_str(), 0640);
    ASSERT_EQ(XmlWriteFile(SampleModel(), path), XmlWriteError::None);
    EXPECT_EQ(ReadFile(path), kSampleText);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(CountEntries(m_dir), 1); // no temporary file left behind
    const XmlDocument doc = XmlParseFile(path);
    ASSERT_TRUE(doc.Ok());
    EXPECT_TRUE(XmlTreesEqual(doc.Root(), SampleModel()));
}

// A save killed midway leaves its hidden temporary file: the next save into the same
// folder removes those of processes that are gone, whichever file they were for, and
// leaves a live process's (a save in progress) and names no write makes alone.
TEST_F(XmlFileTest, TheNextSaveRemovesStaleTemporariesOfItsFolder)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child); // a process id no process has now
    const std::string dead = std::to_string(child), live = std::to_string(getppid());
    const std::string path = m_dir + "/model.drx";
    const std::string stale[] = {"/.model.drx.tmp-" + dead + "-0", "/.model.drx.tmp-" + dead + "-17",
                                 "/.huge.stl.tmp-" + dead + "-3"};
    const std::string kept[] = {"/.model.drx.tmp-" + live + "-3", "/.model.drx.tmp-" + dead + "-x",
                                "/model.drx.tmp-" + dead + "-0"};
    for (const std::string& name : stale)
        WriteRaw(m_dir + name, "<half");
    for (const std::string& name : kept)
        WriteRaw(m_dir + name, "<half");
    ASSERT_EQ(XmlWriteFile(SampleModel(), path), XmlWriteError::None);
    for (const std::string& name : stale)
        EXPECT_NE(access((m_dir + name).c_str(), F_OK), 0) << name;
    for (const std::string& name : kept)
        EXPECT_EQ(access((m_dir + name).c_str(), F_OK), 0) << name;
    EXPECT_EQ(ReadFile(path), kSampleText);
}

TEST_F(XmlFileTest, FailedWritesLeaveTheOldFileWhole)
{
    // A missing folder, and a directory in the target's place.
    EXPECT_EQ(XmlWriteFile(SampleModel(), m_dir + "/missing/model.drx"), XmlWriteError::OpenFailed);
    const std::string dirInTheWay = m_dir + "/taken.drx";
    ASSERT_EQ(mkdir(dirInTheWay.c_str(), 0755), 0);
    EXPECT_EQ(XmlWriteFile(SampleModel(), dirInTheWay), XmlWriteError::WriteFailed);
    EXPECT_EQ(CountEntries(m_dir), 1);

    // A write that fails midway (file size limit) over an existing file.
    const std::string path = m_dir + "/model.drx";
    WriteRaw(path, "old contents");
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const XmlWriteError err = XmlWriteFile(SampleModel(), path);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(err, XmlWriteError::WriteFailed);
    EXPECT_EQ(ReadFile(path), "old contents");
    EXPECT_EQ(CountEntries(m_dir), 2);
    EXPECT_STREQ(XmlWriteErrorText(err), "Error: cannot write into file");
    EXPECT_STREQ(XmlWriteErrorText(XmlWriteError::OpenFailed), "Error: unable to open file for writing");

    // A folder that cannot be written (not testable as root, who may write anyway).
    if (geteuid() != 0)
    {
        ASSERT_EQ(chmod(m_dir.c_str(), 0555), 0);
        EXPECT_EQ(XmlWriteFile(SampleModel(), path), XmlWriteError::OpenFailed);
        EXPECT_EQ(ReadFile(path), "old contents");
    }
}

// A large tree goes to the file in pieces as it is made, as the same bytes as its text;
// a name the reader could not read back, met after the first pieces went out, refuses
// the write and leaves the old file whole and no temporary file behind.
TEST_F(XmlFileTest, ALargeTreeIsWrittenAsItsTextAndABadNameLateInItLeavesTheOldFile)
{
    XmlNode root = XmlNode::CreateRoot("drx");
    for (int i = 0; i < 20000; ++i)
    {
        XmlNode e = root.AddChild("SOLID");
        for (int k = 0; k < 12; ++k)
            e.AddAttribute("KEY_" + std::to_string(k), "v & <" + std::to_string(i * k) + ">");
    }
    const std::string path = m_dir + "/model.drx";
    ASSERT_EQ(XmlWriteFile(root, path), XmlWriteError::None);
    std::string text;
    ASSERT_EQ(XmlWriteString(root, text), XmlWriteError::None);
    EXPECT_GT(text.size(), 4u << 20);
    EXPECT_TRUE(ReadFile(path) == text);

    root.AddChild("LAST").AddAttribute("a b", "1");
    EXPECT_EQ(XmlWriteFile(root, path), XmlWriteError::BadName);
    EXPECT_TRUE(ReadFile(path) == text);
    EXPECT_EQ(CountEntries(m_dir), 1);
    std::string refused = "stale";
    EXPECT_EQ(XmlWriteString(root, refused), XmlWriteError::BadName);
    EXPECT_TRUE(refused.empty());
    // Refused for its name also where no file could have been made.
    EXPECT_EQ(XmlWriteFile(root, m_dir + "/missing/model.drx"), XmlWriteError::BadName);
    EXPECT_EQ(XmlWriteFile(root, std::string()), XmlWriteError::BadName);
}
