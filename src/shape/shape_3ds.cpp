#include "shape/shape_readers.h"

#include "shape/mesh_3ds.h"
#include "shape/mesh_log.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>

shape3DS::shape3DS()
{
    m_objectIndex = -1;
    m_useDisplayList = false;
}

wxString shape3DS::get_type_name() const { return "3ds"; }

bool shape3DS::Load(const wxString& path)
{
    clear();
    set_file_path(path);
    if (!wxFileExists(path) || !MeshFileSizeAcceptable(m_fileName))
        return false;
    // The reader state is shared by the process: one load at a time.
    std::lock_guard<std::mutex> lock(Get3DSLock());
    const wxCharBuffer narrow = m_fileName.mb_str();
    if (!narrow.data() || !Open3DS(narrow.data(), m_useScanningReader))
        return false;
    m_objectCount = Get3DSObjectCount();
    int nv = 0, nf = 0;
    const float* vertices = nullptr;
    const int* faces = nullptr;
    if (Select3DSObject(m_objectIndex, nullptr))
    {
        vertices = Get3DSVertices(&nv);
        faces = Get3DSFaces(&nf);
    }
    if (nv > 0 && nf > 0 && vertices && faces)
    {
        std::vector<float> vs(vertices, vertices + static_cast<size_t>(nv) * 3);
        std::vector<int> fs(faces, faces + static_cast<size_t>(nf) * kFaceRecord);
        Reset3DS(false);
        install(std::move(vs), std::move(fs));
        // Indices are not checked by the format: one past its vertices is refused here.
        for (int f = 0; f < m_faceCount; ++f)
            for (int k = 1; k <= 3; ++k)
            {
                const int index = m_faces[static_cast<size_t>(f) * kFaceRecord + k];
                if (m_faces[static_cast<size_t>(f) * kFaceRecord] == 3 && index >= m_vertexCount)
                {
                    LogMeshError("shape3DS::Load",
                                 wxString::Format(_("Invalid 3DS file %s: face %d uses vertex %d of %d"), m_fileName,
                                                  f, index, m_vertexCount));
                    clear();
                    return false;
                }
            }
        prepare();
        m_loaded = true;
    }
    else
        Reset3DS(true);
    return m_loaded;
}

void shape3DS::get_object_names(wxArrayString& names) const
{
    names.Clear();
    if (m_objectCount <= 0 || m_fileName.empty())
        return;
    std::lock_guard<std::mutex> lock(Get3DSLock());
    const wxCharBuffer narrow = m_fileName.mb_str();
    if (!narrow.data() || !Open3DS(narrow.data(), m_useScanningReader))
        return;
    for (const std::string& name : Get3DSObjectNames())
        names.Add(wxString(name.c_str(), wxConvLibc));
    Reset3DS(true);
}
