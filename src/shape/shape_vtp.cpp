#include "shape/shape_readers.h"

#include "dyna_system/dyna_world.h"
#include "math/num_text.h"
#include "shape/mesh_bytes.h"
#include "shape/mesh_log.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>

using namespace mesh_bytes;

namespace
{
const char* const kOp = "shapeVTP::Load";

void NotVtp(const wxString& path) { LogMeshError(kOp, wxString::Format(_("This is not a vtp file : %s"), path)); }

void Invalid(const wxString& path, const wxString& why)
{
    LogMeshError(kOp, wxString::Format(_("Invalid vtp file %s: %s"), path, why));
}

std::string Attribute(const XmlNode& node, const char* name) { return node.GetAttribute(name); }

// Only data arrays written as text carry values this reader takes; a binary or
// appended array is refused with the reason rather than read as no values.
bool AsciiArray(const XmlNode& array, const wxString& path)
{
    if (!array.HasAttribute("format"))
        return true;
    const std::string format = Attribute(array, "format");
    if (format == "ascii")
        return true;
    Invalid(path, wxString::Format(_("data array \"%s\" (line %d) is written in %s form; only ASCII data arrays "
                                     "are read: save the file with ASCII data"),
                                   wxString::FromUTF8(Attribute(array, "Name")), array.GetLine(),
                                   wxString::FromUTF8(format)));
    return false;
}
}

shapeVTP::~shapeVTP() { release_poly_arrays(); }

wxString shapeVTP::get_type_name() const { return "vtp"; }

void shapeVTP::release_poly_arrays()
{
    m_polyConnectivity.clear();
    m_polyConnectivity.shrink_to_fit();
    m_polyOffsets.clear();
    m_polyOffsets.shrink_to_fit();
    m_polyConnectivityCount = 0;
    m_polyOffsetsCount = 0;
}

int shapeVTP::parse_doubles(const std::string& text, int target)
{
    std::vector<float>& out = (target == 0) ? m_vertices : m_vertexNormals;
    const size_t room = std::min(out.size(), static_cast<size_t>(m_vertexCount) * 3);
    TokenCursor words(text);
    std::string_view w;
    size_t stored = 0;
    while (stored < room && words.Next(w))
    {
        double d = 0.0;
        // Data arrays write '.' always; a token that does not read ends the list.
        if (w.find(',') != std::string_view::npos || !ParseDouble(w, d))
            break;
        out[stored++] = static_cast<float>(d);
    }
    return static_cast<int>(stored);
}

int shapeVTP::parse_ints(const std::string& text, int target)
{
    std::vector<int>& out = (target == 0) ? m_polyConnectivity : m_polyOffsets;
    TokenCursor words(text);
    std::string_view w;
    size_t stored = 0;
    while (stored < out.size() && words.Next(w))
    {
        int v = 0;
        if (!ParseInt(w, v))
            break;
        out[stored++] = v;
    }
    return static_cast<int>(stored);
}

bool shapeVTP::make_poly()
{
    if (m_faceCount == 0 || m_polyConnectivity.empty() || m_polyOffsets.empty())
        return false;
    if (m_polyOffsetsCount < m_faceCount)
    {
        Invalid(m_source, wxString::Format(_("%d offsets for %d polygons"), m_polyOffsetsCount, m_faceCount));
        return false;
    }
    m_faces.assign(static_cast<size_t>(m_faceCount) * kFaceRecord, 0);
    int next = 0;  // position in the connectivity list
    for (int k = 0; k < m_faceCount; ++k)
    {
        const long long n = static_cast<long long>(m_polyOffsets[k]) - (k > 0 ? m_polyOffsets[k - 1] : 0);
        if (n > kMaxFaceVertices)
        {
            LogMeshError(kOp, wxString::Format(_("Too much vertex for one face [%d]"), static_cast<int>(n)));
            return false;
        }
        int* rec = &m_faces[static_cast<size_t>(k) * kFaceRecord];
        rec[0] = static_cast<int>(n);
        for (int i = 0; i < n; ++i)
        {
            if (next >= m_polyConnectivityCount)
            {
                Invalid(m_source, wxString::Format(_("polygon %d reaches past the %d connectivity values"), k,
                                                   m_polyConnectivityCount));
                return false;
            }
            const int index = m_polyConnectivity[static_cast<size_t>(next++)];
            if (index < 0 || index >= m_vertexCount)
            {
                Invalid(m_source, wxString::Format(_("polygon %d uses point %d of %d"), k, index, m_vertexCount));
                return false;
            }
            rec[1 + i] = index;
        }
    }
    return true;
}

bool shapeVTP::Load(const wxString& path)
{
    m_loaded = false;
    if (!wxFileExists(path))
        return false;
    set_file_path(path);
    if (!MeshFileSizeAcceptable(m_fileName))
        return false;
    m_source = m_fileName;
    bool ok = false;
    wxString parseError;
    XmlNode document = OpenXmlFileChecked(m_fileName, &ok, &parseError);
    if (!ok || !document)
    {
        LogMeshError(kOp, wxString::Format(_("Error opening file : %s"), m_fileName) +
                              (parseError.empty() ? wxString() : "\n" + parseError));
        return false;
    }
    XmlNode root = document.GetChild(0);
    if (!root || root.GetName() != "VTKFile" || Attribute(root, "type") != "PolyData")
    {
        NotVtp(m_fileName);
        return false;
    }
    XmlNode polyData = root.GetChild("PolyData");
    XmlNode piece = polyData ? polyData.GetChild("Piece") : XmlNode();
    if (!piece || !piece.HasAttribute("NumberOfPoints") || !piece.HasAttribute("NumberOfPolys"))
    {
        NotVtp(m_fileName);
        return false;
    }
    const int nv = CStrToInt(Attribute(piece, "NumberOfPoints").c_str(), 0);
    const int nf = CStrToInt(Attribute(piece, "NumberOfPolys").c_str(), 0);
    if (nv < 1 || nf < 1)
    {
        NotVtp(m_fileName);
        return false;
    }
    // Each value takes at least two characters of the file: counts beyond that
    // cannot be backed by data and get no allocation.
    const wxULongLong fileSize = wxFileName::GetSize(m_fileName);
    const unsigned long long bytes = fileSize == wxInvalidSize ? 0ULL : fileSize.GetValue();
    if (6ULL * nv > bytes + 6 || 2ULL * nf > bytes + 2)
    {
        Invalid(m_fileName, wxString::Format(_("%d points and %d polygons do not fit a file of %llu bytes"), nv, nf,
                                             bytes));
        return false;
    }
    m_vertexCount = nv;
    m_faceCount = nf;
    m_vertices.assign(static_cast<size_t>(nv) * 3, 0.0f);
    m_faces.assign(static_cast<size_t>(nf) * kFaceRecord, 0);

    auto fail = [&]() {
        NotVtp(m_fileName);
        release_poly_arrays();
        clear();
        return false;
    };
    XmlNode pointData = piece.GetChild("PointData");
    if (!pointData)
        return fail();
    for (const XmlNode& array : pointData.Children())
    {
        if (!XmlNamesEqual(array.GetName(), "DataArray") || !array.HasAttribute("Name"))
            continue;
        if (Attribute(array, "Name") != "Normals")
            continue;
        if (!AsciiArray(array, m_fileName))
        {
            release_poly_arrays();
            clear();
            return false;
        }
        if (m_vertexNormals.empty())
            m_vertexNormals.assign(static_cast<size_t>(nv) * 3, 0.0f);
        // Normals that fall short are dropped: they are made from the faces when needed.
        if (parse_doubles(array.GetText(), 1) < 3 * nv)
            m_vertexNormals.clear();
    }
    XmlNode points = piece.GetChild("Points");
    XmlNode pointArray = points ? points.GetChild("DataArray") : XmlNode();
    if (!pointArray || !pointArray.HasAttribute("NumberOfComponents"))
        return fail();
    if (!AsciiArray(pointArray, m_fileName))
    {
        release_poly_arrays();
        clear();
        return false;
    }
    if (!pointArray.GetText().empty())
    {
        const int got = parse_doubles(pointArray.GetText(), 0);
        if (got < 3 * nv)
        {
            Invalid(m_fileName, wxString::Format(_("%d point values for %d points, line %d"), got, nv,
                                                 pointArray.GetLine()));
            release_poly_arrays();
            clear();
            return false;
        }
        m_loaded = true;
    }
    XmlNode polys = piece.GetChild("Polys");
    if (!polys)
        return fail();
    m_polyConnectivity.assign(static_cast<size_t>(nf) * kFaceRecord, 0);
    m_polyOffsets.assign(static_cast<size_t>(nf), 0);
    for (const XmlNode& array : polys.Children())
    {
        if (!XmlNamesEqual(array.GetName(), "DataArray") || !array.HasAttribute("Name"))
            continue;
        const std::string name = Attribute(array, "Name");
        if ((name == "connectivity" || name == "offsets") && !AsciiArray(array, m_fileName))
        {
            release_poly_arrays();
            clear();
            return false;
        }
        if (name == "connectivity")
            m_polyConnectivityCount = parse_ints(array.GetText(), 0);
        else if (name == "offsets")
            m_polyOffsetsCount = parse_ints(array.GetText(), 1);
    }
    if (!make_poly())
    {
        release_poly_arrays();
        clear();
        return false;
    }
    release_poly_arrays();
    if (m_loaded)
        prepare();
    return m_loaded;
}
