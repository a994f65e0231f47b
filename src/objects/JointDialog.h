// JointDialog: the modal dialog in which the user picks the kind of a new joint or
// constraint from a list of texts and sets the three placement options (move the
// object, rotate it, keep everything in place). It knows nothing of kinds; the
// callers map the chosen position back to a kind code. ShowJointDialog builds it,
// shows it and hands back the choice.
#pragma once

#include <wx/arrstr.h>
#include <wx/dialog.h>

class wxCheckBox;
class wxListBox;

// Caption, system menu, close box, resizable border and tab traversal.
constexpr long JOINT_DIALOG_STYLE = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL;

// The chosen position after OK (the three flags then hold the check boxes), or -1
// after Cancel or the close box (the flags unchanged) and after OK with nothing selected.
int ShowJointDialog(wxWindow* parent, const wxArrayString& choices, int initial,
                    const wxString& caption, const wxString& message, bool& move, bool& rotate,
                    bool& keep);

class JointDialog : public wxDialog
{
public:
    enum
    {
        ID_LIST = 30000,
        ID_MOVE = 30001,
        ID_ROTATE = 30002,
        ID_KEEP = 30003
    };

    JointDialog();
    JointDialog(wxWindow* parent, const wxArrayString& choices, int initial, const wxString& caption,
                const wxString& message, wxWindowID id = wxID_ANY,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = JOINT_DIALOG_STYLE);

    bool Create(wxWindow* parent, const wxArrayString& choices, int initial, const wxString& caption,
                const wxString& message, wxWindowID id = wxID_ANY,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = JOINT_DIALOG_STYLE);

    // Each part only when its control exists; a position outside the list selects nothing.
    void SetOptions(int position, bool move, bool rotate, bool keep);
    // Writes the check boxes into the flags; returns the selected position or -1.
    int GetOptions(bool& move, bool& rotate, bool& keep) const;

    wxListBox* GetListBox() const { return m_list; }
    wxCheckBox* GetMoveBox() const { return m_move; }
    wxCheckBox* GetRotateBox() const { return m_rotate; }
    wxCheckBox* GetKeepBox() const { return m_keep; }

private:
    void Init();
    void CreateControls(const wxArrayString& choices, const wxString& message);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    wxListBox* m_list;
    wxCheckBox* m_move;
    wxCheckBox* m_rotate;
    wxCheckBox* m_keep;

    wxDECLARE_DYNAMIC_CLASS(JointDialog);
    wxDECLARE_EVENT_TABLE();
};
