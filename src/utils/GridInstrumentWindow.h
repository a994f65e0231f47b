// CGridInstrumentWindow: what the table and switch windows share. A record shown as
// rows of a grid over "Add" and "Remove" buttons; every edit of the grid goes into
// the record (SyncRowsFromGrid, under the world's data mutex) and marks the model
// modified; the row the simulation thread found current is selected at the refresh.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include <wx/control.h>
#include <wx/grid.h>

#include "utils/InstrumentWindow.h"

enum
{
    ID_TABLE_ADD_ROW = 6199,
    ID_TABLE_REMOVE_ROW = 6200
};

class CGridInstrumentWindow : public TInstrumentPane<wxControl>
{
public:
    wxGrid* GetGrid() const { return m_grid; }
    wxColour GetColour() const;
    TVisibleObject* GetBoundObject() const;

    // The record takes the grid's cells and their numbers.
    virtual void SyncRowsFromGrid() = 0;
    // A row after the last selected one (or at the end), filled in by the record.
    void AddRows();
    // The selected rows, or the last one.
    void RemoveRows();

protected:
    CGridInstrumentWindow(wxWindow* parent, wxAuiManager* manager, dynamic_world* world, TInstrumentRecord* record,
                          int columns);
    // After rows were added and synced: the record fills the cells the grid left empty.
    virtual void FillNewRows() = 0;
    void MarkModified();
    // The grid holds exactly these rows of cells.
    template <std::size_t N> void ShowCells(const std::vector<std::array<wxString, N>>& cells);
    // The cells of one row as the record holds them.
    template <std::size_t N> void ShowRow(int row, const std::array<wxString, N>& cells);
    // The record's cells and its column labels (translated).
    template <std::size_t N>
    void ShowCellsAndLabels(const std::vector<std::array<wxString, N>>& cells, const wxString (&labels)[N]);
    // The grid's texts, row by row, into the record's cells.
    template <std::size_t N> void ReadCells(std::vector<std::array<wxString, N>>& cells) const;
    // Under the lock, the record R's cells and labels shown, then `more` done with the record.
    template <class R, class F> void ShowRecordCells(F&& more);
    // Under the lock, the grid read into the record R's cells, then `more` done with the record.
    template <class R, class F> void ReadRecordCells(F&& more);
    // Selects the record's current row when it changed since the last refresh.
    void ShowCurrentRow(int row);

    wxGrid* m_grid = nullptr;
    int m_shownRow = -1;

private:
    void OnAddRow(wxCommandEvent& event);
    void OnRemoveRow(wxCommandEvent& event);
    void OnCellChanged(wxGridEvent& event);

    wxDECLARE_CLASS(CGridInstrumentWindow);
    wxDECLARE_EVENT_TABLE();
};

template <std::size_t N> void CGridInstrumentWindow::ShowRow(int row, const std::array<wxString, N>& cells)
{
    if (row < 0 || row >= m_grid->GetNumberRows())
        return;
    for (std::size_t c = 0; c < N && static_cast<int>(c) < m_grid->GetNumberCols(); ++c)
        m_grid->SetCellValue(row, static_cast<int>(c), cells[c]);
}

template <std::size_t N> void CGridInstrumentWindow::ShowCells(const std::vector<std::array<wxString, N>>& cells)
{
    m_grid->ClearGrid();
    if (m_grid->GetNumberRows() > 0)
        m_grid->DeleteRows(0, m_grid->GetNumberRows());
    m_grid->AppendRows(static_cast<int>(cells.size()));
    for (std::size_t row = 0; row < cells.size(); ++row)
        ShowRow(static_cast<int>(row), cells[row]);
    m_shownRow = -1;
}

template <std::size_t N>
void CGridInstrumentWindow::ShowCellsAndLabels(const std::vector<std::array<wxString, N>>& cells,
                                               const wxString (&labels)[N])
{
    ShowCells(cells);
    for (std::size_t c = 0; c < N; ++c)
        m_grid->SetColLabelValue(static_cast<int>(c), wxGetTranslation(labels[c]));
}

template <class R, class F> void CGridInstrumentWindow::ShowRecordCells(F&& more)
{
    dvLockedRecord<R> r(this);
    if (!r)
        return;
    ShowCellsAndLabels(r->cells, r->labels);
    more(*r);
}

template <class R, class F> void CGridInstrumentWindow::ReadRecordCells(F&& more)
{
    dvLockedRecord<R> r(this);
    if (!r)
        return;
    ReadCells(r->cells);
    more(*r);
}

template <std::size_t N> void CGridInstrumentWindow::ReadCells(std::vector<std::array<wxString, N>>& cells) const
{
    const int rows = m_grid->GetNumberRows();
    cells.assign(static_cast<std::size_t>(rows), {});
    for (int row = 0; row < rows; ++row)
        for (std::size_t c = 0; c < N; ++c)
            cells[static_cast<std::size_t>(row)][c] = m_grid->GetCellValue(row, static_cast<int>(c));
}
