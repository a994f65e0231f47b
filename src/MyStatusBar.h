// MyStatusBar: the main window's status bar. Six fields: general text, state word
// (with the file-load progress gauge laid over it), the run-state lamp, Num Lock,
// Caps Lock and a clock updated every second.
#pragma once

#include <wx/statusbr.h>
#include <wx/timer.h>

class wxFrame;
class wxGauge;
class wxStaticBitmap;

class MyStatusBar : public wxStatusBar
{
public:
    explicit MyStatusBar(wxFrame* parent);
    ~MyStatusBar() override;

    // Lamp states: -1 none shown, 1 green (ready), 2 red (computing).
    void SetLampGreen();
    void SetLampRed();
    void ShowLamp(bool show);
    int GetLampState() const { return m_lampState; }
    bool IsLampShown() const;

    void ShowGauge(bool show);
    wxGauge* GetGauge() const { return m_gauge; }

    void EnableClock(bool on) { m_clockOn = on; }
    bool IsClockEnabled() const { return m_clockOn; }
    void UpdateClock();

    // How many times a lamp picture was set (each state change sets one).
    int GetLampPictureChanges() const { return m_pictureChanges; }
    // Paints of the clock's field alone (a new time repaints no other field).
    int GetClockPaints() const { return m_clockPaints; }

    void OnSize(wxSizeEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnPaint(wxPaintEvent& event);

    static constexpr int kGaugeId = 1004;
    static constexpr int kClockField = 5;

private:
    void SetLamp(int state, wxBitmap (*picture)());

    wxGauge* m_gauge = nullptr;
    wxStaticBitmap* m_lamp = nullptr;
    int m_lampState = -1;
    // The input count at the last reading of the lock keys (they change with input).
    unsigned long long m_keysReadAtInput = ~0ULL;
    bool m_clockOn = true;
    int m_pictureChanges = 0;
    int m_clockPaints = 0;
    wxTimer m_timer;

    wxDECLARE_EVENT_TABLE();
};
