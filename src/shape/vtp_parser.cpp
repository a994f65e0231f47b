#include "shape/vtp_parser.h"

#include "shape/mesh_bytes.h"

using namespace mesh_bytes;

namespace
{
constexpr int kMaxFaceVertices = 4;
constexpr int kFaceRecord = 5;

std::string Attribute(const XmlNode& node, const char* name) { return node.GetAttribute(name); }

// A count attribute: the whole text (leading white space allowed) as a base-10
// int; 0 when it is not one.
int CountAttribute(const XmlNode& node, const char* name)
{
    std::string text = Attribute(node, name);
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    int v = 0;
    return ParseInt(std::string_view(text).substr(i), v) ? v : 0;
}

VtpResult NotVtp() { return {VtpStatus::kNotVtp, std::string(), 0}; }
VtpResult Invalid(const std::string& why) { return {VtpStatus::kInvalid, why, 0}; }

// Only data arrays written as text carry values this reader takes; a binary or
// appended array is refused with the reason rather than read as no values.
bool AsciiArray(const XmlNode& array, VtpResult& result)
{
    if (!array.HasAttribute("format"))
        return true;
    const std::string format = Attribute(array, "format");
    if (format == "ascii")
        return true;
    result = Invalid("data array \"" + Attribute(array, "Name") + "\" (line " + std::to_string(array.GetLine()) +
                     ") is written in " + format +
                     " form; only ASCII data arrays are read: save the file with ASCII data");
    return false;
}
}

int ParseVtpFloats(std::string_view text, float* target, size_t room)
{
    TokenCursor words(text);
    std::string_view w;
    size_t stored = 0;
    while (stored < room && words.Next(w))
    {
        double d = 0.0;
        // Data arrays write '.' always; a token that does not read ends the list.
        if (w.find(',') != std::string_view::npos || !ParseDouble(w, d))
            break;
        target[stored++] = static_cast<float>(d);
    }
    return static_cast<int>(stored);
}

int ParseVtpInts(std::string_view text, int* target, size_t room)
{
    TokenCursor words(text);
    std::string_view w;
    size_t stored = 0;
    while (stored < room && words.Next(w))
    {
        int v = 0;
        if (!ParseInt(w, v))
            break;
        target[stored++] = v;
    }
    return static_cast<int>(stored);
}

VtpResult MakeVtpPolys(const std::vector<int>& connectivity, int connectivityCount, const std::vector<int>& offsets,
                       int offsetsCount, int points, int polys, std::vector<int>& faces)
{
    if (polys == 0 || connectivity.empty() || offsets.empty())
        return Invalid(std::string());
    if (offsetsCount < polys)
        return Invalid(std::to_string(offsetsCount) + " offsets for " + std::to_string(polys) + " polygons");
    faces.assign(static_cast<size_t>(polys) * kFaceRecord, 0);
    int next = 0;  // position in the connectivity list
    for (int k = 0; k < polys; ++k)
    {
        const long long n = static_cast<long long>(offsets[k]) - (k > 0 ? offsets[k - 1] : 0);
        if (n > kMaxFaceVertices)
            return {VtpStatus::kTooManyVertices, std::string(),
                    static_cast<int>(std::min<long long>(n, 2147483647LL))};
        int* rec = &faces[static_cast<size_t>(k) * kFaceRecord];
        rec[0] = static_cast<int>(n);
        for (int i = 0; i < n; ++i)
        {
            if (next >= connectivityCount)
                return Invalid("polygon " + std::to_string(k) + " reaches past the " +
                               std::to_string(connectivityCount) + " connectivity values");
            const int index = connectivity[static_cast<size_t>(next++)];
            if (index < 0 || index >= points)
                return Invalid("polygon " + std::to_string(k) + " uses point " + std::to_string(index) + " of " +
                               std::to_string(points));
            rec[1 + i] = index;
        }
    }
    return {};
}

VtpResult ParseVtpDocument(const XmlNode& document, uint64_t fileBytes, VtpMesh& out)
{
    out = VtpMesh();
    XmlNode root = document.GetChild(0);
    if (!root || root.GetName() != "VTKFile" || Attribute(root, "type") != "PolyData")
        return NotVtp();
    XmlNode polyData = root.GetChild("PolyData");
    XmlNode piece = polyData ? polyData.GetChild("Piece") : XmlNode();
    if (!piece || !piece.HasAttribute("NumberOfPoints") || !piece.HasAttribute("NumberOfPolys"))
        return NotVtp();
    const int nv = CountAttribute(piece, "NumberOfPoints");
    const int nf = CountAttribute(piece, "NumberOfPolys");
    if (nv < 1 || nf < 1)
        return NotVtp();
    // Each value takes at least two characters of the file: counts beyond that
    // cannot be backed by data and get no allocation.
    if (6ULL * nv > fileBytes + 6 || 2ULL * nf > fileBytes + 2)
        return Invalid(std::to_string(nv) + " points and " + std::to_string(nf) + " polygons do not fit a file of " +
                       std::to_string(fileBytes) + " bytes");
    out.points = nv;
    out.polys = nf;
    out.vertices.assign(static_cast<size_t>(nv) * 3, 0.0f);
    VtpResult result;

    XmlNode pointData = piece.GetChild("PointData");
    if (!pointData)
        return NotVtp();
    for (const XmlNode& array : pointData.Children())
    {
        if (!XmlNamesEqual(array.GetName(), "DataArray") || !array.HasAttribute("Name"))
            continue;
        if (Attribute(array, "Name") != "Normals")
            continue;
        if (!AsciiArray(array, result))
            return result;
        if (out.normals.empty())
            out.normals.assign(static_cast<size_t>(nv) * 3, 0.0f);
        // Normals that fall short are dropped: they are made from the faces when needed.
        if (ParseVtpFloats(array.GetText(), out.normals.data(), out.normals.size()) < 3 * nv)
            out.normals.clear();
    }
    XmlNode points = piece.GetChild("Points");
    XmlNode pointArray = points ? points.GetChild("DataArray") : XmlNode();
    if (!pointArray || !pointArray.HasAttribute("NumberOfComponents"))
        return NotVtp();
    if (!AsciiArray(pointArray, result))
        return result;
    if (!pointArray.GetText().empty())
    {
        const int got = ParseVtpFloats(pointArray.GetText(), out.vertices.data(), out.vertices.size());
        if (got < 3 * nv)
            return Invalid(std::to_string(got) + " point values for " + std::to_string(nv) + " points, line " +
                           std::to_string(pointArray.GetLine()));
        out.pointText = true;
    }
    XmlNode polys = piece.GetChild("Polys");
    if (!polys)
        return NotVtp();
    std::vector<int> connectivity(static_cast<size_t>(nf) * kFaceRecord, 0);
    std::vector<int> offsets(static_cast<size_t>(nf), 0);
    int connectivityCount = 0, offsetsCount = 0;
    for (const XmlNode& array : polys.Children())
    {
        if (!XmlNamesEqual(array.GetName(), "DataArray") || !array.HasAttribute("Name"))
            continue;
        const std::string name = Attribute(array, "Name");
        if ((name == "connectivity" || name == "offsets") && !AsciiArray(array, result))
            return result;
        if (name == "connectivity")
            connectivityCount = ParseVtpInts(array.GetText(), connectivity.data(), connectivity.size());
        else if (name == "offsets")
            offsetsCount = ParseVtpInts(array.GetText(), offsets.data(), offsets.size());
    }
    return MakeVtpPolys(connectivity, connectivityCount, offsets, offsetsCount, nv, nf, out.faces);
}
