// CSwitchWindow: the schedule grid of a switch record (utils/dvInstrumentRecords.h):
// rows "Time (s)", "Active", "Visible" that switch one constraint on and off and
// show or hide it. The simulation thread finds the current row in the record; the
// grid shows it, and the read-only state of the "Active" cells, at the next refresh.
#pragma once

#include "utils/GridInstrumentWindow.h"

class CSwitchWindow : public CGridInstrumentWindow
{
public:
    CSwitchWindow(wxWindow* parent, wxAuiManager* manager, dynamic_world* world, TSwitchRecord* record);

    void RefreshFromRecord() override;

    void SetConstraint(int index);

    void LoadGridFromRecord();
    void SyncRowsFromGrid() override;

private:
    void FillNewRows() override;

    bool m_shownReadOnly = false;

    wxDECLARE_CLASS(CSwitchWindow);
};
