// TGraphWindow: a dockable pane that shows a graph record (utils/dvInstrumentRecords.h)
// as a text readout ("Values") or as curves ("Curves"), gives a tool-tip readout of
// the curve under the mouse, and copies or exports the samples from its popup menu.
// The record is filled by the simulation thread; the window reads it, and writes the
// scales of its last paint into it, under the world's data mutex.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <wx/window.h>

#include "utils/InstrumentWindow.h"

// Popup commands of the graph window.
enum
{
    ID_GRAPH_COPY_DATA = 7999,
    ID_GRAPH_EXPORT_DATA = 8000
};

// Tick step for about n divisions of [lo, hi].
double GetNiceStep(double lo, double hi, int n);
// Widens [lo, hi] to whole steps (see GetNiceStep); a range thinner than 0.1 is widened by 0.1.
void MakeNiceRange(double& lo, double& hi, int n);
// "%.3f" without trailing zeros; a bare decimal mark gets one "0" back.
wxString FormatTickLabel(double value);

// The plot of one "Curves" paint: edges, visible samples and ticks. Computing it
// writes the scales and offsets into the record, as the paint does.
struct GraphLayout
{
    int left = 0, top = 0, right = 0, bottom = 0;
    bool plotX = false;  // width above 0: X axis drawn
    bool plotY = false;  // height above 0: Y axis drawn
    bool curves = false; // both spans not 0: curves drawn
    int first = 0, last = 0;
    struct Tick
    {
        int pixel;
        bool line;
        wxString label;
        double value; // what the label shows
    };
    std::vector<Tick> xTicks;
    std::vector<Tick> yTicks;
};
GraphLayout ComputeGraphLayout(TGraphRecord& record, int width, int height);

// What one paint draws. Settings, the layout's numbers, cursor marks and a view of
// the samples (utils/dvInstrumentRecords.h) are copied in one short hold of the
// world's data mutex, so that the simulation thread, which records under it, never
// waits for more than that copy; the tick labels and the curves come after, without
// the mutex (the curves read from the view, a block of samples inside one pixel
// column from its summary). Each curve keeps
// at most four points per run of samples that fall into one pixel column (the first,
// lowest, highest and last), which covers the pixels a line through every sample covers.
struct GraphPicture
{
    bool valid = false; // a record was found
    int graphType = 1;
    dvRGB background;
    dvRGB grid;
    dvRGB curve[4];
    bool channels[4] = {false, false, false, false};
    // "Values": one line per shown channel, then the X or time line.
    std::vector<std::pair<wxString, dvRGB>> lines;
    wxString footer;
    // "Curves".
    GraphLayout layout;
    std::vector<wxPoint> points[4];
    bool marked[4] = {false, false, false, false};
    wxPoint marks[4];
};

// Takes the picture of a paint of the given size. `lock` takes the world's data
// mutex and returns the record (null when it is gone); `unlock` lets the mutex go,
// and is called once, before the curves are read. A "Curves" picture writes its
// scales and offsets into the record, as a paint does. Without `readBlocks` every
// sample is read one by one (the reference the block summaries must match).
void TakeGraphPicture(const std::function<TGraphRecord*()>& lock, const std::function<void()>& unlock, int width,
                      int height, GraphPicture& picture, bool readBlocks = true);
// Whether two pictures draw the same pixels.
bool SameGraphPicture(const GraphPicture& a, const GraphPicture& b);
// Draws a picture taken for the same size; needs no lock.
void DrawGraphPicture(wxDC& dc, const GraphPicture& picture, int width, int height);

// Conversions between values and pixels from the record's last paint.
int GraphXToPixel(const TGraphRecord& r, double t);
double GraphPixelToTime(const TGraphRecord& r, int px);
double GraphPixelToX(const TGraphRecord& r, int px);
double GraphPixelToValue(const TGraphRecord& r, int py);
// The shown channel whose sample at t lies within 2 % of the Y range of v; t and v
// are snapped to the sample. -1 for none.
int GraphSnapToCurve(const TGraphRecord& r, double& t, double& v);
// The tool-tip readout at a point of the plot (empty when none).
wxString GraphToolTipAt(const TGraphRecord& r, int px, int py);

class TGraphWindow : public TInstrumentPane<wxWindow>
{
public:
    TGraphWindow(wxWindow* parent, wxAuiManager* manager, const wxPoint& position, dynamic_world* world,
                 TGraphRecord* record);
    ~TGraphWindow() override;

    // Repaints only when the picture a paint would draw differs from the last one.
    void RefreshFromRecord() override;
    bool AttachPane(const wxPoint& position = wxDefaultPosition) override;

    wxString GetGraphName() const;

    void SetUseTransparency(bool on);
    void SetAlpha(int alpha);
    void UpdateBackground();
    void SetCursorTime(double t);

    // Puts the clipboard text on the clipboard (GUI thread only).
    bool CopyData();
    bool Export(const wxString& chosen);
    void ShowPopupMenu(const wxPoint& position);
    // Paints the graph of the given client size into the device context; holds the
    // world's data mutex only while it takes the picture (see GraphPicture).
    // While a tick lends the world's data to its script the picture is not taken:
    // the last one is painted again.
    void Render(wxDC& dc, const wxSize& size);
    // False, and no picture, while the world's data is lent.
    bool TakePicture(const wxSize& size, GraphPicture& picture) const;

private:
    GraphPicture m_lastPicture;  // GUI thread only

    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnCopyData(wxCommandEvent& event);
    void OnExportData(wxCommandEvent& event);

    wxDECLARE_CLASS(TGraphWindow);
    wxDECLARE_EVENT_TABLE();
};
