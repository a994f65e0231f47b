/*
 * Keeps a two-column grid and a table record in step: the record's cells fill the grid, edits go
 * back into the cells, and the numeric rows are derived from those cells. The record is reached
 * through a short-lived dvLockedRecord, which is tested before use because it can be empty.
 * Binding a property also prepares row 0 and renews the caption.
 */
#include "utils/TableWindow.h"

wxIMPLEMENT_CLASS(CTableWindow, CGridInstrumentWindow);

namespace
{
constexpr int kColumns = 2;
}

CTableWindow::CTableWindow(wxWindow* parent, wxAuiManager* manager, dynamic_world* world, TTableRecord* record)
    : CGridInstrumentWindow(parent, manager, world, record, kColumns)
{
    for (int c = 0; c < kColumns; ++c)
        m_grid->SetColFormatFloat(c);
    m_grid->SetColLabelValue(0, wxGetTranslation("Time (s)"));
    m_grid->SetColLabelValue(1, wxGetTranslation("Value"));
    LoadGridFromRecord();
}

void CTableWindow::LoadGridFromRecord()
{
    ShowRecordCells<TTableRecord>([this](const TTableRecord& r) {
        m_grid->SetDefaultCellBackgroundColour(wxColour(r.colour.r, r.colour.g, r.colour.b));
    });
}

void CTableWindow::SyncRowsFromGrid()
{
    ReadRecordCells<TTableRecord>([](TTableRecord& r) { r.SyncRowsFromCells(); });
}

void CTableWindow::RefreshFromRecord()
{
    int row = -1;
    {
        // The row number is copied out so that the lock ends with this scope, before the grid is
        // touched.
        dvLockedRecord<TTableRecord> r(this);
        if (!r)
            return;
        row = r->currentRow;
    }
    ShowCurrentRow(row);
}

void CTableWindow::SetObject(int id, int type)
{
    dvLockedRecord<TTableRecord> r(this);
    if (r)
        r->objectId = id, r->objectType = type;
}

int CTableWindow::GetPropertyNames(wxArrayString& names) const
{
    names.clear();
    dvLockedRecord<TTableRecord> r(this);
    if (!r)
        return 0;
    // Type 4 becomes 3, types 1 and 2 pass unchanged, and other codes become -1, for which the
    // lookup returns no names.
    const int type = r->objectType == 4 ? 3 : (r->objectType == 1 || r->objectType == 2) ? r->objectType : -1;
    return GetBoundPropertyNames(m_world, type, r->objectId, names);
}

void CTableWindow::SetProperty(int index)
{
    wxArrayString names;
    // GetPropertyNames takes and drops its own lock, so this check runs before the lock below is
    // taken.
    if (index < 0 || index >= GetPropertyNames(names))
        return;
    {
        dvLockedRecord<TTableRecord> r(this);
        if (!r)
            return;
        r->property = index;
        r->paramName = names[static_cast<size_t>(index)];
        // Row 0 as typed goes into the record first, because InitFirstRow fills that row only when
        // both its cells are empty. The result is then shown in the grid.
        if (m_grid->GetNumberRows() > 0)
            for (int c = 0; c < kColumns; ++c)
                r->cells.at(0)[static_cast<size_t>(c)] = m_grid->GetCellValue(0, c);
        r->InitFirstRow();
        if (m_grid->GetNumberRows() > 0)
            for (int c = 0; c < kColumns; ++c)
                m_grid->SetCellValue(0, c, r->cells[0][static_cast<size_t>(c)]);
    }
    UpdateCaption(true);
}

double CTableWindow::GetPropertyValue() const
{
    dvLockedRecord<TTableRecord> r(this);
    return r ? r->GetPropertyValue() : 0.0;
}

void CTableWindow::SetInterpolate(bool on)
{
    dvLockedRecord<TTableRecord> r(this);
    if (r)
        r->interpolate = on;
}

void CTableWindow::SetColour(const wxColour& colour)
{
    {
        dvLockedRecord<TTableRecord> r(this);
        if (r)
            r->colour = dvRGB{colour.Red(), colour.Green(), colour.Blue()};
    }
    m_grid->SetDefaultCellBackgroundColour(colour);
    m_grid->Refresh();
}

void CTableWindow::FillNewRows()
{
    dvLockedRecord<TTableRecord> r(this);
    if (!r)
        return;
    // The order matters: empty cells are filled from the rows before them, then the numeric rows
    // are rebuilt from the complete cells.
    r->FillEmptyCells();
    r->SyncRowsFromCells();
    for (int row = 0; row < r->GetRowCount(); ++row)
        ShowRow(row, r->cells[static_cast<size_t>(row)]);
}
