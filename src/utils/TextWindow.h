// CTextWindow: a free note pane (a multi-line rich text box with its own font and
// background colour), saved with the model through its text record. It is bound to
// no model value and has no per-step work; what the user types is kept in the record.
#pragma once

#include <wx/control.h>

#include "utils/InstrumentWindow.h"

class wxRichTextCtrl;
class wxCommandEvent;

class CTextWindow : public TInstrumentPane<wxControl>
{
public:
    CTextWindow(wxWindow* parent, wxAuiManager* manager, dynamic_world* world, TTextRecord* record);

    // The record takes the text box's font and colour (the text page sets them on
    // the control).
    void RefreshFromRecord() override { StoreAppearance(); }

    wxRichTextCtrl* GetTextCtrl() const { return m_text; }
    void SetBar(bool on);
    void StoreAppearance();
    // The text box shows the record's text, font and colour.
    void LoadFromRecord();

private:
    void OnText(wxCommandEvent& event);

    wxRichTextCtrl* m_text = nullptr;

    wxDECLARE_CLASS(CTextWindow);
};
