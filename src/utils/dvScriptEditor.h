// TEdit: the script editor, a styled-text page of the main notebook that holds the
// model's JavaScript file. Over wxStyledTextCtrl it adds the C-family lexer with
// JavaScript keywords and the names of Sim's functions, folding, line numbers,
// automatic indentation, brace completion, completion lists after "Sim." and
// "Math.", error annotations under the lines a failed run names, the new-script
// template, and UTF-8 file loading and saving (saved through safe_file, so that a
// failed write leaves the old file whole and the text still marked unsaved).
//
// GUI thread only. Every live editor is known (IsLive, FindByFileName), so work
// posted from the simulation thread (error marks) finds the pages that exist then.
#pragma once

#include <string>
#include <vector>

#include <wx/stc/stc.h>

class TEdit : public wxStyledTextCtrl
{
public:
    // Style numbers of the C-family lexer used here.
    enum
    {
        kErrorStyle = 40
    };

    TEdit(wxWindow* parent, wxWindowID id = wxID_ANY, bool dark = false);
    ~TEdit() override;

    // Appends the new-script template at the caret.
    void InsertTemplate();
    // Appends an empty function definition of that name.
    void AddFunctionStub(const wxString& name);
    // Builds the "Sim." completion list and keyword list 1 from the names.
    void SetScriptFunctions(const wxArrayString& names);
    const wxString& GetSimList() const { return m_simList; }
    const wxString& GetMathList() const { return m_mathList; }
    // Shows the text as an error annotation under the line (counted from 0).
    void MarkErrorLine(int line, const wxString& text);
    void ClearErrorMarks();
    // True when the text is modified and the control is not read-only.
    bool HasUnsavedChanges() const;
    // A non-empty name becomes the file name; the undo history is emptied. False
    // when the file cannot be read.
    bool LoadFile(const wxString& fileName);
    // A non-empty name becomes the file name; an empty one means the stored name.
    // On failure the text stays marked unsaved and GetSaveError says why.
    bool SaveFile(const wxString& fileName = wxEmptyString);
    // Why the last save failed, in words; empty after a save that succeeded.
    const wxString& GetSaveError() const { return m_saveError; }
    // True when the file at `path` is this editor's file and someone else changed it
    // since the editor last read or wrote it (a file gone since is not changed).
    bool IsChangedOnDisk(const wxString& path) const;
    // Older name of LoadFile.
    bool LoadScript(const wxString& path) { return LoadFile(path); }
    const wxString& GetFileName() const { return m_fileName; }
    const wxString& GetScriptPath() const { return m_fileName; }
    void SetDarkScheme(bool dark);
    bool IsDarkScheme() const { return m_dark; }
    // Shows the list when the prefix stands right before the caret.
    void ShowAutoCompletion(const wxString& prefix, const wxString& list);

    // True while the editor exists.
    static bool IsLive(const TEdit* editor);
    // Every live editor whose file name is that path (case ignored).
    static std::vector<TEdit*> FindByFileName(const wxString& path);
    // Whether the editor's key map has a use for the key (modifiers as wxKeyEvent
    // gives them): typing, moving, selecting and its Ctrl commands.
    static bool IsOwnKey(int modifiers, int code);

    void OnMarginClick(wxStyledTextEvent& event);
    void OnCharAdded(wxStyledTextEvent& event);
    void OnChange(wxStyledTextEvent& event);

private:
    void ApplyColourScheme();
    void RegisterImages();

    wxString m_simList;
    wxString m_mathList;
    wxString m_fileName;
    wxString m_saveError;
    // session_files::FileStamp of m_fileName at the last load or save.
    std::string m_fileStamp;
    bool m_dark = false;

    wxDECLARE_EVENT_TABLE();
    wxDECLARE_ABSTRACT_CLASS(TEdit);
};
