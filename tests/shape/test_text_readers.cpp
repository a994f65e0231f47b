// STL (binary and ASCII), TVP, SHL and OBJ files, good and malformed.
#include "shape_fixture.h"

#include "../math/locale_guard.h"
#include "shape/shape_readers.h"

#include <memory>
#include <vector>
#include <zlib.h>

#include <unistd.h>

namespace
{
// A binary STL of `count` announced triangles with `present` records, padded to `size` bytes when given.
std::string BinaryStl(uint32_t count, uint32_t present, const char* header = "binary")
{
    // The layout is an 80-byte header, the 32-bit count at offset 80, then 50 bytes per record:
    // twelve floats and a 16-bit word. BinaryStl(2, 2) is thus 84 + 2 * 50 = 184 bytes. The count
    // is written as passed, so it may disagree with the records that follow.
    std::string s(80, ' ');
    // The terminating NUL is not copied, so blanks fill the rest. The text must not exceed 80
    // characters, or the copy would run past the string.
    std::memcpy(&s[0], header, std::strlen(header));
    U32(s, count);
    for (uint32_t t = 0; t < present; ++t)
    {
        // A wrong normal in the file: it is replaced by one of the vertices.
        F32(s, 1.0f);
        F32(s, 0.0f);
        F32(s, 0.0f);
        // Triangle t has corners (t, 0, 0), (t+1, 0, 0) and (t, 1, 0). They run counter-clockwise
        // in the plane z = 0, so the normal computed from them is (0, 0, 1), unlike the (1, 0, 0)
        // stored in the record.
        const float base = static_cast<float>(t);
        const float v[9] = {base, 0, 0, base + 1, 0, 0, base, 1, 0};
        for (float f : v)
            F32(s, f);
        U16(s, 0);
    }
    return s;
}

// The two facets share the corners (1, 0, 0) and (0, 1, 0), which makes four distinct points in
// six vertex lines. A reader that merged equal points would therefore be noticed by a vertex count
// other than 6.
const char* kAsciiStl =
    "solid part\n"
    "  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n      vertex 1 0 0\n      vertex 0 1 0\n"
    "    endloop\n  endfacet\n"
    "  facet normal 0 0 1\n    outer loop\n      vertex 1 0 0\n      vertex 1 1 0.5\n      vertex 0 1 0\n"
    "    endloop\n  endfacet\n"
    "endsolid part\n";
}

TEST(StlReader, BinaryCountMustFitTheFile)
{
    TempFolder dir;
    struct Case
    {
        std::string bytes;
        bool ok;
        const char* warned;  // the warning of a file read, naming the file
    };
    std::string padded = BinaryStl(2, 2);
    padded += "trailing bytes";
    // Room is counted in whole 50-byte records after byte 84. The padded file has 14 spare bytes,
    // less than a record. With count 1 and 12 records, 550 bytes are left over, which is the 11 of
    // the warning. At 183 bytes, 99 remain after the header, so the second announced triangle does
    // not fit.
    const Case cases[] = {
        {BinaryStl(2, 2), true, nullptr},                      // 184 bytes
        {padded, true, nullptr},                               // longer by less than a record is fine
        {BinaryStl(1, 12), true, "offset 80: triangle count 1 leaves 11 more whole triangle records unread"},
        {BinaryStl(2, 2).substr(0, 183), false, nullptr},      // room for 1 only
        {BinaryStl(0, 0), false, nullptr},                     // count 0
        {BinaryStl(0xFFFFFFFFu, 1), false, nullptr},           // a count no file holds
        {BinaryStl(1, 1, "solid but binary"), true, nullptr},  // many exporters write such headers
    };
    for (const Case& c : cases)
    {
        const wxString path = dir.File("part.stl");
        WriteBytes(path, c.bytes);
        CaptureLog log;
        shapeSTL mesh;
        EXPECT_EQ(mesh.Load(path), c.ok) << c.bytes.size();
        EXPECT_EQ(mesh.is_loaded(), c.ok);
        if (!c.ok)
        {
            EXPECT_TRUE(log.Has(path)) << "the error names the file: " << log.All();
        }
        // A file accepted with whole records left over must warn with the exact text, path
        // included. A file accepted without such a remainder must leave the log empty, so a
        // needless warning fails the test too.
        if (c.warned)
            EXPECT_TRUE(log.Has("Binary STL file " + path + ": " + c.warned)) << log.All();
        else if (c.ok)
            EXPECT_TRUE(log.messages.empty()) << log.All();
    }
}

TEST(StlReader, FormIsDecidedBySizeAndContentNotTheFirstWord)
{
    TempFolder dir;
    const wxString path = dir.File("exported.stl");
    // Exporters write "solid <name>" into the binary header, padded with blanks or NULs.
    std::string header = BinaryStl(12, 12, "solid cube exported by a CAD program");
    WriteBytes(path, header);
    EXPECT_FALSE(shapeSTL::is_ascii(path));
    shapeSTL mesh;
    ASSERT_TRUE(mesh.Load(path));
    // The header begins with "solid", so a reader that trusted the first word would look for facet
    // text here. Twelve faces and 12 * 3 = 36 vertices show that the records were read as binary.
    EXPECT_EQ(mesh.get_face_count(), 12);
    EXPECT_EQ(mesh.get_vertex_count(), 36);

    std::string nulPadded = BinaryStl(3, 3, "solid");
    // Bytes 5 to 79 become NUL, right after the word "solid". The fill must stop at 80, because
    // the triangle count starts there.
    std::fill(nulPadded.begin() + 5, nulPadded.begin() + 80, '\0');
    WriteBytes(path, nulPadded);
    shapeSTL padded;
    ASSERT_TRUE(padded.Load(path));
    EXPECT_EQ(padded.get_face_count(), 3);

    // A text file stays ASCII, whatever its size.
    WriteBytes(path, kAsciiStl);
    EXPECT_TRUE(shapeSTL::is_ascii(path));
    shapeSTL text;
    ASSERT_TRUE(text.Load(path));
    EXPECT_EQ(text.get_face_count(), 2);
}

TEST(StlReader, BinaryTrianglesAreUnsharedWithNormalsFromTheVertices)
{
    TempFolder dir;
    const wxString path = dir.File("ten.stl");
    WriteBytes(path, BinaryStl(10, 10));
    shapeSTL mesh;
    ASSERT_TRUE(mesh.Load(path));
    EXPECT_EQ(mesh.get_vertex_count(), 30);
    EXPECT_EQ(mesh.get_face_count(), 10);
    EXPECT_EQ(mesh.get_type_name(), "stl");
    EXPECT_EQ(mesh.get_file_name(), path);
    for (int f = 0; f < 10; ++f)
    {
        // There is one normal of three floats per face. The x value tells the two sources apart: 1
        // would be the normal stored in the file, 0 is the one computed from the corners.
        EXPECT_FLOAT_EQ(mesh.get_face_normals()[f * 3 + 0], 0.0f);
        EXPECT_FLOAT_EQ(mesh.get_face_normals()[f * 3 + 2], 1.0f);
    }
}

TEST(StlReader, AsciiRecognitionAndErrors)
{
    TempFolder dir;
    const wxString path = dir.File("a.stl");
    // Blanks, tabs and line ends before the first word must neither hide the ASCII form nor upset
    // the parse.
    WriteBytes(path, std::string(" \t\r\n") + kAsciiStl);
    EXPECT_TRUE(shapeSTL::is_ascii(path));
    shapeSTL mesh;
    ASSERT_TRUE(mesh.Load(path));
    EXPECT_EQ(mesh.get_face_count(), 2);
    EXPECT_EQ(mesh.get_vertex_count(), 6);

    std::string capitals = kAsciiStl;
    // Recognition is case-sensitive: the same text starting with "SOLID" is not taken for ASCII.
    capitals.replace(0, 5, "SOLID");
    WriteBytes(path, capitals);
    EXPECT_FALSE(shapeSTL::is_ascii(path));

    struct Bad
    {
        const char* text;
        const char* where;
    };
    const Bad bad[] = {
        {"solid x\n facet normal 0 0 1\n outer loop\n vertex 0 0 0\n vertex 1 0\n", "line 6"},
        {"solid x\n facet normal 0 0 1\n outer loop\n vertex 0 0 0\n vertex 1 0 0\n vertex 0 1 0\n"
         " vertex 1 1 1\n endloop\n endfacet\nendsolid\n",
         "line 7"},
        {"solid x\nendsolid x\n", "no facet"},
    };
    for (const Bad& b : bad)
    {
        WriteBytes(path, b.text);
        CaptureLog log;
        shapeSTL broken;
        EXPECT_FALSE(broken.Load(path)) << b.text;
        EXPECT_TRUE(log.Has(b.where)) << log.All();
        EXPECT_TRUE(log.Has(path));
    }
}

TEST(TvpReader, HeaderFacesAndIndices)
{
    TempFolder dir;
    const wxString path = dir.File("m.tvp");
    // Header in capitals; one face of five indices is kept as its first four.
    WriteBytes(path, "#VERTEX AND TRIANGLE/QUAD TEXT FILE\n5 2\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0.5 0.5 1\n"
                     "3 0 1 4\n5 0 1 2 3 4\n");
    shapeTVP mesh;
    ASSERT_TRUE(mesh.Load(path));
    // The triangle plus the quad split in two.
    EXPECT_EQ(mesh.get_face_count(), 3);
    EXPECT_EQ(mesh.get_type_name(), "tvp");

    struct Bad
    {
        const char* text;
        const char* message;
    };
    // In order: a blank after the header line, index 3 where three vertices allow 0 to 2, and a
    // five-index face whose first four are valid. The 9 in that face would be dropped, yet it is
    // still checked. Then come a negative count, a count far beyond what the text can hold, and no
    // vertices at all.
    const Bad bad[] = {
        {"#vertex and triangle/quad text file \n3 1\n0 0 0 1 0 0 0 1 0\n3 0 1 2\n",
         "This file is not a vertex and polygon text file."},
        {"#vertex and triangle/quad text file\n3 1\n0 0 0 1 0 0 0 1 0\n3 0 1 3\n", "Face id error"},
        {"#vertex and triangle/quad text file\n3 1\n0 0 0 1 0 0 0 1 0\n5 0 1 2 0 9\n", "Face id error"},
        {"#vertex and triangle/quad text file\n-1 1\n0 0 0\n3 0 0 0\n", "larger than the data"},
        {"#vertex and triangle/quad text file\n90000000 1\n0 0 0\n3 0 0 0\n", "larger than the data"},
        {"#vertex and triangle/quad text file\n0 1\n", ""},
    };
    for (const Bad& b : bad)
    {
        WriteBytes(path, b.text);
        CaptureLog log;
        shapeTVP broken;
        EXPECT_FALSE(broken.Load(path)) << b.text;
        EXPECT_FALSE(broken.is_loaded());
        // An empty message means that just the refusal is checked, not its wording or the path in
        // the log.
        if (*b.message)
        {
            EXPECT_TRUE(log.Has(b.message)) << b.text << log.All();
            EXPECT_TRUE(log.Has(path));
        }
    }
    CaptureLog log;
    const std::string text = "#vertex and triangle/quad text file\n3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n";
    WriteBytes(path, text);
    shapeTVP line;
    EXPECT_FALSE(line.Load(path));
    EXPECT_TRUE(log.Has("line 6")) << log.All();

    // The capture of standard output must be closed by GetCapturedStdout, which also returns the
    // text. The log opened above is still capturing, so the same failed load is checked on both
    // channels.
    testing::internal::CaptureStdout();
    shapeTVP missing;
    EXPECT_FALSE(missing.Load(dir.File("none.tvp")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "reported through the log only";
    EXPECT_TRUE(log.Has("Unable to find " + dir.File("none.tvp"))) << log.All();
}

TEST(ShlReader, ScaleOneBasedFacesAndIgnoredNormals)
{
    TempFolder dir;
    const wxString path = dir.File("m.shl");
    // The second line gives 3 vertices, 1 face, 3 normals and the scale 2. The extents 1 and 3
    // thus become 2 and 6. The three lines of nines are the normals, and the load must succeed in
    // spite of them.
    WriteBytes(path, "Version: 2\n3 1 3 2\n0 0 0\n1 0 0\n0 3 0\n3 1 2 3\n9 9 9\n9 9 9\n9 9 9\n");
    shapeSHL mesh;
    // The ratio is released so that x and y can take separate sizes. A reader that ignored the
    // scale of 2 would end with factors other than 1. The mesh is flat, so the z factor is left
    // unchecked.
    mesh.set_keep_ratio(false);
    mesh.set_size(2.0f, 6.0f, 1.0f);  // the doubled extents: nothing is rescaled
    ASSERT_TRUE(mesh.Load(path));
    float scale[3];
    mesh.get_scale(scale);
    EXPECT_FLOAT_EQ(scale[0], 1.0f);
    EXPECT_FLOAT_EQ(scale[1], 1.0f);
    EXPECT_EQ(mesh.get_faces()[1], 0) << "vertex number 1 is the first vertex";
    EXPECT_EQ(mesh.get_type_name(), "shl");

    // The refused texts are another version number, a face count of 0, and vertex number 4 where
    // numbering from 1 allows 1 to 3.
    for (const char* text : {"Version: 3\n3 1 0 1\n0 0 0 1 0 0 0 1 0\n3 1 2 3\n", "Version: 2\n3 1 0 0\n0 0 0\n",
                             "Version: 2\n3 1 0 1\n0 0 0 1 0 0 0 1 0\n3 1 2 4\n"})
    {
        WriteBytes(path, text);
        CaptureLog log;
        shapeSHL broken;
        EXPECT_FALSE(broken.Load(path)) << text;
    }
}

TEST(TextReaders, GzipInAnyLetterCase)
{
    TempFolder dir;
    const std::string tvp = "#vertex and triangle/quad text file\n3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    const std::string shl = "Version: 2\n3 1 0 1\n0 0 0\n1 0 0\n0 1 0\n3 1 2 3\n";
    WriteGzip(dir.File("a.tvp.gz"), tvp);
    WriteGzip(dir.File("b.shl.GZ"), shl);
    WriteGzip(dir.File("c.tvp.Gz"), tvp);
    shapeTVP a, c;
    shapeSHL b;
    EXPECT_TRUE(a.Load(dir.File("a.tvp.gz")));
    EXPECT_TRUE(b.Load(dir.File("b.shl.GZ")));
    EXPECT_TRUE(c.Load(dir.File("c.tvp.Gz")));
    EXPECT_EQ(a.get_vertex_count(), 3);

    // zlib data in a ".gz" file is inflated as gzip data is.
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(tvp.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    ASSERT_EQ(compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(tvp.data()),
                        static_cast<uLong>(tvp.size()), 9),
              Z_OK);
    // The length is passed explicitly because compressed data may contain NUL bytes, at which a
    // plain C string would end.
    WriteBytes(dir.File("z.tvp.gz"), std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
    shapeTVP z;
    EXPECT_TRUE(z.Load(dir.File("z.tvp.gz")));
    EXPECT_EQ(z.get_vertex_count(), 3);
    // ... and zlib data cut short is refused as such.
    WriteBytes(dir.File("zcut.tvp.gz"), std::string(reinterpret_cast<const char*>(packed.data()), packedSize / 2));
    {
        CaptureLog log;
        shapeTVP cut;
        EXPECT_FALSE(cut.Load(dir.File("zcut.tvp.gz")));
        EXPECT_TRUE(log.Has("is not a whole gzip file")) << log.All();
    }

    // A gzip file that is not whole gives no mesh and an error that names the file
    // and says so, not one about the text: a stream cut short, an extra field or a
    // name running past the end of the file.
    const std::string gz = ReadBytes(dir.File("a.tvp.gz"));
    // These are the two gzip magic bytes and the deflate method. The flag byte is added per case:
    // 0x04 announces an extra field, 0x08 a file name.
    const std::string head = "\x1f\x8b\x08";
    // The explicit lengths keep the NUL bytes, which would otherwise end each literal at once.
    // With the flag byte before them, the six bytes complete the fixed ten-byte gzip header.
    const std::string rest = std::string("\0\0\0\0", 4) + std::string("\0\x03", 2);
    const struct
    {
        const char* what;
        std::string bytes;
    } broken[] = {
        {"cut short", gz.substr(0, gz.size() / 2)},
        {"cut before its trailer", gz.substr(0, gz.size() - 4)},
        {"extra field past the end", head + "\x04" + rest + "\xff\xff" + "abc"},
        {"name without its end", head + "\x08" + rest + "part.tvp"},
    };
    for (const auto& b : broken)
    {
        SCOPED_TRACE(b.what);
        const wxString path = dir.File("d.tvp.gz");
        WriteBytes(path, b.bytes);
        CaptureLog log;
        shapeTVP d;
        EXPECT_FALSE(d.Load(path));
        EXPECT_TRUE(log.Has("Mesh file \"" + path + "\" is not a whole gzip file")) << log.All();
        // The damage must be found before the text is parsed. Otherwise partly inflated or empty
        // text would be blamed for a bad header line.
        EXPECT_FALSE(log.Has("not a vertex and polygon text file")) << log.All();
    }
}

TEST(TextReaders, NumbersIgnoreTheLocale)
{
    TempFolder dir;
    // The locale has to be in force before the files are read. Under it, a locale-bound number
    // parser would stop at the point in 1.5 and read 1.
    ScopedLocale comma(CommaLocaleName());
    if (!comma.ok())
        GTEST_SKIP() << "no comma locale";
    const wxString path = dir.File("m.tvp");
    // One coordinate uses a point and another a comma. The sizes set below equal the extents 1.5
    // and 0.75, so a factor of 1 on both axes is expected when both spellings are read as
    // decimals.
    WriteBytes(path, "#vertex and triangle/quad text file\n3 1\n0 0 0\n1.5 0 0\n0 0,75 0\n3 0 1 2\n");
    shapeTVP mesh;
    mesh.set_keep_ratio(false);
    mesh.set_size(1.5f, 0.75f, 1.0f);
    ASSERT_TRUE(mesh.Load(path));
    float scale[3];
    mesh.get_scale(scale);
    EXPECT_FLOAT_EQ(scale[0], 1.0f);
    EXPECT_FLOAT_EQ(scale[1], 1.0f);

    const wxString obj = dir.File("m.obj");
    WriteBytes(obj, "v 0 0 0\nv 1.5 0 0\nv 0 0.75 0\nf 1 2 3\n");
    shapeOBJ o;
    o.set_keep_ratio(false);
    o.set_size(1.5f, 0.75f, 1.0f);
    ASSERT_TRUE(o.Load(obj));
    o.get_scale(scale);
    EXPECT_FLOAT_EQ(scale[0], 1.0f);
}

TEST(ObjReader, VerticesFacesAndBadIndices)
{
    TempFolder dir;
    const wxString path = dir.File("m.obj");
    // The face mixes the forms v/vt/vn and v//vn with a relative index: -1 is the latest vertex,
    // number 4. The quad becomes two triangles. The material library is not created in the folder,
    // and the load must succeed without it.
    WriteBytes(path, "# a quad\nmtllib none.mtl\no quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n"
                     "usemtl red\nf 1/1/1 2/1/1 3//1 -1\n");
    shapeOBJ mesh;
    ASSERT_TRUE(mesh.Load(path));
    EXPECT_EQ(mesh.get_face_count(), 2);
    EXPECT_EQ(mesh.get_faces()[1], 0) << "vertex 1 is index 0";
    EXPECT_EQ(mesh.get_file_name(), "") << "the OBJ reader records no path";
    EXPECT_EQ(mesh.get_object_index(), -1);
    EXPECT_EQ(mesh.get_type_name(), "obj");

    // In order: index 3 with two vertices, index 0, which OBJ numbering does not have, a
    // coordinate that is no number, -4 reaching back past the first of three vertices, and an
    // empty file.
    for (const char* text : {"v 0 0 0\nv 1 0 0\nf 1 2 3\n", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 0\n",
                             "v 0 0 x\nf 1 1 1\n", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 -4\n", ""})
    {
        WriteBytes(path, text);
        CaptureLog log;
        shapeOBJ broken;
        EXPECT_FALSE(broken.Load(path)) << text;
        EXPECT_TRUE(log.Has("Error loading obj file " + path)) << log.All();
    }
    WriteBytes(path, "v 0 0 0\nv 1 0 0\nv 1 1 0\n\nf 1 2 4\n");
    CaptureLog log;
    shapeOBJ line;
    EXPECT_FALSE(line.Load(path));
    EXPECT_TRUE(log.Has("line 5")) << log.All();
}

TEST(ObjReader, TextEncodings)
{
    // UTF-16 in either byte order, with or without its mark, is named as such; a
    // UTF-8 mark before the first vertex costs no vertex.
    TempFolder dir;
    const wxString path = dir.File("m.obj");
    const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    // The text is plain ASCII, so UTF-16 is made by pairing each character with a zero byte,
    // placed before it for big-endian and after it for little-endian.
    auto utf16 = [&](bool bigEndian, bool mark) {
        std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (char ch : text)
            out += bigEndian ? std::string(1, '\0') + ch : std::string(1, ch) + '\0';
        return out;
    };
    for (bool bigEndian : {false, true})
        for (bool mark : {false, true})
        {
            WriteBytes(path, utf16(bigEndian, mark));
            CaptureLog log;
            shapeOBJ mesh;
            EXPECT_FALSE(mesh.Load(path));
            EXPECT_TRUE(log.Has("Error loading obj file " + path + ", the text is UTF-16")) << log.All();
        }
    // The face uses all three vertices. If the mark spoiled the first "v" line, index 3 would be
    // out of range and the load would fail.
    WriteBytes(path, "\xEF\xBB\xBF" + text);
    shapeOBJ marked;
    ASSERT_TRUE(marked.Load(path));
    EXPECT_EQ(marked.get_face_count(), 1);
}

TEST(MeshReaders, EveryRefusalGivesItsReasonNamingTheFile)
{
    TempFolder dir;
    for (const char* name : {"none.obj", "none.stl", "none.3ds", "none.vtp", "none.tvp", "none.shl", "none.tvp.gz"})
    {
        const wxString path = dir.File(name);
        wxString why;
        // The reader must be chosen from the name alone, since none of these files exists. A
        // missing file is then refused by load_file and not by the choice of reader.
        std::unique_ptr<shapeVP> mesh(NewMeshReaderForFile(path, &why));
        ASSERT_TRUE(mesh) << name;
        CaptureLog log;
        // load_file hands its reason to the caller through the string and must leave the log
        // empty. The other tests call Load, which writes its errors to the log.
        EXPECT_FALSE(mesh->load_file(path, &why)) << name;
        EXPECT_TRUE(why.Contains(path)) << why;
        EXPECT_TRUE(log.messages.empty()) << log.All();
    }
}

TEST(MeshReaders, FilesLargerThanTheLimitAreRefusedByName)
{
    // Sparse files: 64 GB on the file system, no space used. Reading one whole
    // would exhaust memory; each reader refuses it before reading.
    TempFolder dir;
    for (const char* name : {"huge.stl", "huge.obj", "huge.tvp", "huge.shl", "huge.3ds", "huge.vtp", "huge.tvp.gz"})
    {
        const wxString path = dir.File(name);
        {
            wxFFile f(path, "wb");
            ASSERT_TRUE(f.IsOpened());
        }
        // The LL suffix matters: 64 << 30 does not fit a 32-bit int. The result is 68,719,476,736
        // bytes.
        ASSERT_EQ(truncate(path.fn_str(), 64LL << 30), 0) << name;
        wxString why;
        std::unique_ptr<shapeVP> mesh(NewMeshReaderForFile(path, &why));
        ASSERT_TRUE(mesh) << why;
        CaptureLog log;
        EXPECT_FALSE(mesh->Load(path)) << name;
        EXPECT_FALSE(mesh->is_loaded());
        EXPECT_TRUE(log.Has(path)) << name << ": " << log.All();
        EXPECT_TRUE(log.Has("is too large")) << name << ": " << log.All();
    }
}

TEST(MeshCache, AFileMeshWritesItsCacheAtTheFirstResizeOnly)
{
    // The file gives the first-read mesh back while it is there: a load writes no
    // cache; the first resize reads the file again and writes it; later resizes
    // come from the cache, even once the file is gone.
    TempFolder dir;
    const wxString path = dir.File("ten.stl");
    WriteBytes(path, BinaryStl(10, 10));
    shapeSTL mesh;
    ASSERT_TRUE(mesh.Load(path));
    EXPECT_EQ(ReadBytes(mesh.get_cache_file()).size(), 0u);
    mesh.set_size(1.0f, 1.0f, 1.0f);  // the size it has: nothing to do
    EXPECT_EQ(ReadBytes(mesh.get_cache_file()).size(), 0u);
    mesh.set_uniform_size(2.0f);
    // That is 8 fixed bytes, 12 for each of the 30 vertices (three floats) and 16 for each of the
    // 10 faces: 8 + 360 + 160 = 528. A change of the cache layout must change this sum.
    EXPECT_EQ(ReadBytes(mesh.get_cache_file()).size(), 8u + 30 * 12 + 10 * 16);
    float size[3];
    mesh.get_size(size);
    EXPECT_FLOAT_EQ(size[0], 2.0f);
    // With the file removed, the resize to 4 has just the cache to draw on.
    ASSERT_TRUE(wxRemoveFile(path));
    mesh.set_uniform_size(4.0f);
    shapeSTL again;
    WriteBytes(path, BinaryStl(10, 10));
    ASSERT_TRUE(again.Load(path));
    again.set_uniform_size(4.0f);
    ASSERT_EQ(mesh.get_vertex_count(), again.get_vertex_count());
    // One mesh went through size 2 and then the cache, the other went straight to 4. Exact
    // equality, not a tolerance, shows that resizes start from the first-read form and do not pile
    // up rounding errors. The vertex counts are asserted first because the loop indexes both
    // arrays with one bound.
    for (int i = 0; i < mesh.get_vertex_count() * 3; ++i)
        EXPECT_EQ(mesh.get_vertices()[i], again.get_vertices()[i]) << i;

    // A file gone before the first resize: the mesh is sized again from its
    // current form instead of being lost.
    ASSERT_TRUE(wxRemoveFile(path));
    // This mesh already wrote its cache at the resize to 4, so it can be resized without the file.
    again.set_uniform_size(1.0f);
    shapeSTL third;
    WriteBytes(path, BinaryStl(10, 10));
    ASSERT_TRUE(third.Load(path));
    ASSERT_TRUE(wxRemoveFile(path));
    // Here neither the file nor a cache exists when the first resize comes. The mesh must still
    // reach size 3, and a cache must be written from the form in memory.
    third.set_uniform_size(3.0f);
    EXPECT_TRUE(third.is_loaded());
    third.get_size(size);
    EXPECT_FLOAT_EQ(size[0], 3.0f);
    EXPECT_GT(ReadBytes(third.get_cache_file()).size(), 0u);
}
