#include "utils/TableWindow.h"

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/sizer.h>

wxIMPLEMENT_CLASS(CTableWindow, wxControl);

wxBEGIN_EVENT_TABLE(CTableWindow, wxControl)
    EVT_BUTTON(ID_TABLE_ADD_ROW, CTableWindow::OnAddRow)
    EVT_BUTTON(ID_TABLE_REMOVE_ROW, CTableWindow::OnRemoveRow)
    EVT_GRID_CELL_CHANGED(CTableWindow::OnCellChanged)
wxEND_EVENT_TABLE()

namespace
{
constexpr int kColumns = 2;
}

CTableWindow::CTableWindow(wxWindow* parent, wxAuiManager* manager, dynamic_world* world, TTableRecord* record)
    : wxControl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "control"),
      TInstrumentWindow(world, record, manager)
{
    m_grid = new wxGrid(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, "grid");
    m_grid->CreateGrid(1, kColumns, wxGrid::wxGridSelectCells);
    for (int c = 0; c < kColumns; ++c)
        m_grid->SetColFormatFloat(c);
    m_grid->SetColLabelValue(0, wxGetTranslation("Time (s)"));
    m_grid->SetColLabelValue(1, wxGetTranslation("Value"));
    m_grid->SetRowMinimalAcceptableHeight(100);
    m_grid->SetColMinimalAcceptableWidth(100);
    auto* add = new wxButton(this, ID_TABLE_ADD_ROW, wxGetTranslation("Add"), wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "button");
    auto* remove = new wxButton(this, ID_TABLE_REMOVE_ROW, wxGetTranslation("Remove"), wxDefaultPosition,
                                wxDefaultSize, 0, wxDefaultValidator, "button");
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(add, 0, wxALIGN_CENTER | wxALL, 10);
    buttons->Add(remove, 0, wxALIGN_CENTER | wxALL, 10);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_grid, 1, wxEXPAND | wxALL, 10);
    sizer->Add(buttons, 0, wxALIGN_CENTER);
    SetSizer(sizer);
    LoadGridFromRecord();
}

bool CTableWindow::Destroy()
{
    RemoveRecord();
    return wxControl::Destroy();
}

void CTableWindow::LoadGridFromRecord()
{
    dvLockedRecord<TTableRecord> r(this);
    if (!r)
        return;
    m_grid->ClearGrid();
    if (m_grid->GetNumberRows() > 0)
        m_grid->DeleteRows(0, m_grid->GetNumberRows());
    m_grid->AppendRows(r->GetRowCount());
    for (int c = 0; c < kColumns; ++c)
        m_grid->SetColLabelValue(c, wxGetTranslation(r->labels[c]));
    for (int row = 0; row < r->GetRowCount(); ++row)
        for (int c = 0; c < kColumns; ++c)
            m_grid->SetCellValue(row, c, r->cells[static_cast<size_t>(row)][static_cast<size_t>(c)]);
    m_grid->SetDefaultCellBackgroundColour(wxColour(r->colour.r, r->colour.g, r->colour.b));
    m_shownRow = -1;
}

void CTableWindow::SyncRowsFromGrid()
{
    dvLockedRecord<TTableRecord> r(this);
    if (!r)
        return;
    const int rows = m_grid->GetNumberRows();
    r->cells.assign(static_cast<size_t>(rows), {});
    for (int row = 0; row < rows; ++row)
        for (int c = 0; c < kColumns; ++c)
            r->cells[static_cast<size_t>(row)][static_cast<size_t>(c)] = m_grid->GetCellValue(row, c);
    r->SyncRowsFromCells();
}

void CTableWindow::RefreshFromRecord()
{
    int row = -1;
    {
        dvLockedRecord<TTableRecord> r(this);
        if (!r)
            return;
        row = r->currentRow;
    }
    if (row != m_shownRow && row >= 0 && row < m_grid->GetNumberRows())
        m_grid->SelectRow(row, false);
    m_shownRow = row;
}

void CTableWindow::SetObject(int id, int type)
{
    dvLockedRecord<TTableRecord> r(this);
    if (r)
        r->objectId = id, r->objectType = type;
}

void CTableWindow::SetName(const wxString& name)
{
    {
        dvLockedRecord<TTableRecord> r(this);
        if (!r)
            return;
        r->caption = name;
    }
    UpdateCaption(true);
}

wxString CTableWindow::GetCaption() const
{
    dvLockedRecord<TTableRecord> r(this);
    return r ? r->GetCaption() : wxString();
}

int CTableWindow::GetPropertyNames(wxArrayString& names) const
{
    names.clear();
    dvLockedRecord<TTableRecord> r(this);
    if (!r)
        return 0;
    const int type = r->objectType == 4 ? 3 : (r->objectType == 1 || r->objectType == 2) ? r->objectType : -1;
    return GetBoundPropertyNames(m_world, type, r->objectId, names);
}

void CTableWindow::SetProperty(int index)
{
    wxArrayString names;
    if (index < 0 || index >= GetPropertyNames(names))
        return;
    {
        dvLockedRecord<TTableRecord> r(this);
        if (!r)
            return;
        r->property = index;
        r->paramName = names[static_cast<size_t>(index)];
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

wxColour CTableWindow::GetColour() const { return m_grid->GetDefaultCellBackgroundColour(); }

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

TVisibleObject* CTableWindow::GetBoundObject() const
{
    dvLockedRecord<TTableRecord> r(this);
    return r ? r->GetBoundObject() : nullptr;
}

void CTableWindow::MarkModified()
{
    if (m_world)
        m_world->SetModified();
}

void CTableWindow::AddRows()
{
    const wxArrayInt selected = m_grid->GetSelectedRows();
    if (!selected.empty())
        m_grid->InsertRows(selected.back() + 1, static_cast<int>(selected.size()));
    else
        m_grid->AppendRows(1);
    SyncRowsFromGrid();
    {
        dvLockedRecord<TTableRecord> r(this);
        if (r)
        {
            r->FillEmptyCells();
            r->SyncRowsFromCells();
            for (int row = 0; row < r->GetRowCount() && row < m_grid->GetNumberRows(); ++row)
                for (int c = 0; c < kColumns; ++c)
                    m_grid->SetCellValue(row, c, r->cells[static_cast<size_t>(row)][static_cast<size_t>(c)]);
        }
    }
    m_grid->SelectRow(m_grid->GetNumberRows() - 1);
    MarkModified();
}

void CTableWindow::RemoveRows()
{
    const wxArrayInt selected = m_grid->GetSelectedRows();
    if (!selected.empty())
        m_grid->DeleteRows(selected.front(), static_cast<int>(selected.size()));
    else if (m_grid->GetNumberRows() > 0)
        m_grid->DeleteRows(m_grid->GetNumberRows() - 1, 1);
    SyncRowsFromGrid();
    MarkModified();
}

void CTableWindow::OnAddRow(wxCommandEvent&) { AddRows(); }
void CTableWindow::OnRemoveRow(wxCommandEvent&) { RemoveRows(); }

void CTableWindow::OnCellChanged(wxGridEvent& event)
{
    SyncRowsFromGrid();
    MarkModified();
    event.Skip();
}
