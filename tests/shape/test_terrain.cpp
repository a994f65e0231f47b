// The height-map terrain: heights from images, grid geometry, normals, setters,
// and the image it saves into the model's side folder.
#include "shape_fixture.h"

#include "dvAppGlobals.h"
#include "dyna_system/dyna_world.h"
#include "shape/height_map_terrain.h"
#include "shape/image_check.h"
#include "shape/mesh_log.h"

#include <cmath>
#include <functional>

#include <wx/filefn.h>
#include <wx/image.h>

namespace
{
// A binary PPM whose pixel (x, y) has the grey level grey(x, y).
std::string Ppm(int w, int h, const std::function<int(int, int)>& grey)
{
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.append(3, static_cast<char>(grey(x, y)));
    return s;
}

class TerrainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNM))
            wxImage::AddHandler(new wxPNMHandler);
        m_mapFolder = GetMapFolder();
        SetMapFolder(wxString());
    }
    void TearDown() override { SetMapFolder(m_mapFolder); }

    wxString Image(const std::string& name, int w, int h, const std::function<int(int, int)>& grey)
    {
        const wxString path = dir.File(name);
        WriteBytes(path, Ppm(w, h, grey));
        return path;
    }

    TempFolder dir;
    wxString m_mapFolder;
};
}

TEST_F(TerrainTest, GreyLevelsBecomeNormalisedHeights)
{
    struct Case
    {
        int grey;
        bool invert;
        double height;
    };
    const Case cases[] = {{128, false, 0.0}, {0, false, -128.0 / 255}, {255, false, 127.0 / 255},
                          {0, true, 127.0 / 255}, {255, true, -128.0 / 255}};
    for (const Case& c : cases)
    {
        const wxString path = Image("g.ppm", 4, 4, [&](int, int) { return c.grey; });
        HeightMapTerrain t(path, 4, 4, c.invert, 0.3, 2.0);
        ASSERT_TRUE(t.IsLoaded());
        EXPECT_EQ(t.IsInverted(), c.invert);
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(t.GetHeightValue(col, r), c.height, 1e-12);
        EXPECT_NEAR(t.GetScaledHeight(1, 1), 2.0 * c.height, 1e-12);
        EXPECT_NEAR(t.GetMinHeight(), c.height, 1e-12);
        EXPECT_NEAR(t.GetMaxHeight(), c.height, 1e-12);
    }
    // Rows of the image run along -y: row 0 (black) is the +y edge.
    const wxString ramp = Image("r.ppm", 3, 3, [](int, int y) { return y * 100; });
    HeightMapTerrain t(ramp, 3, 3, false, 1.0, 1.0);
    EXPECT_NEAR(t.GetHeightValue(0, 0), -128.0 / 255, 1e-12);
    EXPECT_NEAR(t.GetHeightValue(2, 2), 72.0 / 255, 1e-12);
    EXPECT_NEAR(t.GetMaxHeight(), 72.0 / 255, 1e-12);
}

TEST_F(TerrainTest, ImageIsRescaledToTheRequestedGrid)
{
    const wxString path = Image("u.ppm", 3, 3, [](int, int) { return 200; });
    HeightMapTerrain t(path, 5, 4, false, 0.5, 1.0);
    ASSERT_TRUE(t.IsLoaded());
    EXPECT_EQ(t.GetGridWidth(), 5);
    EXPECT_EQ(t.GetGridHeight(), 4);
    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR(t.GetHeights()[i], 72.0 / 255, 1e-12);
    double p[3];
    t.GetGridPoint(2, 2, p);
    EXPECT_DOUBLE_EQ(p[0], 0.0);
    EXPECT_DOUBLE_EQ(p[1], 0.0);
    t.GetGridPoint(0, 0, p);
    EXPECT_DOUBLE_EQ(p[0], -1.0);
    EXPECT_DOUBLE_EQ(p[1], 1.0);

    for (int bad : {0, 1, 100000})
    {
        CaptureLog log;
        HeightMapTerrain refused(path, bad, 4, false, 0.5, 1.0);
        EXPECT_FALSE(refused.IsLoaded()) << bad;
    }
    HeightMapTerrain missing(dir.File("none.ppm"), 4, 4, false, 0.5, 1.0);
    EXPECT_FALSE(missing.IsLoaded());
    WriteBytes(dir.File("junk.ppm"), "P6\n99999 99999\n255\nxx");
    CaptureLog log;
    HeightMapTerrain junk(dir.File("junk.ppm"), 4, 4, false, 0.5, 1.0);
    EXPECT_FALSE(junk.IsLoaded());
}

TEST_F(TerrainTest, TriangleAndVertexNormals)
{
    const wxString flat = Image("f.ppm", 2, 2, [](int, int) { return 128; });
    HeightMapTerrain one(flat, 2, 2, false, 1.0, 1.0);
    ASSERT_NE(one.GetTriangleNormals(), nullptr);
    double n[3];
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 2; ++r)
        {
            ASSERT_TRUE(one.GetVertexNormal(c, r, n)) << "a corner takes the triangles it has";
            EXPECT_DOUBLE_EQ(n[2], 1.0);
        }
    EXPECT_FALSE(one.GetVertexNormal(2, 0, n));
    for (int k = 0; k < 6; ++k)
        EXPECT_DOUBLE_EQ(one.GetTriangleNormals()[k], (k % 3 == 2) ? 1.0 : 0.0);

    // Image columns run along +x, image rows along -y. Each triangle normal, taken
    // from the corners in drawing order, points up and leans away from the rise;
    // vertex normals are unit vectors, at the rim too.
    struct Slope
    {
        const char* name;
        std::function<int(int, int)> grey;
        double nx, ny;  // sign of the normal's x and y
    } slopes[] = {
        {"x.ppm", [](int x, int) { return 40 * x; }, -1, 0},
        {"r.ppm", [](int, int y) { return 40 * y; }, 0, +1},  // rising along the rows: towards -y
    };
    for (const Slope& sl : slopes)
    {
        HeightMapTerrain hill(Image(sl.name, 6, 6, sl.grey), 6, 6, false, 1.0, 1.0);
        const double* t = hill.GetTriangleNormals();
        for (int k = 0; k < 2 * 5 * 5; ++k)
        {
            EXPECT_GT(t[3 * k + 2], 0.0) << sl.name << " triangle " << k;
            EXPECT_EQ(t[3 * k] < -1e-12 ? -1 : t[3 * k] > 1e-12 ? 1 : 0, sl.nx) << sl.name;
            EXPECT_EQ(t[3 * k + 1] < -1e-12 ? -1 : t[3 * k + 1] > 1e-12 ? 1 : 0, sl.ny) << sl.name;
        }
        for (int c : {0, 2, 5})
            for (int r : {0, 3, 5})
            {
                ASSERT_TRUE(hill.GetVertexNormal(c, r, n)) << sl.name << " " << c << "," << r;
                EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-12);
                EXPECT_GT(n[2], 0.0);
            }
    }

    double zero[3] = {0, 0, 0};
    terrain::NormalizeVector3(zero);
    EXPECT_EQ(zero[0], 1.0);
}

TEST_F(TerrainTest, AccessorsIgnoreWhatTheyMust)
{
    const wxString path = Image("a.ppm", 4, 4, [](int, int) { return 10; });
    HeightMapTerrain t(path, 4, 4, false, 0.3, 0.1);
    double out = 42.0;
    for (const auto& at : {std::make_pair(-1, 0), std::make_pair(0, -1), std::make_pair(4, 0), std::make_pair(0, 4)})
    {
        t.GetHeightAt(at.first, at.second, out);
        EXPECT_EQ(out, 42.0);
    }
    t.SetScaleXY(0.0);
    t.SetScaleH(-1.0);
    EXPECT_DOUBLE_EQ(t.GetScaleXY(), 0.3);
    EXPECT_DOUBLE_EQ(t.GetScaleH(), 0.1);
    EXPECT_FALSE(t.IsCollide());
    EXPECT_TRUE(t.IsVisible());
    EXPECT_DOUBLE_EQ(t.GetMaterial()->GetDensity(), 1100.0);
    EXPECT_FLOAT_EQ(t.GetColor()->g, 0.4f);

    const wxString texture = Image("wood.ppm", 2, 2, [](int, int) { return 90; });
    EXPECT_FALSE(t.SetTextureFile(dir.File("none.ppm")));
    EXPECT_FALSE(t.SetTextureFile(texture)) << "a new texture";
    EXPECT_TRUE(t.SetTextureFile(texture)) << "the same texture again";
    EXPECT_EQ(t.GetTextureFileName(), texture);
    EXPECT_TRUE(t.RemoveTexture());
    EXPECT_TRUE(t.GetTextureFileName().empty());
}

TEST_F(TerrainTest, MapFolderCopyAndSideFolderSave)
{
    const wxString maps = dir.SubFolder("maps");
    SetMapFolder(maps);
    const wxString path = Image("hm.ppm", 4, 4, [](int x, int) { return 60 * x; });
    {
        HeightMapTerrain t(path, 4, 4, true, 0.3, 0.1);
        EXPECT_EQ(t.GetFileName(), maps + "/hm.ppm") << "the map folder keeps a copy";
    }
    // A different file of the same name in the map folder is never replaced.
    const std::string kept = ReadBytes(maps + "/hm.ppm");
    const wxString other = dir.SubFolder("other") + "/hm.ppm";
    WriteBytes(other, Ppm(4, 4, [](int, int) { return 1; }));
    HeightMapTerrain second(other, 4, 4, true, 0.3, 0.1);
    EXPECT_EQ(second.GetFileName(), other);
    EXPECT_EQ(ReadBytes(maps + "/hm.ppm"), kept);

    // Saving an inverted terrain writes the grey image as it was read, twice alike.
    HeightMapTerrain t(path, 4, 4, true, 0.3, 0.1);
    const wxString side = dir.SubFolder("model.dir");
    const wxString texture = Image("wood.ppm", 2, 2, [](int, int) { return 90; });
    t.SetTextureFile(texture);
    dynamic_world::SetModelFolder(side);
    t.SaveImage();
    const std::string first = ReadBytes(side + "/hm.ppm");
    t.SaveImage();
    dynamic_world::SetModelFolder(wxString());
    EXPECT_EQ(ReadBytes(side + "/hm.ppm"), first);
    EXPECT_EQ(first, Ppm(4, 4, [](int x, int) { return 60 * x; }));
    EXPECT_TRUE(wxFileExists(side + "/wood.ppm"));
    EXPECT_NEAR(t.GetHeightValue(0, 0), 127.0 / 255, 1e-12) << "still inverted in memory";

    // A different texture of the same name in the model folder is kept; the
    // terrain's copy takes a name of its own, which the model records.
    const std::string differentWood = Ppm(2, 2, [](int, int) { return 10; });
    WriteBytes(side + "/wood.ppm", differentWood);
    dynamic_world::SetModelFolder(side);
    t.SaveImage();
    dynamic_world::SetModelFolder(wxString());
    EXPECT_EQ(ReadBytes(side + "/wood.ppm"), differentWood);
    EXPECT_EQ(t.GetTextureFileName(), side + "/wood_1.ppm");
    EXPECT_EQ(ReadBytes(side + "/wood_1.ppm"), ReadBytes(texture));
}

// PGM and PPM read as the format allows: a header on one line or many, any white
// space and comments between its numbers, one- and two-byte samples, text samples.
// A raster that is cut short or a sample above the maximum is refused by name.
TEST_F(TerrainTest, GreyAndColourMapsAreReadAsTheFormatAllows)
{
    const int grey[9] = {0, 100, 200, 255, 128, 64, 32, 16, 8};
    auto raster = [&](int scale, bool twoBytes, bool colour) {
        std::string s;
        for (int g : grey)
            for (int k = 0; k < (colour ? 3 : 1); ++k)
            {
                const int v = g * scale;
                if (twoBytes)
                    s.push_back(static_cast<char>(v >> 8));
                s.push_back(static_cast<char>(v & 0xFF));
            }
        return s;
    };
    std::string text = "P2 3 3 255";
    for (int g : grey)
        text += " " + std::to_string(g);
    const struct
    {
        const char* what;
        std::string bytes;
    } good[] = {
        {"one line", "P5 3 3 255\n" + raster(1, false, false)},
        {"comments and lines", "P5\n# made by hand\n3 3 # size\n255\n" + raster(1, false, false)},
        {"tabs and carriage returns", "P5\t3\r\n3 255 " + raster(1, false, false)},
        {"two-byte samples", "P5 3 3 510\n" + raster(2, true, false)},
        {"colour on one line", "P6 3 3 255\n" + raster(1, false, true)},
        {"text samples", text},
    };
    for (const auto& c : good)
    {
        SCOPED_TRACE(c.what);
        const wxString path = dir.File("h.pgm");
        WriteBytes(path, c.bytes);
        HeightMapTerrain t(path, 3, 3, false, 1.0, 1.0);
        ASSERT_TRUE(t.IsLoaded());
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                EXPECT_NEAR(t.GetHeightValue(col, r), (grey[3 * r + col] - 128) / 255.0, 1e-12) << r << col;
    }
    const struct
    {
        const char* what;
        std::string bytes;
        const char* reason;
    } bad[] = {
        {"cut short", "P5 3 3 255\n" + raster(1, false, false).substr(0, 8), "is cut short"},
        {"sample above the maximum", "P2 3 3 255 0 0 0 0 300 0 0 0 0", "above the maximum value"},
        {"maximum of 0", "P5 3 3 0\n" + raster(1, false, false), "no maximum sample value"},
    };
    for (const auto& c : bad)
    {
        SCOPED_TRACE(c.what);
        const wxString path = dir.File("bad.pgm");
        WriteBytes(path, c.bytes);
        CaptureLog log;
        HeightMapTerrain t(path, 3, 3, false, 1.0, 1.0);
        EXPECT_FALSE(t.IsLoaded());
        EXPECT_TRUE(log.Has("Invalid image file " + path + ": ")) << log.All();
        EXPECT_TRUE(log.Has(c.reason)) << log.All();
    }
}

// Headers that announce more pixels than the bound are refused as too large, naming
// the file, in every format the toolkit reads; the same headers at a small size pass.
namespace
{
std::string le(unsigned long long v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}
std::string be(unsigned long long v, int n)
{
    std::string s;
    for (int i = n - 1; i >= 0; --i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}
} // namespace

TEST_F(TerrainTest, ImageHeadersOfEveryFormatBeyondThePixelBoundAreTooLarge)
{
    const struct
    {
        const char* file;
        std::function<std::string(unsigned)> header;
    } formats[] = {
        {"i.bmp", [&](unsigned n) { return "BM" + std::string(12, '\0') + le(40, 4) + le(n, 4) + le(n, 4) + le(1, 2) + le(24, 2); }},
        {"i.gif", [&](unsigned n) { return "GIF89a" + le(n, 2) + le(n, 2) + std::string(3, '\0'); }},
        {"i.jpg",
         [&](unsigned n) {
             // A comment segment first: the frame header is found by the segment lengths.
             return std::string("\xFF\xD8\xFF\xFE", 4) + be(6, 2) + "abcd" + std::string("\xFF\xC0", 2) + be(17, 2) +
                    std::string(1, 8) + be(n, 2) + be(n, 2) + std::string(1, 3) + std::string(9, '\0');
         }},
        {"i.tif",
         [&](unsigned n) {
             return "II" + le(42, 2) + le(8, 4) + le(2, 2) + le(256, 2) + le(4, 2) + le(1, 4) + le(n, 4) + le(257, 2) +
                    le(3, 2) + le(1, 4) + le(n, 2) + le(0, 2);
         }},
        {"m.tif",
         [&](unsigned n) {
             return "MM" + be(42, 2) + be(8, 4) + be(2, 2) + be(256, 2) + be(3, 2) + be(1, 4) + be(n, 2) + be(0, 2) +
                    be(257, 2) + be(4, 2) + be(1, 4) + be(n, 4);
         }},
        {"i.tga", [&](unsigned n) { return le(0, 2) + le(2, 1) + std::string(9, '\0') + le(n, 2) + le(n, 2) + le(24, 1) + le(0, 1); }},
    };
    for (const auto& f : formats)
    {
        SCOPED_TRACE(f.file);
        const wxString path = dir.File(f.file);
        WriteBytes(path, f.header(60000) + std::string(64, '\0'));
        wxString why;
        EXPECT_FALSE(ImageFileSizeAcceptable(path, &why));
        EXPECT_TRUE(why.Contains("image 60000x60000 is too large")) << why;
        EXPECT_TRUE(why.Contains(path)) << why;
        {
            CaptureLog log;
            HeightMapTerrain t(path, 4, 4, false, 1.0, 1.0);
            EXPECT_FALSE(t.IsLoaded());
            EXPECT_TRUE(log.Has("is too large")) << log.All();
        }
        WriteBytes(path, f.header(16) + std::string(64, '\0'));
        EXPECT_TRUE(ImageFileSizeAcceptable(path, &why)) << why;
    }
}

// A size declared past the file's first 64 KB, or by a part of the file other than
// its first header, is found and refused as well; the same files with a small size pass.
TEST_F(TerrainTest, ImageSizesDeclaredLateInTheFileAreFound)
{
    const std::string filler(70000, 'x');
    const auto jpegFrame = [](unsigned n) {
        return std::string("\xFF\xC0", 2) + be(17, 2) + std::string(1, 8) + be(n, 2) + be(n, 2) + std::string(1, 3) +
               std::string(9, '\0');
    };
    const auto tiffDirectory = [](unsigned n, unsigned next) {
        return le(2, 2) + le(256, 2) + le(4, 2) + le(1, 4) + le(n, 4) + le(257, 2) + le(4, 2) + le(1, 4) + le(n, 4) +
               le(next, 4);
    };
    const auto gifFrame = [](unsigned n) {
        return std::string(1, 0x2C) + le(0, 2) + le(0, 2) + le(n, 2) + le(n, 2) + std::string(1, 0) +
               std::string(1, 2) + std::string(1, 0);
    };
    const struct
    {
        const char* file;
        std::function<std::string(unsigned)> bytes;
    } cases[] = {
        // 70 KB of APP1 data (split in segments of at most 64 KB) before the frame header.
        {"late.jpg",
         [&](unsigned n) {
             return std::string("\xFF\xD8\xFF\xE1", 4) + be(60002, 2) + filler.substr(0, 60000) +
                    std::string("\xFF\xE1", 2) + be(10002, 2) + filler.substr(0, 10000) + jpegFrame(n);
         }},
        // The first directory past 64 KB.
        {"late.tif", [&](unsigned n) { return "II" + le(42, 2) + le(70008, 4) + filler + tiffDirectory(n, 0); }},
        // A small first directory, a large second one.
        {"second.tif",
         [&](unsigned n) { return "II" + le(42, 2) + le(8, 4) + tiffDirectory(16, 38) + tiffDirectory(n, 0); }},
        {"big.tif",
         [&](unsigned n) {
             return "II" + le(43, 2) + le(8, 2) + le(0, 2) + le(70016, 8) + filler + le(2, 8) + le(256, 2) +
                    le(16, 2) + le(1, 8) + le(n, 8) + le(257, 2) + le(16, 2) + le(1, 8) + le(n, 8) + le(0, 8);
         }},
        // A 16x16 screen whose frame, after 70 KB of comment blocks, is larger.
        {"frame.gif",
         [&](unsigned n) {
             std::string comments = std::string("\x21\xFE", 2);
             for (int i = 0; i < 280; ++i)
                 comments += std::string(1, static_cast<char>(250)) + filler.substr(0, 250);
             comments += std::string(1, 0);
             return "GIF89a" + le(16, 2) + le(16, 2) + std::string(3, '\0') + comments + gifFrame(n) + ";";
         }},
        // An icon whose image, past 64 KB, is larger than its directory entry says.
        {"late.ico",
         [&](unsigned n) {
             return le(0, 2) + le(1, 2) + le(1, 2) + std::string(1, 16) + std::string(1, 16) + std::string(2, '\0') +
                    le(1, 2) + le(32, 2) + le(40, 4) + le(70022, 4) + filler + le(40, 4) + le(n, 4) + le(2 * n, 4) +
                    le(1, 2) + le(32, 2) + std::string(24, '\0');
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const wxString path = dir.File(c.file);
        WriteBytes(path, c.bytes(20000));
        wxString why;
        EXPECT_FALSE(ImageFileSizeAcceptable(path, &why));
        EXPECT_TRUE(why.Contains("image 20000x20000 is too large")) << why;
        EXPECT_TRUE(why.Contains(path)) << why;
        WriteBytes(path, c.bytes(16));
        EXPECT_TRUE(ImageFileSizeAcceptable(path, &why)) << why;
    }
    // Frames each within the bound but together beyond it.
    std::string frames = "GIF89a" + le(8000, 2) + le(8000, 2) + std::string(3, '\0');
    for (int i = 0; i < 2; ++i)
        frames += gifFrame(8000);
    const wxString path = dir.File("frames.gif");
    WriteBytes(path, frames + ";");
    wxString why;
    EXPECT_FALSE(ImageFileSizeAcceptable(path, &why));
    EXPECT_TRUE(why.Contains("pixels in all are too large")) << why;
}

// Files whose decoders trust their own counts never reach them, whatever their name:
// the kind is the bytes'. The height map and the texture path read through the same
// checked loader; a grey map with a million comment lines is read by our own reader.
TEST_F(TerrainTest, ImagesAreReadByTheirBytesAndUncheckedKindsAreRefused)
{
    static const bool registered = [] {
        // Every kind, as the program registers them.
        wxImage::CleanUpHandlers();
        wxImage::InitStandardHandlers();
        wxInitAllImageHandlers();
        return true;
    }();
    (void)registered;
    const std::string iff = "FORM" + be(4 + 28 + 16, 4) + "ILBM" + "BMHD" + be(20, 4) + be(65535, 2) + be(65535, 2) +
                            be(0, 4) + std::string(1, 24) + std::string(1, 0) + std::string(1, 1) +
                            std::string(1, 0) + be(0, 2) + std::string(2, 1) + be(65535, 2) + be(65535, 2) +
                            "BODY" + be(8, 4) + std::string("\x7f\x7f\x7f\x7f\x80\x80\x80\x80", 8);
    const std::string ani = "RIFF" + le(4 + 8 + 36, 4) + "ACON" + "anih" + le(36, 4) + le(36, 4) +
                            le(1000000000, 4) + le(1000000000, 4) + std::string(16, '\0') + le(1, 4) + le(1, 4);
    const std::string xpm = "/* XPM */\nstatic char* x[] = {\"1 1 1 1\", \"a c #000000\", \"a\"};\n";
    const std::string pcx = std::string(1, 10) + std::string(1, 5) + std::string(1, 1) + std::string(1, 8) + le(0, 2) +
                            le(0, 2) + le(3, 2) + le(3, 2) + std::string(116, '\0');
    const std::string pbm = "P1\n2 2\n0 1\n1 0\n";
    const struct
    {
        const char* kind;
        std::string bytes;
        const char* reason;
    } refused[] = {{"IFF", iff, "IFF images are not read"},  {"ANI", ani, "ANI images are not read"},
                   {"XPM", xpm, "XPM images are not read"},  {"PCX", pcx, "PCX images are not read"},
                   {"PBM", pbm, "PBM/PAM images are not read"}, {"text", "not an image", "Not an image file"}};
    for (const auto& c : refused)
        for (const char* ext : {"iff", "ani", "bmp", "jpg", "png"})
        {
            SCOPED_TRACE(std::string(c.kind) + " named ." + ext);
            const wxString path = dir.File(wxString("hostile.") + ext);
            WriteBytes(path, c.bytes);
            wxImage image;
            wxString why;
            EXPECT_FALSE(LoadImageChecked(path, image, &why));
            EXPECT_TRUE(why.Contains(c.reason)) << why;
            EXPECT_TRUE(why.Contains(path)) << why;
            CaptureLog log;
            MeshErrorCapture capture(true);
            HeightMapTerrain t(path, 4, 4, false, 1.0, 1.0);
            EXPECT_FALSE(t.IsLoaded());
            EXPECT_TRUE(capture.Text().Contains(c.reason)) << capture.Text();
        }

    // Readable kinds under any name are read as what they are.
    wxImage png(3, 2);
    png.SetRGB(0, 0, 10, 20, 30);
    const wxString pngPath = dir.File("real.png");
    ASSERT_TRUE(png.SaveFile(pngPath, wxBITMAP_TYPE_PNG));
    const wxString disguised = dir.File("looks.iff");
    ASSERT_TRUE(wxCopyFile(pngPath, disguised));
    wxImage read;
    wxString why;
    ASSERT_TRUE(LoadImageChecked(disguised, read, &why)) << why;
    EXPECT_EQ(read.GetWidth(), 3);
    EXPECT_EQ(read.GetRed(0, 0), 10);

    std::string comments = "P5\n";
    for (int i = 0; i < 1000000; ++i)
        comments += "#c\n";
    comments += "2 2\n255\n" + std::string("\x10\x20\x30\x40", 4);
    const wxString pgm = dir.File("comments.bmp");
    WriteBytes(pgm, comments);
    ASSERT_TRUE(LoadImageChecked(pgm, read, &why)) << why;
    EXPECT_EQ(read.GetWidth(), 2);
    EXPECT_EQ(read.GetRed(1, 1), 0x40);
    HeightMapTerrain t(pgm, 2, 2, false, 1.0, 1.0);
    EXPECT_TRUE(t.IsLoaded());
}
