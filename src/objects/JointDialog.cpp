/*
 * Builds and runs a modal dialog with a list, three check boxes and OK and Cancel buttons.
 * ShowJointDialog drives it: the constructor creates the window and its controls, SetOptions fills
 * in the caller's values, and GetOptions reads them back only after OK. The four control pointers
 * start as null and are set by CreateControls, so the option methods can test them on a dialog
 * whose window was never created.
 */
#include "objects/JointDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

wxIMPLEMENT_DYNAMIC_CLASS(JointDialog, wxDialog);

// Both buttons carry standard ids, so the handlers here see the click before wxDialog does and
// must pass it on with Skip.
wxBEGIN_EVENT_TABLE(JointDialog, wxDialog)
    EVT_BUTTON(wxID_OK, JointDialog::OnOK)
    EVT_BUTTON(wxID_CANCEL, JointDialog::OnCancel)
wxEND_EVENT_TABLE()

JointDialog::JointDialog()
{
    Init();
}

JointDialog::JointDialog(wxWindow* parent, const wxArrayString& choices, int initial,
                         const wxString& caption, const wxString& message, wxWindowID id,
                         const wxPoint& pos, const wxSize& size, long style)
{
    Init();
    Create(parent, choices, initial, caption, message, id, pos, size, style);
}

// Has to run before Create: if the window cannot be created, the pointers keep these nulls and
// SetOptions and GetOptions skip the controls.
void JointDialog::Init()
{
    m_list = nullptr;
    m_move = nullptr;
    m_rotate = nullptr;
    m_keep = nullptr;
}

bool JointDialog::Create(wxWindow* parent, const wxArrayString& choices, int initial,
                         const wxString& caption, const wxString& message, wxWindowID id,
                         const wxPoint& pos, const wxSize& size, long style)
{
    if (!wxDialog::Create(parent, id, caption, pos, size, style))
        return false;
    CreateControls(choices, message);
    // Position 0 is not selected here; ShowJointDialog gets it selected through SetOptions, which
    // accepts 0.
    if (initial > 0 && initial < static_cast<int>(m_list->GetCount()))
        m_list->SetSelection(initial);
    return true;
}

// Needs the window to exist, since each control is made as its child. The dialog owns the
// controls, and through SetSizer the whole sizer tree, so nothing here is deleted by hand.
void JointDialog::CreateControls(const wxArrayString& choices, const wxString& message)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* content = new wxBoxSizer(wxVERTICAL);
    // The content takes all extra height and keeps its natural width.
    top->Add(content, 1, 0, 0);

    auto* text = new wxStaticText(this, wxID_STATIC, message);
    content->Add(text, 0, wxALL, 5);

    m_list = new wxListBox(this, ID_LIST, wxDefaultPosition, wxDefaultSize, choices, wxLB_SINGLE);
    // The only item in content with a proportion above 0, so the list takes the extra height when
    // the dialog is enlarged.
    content->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT, 3 * wxSizerFlags::GetDefaultBorder());

    auto* checks = new wxBoxSizer(wxHORIZONTAL);
    content->Add(checks, 0, wxEXPAND | wxALL, 5);
    m_move = new wxCheckBox(this, ID_MOVE, _("Move Object"));
    checks->Add(m_move, 0, wxEXPAND | wxALL, 5);
    m_rotate = new wxCheckBox(this, ID_ROTATE, _("Rotate Object"));
    checks->Add(m_rotate, 0, wxEXPAND | wxALL, 5);
    m_keep = new wxCheckBox(this, ID_KEEP, _("Keep in place"));
    checks->Add(m_keep, 0, wxEXPAND | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    content->Add(buttons, 0, 0, 0);
    auto* ok = new wxButton(this, wxID_OK, _("OK"));
    buttons->Add(ok, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* cancel = new wxButton(this, wxID_CANCEL, _("Cancel"));
    buttons->Add(cancel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    SetSizer(top);
    // Fits the dialog to its controls and makes that the minimum size, so it comes after all items
    // are added and before centring, which needs the final size.
    top->SetSizeHints(this);
    Centre(wxBOTH);
    m_list->SetFocus();
}

void JointDialog::SetOptions(int position, bool move, bool rotate, bool keep)
{
    // wx asserts on a position outside the list (an empty list among them).
    if (m_list && position >= 0 && position < static_cast<int>(m_list->GetCount()))
        m_list->SetSelection(position);
    if (m_move)
        m_move->SetValue(move);
    if (m_rotate)
        m_rotate->SetValue(rotate);
    if (m_keep)
        m_keep->SetValue(keep);
}

// The flags are written even when no row is selected and -1 is returned; a flag whose check box
// does not exist keeps its value.
int JointDialog::GetOptions(bool& move, bool& rotate, bool& keep) const
{
    if (m_move)
        move = m_move->GetValue();
    if (m_rotate)
        rotate = m_rotate->GetValue();
    if (m_keep)
        keep = m_keep->GetValue();
    if (!m_list)
        return -1;
    const int selected = m_list->GetSelection();
    return selected == wxNOT_FOUND ? -1 : selected;
}

void JointDialog::OnOK(wxCommandEvent& event)
{
    // The default handling ends the modal loop with wxID_OK.
    event.Skip();
}

// Skipping lets wxDialog end the modal loop with wxID_CANCEL, so ShowJointDialog returns -1
// without reading the controls.
void JointDialog::OnCancel(wxCommandEvent& event)
{
    event.Skip();
}

int ShowJointDialog(wxWindow* parent, const wxArrayString& choices, int initial,
                    const wxString& caption, const wxString& message, bool& move, bool& rotate,
                    bool& keep)
{
    JointDialog dialog(parent, choices, initial, caption, message, wxID_ANY, wxDefaultPosition,
                       wxDefaultSize, JOINT_DIALOG_STYLE);
    // The flags serve as input here and as output below; on Cancel they still hold the caller's
    // values.
    dialog.SetOptions(initial, move, rotate, keep);
    int result = -1;
    if (dialog.ShowModal() == wxID_OK)
        result = dialog.GetOptions(move, rotate, keep);
    return result;
}
