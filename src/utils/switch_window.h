// CSwitchWindow: the schedule grid of a switch record (utils/dvInstrumentRecords.h):
// rows "Time (s)", "Active", "Visible" that switch one constraint on and off and
// show or hide it. The simulation thread finds the current row in the record; the
// grid shows it, and the read-only state of the "Active" cells, at the next refresh.
#pragma once

#include <wx/control.h>

#include "utils/InstrumentWindow.h"
#include "utils/TableWindow.h"

class wxGrid;
class wxGridEvent;

class CSwitchWindow : public wxControl, public TInstrumentWindow
{
public:
    CSwitchWindow(wxWindow* parent, wxAuiManager* manager, dynamic_world* world, TSwitchRecord* record);

    wxWindow* AsWindow() override { return this; }
    void RefreshFromRecord() override;
    bool Destroy() override;

    void SetConstraint(int index);
    void SetName(const wxString& name) override;
    wxString GetCaption() const;
    wxColour GetColour() const;
    TVisibleObject* GetBoundObject() const;
    wxGrid* GetGrid() const { return m_grid; }

    void LoadGridFromRecord();
    void SyncRowsFromGrid();
    void AddRows();
    void RemoveRows();

private:
    void OnAddRow(wxCommandEvent& event);
    void OnRemoveRow(wxCommandEvent& event);
    void OnCellChanged(wxGridEvent& event);

    wxGrid* m_grid = nullptr;
    int m_shownRow = -1;
    bool m_shownReadOnly = false;

    wxDECLARE_CLASS(CSwitchWindow);
    wxDECLARE_EVENT_TABLE();
};
