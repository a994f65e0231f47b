// An object's mesh: where a chosen mesh file is placed and how its name is
// recorded, which reader an extension goes to, sizing rules, and the copies a
// saved model keeps in its model folder.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include <wx/ffile.h>

#include <zlib.h>

#include "dvAppGlobals.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvObjects.h"
#include "objects/dvUserGeometry.h"
#include "objects_fixture.h"
#include "platform/xml_node.h"
#include "shape/shape_3d.h"
#include "shape/shape_readers.h"

namespace
{
// The file is closed when f goes out of scope, so the text is on disk before the caller opens the
// path.
void WriteFile(const wxString& path, const char* text)
{
    wxFFile f(path, "w");
    f.Write(text);
}

wxString ReadFile(const wxString& path)
{
    wxString text;
    wxFFile f(path, "r");
    f.ReadAll(&text);
    return text;
}

// Sets the process-wide mesh folders for one test and restores them.
class MeshFolders
{
public:
    // The old folders are read in the initialiser list, before the body overwrites them.
    MeshFolders(const wxString& data, const wxString& user)
        : m_data(GetDataMeshFolder()), m_user(GetUserMeshFolder())
    {
        SetDataMeshFolder(data);
        SetUserMeshFolder(user);
    }
    // Runs even when an ASSERT leaves the test early. The tests declare this object after their
    // TempFolder, so the folders are restored before the temporary one goes away.
    ~MeshFolders()
    {
        SetDataMeshFolder(m_data);
        SetUserMeshFolder(m_user);
    }

private:
    wxString m_data, m_user;
};

// The size is set first because the mesh is scaled to it when the data arrives.
bool GiveCubeMesh(TGeometry& g, double edge)
{
    g.SetSizeXYZ(edge, edge, edge, false);
    return g.SetMeshData(8, 6, CubeVertexText(), CubeFaceText());
}
}

// A closed ASCII STL tetrahedron; `tip` tells two such files apart.
std::string Tetrahedron(const char* tip)
{
    const std::string t(tip);
    auto facet = [](const std::string& a, const std::string& b, const std::string& c) {
        return " facet normal 0 0 0\n  outer loop\n   vertex " + a + "\n   vertex " + b + "\n   vertex " + c +
               "\n  endloop\n endfacet\n";
    };
    // The four facets are wound so that their normals point outward. The first gives (0,1,0) x
    // (1,0,0) = (0,0,-1), away from the tip, and each edge is shared by two facets, which closes
    // the solid.
    return "solid t\n" + facet("0 0 0", "0 1 0", "1 0 0") + facet("0 0 0", "1 0 0", t) +
           facet("0 0 0", t, "0 1 0") + facet("1 0 0", "0 1 0", t) + "endsolid t\n";
}

TEST(GeometryMesh, OnlyAMeshTheReaderAcceptedIsCopiedAndCopiesAreReused)
{
    TempFolder root;
    MeshFolders folders(root.SubFolder("data"), root.SubFolder("user"));
    const wxString elsewhere = root.SubFolder("elsewhere");

    // A file that is no mesh (a model naming /etc/passwd as "part.stl") is not copied.
    const wxString notMesh = elsewhere + "/passwd.stl";
    WriteFile(notMesh, "root:x:0:0:root:/root:/bin/bash\n");
    {
        TGeometry g;
        EXPECT_FALSE(g.LoadMeshFile(notMesh, SHAPE_MESH));
        EXPECT_FALSE(wxFileName::FileExists(root.File("user/passwd.stl")));
        EXPECT_EQ(g.GetRecordedMeshFileName(), "");  // a failed load records nothing
    }

    const wxString outside = elsewhere + "/part.stl";
    WriteFile(outside, Tetrahedron("0 0 1").c_str());
    const wxString taken = root.File("user/part.stl");
    const std::string other = Tetrahedron("0 0 2");
    WriteFile(taken, other.c_str());  // another model's mesh of the same name
    // The first pass has to make part_1.stl because part.stl is taken by a different mesh. The
    // later passes must recognise that copy by its content.
    for (int open = 0; open < 3; ++open)
    {
        TGeometry g;
        ASSERT_TRUE(g.LoadMeshFile(outside, SHAPE_MESH));
        // The other model's file must never be overwritten, since that model still refers to it.
        EXPECT_EQ(ReadFile(taken), other);
        ASSERT_TRUE(wxFileName::FileExists(root.File("user/part_1.stl")));
        EXPECT_EQ(ReadFile(root.File("user/part_1.stl")), Tetrahedron("0 0 1"));
        // The mesh names the copy in the user folder, not the file it was chosen from.
        EXPECT_EQ(g.GetMesh()->get_file_name(), root.File("user/part_1.stl"));
        // Repeated opens reuse the identical copy instead of piling up new ones.
        EXPECT_FALSE(wxFileName::FileExists(root.File("user/part_2.stl"))) << open;
    }
}

TEST(GeometryMesh, ReaderIsChosenByTheLastExtension)
{
    struct Case
    {
        const char* extension;
        const char* typeName;
    };
    const Case cases[] = {{"OBJ", "obj"}, {"3DS", "3ds"}, {"SHL", "shl"},
                          {"TVP", "tvp"}, {"STL", "stl"}, {"VTP", "vtp"}};
    for (const Case& c : cases)
    {
        // The caller owns the returned reader, hence the unique_ptr.
        std::unique_ptr<shapeVP> reader(NewMeshReader(c.extension));
        ASSERT_TRUE(reader) << c.extension;
        EXPECT_EQ(reader->get_type_name(), c.typeName);
    }
    // Compression alone says nothing about the format, so GZ has no reader of its own.
    EXPECT_EQ(NewMeshReader("GZ"), nullptr);
    EXPECT_EQ(NewMeshReader("stl"), nullptr);  // callers upper-case first

    TempFolder root;
    MeshFolders folders(root.Path(), root.Path());
    WriteFile(root.File("part.stl.gz"), "x");
    TGeometry g;
    // The geometry starts with a mesh so that the check after the refused load can see it
    // disappear.
    ASSERT_TRUE(GiveCubeMesh(g, 1.0));
    {
        CaptureLog log;
        EXPECT_FALSE(g.LoadMeshFile(root.File("part.stl.gz"), SHAPE_MESH));
        // Exactly one message: the refusal comes from the name, with no second complaint about the
        // content.
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_TRUE(log.entries[0].text.Contains("part.stl.gz: only TVP and SHL meshes can be read gzip-compressed"));
    }
    // The old mesh went with the attempt; the kind stays.
    EXPECT_EQ(g.GetMesh(), nullptr);
    EXPECT_EQ(g.GetShapeType(), SHAPE_MESH);

    // A gzip-compressed TVP is chosen by the extension before ".gz", and the file
    // dialogs offer every name a reader takes.
    const char* tvp = "#vertex and triangle/quad text file\n4 4\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n"
                      "3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n";
    // The mixed case of the name checks that the extension is compared without regard to case.
    const std::string gz = root.File("tetra.TVP.gz").ToStdString();
    gzFile out = gzopen(gz.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    gzwrite(out, tvp, static_cast<unsigned>(std::strlen(tvp)));
    // Closing writes out the remaining compressed data, so it must come before the load.
    gzclose(out);
    ASSERT_TRUE(g.LoadMeshFile(gz, SHAPE_MESH));
    EXPECT_EQ(g.GetMesh()->get_type_name(), "tvp");
    const wxString patterns = g.GetMeshFileFilter();
    // The patterns are matched with their separators, or "*.tvp" would be found inside "*.tvp.gz".
    // The first pattern has no separator in front of it, which is why StartsWith is tried as well.
    for (const char* p : {"*.obj", "*.3ds", "*.stl", "*.tvp", "*.shl", "*.vtp", "*.tvp.gz", "*.shl.gz", "*.STL",
                          "*.SHL.GZ"})
        EXPECT_TRUE(("; " + patterns + ";").Contains(wxString(";") + p + ";") ||
                    patterns.StartsWith(wxString(p) + ";"))
            << p << " in " << patterns;
}

TEST(GeometryMesh, MissingFileAndEmptyPath)
{
    TGeometry g;
    ASSERT_TRUE(GiveCubeMesh(g, 1.0));
    // Unlike the refused .stl.gz above, a missing file is noticed before the old mesh is dropped.
    EXPECT_FALSE(g.LoadMeshFile("/nowhere/part.stl", SHAPE_MESH));
    EXPECT_NE(g.GetMesh(), nullptr);  // a file that does not exist leaves the mesh

    // An empty path is a request to remove the mesh, so it succeeds and the shape falls back to a
    // cube.
    EXPECT_TRUE(g.LoadMeshFile("", SHAPE_MESH));
    EXPECT_EQ(g.GetMesh(), nullptr);
    EXPECT_EQ(g.GetShapeType(), SHAPE_CUBE);

    // Vertices without faces make no mesh, and an empty name finds no file in the folders.
    EXPECT_FALSE(g.SetMeshData(8, 0, CubeVertexText(), CubeFaceText()));
    EXPECT_FALSE(g.LoadMeshFromFolders(""));
}

TEST(GeometryMesh, SizingFollowsTheNormalizeFlag)
{
    TGeometry g;
    g.SetSizeXYZ(1, 2, 3, false);
    ASSERT_TRUE(g.SetMeshData(8, 6, CubeVertexText(), CubeFaceText()));
    double s[3];
    g.GetSize(s);
    EXPECT_FLOAT_EQ(s[0], 3.0f);  // uniform from size z
    // With the flag off, each axis is scaled by its own size, so setting the same 1, 2, 3 again
    // now gives three different lengths.
    g.SetNormalizeSize(false);
    g.SetSizeXYZ(1, 2, 3, false);
    g.GetSize(s);
    EXPECT_FLOAT_EQ(s[0], 1.0f);
    EXPECT_FLOAT_EQ(s[1], 2.0f);
    // The scaled cube is a 1 x 2 x 3 box with volume 6. The tolerance is one thousandth of the
    // mass because the mesh works in single precision.
    EXPECT_NEAR(g.GetMass(), 6.0 * g.GetDensity(), 1e-3 * g.GetMass());

    g.SetSizeXYZ(0, -1, 2, false);  // non-positive components become 0.1
    g.GetSize(s);
    EXPECT_FLOAT_EQ(s[0], 0.1f);
    EXPECT_FLOAT_EQ(s[1], 0.1f);
    EXPECT_FLOAT_EQ(s[2], 2.0f);
}

TEST(GeometryMesh, CentimetreMeshCubeHasItsTrueMass)
{
    // A binary STL cube of twelve triangles whose header begins with "solid", as
    // exporters write it, sized to 1 cm.
    std::string stl(80, ' ');
    // Replaces exactly 11 characters with 11, which keeps the header at the 80 bytes binary STL
    // requires. A reader that trusted the word "solid" alone would take the file for ASCII.
    stl.replace(0, 11, "solid cube ");
    // Appends the value with its lowest byte first, as STL expects, whatever the byte order of the
    // machine: 12 becomes 0C 00 00 00.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            stl.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto f32 = [&](float f) {
        uint32_t v;
        // Copying the bytes gives the bit pattern of the float without an invalid pointer cast.
        std::memcpy(&v, &f, 4);
        u32(v);
    };
    const float c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Corner order runs so that each side faces outward. For {0, 3, 2, 1} the normal is (0,1,0) x
    // (1,1,0) = (0,0,-1), which is down for the bottom. Flipping one side would spoil a volume
    // summed from signed parts.
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    // The triangle count must match what the loop writes: 6 sides split into 2 triangles each.
    u32(12);
    for (const auto& q : quads)
        for (const std::array<int, 3>& tri : {std::array<int, 3>{q[0], q[1], q[2]}, std::array<int, 3>{q[0], q[2], q[3]}})
        {
            // A zero normal is written, which leaves the direction to the order of the corners.
            for (int k = 0; k < 3; ++k)
                f32(0.0f);
            for (int k = 0; k < 3; ++k)
                for (int a = 0; a < 3; ++a)
                    f32(c[tri[k]][a]);
            // The two-byte attribute field ends the record: 12 floats of 4 bytes plus 2 make 50
            // bytes per triangle, and the next one is read from the wrong place without it.
            stl.append(2, '\0');
        }
    TempFolder root;
    MeshFolders folders(root.SubFolder("data"), root.SubFolder("user"));
    const wxString path = root.File("data/cube.stl");
    {
        // Binary mode stops newline translation from changing bytes, and the enclosing block
        // closes the file before it is loaded.
        wxFFile f(path, "wb");
        f.Write(stl.data(), stl.size());
    }
    TGeometry g;
    g.SetDensity(1100.0);
    g.SetSizeXYZ(0.01, 0.01, 0.01, false);
    ASSERT_TRUE(g.LoadMeshFile(path, SHAPE_MESH));
    ASSERT_NE(g.GetMesh(), nullptr);
    EXPECT_EQ(static_cast<shapeVP*>(g.GetMesh())->get_face_count(), 12);
    // The volume is 0.01 cubed = 1e-6, so the mass is 0.0011.
    const double mass = 1100.0 * 1e-6;
    EXPECT_NEAR(g.GetMass(), mass, mass * 1e-4);
    double i[6];
    g.GetInertia(i[0], i[1], i[2], i[3], i[4], i[5]);
    // A solid cube has m * a * a / 6 about each axis, here 0.0011 * 1e-4 / 6, or about 1.8e-8. The
    // tolerance scales with the mass, since a fixed one such as 1e-6 would accept even zero.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(i[k], mass * 1e-4 / 6.0, mass * 1e-4 * 1e-4) << k;
}

TEST(GeometryMesh, MalformedMeshText)
{
    CaptureLog log;
    TGeometry g;
    // Three vertices need nine numbers and the text has six.
    EXPECT_FALSE(g.SetMeshData(3, 1, "\n0 0 0 \n1 0 0 \n", "\n3 0 1 2 \n"));  // too few values
    EXPECT_TRUE(log.Has("Error reading 3D shape vertices"));
    EXPECT_EQ(g.GetShapeType(), SHAPE_NONE);
    EXPECT_FALSE(g.SetMeshData(3, 1, "\n0 0 0 \n1 0 0 \n0 1 0 \n", "\n5 0 1 2 0 1 \n"));
    EXPECT_TRUE(log.Has("Error reading 3D shape faces"));  // a count outside 0 to 4
    // With three vertices the valid indices are 0 to 2, so 7 would read past the end of the vertex
    // array.
    EXPECT_FALSE(g.SetMeshData(3, 1, "\n0 0 0 \n1 0 0 \n0 1 0 \n", "\n3 0 1 7 \n"));
    EXPECT_TRUE(log.Has("Error reading 3D shape faces [index]"));
    // A huge count with little text is refused before anything is allocated for it.
    EXPECT_FALSE(g.SetMeshData(2000000000, 1, "\n0 0 0 \n", "\n3 0 0 0 \n"));
    // Either decimal mark reads.
    EXPECT_TRUE(g.SetMeshData(8, 6,
                              "\n0 0 0 \n1,0 0 0 \n1 1 0 \n0 1 0 \n0 0 1 \n1 0 1 \n1 1 1 \n0 1 1.0 \n",
                              CubeFaceText()));
}

TEST(GeometryMesh, ModelFolderKeepsOneCopyPerDifferentMesh)
{
    TempFolder root;
    const wxString model = root.SubFolder("model.drx.dir");
    const wxString a = root.SubFolder("a") + "/part.stl";
    const wxString b = root.SubFolder("b") + "/part.stl";
    // The two files share a name but not their content. Neither is a real mesh, which is fine
    // because they are only copied, never read.
    WriteFile(a, "solid A");
    WriteFile(b, "solid B");

    // The geometry comes from the vertices and faces in the node, so no reader runs. Only the file
    // name is then set, which is what saving uses to find the file to copy.
    auto meshSolid = [](const wxString& file) {
        XmlNode node = MakeNode("SOLID", {{"SHAPE", "7"}, {"VERTEX_NUMBER", "8"}, {"FACE_NUMBER", "6"},
                                          {"VERTICES", CubeVertexText()}, {"FACES", CubeFaceText()}});
        auto s = std::make_unique<TConvexShape>(node);
        s->GetMesh()->set_file_name(file);  // as if read from that file
        return s;
    };
    auto first = meshSolid(a);
    auto second = meshSolid(b);
    // The model folder is a process-wide setting, so it is set just around the two saves and
    // cleared again afterwards.
    dynamic_world::SetModelFolder(model);
    XmlNode n1 = XmlNode::CreateRoot("SOLID"), n2 = XmlNode::CreateRoot("SOLID");
    // The order matters: the first save takes the name part.stl, and the second finds it occupied
    // by different content and moves on to part_1.stl.
    first->ToFile(n1, false);
    second->ToFile(n2, false);
    dynamic_world::SetModelFolder(wxString());

    EXPECT_EQ(ReadFile(model + "/part.stl"), "solid A");
    EXPECT_EQ(ReadFile(model + "/part_1.stl"), "solid B");
    // The first keeps its original path, because its copy has the same file name and can be found
    // by it.
    EXPECT_EQ(n1.GetAttribute("SHAPE_FILE_NAME"), std::string(a.utf8_str()));
    // The second names its own copy, which the reader looks for in the model folder.
    EXPECT_EQ(wxFileName(wxString::FromUTF8(n2.GetAttribute("SHAPE_FILE_NAME"))).GetFullName(),
              "part_1.stl");
}

TEST(GeometryMesh, UnreadableFileFallsBackToTheEmbeddedMesh)
{
    TempFolder root;
    MeshFolders folders(root.SubFolder("data"), root.SubFolder("user"));
    const wxString file = root.File("data/broken.stl");
    WriteFile(file, "not a mesh");
    XmlNode node = MakeNode("SOLID", {{"SHAPE", "7"}, {"SHAPE_FILE_NAME", std::string(file.utf8_str())},
                                      {"VERTEX_NUMBER", "8"}, {"FACE_NUMBER", "6"},
                                      {"VERTICES", CubeVertexText()}, {"FACES", CubeFaceText()}});
    // Created before the solid so that messages from the failed read are captured.
    CaptureLog log;
    TConvexShape solid(node);
    EXPECT_EQ(solid.GetShapeType(), SHAPE_MESH);
    // The file name is kept although the mesh now comes from the embedded data, in contrast to a
    // failed load on a geometry that had no mesh.
    EXPECT_EQ(solid.GetRecordedMeshFileName(), file);
}

TEST(GeometryMesh, OpenMeshIsReportedOnceAtTheModelsSize)
{
    // A box without its top: open, and its quoted volume is the box's own,
    // x by y by z, at whatever size it is drawn.
    TempFolder root;
    MeshFolders folders(root.SubFolder("data"), root.SubFolder("user"));
    const wxString file = root.File("data/open_box.obj");
    // Eight corners but only five sides. OBJ counts from 1, and the missing side is 5 6 7 8, the
    // top.
    WriteFile(file, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                    "f 1 4 3 2\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
    struct Case
    {
        const char* node;
        // Used for DX, DY and DZ, the body size, which is separate from the size the mesh is drawn
        // at.
        const char* body;
        const char* normalize;
        const char* size[3];
        const char* volume;
    };
    // The volume follows the shape size, not the body size. In the first case 0.2 cubed = 0.008,
    // where the body would give 0.05 cubed = 0.000125; without normalising, 0.1 * 0.2 * 0.3 =
    // 0.006.
    const Case cases[] = {
        {"SOLID", "0.05", "1", {"0.2", "0.2", "0.2"}, "0.008"},
        {"SOLID", "0.3", "0", {"0.1", "0.2", "0.3"}, "0.006"},
        {"SOLID", "0.2", "1", {"0.2", "0.2", "0.2"}, "0.008"},
        {"GEO", "0.05", "1", {"0.2", "0.2", "0.2"}, "0.008"},
        {"GEO", "0.3", "0", {"0.1", "0.2", "0.3"}, "0.006"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.node) + " " + c.body + " " + c.size[0]);
        XmlNode node = MakeNode(c.node, {{"SHAPE", "7"}, {"SHAPE_FILE_NAME", std::string(file.utf8_str())},
                                         {"DX", c.body}, {"DY", c.body}, {"DZ", c.body},
                                         {"NORMALIZE_SIZE", c.normalize}, {"SHAPE_SIZE_X", c.size[0]},
                                         {"SHAPE_SIZE_Y", c.size[1]}, {"SHAPE_SIZE_Z", c.size[2]}});
        CaptureLog log;
        std::unique_ptr<TGeometry> object;
        // The same attributes go through both classes, since each has its own way of reading a
        // node and both must warn alike.
        if (std::strcmp(c.node, "SOLID") == 0)
            object = std::make_unique<TConvexShape>(node);
        else
            object = std::make_unique<TUserGeometry>(node);
        ASSERT_EQ(object->GetShapeType(), SHAPE_MESH);
        // Warnings are counted, not just looked for, so that a second report during loading and
        // sizing makes the test fail.
        int warnings = 0;
        for (const wxString& text : log.Texts())
            if (text.Contains("encloses a volume of"))
            {
                ++warnings;
                // The colon ends the number, so 0.008 cannot match a longer value such as 0.0081.
                EXPECT_TRUE(text.Contains(wxString("encloses a volume of ") + c.volume + ":")) << text;
            }
        EXPECT_EQ(warnings, 1);
    }
}
