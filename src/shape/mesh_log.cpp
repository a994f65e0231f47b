/*
 * Gathers the mesh code's errors and holds each file read to both the single-file limit and the
 * model's shared budget. An error goes to the capture that g_capture points to, if there is one,
 * and then to the wx log unless that capture is quiet. The two file functions ask FitsModelBudget
 * before they charge MeshReadBudget, so a file refused there takes nothing from it.
 */
#include "shape/mesh_log.h"

#include "platform/file_limits.h"
#include "shape/mesh_budget.h"

#include <wx/intl.h>

namespace
{
// Head of this thread's chain of captures, linked through m_outer. The constructor pushes and the
// destructor pops, so captures must end in the reverse order of their creation, on the thread that
// made them.
thread_local MeshErrorCapture* g_capture = nullptr;

// The model's meshes together may take no more than its budget: a file that fits
// the mesh limit but not what the budget has left is refused by name.
bool FitsModelBudget(const char* operation, const wxString& path)
{
    // A file beyond the mesh limit itself is the size check's to refuse.
    uint64_t size = 0;
    const std::string native(path.fn_str());
    if (!file_limits::RegularFileSize(native, size) || size > file_limits::kMeshBytes ||
        size <= MeshReadBudget::Allow(native, MeshReadBudget::Data::kFile, file_limits::kMeshBytes))
        return true;
    LogMeshModelBudgetError(operation, path);
    return false;
}
}

void LogMeshModelBudgetError(const char* operation, const wxString& path)
{
    LogMeshError(operation, wxString::Format(_("Mesh file \"%s\" is refused: the meshes of the model together "
                                               "would take more than %llu bytes"),
                                             path, static_cast<unsigned long long>(file_limits::kModelMeshBytes)));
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
        // Captures further out never see the message, whether this one is quiet or not.
        if (capture->m_quiet)
            return;
    }
    // The message is an argument and not the format, so a percent sign in a file name is printed
    // as it stands.
    wxLogger(wxLOG_Error, __FILE__, __LINE__, operation, wxLOG_COMPONENT).Log("%s", message);
}

bool ReadMeshFileBytes(const wxString& path, std::string& bytes)
{
    if (!FitsModelBudget("ReadMeshFileBytes", path))
        return false;
    std::string error;
    const bool ok = file_limits::ReadFileLimited(std::string(path.fn_str()), file_limits::kMeshBytes, bytes, error);
    MeshReadBudget::Take(std::string(path.fn_str()), MeshReadBudget::Data::kFile, bytes.size());
    if (ok)
        return true;
    LogMeshError("ReadMeshFileBytes", wxString::FromUTF8(error));
    return false;
}

bool MeshFileSizeAcceptable(const wxString& path)
{
    const std::string error = file_limits::CheckFileSize(std::string(path.fn_str()), file_limits::kMeshBytes);
    if (!error.empty())
    {
        LogMeshError("MeshFileSizeAcceptable", wxString::FromUTF8(error));
        return false;
    }
    // The limit check has to come first, because FitsModelBudget lets a file beyond kMeshBytes
    // pass without a word.
    if (!FitsModelBudget("MeshFileSizeAcceptable", path))
        return false;
    uint64_t size = 0;
    if (file_limits::RegularFileSize(std::string(path.fn_str()), size))
        MeshReadBudget::Take(std::string(path.fn_str()), MeshReadBudget::Data::kFile, size);
    return true;
}
