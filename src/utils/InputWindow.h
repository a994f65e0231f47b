// TInputValue: the pane of an input record (utils/dvInstrumentRecords.h): it paints
// the input's name and value and forwards the input page's edits to the record.
// The per-step poll runs on the record (dynamic_world::PollInputs); the shared
// analog VRPN client lives in utils/AnalogVrpn.h.
#pragma once

#include <wx/window.h>

#include "utils/AnalogVrpn.h"
#include "utils/InstrumentWindow.h"

// The channels an input's source offers: the analog VRPN device's (source kind 1)
// or the analog OSC client's values (2); none for a generic input (0).
int GetInputSourceChannelCount(int sourceKind);

class TInputValue : public TInstrumentPane<wxWindow>
{
public:
    TInputValue(wxWindow* parent, wxAuiManager* manager, dynamic_world* world, TInputRecord* record);

    // Repaints only when the text it shows changes.
    void RefreshFromRecord() override;

    void SetProperty(int index);
    bool SetGeneric(int channel);
    bool SetSensor(int channel, bool osc);
    void SetSensorChannel(int n);
    void SetScale(double s);
    void SetOffset(double o);
    void SetFirstName(const wxString& name);
    double GetScale() const;
    double GetOffset() const;
    wxString GetFirstName() const;
    int GetSensor() const;
    int GetParamType() const;
    // The channels of this input's own source (GetInputSourceChannelCount).
    int GetSourceChannelCount() const;
    double GetValue() const;
    // The text the window paints: "%g" of the value without a first name, else
    // "name = %.4f".
    wxString GetDisplayText() const;

private:
    wxString m_shownText;  // the last text painted: painted again while the world's data is lent
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}

    wxDECLARE_CLASS(TInputValue);
    wxDECLARE_EVENT_TABLE();
};
