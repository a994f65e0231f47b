// Helpers of the mesh tests: a log target that records what the mesh code
// reports, a temporary folder, byte builders for binary fixtures, gzip output,
// and small meshes given as VERTICES / FACES texts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <zlib.h>

#include "shape/shape_3d.h"

class CaptureLog : public wxLog
{
public:
    CaptureLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~CaptureLog() override { wxLog::SetActiveTarget(m_previous); }

    // Whether some message contains the text.
    bool Has(const wxString& text) const
    {
        for (const wxString& m : messages)
            if (m.Contains(text))
                return true;
        return false;
    }
    wxString All() const
    {
        wxString all;
        for (const wxString& m : messages)
            all += m + "\n";
        return all;
    }

    std::vector<wxString> messages;

protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override { messages.push_back(msg); }

private:
    wxLog* m_previous;
};

class TempFolder
{
public:
    TempFolder()
    {
        char templ[] = "/tmp/dravix_shape_XXXXXX";
        const char* made = mkdtemp(templ);
        m_path = made ? wxString(made) : wxString();
    }
    ~TempFolder()
    {
        if (!m_path.empty())
            wxFileName::Rmdir(m_path, wxPATH_RMDIR_RECURSIVE);
    }
    wxString File(const wxString& name) const { return m_path + "/" + name; }
    wxString SubFolder(const wxString& name) const
    {
        const wxString p = File(name);
        wxFileName::Mkdir(p, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        return p;
    }
    const wxString& Path() const { return m_path; }

private:
    wxString m_path;
};

inline void WriteBytes(const wxString& path, const std::string& bytes)
{
    wxFFile f(path, "wb");
    ASSERT_TRUE(f.IsOpened()) << path;
    f.Write(bytes.data(), bytes.size());
}

inline std::string ReadBytes(const wxString& path)
{
    std::string bytes;
    wxFFile f(path, "rb");
    if (!f.IsOpened())
        return bytes;
    bytes.resize(static_cast<size_t>(f.Length()));
    if (!bytes.empty())
        f.Read(&bytes[0], bytes.size());
    return bytes;
}

inline void WriteGzip(const wxString& path, const std::string& bytes)
{
    gzFile gz = gzopen(path.utf8_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(gz);
}

// Little-endian byte builders.
inline void U16(std::string& s, unsigned v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void U32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void F32(std::string& s, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(s, v);
}
inline uint32_t ReadU32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}
inline float ReadF32(const std::string& s, size_t at)
{
    const uint32_t v = ReadU32(s, at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// A 3DS chunk: id, length with its 6-byte head, body.
inline std::string Chunk(unsigned id, const std::string& body)
{
    std::string s;
    U16(s, id);
    U32(s, static_cast<uint32_t>(body.size() + 6));
    return s + body;
}

// A 3DS file holding the objects in its editor chunk.
inline std::string File3ds(const std::string& objects) { return Chunk(0x4D4D, Chunk(0x3D3D, objects)); }

// The unit cube [0, 1]^3: eight vertices and six outward quads.
inline const char* CubeVertices() { return "\n0 0 0 \n1 0 0 \n1 1 0 \n0 1 0 \n0 0 1 \n1 0 1 \n1 1 1 \n0 1 1 \n"; }
inline const char* CubeQuads() { return "\n4 0 3 2 1 \n4 4 5 6 7 \n4 0 1 5 4 \n4 1 2 6 5 \n4 2 3 7 6 \n4 3 0 4 7 \n"; }
// The same cube with every face turned inward.
inline const char* CubeQuadsReversed()
{
    return "\n4 1 2 3 0 \n4 7 6 5 4 \n4 4 5 1 0 \n4 5 6 2 1 \n4 6 7 3 2 \n4 7 4 0 3 \n";
}

// Extents of a mesh's vertices.
inline void Extents(const shapeVP& mesh, float* lo, float* hi)
{
    const float* v = mesh.get_vertices();
    for (int k = 0; k < 3; ++k)
        lo[k] = hi[k] = v[k];
    for (int i = 0; i < mesh.get_vertex_count(); ++i)
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], v[i * 3 + k]);
            hi[k] = std::max(hi[k], v[i * 3 + k]);
        }
}
