/*
 * Holds the program-wide values behind plain get and set functions. The flags and the axis number
 * are atomics; the folders are strings under one mutex, reached through GetFolder and SetFolder.
 * Each value is protected on its own, so reading two of them gives no joint snapshot. Until a
 * setter runs, the folders are empty, trajectory saving is on, edit mode is off and no axis is
 * picked.
 */
#include "dvAppGlobals.h"

#include <atomic>
#include <mutex>

namespace
{
std::atomic<bool> g_saveSolidTrajectory{true};

// wxString is not safe to copy while another thread assigns it: every folder is read
// and stored as a deep copy under one lock.
std::mutex g_folderMutex;
wxString g_dataMeshFolder;
wxString g_userMeshFolder;
wxString g_userTextureFolder;
wxString g_sharedTextureFolder;
wxString g_mapFolder;
wxString g_scriptLibFolder;
wxString g_exportFolder;
wxString g_tempFolder;
std::atomic<bool> g_editMode{false};

// Building from the raw characters gives the result a buffer of its own. The return value is made
// while the lock is still held, so the caller's string shares nothing with the global.
wxString GetFolder(const wxString& folder)
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    return wxString(folder.wc_str());
}

// target has to be one of the folder variables above, since this lock guards them alone.
void SetFolder(wxString& target, const wxString& folder)
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    target = wxString(folder.wc_str());
}
}

bool GetSaveSolidTrajectory() { return g_saveSolidTrajectory.load(); }
void SetSaveSolidTrajectory(bool on) { g_saveSolidTrajectory.store(on); }

wxString GetDataMeshFolder() { return GetFolder(g_dataMeshFolder); }
void SetDataMeshFolder(const wxString& folder) { SetFolder(g_dataMeshFolder, folder); }
wxString GetUserMeshFolder() { return GetFolder(g_userMeshFolder); }
void SetUserMeshFolder(const wxString& folder) { SetFolder(g_userMeshFolder, folder); }
wxString GetUserTextureFolder() { return GetFolder(g_userTextureFolder); }
void SetUserTextureFolder(const wxString& folder) { SetFolder(g_userTextureFolder, folder); }
wxString GetSharedTextureFolder() { return GetFolder(g_sharedTextureFolder); }
void SetSharedTextureFolder(const wxString& folder) { SetFolder(g_sharedTextureFolder, folder); }
wxString GetMapFolder() { return GetFolder(g_mapFolder); }
void SetMapFolder(const wxString& folder) { SetFolder(g_mapFolder, folder); }
wxString GetScriptLibFolder() { return GetFolder(g_scriptLibFolder); }
void SetScriptLibFolder(const wxString& folder) { SetFolder(g_scriptLibFolder, folder); }
wxString GetExportFolder() { return GetFolder(g_exportFolder); }
void SetExportFolder(const wxString& folder) { SetFolder(g_exportFolder, folder); }
wxString GetTempFolder() { return GetFolder(g_tempFolder); }
void SetTempFolder(const wxString& folder) { SetFolder(g_tempFolder, folder); }

bool GetEditMode() { return g_editMode.load(); }
void SetEditMode(bool on) { g_editMode.store(on); }

namespace
{
std::atomic<int> g_manipulationAxis{-1};
}

int GetManipulationAxis() { return g_manipulationAxis.load(); }
void SetManipulationAxis(int axis) { g_manipulationAxis.store(axis); }
