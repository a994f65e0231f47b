// The freedesktop file association of model files: a desktop entry that opens
// them with this executable, a shared-mime-info type for "*.<extension>" and the
// default-application entry, all in the user's own folders (no system file, no
// shell). The flow is that of the Windows registry keys: compare with this
// executable, ask, register on Yes.
#pragma once

#include <wx/string.h>

// Where the association files live: data home (".desktop" entry and mime package)
// and config home (mimeapps.list).
struct dvAssociationPaths
{
    wxString dataHome;    // $XDG_DATA_HOME or ~/.local/share
    wxString configHome;  // $XDG_CONFIG_HOME or ~/.config
    // Run update-mime-database on the data home after writing (when installed).
    bool refreshDatabase = true;
};

dvAssociationPaths GetDefaultAssociationPaths();

// The MIME type and desktop-entry file name used for an extension.
wxString GetAssociationMimeType(const wxString& extension);
wxString GetAssociationDesktopId();

// The desktop entry's Exec value: the executable quoted as the desktop-entry
// format requires, a blank and "%f". Empty for a path that cannot be quoted
// (control characters).
wxString BuildDesktopExec(const wxString& executable);

// True when the three files exist and name this executable: the desktop entry's
// TryExec is the path (the "icon" check, which the description does not take part
// in), with `compareCommand` its Exec is BuildDesktopExec of the path, the mime
// package holds the glob, and the default application of the type is the entry.
bool IsFileAssociated(const wxString& extension, const wxString& description,
                      const wxString& executable, int iconIndex, bool compareCommand,
                      const dvAssociationPaths& paths = GetDefaultAssociationPaths());

// Writes the three files (each through a temporary file renamed over the target,
// creating folders as needed), then refreshes the user's mime database when the
// tool exists. False with a reason in *error when a file could not be written.
bool RegisterFileAssociation(const wxString& extension, const wxString& description,
                             const wxString& executable, int iconIndex, bool writeCommand,
                             const dvAssociationPaths& paths = GetDefaultAssociationPaths(),
                             wxString* error = nullptr);

// Sets `key`=`value` in the [Default Applications] group of a mimeapps.list text,
// keeping every other line; returns the new text.
wxString SetMimeAppsDefault(const wxString& listText, const wxString& key, const wxString& value);
