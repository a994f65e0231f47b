// What every instrument window shares: the link to its record in the world's
// registry, and the operations the main window runs over all of them.
//
// A window never keeps a bare record pointer across calls: it keeps the record's
// serial number and finds the record again under the world's data mutex, so a
// record that the world dropped (its object was deleted, a model was loaded) is
// noticed instead of touched. Closing a window removes its record under the lock
// before the window goes. The windows must be destroyed before their world.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "dyna_system/data_mutex.h"
#include "utils/dvInstrumentRecords.h"

class wxAuiManager;
class wxWindow;

class TInstrumentWindow
{
public:
    TInstrumentWindow(dynamic_world* world, TInstrumentRecord* record, wxAuiManager* manager);
    virtual ~TInstrumentWindow();

    dynamic_world* GetWorld() const { return m_world; }
    dvWindowKind GetRecordKind() const { return m_kind; }
    uint64_t GetRecordSerial() const { return m_serial; }
    // The record, none when the world no longer holds it; hold the data mutex.
    TInstrumentRecord* FindRecord() const;
    bool HasRecord() const;

    // The toolkit window itself.
    virtual wxWindow* AsWindow() = 0;
    // Shows what the record says now (called by the refresh timer, GUI thread).
    virtual void RefreshFromRecord() {}
    // Adds the window to the pane manager as a floating pane named and captioned from
    // the record; false (and an error is logged) without a pane manager.
    virtual bool AttachPane(const wxPoint& position = wxDefaultPosition);
    // Caption of the pane := the record's caption; re-lays out when asked.
    void UpdateCaption(bool update);
    // The record's caption; none when the record is gone.
    wxString GetCaption() const;
    // The names of the bound object's properties and their count (0 when unbound or gone).
    virtual int GetPropertyNames(wxArrayString& names) const;
    // Removes the record (under the lock), detaches the pane and destroys the window.
    void Close();
    // Removes the record from the world's registry (under the lock); the windows'
    // Destroy calls it first, so a record never outlives its window.
    void RemoveRecord();

protected:
    // A field of the record read under the lock; T() when the record is gone.
    template <class R, class T> T ReadRecord(T R::*field) const;
    // The record takes `name` as its title; false when the record is gone.
    bool StoreCaption(const wxString& name);

    dynamic_world* m_world;
    wxAuiManager* m_auiManager;
    dvWindowKind m_kind;
    uint64_t m_serial;
};

// The toolkit side of an instrument window: a window of kind W (constructed from
// the trailing arguments) that removes its record before it goes and passes a new
// name on to the record and the pane's caption.
template <class W> class TInstrumentPane : public W, public TInstrumentWindow
{
public:
    wxWindow* AsWindow() override { return this; }
    bool Destroy() override
    {
        RemoveRecord();
        return W::Destroy();
    }
    void SetName(const wxString& name) override
    {
        if (StoreCaption(name))
            UpdateCaption(true);
    }

protected:
    template <class... WindowArgs>
    TInstrumentPane(dynamic_world* world, TInstrumentRecord* record, wxAuiManager* manager, WindowArgs&&... args)
        : W(std::forward<WindowArgs>(args)...), TInstrumentWindow(world, record, manager)
    {
    }
};

// Holds the world's data mutex and the window's record (null when gone).
template <class R> class dvLockedRecord
{
public:
    explicit dvLockedRecord(const TInstrumentWindow* w);
    R* operator->() const { return m_record; }
    R& operator*() const { return *m_record; }
    R* get() const { return m_record; }
    explicit operator bool() const { return m_record != nullptr; }

private:
    std::unique_lock<DataMutex> m_lock;
    R* m_record = nullptr;
};

// The instrument window of a pane's window, none for other windows.
TInstrumentWindow* AsInstrumentWindow(wxWindow* window);

// Makes the window of the record's kind as a child of the parent and adds its pane.
TInstrumentWindow* CreateInstrumentWindow(wxWindow* parent, wxAuiManager* manager, dynamic_world* world,
                                          TInstrumentRecord* record, const wxPoint& position = wxDefaultPosition);
// A window for every record of the world that has none (after a load); returns how many.
int CreateMissingInstrumentWindows(wxWindow* parent, wxAuiManager* manager, dynamic_world* world);
// Detaches and destroys the windows whose record is gone (or that show another
// world, or every one when world is null); returns how many.
int DestroyOrphanInstrumentWindows(wxAuiManager* manager, dynamic_world* world);
// RefreshFromRecord of every instrument window, in pane order.
void RefreshInstrumentWindows(wxAuiManager* manager);
// An instrument window is among the panes.
bool HasInstrumentWindows(wxAuiManager* manager);
// The numbering of the model tree's rebuild: graphs get their pane's index among
// all panes, the other kinds their number among the windows of their kind.
void NumberInstrumentWindows(wxAuiManager* manager);

// --- template ---------------------------------------------------------------------

#include "dyna_system/dyna_world.h"

template <class R> dvLockedRecord<R>::dvLockedRecord(const TInstrumentWindow* w)
{
    if (!w || !w->GetWorld())
        return;
    m_lock = std::unique_lock<DataMutex>(w->GetWorld()->GetDataMutex());
    m_record = static_cast<R*>(w->FindRecord());
}

template <class R, class T> T TInstrumentWindow::ReadRecord(T R::*field) const
{
    dvLockedRecord<R> r(this);
    return r ? (*r).*field : T();
}
