// Bookkeeping: the modified mark, whole-model undo snapshots and the autosave.
// Snapshots and the recovery file are complete model files written by Save with
// the snapshot flag; every write goes to a temporary file renamed over the target.
#include "dyna_system/dyna_world.h"

#include <cstring>
#include <system_error>

#include <wx/datetime.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/process.h>
#include <wx/utils.h>

#include "dvAppGlobals.h"
#include "platform/session_files.h"
#include "dyna_system/world_view.h"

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

namespace
{
// Serials of model contents, unique in the process: a content once left is never
// taken for another.
std::atomic<std::uint64_t> g_contentSerials{1};
}

void dynamic_world::SetModified()
{
    m_contentSerial.store(++g_contentSerials);
    m_modified.store(true);
    m_autosavePending.store(true);
    NoteDisplayChange();
}

bool dynamic_world::AutoSave()
{
    if (m_autosavePath.empty() || IsRunning())
        return false;
    // No deletion first: the old copy is replaced only once the new one is whole.
    bool ok = false;
    {
        auto tick = WaitForTick();
        ok = WriteRecoveryModel();
    }
    m_autosavePending.store(false);
    // Without it a crash loses every change since the last save: the user is told,
    // once for a run of failures (a full disk fails at every autosave).
    if (ok != !m_autosaveFailing)
    {
        m_autosaveFailing = !ok;
        if (ok)
            AddMessage(_("The recovery file is written again."), MSG_INFORMATION);
        else
            AddMessage(wxString::Format(_("The recovery file %s could not be written: until it can be, a crash "
                                          "loses the changes made since the last save."),
                                        m_autosavePath),
                       MSG_WARNING);
    }
    return ok;
}

void dynamic_world::RemoveRecoveryFile()
{
    if (!m_autosavePath.empty())
        session_files::RemoveOrEmpty(std::string(m_autosavePath.fn_str()));
}

wxString dynamic_world::MakeUndoName() const
{
    // Named for the process and the world, so that no other world or running copy ever
    // takes the same name.
    const wxString owner = wxString::FromUTF8(session_files::ProcessTag()) + wxString::Format("-%u", m_serial);
    const wxString base = GetTempFolder() + wxFileName::GetPathSeparator() + kUndoBase + "_" + owner;
    // A time text valid in a file name on every platform.
    const wxString time = wxDateTime::Now().Format("%H-%M-%S");
    return wxString::Format("%s_%s_%d.tmp", base, time, static_cast<int>(m_undoFiles.size()));
}

int dynamic_world::RemoveDeadRunsUndoSnapshots()
{
    // A snapshot serves only the undo list of the process that wrote it; no recovery
    // reads one. Those of copies that are gone (their lock is free) are removed; a name
    // without the copy's tag (written before tags were part of it) once it is a day old.
    const wxString folder = GetTempFolder();
    if (folder.empty() || !wxDirExists(folder))
        return 0;
    wxLogNull quiet;
    wxArrayString files;
    wxDir::GetAllFiles(folder, &files, wxString(kUndoBase) + "_*", wxDIR_FILES);
    const wxDateTime dayAgo = wxDateTime::Now() - wxTimeSpan::Day();
    const std::string where(folder.fn_str());
    int removed = 0;
    for (const wxString& path : files)
    {
        // "<pid>-<start time in hex ms>-<world>_<time>_<depth>.tmp" after the base; the
        // untagged names began with the time, "HH-MM-SS".
        const wxString owner = wxFileName(path).GetFullName().Mid(strlen(kUndoBase) + 1).BeforeFirst('_');
        const wxString tag = owner.BeforeLast('-');
        const wxString start = tag.AfterFirst('-');
        unsigned long pid = 0, startMs = 0, world = 0;
        const bool tagged = tag.BeforeFirst('-').ToULong(&pid) && pid > 0 && start.length() >= 8 &&
                            start.ToULong(&startMs, 16) && owner.AfterLast('-').ToULong(&world);
        const bool gone = tagged ? !session_files::IsTagAlive(where, std::string(tag.utf8_str()))
                                 : wxFileName(path).GetModificationTime() < dayAgo;
        if (gone && wxRemoveFile(path))
            ++removed;
    }
    return removed;
}

bool dynamic_world::SaveUndoState()
{
    if (GetTempFolder().empty() || IsRunning())
        return false;
    wxLogNull quiet;
    const wxString name = MakeUndoName();
    XmlNode tree;
    {
        auto tick = WaitForTick();
        NameAndMarkKeeper keep(m_fileName, m_modified);
        m_fileName = name;
        const bool built = WriteModel(name, true, nullptr, &tree);
        SetModelFolder(wxString());
        if (!built)
            return false;
    }
    // The model is read: its text goes to the file while the edit goes on, and
    // whatever needs the file waits for it. (A large model's text takes a while.)
    FinishUndoWrite(name);
    try
    {
        // The task lets go of the tree once written: the future outlives it until the
        // snapshot is used, and a large model's tree is tens of megabytes.
        m_undoWrites[name] = std::async(std::launch::async, [tree, name]() mutable {
            const XmlNode root = std::move(tree);
            return WriteModelText(root, name, nullptr);
        });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: written here, as it always could be.
        if (!WriteModelText(tree, name, nullptr))
            return false;
    }
    m_undoFiles.push_back(name);
    UndoPoint point;
    point.content = m_contentSerial.load();
    point.planeSizeWithoutTerrain = m_planeSizeWithoutTerrain;
    {
        std::lock_guard<DataMutex> lock(m_dataMutex);
        for (const dvWorldView* v : m_views)
            point.planes.push_back(v ? v->GetPlaneSettings() : dvPlaneSettings());
    }
    m_undoPoints.push_back(std::move(point));
    return true;
}

bool dynamic_world::FinishUndoWrite(const wxString& path) const
{
    const auto it = m_undoWrites.find(path);
    if (it == m_undoWrites.end())
        return true;
    const bool ok = it->second.valid() && it->second.get();
    m_undoWrites.erase(it);
    return ok;
}

void dynamic_world::FinishUndoWrites() const
{
    while (!m_undoWrites.empty())
        FinishUndoWrite(m_undoWrites.begin()->first);
}

bool dynamic_world::Undo()
{
    if (GetTempFolder().empty() || IsRunning() || m_undoFiles.empty())
        return false;
    const wxString path = m_undoFiles.back();
    const auto dropLast = [this] {
        m_undoFiles.pop_back();
        if (!m_undoPoints.empty())
            m_undoPoints.pop_back();
    };
    if (!FinishUndoWrite(path))
    {
        dropLast();
        wxLogError("dynamic_world::Undo: %s", wxString::Format(_("Unable to save undo snapshot : %s"), path));
        RequestTreeUpdate();
        return false;
    }
    if (!wxFileName::FileExists(path))
    {
        dropLast();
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
        if (!m_undoPoints.empty())
            RestoreUndoPoint(m_undoPoints.back());
        dropLast();
    }
    else
        // Load left the model as it was; the snapshot stays for another try.
        wxLogError("dynamic_world::Undo: %s", wxString::Format(_("Unable to load undo snapshot : %s"), path));
    RequestTreeUpdate();
    return ok;
}

void dynamic_world::RestoreUndoPoint(const UndoPoint& point)
{
    // What the command changed outside the model file: the views' planes.
    if (point.planesChanged)
    {
        m_planeSizeWithoutTerrain = point.planeSizeWithoutTerrain;
        std::vector<dvWorldView*> views;
        {
            std::lock_guard<DataMutex> lock(m_dataMutex);
            views = m_views;
        }
        for (size_t i = 0; i < views.size() && i < point.planes.size(); ++i)
            if (views[i])
                views[i]->SetPlaneSettings(point.planes[i]);
    }
    // The content is the one the snapshot held: back at the saved one, nothing is
    // left to save (nor to recover).
    m_contentSerial.store(point.content);
    const bool modified = point.content != m_savedContentSerial;
    m_modified.store(modified);
    m_autosavePending.store(true);
    if (!modified)
        RemoveRecoveryFile();
    NoteDisplayChange();
}

void dynamic_world::DeleteUndoFiles()
{
    // Only this world's snapshots: other files of the temporary folder (another
    // session's snapshots among them) are not the world's to delete.
    wxLogNull quiet;
    FinishUndoWrites();
    for (const wxString& f : m_undoFiles)
        if (wxFileName::FileExists(f))
            wxRemoveFile(f);
    m_undoFiles.clear();
    m_undoPoints.clear();
}
