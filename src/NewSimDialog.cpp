/*
 * Shows a modal list of icons with the registered engines first and the caller's extra choices
 * after them, and reports the picked row. The constructor fills the image list before the rows,
 * because each row refers to its picture by index. RunNewSimDialog wraps creation, display and
 * destruction, and returns what GetSelectedRow gives, which counts from 1, while SelectRow counts
 * from 0.
 */
#include "NewSimDialog.h"

#include "engine/dvEngineRegistry.h"
#include "math/value_helpers.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/imaglist.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

constexpr int kIconSize = 48;
constexpr int kBorder = 5;
const wxSize kListMinSize(400, 220);

} // namespace

NewSimDialog::NewSimDialog(wxWindow* parent, const wxArrayString& choices, const wxArrayInt& imageIndices,
                           const wxString& title, const wxString& message, wxWindowID id,
                           const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY, message), 0, wxALL | wxEXPAND, kBorder);

    list_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, kListMinSize,
                           wxLC_ICON | wxLC_AUTOARRANGE | wxBORDER_SUNKEN);

    // One icon per engine, in registry order; the extra choices point into it.
    images_ = new wxImageList(kIconSize, kIconSize, true);
    const int engines = GetEngineCount();
    for (int e = 0; e < engines; ++e)
    {
        const char* const* xpm = GetEngineIconXpm(e);
        wxBitmap icon = xpm ? wxBitmap(xpm) : wxBitmap();
        // A missing or wrongly sized icon is replaced, not skipped: each engine must add one image
        // so that its number is also its image index.
        if (!icon.IsOk() || icon.GetWidth() != kIconSize || icon.GetHeight() != kIconSize)
            icon = wxBitmap(kIconSize, kIconSize);
        images_->Add(icon);
    }
    list_->SetImageList(images_, wxIMAGE_LIST_NORMAL);

    long row = 0;
    for (int e = 0; e < engines; ++e)
        list_->InsertItem(row++, GetEngineLabel(e), e);
    for (size_t i = 0; i < choices.size(); ++i)
    {
        // imageIndices may be shorter than choices. A missing, negative or too large index becomes
        // -1, meaning no picture: with 3 images, 2 is kept and 3 is not.
        int image = i < imageIndices.size() ? imageIndices[i] : -1;
        if (image < 0 || image >= images_->GetImageCount())
            image = -1;
        list_->InsertItem(row++, choices[i], image);
    }
    top->Add(list_, 1, wxALL | wxEXPAND, kBorder);

    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer();
    buttons->AddButton(new wxButton(this, wxID_OK, _("OK")));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("Cancel")));
    buttons->Realize();
    top->Add(buttons, 0, wxALL | wxEXPAND, kBorder);

    SetSizerAndFit(top);
    if (size == wxDefaultSize)
        CentreOnParent();
}

NewSimDialog::~NewSimDialog()
{
    // The list does not own an image list set with SetImageList.
    delete images_;
}

// Returns the first selected row counted from 1, or -1 when none is selected. With 3 engines, 1 to
// 3 are engines and 4 is the first extra choice.
int NewSimDialog::GetSelectedRow() const
{
    const long first = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    return first < 0 ? -1 : static_cast<int>(first) + 1;
}

int NewSimDialog::GetRowCount() const
{
    return list_->GetItemCount();
}

// Takes a row counted from 0, so SelectRow(0) makes GetSelectedRow return 1. A row out of range
// just clears the selection.
void NewSimDialog::SelectRow(int row)
{
    // The list allows several selected rows and GetSelectedRow reports the first, so an old
    // selection higher up would hide the new one.
    for (long item = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item >= 0;
         item = list_->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        list_->SetItemState(item, 0, wxLIST_STATE_SELECTED);
    if (row >= 0 && row < list_->GetItemCount())
        list_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                            wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

// Returns -1 both on cancel and on OK with nothing selected, so callers cannot tell these apart.
int RunNewSimDialog(wxWindow* parent, const wxString& title, const wxString& message,
                    const wxArrayString& choices, const wxArrayInt& imageIndices)
{
    NewSimDialog* dialog = new NewSimDialog(parent, choices, imageIndices, title, message, wxID_ANY,
                                            wxDefaultPosition, wxDefaultSize, NewSimDialog::kDefaultStyle);
    // The selection is read before Destroy, while the list still exists.
    const int result = dialog->ShowModal() == wxID_OK ? dialog->GetSelectedRow() : -1;
    dialog->Destroy();
    return result;
}
