/*
 * Ties instrument windows to the records of a world and runs the main window's operations over all
 * of them. A window is bound by serial number alone, and a lookup that fails is how the rest of
 * the code learns that the record is gone. After a load, windows are made for records that have
 * none, and windows left without a record are closed. The operations over all windows take them
 * from the pane manager's list, so a window without a pane is not reached by them.
 */
#include "utils/InstrumentWindow.h"

#include <vector>

#include <wx/aui/framemanager.h>
#include <wx/window.h>

#include "dyna_system/world_frame.h"
#include "dyna_system/world_windows.h"
#include "utils/GraphWindow.h"
#include "utils/InputWindow.h"
#include "utils/SliderWindow.h"
#include "utils/TableWindow.h"
#include "utils/TextWindow.h"
#include "utils/switch_window.h"

// Without a record the serial is 0, which FindRecord answers with null without searching; the kind
// then reads WINDOW_GRAPH although nothing is bound.
TInstrumentWindow::TInstrumentWindow(dynamic_world* world, TInstrumentRecord* record, wxAuiManager* manager)
    : m_world(world), m_auiManager(manager), m_kind(record ? record->GetKind() : WINDOW_GRAPH),
      m_serial(record ? record->GetSerial() : 0)
{
}

TInstrumentWindow::~TInstrumentWindow() = default;

TInstrumentRecord* TInstrumentWindow::FindRecord() const
{
    if (!m_world || m_serial == 0)
        return nullptr;
    // dvLockedRecord and others hold this mutex already when they call, so DataMutex must let one
    // thread lock it again. This lock ends on return: the pointer is good only while the caller
    // holds its own.
    std::lock_guard<DataMutex> lock(m_world->GetDataMutex());
    dvWindowRegistry* registry = m_world->GetWindows();
    if (!registry)
        return nullptr;
    for (int i = 0; i < registry->Count(); ++i)
    {
        TInstrumentRecord* r = registry->GetAt(i);
        // Serials are compared and not addresses, so a new record that happens to reuse a deleted
        // one's memory is not mistaken for it.
        if (r->GetSerial() == m_serial)
            return r;
    }
    return nullptr;
}

bool TInstrumentWindow::HasRecord() const { return FindRecord() != nullptr; }

bool TInstrumentWindow::AttachPane(const wxPoint& position)
{
    if (!m_auiManager)
        return false;
    wxString name, caption;
    bool shown = true;
    {
        // The record's texts and flag are copied under the lock, and the pane is added after it,
        // so the layout work does not hold up the simulation thread.
        if (!m_world)
            return false;
        std::lock_guard<DataMutex> lock(m_world->GetDataMutex());
        TInstrumentRecord* r = FindRecord();
        if (!r)
            return false;
        name = r->paneName;
        caption = r->GetCaption();
        shown = r->visible;
    }
    wxAuiPaneInfo info;
    info.Name(name).Caption(caption).Float().CloseButton(true).Show(shown).MinSize(50, 50);
    if (position != wxDefaultPosition)
        info.FloatingPosition(position);
    if (!m_auiManager->AddPane(AsWindow(), info))
        return false;
    // AddPane only registers the pane; Update lays it out and makes it appear.
    m_auiManager->Update();
    return true;
}

wxString TInstrumentWindow::GetCaption() const
{
    dvLockedRecord<TInstrumentRecord> r(this);
    return r ? r->GetCaption() : wxString();
}

int TInstrumentWindow::GetPropertyNames(wxArrayString& names) const
{
    // Cleared first, so a reused array holds no names of an earlier object when the record is
    // gone.
    names.clear();
    dvLockedRecord<TInstrumentRecord> r(this);
    return r ? GetBoundPropertyNames(m_world, r->objectType, r->objectId, names) : 0;
}

bool TInstrumentWindow::StoreCaption(const wxString& name)
{
    dvLockedRecord<TInstrumentRecord> r(this);
    if (r)
        r->caption = name;
    return static_cast<bool>(r);
}

void TInstrumentWindow::UpdateCaption(bool update)
{
    if (!m_auiManager)
        return;
    wxAuiPaneInfo& pane = m_auiManager->GetPane(AsWindow());
    // For a window it does not manage, GetPane returns a reference to an invalid pane info, never
    // null; IsOk tells the difference.
    if (!pane.IsOk())
        return;
    wxString caption;
    {
        if (!m_world)
            return;
        std::lock_guard<DataMutex> lock(m_world->GetDataMutex());
        TInstrumentRecord* r = FindRecord();
        if (!r)
            return;
        caption = r->GetCaption();
    }
    pane.Caption(caption);
    // Without the update the caption is stored in the pane and shows at the manager's next Update.
    if (update)
        m_auiManager->Update();
}

void TInstrumentWindow::RemoveRecord()
{
    if (!m_world)
        return;
    // One lock spans the lookup and the removal, so the record cannot vanish between them. When it
    // is gone already, nothing happens.
    std::lock_guard<DataMutex> lock(m_world->GetDataMutex());
    if (TInstrumentRecord* r = FindRecord())
        m_world->RemoveWindowRecord(r);
}

void TInstrumentWindow::Close()
{
    wxWindow* w = AsWindow();
    if (m_auiManager && m_auiManager->GetPane(w).IsOk())
    {
        // The pane goes before the window, or the manager would keep a pointer to a destroyed
        // window.
        m_auiManager->DetachPane(w);
        m_auiManager->Update();
    }
    w->Destroy(); // removes the record first
}

// wxWindow and TInstrumentWindow are unrelated bases of a pane class, so only a dynamic_cast can
// cross from one to the other; it gives null for other windows and for null.
TInstrumentWindow* AsInstrumentWindow(wxWindow* window) { return dynamic_cast<TInstrumentWindow*>(window); }

TInstrumentWindow* CreateInstrumentWindow(wxWindow* parent, wxAuiManager* manager, dynamic_world* world,
                                          TInstrumentRecord* record, const wxPoint& position)
{
    if (!parent || !record)
        return nullptr;
    TInstrumentWindow* w = nullptr;
    // The casts rely on GetKind matching the record's real class. A new kind needs its own case
    // here, or its records get no window.
    switch (record->GetKind())
    {
    case WINDOW_GRAPH:
        w = new TGraphWindow(parent, manager, position, world, static_cast<TGraphRecord*>(record));
        break;
    case WINDOW_SLIDER: w = new TSliderWindow(parent, manager, world, static_cast<TSliderRecord*>(record)); break;
    case WINDOW_TABLE: w = new CTableWindow(parent, manager, world, static_cast<TTableRecord*>(record)); break;
    case WINDOW_SWITCH: w = new CSwitchWindow(parent, manager, world, static_cast<TSwitchRecord*>(record)); break;
    case WINDOW_TEXT: w = new CTextWindow(parent, manager, world, static_cast<TTextRecord*>(record)); break;
    case WINDOW_INPUT: w = new TInputValue(parent, manager, world, static_cast<TInputRecord*>(record)); break;
    default: return nullptr;
    }
    if (manager)
        w->AttachPane(position);
    return w;
}

namespace
{
// Returns a copy of the pointers, so callers may close windows while they walk it, although Close
// changes the manager's own array.
std::vector<TInstrumentWindow*> PaneWindows(wxAuiManager* manager)
{
    std::vector<TInstrumentWindow*> out;
    if (!manager)
        return out;
    wxAuiPaneInfoArray& panes = manager->GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i)
        if (TInstrumentWindow* w = AsInstrumentWindow(panes[i].window))
            out.push_back(w);
    return out;
}
}

int CreateMissingInstrumentWindows(wxWindow* parent, wxAuiManager* manager, dynamic_world* world)
{
    if (!world || !world->GetWindows())
        return 0;
    // Only windows of this world count as shown; another world's window says nothing about these
    // records.
    std::vector<uint64_t> shown;
    for (TInstrumentWindow* w : PaneWindows(manager))
        if (w->GetWorld() == world)
            shown.push_back(w->GetRecordSerial());
    std::vector<TInstrumentRecord*> missing;
    {
        std::lock_guard<DataMutex> lock(world->GetDataMutex());
        dvWindowRegistry* registry = world->GetWindows();
        for (int i = 0; i < registry->Count(); ++i)
        {
            TInstrumentRecord* r = registry->GetAt(i);
            bool found = false;
            for (uint64_t s : shown)
                found = found || s == r->GetSerial();
            // With windows for serials 4 and 7 and records 4, 7 and 9, only 9 is missing.
            if (!found)
                missing.push_back(r);
        }
    }
    // Records are only removed by the GUI thread, which is here: the pointers stay valid.
    // Each goes where a new window goes, not to the screen's corner.
    for (TInstrumentRecord* r : missing)
    {
        wxPoint at = wxDefaultPosition;
        if (dvWorldFrame* frame = world->GetMainFrame())
            frame->GetNewWindowPosition(at.x, at.y);
        CreateInstrumentWindow(parent, manager, world, r, at);
    }
    return static_cast<int>(missing.size());
}

int DestroyOrphanInstrumentWindows(wxAuiManager* manager, dynamic_world* world)
{
    int n = 0;
    for (TInstrumentWindow* w : PaneWindows(manager))
        if (!world || w->GetWorld() != world || !w->HasRecord())
        {
            w->Close();
            ++n;
        }
    return n;
}

void RefreshInstrumentWindows(wxAuiManager* manager)
{
    for (TInstrumentWindow* w : PaneWindows(manager))
        w->RefreshFromRecord();
}

bool HasInstrumentWindows(wxAuiManager* manager) { return !PaneWindows(manager).empty(); }

void NumberInstrumentWindows(wxAuiManager* manager)
{
    if (!manager)
        return;
    int counts[WINDOW_KIND_COUNT] = {};
    wxAuiPaneInfoArray& panes = manager->GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i)
    {
        TInstrumentWindow* w = AsInstrumentWindow(panes[i].window);
        if (!w || !w->GetWorld())
            continue;
        // Locked anew for each window, as the panes may belong to different worlds.
        std::lock_guard<DataMutex> lock(w->GetWorld()->GetDataMutex());
        TInstrumentRecord* r = w->FindRecord();
        if (!r)
            continue;
        const int kind = r->GetKind();
        // For panes tree, graph, table, graph, table the graphs get 1 and 3 and the tables 0 and
        // 1. A window whose record is gone was skipped above and uses up no number.
        r->id = kind == WINDOW_GRAPH ? static_cast<int>(i) : counts[kind];
        ++counts[kind];
    }
}
