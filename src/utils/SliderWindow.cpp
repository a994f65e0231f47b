/*
 * Shows a slider record as a thumb and a text field, and carries the user's input through the
 * record to the bound object. Scrolling and Enter both end in ApplyValue, which queues the
 * record's value for a running simulation or applies it at once. The other way round, the refresh
 * moves the thumb after the record, and ShowBoundValue fetches the object's value. The record
 * keeps the value and its limits as doubles, while the thumb is a whole number from 0 to
 * kThumbRange, so the record does the conversion both ways.
 */
#include "utils/SliderWindow.h"

#include <atomic>

#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

namespace
{
// Control ids of the slider controls: one more for every slider window made.
std::atomic<int> g_nextSliderId{2000};
}

wxIMPLEMENT_CLASS(TSliderWindow, wxControl);

wxBEGIN_EVENT_TABLE(TSliderWindow, wxControl)
    EVT_SIZE(TSliderWindow::OnSize)
    EVT_TEXT_ENTER(TSliderWindow::kTextId, TSliderWindow::OnTextEnter)
wxEND_EVENT_TABLE()

TSliderWindow::TSliderWindow(wxWindow* parent, wxAuiManager* manager, dynamic_world* world, TSliderRecord* record)
    : TInstrumentPane(world, record, manager, parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                      wxDefaultValidator, "control"),
      m_sliderId(g_nextSliderId.fetch_add(1))
{
    // Every move of the slider, dragged, released or stepped, is one value change.
    for (const wxEventTypeTag<wxScrollEvent>& type : {wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE,
                                                       wxEVT_SCROLL_CHANGED, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN})
        Bind(type, &TSliderWindow::OnScroll, this);
    m_text = new wxTextCtrl(this, kTextId, wxEmptyString, wxDefaultPosition, wxSize(60, 40),
                            wxTE_PROCESS_ENTER | wxTE_CENTRE, wxDefaultValidator, "text");
    m_text->SetMinSize(wxSize(60, 40));
    // Equal minimum and maximum sizes fix the field at 60 by 40; the slider takes up the rest of
    // the pane.
    m_text->SetMaxSize(wxSize(60, 40));
    m_sizer = new wxBoxSizer(wxHORIZONTAL);
    // Needs m_sizer, where it inserts the slider at index 0; the text added next therefore comes
    // after it.
    MakeSlider(false);
    m_sizer->Add(m_text, 0, wxALIGN_CENTER);
    SetSizer(m_sizer);
    // Shown only if there is no record to take the values from.
    double v = 50, lo = 0, hi = 100;
    {
        dvLockedRecord<TSliderRecord> r(this);
        if (r)
            v = r->value, lo = r->minimum, hi = r->maximum;
        if (r)
            SetBackgroundColour(wxColour(r->colour.r, r->colour.g, r->colour.b));
    }
    // Comes last because ShowValue, which it calls, uses both the slider and the text field.
    SetRange(v, lo, hi);
}

// The orientation is a creation style of wxSlider, so turning it means a new control. It takes
// over the old thumb position and the same id, by which OnScroll recognises its events.
void TSliderWindow::MakeSlider(bool vertical)
{
    int position = 0;
    if (m_slider)
    {
        position = m_slider->GetValue();
        m_sizer->Detach(m_slider);
        m_slider->Destroy();
    }
    m_slider = new wxSlider(this, m_sliderId, position, 0, kThumbRange, wxDefaultPosition,
                            vertical ? wxSize(60, 200) : wxSize(200, 60), vertical ? wxSL_VERTICAL : wxSL_HORIZONTAL,
                            wxDefaultValidator, "slider");
    m_slider->SetMinSize(wxSize(30, 30));
    m_slider->SetBackgroundColour(GetBackgroundColour());
    m_sizer->Insert(0, m_slider, 1, wxALIGN_CENTER);
}

// Read from the control's own style, so there is no separate flag to keep in step with MakeSlider.
bool TSliderWindow::IsVertical() const { return m_slider && m_slider->HasFlag(wxSL_VERTICAL); }

void TSliderWindow::RefreshFromRecord()
{
    // The thumb follows the record (the page and the file may change it).
    dvLockedRecord<TSliderRecord> r(this);
    // Only the thumb is moved; the text field is left alone, so a refresh does not overwrite what
    // the user is typing.
    if (r && m_slider->GetValue() != r->ThumbForValue())
        m_slider->SetValue(r->ThumbForValue());
}

// Goes beyond the inherited version: the record's paramName is also brought into line with its
// current property.
void TSliderWindow::SetName(const wxString& name)
{
    StoreCaption(name);
    UpdatePropertyName();
    UpdateCaption(true);
}

void TSliderWindow::SetProperty(int index)
{
    {
        dvLockedRecord<TSliderRecord> r(this);
        wxArrayString names;
        if (!r || index < 0 || index >= GetBoundPropertyNames(m_world, r->objectType, r->objectId, names))
            return;
        // Only the index is stored here; UpdatePropertyName derives the name from it and must run
        // afterwards.
        r->property = index;
    }
    UpdatePropertyName();
    UpdateCaption(true);
}

void TSliderWindow::UpdatePropertyName()
{
    dvLockedRecord<TSliderRecord> r(this);
    wxArrayString names;
    // The index is checked again because the bound object's list may differ from the one it was
    // chosen from: with two names, an index of 2 leaves paramName unchanged.
    if (r && GetBoundPropertyNames(m_world, r->objectType, r->objectId, names) > 0 && r->property >= 0 &&
        r->property < static_cast<int>(names.size()))
        r->paramName = names[static_cast<size_t>(r->property)];
}

// The thumb comes from the record but the text from the argument, so callers store the value
// first. ChangeValue, unlike the text control's SetValue, sends no text event.
void TSliderWindow::ShowValue(double shown)
{
    int thumb = 0;
    {
        dvLockedRecord<TSliderRecord> r(this);
        if (r)
            thumb = r->ThumbForValue();
    }
    m_slider->SetValue(thumb);
    m_text->ChangeValue(wxString::Format("%g", shown));
}

// Changes the record and the display only; the bound object gets the value through ApplyValue.
void TSliderWindow::SetValue(double x)
{
    {
        dvLockedRecord<TSliderRecord> r(this);
        if (r)
            r->SetValue(x);
    }
    ShowValue(x);
}

void TSliderWindow::SetRange(double value, double lo, double hi)
{
    {
        dvLockedRecord<TSliderRecord> r(this);
        if (r)
            r->SetRange(value, lo, hi);
    }
    ShowValue(value);
}

// Shared by SetMin and SetMax, which pass the record's method. If that returns false the display
// stays; otherwise the value is read after the call, so what is shown is what the record then
// holds.
void TSliderWindow::SetBound(bool (TSliderRecord::*set)(double), double x)
{
    double v = 0;
    {
        dvLockedRecord<TSliderRecord> r(this);
        if (!r || !((*r).*set)(x))
            return;
        v = r->value;
    }
    ShowValue(v);
}

void TSliderWindow::SetMin(double x) { SetBound(&TSliderRecord::SetMin, x); }
void TSliderWindow::SetMax(double x) { SetBound(&TSliderRecord::SetMax, x); }

double TSliderWindow::GetValue() const { return ReadRecord(&TSliderRecord::value); }

double TSliderWindow::GetMinValue() const { return ReadRecord(&TSliderRecord::minimum); }

double TSliderWindow::GetMaxValue() const { return ReadRecord(&TSliderRecord::maximum); }

int TSliderWindow::GetParamType() const { return ReadRecord(&TSliderRecord::property); }

void TSliderWindow::ApplyValue()
{
    if (!m_world)
        return;
    if (m_world->IsRunning())
    {
        // The simulation thread applies it at the start of its next step.
        dvLockedRecord<TSliderRecord> r(this);
        if (r)
            r->QueueValue();
        return;
    }
    // Taken before the record's lock, so this thread does not wait for the tick while holding the
    // data mutex. Being declared first, it is also released last, after the value was applied.
    auto tick = m_world->WaitForTick();
    dvLockedRecord<TSliderRecord> r(this);
    if (r)
        r->ApplyValue(m_world);
}

void TSliderWindow::ShowBoundValue()
{
    double v = 0;
    {
        dvLockedRecord<TSliderRecord> r(this);
        if (!r)
            return;
        v = r->ReadBoundValue(m_world);
    }
    // Through SetValue the object's value also lands in the record, not just on the screen.
    SetValue(v);
}

wxColour TSliderWindow::GetColour() const { return m_slider->GetBackgroundColour(); }

void TSliderWindow::SetColour(const wxColour& colour)
{
    {
        dvLockedRecord<TSliderRecord> r(this);
        if (r)
            r->colour = dvRGB{colour.Red(), colour.Green(), colour.Blue()};
    }
    // The pane gets the colour as well as the slider, since MakeSlider copies it from the pane
    // when the slider is turned.
    SetBackgroundColour(colour);
    Refresh();
    m_slider->SetBackgroundColour(colour);
    m_slider->SetFocus();
    m_slider->Refresh();
    ShowBoundValue();
}

TVisibleObject* TSliderWindow::GetBoundObject() const
{
    dvLockedRecord<TSliderRecord> r(this);
    return r ? r->GetBoundObject() : nullptr;
}

void TSliderWindow::OnScroll(wxScrollEvent& event)
{
    // Scroll events travel up from the child control to this window; the id picks out those of the
    // slider.
    if (event.GetId() == m_sliderId)
    {
        double v = 0;
        {
            dvLockedRecord<TSliderRecord> r(this);
            if (r)
            {
                // Written straight to the field: SetValue would also set the slider from the
                // record in the middle of a drag.
                r->value = r->ValueForThumb(event.GetPosition());
                v = r->value;
            }
        }
        m_text->ChangeValue(wxString::Format("%g", v));
        ApplyValue();
    }
    event.Skip();
}

void TSliderWindow::OnTextEnter(wxCommandEvent& event)
{
    const wxString text = m_text->GetValue();
    double x = 0;
    // The field shows "%g" in the user's locale; the C form is accepted as well.
    const bool parsed = text.ToDouble(&x) || text.ToCDouble(&x);
    double lo = 0, hi = 0, current = 0;
    {
        dvLockedRecord<TSliderRecord> r(this);
        if (r)
            lo = r->minimum, hi = r->maximum, current = r->value;
    }
    // With limits 0 and 100 and a value of 50, "abc" brings back 50 and "70" sets 70. "150" takes
    // neither branch, so the record keeps 50 and that is what ApplyValue passes on.
    if (!parsed)
        SetValue(current);
    else if (x >= lo && x <= hi)
        SetValue(x);
    ApplyValue();
    event.Skip();
}

void TSliderWindow::OnSize(wxSizeEvent& event)
{
    const wxSize size = GetClientSize();
    const bool vertical = size.y > size.x;
    // The slider is rebuilt only when the longer side changes, not at each size event; a square
    // pane counts as horizontal. Layout then gives the new slider its place.
    if (vertical != IsVertical())
    {
        m_sizer->SetOrientation(vertical ? wxVERTICAL : wxHORIZONTAL);
        MakeSlider(vertical);
        Layout();
    }
    Refresh(true);
    event.Skip();
}
