// SGI image readers on small files made here: verbatim and run-length files in
// both byte orders read back pixel for pixel; malformed headers, tables and runs
// are refused without reading outside the file.
#include "GLCanvas/gl_texture.h"
#include "GLCanvas/sgi_image.h"
#include "shape/image_check.h"

#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/image.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<unsigned char>;

// The defaults describe a big-endian verbatim file of no size, so a test must set x, y and z
// before it can build a file with pixels from it.
struct SgiSpec
{
    int storage = 0;  // 0 verbatim, 1 run-length
    int x = 0, y = 0, z = 0;
    bool bigEndian = true;
    std::uint16_t magic = kSgiMagic;
};

// Overwrites two bytes in place and never grows the buffer, so b must already hold at + 2 bytes.
// 0x0102 is stored as 01 02 with be set and as 02 01 without.
void Put16(Bytes& b, size_t at, std::uint16_t v, bool be)
{
    b[at] = be ? v >> 8 : v & 0xFF;
    b[at + 1] = be ? v & 0xFF : v >> 8;
}

void Put32(Bytes& b, size_t at, std::uint32_t v, bool be)
{
    // The shift walks down from 24 to 0 for big-endian and up from 0 to 24 for little-endian, so
    // the first byte is the highest or the lowest one.
    for (int i = 0; i < 4; ++i)
        b[at + i] = be ? (v >> (8 * (3 - i))) & 0xFF : (v >> (8 * i)) & 0xFF;
}

Bytes Header(const SgiSpec& s)
{
    // The zero fill matters: the bytes not set below stay 0, and the callers append tables or
    // pixels straight after the header.
    Bytes b(kSgiHeaderSize, 0);
    Put16(b, 0, s.magic, s.bigEndian);
    b[2] = static_cast<unsigned char>(s.storage);
    b[3] = 1;
    // The dimension count stays 3 even when z is 1, so the number of channels can be read only
    // from the z field.
    Put16(b, 4, 3, s.bigEndian);
    Put16(b, 6, static_cast<std::uint16_t>(s.x), s.bigEndian);
    Put16(b, 8, static_cast<std::uint16_t>(s.y), s.bigEndian);
    Put16(b, 10, static_cast<std::uint16_t>(s.z), s.bigEndian);
    return b;
}

// value(x, y, c): the test pattern every pixel is checked against.
unsigned char Value(int x, int y, int c) { return static_cast<unsigned char>(10 * c + 3 * y + x + 1); }

// Channels are stored one whole plane after another, not interleaved. For 3 x 2 x 3 the body has
// 18 bytes, and the second channel starts at its byte 6 with Value(0, 0, 1) = 11.
Bytes Verbatim(const SgiSpec& s)
{
    Bytes b = Header(s);
    for (int c = 0; c < s.z; ++c)
        for (int y = 0; y < s.y; ++y)
            for (int x = 0; x < s.x; ++x)
                b.push_back(Value(x, y, c));
    return b;
}

// Run-length rows, each: one literal run of the row's first half, one repeat
// run for the rest when the row is constant there, else a literal run.
Bytes RunLength(const SgiSpec& s, std::vector<Bytes>* rowsOut = nullptr)
{
    Bytes b = Header(s);
    const size_t rows = size_t(s.y) * s.z;
    // Room for both tables, all starts and then all lengths, is made before any row is appended,
    // so the offsets taken below already count it. For 3 x 2 x 3 there are 6 rows and 48 bytes of
    // tables.
    b.resize(kSgiHeaderSize + 8 * rows, 0);
    std::vector<Bytes> rowData;
    for (int c = 0; c < s.z; ++c)
        for (int y = 0; y < s.y; ++y)
        {
            Bytes r;
            // The whole row goes out as one literal run: the high bit marks it literal and the low
            // seven bits hold the count, 0x83 for three pixels. A row can therefore be at most 127
            // pixels wide here.
            r.push_back(static_cast<unsigned char>(0x80 | s.x));
            for (int x = 0; x < s.x; ++x)
                r.push_back(Value(x, y, c));
            // A zero count ends the row and is part of its stored length, which makes x + 2 bytes.
            r.push_back(0);
            rowData.push_back(r);
        }
    for (size_t i = 0; i < rows; ++i)
    {
        // The current size is the row's offset only until the row is appended, so this entry must
        // be written before the insert.
        Put32(b, kSgiHeaderSize + 4 * i, static_cast<std::uint32_t>(b.size()), s.bigEndian);
        Put32(b, kSgiHeaderSize + 4 * (rows + i), static_cast<std::uint32_t>(rowData[i].size()),
              s.bigEndian);
        b.insert(b.end(), rowData[i].begin(), rowData[i].end());
    }
    // The caller can use the encoded rows to locate one within the file; the last row ends exactly
    // at the file's end.
    if (rowsOut)
        *rowsOut = rowData;
    return b;
}

class SgiFiles : public ::testing::Test
{
protected:
    wxString Write(const Bytes& bytes, const wxString& name)
    {
        // The count of files already written keeps names apart when one test writes several files
        // with the same suffix.
        const wxString path = wxFileName::GetTempDir() + "/dravix_sgi_" +
                              wxString::Format("%d_", ::testing::UnitTest::GetInstance()->random_seed()) +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                              wxString::Format("_%zu_", written_.size()) + name;
        std::FILE* f = std::fopen(path.utf8_str(), "wb");
        // A fatal ASSERT cannot be used in a function that returns a value, so a failed open is
        // reported here and the path is returned all the same.
        EXPECT_NE(f, nullptr);
        if (f)
        {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        written_.push_back(path);
        return path;
    }
    // Runs after a fatal assertion too, so a failing test leaves no files behind.
    void TearDown() override
    {
        for (const wxString& p : written_)
            wxRemoveFile(p);
    }
    std::vector<wxString> written_;
};

void ExpectRgbPattern(const SgiImage& img, int channels)
{
    ASSERT_EQ(img.components, 3);
    ASSERT_EQ(img.pixels.size(), size_t(img.width) * img.height * 3);
    // Missing channels fall back to the first: one channel gives grey, and two give the second
    // channel as green and the first as blue, so pixel (0, 0) reads 1, 11, 1.
    const int g = channels >= 2 ? 1 : 0, b = channels >= 3 ? 2 : 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
        {
            // File row y is expected at row y of the result, without a flip, and with the three
            // channels interleaved.
            const unsigned char* p = &img.pixels[(size_t(y) * img.width + x) * 3];
            ASSERT_EQ(p[0], Value(x, y, 0)) << x << "," << y;
            ASSERT_EQ(p[1], Value(x, y, g)) << x << "," << y;
            ASSERT_EQ(p[2], Value(x, y, b)) << x << "," << y;
        }
}

} // namespace

TEST_F(SgiFiles, ValidFilesReadPixelForPixel)
{
    struct Case
    {
        int storage, x, y, z;
        bool bigEndian;
    } cases[] = {
        {0, 3, 2, 3, true},  {1, 3, 2, 3, true},  {0, 5, 4, 1, true}, {1, 5, 4, 2, true},
        {0, 3, 2, 3, false}, {1, 7, 3, 3, false}, {0, 1, 1, 3, true}, {1, 127, 2, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "storage " << c.storage << " " << c.x << "x" << c.y
                                        << "x" << c.z << (c.bigEndian ? " BE" : " LE"));
        SgiSpec s;
        s.storage = c.storage;
        s.x = c.x;
        s.y = c.y;
        s.z = c.z;
        s.bigEndian = c.bigEndian;
        const wxString path = Write(c.storage ? RunLength(s) : Verbatim(s), "ok.rgb");
        wxString err;
        const std::optional<SgiImage> img = ReadSgiRgbImage(path, &err);
        ASSERT_TRUE(img.has_value()) << err;
        EXPECT_EQ(img->width, c.x);
        EXPECT_EQ(img->height, c.y);
        ExpectRgbPattern(*img, c.z);
    }
}

TEST_F(SgiFiles, RepeatRunsDecode)
{
    SgiSpec s;
    s.storage = 1;
    s.x = 6;
    s.y = 1;
    s.z = 1;
    Bytes b = Header(s);
    // One row of one channel needs a single start entry and a single length entry, 8 bytes.
    b.resize(kSgiHeaderSize + 8, 0);
    const Bytes row = {0x84, 1, 2, 3, 4, 0x02, 9, 0};  // literal 1 2 3 4, then 9 twice
    Put32(b, kSgiHeaderSize, static_cast<std::uint32_t>(b.size()), true);
    Put32(b, kSgiHeaderSize + 4, static_cast<std::uint32_t>(row.size()), true);
    b.insert(b.end(), row.begin(), row.end());
    const std::optional<SgiImage> img = ReadSgiBwImage(Write(b, "runs.bw"));
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->components, 1);
    EXPECT_EQ(img->pixels, (Bytes{1, 2, 3, 4, 9, 9}));
}

TEST_F(SgiFiles, BwReaderWantsOneChannel)
{
    SgiSpec s;
    s.x = 4;
    s.y = 3;
    s.z = 1;
    const std::optional<SgiImage> grey = ReadSgiBwImage(Write(Verbatim(s), "grey.bw"));
    ASSERT_TRUE(grey.has_value());
    ASSERT_EQ(grey->pixels.size(), 12u);
    // Index 5 is row 1, column 1 of a row of 4; the pattern gives 3 + 1 + 1 = 5 there.
    EXPECT_EQ(grey->pixels[5], Value(1, 1, 0));
    s.z = 3;
    EXPECT_FALSE(ReadSgiBwImage(Write(Verbatim(s), "colour.bw")).has_value());
}

TEST_F(SgiFiles, MalformedFilesAreRefused)
{
    SgiSpec base;
    base.storage = 1;
    base.x = 4;
    base.y = 2;
    base.z = 3;
    std::vector<Bytes> rows;
    // Each row of this file takes 6 bytes: 0x84, four values and the closing 0. Most cases below
    // spoil one thing in a copy of it, so the refusal can be traced to that change.
    const Bytes good = RunLength(base, &rows);
    const size_t tables = kSgiHeaderSize;
    const size_t nrows = size_t(base.y) * base.z;

    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    {
        SgiSpec s = base;
        s.magic = 0x1234;
        cases.push_back({"bad magic", RunLength(s)});
    }
    {
        Bytes b = good;
        b[2] = 2;
        cases.push_back({"unknown storage", b});
    }
    for (int field : {6, 8, 10})
    {
        Bytes b = good;
        Put16(b, size_t(field), 0, true);
        cases.push_back({"zero size", b});
    }
    cases.push_back({"shorter than the header", Bytes(good.begin(), good.begin() + 100)});
    cases.push_back({"tables cut off", Bytes(good.begin(), good.begin() + tables + 10)});
    {
        Bytes b = good;
        // This is the second row's entry; the first row stays readable, so checking the first
        // start alone would not be enough.
        Put32(b, tables + 4, 0x7FFFFFF0u, true);
        cases.push_back({"row start outside the file", b});
    }
    {
        Bytes b = good;
        Put32(b, tables + 4 * nrows, 0xFFFFu, true);
        cases.push_back({"row length outside the file", b});
    }
    {
        Bytes b = good;
        // Offset 4 lies within the file, so a check against the file size alone would let it
        // through.
        Put32(b, tables, 4, true);
        cases.push_back({"row start inside the header", b});
    }
    {
        // A literal run announcing more bytes than the row holds.
        Bytes b = good;
        // Cuts the first row's length from 6 to 3: its run still announces 4 values, but only 2
        // bytes follow the count. The bytes do exist in the file, so the limit tested is the row's
        // own.
        Put32(b, tables + 4 * nrows, 3, true);
        cases.push_back({"literal run past the row", b});
    }
    {
        // A run longer than the image row.
        Bytes b = good;
        // Rows are appended in order, so the last one starts its own length before the end.
        const size_t at = b.size() - rows.back().size();
        b[at] = 0x80 | 20;
        cases.push_back({"run past the image row", b});
    }
    {
        // A row that ends before the image row is full.
        Bytes b = good;
        const size_t at = b.size() - rows.back().size();
        b[at] = 0x80 | 2;
        // The row now closes after 2 of its 4 pixels.
        b[at + 3] = 0;
        cases.push_back({"short row", b});
    }
    {
        SgiSpec s = base;
        s.storage = 0;
        const Bytes v = Verbatim(s);
        cases.push_back({"verbatim data cut off", Bytes(v.begin(), v.end() - 1)});
    }
    {
        // Claims a 65535 x 65535 image with every row sharing one run.
        SgiSpec s;
        s.storage = 1;
        s.x = 65535;
        s.y = 65535;
        s.z = 1;
        // Only the header is written; the tables for 65535 rows alone would take 524280 bytes.
        cases.push_back({"huge image", Header(s)});
    }
    for (const Case& c : cases)
    {
        const wxString path = Write(c.bytes, "bad.rgb");
        wxString err;
        EXPECT_FALSE(ReadSgiRgbImage(path, &err).has_value()) << c.what;
        EXPECT_FALSE(err.empty()) << c.what;
    }
    EXPECT_FALSE(ReadSgiRgbImage("/nonexistent/dir/none.rgb").has_value());
    EXPECT_FALSE(ReadSgiBwImage("/nonexistent/dir/none.bw").has_value());
}

TEST(TextureSize, FloorPowerOfTwo)
{
    // Values below 1 give 1, as a texture side cannot be smaller; others round down, 300 to 256.
    const int cases[][2] = {{-4, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 2}, {100, 64},
                            {300, 256}, {768, 512}, {1024, 1024}, {1025, 1024}};
    for (const auto& c : cases)
        EXPECT_EQ(FloorPowerOfTwo(c[0]), c[1]) << c[0];
}

TEST(TextureSize, PreparedImagesArePowersOfTwoMirroredAndTurned)
{
    // A maxSize of 0 sets no limit. Turning swaps the sides before rounding is judged: 200 x 100
    // becomes 100 x 200, then 64 x 128.
    struct Case
    {
        int w, h;
        bool rotate;
        int maxSize;
        int ew, eh;
    } cases[] = {
        {100, 300, false, 0, 64, 256}, {1024, 768, false, 0, 1024, 512},
        {1, 1, false, 0, 1, 1},        {200, 100, true, 0, 64, 128},
        {4096, 64, false, 1024, 1024, 64},
    };
    for (const Case& c : cases)
    {
        wxImage img(c.w, c.h);
        ASSERT_TRUE(PrepareTextureImage(img, c.rotate, c.maxSize));
        EXPECT_EQ(img.GetWidth(), c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(img.GetHeight(), c.eh) << c.w << "x" << c.h;
    }
    // Top row first in the toolkit, bottom row first for GL.
    wxImage img(2, 2);
    // The other pixels of a new image are black, so the red one shows where the top row went.
    img.SetRGB(0, 0, 255, 0, 0);
    ASSERT_TRUE(PrepareTextureImage(img, false, 0));
    EXPECT_EQ(img.GetRed(0, 1), 255);
    EXPECT_EQ(img.GetRed(0, 0), 0);
    wxImage empty;
    EXPECT_FALSE(PrepareTextureImage(empty, false, 0));
}

TEST_F(SgiFiles, FilesLargerThanTheImageLimitAreRefused)
{
    // Sparse 64 GB files: refused before they are read.
    SgiSpec s;
    s.x = 2;
    s.y = 2;
    s.z = 3;
    for (const char* name : {"huge.rgb", "huge.bw", "huge.png"})
    {
        const wxString path = Write(Verbatim(s), name);
        // Extends a small valid file, so its header and pixels give no other reason to refuse it.
        // The LL suffix is needed because 64 << 30 overflows an int.
        ASSERT_EQ(truncate(path.fn_str(), 64LL << 30), 0);
        wxString err;
        if (wxString(name).EndsWith("png"))
            EXPECT_FALSE(ImageFileSizeAcceptable(path, &err));
        else if (wxString(name).EndsWith("rgb"))
            EXPECT_FALSE(ReadSgiRgbImage(path, &err).has_value());
        else
            EXPECT_FALSE(ReadSgiBwImage(path, &err).has_value());
        // The message is checked as well, since a refusal for some other reason would also return
        // nothing.
        EXPECT_TRUE(err.Contains("is too large")) << err;
        EXPECT_TRUE(err.Contains(path)) << err;
    }
}
