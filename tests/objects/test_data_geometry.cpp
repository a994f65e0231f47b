// The data-file geometry: the data-file format (separators by extension, the check,
// rows taken only in time order, numbers in "C" and a comma-decimal locale, malformed
// lines reported), playback with interpolation, and the DATA_FRAME rows of its node.
#include "objects/dvDataGeometry.h"
#include "objects/data_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

#include "../math/locale_guard.h"
#include "math/math_constants.h"
#include "objects_fixture.h"

namespace
{
class DataGeometryTest : public ::testing::Test
{
protected:
    // Binary mode keeps line ends as given. The temporary stream is closed at the end of its
    // statement, so the file is complete before its path is returned. A second call with the same
    // name replaces the content.
    wxString Write(const std::string& name, const std::string& text)
    {
        const wxString path = folder.Path() + wxFileName::GetPathSeparator() + name;
        std::ofstream(path.ToStdString(), std::ios::binary) << text;
        return path;
    }
    TempFolder folder;
};

double X(const TGeometry& g)
{
    double p[3];
    g.GetPositionArray(p);
    return p[0];
}
} // namespace

TEST(DataFileFormat, SeparatorFollowsTheExtensionWithCase)
{
    EXPECT_EQ(GetDataFileSeparator("a.csv"), ';');
    EXPECT_EQ(GetDataFileSeparator("a.prn"), ' ');
    // The comparison is case-sensitive: an upper-case extension is not taken as csv and falls back
    // to the TAB, as any unknown extension here does.
    EXPECT_EQ(GetDataFileSeparator("a.CSV"), '\t');
    EXPECT_EQ(GetDataFileSeparator("a.txt"), '\t');

    struct Case
    {
        const char* line;
        wxChar sep;
        size_t fields;
    };
    // Blanks and TABs merge when repeated, but semicolons do not. "1;;3;;" gives "1", an empty
    // field and "3", and ";1" keeps its empty first field, so columns stay in place in a csv file.
    const Case cases[] = {
        {"  1  2   3 ", ' ', 3},  // runs of blanks are one, ends ignored
        {"1 2\t3", ' ', 2},       // a TAB does not split at a blank
        {"\t1\t\t2\t", '\t', 2},
        {"1 2\t3", '\t', 2},      // a blank does not split at a TAB
        {"1;;3;;", ';', 3},       // empty field kept, trailing separators dropped
        {";1", ';', 2},
        {"", ';', 0},
        {"1,5;2", ';', 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitDataLine(c.line, c.sep).size(), c.fields) << c.line;
}

TEST(DataFileFormat, NumbersInTheCAndACommaLocale)
{
    double v = 0;
    EXPECT_TRUE(ParseDataNumber("0.5", &v));
    EXPECT_EQ(v, 0.5);
    EXPECT_FALSE(ParseDataNumber("0,5", &v));
    EXPECT_FALSE(ParseDataNumber("1.5x", &v));
    EXPECT_FALSE(ParseDataNumber("", &v));
    // The quick reading of plain numbers takes what the C reader takes, no more: a
    // sign, hexadecimal, a trimmed field; never a value that underflows or overflows.
    struct Case
    {
        const char* text;
        bool ok;
        double value;
    };
    // 1e-310 and 4.9e-324 are below the smallest normal double and count as underflow, whereas 0e7
    // is a true zero and is accepted.
    const Case cases[] = {
        {"+1.5", true, 1.5},   {"-0", true, -0.0},       {".5", true, 0.5},     {"5.", true, 5.0},
        {"0x10", true, 16.0},  {" 2.5\t", true, 2.5},   {"1e5", true, 1e5},    {"0e7", true, 0.0},
        {"1e-310", false, 0},  {"4.9e-324", false, 0},   {"1e400", false, 0},   {"inf", false, 0},
        {"nan", false, 0},     {"-inf", false, 0},       {"1e", false, 0},      {"--1", false, 0},
    };
    for (const Case& c : cases)
    {
        // Reset for each case, so a value left by the previous one cannot pass for a result.
        v = 42.0;
        EXPECT_EQ(ParseDataNumber(c.text, &v), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(v, c.value) << c.text;
            // -0.0 compares equal to 0.0, so the sign needs a check of its own.
            EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
        }
    }
    // The locale cases come last because GTEST_SKIP leaves the test at once; the checks above have
    // run by then even on a machine without such a locale.
    ScopedLocale comma(CommaLocaleName());
    if (!comma.ok())
        GTEST_SKIP() << "no comma-decimal locale";
    EXPECT_TRUE(ParseDataNumber("0,5", &v));
    EXPECT_EQ(v, 0.5);
    EXPECT_TRUE(ParseDataNumber("0.25", &v)); // '.' still reads in any locale
    EXPECT_EQ(v, 0.25);
    // A field with both marks is refused: the comma is the decimal mark here, and there is no
    // reading of it as a thousands separator.
    EXPECT_FALSE(ParseDataNumber("1,000.5", &v));
}

TEST(DataFileFormat, RowsReadInPiecesAreTheRowsReadWhole)
{
    // Quick rows and rows the full reader takes, every line end, a byte-order mark,
    // a header, blank, short, bad and late lines; split at every place the bytes can be.
    const std::string text = "\xEF\xBB\xBFtime;x;y;z;qw;qx;qy;qz\r\n"
                             "0;0.5;-2.25;1e-3;1;0;0;0\r\n"
                             "\r\n"
                             "0.5;+1.5;0x10; 2 ;-0;0;0;0;;\r"
                             "1;1;1;1;1;1;1\n"
                             "0.25;1;1;1;1;1;1;1\n"
                             "2;123456789012345678901;0;5.;.5;0e7;0;0\n"
                             "3;1,5;0;0;1;0;0;0\n"
                             "4;0.1;0.2;0.30000000000000000000001;1;0;0;0";
    std::string whole;
    // The returned callback holds a reference to the string, so that string has to outlive the
    // reader that uses the callback.
    const auto reportInto = [](std::string& out) {
        return [&out](size_t line, const std::string& what) { out += std::to_string(line) + " " + what + "\n"; };
    };
    const std::vector<DataRow> rows = ParseDataRows(text, ';', reportInto(whole));
    // Of the nine lines, the header and the blank line are passed over in silence, four are
    // refused with a report, and three become rows. The second row ends in two extra separators
    // and a lone carriage return, and still counts eight fields.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (DataRow{0, 0.5, -2.25, 1e-3, 1, 0, 0, 0}));
    EXPECT_EQ(rows[1], (DataRow{0.5, 1.5, 16, 2, -0.0, 0, 0, 0}));
    EXPECT_TRUE(std::signbit(rows[1][4]));
    EXPECT_EQ(rows[2], (DataRow{4, 0.1, 0.2, 0.3, 1, 0, 0, 0}));
    // Line numbers passed to the callback start at 0 with the header and include the blank line,
    // while field numbers start at 1. The row with time 0.25 is refused because 0.5 was taken
    // before it.
    EXPECT_EQ(whole, "4 7 fields instead of 8\n"
                     "5 time not later than the previous row\n"
                     "6 field 2 is beyond +-1000000\n"
                     "7 field 2 is not a finite number\n");
    // Feeds the text in pieces that end at the given offsets, then the remainder. The offsets must
    // ascend, since cut - at is unsigned and would wrap.
    const auto read = [&](const std::vector<size_t>& cuts, std::string& reports) {
        std::vector<DataRow> got;
        DataRowReader reader(';', [&](const DataRow& v) { got.push_back(v); }, reportInto(reports));
        size_t at = 0;
        for (size_t cut : cuts)
        {
            reader.Feed(std::string_view(text).substr(at, cut - at));
            at = cut;
        }
        reader.Feed(std::string_view(text).substr(at));
        // The last line has no line end, so the reader cannot know it is complete until Finish;
        // without this call the row at time 4 would be lost.
        reader.Finish();
        return got;
    };
    // Runs from 0 up to and including the size, so an empty first piece and an empty last piece
    // are tried as well. The cuts in between fall inside the byte-order mark, inside numbers, and
    // between a carriage return and its line feed, which must still count as one line end.
    for (size_t cut = 0; cut <= text.size(); ++cut)
    {
        std::string reports;
        EXPECT_EQ(read({cut}, reports), rows) << "cut at " << cut;
        EXPECT_EQ(reports, whole) << "cut at " << cut;
    }
    // A cut after every byte, so each call to Feed brings a single character.
    std::vector<size_t> bytes;
    for (size_t i = 1; i < text.size(); ++i)
        bytes.push_back(i);
    std::string reports;
    EXPECT_EQ(read(bytes, reports), rows);
    EXPECT_EQ(reports, whole);
}

TEST_F(DataGeometryTest, CheckDataFile)
{
    struct Case
    {
        const char* name;
        const char* text;
        bool ok;
        const char* output; // after the "scanning data #" line
    };
    const Case cases[] = {
        {"good.txt", "0\t0\t0\t0\t1\t0\t0\t0\n1\t1\t0\t0\t1\t0\t0\t0\n", true, ""},
        {"header.csv", "t;x;y;z;qw;qx;qy;qz\n0;0;0;0;1;0;0;0\n", true, ""},
        {"commas.csv", "0,0,0,0,1,0,0,0\n", false, "Invalid data format\n"},
        {"blank.txt", "0\t0\t0\t0\t1\t0\t0\t0\n\n1\t1\t0\t0\t1\t0\t0\t0\n", false,
         "Invalid data @line 1\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const wxString path = Write(c.name, c.text);
        testing::internal::CaptureStdout();
        EXPECT_EQ(CheckDataFile(path), c.ok);
        const std::string out = testing::internal::GetCapturedStdout();
        // The first printed line is only checked by its beginning, as it goes on after the '#'.
        // What follows it must match exactly.
        const std::string first = out.substr(0, out.find('\n') + 1);
        EXPECT_EQ(first.rfind("scanning data #", 0), 0u) << out;
        EXPECT_EQ(out.substr(first.size()), c.output);
    }
    EXPECT_FALSE(CheckDataFile(folder.Path() + "/missing.txt"));
}

TEST_F(DataGeometryTest, LoadsRowsInTimeOrderAndReportsTheRest)
{
    // Fourteen lines follow the header, and four of them are taken, at times 0, 1, 1.5 and 2. A
    // refused line does not disturb the time order: the next one is still compared with the last
    // row taken.
    const wxString path = Write("motion.csv",
                                "time;x;y;z;qw;qx;qy;qz\n"
                                "0;0;0;0;1;0;0;0\n"
                                "1;1;0;0;1;0;0;0\n"
                                "1;9;0;0;1;0;0;0\n"  // not later: skipped
                                "0.5;9;0;0;1;0;0;0\n"
                                "\n"
                                "1.5;9;0;0;-1;0;0;0\n" // qw -1: a valid rotation, loaded
                                "1.7;oops;0;0;1;0;0;0\n"
                                "1.8;nan;0;0;1;0;0;0\n" // numbers that are not finite, refused as
                                "1.9;0;inf;0;1;0;0;0\n" // DATA_FRAME values are
                                "nan;0;0;0;1;0;0;0\n"
                                "1.95;0;0;0;1;0;0;-1e999\n"
                                "1.96;1e308;0;0;1;0;0;0\n" // finite, but beyond what a pose
                                "1.97;0;0;0;1;0;-2e6;0\n"  // holds: refused at once
                                "2;2;0;0;1;0;0;0\n");
    TDataGeometry g;
    // Installed before loading, because the warnings are raised while the rows are read. The
    // summary goes to standard output and is captured separately.
    CaptureLog log;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(g.SetDataFile(path));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.GetFrameCount(), 4u);
    EXPECT_EQ(g.GetRowTime(2), 1.5);
    EXPECT_EQ(g.GetRowTime(3), 2.0);
    EXPECT_EQ(g.GetAliasName(), path);
    EXPECT_NE(out.find("Data loaded : 4 frames\n"), std::string::npos);
    // Each skipped row is a warning in the message view naming the file and its line.
    wxString warnings;
    for (const CaptureLog::Entry& e : log.entries)
        if (e.level == wxLOG_Warning)
            warnings += e.text + "\n";
    EXPECT_EQ(warnings.Find(" at line 7:"), wxNOT_FOUND) << warnings;
    EXPECT_NE(warnings.Find(path + " at line 4:"), wxNOT_FOUND) << warnings;
    EXPECT_NE(warnings.Find(" at line 5:"), wxNOT_FOUND) << warnings;
    for (const char* line : {" at line 8: field 2 is not a finite number", " at line 9: field 2 is not a finite number",
                             " at line 10: field 3 is not a finite number", " at line 11: field 1 is not a finite number",
                             " at line 12: field 8 is not a finite number", " at line 13: field 2 is beyond +-1000000",
                             " at line 14: field 7 is beyond +-1000000"})
        EXPECT_NE(warnings.Find(path + line), wxNOT_FOUND) << line << "\n" << warnings;
    EXPECT_EQ(warnings.Find(" at line 1:"), wxNOT_FOUND); // the header is not reported
    for (size_t row = 0; row < g.GetFrameCount(); ++row)
        EXPECT_TRUE(std::isfinite(g.GetRowTime(row)));

    // A file that cannot be read keeps the rows.
    EXPECT_FALSE(g.SetDataFile(folder.Path() + "/none.csv"));
    // A file without any content fails and leaves the four rows alone, whereas the file below has
    // content but no usable row: it loads successfully and replaces them with none.
    EXPECT_FALSE(g.LoadData(Write("empty.txt", "")));
    EXPECT_EQ(g.GetFrameCount(), 4u);

    // Commas in a csv file are no separators: nothing is taken.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(g.LoadData(Write("commas.csv", "0,0,0,0,1,0,0,0\n")));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Data loaded : 0 frames"), std::string::npos);
}

TEST_F(DataGeometryTest, CommaDecimalFileUnderACommaLocale)
{
    ScopedLocale comma(CommaLocaleName());
    if (!comma.ok())
        GTEST_SKIP() << "no comma-decimal locale";
    const wxString path = Write("excel.csv", "0;0,5;0;0;1;0;0;0\n1;1,5;0;0;1;0;0;0\n");
    TDataGeometry g;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(g.SetDataFile(path));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g.GetFrameCount(), 2u);
    // Halfway between x = 0.5 and x = 1.5. If the decimal commas were not understood, both rows
    // would be refused.
    g.GoToFrame(0.5, 1);
    EXPECT_NEAR(X(g), 1.0, 1e-12);
}

TEST(DataGeometry, InterpolatesBetweenRowsAndRestsOutside)
{
    TDataGeometry g;
    // The rows turn from 0 to 90 degrees and back to 0 about Z, while x climbs from 0 to 20, so
    // both position and rotation change within each interval.
    t_quaternion half;
    half.FromAxisAngle(0, 0, 1, kHalfPi);
    g.AddRow(0, 0, 0, 0, 1, 0, 0, 0);
    g.AddRow(1, 10, 0, 0, half.GetW(), half.GetX(), half.GetY(), half.GetZ());
    g.AddRow(2, 20, 0, 0, 1, 0, 0, 0);

    struct Case
    {
        double time;
        size_t first, second;
        double x;
    };
    // Before the first row and after the last, both indices name that end row and the pose rests
    // there. A time on a row also gives its index twice. 1.0000005 is close enough to the row at 1
    // to be treated as that row: interpolating would give 10.000005, outside the tolerance.
    const Case cases[] = {
        {-1, 0, 0, 0}, {0, 0, 0, 0}, {0.5, 0, 1, 5}, {1.0000005, 1, 1, 10},
        {1.5, 1, 2, 15}, {2, 2, 2, 20}, {10, 2, 2, 20},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.time);
        // 9 is no valid row here, so an index that was not written would be noticed.
        size_t a = 9, b = 9;
        ASSERT_TRUE(g.FindFrames(c.time, &a, &b));
        EXPECT_EQ(a, c.first);
        EXPECT_EQ(b, c.second);
        double p[3], q[4];
        ASSERT_TRUE(g.GetPoseAtTime(c.time, p[0], p[1], p[2], q[0], q[1], q[2], q[3]));
        EXPECT_NEAR(p[0], c.x, 1e-9);
    }
    // Halfway in time, halfway in rotation: 45 degrees about Z.
    g.GoToFrame(0.5, 1);
    double a[3];
    g.GetRotation(a[0], a[1], a[2]);
    EXPECT_NEAR(a[2], kPi / 4, 1e-9);

    TDataGeometry none;
    size_t i, j;
    EXPECT_FALSE(none.FindFrames(0.0, &i, &j));
    none.SetLocation(3, 0, 0);
    // This differs from a plain TGeometry, where a failed seek still takes over the frame number
    // and time.
    EXPECT_FALSE(none.GoToFrame(1.0, 5)); // no rows: the pose and time stay
    EXPECT_EQ(X(none), 3.0);
    EXPECT_EQ(none.GetFrame(), 0);
}

TEST_F(DataGeometryTest, DataFramesRoundTripAndSingleRowRereadsTheFile)
{
    TDataGeometry g;
    g.AddRow(0, 1, 2, 3, 1, 0, 0, 0);
    g.AddRow(0.5, 4, 5, 6, 0, 1, 0, 0);
    // No file of this name is written here, so the rows read back further down must come from the
    // DATA_FRAME children.
    g.SetAliasName("motion.txt");
    XmlNode node = XmlNode::CreateRoot("GEO");
    ASSERT_TRUE(g.ToFile(node, false));
    EXPECT_EQ(node.GetAttribute("GEO_TYPE"), "5");
    EXPECT_EQ(node.GetAttribute("DATA_NAME"), "motion.txt");
    ASSERT_EQ(node.GetChildCount("DATA_FRAME"), 2);
    const XmlNode row = node.GetChild("DATA_FRAME", 1);
    std::vector<std::string> names;
    for (const XmlAttribute& a : row.Attributes())
        names.push_back(a.name);
    // Order and mixed case of the names are part of the file format, "QW" beside "Qx", so the list
    // is compared as it stands.
    EXPECT_EQ(names, (std::vector<std::string>{"TIME", "X", "Y", "Z", "QW", "Qx", "Qy", "Qz"}));

    TDataGeometry r(node);
    ASSERT_EQ(r.GetFrameCount(), 2u);
    double p[3], q[4];
    r.GetPoseAtTime(0.5, p[0], p[1], p[2], q[0], q[1], q[2], q[3]);
    // The second row has its own value in each position component, and its quaternion (0, 1, 0, 0)
    // is a half turn about X, so swapped columns would show.
    EXPECT_EQ(p[1], 5.0);
    EXPECT_EQ(q[1], 1.0);
    EXPECT_EQ(r.GetTypeName(), "Data Geo");

    // One row: no DATA_FRAME children; reading the node loads the named file again.
    const wxString path = Write("one.txt", "0\t7\t0\t0\t1\t0\t0\t0\n");
    TDataGeometry one;
    // The capture spans both loads: the one by SetDataFile, and the one made when the node is read
    // back.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(one.SetDataFile(path));
    XmlNode single = XmlNode::CreateRoot("GEO");
    ASSERT_TRUE(one.ToFile(single, false));
    // With a single row the node carries only the file name, so the file has to exist when the
    // node is read. The 7 in the last check can only have come from there.
    EXPECT_EQ(single.GetChildCount("DATA_FRAME"), 0);
    TDataGeometry back(single);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(back.GetFrameCount(), 1u);
    EXPECT_EQ(X(back), 7.0);

    // Another motion source is refused.
    XmlNode wrong = XmlNode::CreateRoot("GEO");
    // A data geometry writes 5 as its GEO_TYPE and refuses a node of another type.
    wrong.AddAttribute("GEO_TYPE", "2");
    TDataGeometry w;
    EXPECT_FALSE(w.FromFile(wrong));
}

// A node whose data file cannot be read is warned of, naming the geometry, its line,
// the file and why, as a mesh reference is; the geometry keeps the reference.
TEST_F(DataGeometryTest, UnreadableDataFileOfANodeIsWarnedOf)
{
    const std::string dir = folder.Path().ToStdString();
    // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never ends, so the
    // kind of file has to be found out before any reading. Otherwise this test would hang instead
    // of failing.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    // A link that points to itself cannot be resolved. This is a different failure from a missing
    // file, and the message must keep the two apart.
    ASSERT_EQ(symlink((dir + "/loop").c_str(), (dir + "/loop").c_str()), 0);
    const struct
    {
        std::string path;
        const char* why;
    } cases[] = {
        {dir + "/missing.txt", "not found"},
        {dir, "not a regular file"},
        {dir + "/fifo", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {dir + "/loop", "cannot be read"},
        {Write("empty.txt", "").ToStdString(), "it holds no data rows"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        XmlNode node = XmlNode::CreateRoot("GEO");
        TDataGeometry source;
        // The node is written by a real geometry, so it is complete and only the file name is bad.
        // The old key is removed first so that the node holds DATA_NAME once.
        ASSERT_TRUE(source.ToFile(node, false));
        node.RemoveAttribute("DATA_NAME");
        node.AddAttribute("DATA_NAME", c.path);
        // Has to be in place before the geometry is constructed, since reading the node in the
        // constructor raises the warning.
        CaptureLog log;
        testing::internal::CaptureStdout();
        TDataGeometry g(node);
        testing::internal::GetCapturedStdout();
        wxString warnings;
        for (const CaptureLog::Entry& e : log.entries)
            if (e.level == wxLOG_Warning)
                warnings += e.text + "\n";
        EXPECT_TRUE(warnings.Contains("Data geometry \"" + g.GetName() + "\" at line 0: ")) << warnings;
        EXPECT_TRUE(warnings.Contains("data file \"" + c.path + "\": " + c.why)) << warnings;
        EXPECT_EQ(g.GetAliasName(), wxString(c.path));
    }
}

TEST_F(DataGeometryTest, FileLargerThanTheLimitIsRefusedByName)
{
    // A sparse 64 GB file: refused before it is read, with a message naming it.
    const wxString path = Write("huge.txt", "0\t0\t0\t0\t1\t0\t0\t0\n");
    // The LL suffix is needed: 64 << 30 is 68719476736 and does not fit a 32-bit int. The file
    // still begins with a valid row, so its size is the only reason to refuse it.
    ASSERT_EQ(truncate(path.fn_str(), 64LL << 30), 0);
    CaptureLog log;
    EXPECT_FALSE(CheckDataFile(path));
    TDataGeometry g;
    EXPECT_FALSE(g.LoadData(path));
    ASSERT_FALSE(log.entries.empty());
    // The first entry comes from CheckDataFile, which ran before LoadData.
    EXPECT_TRUE(log.entries[0].text.Contains(path));
    EXPECT_TRUE(log.entries[0].text.Contains("is too large"));
}
