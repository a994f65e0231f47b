#include "shape/mesh_3ds.h"

#include "shape/mesh_bytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace mesh_bytes;

namespace
{
constexpr size_t kHeaderSize = 6;
constexpr size_t kMaxPath = 255;
constexpr size_t kMaxName = 199;
// Real files nest a handful of levels; the bound keeps a crafted file off the stack.
constexpr int kMaxDepth = 64;
constexpr size_t kVertexRecord = 12;
constexpr size_t kFaceRecordBytes = 8;
constexpr int kFaceInts = 5;

enum ChunkKind
{
    WALK,    // contents are sub-chunks
    OBJECT,  // name, then sub-chunks; counts an object
    VERTICES,
    FACES,   // face records, then sub-chunks
    LIGHT,   // 3 float32, then sub-chunks
    SKIP     // nothing that changes the mesh
};

struct ChunkRow
{
    unsigned short id;
    const char* name;
    ChunkKind kind;
};

// The known chunks; unknown ones are stepped over by their length like the SKIP rows.
const ChunkRow kChunkTable[] = {
    {0x0010, "RGB float", SKIP},        {0x0011, "RGB byte", SKIP},
    {0xC23D, "Project", WALK},          {0x3DAA, "Material Library", WALK},
    {0x4D4D, "Main", WALK},             {0x3D3D, "Object Mesh", WALK},
    {0x1200, "Background color", WALK}, {0x2100, "Ambient color", WALK},
    {0x4000, "Object Block", OBJECT},   {0x4100, "Tri-Mesh", WALK},
    {0x4110, "Vertex list", VERTICES},  {0x4111, "Vertex flag list", SKIP},
    {0x4120, "Face list", FACES},       {0x4165, "Mesh color", SKIP},
    {0x4130, "Face material", SKIP},    {0x4140, "Mappings list", SKIP},
    {0x4170, "Texture info", SKIP},     {0x4150, "Smoothings", SKIP},
    {0x4160, "Matrix", SKIP},           {0x4600, "Light", LIGHT},
    {0x4610, "Spotlight", SKIP},        {0x4700, "Camera", SKIP},
    {0x4F00, "Hierarchy", WALK},        {0x7001, "Viewport info", SKIP},
    {0xAFFF, "Material", WALK},         {0xA000, "Material name", SKIP},
    {0xA010, "Ambient color", WALK},    {0xA020, "Diffuse color", WALK},
    {0xA030, "Specular color", WALK},   {0xA200, "Texture map", WALK},
    {0xA230, "Bump map", WALK},         {0xA300, "Map filename", SKIP},
    {0xB000, "Keyframer data", WALK},   {0xB001, "Ambient key", WALK},
    {0xB002, "Track info", WALK},       {0xB008, "Frames", SKIP},
    {0xB010, "Track Obj. Name", SKIP},  {0xB013, "Pivot point", SKIP},
    {0xB020, "Position keys", SKIP},    {0xB021, "Rotation keys", SKIP},
    {0xB022, "Scale keys", SKIP},       {0xB026, "Morph keys", SKIP},
    {0xB029, "Hide keys", SKIP},        {0xB030, "Object number", SKIP},
    {0xB003, "Camera track", WALK},     {0xB004, "Camera target track", WALK},
    {0xB005, "Pointlight track", WALK}, {0xB006, "Pointlight target track", WALK},
    {0xB007, "Spotlight track", WALK},  {0xB023, "FOV track", SKIP},
    {0xB024, "Roll track", SKIP},
};

const ChunkRow* FindChunk(unsigned short id)
{
    for (const ChunkRow& row : kChunkTable)
        if (row.id == id)
            return &row;
    return nullptr;
}

struct ReaderState
{
    std::string bytes;  // the file, kept while a path is stored
    std::string path;
    int objectCount = 0;
    int totalVertices = 0;
    int totalFaces = 0;
    int selected = -1;
    std::string currentName;
    std::string selectedName;
    std::vector<std::string> names;
    std::vector<float> vertices;
    int vertexCount = 0;
    std::vector<int> faces;
    int faceCount = 0;
    bool merged = false;  // a merge walk: every object's lists are taken
    std::vector<float> mergedVertices;
    std::vector<int> mergedFaces;

    void Reset()
    {
        *this = ReaderState();
    }

    const unsigned char* Data() const { return reinterpret_cast<const unsigned char*>(bytes.data()); }

    void Walk(size_t pos, size_t end, int depth)
    {
        if (depth > kMaxDepth)
            return;
        end = std::min(end, bytes.size());
        while (pos < end)
        {
            const size_t p = pos;
            if (p + kHeaderSize > end)
                return;
            const unsigned short id = GetU16(Data() + p);
            const size_t length = GetU32(Data() + p + 2);
            // A length that could not hold its own header would never move on.
            if (length < kHeaderSize)
                return;
            const size_t e = (length > end - p) ? end : p + length;
            const ChunkRow* row = FindChunk(id);
            if (row)
            {
                const size_t body = p + kHeaderSize;
                switch (row->kind)
                {
                case WALK: Walk(body, e, depth + 1); break;
                case OBJECT: ReadObject(body, e, depth); break;
                case VERTICES: ReadVertices(body, e); break;
                case FACES: ReadFaces(body, e, depth); break;
                case LIGHT:
                    if (body + 12 <= e)
                        Walk(body + 12, e, depth + 1);
                    break;
                case SKIP: break;
                }
            }
            pos = e;
        }
    }

    void ReadObject(size_t pos, size_t end, int depth)
    {
        std::string name;
        while (pos < end && bytes[pos] != '\0')
        {
            if (name.size() < kMaxName)
                name.push_back(bytes[pos]);
            ++pos;
        }
        ++pos;  // the NUL
        currentName = name;
        if (objectCount == selected)
            selectedName = name;
        if (selected < 0 && !merged)
            names.push_back(name);
        if (!merged)
        {
            if (pos < end)
                Walk(pos, end, depth + 1);
            ++objectCount;
            return;
        }
        // A block inside a block keeps the outer one's lists apart.
        std::vector<float> outerVertices;
        std::vector<int> outerFaces;
        outerVertices.swap(vertices);
        outerFaces.swap(faces);
        const int outerVertexCount = vertexCount, outerFaceCount = faceCount;
        vertexCount = faceCount = 0;
        if (pos < end)
            Walk(pos, end, depth + 1);
        AppendObject();
        vertices.swap(outerVertices);
        faces.swap(outerFaces);
        vertexCount = outerVertexCount;
        faceCount = outerFaceCount;
        ++objectCount;
    }

    void ReadVertices(size_t pos, size_t end)
    {
        if (pos + 2 > end)
            return;
        const size_t announced = GetU16(Data() + pos);
        pos += 2;
        const size_t n = std::min(announced, (end - pos) / kVertexRecord);
        totalVertices += static_cast<int>(n);
        if (!merged && objectCount != selected)
            return;
        vertices.assign(n * 3, 0.0f);
        vertexCount = static_cast<int>(n);
        for (size_t i = 0; i < n * 3; ++i, pos += 4)
            vertices[i] = GetF32(Data() + pos);
    }

    void ReadFaces(size_t pos, size_t end, int depth)
    {
        if (pos + 2 > end)
            return;
        const size_t announced = GetU16(Data() + pos);
        pos += 2;
        const size_t n = std::min(announced, (end - pos) / kFaceRecordBytes);
        totalFaces += static_cast<int>(n);
        const bool take = merged || objectCount == selected;
        if (take)
        {
            faces.assign(n * kFaceInts, 0);
            faceCount = static_cast<int>(n);
        }
        for (size_t f = 0; f < n; ++f, pos += kFaceRecordBytes)
        {
            if (!take)
                continue;
            int* rec = &faces[f * kFaceInts];
            rec[0] = 3;
            rec[1] = GetU16(Data() + pos);
            rec[2] = GetU16(Data() + pos + 2);
            rec[3] = GetU16(Data() + pos + 4);
        }
        // Face materials and smoothing groups follow; they change nothing here.
        Walk(pos, end, depth + 1);
    }

    bool SelectOne(int index)
    {
        objectCount = 0;
        selected = index;
        Walk(0, bytes.size(), 0);
        return true;
    }

    // Every object's last vertex and face list, one after another, in a single
    // walk (one walk per object would make a file of many tiny objects take
    // quadratic time). The arrays have the totals' sizes; lists that an object
    // replaced by a later one leave zero records at the end.
    bool Merge()
    {
        const int objects = objectCount;
        const int tv = totalVertices;
        const int tf = totalFaces;
        if (objects == 0 || tf == 0 || tv == 0)
            return false;
        merged = true;
        mergedVertices.clear();
        mergedFaces.clear();
        vertices.clear();
        faces.clear();
        vertexCount = faceCount = 0;
        objectCount = 0;
        selected = -1;
        Walk(0, bytes.size(), 0);
        merged = false;
        mergedVertices.resize(static_cast<size_t>(tv) * 3, 0.0f);
        mergedFaces.resize(static_cast<size_t>(tf) * kFaceInts, 0);
        vertices.swap(mergedVertices);
        faces.swap(mergedFaces);
        mergedVertices.clear();
        mergedFaces.clear();
        vertexCount = tv;
        faceCount = tf;
        totalVertices = tv;
        totalFaces = tf;
        objectCount = objects;
        return true;
    }

    // At the end of an object's block in a merge: its lists join the merged arrays.
    void AppendObject()
    {
        const int V = static_cast<int>(mergedVertices.size() / 3);
        mergedVertices.insert(mergedVertices.end(), vertices.begin(), vertices.begin() + static_cast<size_t>(vertexCount) * 3);
        for (int f = 0; f < faceCount; ++f)
        {
            const int* src = &faces[static_cast<size_t>(f) * kFaceInts];
            mergedFaces.push_back(src[0]);
            for (int c = 1; c <= 3; ++c)
                mergedFaces.push_back(src[c] + V);
            mergedFaces.push_back(0);
        }
    }
};

ReaderState& State()
{
    static ReaderState state;
    return state;
}

bool OpenBytes(std::string&& bytes, const char* name)
{
    ReaderState& s = State();
    s.Reset();
    if (!name || std::strlen(name) > kMaxPath)
        return false;
    s.bytes = std::move(bytes);
    s.selected = -1;
    s.Walk(0, s.bytes.size(), 0);
    s.path = name;
    return true;
}
}

bool Open3DS(const char* path, bool /*useScanningReader*/)
{
    State().Reset();
    if (!path || std::strlen(path) > kMaxPath)
        return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::string bytes;
    char buf[1 << 16];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, got);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return false;
    return OpenBytes(std::move(bytes), path);
}

bool Open3DSBytes(const std::string& bytes, const char* name) { return OpenBytes(std::string(bytes), name); }

void Reset3DS(bool /*freeArrays*/) { State().Reset(); }

void Get3DSTotals(int* totalVertices, int* totalFaces)
{
    if (totalVertices)
        *totalVertices = State().totalVertices;
    if (totalFaces)
        *totalFaces = State().totalFaces;
}

int Get3DSObjectCount() { return State().objectCount; }

bool Select3DSObject(int index, std::string* name)
{
    ReaderState& s = State();
    if (s.path.empty())
        return false;
    if (index >= 0 && index < s.objectCount)
    {
        const int objects = s.objectCount;
        const int tv = s.totalVertices, tf = s.totalFaces;
        s.SelectOne(index);
        s.objectCount = objects;
        s.totalVertices = tv;
        s.totalFaces = tf;
        if (name)
            *name = s.selectedName;
        return true;
    }
    return s.Merge();
}

const float* Get3DSVertices(int* count)
{
    ReaderState& s = State();
    if (count)
        *count = s.vertexCount;
    return s.vertices.empty() ? nullptr : s.vertices.data();
}

const int* Get3DSFaces(int* count)
{
    ReaderState& s = State();
    if (count)
        *count = s.faceCount;
    return s.faces.empty() ? nullptr : s.faces.data();
}

std::vector<std::string> Get3DSObjectNames() { return State().names; }

std::mutex& Get3DSLock()
{
    static std::mutex lock;
    return lock;
}
