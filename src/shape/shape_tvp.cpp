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

// A gzip file inflated by zlib itself (the toolkit's zlib stream is slower). It is
// inflated once into a small buffer first, only to count its size: a file that
// passes the inflation limit, or what the model's mesh budget has left, is then
// refused without having taken any memory; what it inflated counts against that
// budget. Only a file within both is read, from its start again.
class GzipFileStream : public wxInputStream
{
public:
    explicit GzipFileStream(const wxString& path)
        : m_gz(gzopen(path.fn_str(), "rb")),
          m_limit(MeshReadBudget::Allow(std::string(path.fn_str()), MeshReadBudget::Data::kInflated,
                                        file_limits::kInflatedMeshBytes))
    {
        if (!m_gz)
        {
            m_lasterror = wxSTREAM_READ_ERROR;
            return;
        }
        gzbuffer(m_gz, 1 << 18);
        std::vector<char> scratch(1 << 20);
        int n = 0;
        while (m_size <= m_limit && (n = gzread(m_gz, scratch.data(), static_cast<unsigned>(scratch.size()))) > 0)
            m_size += static_cast<uint64_t>(n);
        MeshReadBudget::Take(std::string(path.fn_str()), MeshReadBudget::Data::kInflated, m_size);
        // A stream cut short, or a header whose extra field or name runs past the
        // file, is the file's fault: said so, not left to the text reader.
        int status = Z_OK;
        const char* what = gzerror(m_gz, &status);
        if (n < 0 || (status != Z_OK && status != Z_STREAM_END))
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
        if (gzrewind(m_gz) != 0)
            m_lasterror = wxSTREAM_READ_ERROR;
    }
    ~GzipFileStream() override
    {
        if (m_gz)
            gzclose(m_gz);
    }
    bool IsOk() const override { return m_gz && wxInputStream::IsOk(); }

protected:
    size_t OnSysRead(void* buffer, size_t size) override
    {
        if (!m_gz || m_size > m_limit)
            return 0;
        const int n = gzread(m_gz, buffer, static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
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
    gzFile m_gz;
    uint64_t m_limit;
    uint64_t m_size = 0;
    uint64_t m_inflated = 0;
};

bool EndsWithGz(const wxString& name) { return name.Lower().EndsWith(".gz"); }

wxString At(const wxString& source, int line) { return wxString::Format(" : %s, line %d", source, line); }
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
    if (!MeshFileSizeAcceptable(m_fileName))
        return false;
    wxFileInputStream file(m_fileName);
    if (!file.IsOk())
        return false;
    if (EndsWithGz(m_fileName))
    {
        GzipFileStream unzip(m_fileName);
        return Load(unzip, m_fileName);
    }
    return Load(file, m_fileName);
}

bool shapeTVP::Load(wxInputStream& stream, const wxString& source)
{
    const char* const op = "shapeTVP::Load";
    std::string text;
    if (!stream.IsOk() || !ReadAll(stream, text, source))
        return false;
    TextMesh mesh;
    const TextMeshResult r = ParseTvpText(text, mesh);
    switch (r.status)
    {
    case TextMeshStatus::kOk: break;
    case TextMeshStatus::kWrongHeader:
        LogMeshError(op, _("This file is not a vertex and polygon text file.") + At(source, r.line));
        return false;
    case TextMeshStatus::kNoMesh: return false;
    case TextMeshStatus::kCountsTooLarge:
        LogMeshError(op, _("Vertex or face count larger than the data of the file") + At(source, r.line));
        return false;
    case TextMeshStatus::kNotFinite:
        LogMeshError(op, _("Coordinate that is not a finite number") + At(source, r.line));
        return false;
    case TextMeshStatus::kFaceIndex:
        clear();
        LogMeshError(op, _("Face id error") + At(source, r.line));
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
    if (!MeshFileSizeAcceptable(m_fileName))
        return false;
    wxFileInputStream file(m_fileName);
    if (!file.IsOk())
        return false;
    if (EndsWithGz(m_fileName))
    {
        GzipFileStream unzip(m_fileName);
        read_shl(unzip, m_fileName);
    }
    else
        read_shl(file, m_fileName);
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
    switch (r.status)
    {
    case TextMeshStatus::kOk: break;
    case TextMeshStatus::kWrongHeader:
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
    if (!install(std::move(mesh.vertices), std::move(mesh.faces), source))
        return false;
    prepare();
    m_loaded = true;
    return true;
}
