#include "shape/mesh_log.h"

#include <wx/ffile.h>

bool ReadMeshFileBytes(const wxString& path, std::string& bytes)
{
    wxFFile f(path, "rb");
    if (!f.IsOpened())
        return false;
    const wxFileOffset len = f.Length();
    if (len < 0)
        return false;
    bytes.resize(static_cast<size_t>(len));
    return len == 0 || f.Read(&bytes[0], bytes.size()) == bytes.size();
}
