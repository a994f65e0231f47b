#include "MyStatusBar.h"

#include <wx/bitmap.h>
#include <wx/datetime.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/utils.h>

#include "GLCanvas/dvSimCanvas.h"
#include "dvIdleWindows.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLampWidth = 32;
constexpr int kLampHeight = 15;
constexpr int kLampDiameter = 11;
constexpr int kClockPeriodMs = 1000;

// Two 11-pixel lamps with a black outline on a transparent background.
wxBitmap MakeLampPicture(const wxColour& left, const wxColour& right)
{
    wxImage image(kLampWidth, kLampHeight);
    image.InitAlpha();
    for (int y = 0; y < kLampHeight; ++y)
        for (int x = 0; x < kLampWidth; ++x)
            image.SetAlpha(x, y, 0);
    const double r = kLampDiameter / 2.0;
    const double centres[2] = {kLampWidth / 4.0, 3 * kLampWidth / 4.0};
    const wxColour colours[2] = {left, right};
    for (int lamp = 0; lamp < 2; ++lamp)
    {
        const double cx = centres[lamp], cy = kLampHeight / 2.0;
        for (int y = 0; y < kLampHeight; ++y)
            for (int x = 0; x < kLampWidth; ++x)
            {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                const double d = std::sqrt(dx * dx + dy * dy);
                if (d > r)
                    continue;
                const wxColour& c = d > r - 1.2 ? *wxBLACK : colours[lamp];
                image.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
                image.SetAlpha(x, y, 255);
            }
    }
    return wxBitmap(image);
}

wxBitmap ReadyPicture()
{
    return MakeLampPicture(wxColour(0, 255, 0), wxColour(64, 64, 64));
}

wxBitmap BusyPicture()
{
    return MakeLampPicture(wxColour(64, 64, 64), wxColour(255, 0, 0));
}

} // namespace

wxBEGIN_EVENT_TABLE(MyStatusBar, wxStatusBar)
    EVT_SIZE(MyStatusBar::OnSize)
    EVT_TIMER(wxID_ANY, MyStatusBar::OnTimer)
    EVT_IDLE(MyStatusBar::OnIdle)
    EVT_PAINT(MyStatusBar::OnPaint)
wxEND_EVENT_TABLE()

MyStatusBar::MyStatusBar(wxFrame* parent)
    : wxStatusBar(parent, wxID_ANY, wxSTB_DEFAULT_STYLE, "statusBar"), m_timer(this)
{
    int w = 0;
    int caps = 0;
    {
        wxClientDC dc(this);
        dc.SetFont(GetFont());
        const int off = dc.GetTextExtent("OFF").GetWidth();
        const int num = dc.GetTextExtent("NUM").GetWidth();
        w = std::max(off, num);
        caps = dc.GetTextExtent("CAPS").GetWidth();
    }
    // The toolkit's default font is looked up in a widget's style at each reading:
    // held, each second's paint of the clock does not ask for it again.
    SetFont(GetFont());
    const int widths[6] = {-1, 150, 32, 3 * w, 2 * caps, 3 * w};
    SetFieldsCount(6, widths);

    m_gauge = new wxGauge(this, kGaugeId, 0, wxDefaultPosition, wxDefaultSize,
                          wxGA_HORIZONTAL | wxGA_SMOOTH, wxDefaultValidator, "gauge");
    m_gauge->SetRange(100);
    m_gauge->Hide();

    m_lamp = new wxStaticBitmap(this, wxID_ANY, ReadyPicture(), wxDefaultPosition,
                                wxDefaultSize, 0, "staticBitmap");
    SetMinHeight(m_lamp->GetBestSize().GetHeight());

    // Its idle handler reads the lock keys.
    WantIdleEvents(this);
    ShowLamp(false);
    UpdateClock();
    m_timer.Start(kClockPeriodMs);
}

MyStatusBar::~MyStatusBar()
{
    if (m_timer.IsRunning())
        m_timer.Stop();
}

void MyStatusBar::SetLampGreen() { SetLamp(1, &ReadyPicture); }
void MyStatusBar::SetLampRed() { SetLamp(2, &BusyPicture); }

void MyStatusBar::SetLamp(int state, wxBitmap (*picture)())
{
    // The picture is made and set only when the state changes.
    if (m_lampState == state)
        return;
    m_lamp->SetBitmap(picture());
    ++m_pictureChanges;
    m_lamp->Show();
    m_lampState = state;
}

void MyStatusBar::ShowLamp(bool show)
{
    if (!show)
        m_lampState = -1;
    m_lamp->Show(show);
}

bool MyStatusBar::IsLampShown() const
{
    return m_lamp->IsShown();
}

void MyStatusBar::ShowGauge(bool show)
{
    // A pulsed gauge keeps the toolkit's frame clock ticking 60 times a second, shown
    // or not: setting a value ends the pulsing.
    if (!show)
        m_gauge->SetValue(0);
    m_gauge->Show(show);
}

void MyStatusBar::UpdateClock()
{
    // Each setting repaints the field at once: an unchanged time is not set again.
    const wxString now = wxDateTime::Now().Format("%X");
    if (GetStatusText(kClockField) != now)
        SetStatusText(now, kClockField);
}

void MyStatusBar::OnPaint(wxPaintEvent& event)
{
    // A new time damages only the clock's field: it is drawn alone, where the toolkit
    // would measure and draw every field's text again each second.
    wxRect clock;
    if (!GetFieldRect(kClockField, clock) || !clock.Contains(GetUpdateRegion().GetBox()))
    {
        event.Skip();
        return;
    }
    wxPaintDC dc(this);
    if (GetFont().IsOk())
        dc.SetFont(GetFont());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    DrawField(dc, kClockField, dc.GetCharHeight());
    ++m_clockPaints;
}

void MyStatusBar::OnSize(wxSizeEvent& event)
{
    wxRect field;
    if (!GetFieldRect(1, field))
    {
        event.Skip();
        return;
    }
    wxRect lampField;
    if (GetFieldRect(2, lampField))
    {
        const wxSize size = m_lamp->GetSize();
        m_lamp->Move(lampField.x + (lampField.width - size.x) / 2,
                     lampField.y + (lampField.height - size.y) / 2);
    }
    GetFieldRect(1, field);
    m_gauge->SetSize(field.x + 2, field.y + 2, field.width - 4, field.height - 4);
    event.Skip();
}

void MyStatusBar::OnTimer(wxTimerEvent&)
{
    if (m_clockOn)
        UpdateClock();
}

void MyStatusBar::OnIdle(wxIdleEvent& event)
{
    // Each reading asks the display server: read only after input, and set a field
    // only on a change (each setting redraws it).
    const unsigned long long input = CSimCanvas::GetInputGeneration();
    if (input == m_keysReadAtInput)
    {
        event.Skip();
        return;
    }
    m_keysReadAtInput = input;
    const wxString num = wxGetKeyState(WXK_NUMLOCK) ? "NUM" : "OFF";
    const wxString caps = wxGetKeyState(WXK_CAPITAL) ? "CAPS" : "";
    if (GetStatusText(3) != num)
        SetStatusText(num, 3);
    if (GetStatusText(4) != caps)
        SetStatusText(caps, 4);
    event.Skip();
}
