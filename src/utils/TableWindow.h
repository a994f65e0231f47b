// CTableWindow: the grid of a table record (utils/dvInstrumentRecords.h), whose
// (time, value) rows drive one property over simulated time, with "Add" and
// "Remove" buttons. Edits go into the record's cells and row numbers under the
// world's data mutex; the simulation thread only reads the record, and the row it
// found current is highlighted here at the next refresh.
#pragma once

#include <wx/control.h>

#include "utils/InstrumentWindow.h"

class wxGrid;
class wxGridEvent;

enum
{
    ID_TABLE_ADD_ROW = 6199,
    ID_TABLE_REMOVE_ROW = 6200
};

class CTableWindow : public wxControl, public TInstrumentWindow
{
public:
    CTableWindow(wxWindow* parent, wxAuiManager* manager, dynamic_world* world, TTableRecord* record);

    wxWindow* AsWindow() override { return this; }
    void RefreshFromRecord() override;
    bool Destroy() override;

    void SetObject(int id, int type);
    void SetName(const wxString& name) override;
    wxString GetCaption() const;
    int GetPropertyNames(wxArrayString& names) const;
    void SetProperty(int index);
    double GetPropertyValue() const;
    void SetInterpolate(bool on);
    wxColour GetColour() const;
    void SetColour(const wxColour& colour);
    TVisibleObject* GetBoundObject() const;
    wxGrid* GetGrid() const { return m_grid; }

    // The grid shows the record's cells (after a load).
    void LoadGridFromRecord();
    // The record takes the grid's cells and their numbers.
    void SyncRowsFromGrid();
    void AddRows();
    void RemoveRows();

private:
    void OnAddRow(wxCommandEvent& event);
    void OnRemoveRow(wxCommandEvent& event);
    void OnCellChanged(wxGridEvent& event);
    void MarkModified();

    wxGrid* m_grid = nullptr;
    int m_shownRow = -1;

    wxDECLARE_CLASS(CTableWindow);
    wxDECLARE_EVENT_TABLE();
};
