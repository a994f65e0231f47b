/*
 * Paints the text of an input record in a pane and hands the input page's edits on to that record.
 * Each access finds the record again through dvLockedRecord or ReadRecord, so it runs under the
 * world's data mutex and falls back to doing nothing or to a default once the record is gone. The
 * refresh compares the record's text with the text last painted, and OnPaint, which stores that
 * text, closes the loop.
 */
#include "utils/InputWindow.h"

#include <wx/dcbuffer.h>

#include <vector>

#include "objects/dvOscClient.h"

wxIMPLEMENT_CLASS(TInputValue, wxWindow);

wxBEGIN_EVENT_TABLE(TInputValue, wxWindow)
    EVT_PAINT(TInputValue::OnPaint)
    EVT_SIZE(TInputValue::OnSize)
    EVT_ERASE_BACKGROUND(TInputValue::OnEraseBackground)
wxEND_EVENT_TABLE()

TInputValue::TInputValue(wxWindow* parent, wxAuiManager* manager, dynamic_world* world, TInputRecord* record)
    : TInstrumentPane(world, record, manager, parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                      wxEmptyString)
{
    // wxAutoBufferedPaintDC needs this style. With the empty erase handler it leaves the whole
    // background to OnPaint, which avoids flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
}

void TInputValue::SetProperty(int index)
{
    {
        // The block ends the lock before UpdateCaption lays the panes out again.
        dvLockedRecord<TInputRecord> r(this);
        if (!r || r->objectId < 0)
            return;
        wxArrayString names;
        // With three property names the indexes 0 to 2 pass; 3 or -1 leaves the record as it was.
        if (index < 0 || index >= GetBoundPropertyNames(m_world, r->objectType, r->objectId, names))
            return;
        // Index and name change under one lock, so no other holder of the mutex sees a new index
        // with an old name.
        r->property = index;
        r->paramName = names[static_cast<size_t>(index)];
    }
    UpdateCaption(true);
}

bool TInputValue::SetGeneric(int channel)
{
    dvLockedRecord<TInputRecord> r(this);
    return r && r->SetGeneric(channel);
}

bool TInputValue::SetSensor(int channel, bool osc)
{
    dvLockedRecord<TInputRecord> r(this);
    return r && r->SetSensor(channel, osc);
}

void TInputValue::SetSensorChannel(int n)
{
    dvLockedRecord<TInputRecord> r(this);
    if (r)
        r->SetSensorChannel(n);
}

// Unlike ReadRecord, which would give 0 for a lost record, the getter takes its own fallback: a
// scale then reads as 1.
#define DV_INPUT_FIELD(Setter, Getter, Type, field, fallback)        \
    void TInputValue::Setter(Type v)                                   \
    {                                                                  \
        dvLockedRecord<TInputRecord> r(this);                          \
        if (r)                                                         \
            r->field = v;                                              \
    }                                                                  \
    Type TInputValue::Getter() const                                   \
    {                                                                  \
        dvLockedRecord<TInputRecord> r(this);                          \
        return r ? r->field : fallback;                                \
    }
DV_INPUT_FIELD(SetScale, GetScale, double, scale, 1.0)
DV_INPUT_FIELD(SetOffset, GetOffset, double, offset, 0.0)
#undef DV_INPUT_FIELD

void TInputValue::SetFirstName(const wxString& name)
{
    dvLockedRecord<TInputRecord> r(this);
    if (r)
        r->firstName = name;
}

wxString TInputValue::GetFirstName() const { return ReadRecord(&TInputRecord::firstName); }

int TInputValue::GetSensor() const { return ReadRecord(&TInputRecord::channel); }

int TInputValue::GetParamType() const { return ReadRecord(&TInputRecord::property); }

double TInputValue::GetValue() const { return ReadRecord(&TInputRecord::value); }

wxString TInputValue::GetDisplayText() const
{
    dvLockedRecord<TInputRecord> r(this);
    if (!r)
        return wxString();
    if (r->firstName.empty())
        return wxString::Format("%g", r->value);
    // Four decimals also limit repainting: a step from 0.50001 to 0.50002 leaves "x = 0.5000" and
    // RefreshFromRecord asks for nothing.
    return wxString::Format("%s = %.4f", r->firstName, r->value);
}

void TInputValue::RefreshFromRecord()
{
    if (GetDisplayText() != m_shownText)
        Refresh(false);
}

void TInputValue::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(*wxNORMAL_FONT);
    {
        // A tick waiting for its script lent the world's data: the last text stays.
        DataDisplayLock data(m_world ? &m_world->GetDataMutex() : nullptr);
        if (!data.Skipped())
            m_shownText = GetDisplayText();
    }
    const wxString& text = m_shownText;
    const wxSize ext = dc.GetTextExtent(text);
    // An 80 pixel text in a 200 pixel pane starts at 60; a text wider than the pane starts at a
    // negative x and is cut at both ends.
    dc.DrawText(text, (size.x - ext.x) / 2, (size.y - ext.y) / 2);
}

void TInputValue::OnSize(wxSizeEvent& event)
{
    // The text is centred, so a new size moves it and the whole pane must be painted, not just the
    // uncovered strip.
    Refresh(true);
    event.Skip();
}

int GetInputSourceChannelCount(int sourceKind)
{
    if (sourceKind == 1)
        return GetAnalogVrpnChannelCount();
    if (sourceKind == 2)
    {
        std::vector<double> values;
        return CopyAnalogOscValues(&values) ? static_cast<int>(values.size()) : 0;
    }
    return 0;
}

int TInputValue::GetSourceChannelCount() const
{
    int kind = 0;
    {
        // Only the kind is read under the lock; the channels are counted after it is released.
        dvLockedRecord<TInputRecord> r(this);
        kind = r ? r->sourceKind : 0;
    }
    return GetInputSourceChannelCount(kind);
}
