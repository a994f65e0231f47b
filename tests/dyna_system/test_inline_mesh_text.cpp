// A mesh the model file carries as text (VERTEX_NUMBER, FACE_NUMBER, VERTICES,
// FACES) is taken only when the counts and the texts agree: a count that says
// fewer or more than the text holds is refused alike, naming both; a word that
// is not a number ("1;5") is refused with its line. A refused mesh leaves the
// solid a box that keeps its keys; the rest of the model loads.
#include "edit_fixture.h"

#include "shape/shape_3d.h"

#include <string>

namespace
{
const char* const kCube = "\n0 0 0 \n1 0 0 \n1 1 0 \n0 1 0 \n0 0 1 \n1 0 1 \n1 1 1 \n0 1 1 \n";
const char* const kQuads = "\n4 0 3 2 1 \n4 4 5 6 7 \n4 0 1 5 4 \n4 1 2 6 5 \n4 2 3 7 6 \n4 3 0 4 7 \n";

void ReplaceAttribute(std::string& text, const std::string& key, const std::string& value)
{
    const size_t at = text.find(" " + key + "=\"");
    ASSERT_NE(at, std::string::npos) << key;
    const size_t begin = at + key.size() + 3;
    text.replace(begin, text.find('"', begin) - begin, value);
}
std::string Repeat(const std::string& part, int n)
{
    std::string out;
    out.reserve(part.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out += part;
    return out;
}
} // namespace

using InlineMeshText = EditTest;

TEST_F(InlineMeshText, CountsAndTextsThatDisagreeAreRefusedNamingBoth)
{
    TVisibleSolid* cube = Box("cube", 0, 0, 1);
    ASSERT_TRUE(cube->SetMeshData(8, 6, kCube, kQuads));
    ASSERT_TRUE(world->Save(temp.Path("cube.drx"), false));
    const std::string saved = ReadFileBytes(temp.Path("cube.drx"));
    ASSERT_NE(saved.find("VERTICES=\""), std::string::npos) << "a mesh of no file is written as text";

    const std::string ninth = "\n0.5 0.5 2 ";
    struct Case
    {
        const char* name;
        std::string vertexNumber, vertices, faceNumber, faces;
        std::vector<std::string> named;  // what the refusal says; empty: the mesh loads
    };
    const Case cases[] = {
        {"as written", "8", kCube, "6", kQuads, {}},
        {"decimal comma", "8", std::string(kCube).replace(std::string(kCube).find("1 1 1"), 5, "1 1,0 1"), "6", kQuads,
         {}},
        {"one vertex more than the count", "8", kCube + ninth, "6", kQuads, {"VERTEX_NUMBER 8", "27 numbers"}},
        {"a million numbers past the count", "8", kCube + Repeat("0 ", 1000000), "6", kQuads,
         {"VERTEX_NUMBER 8", "1000024 numbers"}},
        {"one vertex less than the count", "9", kCube, "6", kQuads, {"VERTEX_NUMBER 9", "24 numbers"}},
        {"a semicolon between numbers", "8", std::string(kCube).replace(std::string(kCube).find("1 1 1"), 5, "1;1 1"),
         "6", kQuads, {"\"1;1\" at line 8"}},
        {"a face more than the count", "8", kCube, "5", kQuads, {"more than the 5 faces"}},
    };
    double volume = 0.0;  // of the cube as written
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string text = saved;
        ReplaceAttribute(text, "VERTEX_NUMBER", c.vertexNumber);
        ReplaceAttribute(text, "VERTICES", c.vertices);
        ReplaceAttribute(text, "FACE_NUMBER", c.faceNumber);
        ReplaceAttribute(text, "FACES", c.faces);
        WriteFileBytes(temp.Path("case.drx"), text);
        WorldLog log;
        auto loaded = NewWorld(1);
        ASSERT_TRUE(loaded->Load(temp.Path("case.drx"), nullptr, nullptr, false)) << log.All();
        ASSERT_EQ(loaded->GetSolidManager()->GetCount(), 1);
        TVisibleSolid* solid = loaded->GetSolidManager()->GetSolid(0);
        const auto* mesh = dynamic_cast<const shapeVP*>(solid->GetMesh());
        if (c.named.empty())
        {
            ASSERT_NE(mesh, nullptr) << log.All();
            if (volume == 0.0)
                volume = mesh->get_volume();
            // The faces as given, split into triangles of their own corners.
            EXPECT_EQ(mesh->get_face_count(), 12);
            EXPECT_GT(volume, 0.0);
            EXPECT_NEAR(mesh->get_volume(), volume, 1e-9) << "no number shifted into another's place";
            continue;
        }
        EXPECT_EQ(mesh, nullptr) << "refused, not cut to the count";
        for (const std::string& part : c.named)
            EXPECT_TRUE(log.Contains(part)) << part << "\n" << log.All();
        EXPECT_TRUE(log.Contains("\"cube\"")) << log.All();
    }
}

TEST_F(InlineMeshText, TextReadAtTheSolidsSizeIsTheMeshItsCacheGivesAtThatSize)
{
    // A box of uneven sides off the origin: every axis scales and moves.
    const char* const box = "\n0.1 0.2 0.3 \n1.4 0.2 0.3 \n1.4 0.9 0.3 \n0.1 0.9 0.3 \n"
                            "0.1 0.2 2.3 \n1.4 0.2 2.3 \n1.4 0.9 2.3 \n0.1 0.9 2.3 \n";
    for (bool normalize : {true, false})
    {
        SCOPED_TRACE(normalize ? "normalized" : "per axis");
        TVisibleSolid* solid = Box(normalize ? "normalized" : "per axis", 0, 0, 1);
        solid->SetNormalizeSize(normalize);
        const double size[3] = {0.7, 0.3, 1.1}, other[3] = {2.0, 2.5, 3.0};
        solid->SetSize(size, true);
        ASSERT_TRUE(solid->SetMeshData(8, 6, box, kQuads));
        const auto* mesh = dynamic_cast<const shapeVP*>(solid->GetMesh());
        ASSERT_NE(mesh, nullptr);
        const std::vector<float> read(mesh->get_vertices(), mesh->get_vertices() + 3 * mesh->get_vertex_count());
        const double mass = solid->GetMass();
        // Sized away and back: the mesh is made again from its cache of the text as read.
        solid->SetSize(other, true);
        solid->SetSize(size, true);
        mesh = dynamic_cast<const shapeVP*>(solid->GetMesh());
        ASSERT_NE(mesh, nullptr);
        const std::vector<float> again(mesh->get_vertices(), mesh->get_vertices() + 3 * mesh->get_vertex_count());
        EXPECT_EQ(read, again);
        EXPECT_EQ(mass, solid->GetMass());
        EXPECT_GT(mass, 0.0);
    }
}
