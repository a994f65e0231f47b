// The two text mesh formats, TVP (vertex and polygon text) and SHL, plain or
// gzip-compressed. Numbers are read with '.' or ',' as the decimal mark,
// whatever the locale.
#include "shape/shape_readers.h"

#include "shape/mesh_bytes.h"
#include "shape/mesh_log.h"
#include "shape/text_mesh_parsers.h"
#include "platform/file_limits.h"

#include <algorithm>
#include <memory>

#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/wfstream.h>
#include <wx/zstream.h>

using namespace mesh_bytes;

namespace
{
// A decompressed text beyond the mesh size limit is refused rather than held in memory.
constexpr size_t kMaxTextBytes = file_limits::kMeshBytes;

// Reads the whole stream; false when it fails or exceeds the limit.
bool ReadAll(wxInputStream& in, std::string& text)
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
            LogMeshError("ReadMeshFileBytes", wxString::Format(_("The text of the mesh is larger than the limit "
                                                                 "of %llu bytes"),
                                                               static_cast<unsigned long long>(kMaxTextBytes)));
            return false;
        }
        text.append(buf, got);
    }
    return in.GetLastError() == wxSTREAM_NO_ERROR || in.GetLastError() == wxSTREAM_EOF;
}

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
        wxZlibInputStream unzip(file, wxZLIB_AUTO);
        return Load(unzip, m_fileName);
    }
    return Load(file, m_fileName);
}

bool shapeTVP::Load(wxInputStream& stream, const wxString& source)
{
    const char* const op = "shapeTVP::Load";
    std::string text;
    if (!stream.IsOk() || !ReadAll(stream, text))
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
    case TextMeshStatus::kFaceIndex:
        clear();
        LogMeshError(op, _("Face id error") + At(source, r.line));
        return false;
    }
    install(std::move(mesh.vertices), std::move(mesh.faces));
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
        wxZlibInputStream unzip(file, wxZLIB_AUTO);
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
    if (!stream.IsOk() || !ReadAll(stream, text))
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
    case TextMeshStatus::kFaceIndex:
        // Vertex numbers count from 1; one outside the vertices is refused.
        LogMeshError(op, _("Face id error") + At(source, r.line));
        return false;
    }
    install(std::move(mesh.vertices), std::move(mesh.faces));
    prepare();
    m_loaded = true;
    return true;
}
