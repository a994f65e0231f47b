// Application-wide values that the main window owns and the object model reads:
// the `App/save_solid_trajectory` setting and the two mesh folders. The main
// window sets them once at start-up (and the setting when the settings file is
// read); objects read them when they are built or load a mesh. One named place,
// safe to read from the simulation thread.
#pragma once

#include <wx/string.h>

// `App/save_solid_trajectory` (default true): every new object takes it as its
// save-trajectory flag; a later change leaves existing objects as they are.
bool GetSaveSolidTrajectory();
void SetSaveSolidTrajectory(bool on);

// The "Mesh Files" folder next to the executable; empty when it does not exist.
wxString GetDataMeshFolder();
void SetDataMeshFolder(const wxString& folder);

// The "Mesh Files" sub-folder of the user folder.
wxString GetUserMeshFolder();
void SetUserMeshFolder(const wxString& folder);

// The other program-wide folders, set once by the main window's constructor; each
// is empty when the folder is not available.
// User folder + "Texture Files".
wxString GetUserTextureFolder();
void SetUserTextureFolder(const wxString& folder);
// "Texture Files" next to the executable when it exists, else the user's.
wxString GetSharedTextureFolder();
void SetSharedTextureFolder(const wxString& folder);
// User folder + "Map Files" (height-map and noise-map dialogs).
wxString GetMapFolder();
void SetMapFolder(const wxString& folder);
// User folder + "JavaScript Lib Files".
wxString GetScriptLibFolder();
void SetScriptLibFolder(const wxString& folder);
// User folder + "Export Files".
wxString GetExportFolder();
void SetExportFolder(const wxString& folder);
// User folder + "Tmp Files": the recovery file and the undo snapshots live here.
wxString GetTempFolder();
void SetTempFolder(const wxString& folder);

// The program-wide edit mode shared by every simulation and view.
bool GetEditMode();
void SetEditMode(bool on);

// The manipulation axis of the views: -1 none, 0 to 2 move along x, y, z, 3 to 5
// turn about x, y, z. The views set it when a handle is picked; clearing the
// selection sets it back to none.
int GetManipulationAxis();
void SetManipulationAxis(int axis);
