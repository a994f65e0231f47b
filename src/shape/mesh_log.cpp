#include "shape/mesh_log.h"

#include "platform/file_limits.h"

#include <wx/intl.h>

bool ReadMeshFileBytes(const wxString& path, std::string& bytes)
{
    std::string error;
    if (file_limits::ReadFileLimited(std::string(path.fn_str()), file_limits::kMeshBytes, bytes, error))
        return true;
    LogMeshError("ReadMeshFileBytes", wxString::FromUTF8(error));
    return false;
}

bool MeshFileSizeAcceptable(const wxString& path)
{
    const std::string error = file_limits::CheckFileSize(std::string(path.fn_str()), file_limits::kMeshBytes);
    if (error.empty())
        return true;
    LogMeshError("MeshFileSizeAcceptable", wxString::FromUTF8(error));
    return false;
}
