#include "utils/dvScriptEditor.h"

#include <wx/filename.h>

TEdit::TEdit(wxWindow* parent, wxWindowID id) : wxStyledTextCtrl(parent, id) {}

bool TEdit::HasUnsavedChanges() const
{
    return IsModified() && !GetReadOnly();
}

bool TEdit::LoadScript(const wxString& path)
{
    if (!wxFileName::FileExists(path) || !LoadFile(path))
        return false;
    m_path = path;
    SetSavePoint();
    return true;
}
