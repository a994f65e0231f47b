// NewSimDialog: the dialog of the New command. It lists the engines of the engine
// registry (each with its icon), then the caller's extra choices (templates), and
// tells which row the user confirmed. RunNewSimDialog (math/value_helpers.h) is the
// usual way to show it.
#pragma once

#include <wx/arrstr.h>
#include <wx/dialog.h>
#include <wx/dynarray.h>

class wxListCtrl;
class wxImageList;

class NewSimDialog : public wxDialog
{
public:
    static constexpr long kDefaultStyle =
        wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL;

    // imageIndices[i] is the image (an index into the engine icons) of choices[i];
    // a missing or out-of-range index shows no image.
    NewSimDialog(wxWindow* parent, const wxArrayString& choices, const wxArrayInt& imageIndices,
                 const wxString& title, const wxString& message, wxWindowID id = wxID_ANY,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                 long style = kDefaultStyle);
    ~NewSimDialog() override;

    // -1 when no row is selected, else the 0-based index of the first selected row
    // plus 1 (the first engine gives 1).
    int GetSelectedRow() const;

    // Number of rows: engines first, then the extra choices.
    int GetRowCount() const;
    // Selects the 0-based row alone (used by the keyboard-free paths and by tests);
    // a row outside the list clears the selection.
    void SelectRow(int row);

private:
    wxListCtrl* list_ = nullptr;
    wxImageList* images_ = nullptr;
};
