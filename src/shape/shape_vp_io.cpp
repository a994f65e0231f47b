// The mesh record's external forms: the binary cache, the VERTICES / FACES texts
// of the model file, and the binary STL and TVP text exports.
#include "shape/shape_3d.h"

#include "shape/mesh_bytes.h"
#include "shape/mesh_log.h"
#include "shape/mesh_text_chunks.h"
#include "platform/large_array.h"
#include "platform/safe_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <wx/crt.h>

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/log.h>

using namespace mesh_bytes;

namespace
{
constexpr size_t kCacheBlock = size_t(1) << 16;
const bool kLittleEndian = [] {
    const uint32_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}();

void AppendFixed(std::string& out, float value)
{
    // "%f": six decimals, '.' whatever the locale.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 6);
    out.append(buf, r.ptr);
}

void AppendInt(std::string& out, long long value)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

bool ReadWholeFile(const wxString& path, std::string& bytes)
{
    if (!wxFileExists(path))
        return false;
    wxFFile f(path, "rb");
    if (!f.IsOpened())
        return false;
    const wxFileOffset len = f.Length();
    if (len < 0)
        return false;
    bytes.resize(static_cast<size_t>(len));
    return len == 0 || f.Read(&bytes[0], bytes.size()) == bytes.size();
}

bool WriteWholeFile(const wxString& path, const std::string& bytes)
{
    return safe_file::WriteFile(std::string(path.fn_str()), bytes);
}
}

// ---------------------------------------------------------------------------
// Binary cache: int32 vertex count, int32 face count, the vertices (3 float32
// each), then per face int32 n and n int32 indices; little-endian, no header.

namespace
{
// The face records of the cache, then the commit; true when all was written. *triangles:
// whether every face is a triangle. Reads only `faces`: it may run on its own thread.
bool WriteCacheFaces(safe_file::Writer& f, const int* faces, int faceCount, bool* triangles)
{
    constexpr int kMaxCorners = shapeVP::kMaxFaceVertices, kRecord = shapeVP::kFaceRecord;
    std::unique_ptr<char[]> block(new char[kCacheBlock + 64]);
    size_t used = 0;
    bool ok = true;
    auto flush = [&]() {
        if (used != 0 && !f.Write(block.get(), used))
            ok = false;
        used = 0;
    };
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            block[used++] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    bool all = faceCount > 0;
    for (int fi = 0; fi < faceCount && ok; ++fi)
    {
        const int* rec = &faces[static_cast<size_t>(fi) * kRecord];
        const int n = std::clamp(rec[0], 0, kMaxCorners);
        all = all && n == 3;
        if (kLittleEndian)
        {
            // The count and the indices as they lie in memory.
            std::memcpy(&block[used], &n, 4);
            std::memcpy(&block[used + 4], rec + 1, 4 * static_cast<size_t>(n));
            used += 4 * static_cast<size_t>(1 + n);
        }
        else
        {
            put32(static_cast<uint32_t>(n));
            for (int k = 0; k < n; ++k)
                put32(static_cast<uint32_t>(rec[1 + k]));
        }
        if (used >= kCacheBlock)
            flush();
    }
    flush();
    *triangles = all;
    return ok && f.Commit();
}
}

bool shapeVP::begin_cache(safe_file::Writer& f) const
{
    return !m_cacheFile.empty() && begin_cache(f, m_vertices.data(), m_vertexCount, m_faceCount);
}

bool shapeVP::begin_cache(safe_file::Writer& f, const float* vertices, int vertexCount, int faceCount)
{
    // Read back by this process alone: it need not outlast a power cut.
    f.SkipSync();
    if (!f.Open())
        return false;
    // The counts, then the vertex floats as they are in memory on a little-endian
    // machine (converted otherwise).
    std::string head;
    PutU32(head, static_cast<uint32_t>(vertexCount));
    PutU32(head, static_cast<uint32_t>(faceCount));
    const size_t floats = static_cast<size_t>(vertexCount) * 3;
    if (kLittleEndian)
        return f.Write(head) && (floats == 0 || f.Write(vertices, sizeof(float) * floats));
    for (size_t i = 0; i < floats; ++i)
        PutF32(head, vertices[i]);
    return f.Write(head);
}

void shapeVP::end_cache(bool written, bool triangles)
{
    if (!written)
        return;
    m_cacheWritten = true;
    // Only a mesh whose every face is a triangle may skip the splitting.
    if (triangles)
        m_allTriangles = true;
}

bool shapeVP::write_cache()
{
    m_cacheWrite.Finish();
    safe_file::Writer f{std::string(m_cacheFile.fn_str())};
    bool triangles = false;
    const bool written = begin_cache(f) && WriteCacheFaces(f, m_faces.data(), m_faceCount, &triangles);
    end_cache(written, triangles);
    return written;
}

shapeVP::CacheWrite::CacheWrite() = default;
shapeVP::CacheWrite::~CacheWrite() { Finish(); }

void shapeVP::CacheWrite::Start(shapeVP& mesh)
{
    Finish();
    m_mesh = &mesh;
    if (mesh.m_cacheFile.empty())
        return;
    m_file = std::make_unique<safe_file::Writer>(std::string(mesh.m_cacheFile.fn_str()));
    // Opened here: a file that cannot be made leaves the cache due, and the sizing then
    // tries once more before it changes the vertices.
    m_file->SkipSync();
    if (!m_file->Open())
        return;
    // The vertices are sized in place meanwhile: the writer takes a copy, which costs
    // less than writing them to the file here. The faces stay as they are.
    const int vertexCount = mesh.m_vertexCount;
    const size_t floats = static_cast<size_t>(vertexCount) * 3;
    m_vertices.reset(new (std::nothrow) float[floats]);
    if (!m_vertices)
    {
        // No room for the copy: the vertices are written here.
        if (!mesh.begin_cache(*m_file))
            return;
    }
    else
    {
        large_array::Populate(m_vertices.get(), sizeof(float) * floats);
        std::memcpy(m_vertices.get(), mesh.m_vertices.data(), sizeof(float) * floats);
    }
    mesh.m_cacheWriting = true;
    const int* faces = mesh.m_faces.data();
    const int count = mesh.m_faceCount;
    const auto write = [this, faces, count, vertexCount] {
        if (m_vertices)
        {
            const bool begun = begin_cache(*m_file, m_vertices.get(), vertexCount, count);
            m_vertices.reset();
            if (!begun)
                return false;
        }
        return WriteCacheFaces(*m_file, faces, count, &m_triangles);
    };
    try
    {
        m_thread = std::thread([this, write] { m_written = write(); });
    }
    catch (const std::system_error&)
    {
        m_written = write();
    }
}

void shapeVP::CacheWrite::Finish() const
{
    if (!m_mesh)
        return;
    if (m_thread.joinable())
        m_thread.join();
    m_mesh->m_cacheWriting = false;
    m_mesh->end_cache(m_written, m_triangles);
    m_file.reset();  // a file not committed is removed
    m_mesh = nullptr;
}

bool shapeVP::read_cache()
{
    m_cacheWrite.Finish();
    if (!m_cacheWritten)
        return false;
    std::string bytes;
    if (!ReadWholeFile(m_cacheFile, bytes) || bytes.size() < 8)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const int32_t nv = GetI32(p);
    const int32_t nf = GetI32(p + 4);
    if (nv < 1 || nf < 1)
        return false;
    // The counts must fit the bytes present before anything is allocated for them.
    const size_t size = bytes.size();
    if (static_cast<unsigned long long>(nv) * 12 + static_cast<unsigned long long>(nf) * 4 + 8 > size)
        return false;
    std::vector<float> vs(static_cast<size_t>(nv) * 3);
    size_t pos = 8;
    for (float& v : vs)
    {
        v = GetF32(p + pos);
        pos += 4;
    }
    std::vector<int> fs(static_cast<size_t>(nf) * kFaceRecord, 0);
    bool triangles = true;
    for (int32_t f = 0; f < nf; ++f)
    {
        if (pos + 4 > size)
            return false;
        const int32_t n = GetI32(p + pos);
        pos += 4;
        if (n > kMaxFaceVertices || n < 0 || pos + 4 * static_cast<size_t>(n) > size)
        {
            clear();
            return false;
        }
        int* rec = &fs[static_cast<size_t>(f) * kFaceRecord];
        rec[0] = n;
        for (int k = 0; k < n; ++k)
        {
            rec[1 + k] = GetI32(p + pos);
            pos += 4;
            if (rec[1 + k] < 0 || rec[1 + k] >= nv)
            {
                clear();
                return false;
            }
        }
        triangles = triangles && n == 3;
    }
    clear();
    if (!install(std::move(vs), std::move(fs), m_cacheFile))
        return false;
    if (triangles)
        m_allTriangles = true;
    prepare();
    m_loaded = true;
    return true;
}

// ---------------------------------------------------------------------------
// Model-file texts

bool shapeVP::to_string(int& vertexCount, int& faceCount, std::string& vertices, std::string& faces) const
{
    vertexCount = faceCount = 0;
    vertices.clear();
    faces.clear();
    if (m_vertexCount <= 0 || m_faceCount <= 0)
        return false;
    vertices = "\n";
    for (int v = 0; v < m_vertexCount; ++v)
    {
        for (int k = 0; k < 3; ++k)
        {
            AppendFixed(vertices, m_vertices[static_cast<size_t>(v) * 3 + k]);
            vertices += ' ';
        }
        vertices += '\n';
    }
    faces = "\n";
    for (int f = 0; f < m_faceCount; ++f)
    {
        const int* rec = &m_faces[static_cast<size_t>(f) * kFaceRecord];
        AppendInt(faces, rec[0]);
        faces += ' ';
        for (int k = 0; k < std::min(rec[0], kMaxFaceVertices); ++k)
        {
            AppendInt(faces, rec[1 + k]);
            faces += ' ';
        }
        faces += '\n';
    }
    vertexCount = m_vertexCount;
    faceCount = m_faceCount;
    return true;
}

bool shapeVP::from_string(int vertexCount, int faceCount, const char* vertices, const char* faces)
{
    const char* const op = "shapeVP::from_string";
    clear();
    if (vertexCount < 1 || faceCount < 1 || !vertices || !faces || !*vertices || !*faces)
        return false;
    const std::string_view vtext(vertices);
    const std::string_view ftext(faces);
    // Counts come from the file: the text must hold that many values before
    // anything is allocated for them (a value takes at least two characters).
    if (3ULL * static_cast<unsigned long long>(vertexCount) > vtext.size() / 2 + 1)
    {
        LogMeshError(op, _("Error reading 3D shape vertices"));
        return false;
    }
    if (static_cast<unsigned long long>(faceCount) > ftext.size() / 2 + 1)
    {
        LogMeshError(op, _("Error reading 3D shape faces [index count]"));
        return false;
    }
    std::vector<float> vs;
    std::vector<int> fs;
    large_array::Assign(vs, static_cast<size_t>(vertexCount) * 3);
    large_array::Assign(fs, static_cast<size_t>(faceCount) * kFaceRecord);
    // Long texts are read in pieces on several cores; what those readers do not take
    // (an error, faces of mixed corner counts) the one-cursor readers below read
    // again, and give the error with its line.
    mesh_text::VertexText vpieces;
    vpieces.text = vtext;
    vpieces.pieces = mesh_text::PiecesFor(vtext.size());
    vpieces.out = vs.data();
    vpieces.numbers = vs.size();
    mesh_text::FaceText fpieces;
    fpieces.text = ftext;
    fpieces.pieces = mesh_text::PiecesFor(ftext.size());
    fpieces.vertexCount = vertexCount;
    fpieces.maxCorners = kMaxFaceVertices;
    fpieces.recordSize = kFaceRecord;
    fpieces.records = fs.data();
    fpieces.faces = static_cast<size_t>(faceCount);
    // Texts of one piece each are read on this thread: a thread costs more than they take.
    mesh_text::ReadMeshTexts(vpieces, fpieces, vpieces.pieces + fpieces.pieces > 2 ? 0 : 1);

    TokenCursor vr(vtext);
    // The error's own text, then why in a line of its own.
    auto vertexError = [&](const wxString& why) {
        LogMeshError(op, _("Error reading 3D shape vertices"));
        LogMeshError(op, why);
        return false;
    };
    for (size_t i = 0; !vpieces.read && i < vs.size(); ++i)
    {
        float& v = vs[i];
        std::string_view token;
        double d = 0.0;
        if (vr.NextQuick(d))
        {
            v = static_cast<float>(d);
            continue;
        }
        if (!vr.Next(token))
            return vertexError(wxString::Format(_("VERTEX_NUMBER %d asks for %llu numbers, the text holds fewer"),
                                                vertexCount, 3ULL * static_cast<unsigned long long>(vertexCount)));
        // Only white space separates numbers: "1;5" or "1,5,0" is one word that is
        // not a number, and reading it as several would shift every later one.
        if (!ParseDouble(token, d))
            return vertexError(wxString::Format(_("\"%s\" at line %d of the text is not a number (numbers are "
                                                  "separated by white space)"),
                                                wxString::FromUTF8(token.data(), std::min<size_t>(token.size(), 40)),
                                                vr.Line()));
        v = static_cast<float>(d);
    }
    // The count tells the reader how many values to take: numbers past it would be
    // dropped unseen, and so is a mesh whose count and text disagree refused.
    if (std::string_view extra; !vpieces.read && vr.Next(extra))
        return vertexError(wxString::Format(_("VERTEX_NUMBER %d asks for %llu numbers, the text holds more (line %d)"),
                                            vertexCount, 3ULL * static_cast<unsigned long long>(vertexCount),
                                            vr.Line()));
    bool triangles = fpieces.read && fpieces.corners == 3;
    TokenCursor fr(ftext);
    auto faceError = [&](const wxString& what, const wxString& why = wxString()) {
        LogMeshError(op, what);
        const wxString line = wxString::Format(_("(line %d of the text)"), fr.Line());
        LogMeshError(op, why.empty() ? line : why + " " + line);
        return false;
    };
    if (!fpieces.read)
    {
        // The pieces may have filled records at a corner count these faces do not have.
        std::fill(fs.begin(), fs.end(), 0);
        triangles = true;
    }
    for (int f = 0; !fpieces.read && f < faceCount; ++f)
    {
        std::string_view token;
        int n = 0;
        if (!fr.NextQuick(n) && (!fr.Next(token) || !ParseInt(token, n)))
            return faceError(_("Error reading 3D shape faces [index count]"));
        if (!mesh_bytes::FaceCornersOk(n, kMaxFaceVertices))
            return faceError(_("Error reading 3D shape faces"));
        int* rec = &fs[static_cast<size_t>(f) * kFaceRecord];
        rec[0] = n;
        triangles = triangles && n == 3;
        for (int k = 0; k < n; ++k)
        {
            // An index outside the vertices is refused like one that does not read.
            if ((!fr.NextQuick(rec[1 + k]) && (!fr.Next(token) || !ParseInt(token, rec[1 + k]))) ||
                !mesh_bytes::VertexIndexOk(rec[1 + k], vertexCount))
                return faceError(_("Error reading 3D shape faces [index]"));
        }
    }
    if (std::string_view extra; !fpieces.read && fr.Next(extra))
        return faceError(_("Error reading 3D shape faces"),
                         wxString::Format(_("the text holds more than the %d faces of FACE_NUMBER"), faceCount));
    if (!install(std::move(vs), std::move(fs), _("embedded mesh text")))
        return false;
    // Only a mesh whose every face is a triangle may skip the splitting.
    m_allTriangles = triangles;
    m_fileIsSource = false;
    prepare();
    m_loaded = true;
    m_fileName = _("Internal");
    return true;
}

// ---------------------------------------------------------------------------
// Exports

bool shapeVP::export_stl_shape(const wxString& path)
{
    if (!m_allTriangles)
        triangulate();
    if (m_vertexCount <= 0 || m_faceCount <= 0 || !m_allTriangles)
        return false;
    std::string out;
    out.reserve(84 + static_cast<size_t>(m_faceCount) * 50);
    char header[80];
    std::fill(header, header + sizeof header, ' ');
    static const char kHeader[] = "Dravix Binary STL";  // copied with its NUL
    std::copy(kHeader, kHeader + sizeof kHeader, header);
    out.append(header, sizeof header);
    PutU32(out, static_cast<uint32_t>(m_faceCount));
    for (int f = 0; f < m_faceCount; ++f)
    {
        float n[3];
        get_face_normal(f, n);
        for (float c : n)
            PutF32(out, c);
        const int* rec = &m_faces[static_cast<size_t>(f) * kFaceRecord];
        for (int k = 1; k <= 3; ++k)
            for (int a = 0; a < 3; ++a)
                PutF32(out, m_vertices[static_cast<size_t>(rec[k]) * 3 + a]);
        PutU16(out, 0);
    }
    return WriteWholeFile(path, out);
}

bool shapeVP::export_txt_shape(const wxString& path)
{
    if (m_vertexCount <= 0 || m_faceCount <= 0)
        return false;
    std::string out = "#vertex and triangle/quad text file\r\n";
    AppendInt(out, m_vertexCount);
    out += ' ';
    AppendInt(out, m_faceCount);
    out += "\r\n";
    for (int v = 0; v < m_vertexCount; ++v)
    {
        for (int k = 0; k < 3; ++k)
        {
            if (k)
                out += ' ';
            AppendFixed(out, m_vertices[static_cast<size_t>(v) * 3 + k]);
        }
        out += "\r\n";
    }
    for (int f = 0; f < m_faceCount; ++f)
    {
        const int* rec = &m_faces[static_cast<size_t>(f) * kFaceRecord];
        const int n = std::clamp(rec[0], 0, kMaxFaceVertices);
        AppendInt(out, n);
        for (int k = 0; k < n; ++k)
        {
            out += ' ';
            AppendInt(out, rec[1 + k]);
        }
        out += "\r\n";
    }
    if (!WriteWholeFile(path, out))
    {
        LogMeshError("shapeVP::export_txt_shape", _("Error creating text file"));
        return false;
    }
    return true;
}
