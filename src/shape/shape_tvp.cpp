// The two text mesh formats, TVP (vertex and polygon text) and SHL, plain or
// gzip-compressed. Numbers are read with '.' or ',' as the decimal mark,
// whatever the locale.
#include "shape/shape_readers.h"

#include "shape/mesh_bytes.h"
#include "shape/mesh_log.h"
#include "platform/file_limits.h"

#include <algorithm>
#include <iostream>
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

// The words after the first line, each with the line it stands on.
class TextWords
{
public:
    explicit TextWords(const std::string& text) : m_text(text)
    {
        // A UTF-8 byte-order mark is not part of the first line.
        if (m_text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            m_pos = 3;
    }

    std::string FirstLine()
    {
        const size_t end = m_text.find('\n', m_pos);
        std::string line = m_text.substr(m_pos, end == std::string::npos ? std::string::npos : end - m_pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_pos = end == std::string::npos ? m_text.size() : end + 1;
        m_line = 2;
        return line;
    }

    // False at the end of the text.
    bool Next(std::string_view& word)
    {
        while (m_pos < m_text.size() && static_cast<unsigned char>(m_text[m_pos]) <= ' ')
        {
            if (m_text[m_pos] == '\n')
                ++m_line;
            ++m_pos;
        }
        if (m_pos >= m_text.size())
            return false;
        const size_t start = m_pos;
        while (m_pos < m_text.size() && static_cast<unsigned char>(m_text[m_pos]) > ' ')
            ++m_pos;
        word = std::string_view(m_text).substr(start, m_pos - start);
        return true;
    }

    // Missing numbers at the end read as 0.
    double Double()
    {
        std::string_view w;
        return Next(w) ? LeadingDouble(w) : 0.0;
    }
    long long Int()
    {
        std::string_view w;
        return Next(w) ? LeadingInt(w) : 0;
    }

    // The number of words from here on (counted once, without moving).
    size_t RemainingWords() const
    {
        size_t count = 0;
        bool inWord = false;
        for (size_t i = m_pos; i < m_text.size(); ++i)
        {
            const bool sep = static_cast<unsigned char>(m_text[i]) <= ' ';
            if (!sep && !inWord)
                ++count;
            inWord = !sep;
        }
        return count;
    }

    int Line() const { return m_line; }

private:
    const std::string& m_text;
    size_t m_pos = 0;
    int m_line = 1;
};

wxString At(const wxString& source, int line) { return wxString::Format(" : %s, line %d", source, line); }

// Counts from the file must fit the words present before anything is allocated.
bool CountsFit(TextWords& words, unsigned long long needed, const char* operation, const wxString& source)
{
    if (needed <= words.RemainingWords())
        return true;
    LogMeshError(operation, _("Vertex or face count larger than the data of the file") + At(source, words.Line()));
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
        std::cout << "Unable to find " << m_fileName << std::endl;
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
    TextWords words(text);
    if (wxString::FromUTF8(words.FirstLine()).CmpNoCase("#vertex and triangle/quad text file") != 0)
    {
        LogMeshError(op, _("This file is not a vertex and polygon text file.") + At(source, 1));
        return false;
    }
    const long long nv = words.Int();
    const long long nf = words.Int();
    if (nv == 0 || nf == 0)
        return false;
    // A negative count read as unsigned is as large as no file can hold.
    if (nv < 0 || nf < 0)
    {
        LogMeshError(op, _("Vertex or face count larger than the data of the file") + At(source, words.Line()));
        return false;
    }
    if (!CountsFit(words, 3ULL * nv + nf, op, source))
        return false;
    std::vector<float> vs(static_cast<size_t>(nv) * 3, 0.0f);
    for (float& v : vs)
        v = static_cast<float>(words.Double());
    std::vector<int> fs(static_cast<size_t>(nf) * kFaceRecord, 0);
    bool triangles = true;
    for (long long f = 0; f < nf; ++f)
    {
        const long long n = words.Int();
        triangles = triangles && n == 3;
        int* rec = &fs[static_cast<size_t>(f) * kFaceRecord];
        rec[0] = static_cast<int>(std::min<long long>(n, kMaxFaceVertices));
        for (long long k = 0; k < n; ++k)
        {
            const int line = words.Line();
            std::string_view w;
            if (!words.Next(w))
                break;  // missing indices read as 0
            const long long index = LeadingInt(w);
            if (index < 0 || index >= nv)
            {
                clear();
                LogMeshError(op, _("Face id error") + At(source, line));
                return false;
            }
            if (k < kMaxFaceVertices)
                rec[1 + k] = static_cast<int>(index);
        }
    }
    install(std::move(vs), std::move(fs));
    if (triangles)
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
    TextWords words(text);
    if (wxString::FromUTF8(words.FirstLine()).CmpNoCase("Version: 2") != 0)
        return false;
    const long long nv = words.Int();
    const long long nf = words.Int();
    const long long nn = words.Int();
    const double s = words.Double();
    (void)nn;
    if (nv < 1 || nf < 1 || s == 0.0)
        return false;
    if (!CountsFit(words, 3ULL * nv + nf, op, source))
        return false;
    std::vector<float> vs(static_cast<size_t>(nv) * 3, 0.0f);
    for (float& v : vs)
        v = static_cast<float>(words.Double() * s);
    std::vector<int> fs(static_cast<size_t>(nf) * kFaceRecord, 0);
    for (long long f = 0; f < nf; ++f)
    {
        const long long n = words.Int();
        int* rec = &fs[static_cast<size_t>(f) * kFaceRecord];
        rec[0] = static_cast<int>(std::min<long long>(n, kMaxFaceVertices));
        for (long long k = 0; k < n; ++k)
        {
            const int line = words.Line();
            std::string_view w;
            if (!words.Next(w))
                break;
            // Vertex numbers count from 1; one outside the vertices is refused.
            const long long index = LeadingInt(w) - 1;
            if (index < 0 || index >= nv)
            {
                LogMeshError(op, _("Face id error") + At(source, line));
                return false;
            }
            if (k < kMaxFaceVertices)
                rec[1 + k] = static_cast<int>(index);
        }
    }
    // The normals that follow are not used.
    install(std::move(vs), std::move(fs));
    prepare();
    m_loaded = true;
    return true;
}
