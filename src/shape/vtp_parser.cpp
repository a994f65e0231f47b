/*
 * Turns the XML tree of a VTK PolyData document into point, normal and face lists.
 * ParseVtpDocument checks the element layout and the stated counts, then reads the number arrays
 * through ReadDataWords, which stops at a full target or at the first word that does not read.
 * Points are read before the cells because splitting a large polygon needs their coordinates. Each
 * cell section then fills its connectivity and offsets lists, and MakeVtpPolys or MakeVtpStrips
 * checks them and appends five-int records to one shared face list. A refusal returns at once as a
 * VtpResult, so the output mesh may by then be partly filled.
 */
#include "shape/vtp_parser.h"

#include "shape/mesh_bytes.h"
#include "shape/polygon_split.h"

using namespace mesh_bytes;

namespace
{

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
    // Callers need no error path of their own: a text that does not read becomes 0, which
    // ParseVtpDocument refuses as a point count and KnownArrayKind refuses as a component count.
    return ParseInt(std::string_view(text).substr(i), v) ? v : 0;
}

VtpResult NotVtp() { return {VtpStatus::kNotVtp, std::string()}; }
VtpResult Invalid(const std::string& why) { return {VtpStatus::kInvalid, why}; }

// Only data arrays written as text carry values this reader takes; a binary or
// appended array is refused with the reason rather than read as no values.
bool AsciiArray(const XmlNode& array, VtpResult& result)
{
    // An array that states no format is taken as text.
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

// The array's declared kind, where it declares one, must be one this reader reads
// its text as: numbers of another kind (Int8, Float128) or another number of
// components would be taken for what they are not.
bool KnownArrayKind(const XmlNode& array, bool real, VtpResult& result)
{
    const std::string what = "data array \"" + Attribute(array, "Name") + "\" (line " +
                             std::to_string(array.GetLine()) + ")";
    if (array.HasAttribute("type"))
    {
        const std::string type = Attribute(array, "type");
        const bool known = real ? (type == "Float32" || type == "Float64")
                                : (type == "Int32" || type == "Int64" || type == "UInt32" || type == "UInt64");
        if (!known)
        {
            // The file's own text is cut to 40 characters, so a long attribute cannot swell the
            // message.
            result = Invalid(what + " is of type " + type.substr(0, 40) + "; only " +
                             (real ? "Float32 and Float64" : "Int32, Int64, UInt32 and UInt64") + " are read here");
            return false;
        }
    }
    // Only coordinate and normal arrays are held to three components. One that states no number
    // passes here, so ParseVtpDocument itself requires the attribute on the points.
    if (real && array.HasAttribute("NumberOfComponents"))
    {
        const std::string components = Attribute(array, "NumberOfComponents");
        if (CountAttribute(array, "NumberOfComponents") != 3)
        {
            result = Invalid(what + " has " + components.substr(0, 40) + " components; only 3 (x, y, z) are read");
            return false;
        }
    }
    return true;
}

// The words of a data array's text, each read by `read` into a Value and given to
// `keep`, until `room` are kept; a word that does not read ends the list. The count kept.
template <class Value, class Read, class Keep>
int ReadDataWords(std::string_view text, size_t room, Read read, Keep keep)
{
    TokenCursor words(text);
    std::string_view w;
    size_t stored = 0;
    Value v{};
    // The room is tested first, so a full target ends the loop before another word is taken. With
    // room for 4 integers, "1 2 x 4" keeps 1 and 2 and returns 2: nothing after an unreadable word
    // is looked at.
    while (stored < room && words.Next(w) && read(w, v))
    {
        keep(v);
        ++stored;
    }
    return static_cast<int>(stored);
}
} // namespace

int ParseVtpFloats(std::string_view text, float* target, size_t room)
{
    // Data arrays write '.' always; a word with a comma does not read.
    const auto read = [](std::string_view w, double& d) {
        return w.find(',') == std::string_view::npos && ParseDouble(w, d);
    };
    // The lambda advances this function's own copy of the pointer, so values land one after
    // another from the start of the target; slots past the returned count keep what they held.
    return ReadDataWords<double>(text, room, read, [&](double d) { *target++ = static_cast<float>(d); });
}

int ParseVtpInts(std::string_view text, int* target, size_t room)
{
    return ReadDataWords<int>(text, room, ParseInt, [&](int v) { *target++ = v; });
}

namespace
{
// Integers of a data array's text appended to `out`, at most `room`: the list
// grows with the values present, not with a count the file states.
int ParseIntList(std::string_view text, std::vector<int>& out, size_t room)
{
    // The list starts afresh on each call, so when a section carries two arrays of the same name
    // the later one replaces the earlier instead of extending it.
    out.clear();
    return ReadDataWords<int>(text, room, ParseInt, [&](int v) { out.push_back(v); });
}

// Cell k's corners, connectivity[begin .. end-1], checked against the lists read
// and the points.
bool CellCorners(const std::vector<int>& connectivity, int connectivityCount, const std::vector<int>& offsets, int k,
                 int points, const char* kind, int& begin, int& end, VtpResult& result)
{
    // An offset is the end of its cell, and the start is the end of the cell before: offsets 3, 7
    // give cell 0 the entries 0 to 2 and cell 1 the entries 3 to 6.
    begin = k > 0 ? offsets[static_cast<size_t>(k) - 1] : 0;
    end = offsets[static_cast<size_t>(k)];
    const std::string cell = std::string(kind) + " " + std::to_string(k);
    // This test also keeps the start from being negative: cell 0 starts at 0 and no later end may
    // fall below its start. That holds only if the callers go through the cells in ascending order
    // and stop at the first refusal, as both do.
    if (end < begin)
    {
        result = Invalid(cell + " ends at offset " + std::to_string(end) + ", before its start " + std::to_string(begin));
        return false;
    }
    // The count is a separate argument from the list, so the end is held to both; the loop below
    // indexes the list itself.
    if (end > connectivityCount || static_cast<size_t>(end) > connectivity.size())
    {
        result = Invalid(cell + " reaches past the " + std::to_string(connectivityCount) + " connectivity values");
        return false;
    }
    for (int i = begin; i < end; ++i)
    {
        const int index = connectivity[static_cast<size_t>(i)];
        if (index < 0 || index >= points)
        {
            result = Invalid(cell + " uses point " + std::to_string(index) + " of " + std::to_string(points));
            return false;
        }
    }
    return true;
}

// Must pass before CellCorners is called, which reads offsets[k] unchecked for each k below the
// cell count. Surplus offsets are accepted and left unread.
bool CellLists(const std::vector<int>& connectivity, const std::vector<int>& offsets, int offsetsCount, int cells,
               const char* kind, VtpResult& result)
{
    if (connectivity.empty() || offsets.empty())
    {
        result = Invalid("no connectivity or offsets for the " + std::to_string(cells) + " " + kind + "s");
        return false;
    }
    if (offsetsCount < cells || offsets.size() < static_cast<size_t>(cells))
    {
        result = Invalid(std::to_string(offsetsCount) + " offsets for " + std::to_string(cells) + " " + kind + "s");
        return false;
    }
    return true;
}

// The unused fifth int keeps each record the same length, on which both the indexing of faces and
// the final count by division rest.
void PushTriangle(std::vector<int>& faces, int a, int b, int c)
{
    const int rec[kFaceRecord] = {3, a, b, c, 0};
    faces.insert(faces.end(), rec, rec + kFaceRecord);
}
}

VtpResult MakeVtpPolys(const std::vector<int>& connectivity, int connectivityCount, const std::vector<int>& offsets,
                       int offsetsCount, int points, int polys, const std::vector<float>& vertices,
                       std::vector<int>& faces)
{
    VtpResult result;
    if (polys <= 0)
        return result;
    if (!CellLists(connectivity, offsets, offsetsCount, polys, "polygon", result))
        return result;
    // CellCorners holds each index below the point count, so three values per point are enough for
    // whatever corners SplitPolygon looks up.
    if (vertices.size() < static_cast<size_t>(points) * 3)
        return Invalid(std::to_string(vertices.size()) + " point values for " + std::to_string(points) + " points");
    std::vector<int> triangles;
    for (int k = 0; k < polys; ++k)
    {
        int begin = 0, end = 0;
        if (!CellCorners(connectivity, connectivityCount, offsets, k, points, "polygon", begin, end, result))
            return result;
        const int n = end - begin;
        // Cells of up to four corners give one record each, even with none, one or two corners.
        // Corners 7, 8, 9 become 3, 7, 8, 9, 0. If a later cell is refused, the records appended
        // so far stay in the list.
        if (n <= kMaxFaceVertices)
        {
            int rec[kFaceRecord] = {n, 0, 0, 0, 0};
            for (int i = 0; i < n; ++i)
                rec[1 + i] = connectivity[static_cast<size_t>(begin + i)];
            faces.insert(faces.end(), rec, rec + kFaceRecord);
            continue;
        }
        triangles.clear();
        SplitPolygon(vertices.data(), &connectivity[static_cast<size_t>(begin)], static_cast<size_t>(n), triangles);
        for (size_t t = 0; t + 2 < triangles.size(); t += 3)
            PushTriangle(faces, triangles[t], triangles[t + 1], triangles[t + 2]);
    }
    return result;
}

VtpResult MakeVtpStrips(const std::vector<int>& connectivity, int connectivityCount, const std::vector<int>& offsets,
                        int offsetsCount, int points, int strips, std::vector<int>& faces)
{
    VtpResult result;
    if (strips <= 0)
        return result;
    if (!CellLists(connectivity, offsets, offsetsCount, strips, "strip", result))
        return result;
    for (int k = 0; k < strips; ++k)
    {
        int begin = 0, end = 0;
        if (!CellCorners(connectivity, connectivityCount, offsets, k, points, "strip", begin, end, result))
            return result;
        // A strip of n points has n - 2 windows of three consecutive points; a strip shorter than
        // three has none and adds nothing without being an error.
        for (int i = begin; i + 2 < end; ++i)
        {
            const int* v = &connectivity[static_cast<size_t>(i)];
            // A repeated point joins two strips into one; its triangles have no area.
            if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
                continue;
            // Parity counts from the strip's own start and includes the windows skipped above, so
            // a repeated point does not flip the triangles after it. Points 0, 1, 2, 3 give (0, 1,
            // 2) and then (2, 1, 3), which run the shared edge 1-2 in opposite directions.
            if ((i - begin) % 2 == 0)
                PushTriangle(faces, v[0], v[1], v[2]);
            else
                PushTriangle(faces, v[1], v[0], v[2]);
        }
    }
    return result;
}

VtpResult ParseVtpDocument(const XmlNode& document, uint64_t fileBytes, VtpMesh& out)
{
    out = VtpMesh();
    XmlNode root = document.GetChild(0);
    if (!root || root.GetName() != "VTKFile" || Attribute(root, "type") != "PolyData")
        return NotVtp();
    XmlNode polyData = root.GetChild("PolyData");
    XmlNode piece = polyData ? polyData.GetChild("Piece") : XmlNode();
    if (!piece || !piece.HasAttribute("NumberOfPoints") ||
        (!piece.HasAttribute("NumberOfPolys") && !piece.HasAttribute("NumberOfStrips")))
        return NotVtp();
    const int nv = CountAttribute(piece, "NumberOfPoints");
    const int nf = CountAttribute(piece, "NumberOfPolys");
    const int ns = CountAttribute(piece, "NumberOfStrips");
    if (nv < 1 || nf < 0 || ns < 0 || (nf < 1 && ns < 1))
        return NotVtp();
    // Each value takes at least two characters of the file: counts beyond that
    // cannot be backed by data and get no allocation.
    if (6ULL * nv > fileBytes + 6 || 2ULL * nf > fileBytes + 2 || 2ULL * ns > fileBytes + 2)
        return Invalid(std::to_string(nv) + " points, " + std::to_string(nf) + " polygons and " + std::to_string(ns) +
                       " strips do not fit a file of " + std::to_string(fileBytes) + " bytes");
    // The size test has bounded the allocation below: a file of 100 bytes passes with at most 17
    // points, as 6 * 17 = 102 is within 106 and 6 * 18 = 108 is not.
    out.points = nv;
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
        if (!AsciiArray(array, result) || !KnownArrayKind(array, true, result))
            return result;
        // A short array clears the list, so a further Normals array needs the room again. With
        // several of them, the last one decides whether normals are kept.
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
    if (!AsciiArray(pointArray, result) || !KnownArrayKind(pointArray, true, result))
        return result;
    // An array without text is no refusal here: the coordinates stay 0 and pointText stays false
    // for the caller to judge.
    if (!pointArray.GetText().empty())
    {
        const int got = ParseVtpFloats(pointArray.GetText(), out.vertices.data(), out.vertices.size());
        if (got < 3 * nv)
            return Invalid(std::to_string(got) + " point values for " + std::to_string(nv) + " points, line " +
                           std::to_string(pointArray.GetLine()));
        out.pointText = true;
    }
    // Each connectivity value takes at least two characters of the file.
    const size_t connectivityRoom = static_cast<size_t>(fileBytes / 2 + 1);
    std::vector<int> connectivity, offsets;
    // Both kinds of cells go through one loop, polygons first, so their records stand before the
    // strips' triangles in the face list.
    const struct
    {
        const char* element;
        int cells;
        bool strips;
    } sections[] = {{"Polys", nf, false}, {"Strips", ns, true}};
    for (const auto& section : sections)
    {
        if (section.cells < 1)
            continue;
        XmlNode cells = piece.GetChild(section.element);
        if (!cells)
            return NotVtp();
        // Without this, a Strips section lacking one of its arrays would be read with the list
        // left by Polys; emptied, it is refused by CellLists.
        connectivity.clear();
        offsets.clear();
        int connectivityCount = 0, offsetsCount = 0;
        for (const XmlNode& array : cells.Children())
        {
            if (!XmlNamesEqual(array.GetName(), "DataArray") || !array.HasAttribute("Name"))
                continue;
            const std::string name = Attribute(array, "Name");
            // Only the two arrays used here must be text of a known integer kind; others in the
            // section may be of any form.
            if ((name == "connectivity" || name == "offsets") &&
                (!AsciiArray(array, result) || !KnownArrayKind(array, false, result)))
                return result;
            if (name == "connectivity")
                connectivityCount = ParseIntList(array.GetText(), connectivity, connectivityRoom);
            else if (name == "offsets")
                offsetsCount = ParseIntList(array.GetText(), offsets, static_cast<size_t>(section.cells));
        }
        result = section.strips ? MakeVtpStrips(connectivity, connectivityCount, offsets, offsetsCount, nv,
                                                section.cells, out.faces)
                                : MakeVtpPolys(connectivity, connectivityCount, offsets, offsetsCount, nv,
                                               section.cells, out.vertices, out.faces);
        if (result.status != VtpStatus::kOk)
            return result;
    }
    // Counted from the records rather than the stated numbers, since splitting changes them: one
    // quad and a strip of five distinct points give 1 + 3 = 4.
    out.polys = static_cast<int>(out.faces.size() / kFaceRecord);
    if (out.polys == 0)
        return Invalid("the strips hold no triangle");
    return result;
}
