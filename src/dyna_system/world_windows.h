// dvWindowRegistry: the instrument windows of one world, as plain records in
// pane order. The world owns it; each step reads and writes the records, and the
// GUI's windows draw from them. The GUI adds a record when it opens a window and
// removes it (under the world's data mutex) before the window is destroyed, so
// the worker never sees a window that is gone and never walks the pane manager.
//
// The registry takes no lock of its own: callers hold the world's data mutex.
// Each kind keeps its records in pane order as well, so that counting a kind and
// taking its n-th record cost the same however many windows the model has: a save
// walks every record of every kind.
#pragma once

#include <memory>
#include <vector>

#include "utils/dvInstrumentRecords.h"

class dvWindowRegistry
{
public:
    dvWindowRegistry();

    // Takes ownership; gives the record a pane name from its kind's counter when it
    // has none. Returns the record.
    TInstrumentRecord* Add(TInstrumentRecord* record);
    // Removes and deletes the record; false when it is not in the registry.
    bool Remove(const TInstrumentRecord* record);
    // Removes and deletes every record of the kind; returns how many.
    int RemoveAll(dvWindowKind kind);
    // Removes and deletes every record of the kind bound to (object type, object id).
    int RemoveBoundTo(dvWindowKind kind, int objectType, int objectId);
    void Clear();

    int Count(dvWindowKind kind) const;
    int Count() const { return static_cast<int>(m_records.size()); }
    // The n-th record of the kind in pane order; null out of range.
    TInstrumentRecord* Get(dvWindowKind kind, int n) const;
    // The first record of the kind with that own id; null for a negative id.
    TInstrumentRecord* Find(dvWindowKind kind, int id) const;
    TInstrumentRecord* FindByPane(const wxString& paneName) const;
    TInstrumentRecord* GetAt(int index) const;

    // The next pane name of the kind ("GRAPH_POSITION %d" ...); advances the counter
    // when asked.
    wxString MakePaneName(dvWindowKind kind, bool advance);

private:
    // Raises the kind's counter above the number in a pane name that was read.
    void RaiseCounter(dvWindowKind kind, const wxString& paneName);
    // The per-kind lists again from the records, after records were taken out.
    void RebuildKinds();

    std::vector<std::unique_ptr<TInstrumentRecord>> m_records;
    std::vector<TInstrumentRecord*> m_byKind[WINDOW_KIND_COUNT];
    int m_counters[WINDOW_KIND_COUNT];
};
