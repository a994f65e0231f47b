/*
 * Loads a Wavefront OBJ mesh: the whole file is parsed into a local ObjMesh, its triangle list
 * becomes face records, and install and prepare finish the shape.
 */
#include "shape/shape_readers.h"

#include "shape/mesh_log.h"
#include "shape/obj_parser.h"

#include <wx/filefn.h>
#include <wx/intl.h>

shapeOBJ::shapeOBJ() { m_objectIndex = -1; }

wxString shapeOBJ::get_type_name() const { return "obj"; }

bool shapeOBJ::Load(const wxString& path)
{
    const char* const op = "shapeOBJ::Load";
    if (!wxFileExists(path))
        return false;
    std::string text;
    ObjMesh obj;
    std::string error;
    if (!ReadMeshFileBytes(path, text) || !ParseObj(text.data(), text.size(), obj, error))
    {
        // A failed read leaves error empty, so the message then names just the file; a parse
        // failure adds its reason.
        wxString message = _("Error loading obj file ") + path;
        if (!error.empty())
            message += ", " + wxString::FromUTF8(error);
        LogMeshError(op, message);
        return false;
    }
    // The record is replaced only by a mesh that was read whole.
    clear();
    const size_t triangles = obj.triangles.size() / 3;
    std::vector<int> faces(triangles * kFaceRecord, 0);
    for (size_t t = 0; t < triangles; ++t)
    {
        // Triangle 2 takes entries 6 to 8 of obj.triangles; slots past the third corner keep the
        // zero they were built with.
        int* rec = &faces[t * kFaceRecord];
        rec[0] = 3;
        for (int k = 0; k < 3; ++k)
            rec[1 + k] = obj.triangles[t * 3 + k];
    }
    // The earlier mesh is already cleared here, so a refusal does not bring it back.
    if (!install(std::move(obj.vertices), std::move(faces), path))
        return false;
    m_allTriangles = true;
    m_loaded = true;
    prepare();
    return true;
}
