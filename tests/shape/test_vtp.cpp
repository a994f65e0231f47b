// The VTK PolyData reader on small documents.
#include "shape_fixture.h"

#include "../math/locale_guard.h"
#include "shape/shape_readers.h"

namespace
{
// Vtp() assembles a small PolyData document from plain strings, and the tests write it to a
// temporary file and load it with shapeVTP. The first test checks what accepted documents turn
// into: shared vertices, split polygons, normals and numbers read under another locale. The second
// runs a table of broken documents, where Load must fail, leave the mesh unloaded and log both the
// reason and the path. Some broken documents are written out by hand because Vtp() derives its
// counts from its input and so cannot misstate them.
std::string Vtp(const std::string& points, const std::string& connectivity, const std::string& offsets,
                const std::string& pieceName = "Piece", const std::string& type = "PolyData",
                const std::string& normals = std::string())
{
    // The point count comes from the text, three words to a point, so the attribute agrees with
    // the array. kSquare has 12 words and gives 4; an empty string gives 0.
    const int nPoints = [&] {
        int words = 0;
        bool in = false;
        for (char c : points)
        {
            const bool sep = c == ' ' || c == '\n';
            // A word counts at its first character only, so runs of blanks or line ends add
            // nothing.
            words += (!sep && !in) ? 1 : 0;
            in = !sep;
        }
        return words / 3;
    }();
    // Offsets hold one number per polygon, so counting where numbers start gives the polygon
    // count: "3 6" gives 2. Only a blank separates numbers here; a line end would not.
    int nPolys = 0;
    for (size_t i = 0; i < offsets.size(); ++i)
        if (offsets[i] != ' ' && (i == 0 || offsets[i - 1] == ' '))
            ++nPolys;
    return "<?xml version=\"1.0\"?>\n<VTKFile type=\"" + type + "\" version=\"0.1\">\n<PolyData>\n<" + pieceName +
           " NumberOfPoints=\"" + std::to_string(nPoints) + "\" NumberOfPolys=\"" + std::to_string(nPolys) +
           "\">\n<PointData Normals=\"Normals\">" +
           (normals.empty() ? std::string()
                            : "<DataArray type=\"Float32\" Name=\"Normals\" NumberOfComponents=\"3\" format=\"ascii\">" +
                                  normals + "</DataArray>") +
           "</PointData>\n<Points><DataArray type=\"Float32\" NumberOfComponents=\"3\" format=\"ascii\">" + points +
           "</DataArray></Points>\n<Polys><DataArray type=\"Int32\" Name=\"connectivity\" format=\"ascii\">" +
           connectivity + "</DataArray><DataArray type=\"Int32\" Name=\"offsets\" format=\"ascii\">" + offsets +
           "</DataArray></Polys>\n</" + pieceName + ">\n</PolyData>\n</VTKFile>\n";
}

// The corners of the unit square in order around it, so "0 1 2 0 2 3" cuts it along the diagonal
// from point 0 to point 2.
const char* kSquare = "0 0 0 1 0 0 1 1 0 0 1 0";
}

TEST(VtpReader, TrianglesMixedPolygonsAndNormals)
{
    TempFolder dir;
    const wxString path = dir.File("m.vtp");
    // An offset is the end of its polygon in the connectivity: with "3 6" the first takes entries
    // 0 to 2 and the second entries 3 to 5.
    WriteBytes(path, Vtp(kSquare, "0 1 2 0 2 3", "3 6"));
    shapeVTP mesh;
    ASSERT_TRUE(mesh.Load(path));
    EXPECT_EQ(mesh.get_vertex_count(), 4) << "triangles keep their shared vertices";
    EXPECT_EQ(mesh.get_face_count(), 2);
    EXPECT_TRUE(mesh.is_all_triangles());
    // Entries 3 to 5 are the second triangle, 0 2 3, so its first and last corners show that the
    // indices came through unchanged.
    EXPECT_EQ(mesh.get_triangles()[3], 0);
    EXPECT_EQ(mesh.get_triangles()[5], 3);
    EXPECT_EQ(mesh.get_vertex_normals(), nullptr);
    EXPECT_EQ(mesh.get_type_name(), "vtp");

    // A triangle and a quad over five points; a last value without blank behind it.
    WriteBytes(path, Vtp("0 0 0 1 0 0 1 1 0 0 1 0 0.5 1.5 0", "0 1 2 0 2 3 4", "3 7", "piece", "PolyData",
                         "0 0 1 0 0 1 0 0 1 0 0 1 0 0 1"));
    shapeVTP mixed;
    // Loading also shows that the element name "piece" is accepted in lower case. Offsets "3 7"
    // give the second polygon 7 - 3 = 4 corners, so the faces are 1 + 2 = 3.
    ASSERT_TRUE(mixed.Load(path));
    EXPECT_EQ(mixed.get_face_count(), 3) << "the quad is split";

    // Polygons of more than four corners, anywhere in the list, become triangles.
    for (const char* offsets : {"5", "3 8"})
    {
        // offsets[1] tells the two cases apart: it is the terminating zero in "5" and a blank,
        // which counts as true, in "3 8". The longer list puts a triangle before the pentagon.
        WriteBytes(path, Vtp("0 0 0 1 0 0 1 1 0 0.5 1.5 0 0 1 0", offsets[1] ? "0 1 2 0 1 2 3 4" : "0 1 2 3 4",
                             offsets));
        shapeVTP pentagon;
        ASSERT_TRUE(pentagon.Load(path)) << offsets;
        // A polygon of n corners gives n - 2 triangles: 3 for the pentagon alone, 1 + 3 = 4 with
        // the triangle before it.
        EXPECT_EQ(pentagon.get_face_count(), offsets[1] ? 4 : 3) << offsets;
    }

    ScopedLocale comma(CommaLocaleName());
    WriteBytes(path, Vtp("0 0 0 1.5 0 0 0 1 0", "0 1 2", "3"));
    shapeVTP point;
    // With the ratio free, the x scale depends on the x extent alone. The wanted size 1.5 over an
    // extent of 1.5 gives 1; a reader that stopped at the decimal point would see an extent of 1
    // and give 1.5.
    point.set_keep_ratio(false);
    point.set_size(1.5f, 1.0f, 1.0f);
    ASSERT_TRUE(point.Load(path));
    float scale[3];
    point.get_scale(scale);
    EXPECT_FLOAT_EQ(scale[0], 1.0f) << "1.5 reads as one and a half in any locale";
}

// Each document is refused for one reason, and the expected text is that reason, so a file turned
// down for something else fails the test.
TEST(VtpReader, RefusedFiles)
{
    TempFolder dir;
    const wxString path = dir.File("m.vtp");
    struct Case
    {
        std::string text;
        // A fragment to be found in the log, not the whole message; several cases share the
        // general refusal and differ only in their text.
        const char* message;
    };
    // The square with one attribute changed.
    auto Edited = [](const std::string& from, const std::string& to) {
        std::string text = Vtp(kSquare, "0 1 2 0 2 3", "3 6");
        // Only the first match is replaced, which for the component count is the points array, as
        // this document has no normals array. The text in from must occur: otherwise find returns
        // npos and replace throws.
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Offsets "6 3" let polygon 0 run to 6, so polygon 1 would start at 6 and end at 3. The strip
    // offset 4 asks for one value more than the three given, and the strip 0 1 1 repeats a corner,
    // leaving no triangle. Point 9 lies outside the square's points 0 to 3. Where an array is
    // named in the message, the case also fixes its name and its line in the document.
    const Case cases[] = {
        {Vtp(kSquare, "0 1 2 0 2 3", "6 3"), "polygon 1 ends at offset 3, before its start 6"},
        {"<VTKFile type=\"PolyData\"><PolyData><Piece NumberOfPoints=\"3\" NumberOfStrips=\"1\"><PointData/>"
         "<Points><DataArray NumberOfComponents=\"3\">0 0 0 1 0 0 0 1 0</DataArray></Points><Strips>"
         "<DataArray Name=\"connectivity\">0 1 2</DataArray><DataArray Name=\"offsets\">4</DataArray></Strips>"
         "</Piece></PolyData></VTKFile>",
         "strip 0 reaches past the 3 connectivity values"},
        {"<VTKFile type=\"PolyData\"><PolyData><Piece NumberOfPoints=\"3\" NumberOfStrips=\"1\"><PointData/>"
         "<Points><DataArray NumberOfComponents=\"3\">0 0 0 1 0 0 0 1 0</DataArray></Points><Strips>"
         "<DataArray Name=\"connectivity\">0 1 1</DataArray><DataArray Name=\"offsets\">3</DataArray></Strips>"
         "</Piece></PolyData></VTKFile>",
         "the strips hold no triangle"},
        {"<VTKFile type=\"PolyData\"><PolyData><Piece NumberOfPoints=\"3\" NumberOfPolys=\"1\"><PointData/>"
         "<Points><DataArray NumberOfComponents=\"3\"></DataArray></Points><Polys>"
         "<DataArray Name=\"connectivity\">0 1 2</DataArray><DataArray Name=\"offsets\">3</DataArray></Polys>"
         "</Piece></PolyData></VTKFile>",
         "the points array holds no values"},
        {Vtp(kSquare, "", "3"), "no connectivity or offsets for the 1 polygons"},
        {Vtp(kSquare, "0 1 2", "3", "Piece", "polydata"), "This is not a vtp file : "},
        {Vtp(kSquare, "0 1 2", "3", "Chunk"), "This is not a vtp file : "},
        {"<VTKFile type=\"PolyData\"><PolyData><Piece NumberOfPoints=\"x\" NumberOfPolys=\"1\"/></PolyData></VTKFile>",
         "This is not a vtp file : "},
        {"<VTKFile type=\"PolyData\"><PolyData><Piece NumberOfPoints=\"3\" NumberOfPolys=\"1\"><PointData/>"
         "<Points><DataArray>0 0 0 1 0 0 0 1 0</DataArray></Points></Piece></PolyData></VTKFile>",
         "This is not a vtp file : "},
        {"<VTKFile type=\"PolyData\"><PolyData", "Error opening file : "},
        {Vtp(kSquare, "0 1 9", "3"), "uses point 9"},
        {Vtp(kSquare, "0 1", "3"), "reaches past"},
        {"<VTKFile type=\"PolyData\"><PolyData><Piece NumberOfPoints=\"3\" NumberOfPolys=\"1\"><PointData/>"
         "<Points><DataArray NumberOfComponents=\"3\">0 0 0 1 0</DataArray></Points><Polys>"
         "<DataArray Name=\"connectivity\">0 1 2</DataArray><DataArray Name=\"offsets\">3</DataArray></Polys>"
         "</Piece></PolyData></VTKFile>",
         "point values"},
        {"<VTKFile type=\"PolyData\"><PolyData><Piece NumberOfPoints=\"2000000000\" NumberOfPolys=\"1\">"
         "</Piece></PolyData></VTKFile>",
         "do not fit"},
        // Binary and appended arrays are refused with the reason, naming the array.
        {"<VTKFile type=\"PolyData\"><PolyData><Piece NumberOfPoints=\"3\" NumberOfPolys=\"1\"><PointData/>"
         "<Points><DataArray NumberOfComponents=\"3\" format=\"binary\">AAAAAA==</DataArray></Points><Polys>"
         "<DataArray Name=\"connectivity\">0 1 2</DataArray><DataArray Name=\"offsets\">3</DataArray></Polys>"
         "</Piece></PolyData></VTKFile>",
         "is written in binary form; only ASCII data arrays are read"},
        // Arrays of a kind or a component count the text is not read as.
        {Edited("NumberOfComponents=\"3\" format", "NumberOfComponents=\"0\" format"), "has 0 components"},
        {Edited("NumberOfComponents=\"3\" format", "NumberOfComponents=\"1e9\" format"), "has 1e9 components"},
        {Edited("type=\"Float32\" NumberOfComponents", "type=\"Int8\" NumberOfComponents"), "is of type Int8"},
        {Edited("type=\"Float32\" NumberOfComponents", "type=\"Float128\" NumberOfComponents"),
         "is of type Float128"},
        {Edited("type=\"Int32\" Name=\"offsets\"", "type=\"Float32\" Name=\"offsets\""),
         "data array \"offsets\" (line 7) is of type Float32"},
        {"<VTKFile type=\"PolyData\"><PolyData><Piece NumberOfPoints=\"3\" NumberOfPolys=\"1\"><PointData/>"
         "<Points><DataArray NumberOfComponents=\"3\">0 0 0 1 0 0 0 1 0</DataArray></Points><Polys>"
         "<DataArray Name=\"connectivity\" format=\"appended\" offset=\"0\"/>"
         "<DataArray Name=\"offsets\">3</DataArray></Polys>"
         "</Piece></PolyData></VTKFile>",
         "data array \"connectivity\" (line 1) is written in appended form"},
    };
    for (const Case& c : cases)
    {
        // Every case overwrites the same file, so the path looked for in the log is the same
        // throughout.
        WriteBytes(path, c.text);
        // The capture is new for each case and stands before Load, so a message from an earlier
        // case cannot satisfy this one.
        CaptureLog log;
        shapeVTP mesh;
        EXPECT_FALSE(mesh.Load(path)) << c.text;
        EXPECT_FALSE(mesh.is_loaded());
        EXPECT_TRUE(log.Has(c.message)) << c.message << "\n" << log.All();
        EXPECT_TRUE(log.Has(path)) << "every refusal names the file\n" << log.All();
    }
    // Nothing was written under this name, so this covers a file that does not exist; only the
    // result is checked.
    shapeVTP missing;
    EXPECT_FALSE(missing.Load(dir.File("none.vtp")));
}
