// The two text mesh formats, TVP (vertex and polygon text) and SHL, plain or
// gzip-compressed. Numbers are read with '.' or ',' as the decimal mark,
// whatever the locale.
#include "shape/shape_readers.h"

#include "shape/mesh_bytes.h"
#include "shape/mesh_log.h"
#include "shape/text_mesh_parsers.h"
#include "platform/file_limits.h"
#include "shape/mesh_budget.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/wfstream.h>
#include <zlib.h>

using namespace mesh_bytes;

namespace
{
// A text beyond the mesh size limit is refused rather than held in memory.
constexpr size_t kMaxTextBytes = file_limits::kMeshBytes;

// Reads the whole stream; false when it fails or exceeds the limit.
bool ReadAll(wxInputStream& in, std::string& text, const wxString& source)
{
    char buf[1 << 16];
    text.clear();
    while (!in.Eof())
    {
        in.Read(buf, sizeof buf);
        const size_t got = in.LastRead();
        if (got == 0)
            break;
        if (text.size() + got > kMaxTextBytes)
        {
            LogMeshError("ReadMeshFileBytes",
                         wxString::Format(_("The text of mesh file \"%s\" is larger than the limit of %llu bytes"),
                                          source, static_cast<unsigned long long>(kMaxTextBytes)));
            std::string().swap(text);
            return false;
        }
        text.append(buf, got);
    }
    return in.GetLastError() == wxSTREAM_NO_ERROR || in.GetLastError() == wxSTREAM_EOF;
}

// The compressed stream of a ".gz" mesh: gzip data (read through gzread, which also
// takes concatenated members and passes plain text through) or zlib data, which
// gzread would pass through as it stands.
class Inflater
{
public:
    explicit Inflater(const wxString& path)
    {
        FILE* f = std::fopen(path.fn_str(), "rb");
        if (!f)
            return;
        unsigned char head[2] = {};
        const bool zlib = std::fread(head, 1, 2, f) == 2 && (head[0] & 0x0F) == 8 && (head[0] >> 4) <= 7 &&
                          ((head[0] << 8) | head[1]) % 31 == 0;
        if (!zlib)
        {
            std::fclose(f);
            m_gz = gzopen(path.fn_str(), "rb");
            if (m_gz)
                gzbuffer(m_gz, 1 << 18);
            return;
        }
        m_file = f;
        m_open = inflateInit(&m_z) == Z_OK;
        Rewind();
    }
    ~Inflater()
    {
        if (m_gz)
            gzclose(m_gz);
        if (m_file)
        {
            if (m_open)
                inflateEnd(&m_z);
            std::fclose(m_file);
        }
    }
    bool IsOpen() const { return m_gz || (m_file && m_open); }
    // Bytes inflated into out: 0 at the end, -1 on an error (Error says which).
    int Read(char* out, unsigned n)
    {
        if (m_gz)
            return gzread(m_gz, out, n);
        if (!IsOpen() || m_error)
            return -1;
        m_z.next_out = reinterpret_cast<Bytef*>(out);
        m_z.avail_out = n;
        while (m_z.avail_out > 0 && !m_ended)
        {
            if (m_z.avail_in == 0)
            {
                m_z.avail_in = static_cast<uInt>(std::fread(m_in.data(), 1, m_in.size(), m_file));
                m_z.next_in = m_in.data();
                if (m_z.avail_in == 0)
                    return Fail("unexpected end of file");
            }
            const int status = inflate(&m_z, Z_NO_FLUSH);
            if (status == Z_STREAM_END)
                m_ended = true;
            else if (status != Z_OK)
                return Fail(m_z.msg ? m_z.msg : "bad zlib data");
        }
        return static_cast<int>(n - m_z.avail_out);
    }
    bool Rewind()
    {
        if (m_gz)
            return gzrewind(m_gz) == 0;
        if (!IsOpen() || std::fseek(m_file, 0, SEEK_SET) != 0 || inflateReset(&m_z) != Z_OK)
            return false;
        m_in.resize(1 << 18);
        m_z.avail_in = 0;
        m_ended = false;
        m_error = nullptr;
        return true;
    }
    // The reason of the last failed read, or null.
    const char* Error()
    {
        if (m_gz)
        {
            int status = Z_OK;
            const char* what = gzerror(m_gz, &status);
            return status != Z_OK && status != Z_STREAM_END ? (what ? what : "") : nullptr;
        }
        return m_error;
    }

private:
    int Fail(const char* why)
    {
        m_error = why;
        return -1;
    }
    gzFile m_gz = nullptr;
    FILE* m_file = nullptr;
    z_stream m_z{};
    bool m_open = false;
    bool m_ended = false;
    const char* m_error = nullptr;
    std::vector<Bytef> m_in;
};

// A gzip file inflated by zlib itself (the toolkit's zlib stream is slower). It is
// inflated once into a small buffer first, only to count its size: a file that
// passes the inflation limit, or what the model's mesh budget has left, is then
// refused without having taken any memory; what it inflated counts against that
// budget. Only a file within both is read, from its start again.
class GzipFileStream : public wxInputStream
{
public:
    explicit GzipFileStream(const wxString& path)
        : m_gz(path),
          m_limit(MeshReadBudget::Allow(std::string(path.fn_str()), MeshReadBudget::Data::kInflated,
                                        file_limits::kInflatedMeshBytes))
    {
        if (!m_gz.IsOpen())
        {
            m_lasterror = wxSTREAM_READ_ERROR;
            return;
        }
        std::vector<char> scratch(1 << 20);
        int n = 0;
        while (m_size <= m_limit && (n = m_gz.Read(scratch.data(), static_cast<unsigned>(scratch.size()))) > 0)
            m_size += static_cast<uint64_t>(n);
        MeshReadBudget::Take(std::string(path.fn_str()), MeshReadBudget::Data::kInflated, m_size);
        // A stream cut short, or a header whose extra field or name runs past the
        // file, is the file's fault: said so, not left to the text reader.
        const char* what = m_gz.Error();
        if (n < 0 || what)
        {
            LogMeshError("GzipFileStream",
                         wxString::Format(_("Mesh file \"%s\" is not a whole gzip file: %s, after %llu inflated "
                                            "bytes"),
                                          path, wxString::FromUTF8(what ? what : ""),
                                          static_cast<unsigned long long>(m_size)));
            m_lasterror = wxSTREAM_READ_ERROR;
            return;
        }
        if (m_size > m_limit)
        {
            if (m_limit < file_limits::kInflatedMeshBytes)
                LogMeshModelBudgetError("GzipFileStream", path);
            else
                LogMeshError("GzipFileStream",
                             wxString::Format(_("Mesh file \"%s\" inflates to more than the limit of %llu bytes: "
                                                "refused"),
                                              path, static_cast<unsigned long long>(file_limits::kInflatedMeshBytes)));
            m_lasterror = wxSTREAM_READ_ERROR;
            return;
        }
        if (!m_gz.Rewind())
            m_lasterror = wxSTREAM_READ_ERROR;
    }
    bool IsOk() const override { return m_gz.IsOpen() && wxInputStream::IsOk(); }

protected:
    size_t OnSysRead(void* buffer, size_t size) override
    {
        if (!m_gz.IsOpen() || m_size > m_limit)
            return 0;
        const int n = m_gz.Read(static_cast<char*>(buffer), static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
        if (n <= 0)
        {
            m_lasterror = n == 0 ? wxSTREAM_EOF : wxSTREAM_READ_ERROR;
            return 0;
        }
        m_inflated += static_cast<uint64_t>(n);
        // A file that grew after it was counted is not read past its count.
        if (m_inflated > m_size)
        {
            m_lasterror = wxSTREAM_READ_ERROR;
            return 0;
        }
        return static_cast<size_t>(n);
    }

private:
    Inflater m_gz;
    uint64_t m_limit;
    uint64_t m_size = 0;
    uint64_t m_inflated = 0;
};

bool EndsWithGz(const wxString& name) { return name.Lower().EndsWith(".gz"); }

wxString At(const wxString& source, int line) { return wxString::Format(" : %s, line %d", source, line); }

// Reads the file at `path` through `read`, a ".gz" file unpacked on the way; false
// when it is too large or does not open.
template <class Read>
bool ReadTextMeshFile(const wxString& path, Read read)
{
    if (!MeshFileSizeAcceptable(path))
        return false;
    wxFileInputStream file(path);
    if (!file.IsOk())
        return false;
    if (EndsWithGz(path))
    {
        GzipFileStream unzip(path);
        return read(unzip);
    }
    return read(file);
}

// Whether the text read as a mesh; else logs why, the file's kind refused only when
// `wrongHeader` says so.
bool TextMeshReadOk(const char* op, const TextMeshResult& r, const wxString& source, const wxString& wrongHeader)
{
    switch (r.status)
    {
    case TextMeshStatus::kOk: return true;
    case TextMeshStatus::kWrongHeader:
        if (!wrongHeader.empty())
            LogMeshError(op, wrongHeader + At(source, r.line));
        return false;
    case TextMeshStatus::kNoMesh: return false;
    case TextMeshStatus::kCountsTooLarge:
        LogMeshError(op, _("Vertex or face count larger than the data of the file") + At(source, r.line));
        return false;
    case TextMeshStatus::kNotFinite:
        LogMeshError(op, _("Coordinate that is not a finite number") + At(source, r.line));
        return false;
    case TextMeshStatus::kFaceIndex:
        // Vertex numbers count from 1; one outside the vertices is refused.
        LogMeshError(op, _("Face id error") + At(source, r.line));
        return false;
    }
    return false;
}
}

// ---------------------------------------------------------------------------
// TVP

wxString shapeTVP::get_type_name() const { return "tvp"; }

bool shapeTVP::Load(const wxString& path)
{
    clear();
    m_loaded = false;
    set_file_path(path);
    if (!wxFileExists(m_fileName))
    {
        LogMeshError("shapeTVP::Load", _("Unable to find ") + m_fileName);
        return false;
    }
    return ReadTextMeshFile(m_fileName, [this](wxInputStream& stream) { return Load(stream, m_fileName); });
}

bool shapeTVP::Load(wxInputStream& stream, const wxString& source)
{
    const char* const op = "shapeTVP::Load";
    std::string text;
    if (!stream.IsOk() || !ReadAll(stream, text, source))
        return false;
    TextMesh mesh;
    const TextMeshResult r = ParseTvpText(text, mesh);
    if (!TextMeshReadOk(op, r, source, _("This file is not a vertex and polygon text file.")))
    {
        if (r.status == TextMeshStatus::kFaceIndex)
            clear();
        return false;
    }
    if (!install(std::move(mesh.vertices), std::move(mesh.faces), source))
        return false;
    if (mesh.allTriangles)
        m_allTriangles = true;
    prepare();
    m_loaded = true;
    return true;
}

// ---------------------------------------------------------------------------
// SHL

wxString shapeSHL::get_type_name() const { return "shl"; }

bool shapeSHL::Load(const wxString& path)
{
    clear();
    set_file_path(path);
    if (!wxFileExists(m_fileName))
        return false;
    m_loaded = false;
    ReadTextMeshFile(m_fileName, [this](wxInputStream& stream) { return read_shl(stream, m_fileName); });
    return m_loaded;
}

bool shapeSHL::read_shl(wxInputStream& stream, const wxString& source)
{
    const char* const op = "shapeSHL::read_shl";
    std::string text;
    if (!stream.IsOk() || !ReadAll(stream, text, source))
        return false;
    TextMesh mesh;
    const TextMeshResult r = ParseShlText(text, mesh);
    if (!TextMeshReadOk(op, r, source, wxString()))
        return false;
    if (!install(std::move(mesh.vertices), std::move(mesh.faces), source))
        return false;
    prepare();
    m_loaded = true;
    return true;
}
