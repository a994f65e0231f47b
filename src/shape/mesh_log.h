// How the mesh code reports: an error or warning in the toolkit's log under the
// operation's name ("shapeTVP::Load"), and the whole of a small file as bytes.
// Every refusal of a reader is such an error, naming the file, so that a caller
// can take the reason with a MeshErrorCapture (or shape3D::load_file).
#pragma once

#include <string>

#include <wx/log.h>
#include <wx/string.h>

// Logs the error, or hands it to the innermost MeshErrorCapture of this thread.
void LogMeshError(const char* operation, const wxString& message);

// Collects the errors that the mesh code reports on this thread while it lives;
// captures nest, the innermost collects. A quiet capture keeps them out of the
// log, for a caller that words its own message with them.
class MeshErrorCapture
{
public:
    explicit MeshErrorCapture(bool quiet);
    ~MeshErrorCapture();
    MeshErrorCapture(const MeshErrorCapture&) = delete;
    MeshErrorCapture& operator=(const MeshErrorCapture&) = delete;

    // The errors in order, one per line; empty when there was none.
    const wxString& Text() const { return m_text; }

private:
    friend void LogMeshError(const char* operation, const wxString& message);
    bool m_quiet;
    wxString m_text;
    MeshErrorCapture* m_outer;
};

inline void LogMeshWarning(const char* operation, const wxString& message)
{
    wxLogger(wxLOG_Warning, __FILE__, __LINE__, operation, wxLOG_COMPONENT).Log("%s", message);
}

// Reads a whole mesh file within the mesh size limit; false, with an error naming
// the file logged, when it is missing, too large or cannot be read.
bool ReadMeshFileBytes(const wxString& path, std::string& bytes);
// Whether a mesh file is a regular file within the size limit and what the
// model's mesh budget has left (which it then takes); logs why not.
bool MeshFileSizeAcceptable(const wxString& path);
// The refusal of a file for which the model's mesh budget has no room left.
void LogMeshModelBudgetError(const char* operation, const wxString& path);
