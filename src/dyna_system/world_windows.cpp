/*
 * Keeps instrument records in two forms: one owning list in the order of adding, and a list of raw
 * pointers for each kind. Both must change together, because a pointer left in a kind list dangles
 * once its record is deleted. A counter for each kind numbers new pane names and is raised past
 * the numbers of names that arrive already set.
 */
#include "dyna_system/world_windows.h"

#include <algorithm>

dvWindowRegistry::dvWindowRegistry()
{
    std::fill(m_counters, m_counters + WINDOW_KIND_COUNT, 0);
}

TInstrumentRecord* dvWindowRegistry::Add(TInstrumentRecord* record)
{
    if (!record)
        return nullptr;
    if (record->paneName.empty())
        record->paneName = MakePaneName(record->GetKind(), true);
    else
        RaiseCounter(record->GetKind(), record->paneName); // new names never repeat a loaded one
    m_records.emplace_back(record);
    m_byKind[record->GetKind()].push_back(record);
    return record;
}

bool dvWindowRegistry::Remove(const TInstrumentRecord* record)
{
    for (auto it = m_records.begin(); it != m_records.end(); ++it)
        if (it->get() == record)
        {
            // The kind list is corrected first, because erasing from m_records deletes the record
            // and its kind is needed to choose the list. The record must be present there: erasing
            // at end() is undefined.
            std::vector<TInstrumentRecord*>& kind = m_byKind[record->GetKind()];
            kind.erase(std::find(kind.begin(), kind.end(), record));
            m_records.erase(it);
            return true;
        }
    return false;
}

int dvWindowRegistry::RemoveAll(dvWindowKind kind)
{
    const size_t before = m_records.size();
    // remove_if keeps the order of the remaining records, and only their owning pointers move, so
    // the lists of the other kinds stay valid without a rebuild.
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [kind](const std::unique_ptr<TInstrumentRecord>& r) { return r->GetKind() == kind; }),
                    m_records.end());
    m_byKind[kind].clear();
    return static_cast<int>(before - m_records.size());
}

int dvWindowRegistry::RemoveBoundTo(dvWindowKind kind, int objectType, int objectId)
{
    const size_t before = m_records.size();
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [&](const std::unique_ptr<TInstrumentRecord>& r) {
                                       return r->GetKind() == kind && r->objectType == objectType &&
                                              r->objectId == objectId;
                                   }),
                    m_records.end());
    const int removed = static_cast<int>(before - m_records.size());
    // The kind list still holds pointers to the deleted records at this point, so it is refilled
    // before anyone can read it.
    if (removed > 0)
        RebuildKinds();
    return removed;
}

void dvWindowRegistry::Clear()
{
    m_records.clear();
    for (std::vector<TInstrumentRecord*>& kind : m_byKind)
        kind.clear();
}

void dvWindowRegistry::RebuildKinds()
{
    for (std::vector<TInstrumentRecord*>& kind : m_byKind)
        kind.clear();
    for (const auto& r : m_records)
        m_byKind[r->GetKind()].push_back(r.get());
}

int dvWindowRegistry::Count(dvWindowKind kind) const
{
    // A kind out of range counts as zero, which also stops Get from indexing m_byKind with it.
    return kind >= 0 && kind < WINDOW_KIND_COUNT ? static_cast<int>(m_byKind[kind].size()) : 0;
}

TInstrumentRecord* dvWindowRegistry::Get(dvWindowKind kind, int n) const
{
    if (n < 0 || n >= Count(kind))
        return nullptr;
    return m_byKind[kind][static_cast<size_t>(n)];
}

TInstrumentRecord* dvWindowRegistry::Find(dvWindowKind kind, int id) const
{
    if (id < 0)
        return nullptr;
    for (const auto& r : m_records)
        if (r->GetKind() == kind && r->id == id)
            return r.get();
    return nullptr;
}

TInstrumentRecord* dvWindowRegistry::FindByPane(const wxString& paneName) const
{
    for (const auto& r : m_records)
        if (r->paneName == paneName)
            return r.get();
    return nullptr;
}

TInstrumentRecord* dvWindowRegistry::GetAt(int index) const
{
    return index >= 0 && index < Count() ? m_records[index].get() : nullptr;
}

wxString dvWindowRegistry::MakePaneName(dvWindowKind kind, bool advance)
{
    // The name is formatted before the counter moves: at 3 it carries 3 and leaves 4. Without
    // advance the next call gives the same name again.
    const wxString name = wxString::Format(GetWindowPaneFormat(kind), m_counters[kind]);
    if (advance)
        ++m_counters[kind];
    return name;
}

void dvWindowRegistry::RaiseCounter(dvWindowKind kind, const wxString& paneName)
{
    // The process-wide counter of the window classes follows as well.
    ReadInstrumentPaneName(kind, paneName);
    const int blank = paneName.Find(' ');
    long n = 0;
    // All text after the first blank must parse as a number. "GRAPH_POSITION 7" moves a counter of
    // 3 to 8 and leaves a counter of 9 alone. The upper bound keeps n + 1 within int.
    if (paneName.StartsWith(wxString(GetWindowPaneFormat(kind)).BeforeFirst(' ')) && blank != wxNOT_FOUND &&
        paneName.Mid(static_cast<size_t>(blank) + 1).ToCLong(&n) && n >= m_counters[kind] &&
        n < 0x7fffffff)
        m_counters[kind] = static_cast<int>(n) + 1;
}
