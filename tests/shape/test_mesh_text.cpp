// The mesh record's own forms: the VERTICES / FACES texts of the model file,
// the binary cache, and the two exports read back by their readers.
#include "shape_fixture.h"

#include "../math/locale_guard.h"
#include "shape/shape_readers.h"

#include <clocale>

// The texts written are those of the prepared mesh, not the ones read: centring turns x = 0 into
// -0.5 and x = 1 into 0.5.
TEST(MeshText, OneTriangleTextsAndCache)
{
    shapeVP mesh(3, 1, "0 0 0 1 0 0 0 1 0", "3 0 1 2");
    ASSERT_TRUE(mesh.is_loaded());
    int nv = 0, nf = 0;
    std::string vertices, faces;
    ASSERT_TRUE(mesh.to_string(nv, nf, vertices, faces));
    EXPECT_EQ(nv, 3);
    EXPECT_EQ(nf, 1);
    EXPECT_EQ(faces, "\n3 0 1 2 \n");
    // The 33 characters are the opening line feed, the whole first vertex line and the start of
    // the second.
    EXPECT_EQ(vertices.substr(0, 33), "\n-0.500000 -0.500000 0.000000 \n0.");
    // 8 bytes of counts, 36 of vertices, 16 of the one face record.
    EXPECT_EQ(ReadBytes(mesh.get_cache_file()).size(), 60u);

    shapeVP empty;
    EXPECT_FALSE(empty.to_string(nv, nf, vertices, faces));
    // The failed call also clears what the caller passed in: nv was 3 and the strings held the
    // triangle's texts.
    EXPECT_EQ(nv, 0);
    EXPECT_TRUE(vertices.empty());
}

TEST(MeshText, MalformedTextsAreRefusedAndEmptyTheMesh)
{
    struct Case
    {
        int nv, nf;
        const char *vertices, *faces, *message;
    };
    // The cases include the edges of the ranges: a face of 5 corners where 4 is the most, and
    // index 3 where three vertices allow 0 to 2. Two billion vertices would need 6,000,000,000
    // numbers, more than a 32-bit int can count, from a text that holds three.
    const Case cases[] = {
        {1, 1, "1 2", "1 0", "Error reading 3D shape vertices"},
        {3, 1, "0 0 0 1 0 0 0 x 0", "3 0 1 2", "Error reading 3D shape vertices"},
        {3, 1, "0 0 0 1 0 0 0 1 0", "5 0 1 2 0 1", "Error reading 3D shape faces"},
        {3, 1, "0 0 0 1 0 0 0 1 0", "q 0 1 2", "Error reading 3D shape faces [index count]"},
        {3, 1, "0 0 0 1 0 0 0 1 0", "3 0 z 2", "Error reading 3D shape faces [index]"},
        {3, 1, "0 0 0 1 0 0 0 1 0", "3 0 1 3", "Error reading 3D shape faces [index]"},
        {3, 1, "0 0 0 1 0 0 nan 1 0", "3 0 1 2", "Error reading 3D shape vertices"},
        {2000000000, 1, "0 0 0", "3 0 0 0", "Error reading 3D shape vertices"},
    };
    for (const Case& c : cases)
    {
        CaptureLog log;
        // Starting from a loaded cube shows that a failed read empties the record rather than
        // leaving the old mesh in place.
        shapeVP mesh(8, 6, CubeVertices(), CubeQuads());
        EXPECT_FALSE(mesh.from_string(c.nv, c.nf, c.vertices, c.faces)) << c.faces;
        EXPECT_TRUE(log.Has(c.message)) << c.message << "\n" << log.All();
        EXPECT_FALSE(mesh.is_loaded());
        EXPECT_EQ(mesh.get_vertex_count(), 0);
    }
    shapeVP mesh;
    // A count of zero and an empty text are refused as well, each paired here with other arguments
    // that are not empty.
    EXPECT_FALSE(mesh.from_string(0, 1, "1", "1"));
    EXPECT_FALSE(mesh.from_string(1, 1, "", "1"));
}

TEST(MeshText, SeparatorsAndDecimalMarksInAnyLocale)
{
    ScopedLocale comma(CommaLocaleName());
    // Not every system has such a locale installed, and without one the check on writing '.' would
    // prove nothing.
    if (!comma.ok())
        GTEST_SKIP() << "no " << CommaLocaleName() << " locale";
    // Line feeds turned into blanks or TABs read alike; '.' and ',' both mark decimals.
    shapeVP a(3, 1, "\n0 0 0 \n1.5 0 0 \n0 2 0 \n", "\n3 0 1 2 \n");
    // The same triangle as a, with TABs for line feeds and "1,5" for "1.5".
    shapeVP b(3, 1, "0\t0\t0\t1,5\t0\t0\t0\t2\t0", "3\t0\t1\t2");
    ASSERT_TRUE(a.is_loaded());
    ASSERT_TRUE(b.is_loaded());
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(a.get_vertices()[i], b.get_vertices()[i]);
    int nv, nf;
    std::string vertices, faces;
    a.to_string(nv, nf, vertices, faces);
    EXPECT_EQ(vertices.find(','), std::string::npos) << "written with '.' whatever the locale";
}

TEST(MeshText, CacheRefusesAFaceOfFiveAndCountsBeyondTheFile)
{
    shapeVP mesh(3, 1, "0 0 0 1 0 0 0 1 0", "3 0 1 2");
    const std::string good = ReadBytes(mesh.get_cache_file());
    std::string five = good;
    // The face record starts after 8 bytes of counts and 36 of vertices, and byte 44 is the low
    // byte of its first int.
    five[44] = 5;  // the face's vertex count
    WriteBytes(mesh.get_cache_file(), five);
    EXPECT_FALSE(mesh.read_cache());
    std::string huge = good;
    // With the low bytes first this makes the count 0x7F7F7F, or 8,355,711 vertices of 12 bytes
    // each.
    huge[0] = huge[1] = huge[2] = 0x7F;  // a vertex count no file of 60 bytes holds
    WriteBytes(mesh.get_cache_file(), huge);
    EXPECT_FALSE(mesh.read_cache());
    // Putting the first bytes back shows that the changes alone caused the refusals, and that the
    // record can still be read into after them.
    WriteBytes(mesh.get_cache_file(), good);
    EXPECT_TRUE(mesh.read_cache());
    EXPECT_EQ(mesh.get_face_count(), 1);
}

TEST(MeshExport, BinaryStlLayoutAndRoundTrip)
{
    TempFolder dir;
    // Counter-clockwise seen from +z, plus a quad that the export first splits.
    shapeVP mesh(5, 2, "0 0 0 1 0 0 0 1 0 1 1 1 0 1 1", "3 0 1 2 4 1 3 4 2");
    const wxString path = dir.File("out.stl");
    ASSERT_TRUE(mesh.export_stl_shape(path));
    const std::string bytes = ReadBytes(path);
    // An 80-byte header and a 4-byte count, then 50 bytes for each facet: one from the triangle
    // and two from the quad.
    ASSERT_EQ(bytes.size(), 84u + 50u * 3u);
    // Building the string from c_str() stops at the first zero byte, so this also checks that a
    // zero follows the 17 characters of the name. Blanks fill the header from byte 18 on.
    EXPECT_EQ(std::string(bytes.c_str()), "Dravix Binary STL");
    EXPECT_EQ(bytes[18], ' ');
    EXPECT_EQ(bytes[79], ' ');
    EXPECT_EQ(ReadU32(bytes, 80), 3u);
    // The normal opens the facet record, so its z lies 8 bytes in; the attribute word follows at
    // 48, after the normal and nine corner floats.
    EXPECT_FLOAT_EQ(ReadF32(bytes, 84 + 8), 1.0f) << "normal (0, 0, 1)";
    EXPECT_EQ(bytes[84 + 48], 0);

    shapeSTL back;
    back.set_keep_ratio(false);
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.get_face_count(), 3);
    float a[3], b[3];
    mesh.get_size(a);
    back.get_size(b);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(a[k], b[k]);
}

TEST(MeshExport, TvpTextRoundTripsUnderACommaLocale)
{
    TempFolder dir;
    // There is no skip here: without the locale the round trip is still tested, only not against a
    // decimal comma.
    ScopedLocale comma(CommaLocaleName());
    shapeVP mesh(8, 6, CubeVertices(), CubeQuads());
    const wxString path = dir.File("cube.tvp");
    ASSERT_TRUE(mesh.export_txt_shape(path));
    const std::string text = ReadBytes(path);
    // The header counts are those of the split cube, 36 vertices and 12 triangles, not the 8 and 6
    // it was made from.
    EXPECT_EQ(text.substr(0, 44), "#vertex and triangle/quad text file\r\n36 12\r\n");
    EXPECT_EQ(text.find(','), std::string::npos);
    shapeTVP back;
    ASSERT_TRUE(back.Load(path));
    ASSERT_EQ(back.get_vertex_count(), 36);
    for (int i = 0; i < 36 * 3; ++i)
        EXPECT_FLOAT_EQ(back.get_vertices()[i], mesh.get_vertices()[i]) << i;

    shapeVP empty;
    // Neither export writes a mesh that holds nothing; both report failure.
    EXPECT_FALSE(empty.export_txt_shape(dir.File("none.tvp")));
    EXPECT_FALSE(empty.export_stl_shape(dir.File("none.stl")));
}
