// CTableWindow: the grid of a table record (utils/dvInstrumentRecords.h), whose
// (time, value) rows drive one property over simulated time, with "Add" and
// "Remove" buttons. Edits go into the record's cells and row numbers under the
// world's data mutex; the simulation thread only reads the record, and the row it
// found current is highlighted here at the next refresh.
#pragma once

#include "utils/GridInstrumentWindow.h"

class CTableWindow : public CGridInstrumentWindow
{
public:
    CTableWindow(wxWindow* parent, wxAuiManager* manager, dynamic_world* world, TTableRecord* record);

    void RefreshFromRecord() override;

    void SetObject(int id, int type);
    // A table codes a geometry 4, where the names are looked up with 3.
    int GetPropertyNames(wxArrayString& names) const override;
    void SetProperty(int index);
    double GetPropertyValue() const;
    void SetInterpolate(bool on);
    void SetColour(const wxColour& colour);

    // The grid shows the record's cells (after a load).
    void LoadGridFromRecord();
    void SyncRowsFromGrid() override;

private:
    void FillNewRows() override;

    wxDECLARE_CLASS(CTableWindow);
};
