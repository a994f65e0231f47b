/*
 * Loads a VTP mesh file into the shape record and turns parser results into logged errors. Load
 * checks the file, opens it as XML, has ParseVtpDocument fill a separate VtpMesh, and moves that
 * into the record once it is accepted. The parse_doubles, parse_ints and make_poly methods work
 * instead on the record's own connectivity and offset arrays, which Load empties. Both routes pass
 * their VtpResult through Report, so a failure is logged in the same form.
 */
#include "shape/shape_readers.h"

#include "dyna_system/dyna_world.h"
#include "math/num_text.h"
#include "shape/mesh_bytes.h"
#include "shape/mesh_log.h"
#include "shape/vtp_parser.h"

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
}

shapeVTP::~shapeVTP() { release_poly_arrays(); }

wxString shapeVTP::get_type_name() const { return "vtp"; }

// clear() keeps the capacity, so shrink_to_fit() follows to ask for the memory back. The counts
// are kept apart from the vectors' sizes and must be reset with them.
void shapeVTP::release_poly_arrays()
{
    m_polyConnectivity.clear();
    m_polyConnectivity.shrink_to_fit();
    m_polyOffsets.clear();
    m_polyOffsets.shrink_to_fit();
    m_polyConnectivityCount = 0;
    m_polyOffsetsCount = 0;
}

// Target 0 fills the vertices, other values the normals. The array must be sized beforehand, as it
// is not grown here: with 10 vertices but 24 floats in the array, the room is 24, not 30.
int shapeVTP::parse_doubles(const std::string& text, int target)
{
    std::vector<float>& out = (target == 0) ? m_vertices : m_vertexNormals;
    const size_t room = std::min(out.size(), static_cast<size_t>(m_vertexCount) * 3);
    return ParseVtpFloats(text, out.data(), room);
}

int shapeVTP::parse_ints(const std::string& text, int target)
{
    std::vector<int>& out = (target == 0) ? m_polyConnectivity : m_polyOffsets;
    return ParseVtpInts(text, out.data(), out.size());
}

bool shapeVTP::make_poly()
{
    std::vector<int> faces;
    const VtpResult r = MakeVtpPolys(m_polyConnectivity, m_polyConnectivityCount, m_polyOffsets, m_polyOffsetsCount,
                                     m_vertexCount, m_faceCount, m_vertices, faces);
    if (!Report(r, m_source))
        return false;
    // A cache write started earlier reads m_faces through a raw pointer on its own thread, so this
    // call must come before the move replaces that buffer.
    finish_cache_write();
    m_faces = std::move(faces);
    // The count is taken again from the records built, so it agrees with m_faces even if it
    // differs from the count passed in.
    m_faceCount = static_cast<int>(m_faces.size() / kFaceRecord);
    return true;
}

bool shapeVTP::Report(const VtpResult& r, const wxString& path)
{
    switch (r.status)
    {
    case VtpStatus::kOk: return true;
    case VtpStatus::kNotVtp: NotVtp(path); return false;
    case VtpStatus::kInvalid: Invalid(path, wxString::FromUTF8(r.detail)); return false;
    }
    // Reached only by a status value outside the enumerators, which is treated as a failure.
    return false;
}

bool shapeVTP::Load(const wxString& path)
{
    // Cleared first, so each early return below leaves the shape marked as not loaded.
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
    const wxULongLong fileSize = wxFileName::GetSize(m_fileName);
    // An unreadable size is passed on as 0 bytes.
    const uint64_t bytes = fileSize == wxInvalidSize ? 0ULL : fileSize.GetValue();
    VtpMesh mesh;
    const VtpResult r = ParseVtpDocument(document, bytes, mesh);
    release_poly_arrays();
    if (!Report(r, m_fileName))
    {
        clear();
        return false;
    }
    // The parser can report success for a document whose points array is empty, so that case is
    // refused here before anything is installed.
    if (!mesh.pointText)
    {
        Invalid(m_fileName, _("the points array holds no values"));
        clear();
        return false;
    }
    m_vertexNormals = std::move(mesh.normals);
    if (!install(std::move(mesh.vertices), std::move(mesh.faces), m_fileName))
        return false;
    m_loaded = true;
    prepare();
    return m_loaded;
}
