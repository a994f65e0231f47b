// Bookkeeping: the modified mark, whole-model undo snapshots and the autosave.
// Snapshots and the recovery file are complete model files written by Save with
// the snapshot flag; every write goes to a temporary file renamed over the target.
#include "dyna_system/dyna_world.h"

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "dvAppGlobals.h"

namespace
{
const char* const kUndoBase = "dravix_undo";

// Keeps the world's file name and modified mark across an internal save or load.
class NameAndMarkKeeper
{
public:
    NameAndMarkKeeper(wxString& name, std::atomic<bool>& modified)
        : m_name(name), m_modified(modified), m_savedName(name), m_savedModified(modified.load())
    {
    }
    ~NameAndMarkKeeper()
    {
        m_name = m_savedName;
        m_modified.store(m_savedModified);
    }

private:
    wxString& m_name;
    std::atomic<bool>& m_modified;
    wxString m_savedName;
    bool m_savedModified;
};
}

void dynamic_world::SetModified()
{
    m_modified.store(true);
    m_autosavePending.store(true);
    NoteDisplayChange();
}

bool dynamic_world::AutoSave()
{
    if (m_autosavePath.empty() || IsRunning())
        return false;
    // No deletion first: Save replaces the old copy only once the new one is whole.
    bool ok = false;
    {
        NameAndMarkKeeper keep(m_fileName, m_modified);
        ok = Save(m_autosavePath, true);
    }
    m_autosavePending.store(false);
    return ok;
}

wxString dynamic_world::MakeUndoName() const
{
    const wxString base = GetTempFolder() + wxFileName::GetPathSeparator() + kUndoBase;
    // A time text valid in a file name on every platform.
    const wxString time = wxDateTime::Now().Format("%H-%M-%S");
    return wxString::Format("%s_%s_%d.tmp", base, time, static_cast<int>(m_undoFiles.size()));
}

bool dynamic_world::SaveUndoState()
{
    if (GetTempFolder().empty() || IsRunning())
        return false;
    wxLogNull quiet;
    const wxString name = MakeUndoName();
    bool ok = false;
    {
        NameAndMarkKeeper keep(m_fileName, m_modified);
        ok = Save(name, true);
    }
    if (ok)
        m_undoFiles.push_back(name);
    return ok;
}

bool dynamic_world::Undo()
{
    if (GetTempFolder().empty() || IsRunning() || m_undoFiles.empty())
        return false;
    const wxString path = m_undoFiles.back();
    if (!wxFileName::FileExists(path))
    {
        m_undoFiles.pop_back();
        RequestTreeUpdate();
        return false;
    }
    bool ok = false;
    {
        wxLogNull quiet;
        ClearSelection();
        NameAndMarkKeeper keep(m_fileName, m_modified);
        int views = 1;
        ok = Load(path, &views, nullptr, true);
    }
    if (ok)
    {
        // The model is the snapshot's now; the snapshot has served.
        wxRemoveFile(path);
        m_undoFiles.pop_back();
    }
    else
        // Load left the model as it was; the snapshot stays for another try.
        wxLogError("dynamic_world::Undo: %s", wxString::Format(_("Unable to load undo snapshot : %s"), path));
    RequestTreeUpdate();
    return ok;
}

void dynamic_world::DeleteUndoFiles()
{
    // Only this world's snapshots: other files of the temporary folder (another
    // session's snapshots among them) are not the world's to delete.
    wxLogNull quiet;
    for (const wxString& f : m_undoFiles)
        if (wxFileName::FileExists(f))
            wxRemoveFile(f);
    m_undoFiles.clear();
}
