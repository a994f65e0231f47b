// An object's mesh: where a chosen mesh file is placed and how its name is
// recorded, which reader an extension goes to, sizing rules, and the copies a
// saved model keeps in its model folder.
#include <gtest/gtest.h>

#include <memory>

#include <wx/ffile.h>

#include "dvAppGlobals.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvObjects.h"
#include "objects_fixture.h"
#include "platform/xml_node.h"
#include "shape/shape_3d.h"
#include "shape/shape_readers.h"

namespace
{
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
    MeshFolders(const wxString& data, const wxString& user)
        : m_data(GetDataMeshFolder()), m_user(GetUserMeshFolder())
    {
        SetDataMeshFolder(data);
        SetUserMeshFolder(user);
    }
    ~MeshFolders()
    {
        SetDataMeshFolder(m_data);
        SetUserMeshFolder(m_user);
    }

private:
    wxString m_data, m_user;
};

bool GiveCubeMesh(TGeometry& g, double edge)
{
    g.SetSizeXYZ(edge, edge, edge, false);
    return g.SetMeshData(8, 6, CubeVertexText(), CubeFaceText());
}
}

TEST(GeometryMesh, CopyIntoUserFolderNeverReplacesAnotherFile)
{
    TempFolder root;
    MeshFolders folders(root.SubFolder("data"), root.SubFolder("user"));
    const wxString outside = root.SubFolder("elsewhere") + "/part.stl";
    WriteFile(outside, "solid A");
    const wxString taken = root.File("user/part.stl");
    WriteFile(taken, "solid B");  // another model's mesh of the same name

    TGeometry g;
    // No reader can load the text yet, so the load fails after the placement.
    EXPECT_FALSE(g.LoadMeshFile(outside, SHAPE_MESH));
    EXPECT_EQ(ReadFile(taken), "solid B");
    ASSERT_TRUE(wxFileName::FileExists(root.File("user/part_1.stl")));
    EXPECT_EQ(ReadFile(root.File("user/part_1.stl")), "solid A");
    EXPECT_EQ(g.GetRecordedMeshFileName(), "");  // a failed load records nothing

    g.LoadMeshFile(outside, SHAPE_MESH);  // the same content is reused, not copied again
    EXPECT_FALSE(wxFileName::FileExists(root.File("user/part_2.stl")));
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
        std::unique_ptr<shapeVP> reader(NewMeshReader(c.extension));
        ASSERT_TRUE(reader) << c.extension;
        EXPECT_EQ(reader->get_type_name(), c.typeName);
    }
    EXPECT_EQ(NewMeshReader("GZ"), nullptr);
    EXPECT_EQ(NewMeshReader("stl"), nullptr);  // callers upper-case first

    TempFolder root;
    MeshFolders folders(root.Path(), root.Path());
    WriteFile(root.File("part.stl.gz"), "x");
    TGeometry g;
    ASSERT_TRUE(GiveCubeMesh(g, 1.0));
    EXPECT_FALSE(g.LoadMeshFile(root.File("part.stl.gz"), SHAPE_MESH));
    // The old mesh went with the attempt; the kind stays.
    EXPECT_EQ(g.GetMesh(), nullptr);
    EXPECT_EQ(g.GetShapeType(), SHAPE_MESH);
}

TEST(GeometryMesh, MissingFileAndEmptyPath)
{
    TGeometry g;
    ASSERT_TRUE(GiveCubeMesh(g, 1.0));
    EXPECT_FALSE(g.LoadMeshFile("/nowhere/part.stl", SHAPE_MESH));
    EXPECT_NE(g.GetMesh(), nullptr);  // a file that does not exist leaves the mesh

    EXPECT_TRUE(g.LoadMeshFile("", SHAPE_MESH));
    EXPECT_EQ(g.GetMesh(), nullptr);
    EXPECT_EQ(g.GetShapeType(), SHAPE_CUBE);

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
    g.SetNormalizeSize(false);
    g.SetSizeXYZ(1, 2, 3, false);
    g.GetSize(s);
    EXPECT_FLOAT_EQ(s[0], 1.0f);
    EXPECT_FLOAT_EQ(s[1], 2.0f);
    EXPECT_NEAR(g.GetMass(), 6.0 * g.GetDensity(), 1e-3 * g.GetMass());

    g.SetSizeXYZ(0, -1, 2, false);  // non-positive components become 0.1
    g.GetSize(s);
    EXPECT_FLOAT_EQ(s[0], 0.1f);
    EXPECT_FLOAT_EQ(s[1], 0.1f);
    EXPECT_FLOAT_EQ(s[2], 2.0f);
}

TEST(GeometryMesh, MalformedMeshText)
{
    CaptureLog log;
    TGeometry g;
    EXPECT_FALSE(g.SetMeshData(3, 1, "\n0 0 0 \n1 0 0 \n", "\n3 0 1 2 \n"));  // too few values
    EXPECT_TRUE(log.Has("Error reading 3D shape vertices"));
    EXPECT_EQ(g.GetShapeType(), SHAPE_NONE);
    EXPECT_FALSE(g.SetMeshData(3, 1, "\n0 0 0 \n1 0 0 \n0 1 0 \n", "\n5 0 1 2 0 1 \n"));
    EXPECT_TRUE(log.Has("Error reading 3D shape faces"));  // a count outside 0 to 4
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
    WriteFile(a, "solid A");
    WriteFile(b, "solid B");

    auto meshSolid = [](const wxString& file) {
        XmlNode node = MakeNode("SOLID", {{"SHAPE", "7"}, {"VERTEX_NUMBER", "8"}, {"FACE_NUMBER", "6"},
                                          {"VERTICES", CubeVertexText()}, {"FACES", CubeFaceText()}});
        auto s = std::make_unique<TConvexShape>(node);
        s->GetMesh()->set_file_name(file);  // as if read from that file
        return s;
    };
    auto first = meshSolid(a);
    auto second = meshSolid(b);
    dynamic_world::SetModelFolder(model);
    XmlNode n1 = XmlNode::CreateRoot("SOLID"), n2 = XmlNode::CreateRoot("SOLID");
    first->ToFile(n1, false);
    second->ToFile(n2, false);
    dynamic_world::SetModelFolder(wxString());

    EXPECT_EQ(ReadFile(model + "/part.stl"), "solid A");
    EXPECT_EQ(ReadFile(model + "/part_1.stl"), "solid B");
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
    CaptureLog log;
    TConvexShape solid(node);
    EXPECT_EQ(solid.GetShapeType(), SHAPE_MESH);
    EXPECT_EQ(solid.GetRecordedMeshFileName(), file);
}
