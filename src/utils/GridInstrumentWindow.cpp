/*
 * Builds an editable grid pane with Add and Remove buttons and keeps an instrument record in step
 * with it. Button clicks and cell edits all take the same path: change the grid, call
 * SyncRowsFromGrid, then flag the world as modified. The grid is therefore the source for user
 * edits, and a new way of changing rows has to follow the same order.
 */
#include "utils/GridInstrumentWindow.h"

#include <wx/button.h>
#include <wx/sizer.h>

wxIMPLEMENT_CLASS(CGridInstrumentWindow, wxControl);

// The buttons and the grid are children of this control; their events arrive here because command
// events propagate to the parent.
wxBEGIN_EVENT_TABLE(CGridInstrumentWindow, wxControl)
    EVT_BUTTON(ID_TABLE_ADD_ROW, CGridInstrumentWindow::OnAddRow)
    EVT_BUTTON(ID_TABLE_REMOVE_ROW, CGridInstrumentWindow::OnRemoveRow)
    EVT_GRID_CELL_CHANGED(CGridInstrumentWindow::OnCellChanged)
wxEND_EVENT_TABLE()

namespace
{
constexpr int kMinimalCellSize = 100;
constexpr int kMargin = 10;
} // namespace

CGridInstrumentWindow::CGridInstrumentWindow(wxWindow* parent, wxAuiManager* manager, dynamic_world* world,
                                             TInstrumentRecord* record, int columns)
    : TInstrumentPane(world, record, manager, parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                      wxDefaultValidator, "control")
{
    m_grid = new wxGrid(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, "grid");
    m_grid->CreateGrid(1, columns, wxGrid::wxGridSelectCells);
    m_grid->SetRowMinimalAcceptableHeight(kMinimalCellSize);
    m_grid->SetColMinimalAcceptableWidth(kMinimalCellSize);
    auto* add = new wxButton(this, ID_TABLE_ADD_ROW, wxGetTranslation("Add"), wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "button");
    auto* remove = new wxButton(this, ID_TABLE_REMOVE_ROW, wxGetTranslation("Remove"), wxDefaultPosition,
                                wxDefaultSize, 0, wxDefaultValidator, "button");
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(add, 0, wxALIGN_CENTER | wxALL, kMargin);
    buttons->Add(remove, 0, wxALIGN_CENTER | wxALL, kMargin);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Proportion 1 gives the grid all spare height; the button row keeps its own.
    sizer->Add(m_grid, 1, wxEXPAND | wxALL, kMargin);
    sizer->Add(buttons, 0, wxALIGN_CENTER);
    SetSizer(sizer);
}

wxColour CGridInstrumentWindow::GetColour() const { return m_grid->GetDefaultCellBackgroundColour(); }

TVisibleObject* CGridInstrumentWindow::GetBoundObject() const
{
    dvLockedRecord<TInstrumentRecord> r(this);
    return r ? r->GetBoundObject() : nullptr;
}

void CGridInstrumentWindow::MarkModified()
{
    if (m_world)
        m_world->SetModified();
}

void CGridInstrumentWindow::ShowCurrentRow(int row)
{
    // Selects only when the row changes, so repeated calls with the same row leave the user's own
    // selection alone.
    if (row != m_shownRow && row >= 0 && row < m_grid->GetNumberRows())
        m_grid->SelectRow(row, false);
    m_shownRow = row;
}

void CGridInstrumentWindow::AddRows()
{
    const wxArrayInt selected = m_grid->GetSelectedRows();
    // With rows 2 and 3 selected, two rows are inserted at 4; with no selection, one row is
    // appended.
    if (!selected.empty())
        m_grid->InsertRows(selected.back() + 1, static_cast<int>(selected.size()));
    else
        m_grid->AppendRows(1);
    // Inserting rows from code raises no cell-changed event, so the sync must be called here.
    SyncRowsFromGrid();
    FillNewRows();
    m_grid->SelectRow(m_grid->GetNumberRows() - 1);
    MarkModified();
}

void CGridInstrumentWindow::RemoveRows()
{
    const wxArrayInt selected = m_grid->GetSelectedRows();
    if (!selected.empty())
        m_grid->DeleteRows(selected.front(), static_cast<int>(selected.size()));
    else if (m_grid->GetNumberRows() > 0)
        m_grid->DeleteRows(m_grid->GetNumberRows() - 1, 1);
    SyncRowsFromGrid();
    MarkModified();
}

void CGridInstrumentWindow::OnAddRow(wxCommandEvent&) { AddRows(); }
void CGridInstrumentWindow::OnRemoveRow(wxCommandEvent&) { RemoveRows(); }

void CGridInstrumentWindow::OnCellChanged(wxGridEvent& event)
{
    SyncRowsFromGrid();
    MarkModified();
    // Lets other handlers see the event too.
    event.Skip();
}
