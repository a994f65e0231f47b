// TEdit: the script editor, a styled-text page of the main notebook that holds the
// model's JavaScript file. Syntax styling and the editing commands come with the
// scripting subsystem; here it loads a file and tells whether it has unsaved text.
#pragma once

#include <wx/stc/stc.h>

class TEdit : public wxStyledTextCtrl
{
public:
    explicit TEdit(wxWindow* parent, wxWindowID id = wxID_ANY);

    // True when the text is modified and not read-only.
    bool HasUnsavedChanges() const;
    // Loads the file and clears the modified flag; false when it cannot be read.
    bool LoadScript(const wxString& path);
    const wxString& GetScriptPath() const { return m_path; }

private:
    wxString m_path;
};
