// dvWorldFrame: what the world asks of the main window, and nothing more. The
// main window (DravixFrame) derives from it; the world holds a pointer to it and
// never includes a GUI header, so the simulation core builds and runs headless.
//
// The request flags are the only channel from the simulation thread to the GUI:
// the world raises them from either thread, the main window's idle handler and
// refresh timer consume them on the GUI thread. The virtual operations are called
// by the world on the GUI thread only.
#pragma once

#include <atomic>

#include <wx/string.h>

class TEdit;

class dvWorldFrame
{
public:
    virtual ~dvWorldFrame() = default;

    // Rebuild the selection list and refresh the object property page.
    std::atomic<bool> refreshRequest{false};
    // Rebuild the model tree.
    std::atomic<bool> treeRebuildRequest{false};
    // Show the property page of the present selection.
    std::atomic<bool> propertyPageRequest{false};
    // Rebuild the simulation property page (the rate or steps per tick changed).
    std::atomic<bool> simulationPageRequest{false};
    // A run stopped: the refresh timer writes the run-time display once more.
    std::atomic<bool> runStateNotice{false};
    // Instrument panes were added, shown or deleted: re-fit the central panels.
    std::atomic<bool> layoutRequest{false};

    // Appends a line to the message view (logged as error or warning when it
    // begins with "Error" or "Warning").
    virtual void SetMessage(const wxString& text) { (void)text; }
    // The first script editor page, or null.
    virtual TEdit* GetScriptEditor() { return nullptr; }
    // Saves the script page through dynamic_world::SaveEditor when it is modified.
    virtual void SaveScriptIfModified() {}
    // Whether a save may replace the file at `path`: asked when someone else changed it
    // since it was read (`changedOnDisk`) or it is write-protected.
    virtual bool MayReplaceFile(const wxString& path, bool changedOnDisk)
    {
        (void)path, (void)changedOnDisk;
        return true;
    }
    // Saves the open script and runs it once through the script check; true when
    // it reported no error.
    virtual bool DoCheckScript(bool selectPage)
    {
        (void)selectPage;
        return true;
    }
    // Screen position for a new tool window.
    virtual void GetNewWindowPosition(int& x, int& y)
    {
        x = 0;
        y = 0;
    }
};
