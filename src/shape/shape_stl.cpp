/*
 * Reads ASCII and binary STL meshes into the shape record. Load reads the file once, picks
 * parse_ascii or parse_binary from its bytes, then runs prepare and recomputes the face normals;
 * read_ascii and read_binary skip both the detection and those later steps. Both parsers fill a
 * local StlMesh, pass its vertices and generated face records to install, then keep the file's
 * normals. A parse failure is logged and answered with false.
 */
#include "shape/shape_readers.h"

#include "shape/mesh_log.h"
#include "shape/stl_parsers.h"

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/intl.h>

namespace
{
// Unshared corners: triangle t is the face (3, 3t, 3t + 1, 3t + 2).
std::vector<int> TriangleFaces(int triangles)
{
    std::vector<int> faces;
    faces.reserve(static_cast<size_t>(triangles) * shapeVP::kFaceRecord);
    for (int t = 0; t < triangles; ++t)
    {
        // Triangle 2 becomes 3, 6, 7, 8, 0; the trailing zero fills a slot that a three-cornered
        // face does not use.
        const int rec[shapeVP::kFaceRecord] = {3, 3 * t, 3 * t + 1, 3 * t + 2, 0};
        faces.insert(faces.end(), rec, rec + shapeVP::kFaceRecord);
    }
    return faces;
}
}

wxString shapeSTL::get_type_name() const { return "stl"; }

bool shapeSTL::Load(const wxString& path)
{
    // Clearing first means that a missing file leaves no earlier mesh behind, unlike
    // shapeOBJ::Load, which keeps it until the parse succeeds.
    clear();
    if (!wxFileExists(path))
        return false;
    set_file_path(path);
    // One read of the file: the form is decided from its bytes and size.
    std::string bytes;
    if (ReadMeshFileBytes(m_fileName, bytes))
    {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        m_loaded = StlIsAscii(data, bytes.size()) ? parse_ascii(bytes, m_fileName) : parse_binary(bytes, m_fileName);
    }
    if (m_loaded)
    {
        m_allTriangles = true;
        prepare();
        // The file's normals give way to normals of the vertices as they are now.
        compute_face_normals();
    }
    else
        clear();
    return m_loaded;
}

bool shapeSTL::is_ascii(const wxString& path)
{
    if (!wxFileExists(path))
        return false;
    wxFFile f(path, "rb");
    if (!f.IsOpened())
        return false;
    unsigned char head[kStlSniffBytes];
    const size_t n = f.Read(head, sizeof head);
    const wxFileOffset length = f.Length();
    // The bytes passed are just the head, but the size is the whole file's, as it is in Load; if
    // the length is not positive, the count of bytes read stands in.
    return StlIsAscii(head, length > 0 ? static_cast<size_t>(length) : n);
}

bool shapeSTL::read_binary(const wxString& path)
{
    m_loaded = false;
    std::string bytes;
    if (!wxFileExists(path) || !ReadMeshFileBytes(path, bytes))
        return false;
    return parse_binary(bytes, path);
}

bool shapeSTL::read_ascii(const wxString& path)
{
    m_loaded = false;
    std::string bytes;
    if (!ReadMeshFileBytes(path, bytes))
        return false;
    return parse_ascii(bytes, path);
}

bool shapeSTL::parse_binary(const std::string& bytes, const wxString& path)
{
    StlMesh stl;
    std::string error;
    if (!ParseBinaryStl(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), stl, error))
    {
        LogMeshError("shapeSTL::read_binary", wxString::Format(_("Invalid binary STL file %s: %s"), path,
                                                                wxString::FromUTF8(error)));
        return false;
    }
    // The generated records rely on the parser storing three vertices per triangle, in triangle
    // order.
    if (!install(std::move(stl.vertices), TriangleFaces(stl.triangles), path))
        return false;
    // A warning does not stop the load and is logged once install has accepted the mesh.
    if (!stl.warning.empty())
        LogMeshWarning("shapeSTL::read_binary",
                       wxString::Format(_("Binary STL file %s: %s"), path, wxString::FromUTF8(stl.warning)));
    m_faceNormals = std::move(stl.normals);
    m_allTriangles = true;
    return true;
}

bool shapeSTL::parse_ascii(const std::string& bytes, const wxString& path)
{
    StlMesh stl;
    std::string error;
    if (!ParseAsciiStl(bytes.data(), bytes.size(), stl, error))
    {
        LogMeshError("shapeSTL::read_ascii", wxString::Format(_("Invalid ASCII STL file %s, %s"), path,
                                                               wxString::FromUTF8(error)));
        return false;
    }
    if (!install(std::move(stl.vertices), TriangleFaces(stl.triangles), path))
        return false;
    // Moved in after install succeeds, so a refused mesh does not leave its normals in the record.
    m_faceNormals = std::move(stl.normals);
    return m_loaded = true;
}
