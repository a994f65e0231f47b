// Coordinates that are not finite numbers: every mesh reader refuses them, naming
// the file, and keeps nothing of the mesh.
#include "shape_fixture.h"

#include "shape/shape_readers.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
// A tetrahedron: four vertices, four outward triangles.
constexpr int kTetraFaces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
// Coordinate i is axis i % 3 of vertex i / 3, so index 11 is the z of vertex 3. The values must
// stay whole numbers, because Tetra makes their texts through an int.
constexpr float kTetraCorners[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};

// The tetrahedron's twelve coordinates, as numbers and as the texts a file holds.
struct Coordinates
{
    // BinaryStl and Mesh3ds write these; the other builders write the texts. A coordinate changed
    // in one array must be changed in the other too, or the formats no longer describe the same
    // mesh.
    std::array<float, 12> values;
    std::array<std::string, 12> texts;
};

// For v = 3 this joins texts 9, 10 and 11. The texts go out unchanged, so a word such as "nan" or
// "1e39" reaches the reader as it stands.
std::string Vertex(const Coordinates& c, int v, const char* between = " ")
{
    return c.texts[3 * v] + between + c.texts[3 * v + 1] + between + c.texts[3 * v + 2];
}

std::string BinaryStl(const Coordinates& c)
{
    // The blank header keeps the file from starting with "solid", the word that opens an ASCII
    // STL.
    std::string s(80, ' ');
    U32(s, 4);
    for (const auto& f : kTetraFaces)
    {
        for (int k = 0; k < 3; ++k)
            F32(s, 0.0f);
        // Corners are written out again for each face. Every vertex belongs to three of the four
        // faces, so one bad coordinate appears three times in the file.
        for (int v : f)
            for (int k = 0; k < 3; ++k)
                F32(s, c.values[3 * v + k]);
        // The attribute word closes the record: 12 bytes of normal, 36 of corners and these 2 make
        // 50.
        U16(s, 0);
    }
    return s;
}

std::string AsciiStl(const Coordinates& c)
{
    std::string s = "solid t\n";
    for (const auto& f : kTetraFaces)
    {
        s += " facet normal 0 0 0\n  outer loop\n";
        for (int v : f)
            s += "   vertex " + Vertex(c, v) + "\n";
        s += "  endloop\n endfacet\n";
    }
    return s + "endsolid t\n";
}

std::string Obj(const Coordinates& c)
{
    std::string s;
    for (int v = 0; v < 4; ++v)
        s += "v " + Vertex(c, v) + "\n";
    // OBJ counts vertices from 1, so face (0, 2, 1) becomes "f 1 3 2".
    for (const auto& f : kTetraFaces)
        s += "f " + std::to_string(f[0] + 1) + " " + std::to_string(f[1] + 1) + " " + std::to_string(f[2] + 1) + "\n";
    return s;
}

// The base is the number of the first vertex: Tvp passes 0 and Shl passes 1. Face (0, 2, 1) gives
// "3 0 2 1" with the first and "3 1 3 2" with the second.
std::string FaceLines(int base)
{
    std::string s;
    for (const auto& f : kTetraFaces)
        s += "3 " + std::to_string(f[0] + base) + " " + std::to_string(f[1] + base) + " " +
             std::to_string(f[2] + base) + "\n";
    return s;
}

std::string VertexLines(const Coordinates& c)
{
    std::string s;
    for (int v = 0; v < 4; ++v)
        s += Vertex(c, v) + "\n";
    return s;
}

std::string Tvp(const Coordinates& c) { return "#vertex and triangle/quad text file\n4 4\n" + VertexLines(c) + FaceLines(0); }

std::string Shl(const Coordinates& c) { return "Version: 2\n4 4 0 1\n" + VertexLines(c) + FaceLines(1); }

std::string Mesh3ds(const Coordinates& c)
{
    std::string vertices;
    U16(vertices, 4);
    for (float f : c.values)
        F32(vertices, f);
    std::string faces;
    U16(faces, 4);
    for (const auto& f : kTetraFaces)
    {
        for (int v : f)
            U16(faces, static_cast<unsigned>(v));
        // Each face of a 3DS file has a fourth word, its flags, after the three corners. Without
        // it the next face would be read from the wrong place.
        U16(faces, 0);
    }
    // The chunks are built from the inside out, because a 3DS chunk header states the length of
    // all it contains. The name's closing zero is added as a char, since a zero inside the literal
    // would be lost when the string is made from it.
    return File3ds(Chunk(0x4000, std::string("t") + '\0' +
                                     Chunk(0x4100, Chunk(0x4110, vertices) + Chunk(0x4120, faces))));
}

std::string Vtp(const Coordinates& c)
{
    std::string points, connectivity, offsets;
    for (int v = 0; v < 4; ++v)
        points += Vertex(c, v) + " ";
    for (int i = 0; i < 4; ++i)
    {
        for (int v : kTetraFaces[i])
            connectivity += std::to_string(v) + " ";
        // An offset is where a polygon ends in the connectivity list, not where it starts: 3, 6,
        // 9, 12.
        offsets += std::to_string(3 * (i + 1)) + " ";
    }
    return "<?xml version=\"1.0\"?>\n<VTKFile type=\"PolyData\" version=\"0.1\">\n<PolyData>\n"
           "<Piece NumberOfPoints=\"4\" NumberOfPolys=\"4\"><PointData/>\n"
           "<Points><DataArray type=\"Float32\" NumberOfComponents=\"3\" format=\"ascii\">" +
           points +
           "</DataArray></Points>\n<Polys><DataArray type=\"Int32\" Name=\"connectivity\" format=\"ascii\">" +
           connectivity + "</DataArray><DataArray type=\"Int32\" Name=\"offsets\" format=\"ascii\">" + offsets +
           "</DataArray></Polys>\n</Piece>\n</PolyData>\n</VTKFile>\n";
}

struct Format
{
    const char* file;
    std::string (*make)(const Coordinates&);
    // Must agree with the ".gz" in the file name: the name goes to the reader's choice, while this
    // flag decides how the test writes the bytes.
    bool gzip;
};

// Both STL forms share one extension, so the name alone cannot tell the binary file from the text
// one.
const Format kFormats[] = {{"t.stl", BinaryStl, false}, {"a.stl", AsciiStl, false}, {"t.obj", Obj, false},
                           {"t.tvp", Tvp, false},       {"t.tvp.gz", Tvp, true},    {"t.shl", Shl, false},
                           {"t.shl.gz", Shl, true},     {"t.3ds", Mesh3ds, false},  {"t.vtp", Vtp, false}};

struct Bad
{
    float value;
    const char* text;
};

// A double beyond the float range turns into an infinity when it is stored.
const Bad kBad[] = {{std::numeric_limits<float>::quiet_NaN(), "nan"},
                    {std::numeric_limits<float>::infinity(), "inf"},
                    {-std::numeric_limits<float>::infinity(), "-inf"},
                    {std::numeric_limits<float>::infinity(), "1e39"}};

// badAt runs from 0 to 11. Passing the value that is already there, as with {0.0f, "0"} at 0,
// gives the unchanged tetrahedron.
Coordinates Tetra(int badAt, const Bad& bad)
{
    Coordinates c;
    for (int i = 0; i < 12; ++i)
    {
        c.values[i] = kTetraCorners[i];
        // Going through int gives "0" or "1" instead of "0.000000".
        c.texts[i] = std::to_string(static_cast<int>(kTetraCorners[i]));
    }
    // This comes after the loop, which would otherwise put the good coordinate back.
    c.values[badAt] = bad.value;
    c.texts[badAt] = bad.text;
    return c;
}
} // namespace

TEST(MeshReaders, CoordinatesThatAreNotFiniteAreRefusedNamingTheFile)
{
    TempFolder dir;
    for (const Format& format : kFormats)
    {
        const wxString path = dir.File(format.file);
        // The file of the coordinates read: its vertex count, 0 when refused; the log
        // holds what the reader said.
        auto load = [&](const Coordinates& c, CaptureLog& log) {
            if (format.gzip)
                WriteGzip(path, format.make(c));
            else
                WriteBytes(path, format.make(c));
            wxString why;
            std::unique_ptr<shapeVP> mesh(NewMeshReaderForFile(path, &why));
            EXPECT_TRUE(mesh) << why;
            // Whatever was logged while the reader was chosen is dropped, so the path looked for
            // later must come from Load itself.
            log.messages.clear();
            const bool loaded = mesh && mesh->Load(path);
            EXPECT_EQ(loaded, mesh && mesh->is_loaded());
            // A refused file leaves the record empty: -1 when it kept anything.
            if (!mesh)
                return -1;
            // A refusal gives 0 only when no vertex is left; vertices kept after a failed load
            // give -1, which fails the comparison with 0.
            return loaded ? mesh->get_vertex_count() : (mesh->get_vertex_count() == 0 ? 0 : -1);
        };
        CaptureLog log;
        // The good tetrahedron reads: the refusals below are the coordinate's alone.
        ASSERT_GE(load(Tetra(0, {0.0f, "0"}), log), 4) << format.file << log.All();
        // At least 4, not exactly 4: an STL file stores twelve separate corners for the same four
        // points.
        for (int at : {0, 11}) // x of the first vertex, z of the last
            for (const Bad& bad : kBad)
            {
                SCOPED_TRACE(std::string(format.file) + " with " + bad.text + " at coordinate " + std::to_string(at));
                EXPECT_EQ(load(Tetra(at, bad), log), 0);
                EXPECT_TRUE(log.Has(path)) << log.All();
            }
    }
}

// The vertex text a model embeds: a number beyond the float range is refused too.
TEST(MeshReaders, EmbeddedTextWithCoordinatesThatAreNotFiniteIsRefused)
{
    for (const Bad& bad : kBad)
    {
        SCOPED_TRACE(bad.text);
        // Only the texts matter here. Index 11 is the last number, so eleven good ones are read
        // before the bad one.
        const std::string vertices = VertexLines(Tetra(11, bad));
        CaptureLog log;
        shapeVP mesh(4, 4, vertices.c_str(), "3 0 2 1 3 0 1 3 3 0 3 2 3 1 2 3");
        EXPECT_FALSE(mesh.is_loaded());
        EXPECT_FALSE(log.messages.empty());
    }
}
