#include "utils/switch_window.h"

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/sizer.h>

wxIMPLEMENT_CLASS(CSwitchWindow, wxControl);

wxBEGIN_EVENT_TABLE(CSwitchWindow, wxControl)
    EVT_BUTTON(ID_TABLE_ADD_ROW, CSwitchWindow::OnAddRow)
    EVT_BUTTON(ID_TABLE_REMOVE_ROW, CSwitchWindow::OnRemoveRow)
    EVT_GRID_CELL_CHANGED(CSwitchWindow::OnCellChanged)
wxEND_EVENT_TABLE()

namespace
{
constexpr int kColumns = 3;
}

CSwitchWindow::CSwitchWindow(wxWindow* parent, wxAuiManager* manager, dynamic_world* world, TSwitchRecord* record)
    : wxControl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "control"),
      TInstrumentWindow(world, record, manager)
{
    m_grid = new wxGrid(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, "grid");
    m_grid->CreateGrid(1, kColumns, wxGrid::wxGridSelectCells);
    m_grid->SetMinSize(wxSize(300, 100));
    m_grid->SetColFormatFloat(0);
    m_grid->SetColFormatBool(1);
    m_grid->SetColFormatBool(2);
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

bool CSwitchWindow::Destroy()
{
    RemoveRecord();
    return wxControl::Destroy();
}

void CSwitchWindow::LoadGridFromRecord()
{
    dvLockedRecord<TSwitchRecord> r(this);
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
    m_shownRow = -1;
}

void CSwitchWindow::SyncRowsFromGrid()
{
    dvLockedRecord<TSwitchRecord> r(this);
    if (!r)
        return;
    const int rows = m_grid->GetNumberRows();
    r->cells.assign(static_cast<size_t>(rows), {});
    for (int row = 0; row < rows; ++row)
        for (int c = 0; c < kColumns; ++c)
        {
            wxString v = m_grid->GetCellValue(row, c);
            if (c > 0 && v != "1")
                v = v.empty() ? wxString() : wxString("0"); // an unticked check box
            r->cells[static_cast<size_t>(row)][static_cast<size_t>(c)] = v;
        }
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
        r->selectRequest = -1;
        readOnly = r->activeReadOnly;
    }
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
        dvLockedRecord<TSwitchRecord> r(this);
        if (!r)
            return;
        r->SetConstraint(index);
    }
    LoadGridFromRecord();
}

void CSwitchWindow::SetName(const wxString& name)
{
    {
        dvLockedRecord<TSwitchRecord> r(this);
        if (!r)
            return;
        r->caption = name;
    }
    UpdateCaption(true);
}

wxString CSwitchWindow::GetCaption() const
{
    dvLockedRecord<TSwitchRecord> r(this);
    return r ? r->caption : wxString();
}

wxColour CSwitchWindow::GetColour() const { return m_grid->GetDefaultCellBackgroundColour(); }

TVisibleObject* CSwitchWindow::GetBoundObject() const
{
    dvLockedRecord<TSwitchRecord> r(this);
    return r ? r->GetBoundObject() : nullptr;
}

void CSwitchWindow::AddRows()
{
    const wxArrayInt selected = m_grid->GetSelectedRows();
    if (!selected.empty())
        m_grid->InsertRows(selected.back() + 1, static_cast<int>(selected.size()));
    else
        m_grid->AppendRows(1);
    SyncRowsFromGrid();
    {
        dvLockedRecord<TSwitchRecord> r(this);
        if (r)
            for (int row = 0; row < r->GetRowCount(); ++row)
                if (r->cells[static_cast<size_t>(row)][0].empty())
                {
                    r->FillRow(row);
                    for (int c = 0; c < kColumns; ++c)
                        m_grid->SetCellValue(row, c, r->cells[static_cast<size_t>(row)][static_cast<size_t>(c)]);
                }
    }
    if (m_world)
        m_world->SetModified();
    m_grid->SelectRow(m_grid->GetNumberRows() - 1);
}

void CSwitchWindow::RemoveRows()
{
    const wxArrayInt selected = m_grid->GetSelectedRows();
    if (!selected.empty())
        m_grid->DeleteRows(selected.front(), static_cast<int>(selected.size()));
    else if (m_grid->GetNumberRows() > 0)
        m_grid->DeleteRows(m_grid->GetNumberRows() - 1, 1);
    SyncRowsFromGrid();
    if (m_world)
        m_world->SetModified();
}

void CSwitchWindow::OnAddRow(wxCommandEvent&) { AddRows(); }
void CSwitchWindow::OnRemoveRow(wxCommandEvent&) { RemoveRows(); }

void CSwitchWindow::OnCellChanged(wxGridEvent& event)
{
    SyncRowsFromGrid();
    if (m_world)
        m_world->SetModified();
    event.Skip();
}
