// How the mesh code reports: an error or warning in the toolkit's log under the
// operation's name ("shapeTVP::Load"), and the whole of a small file as bytes.
#pragma once

#include <string>

#include <wx/log.h>
#include <wx/string.h>

inline void LogMeshError(const char* operation, const wxString& message)
{
    wxLogger(wxLOG_Error, __FILE__, __LINE__, operation, wxLOG_COMPONENT).Log("%s", message);
}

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
