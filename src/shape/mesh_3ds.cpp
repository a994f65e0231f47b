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

// What both readers hold of the open file and of the lists taken from it, and how
// they take one object's lists or every object's merged.
struct ObjectLists3ds
{
    std::string bytes;  // the file, kept while a path is stored
    std::string path;
    int objectCount = 0;
    int totalVertices = 0;
    int totalFaces = 0;
    int selected = -1;
    bool merged = false;  // a merge walk: every object's lists are taken
    std::string currentName;
    std::string selectedName;
    std::vector<std::string> names;
    std::vector<float> vertices;
    int vertexCount = 0;
    std::vector<int> faces;
    int faceCount = 0;
    std::vector<float> mergedVertices;
    std::vector<int> mergedFaces;

    const unsigned char* Data() const { return reinterpret_cast<const unsigned char*>(bytes.data()); }

    // At the end of an object's block in a merge: its lists join the merged arrays.
    void AppendObject()
    {
        const int V = static_cast<int>(mergedVertices.size() / 3);
        mergedVertices.insert(mergedVertices.end(), vertices.begin(),
                              vertices.begin() + static_cast<size_t>(vertexCount) * 3);
        for (int f = 0; f < faceCount; ++f)
        {
            const int* src = &faces[static_cast<size_t>(f) * kFaceInts];
            mergedFaces.push_back(src[0]);
            for (int c = 1; c <= 3; ++c)
                mergedFaces.push_back(src[c] + V);
            mergedFaces.push_back(0);
        }
    }

    // One object's lists by `walk`, the open's counts kept; its name to `name`.
    template <class Walk>
    bool TakeOne(std::string* name, Walk walk)
    {
        const int objects = objectCount, tv = totalVertices, tf = totalFaces;
        walk();
        objectCount = objects;
        totalVertices = tv;
        totalFaces = tf;
        if (name)
            *name = selectedName;
        return true;
    }

    // Every object's last vertex and face list, one after another, in a single walk
    // of the file by `walk` (one walk per object would make a file of many tiny
    // objects take quadratic time). The arrays have the totals' sizes; lists that an
    // object replaced by a later one leave zero records at the end. The open's counts
    // are kept; false for a file without objects, vertices or faces.
    template <class Walk>
    bool TakeMerged(Walk walk)
    {
        const int objects = objectCount, tv = totalVertices, tf = totalFaces;
        if (objects == 0 || tf == 0 || tv == 0)
            return false;
        merged = true;
        selected = -1;
        mergedVertices.clear();
        mergedFaces.clear();
        vertices.clear();
        faces.clear();
        vertexCount = faceCount = 0;
        objectCount = 0;
        walk();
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
};

struct ReaderState : ObjectLists3ds
{
    void Reset()
    {
        *this = ReaderState();
    }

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

    bool Merge()
    {
        return TakeMerged([this] { Walk(0, bytes.size(), 0); });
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

namespace
{
// ---------------------------------------------------------------------------
// The scanning reader: fixed case lists per chunk and a version check. Its walk
// counts the bytes of a chunk as it goes (a counter from 6, the length of every
// handled or skipped sub-chunk plus 2 for every id read, an unknown id stepped over
// two bytes at a time), stops when the counter reaches the chunk's length and then
// sets the stream to the chunk's end. Nothing inside a chunk is read past the
// chunk's end (a list holds no more records than its chunk), and a sub-chunk length
// below 6 is taken as 6, so that every step of a walk moves on and every walk ends
// within its chunk's bytes.

constexpr size_t kScanMaxPath = 1023;
constexpr size_t kScanNameBytes = 12;  // at most 11 characters and the terminator
constexpr size_t kScanMaxMaterialName = 99;

struct ScanState : ObjectLists3ds
{
    size_t pos = 0;
    size_t limit = 0;  // the end of the chunk being read: nothing is read past it
    int status = 0;
    bool open = false;  // the walk of the open: names are collected
    float matrix[16] = {};
    float colour[3] = {};

    void Reset() { *this = ScanState(); }

    size_t Size() const { return std::min(limit, bytes.size()); }

    // One little-endian field at the cursor; false, the cursor kept, past the end.
    template <class T, T (*Get)(const unsigned char*)>
    bool Take(T& v)
    {
        if (pos + sizeof(T) > Size())
            return false;
        v = Get(Data() + pos);
        pos += sizeof(T);
        return true;
    }
    bool U16(uint16_t& v) { return Take<uint16_t, GetU16>(v); }
    bool U32(uint32_t& v) { return Take<uint32_t, GetU32>(v); }
    bool F32(float& v) { return Take<float, GetF32>(v); }
    void Skip(size_t n) { pos = std::min(Size(), pos + std::min(n, Size())); }
    // The end of a chunk that starts at `start`: its header at least.
    void SeekEnd(size_t start, uint32_t length)
    {
        const uint64_t target = static_cast<uint64_t>(start) + std::max<uint32_t>(length, 6);
        pos = static_cast<size_t>(std::min<uint64_t>(target, Size()));
    }

    enum Case
    {
        NONE,
        SKIP,
        MAIN_EDITOR,  // 0x3D3D
        KEYFRAMER,    // 0xB000
        OBJECT,
        TRI_MESH,
        VERTICES,
        FACES,
        MATRIX,
        ONE_BYTE,
        LIGHT,
        COLOUR_CHUNK,  // 0x1200, 0x2100
        COLOUR_F,      // 0x0010
        COLOUR_B,      // 0x0011
        SPOTLIGHT,
        CAMERA,
        VIEWPORT,
        VIEW,
        MATERIAL,
        MATERIAL_NAME
    };

    // What an id means inside a chunk.
    static Case CaseOf(unsigned short parent, unsigned short id)
    {
        switch (parent)
        {
        case 0x4D4D:
            return id == 0x3D3D ? MAIN_EDITOR : id == 0xB000 ? KEYFRAMER : NONE;
        case 0x3D3D:
            switch (id)
            {
            case 0x4000: return OBJECT;
            case 0x1200:
            case 0x2100: return COLOUR_CHUNK;
            case 0x7001: return VIEWPORT;
            case 0xAFFF: return MATERIAL;
            case 0x1100: case 0x1201: case 0x1300: case 0x1400: case 0x1420: case 0x1450: case 0x1500:
            case 0x2200: case 0x2201: case 0x2210: case 0x2300: case 0x2302: case 0x3000: return SKIP;
            default: return NONE;
            }
        case 0xB000:
            switch (id)
            {
            case 0x7001: return VIEWPORT;
            case 0xB002: case 0xB008: case 0xB009: case 0xB00A: return SKIP;
            default: return NONE;
            }
        case 0x4000:
            switch (id)
            {
            case 0x4100: return TRI_MESH;
            case 0x4600: return LIGHT;
            case 0x4700: return CAMERA;
            case 0x4010: case 0x4012: return SKIP;
            default: return NONE;
            }
        case 0x4100:
            switch (id)
            {
            case 0x4110: return VERTICES;
            case 0x4120: return FACES;
            case 0x4160: return MATRIX;
            case 0x4165: return ONE_BYTE;
            case 0x4111: return SKIP;
            default: return NONE;
            }
        case 0x4600:
            switch (id)
            {
            case 0x0010: return COLOUR_F;
            case 0x0011: return COLOUR_B;
            case 0x4610: return SPOTLIGHT;
            case 0x4620: return ONE_BYTE;
            case 0x465A: return SKIP;
            default: return NONE;
            }
        case 0x1200:
        case 0x2100:
            return id == 0x0010 ? COLOUR_F : id == 0x0011 ? COLOUR_B : NONE;
        case 0x7001:
            return (id == 0x7012 || id == 0x7020) ? VIEW : id == 0x7011 ? SKIP : NONE;
        case 0xAFFF:
            return id == 0xA000 ? MATERIAL_NAME : NONE;
        default:
            return NONE;
        }
    }

    // The sub-chunks of the chunk `id` that starts at `start` with length `length`;
    // the stream stands after the chunk's own fields.
    void Walk(unsigned short id, size_t start, uint32_t length)
    {
        uint64_t counter = 6;
        while (counter < length)
        {
            const size_t at = pos;
            uint16_t sub = 0;
            if (!U16(sub))
                break;
            const Case c = CaseOf(id, sub);
            if (c != NONE)
            {
                uint32_t subLength = 0;
                if (!U32(subLength))
                    break;
                const size_t outer = limit;
                limit = static_cast<size_t>(
                    std::min<uint64_t>(outer, static_cast<uint64_t>(at) + std::max<uint32_t>(subLength, 6)));
                Handle(c, sub, at, subLength);
                limit = outer;
                SeekEnd(at, subLength);
                counter += subLength;
            }
            counter += 2;
        }
        SeekEnd(start, length);
    }

    void Handle(Case c, unsigned short id, size_t start, uint32_t length)
    {
        float f = 0.0f;
        switch (c)
        {
        case NONE:
        case SKIP: return;
        case MAIN_EDITOR:
        case KEYFRAMER:
        case COLOUR_CHUNK:
        case VIEWPORT:
        case MATERIAL: Walk(id, start, length); return;
        case OBJECT: ReadObject(start, length); return;
        case TRI_MESH:
            Walk(id, start, length);
            if (merged)
                AppendObject();
            if (open)
                names.push_back(currentName);
            ++objectCount;
            return;
        case VERTICES: ReadVertices(); return;
        case FACES: ReadFaces(); return;
        case MATRIX:
            for (int row = 0; row < 4; ++row)
            {
                for (int k = 0; k < 3; ++k)
                    if (F32(f))
                        matrix[row * 4 + k] = f;
                matrix[row * 4 + 3] = row == 3 ? 1.0f : 0.0f;
            }
            return;
        case ONE_BYTE: Skip(1); return;
        case LIGHT:
            for (int k = 0; k < 3; ++k)
                F32(f);
            Walk(id, start, length);
            return;
        case COLOUR_F:
            for (float& v : colour)
                if (F32(f))
                    v = f;
            return;
        case COLOUR_B: Skip(3); return;
        case SPOTLIGHT: Skip(5 * 4); return;
        case CAMERA:
            Skip(8 * 4);
            if (length != 38)
                for (unsigned short follower : {0x4710, 0x4720})
                {
                    const size_t at = pos;
                    uint16_t next = 0;
                    uint32_t len = 0;
                    if (!U16(next) || next != follower || !U32(len))
                    {
                        pos = at;
                        break;
                    }
                    SeekEnd(at, len);
                }
            return;
        case VIEW: return;
        case MATERIAL_NAME:
        {
            size_t n = 0;
            while (pos < Size() && bytes[pos] != '\0' && n < kScanMaxMaterialName)
                ++pos, ++n;
            return;
        }
        }
    }

    void ReadObject(size_t start, uint32_t length)
    {
        std::string name;
        for (size_t i = 0; i < kScanNameBytes && pos < Size(); ++i)
        {
            const char c = bytes[pos++];
            if (c == '\0')
                break;
            name.push_back(c);
        }
        // The last byte kept becomes the terminator: at most 11 characters.
        if (name.size() >= kScanNameBytes)
        {
            name.resize(kScanNameBytes - 1);
            // The sub-chunks begin after the name's own terminator, however long it is.
            while (pos < Size() && bytes[pos++] != '\0')
            {
            }
        }
        currentName = name.empty() ? std::string("Default name") : name;
        if (objectCount == selected)
            selectedName = currentName;
        Walk(0x4000, start, length);
    }

    bool Taken() const { return merged || objectCount == selected; }

    void ReadVertices()
    {
        uint16_t announced = 0;
        if (!U16(announced))
            return;
        // Never more records than the file holds.
        const size_t n = std::min<size_t>(announced, (Size() - pos) / kVertexRecord);
        totalVertices += static_cast<int>(n);
        if (!Taken())
        {
            Skip(n * kVertexRecord);
            return;
        }
        vertices.assign(n * 3, 0.0f);
        vertexCount = static_cast<int>(n);
        for (float& v : vertices)
            F32(v);
    }

    void ReadFaces()
    {
        uint16_t announced = 0;
        if (!U16(announced))
            return;
        const size_t n = std::min<size_t>(announced, (Size() - pos) / kFaceRecordBytes);
        totalFaces += static_cast<int>(n);
        const bool take = Taken();
        if (take)
        {
            faces.assign(n * kFaceInts, 0);
            faceCount = static_cast<int>(n);
        }
        for (size_t k = 0; k < n; ++k)
        {
            uint16_t a = 0, b = 0, c = 0, flags = 0;
            U16(a);
            U16(b);
            U16(c);
            U16(flags);
            if (take)
            {
                int* rec = &faces[k * kFaceInts];
                rec[0] = 3;
                rec[1] = a;
                rec[2] = b;
                rec[3] = c;
            }
        }
        // A smoothing list right behind the faces: one uint32 per face, dropped.
        const size_t at = pos;
        uint16_t next = 0;
        uint32_t len = 0;
        if (U16(next) && next == 0x4150 && U32(len))
            Skip(n * 4);
        else
            pos = at;  // not a smoothing list: only looked at
    }

    // The scanning walk starts each object's lists empty.
    void AppendObject()
    {
        ObjectLists3ds::AppendObject();
        vertices.clear();
        faces.clear();
        vertexCount = faceCount = 0;
    }

    // The version check and the walk of the main chunk from offset 2.
    void ReadMain()
    {
        status = 0;
        pos = 0;
        limit = bytes.size();
        uint16_t id = 0;
        if (!U16(id) || id != 0x4D4D)
        {
            status = -1;
            return;
        }
        if (bytes.size() <= 28)
        {
            status = -1;
            return;
        }
        const unsigned char version = Data()[28];
        if (version < 3)
        {
            status = version;
            return;
        }
        uint32_t length = 0;
        if (!U32(length))
            return;
        Walk(0x4D4D, 0, length);
    }

    void WalkAgain()
    {
        objectCount = 0;
        pos = 0;
        limit = bytes.size();
        uint16_t id = 0;
        uint32_t length = 0;
        if (U16(id) && U32(length))
            Walk(0x4D4D, 0, length);
    }

    bool Select(int index, std::string* name)
    {
        if (path.empty())
            return false;
        if (index < 0 || index >= objectCount)
            return TakeMerged([this] { WalkAgain(); });
        return TakeOne(name, [&] {
            selected = index;
            vertices.clear();
            faces.clear();
            vertexCount = faceCount = 0;
            WalkAgain();
        });
    }
};

ScanState& Scan()
{
    static ScanState state;
    return state;
}

// Which reader served the last open.
bool g_scanning = false;

bool OpenScanning(std::string&& bytes, const char* name)
{
    ScanState& s = Scan();
    s.Reset();
    if (!name || std::strlen(name) > kScanMaxPath)
        return false;
    s.bytes = std::move(bytes);
    s.path = name;
    s.open = true;
    s.ReadMain();
    s.open = false;
    if (s.status != 0)
    {
        // A refused file is read by the table reader; the status stays for the asking.
        const int status = s.status;
        s.Reset();
        s.status = status;
        return false;
    }
    return true;
}

bool ReadWholeFile(const char* path, std::string& bytes)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    char buf[1 << 16];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, got);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return !failed;
}
}

bool Open3DS(const char* path, bool useScanningReader)
{
    State().Reset();
    g_scanning = false;
    if (!path || std::strlen(path) > kScanMaxPath)
        return false;
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    return Open3DSBytes(bytes, path, useScanningReader);
}

bool Open3DSBytes(const std::string& bytes, const char* name, bool useScanningReader)
{
    g_scanning = false;
    if (useScanningReader && OpenScanning(std::string(bytes), name))
    {
        g_scanning = true;
        return true;
    }
    return OpenBytes(std::string(bytes), name);
}

void Reset3DS(bool /*freeArrays*/)
{
    if (g_scanning)
        Scan().Reset();
    else
        State().Reset();
}

void Get3DSTotals(int* totalVertices, int* totalFaces)
{
    const int tv = g_scanning ? Scan().totalVertices : State().totalVertices;
    const int tf = g_scanning ? Scan().totalFaces : State().totalFaces;
    if (totalVertices)
        *totalVertices = tv;
    if (totalFaces)
        *totalFaces = tf;
}

int Get3DSObjectCount() { return g_scanning ? Scan().objectCount : State().objectCount; }

bool Select3DSObject(int index, std::string* name)
{
    if (g_scanning)
        return Scan().Select(index, name);
    ReaderState& s = State();
    if (s.path.empty())
        return false;
    if (index >= 0 && index < s.objectCount)
        return s.TakeOne(name, [&] { s.SelectOne(index); });
    return s.Merge();
}

const float* Get3DSVertices(int* count)
{
    const std::vector<float>& v = g_scanning ? Scan().vertices : State().vertices;
    if (count)
        *count = g_scanning ? Scan().vertexCount : State().vertexCount;
    return v.empty() ? nullptr : v.data();
}

const int* Get3DSFaces(int* count)
{
    const std::vector<int>& f = g_scanning ? Scan().faces : State().faces;
    if (count)
        *count = g_scanning ? Scan().faceCount : State().faceCount;
    return f.empty() ? nullptr : f.data();
}

std::vector<std::string> Get3DSObjectNames() { return g_scanning ? Scan().names : State().names; }

bool Get3DSUsedScanningReader() { return g_scanning; }

int Get3DSScanStatus() { return Scan().status; }

const char* Get3DSScanStatusText()
{
    const int status = Scan().status;
    if (status == 0)
        return "OK";
    if (status < 0)
        return "This is NOT a 3ds file";
    return "Sorry this program can only read 3ds files of version 3.0 and higher";
}

void Get3DSScanColour(float* rgb)
{
    if (rgb)
        std::copy(Scan().colour, Scan().colour + 3, rgb);
}

void Get3DSScanMatrix(float* matrix)
{
    if (matrix)
        std::copy(Scan().matrix, Scan().matrix + 16, matrix);
}

int Get3DSScanReserved() { return 0; }

std::mutex& Get3DSLock()
{
    static std::mutex lock;
    return lock;
}
