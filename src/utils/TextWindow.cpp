/*
 * Shows a text record in a rich text control and writes changes back to it. Loading goes from
 * record to control and ends by storing the appearance the control really took; typing goes from
 * control to record and marks the world as modified.
 */
#include "utils/TextWindow.h"

#include <wx/font.h>
#include <wx/sizer.h>
#include <wx/richtext/richtextctrl.h>

wxIMPLEMENT_CLASS(CTextWindow, wxControl);

CTextWindow::CTextWindow(wxWindow* parent, wxAuiManager* manager, dynamic_world* world, TTextRecord* record)
    : TInstrumentPane(world, record, manager, parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                      wxDefaultValidator, "control")
{
    m_text = new wxRichTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(100, 30),
                                wxVSCROLL | wxHSCROLL, wxDefaultValidator, "text");
    m_text->SetFont(wxFont(wxFontInfo(12).Family(wxFONTFAMILY_ROMAN)));
    m_text->SetMargins(5, 5);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_text, 1, wxEXPAND | wxALL, 1);
    SetSizer(sizer);
    LoadFromRecord();
    m_text->Bind(wxEVT_TEXT, &CTextWindow::OnText, this);
}

void CTextWindow::LoadFromRecord()
{
    wxString text, font;
    dvRGB colour;
    {
        // The values are copied under the lock, so it is released before the control changes and
        // before StoreAppearance takes its own.
        dvLockedRecord<TTextRecord> r(this);
        if (!r)
            return;
        text = r->text;
        font = r->fontDesc;
        colour = r->colour;
    }
    if (!font.empty())
    {
        wxFont f;
        // A description that wxWidgets cannot parse leaves the control's present font, which
        // StoreAppearance then writes back to the record.
        if (f.SetNativeFontInfo(font))
            m_text->SetFont(f);
    }
    m_text->SetBackgroundColour(wxColour(colour.r, colour.g, colour.b));
    // ChangeValue sends no text event, so loading does not mark the model as modified.
    m_text->ChangeValue(text);
    StoreAppearance();
}

void CTextWindow::StoreAppearance()
{
    const wxString font = m_text->GetFont().GetNativeFontInfoDesc();
    const wxColour c = m_text->GetBackgroundColour();
    dvLockedRecord<TTextRecord> r(this);
    if (!r)
        return;
    r->fontDesc = font;
    r->colour = dvRGB{c.Red(), c.Green(), c.Blue()};
}

void CTextWindow::OnText(wxCommandEvent& event)
{
    const wxString text = m_text->GetValue();
    {
        dvLockedRecord<TTextRecord> r(this);
        if (r)
            r->text = text;
    }
    if (m_world)
        m_world->SetModified();
    event.Skip();
}

void CTextWindow::SetBar(bool on)
{
    dvLockedRecord<TTextRecord> r(this);
    if (r)
        r->bar = on;
}
