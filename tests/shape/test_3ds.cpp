// The 3DS reader: object counting and merging, and files that are cut short,
// lie about their chunk lengths or announce more than they hold.
#include "shape_fixture.h"

#include "shape/mesh_3ds.h"
#include "shape/shape_readers.h"

namespace
{
std::string Chunk(unsigned id, const std::string& body)
{
    std::string s;
    U16(s, id);
    U32(s, static_cast<uint32_t>(body.size() + 6));
    return s + body;
}

std::string VertexList(int n, float offset)
{
    std::string s;
    U16(s, static_cast<unsigned>(n));
    for (int i = 0; i < n; ++i)
    {
        F32(s, offset + static_cast<float>(i % 2));
        F32(s, static_cast<float>((i / 2) % 2));
        F32(s, static_cast<float>(i / 4));
    }
    return Chunk(0x4110, s);
}

std::string FaceList(int n, int vertices, std::string tail = std::string())
{
    std::string s;
    U16(s, static_cast<unsigned>(n));
    for (int f = 0; f < n; ++f)
    {
        U16(s, static_cast<unsigned>(f % vertices));
        U16(s, static_cast<unsigned>((f + 1) % vertices));
        U16(s, static_cast<unsigned>((f + 2) % vertices));
        U16(s, 0);
    }
    return Chunk(0x4120, s + tail);
}

std::string MeshObject(const std::string& name, int vertices, int faces, float offset)
{
    return Chunk(0x4000, name + std::string(1, '\0') +
                             Chunk(0x4100, VertexList(vertices, offset) + FaceList(faces, vertices)));
}

std::string LightObject(const std::string& name)
{
    std::string light;
    for (int i = 0; i < 3; ++i)
        F32(light, 1.0f);
    return Chunk(0x4000, name + std::string(1, '\0') + Chunk(0x4600, light + Chunk(0x0010, std::string(12, '\0'))));
}

std::string File3ds(const std::string& objects) { return Chunk(0x4D4D, Chunk(0x3D3D, objects)); }
}

TEST(Reader3ds, ObjectsAreMergedWithRaisedIndices)
{
    TempFolder dir;
    const wxString path = dir.File("scene.3DS");
    WriteBytes(path, File3ds(MeshObject("box", 8, 12, 0.0f) + MeshObject("wedge", 4, 4, 5.0f)));
    shape3DS mesh;
    mesh.set_keep_ratio(false);
    ASSERT_TRUE(mesh.Load(path));
    EXPECT_EQ(mesh.get_object_count(), 2);
    EXPECT_EQ(mesh.get_type_name(), "3ds");
    EXPECT_FALSE(mesh.get_use_display_list());

    // The merged arrays before preparation: 12 vertices, 16 faces.
    std::lock_guard<std::mutex> lock(Get3DSLock());
    ASSERT_TRUE(Open3DS(path.mb_str(), false));
    int tv = 0, tf = 0;
    Get3DSTotals(&tv, &tf);
    EXPECT_EQ(tv, 12);
    EXPECT_EQ(tf, 16);
    ASSERT_TRUE(Select3DSObject(5, nullptr)) << "an index past the objects merges";
    int nf = 0;
    const int* faces = Get3DSFaces(&nf);
    ASSERT_EQ(nf, 16);
    for (int f = 12; f < 16; ++f)
        for (int k = 1; k <= 3; ++k)
        {
            EXPECT_GE(faces[f * 5 + k], 8);
            EXPECT_LE(faces[f * 5 + k], 11);
        }
    std::string name;
    ASSERT_TRUE(Select3DSObject(1, &name));
    EXPECT_EQ(name, "wedge");
    Reset3DS(true);
    EXPECT_FALSE(Select3DSObject(0, nullptr));
}

TEST(Reader3ds, LightsCountAsObjectsAndNamesFollowTheFile)
{
    TempFolder dir;
    const wxString path = dir.File("lit.3ds");
    WriteBytes(path, File3ds(LightObject("sun") + MeshObject("body", 8, 12, 0.0f)));
    shape3DS mesh;
    ASSERT_TRUE(mesh.Load(path));
    EXPECT_EQ(mesh.get_object_count(), 2);
    wxArrayString names;
    mesh.get_object_names(names);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "sun");
    EXPECT_EQ(names[1], "body");

    std::lock_guard<std::mutex> lock(Get3DSLock());
    ASSERT_TRUE(Open3DS(path.mb_str(), false));
    ASSERT_TRUE(Select3DSObject(0, nullptr));
    int nv = 0;
    Get3DSVertices(&nv);
    EXPECT_EQ(nv, 0) << "the light alone has no vertices";
    Reset3DS(true);
}

TEST(Reader3ds, IncompleteAndMalformedFiles)
{
    TempFolder dir;
    const wxString path = dir.File("bad.3ds");
    auto load = [&](const std::string& bytes) {
        WriteBytes(path, bytes);
        CaptureLog log;
        shape3DS mesh;
        const bool ok = mesh.Load(path);
        return std::make_pair(ok, mesh.get_object_count());
    };
    // Vertices without faces: no mesh, one object.
    const std::string noFaces = File3ds(Chunk(0x4000, std::string("v\0", 2) + Chunk(0x4100, VertexList(8, 0))));
    auto r = load(noFaces);
    EXPECT_FALSE(r.first);
    EXPECT_EQ(r.second, 1);

    // A face list announcing 10 faces that ends after 7: the faces present load.
    std::string cut = File3ds(MeshObject("m", 8, 10, 0.0f));
    cut.resize(cut.size() - 3 * 8);
    EXPECT_TRUE(load(cut).first);

    // Not a 3DS file at all, an empty file, a zero length, a length below the header.
    EXPECT_FALSE(load("just some text, not chunks").first);
    EXPECT_FALSE(load("").first);
    std::string zero;
    U16(zero, 0x4D4D);
    U32(zero, 0);
    EXPECT_FALSE(load(zero + File3ds(MeshObject("m", 8, 12, 0))).first);
    std::string tiny;
    U16(tiny, 0x4D4D);
    U32(tiny, 3);
    EXPECT_FALSE(load(tiny + std::string(64, '\0')).first);

    // A chunk claiming to reach past its parent and the file is held to them.
    std::string longer = File3ds(MeshObject("m", 8, 12, 0.0f));
    longer[2] = longer[3] = longer[4] = static_cast<char>(0xFF);
    EXPECT_TRUE(load(longer).first);

    // A vertex list announcing 65535 records in a few bytes allocates only what is there.
    std::string liar = File3ds(Chunk(0x4000, std::string("m\0", 2) +
                                                 Chunk(0x4100, VertexList(3, 0) + FaceList(1, 3))));
    const size_t countAt = liar.find(std::string("\x10\x41", 2)) + 6;
    liar[countAt] = liar[countAt + 1] = static_cast<char>(0xFF);
    EXPECT_TRUE(load(liar).first);

    // A face index past the vertices is refused with the file's name.
    std::string index = File3ds(Chunk(0x4000, std::string("m\0", 2) +
                                                  Chunk(0x4100, VertexList(3, 0) + FaceList(1, 3))));
    const size_t faceAt = index.find(std::string("\x20\x41", 2)) + 8;
    index[faceAt] = 9;
    WriteBytes(path, index);
    CaptureLog log;
    shape3DS mesh;
    EXPECT_FALSE(mesh.Load(path));
    EXPECT_TRUE(log.Has(path)) << log.All();

    // Deep nesting ends without exhausting the stack.
    std::string deep = Chunk(0x4100, VertexList(3, 0) + FaceList(1, 3));
    for (int i = 0; i < 1000; ++i)
        deep = Chunk(0x4D4D, deep);
    EXPECT_FALSE(load(deep).first);
}
