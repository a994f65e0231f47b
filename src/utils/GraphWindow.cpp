#include "utils/GraphWindow.h"

#include <cmath>

#include <wx/aui/framemanager.h>
#include <wx/clipbrd.h>
#include <wx/dcbuffer.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include "dvPrompter.h"
#include "objects/dvObjectLog.h"

namespace
{
constexpr int kLeft = 40;
constexpr int kTop = 20;
constexpr int kRightMargin = 20;
constexpr int kBottomMargin = 40;
constexpr int kDefaultDivisions = 10;

wxColour ToColour(const dvRGB& c) { return wxColour(c.r, c.g, c.b); }
dvRGB FromColour(const wxColour& c) { return dvRGB{c.Red(), c.Green(), c.Blue()}; }

int FloorInt(double v) { return static_cast<int>(std::floor(v)); }
}

// --- scales ---------------------------------------------------------------------------

double GetNiceStep(double lo, double hi, int n)
{
    double span = hi - lo;
    if (!(span > 0))
        span = 1.0;
    const double e = std::ceil(std::log10(span));
    const double p = std::pow(10.0, e);
    const double s = span * 1000.0 / p;
    static const double kCandidates[] = {10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 2500};
    double best = kCandidates[0];
    double bestError = std::fabs(s / best - n);
    for (double c : kCandidates)
    {
        const double err = std::fabs(s / c - n);
        if (err < bestError)
        {
            best = c;
            bestError = err;
        }
    }
    return best * p / 1000.0;
}

void MakeNiceRange(double& lo, double& hi, int n)
{
    if (std::fabs(lo - hi) < 0.00001)
    {
        hi += 0.1;
        lo -= 0.1;
        return;
    }
    const double step = GetNiceStep(lo, hi, n);
    const double low = std::floor(lo / step - 0.999999) * step;
    const double top = std::ceil((hi - low) / step) * step + low;
    lo = low;
    hi = top > hi ? top : top + step;
    if (std::fabs(hi - lo) < 0.1)
    {
        hi += 0.1;
        lo -= 0.1;
    }
}

wxString FormatTickLabel(double value)
{
    wxString s = wxString::Format("%.3f", value);
    while (!s.empty() && s.Last() == '0')
        s.RemoveLast();
    if (!s.empty() && (s.Last() == '.' || s.Last() == ','))
        s += "0";
    return s;
}

GraphLayout ComputeGraphLayout(TGraphRecord& r, int W, int H)
{
    GraphLayout g;
    g.left = kLeft;
    g.top = kTop;
    g.right = W - kRightMargin;
    g.bottom = H - kBottomMargin;
    if (r.gradX < 1)
        r.gradX = kDefaultDivisions;
    if (r.gradY < 1)
        r.gradY = kDefaultDivisions;
    const int n = r.GetSampleCount();
    if (n < 2)
        return g;

    // Visible range.
    int first = 0, last = n;
    double tStart = 0.0, tEnd = r.GetTime(n - 1);
    bool moving = false;
    const double D = r.displayTime, step = r.timeStep;
    if (D > 0 && step > 0 && (r.currentTime > D || tEnd > D))
    {
        tEnd = r.currentTime;
        tStart = r.currentTime - D;
        moving = r.useTime;
        first = FloorInt(tStart / step + 0.5);
        last = FloorInt(tEnd / step + 0.5) + 1; // the sample at the window's end is drawn too
        if (first < 0)
        {
            first = 0;
            last = FloorInt(D / step + 0.5) + 1;
            tStart = 0.0;
            tEnd = D;
        }
    }
    first = first < 0 ? 0 : first > n ? n : first;
    last = last < 0 ? 0 : last > n ? n : last;
    g.first = first;
    g.last = last;

    const int width = g.right - g.left;
    if (width <= 0)
        return g;
    g.plotX = true;
    const double ppdX = static_cast<double>(width) / r.gradX;

    double xlo = r.xMin, xhi = r.xMax;
    if (xlo == xhi)
    {
        xlo -= 0.1;
        xhi += 0.1;
    }
    r.offsetX = g.left;
    double labelStep = 1.0;
    double spanX = 0.0;
    if (!r.useTime)
    {
        MakeNiceRange(xlo, xhi, r.gradX);
        spanX = std::fabs(xhi - xlo);
        if (spanX != 0)
        {
            r.scaleX = width / spanX;
            labelStep = (xhi - xlo) / r.gradX;
            r.offsetXValue = xlo;
        }
    }
    else
    {
        r.offsetTValue = tStart;
        xlo = tStart;
        xhi = tEnd;
        spanX = tEnd - tStart;
        if (spanX > 0)
        {
            r.scaleX = width / spanX;
            labelStep = spanX / r.gradX;
        }
    }

    if (moving && r.gradX >= 2 && r.movingAxis)
    {
        const double tick = D / r.gradX;
        double t = std::ceil(tStart / tick - 1e-9) * tick;
        for (int i = 0; i <= r.gradX; ++i, t += tick)
        {
            const int px = GraphXToPixel(r, t);
            if (px >= g.left && px <= g.right)
                g.xTicks.push_back({px, true, FormatTickLabel(t)});
        }
    }
    else
        for (int j = 0; j <= r.gradX; ++j)
        {
            const int px = FloorInt(ppdX * j + 0.5) + g.left;
            g.xTicks.push_back({px, j > 0 && j < r.gradX, FormatTickLabel(j * labelStep + xlo)});
        }

    const int height = g.bottom - g.top;
    if (height <= 0)
        return g;
    g.plotY = true;
    const double ppdY = static_cast<double>(height) / r.gradY;
    double ylo = r.overallMin, yhi = r.overallMax;
    MakeNiceRange(ylo, yhi, r.gradY);
    const double spanY = std::fabs(yhi - ylo);
    double yStep = 1.0;
    if (spanY != 0)
    {
        r.scaleY = height / spanY;
        r.offsetYValue = ylo;
        r.offsetY = g.bottom;
        yStep = (yhi - ylo) / r.gradY;
    }
    for (int k = 0; k <= r.gradY; ++k)
    {
        const int y = static_cast<int>(ppdY * k + g.top);
        g.yTicks.push_back({y, k > 0 && k < r.gradY, FormatTickLabel(yhi - k * yStep)});
    }
    g.curves = spanX != 0 && spanY != 0;
    return g;
}

int GraphXToPixel(const TGraphRecord& r, double t)
{
    if (r.scaleX == 0 || r.GetSampleCount() < 2)
        return -1;
    return FloorInt((t - r.offsetTValue) * r.scaleX + r.offsetX + 0.5);
}

double GraphPixelToTime(const TGraphRecord& r, int px)
{
    if (r.scaleX == 0 || r.GetSampleCount() < 2)
        return -1;
    const double t = (px - r.offsetX) / r.scaleX + r.offsetTValue;
    return t > r.GetTime(r.GetSampleCount() - 1) ? -1 : t;
}

double GraphPixelToX(const TGraphRecord& r, int px)
{
    return r.scaleX == 0 ? 0.0 : (px - r.offsetX) / r.scaleX + r.offsetXValue;
}

double GraphPixelToValue(const TGraphRecord& r, int py)
{
    return r.scaleY == 0 ? 0.0 : (r.offsetY - py) / r.scaleY + r.offsetYValue;
}

int GraphSnapToCurve(const TGraphRecord& r, double& t, double& v)
{
    if (!(r.timeStep > 0))
        return -1;
    const int d = FloorInt(t / r.timeStep + 0.5);
    const double tolerance = 2 * (r.overallMax - r.overallMin) / 100;
    if (d < 0 || d >= r.GetSampleCount())
        return -1;
    t = d * r.timeStep;
    for (int k = 0; k < 4; ++k)
    {
        if (!r.channels[k])
            continue;
        const double s = r.GetSample(k, d);
        if (s - tolerance <= v && v <= s + tolerance)
        {
            v = s;
            return k;
        }
    }
    return -1;
}

wxString GraphToolTipAt(const TGraphRecord& r, int px, int py)
{
    if (r.graphType != 1 || r.GetSampleCount() == 0)
        return wxString();
    double v = GraphPixelToValue(r, py);
    if (!r.useTime)
        return wxString::Format(" x = %.3f  y = %.3f", GraphPixelToX(r, px), v);
    double t = GraphPixelToTime(r, px);
    if (t < 0 || !(r.timeStep > 0))
        return wxString();
    const int frame = FloorInt(t / r.timeStep + 0.5);
    const int k = GraphSnapToCurve(r, t, v);
    if (k < 0)
        return wxString();
    return r.names[k] + r.units[k] + wxString::Format(wxGetTranslation(" time = %.3f  amp = %.3f [%d]"), t, v, frame);
}

// --- window -----------------------------------------------------------------------------

wxIMPLEMENT_CLASS(TGraphWindow, wxWindow);

wxBEGIN_EVENT_TABLE(TGraphWindow, wxWindow)
    EVT_PAINT(TGraphWindow::OnPaint)
    EVT_SIZE(TGraphWindow::OnSize)
    EVT_MOUSE_EVENTS(TGraphWindow::OnMouse)
    EVT_MOTION(TGraphWindow::OnMouseMove)
    EVT_ERASE_BACKGROUND(TGraphWindow::OnEraseBackground)
    EVT_MENU(ID_GRAPH_COPY_DATA, TGraphWindow::OnCopyData)
    EVT_MENU(ID_GRAPH_EXPORT_DATA, TGraphWindow::OnExportData)
wxEND_EVENT_TABLE()

TGraphWindow::TGraphWindow(wxWindow* parent, wxAuiManager* manager, const wxPoint& position, dynamic_world* world,
                           TGraphRecord* record)
    : wxWindow(parent, wxID_ANY, position, wxDefaultSize, wxBORDER_NONE, wxEmptyString),
      TInstrumentWindow(world, record, manager)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    {
        dvLockedRecord<TGraphRecord> r(this);
        if (r && r->systemColours)
        {
            r->background = FromColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
            r->grid = FromColour(wxSystemSettings::GetColour(wxSYS_COLOUR_MENUTEXT));
            r->systemColours = false;
        }
    }
    UpdateBackground();
    SetSize(320, 240);
}

TGraphWindow::~TGraphWindow() = default;

bool TGraphWindow::AttachPane(const wxPoint& position)
{
    if (!m_auiManager)
    {
        LogObjectMessage(wxLOG_Error, "utils/GraphWindow", 0, "TGraphWindow::FromFile",
                         wxGetTranslation("Unable to create graph window"));
        return false;
    }
    return TInstrumentWindow::AttachPane(position);
}

bool TGraphWindow::Destroy()
{
    RemoveRecord();
    return wxWindow::Destroy();
}

void TGraphWindow::SetName(const wxString& name)
{
    {
        dvLockedRecord<TGraphRecord> r(this);
        if (r)
            r->caption = name;
    }
    UpdateCaption(true);
}

wxString TGraphWindow::GetGraphName() const
{
    dvLockedRecord<TGraphRecord> r(this);
    return r ? r->caption : wxString();
}

void TGraphWindow::SetUseTransparency(bool on)
{
    int a = 255;
    {
        dvLockedRecord<TGraphRecord> r(this);
        if (r)
        {
            r->useTransparency = on;
            a = on ? r->alpha : 255;
        }
    }
    SetAlpha(a);
}

void TGraphWindow::SetAlpha(int a)
{
    if (CanSetTransparent())
    {
        SetTransparent(static_cast<wxByte>(a < 0 ? 0 : a > 255 ? 255 : a));
        Refresh(false);
    }
}

void TGraphWindow::UpdateBackground()
{
    dvLockedRecord<TGraphRecord> r(this);
    if (r)
        SetBackgroundColour(ToColour(r->background));
}

void TGraphWindow::SetCursorTime(double t)
{
    bool moved = false;
    {
        dvLockedRecord<TGraphRecord> r(this);
        moved = r && r->SetCursorTime(t);
    }
    if (moved)
        Refresh(false);
}

void TGraphWindow::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    Render(dc, GetClientSize());
}

void TGraphWindow::Render(wxDC& dc, const wxSize& size)
{
    dvLockedRecord<TGraphRecord> r(this);
    const wxColour back = r ? ToColour(r->background) : GetBackgroundColour();
    dc.SetPen(wxPen(back, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(wxBrush(back, wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(0, 0, size.x, size.y);
    if (!r)
        return;
    if (r->graphType == 0)
        DrawValues(dc, *r, size);
    else if (r->graphType == 1)
        DrawCurves(dc, *r, size);
}

void TGraphWindow::DrawValues(wxDC& dc, const TGraphRecord& r, const wxSize& size)
{
    dc.SetFont(*wxNORMAL_FONT);
    const int H = size.y;
    int shown = 0;
    for (bool c : r.channels)
        shown += c ? 1 : 0;
    const int rowHeight = H / (1 + shown);
    const int th = dc.GetTextExtent("N").y;
    int y = rowHeight - 2 * th;
    const int n = r.GetSampleCount();
    for (int k = 0; k < 4; ++k)
    {
        if (!r.channels[k])
            continue;
        dc.SetTextForeground(ToColour(r.curve[k]));
        dc.DrawText(r.names[k] + r.units[k] + " = " + wxString::Format("%g", r.GetSample(k, r.cursor)), 20, y);
        y += rowHeight;
    }
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    const bool have = r.cursor >= 0 && r.cursor < n;
    if (!r.useTime)
        dc.DrawText(wxGetTranslation("X ") + wxString::Format("= %g", have ? r.GetX(r.cursor) : 0.0), 20, y);
    else
        dc.DrawText(wxGetTranslation("T ") + wxString::Format("= %g", have ? r.GetTime(r.cursor) : 0.0) +
                        wxGetTranslation(" (s)"),
                    20, y);
}

void TGraphWindow::DrawCurves(wxDC& dc, TGraphRecord& r, const wxSize& size)
{
    const GraphLayout g = ComputeGraphLayout(r, size.x, size.y);
    const wxColour gridColour = ToColour(r.grid);
    dc.SetTextForeground(gridColour);
    dc.SetFont(*wxNORMAL_FONT);
    dc.SetPen(wxPen(gridColour, 2, wxPENSTYLE_SOLID));
    dc.DrawLine(g.left, g.top, g.left, g.bottom);
    dc.DrawLine(g.left, g.bottom, g.right, g.bottom);
    dc.DrawLine(g.right, g.bottom, g.right, g.top);
    dc.DrawLine(g.left, g.top, g.right, g.top);
    if (!g.plotX)
        return;
    dc.SetPen(wxPen(gridColour, 1, wxPENSTYLE_DOT));
    for (const GraphLayout::Tick& t : g.xTicks)
    {
        if (t.line)
            dc.DrawLine(t.pixel, g.top, t.pixel, g.bottom);
        const wxSize ext = dc.GetTextExtent(t.label);
        dc.DrawText(t.label, t.pixel - ext.x / 2, g.bottom + ext.y / 2);
    }
    if (!g.plotY)
        return;
    for (const GraphLayout::Tick& t : g.yTicks)
    {
        if (t.line)
            dc.DrawLine(g.left, t.pixel, g.right, t.pixel);
        const wxSize ext = dc.GetTextExtent(t.label);
        dc.DrawText(t.label, 2, t.pixel - ext.y / 2);
    }
    if (!g.curves)
        return;
    for (int c = 0; c < 4; ++c)
    {
        if (!r.channels[c])
            continue;
        const wxColour colour = ToColour(r.curve[c]);
        dc.SetPen(wxPen(colour, 2, wxPENSTYLE_SOLID));
        dc.SetBrush(wxBrush(colour, wxBRUSHSTYLE_SOLID));
        DrawCurve(dc, r, r.GetChannelSamples(c), g.first, g.last);
    }
}

void TGraphWindow::DrawCurve(wxDC& dc, const TGraphRecord& r, const std::vector<double>& list, int first, int last)
{
    if (last - first < 1)
        return;
    auto point = [&](int i) {
        const double x = r.useTime ? r.GetTime(i) : r.GetX(i);
        const double x0 = r.useTime ? r.offsetTValue : r.offsetXValue;
        return wxPoint(r.offsetX + FloorInt(r.scaleX * (x - x0) + 0.5),
                       r.offsetY - FloorInt(r.scaleY * (list[static_cast<size_t>(i)] - r.offsetYValue) + 0.5));
    };
    std::vector<wxPoint> points;
    points.reserve(static_cast<size_t>(last - first));
    for (int i = first; i < last; ++i)
        points.push_back(point(i));
    if (points.size() > 1)
        dc.DrawLines(static_cast<int>(points.size()), points.data());
    const int mark = r.cursor >= first && r.cursor < last ? r.cursor : last - 1;
    dc.DrawCircle(point(mark), 3);
}

void TGraphWindow::OnSize(wxSizeEvent& event)
{
    Refresh(false);
    event.Skip();
}

void TGraphWindow::OnMouse(wxMouseEvent& event)
{
    if (event.RightDown())
        ShowPopupMenu(event.GetPosition());
    event.Skip();
}

void TGraphWindow::OnMouseMove(wxMouseEvent& event)
{
    event.Skip();
    if (event.Dragging())
        return;
    wxString tip;
    {
        dvLockedRecord<TGraphRecord> r(this);
        if (!r)
            return;
        if (r->graphType != 1 || r->GetSampleCount() == 0)
            return;
        tip = GraphToolTipAt(*r, event.GetX(), event.GetY());
    }
    SetToolTip(tip);
}

void TGraphWindow::OnEraseBackground(wxEraseEvent&) {}

void TGraphWindow::ShowPopupMenu(const wxPoint& position)
{
    wxMenu menu;
    menu.Append(ID_GRAPH_COPY_DATA, wxGetTranslation("Copy data to the clipboard"));
    menu.Append(ID_GRAPH_EXPORT_DATA, wxGetTranslation("Export Data to text file"));
    PopupMenu(&menu, position);
}

bool TGraphWindow::CopyData()
{
    wxString text, title;
    {
        dvLockedRecord<TGraphRecord> r(this);
        if (!r)
            return false;
        text = r->BuildClipboardText();
        title = r->caption;
    }
    if (!wxTheClipboard->Open())
    {
        LogObjectMessage(wxLOG_Warning, "utils/GraphWindow", 0, "TGraphWindow::CopyData",
                         wxGetTranslation("Clip board error : ") + title);
        return false;
    }
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
    return true;
}

bool TGraphWindow::Export(const wxString& chosen)
{
    dvLockedRecord<TGraphRecord> r(this);
    return r && r->Export(chosen);
}

void TGraphWindow::OnCopyData(wxCommandEvent&) { CopyData(); }

void TGraphWindow::OnExportData(wxCommandEvent&)
{
    const wxString path = GetPrompter().FileSelector(wxGetTranslation("Save simulation data"), wxEmptyString,
                                                     wxEmptyString, "txt", wxGetTranslation("Text file|*.") + "txt",
                                                     wxFD_SAVE | wxFD_OVERWRITE_PROMPT, nullptr);
    if (!path.empty())
        Export(path);
}
