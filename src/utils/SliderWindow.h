// TSliderWindow: a slider and a number field that steer one property of one model
// object by hand (the slider record in utils/dvInstrumentRecords.h). A value set
// while the world runs is queued in the record and applied at the start of the next
// step; while stopped it is written at once, after the tick in progress.
#pragma once

#include <wx/control.h>

#include "utils/InstrumentWindow.h"

class wxSlider;
class wxTextCtrl;
class wxBoxSizer;

class TSliderWindow : public TInstrumentPane<wxControl>
{
public:
    static constexpr int kTextId = 3000;
    static constexpr int kThumbRange = 1000;

    TSliderWindow(wxWindow* parent, wxAuiManager* manager, dynamic_world* world, TSliderRecord* record);

    void RefreshFromRecord() override;

    // The record's caption; the property name and the pane's caption follow.
    void SetName(const wxString& name) override;
    void SetProperty(int index);
    void UpdatePropertyName();
    void SetRange(double value, double lo, double hi);
    void SetMin(double x);
    void SetMax(double x);
    void SetValue(double x);
    double GetValue() const;
    double GetMinValue() const;
    double GetMaxValue() const;
    int GetParamType() const;
    // Writes the value into the bound property (queued while the world runs).
    void ApplyValue();
    void ShowBoundValue();
    wxColour GetColour() const;
    void SetColour(const wxColour& colour);
    TVisibleObject* GetBoundObject() const;

    wxSlider* GetSlider() const { return m_slider; }
    wxTextCtrl* GetTextField() const { return m_text; }
    int GetSliderId() const { return m_sliderId; }
    bool IsVertical() const;

private:
    void OnScroll(wxScrollEvent& event);
    void OnTextEnter(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    void ShowValue(double shown);
    // One end of the range := x by the record's rule; the value it keeps is shown.
    void SetBound(bool (TSliderRecord::*set)(double), double x);
    void MakeSlider(bool vertical);

    int m_sliderId;
    wxSlider* m_slider = nullptr;
    wxTextCtrl* m_text = nullptr;
    wxBoxSizer* m_sizer = nullptr;

    wxDECLARE_CLASS(TSliderWindow);
    wxDECLARE_EVENT_TABLE();
};
