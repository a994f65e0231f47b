#include "shape/mesh_log.h"

#include "platform/file_limits.h"

#include <wx/intl.h>

namespace
{
thread_local MeshErrorCapture* g_capture = nullptr;
}

MeshErrorCapture::MeshErrorCapture(bool quiet) : m_quiet(quiet), m_outer(g_capture) { g_capture = this; }

MeshErrorCapture::~MeshErrorCapture() { g_capture = m_outer; }

void LogMeshError(const char* operation, const wxString& message)
{
    if (MeshErrorCapture* capture = g_capture)
    {
        if (!capture->m_text.empty())
            capture->m_text += "\n";
        capture->m_text += message;
        if (capture->m_quiet)
            return;
    }
    wxLogger(wxLOG_Error, __FILE__, __LINE__, operation, wxLOG_COMPONENT).Log("%s", message);
}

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
