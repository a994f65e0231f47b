/*
 * Shows a switch record as a grid of one time column and two check box columns, and carries
 * changes both ways. RefreshFromRecord takes the pending row request and the read-only state out
 * of the record, then updates the grid from these copies. SetConstraint changes the record first
 * and then reloads the grid from it.
 */
#include "utils/switch_window.h"

wxIMPLEMENT_CLASS(CSwitchWindow, CGridInstrumentWindow);

namespace
{
constexpr int kColumns = 3;
constexpr int kMinWidth = 300;
constexpr int kMinHeight = 100;
}

CSwitchWindow::CSwitchWindow(wxWindow* parent, wxAuiManager* manager, dynamic_world* world, TSwitchRecord* record)
    : CGridInstrumentWindow(parent, manager, world, record, kColumns)
{
    m_grid->SetMinSize(wxSize(kMinWidth, kMinHeight));
    m_grid->SetColFormatFloat(0);
    m_grid->SetColFormatBool(1);
    m_grid->SetColFormatBool(2);
    LoadGridFromRecord();
}

void CSwitchWindow::LoadGridFromRecord()
{
    ShowRecordCells<TSwitchRecord>([](const TSwitchRecord&) {});
}

void CSwitchWindow::SyncRowsFromGrid()
{
    // Column 0, the time, is left as typed. In the other two columns "1" and an empty cell stay as
    // they are, and other text becomes "0".
    ReadRecordCells<TSwitchRecord>([](TSwitchRecord& r) {
        for (auto& row : r.cells)
            for (size_t c = 1; c < row.size(); ++c)
                if (row[c] != "1")
                    row[c] = row[c].empty() ? wxString() : wxString("0"); // an unticked check box
    });
}

void CSwitchWindow::RefreshFromRecord()
{
    int row = -1;
    bool readOnly = false;
    {
        dvLockedRecord<TSwitchRecord> r(this);
        if (!r)
            return;
        row = r->selectRequest;
        // Writing -1 back consumes the request, so the next refresh does not select the same row
        // again.
        r->selectRequest = -1;
        readOnly = r->activeReadOnly;
    }
    // A request selects its row again even when it is the one shown (the user may
    // have selected another since).
    if (row >= 0 && row < m_grid->GetNumberRows())
    {
        m_grid->SelectRow(row, false);
        m_shownRow = row;
    }
    if (readOnly != m_shownReadOnly)
    {
        for (int i = 0; i < m_grid->GetNumberRows(); ++i)
            m_grid->SetReadOnly(i, 1, readOnly);
        m_shownReadOnly = readOnly;
    }
}

void CSwitchWindow::SetConstraint(int index)
{
    {
        // This scope ends before the reload below, which goes to the record again.
        dvLockedRecord<TSwitchRecord> r(this);
        if (!r)
            return;
        r->SetConstraint(index);
    }
    LoadGridFromRecord();
}

void CSwitchWindow::FillNewRows()
{
    dvLockedRecord<TSwitchRecord> r(this);
    if (!r)
        return;
    // An empty time cell marks a row still to be filled; rows that have a time keep their values.
    for (int row = 0; row < r->GetRowCount(); ++row)
        if (r->cells[static_cast<size_t>(row)][0].empty())
        {
            r->FillRow(row);
            ShowRow(row, r->cells[static_cast<size_t>(row)]);
        }
}
