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

// Reads a whole file; false when it cannot be opened or read.
bool ReadMeshFileBytes(const wxString& path, std::string& bytes);
