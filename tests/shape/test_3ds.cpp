// The 3DS reader: object counting and merging, and files that are cut short,
// lie about their chunk lengths or announce more than they hold.
#include "shape_fixture.h"

#include "shape/mesh_3ds.h"
#include "shape/shape_readers.h"

namespace
{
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

// A file as 3D Studio writes it: the M3D version chunk, then the editor chunk
// opening with its mesh version chunk, whose version byte sits at offset 28.
std::string Versioned3ds(const std::string& objects, unsigned version)
{
    std::string v;
    U32(v, 3);
    std::string meshVersion;
    U32(meshVersion, version);
    return Chunk(0x4D4D, Chunk(0x0002, v) + Chunk(0x3D3D, Chunk(0x3D3E, meshVersion) + objects));
}

std::string Floats(std::initializer_list<float> values)
{
    std::string s;
    for (float f : values)
        F32(s, f);
    return s;
}
}

TEST(Reader3ds, ScanningReaderChecksTheVersionAndKeepsColourAndMatrix)
{
    TempFolder dir;
    const wxString path = dir.File("scan.3ds");
    // A light with a colour, a mesh whose block name is longer than 11 characters,
    // and a mesh with an empty name and a matrix.
    const std::string light =
        Chunk(0x4000, std::string("lamp") + '\0' +
                          Chunk(0x4600, Floats({1, 2, 3}) + Chunk(0x0010, Floats({0.25f, 0.5f, 0.75f}))));
    const std::string matrix = Chunk(0x4160, Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 8, 9}));
    const std::string second =
        Chunk(0x4000, std::string(1, '\0') + Chunk(0x4100, VertexList(4, 5.0f) + FaceList(4, 4) + matrix));
    WriteBytes(path, Versioned3ds(light + MeshObject("a_much_longer_name", 8, 12, 0.0f) + second, 3));

    std::unique_lock<std::mutex> lock(Get3DSLock());
    ASSERT_TRUE(Open3DS(path.mb_str(), true));
    EXPECT_TRUE(Get3DSUsedScanningReader());
    EXPECT_EQ(Get3DSScanStatus(), 0);
    EXPECT_STREQ(Get3DSScanStatusText(), "OK");
    EXPECT_EQ(Get3DSObjectCount(), 2) << "objects are counted per Tri-Mesh: the light is none";
    const std::vector<std::string> names = Get3DSObjectNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "a_much_long") << "at most 11 characters";
    EXPECT_EQ(names[1], "Default name");
    float rgb[3];
    Get3DSScanColour(rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0.25f);
    EXPECT_FLOAT_EQ(rgb[2], 0.75f);
    float m[16];
    Get3DSScanMatrix(m);
    EXPECT_FLOAT_EQ(m[12], 7.0f);
    EXPECT_FLOAT_EQ(m[14], 9.0f);
    EXPECT_FLOAT_EQ(m[3], 0.0f);
    EXPECT_FLOAT_EQ(m[15], 1.0f);
    EXPECT_EQ(Get3DSScanReserved(), 0);
    int tv = 0, tf = 0;
    Get3DSTotals(&tv, &tf);
    EXPECT_EQ(tv, 12);
    EXPECT_EQ(tf, 16);
    ASSERT_TRUE(Select3DSObject(-1, nullptr));
    int nv = 0, nf = 0;
    Get3DSVertices(&nv);
    const int* faces = Get3DSFaces(&nf);
    ASSERT_EQ(nv, 12);
    ASSERT_EQ(nf, 16);
    for (int f = 12; f < 16; ++f)
        for (int k = 1; k <= 3; ++k)
            EXPECT_GE(faces[f * 5 + k], 8);
    ASSERT_TRUE(Select3DSObject(1, nullptr));
    Get3DSVertices(&nv);
    EXPECT_EQ(nv, 4);
    Reset3DS(true);
    EXPECT_FALSE(Select3DSObject(0, nullptr));

    // Names of any length keep their object and the one after it: the chunks
    // begin after the name's terminator.
    for (size_t length : {1u, 11u, 12u, 13u, 14u, 15u, 16u, 31u, 64u})
    {
        const std::string name(length, 'n');
        WriteBytes(path, Versioned3ds(MeshObject(name, 8, 12, 0.0f) + second, 3));
        ASSERT_TRUE(Open3DS(path.mb_str(), true)) << length;
        EXPECT_TRUE(Get3DSUsedScanningReader()) << length;
        EXPECT_EQ(Get3DSObjectCount(), 2) << length;
        const std::vector<std::string> found = Get3DSObjectNames();
        ASSERT_EQ(found.size(), 2u) << length;
        EXPECT_EQ(found[0], name.substr(0, 11)) << length;
        Get3DSTotals(&tv, &tf);
        EXPECT_EQ(tv, 12) << length;
        EXPECT_EQ(tf, 16) << length;
        Reset3DS(true);
    }

    // Version 2 and a file that is no 3DS file: the scanning reader refuses them
    // with its status and the table reader serves.
    struct Refused
    {
        std::string bytes;
        int status;
        const char* text;
    };
    const Refused refused[] = {
        {Versioned3ds(MeshObject("m", 8, 12, 0.0f), 2), 2,
         "Sorry this program can only read 3ds files of version 3.0 and higher"},
        {std::string("PK") + File3ds(MeshObject("m", 8, 12, 0.0f)), -1, "This is NOT a 3ds file"},
    };
    for (const Refused& r : refused)
    {
        WriteBytes(path, r.bytes);
        ASSERT_TRUE(Open3DS(path.mb_str(), true));
        EXPECT_FALSE(Get3DSUsedScanningReader());
        EXPECT_EQ(Get3DSScanStatus(), r.status);
        EXPECT_STREQ(Get3DSScanStatusText(), r.text);
        Reset3DS(true);
    }
    lock.unlock();
    // The mesh record keeps asking for the table reader.
    WriteBytes(path, Versioned3ds(MeshObject("m", 8, 12, 0.0f), 3));
    shape3DS mesh;
    ASSERT_TRUE(mesh.Load(path));
    EXPECT_EQ(mesh.get_vertex_count() > 0, true);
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

TEST(Reader3ds, UnreadableFilesSayWhatIsWrong)
{
    TempFolder dir;
    const wxString path = dir.File("bad.3ds");
    std::string truncated = File3ds(MeshObject("m", 8, 12, 0.0f));
    truncated.resize(20);
    std::string partial = File3ds(MeshObject("m", 8, 10, 0.0f));
    partial.resize(partial.size() - 3 * 8);
    struct Case
    {
        const char* what;
        std::string bytes;
        bool loads;
        const char* message;
    };
    const Case cases[] = {
        {"empty", "", false, "the file is empty"},
        {"ASCII STL renamed", "solid cube\n  facet normal 0 0 1\n", false, "it is not a 3DS file"},
        {"PNG renamed", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false, "it is not a 3DS file"},
        {"shorter than a chunk header", std::string("MM\x10", 3), false, "it is not a 3DS file"},
        {"cut inside its first object", truncated, false, "it is cut short: its main chunk announces"},
        {"no faces",
         File3ds(Chunk(0x4000, std::string("v\0", 2) + Chunk(0x4100, VertexList(8, 0)))), false,
         "it holds no mesh object with vertices and faces"},
        {"cut inside its face list", partial, true, "the part present was read"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteBytes(path, c.bytes);
        {
            CaptureLog log;
            shape3DS mesh;
            EXPECT_EQ(mesh.Load(path), c.loads);
            EXPECT_TRUE(log.Has(c.message)) << log.All();
            EXPECT_TRUE(log.Has(path)) << log.All();
        }
        if (c.loads)
            continue;
        // The reason for a caller that words its own message: nothing logged.
        CaptureLog log;
        shape3DS mesh;
        wxString why;
        EXPECT_FALSE(mesh.load_file(path, &why));
        EXPECT_TRUE(why.Contains(c.message) && why.Contains(path)) << why;
        EXPECT_TRUE(log.messages.empty()) << log.All();
    }
}
