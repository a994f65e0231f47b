/*
 * Shows a record's four channels as curves over time or x, or as a list of values at the cursor. A
 * paint has two halves: TakeGraphPicture copies what is needed out of the record, holding the data
 * mutex for as little of the work as it can, and DrawGraphPicture draws from that copy without the
 * record. The layout step also writes scales and offsets back into the record, and the pixel
 * conversions and tooltips depend on them, so they hold good only after a layout. The window keeps
 * its last picture, both to skip repaints that would change nothing and to have something to draw
 * when the data cannot be locked.
 */
#include "utils/GraphWindow.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <wx/aui/framemanager.h>
#include <wx/clipbrd.h>
#include <wx/dcbuffer.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/graphics.h>

#include "dvPrompter.h"
#include "dyna_system/world_windows.h"
#include "objects/dvObjectLog.h"

namespace
{
// Room around the plot for the axes' labels, in pixels.
struct PlotMargins
{
    int left, top, right, bottom;
};
// A client area of 320 by 240 leaves a plot of 260 by 180 pixels.
constexpr PlotMargins kMargins{40, 20, 20, 40};
constexpr int kDefaultDivisions = 10;

wxColour ToColour(const dvRGB& c) { return wxColour(c.r, c.g, c.b); }
dvRGB FromColour(const wxColour& c) { return dvRGB{c.Red(), c.Green(), c.Blue()}; }

// Rounds down for negative values too, where a bare cast would go towards zero. Adding 0.5 first
// therefore rounds to the nearest on both sides: -0.7 gives -1, not 0.
int FloorInt(double v) { return static_cast<int>(std::floor(v)); }
}

// --- scales ---------------------------------------------------------------------------

double GetNiceStep(double lo, double hi, int n)
{
    double span = hi - lo;
    // Written as a negation so that a NaN span is replaced as well as a zero or negative one; the
    // logarithm below needs a positive number.
    if (!(span > 0))
        span = 1.0;
    const double e = std::ceil(std::log10(span));
    const double p = std::pow(10.0, e);
    // Scales the span to thousandths of the next power of ten, so one candidate list serves any
    // magnitude. A span of 7 with n = 10 gives p = 10 and s = 700; 700 / 100 = 7 divisions is
    // nearer to 10 than 700 / 50 = 14, so the step is 100 * 10 / 1000 = 1. On a tie the smaller
    // candidate stays.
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
    // Puts the lower end on a multiple of the step at least about one whole step below the data,
    // so the curve keeps clear of the frame. For 0 to 7 with step 1 the low end is -1; the top
    // comes out at 7, which is not above the data, so one more step makes it 8.
    const double low = std::floor(lo / step - 0.999999) * step;
    const double top = std::ceil((hi - low) / step) * step + low;
    lo = low;
    hi = top > hi ? top : top + step;
    // Very small ranges are widened, so that tiny variations do not fill the plot and the
    // three-decimal labels can still differ.
    if (std::fabs(hi - lo) < 0.1)
    {
        hi += 0.1;
        lo -= 0.1;
    }
}

wxString FormatTickLabel(double value)
{
    wxString s = wxString::Format("%.3f", value);
    // Stripping stops at the decimal mark, so zeros of the whole part survive: "2.500" becomes
    // "2.5", and "10.000" becomes "10." and then "10.0". The mark may be a comma, depending on the
    // locale.
    while (!s.empty() && s.Last() == '0')
        s.RemoveLast();
    if (!s.empty() && (s.Last() == '.' || s.Last() == ','))
        s += "0";
    return s;
}

namespace
{
// The layout with the ticks' values but not their labels: what a paint computes
// under the data mutex (formatting the labels costs more than the rest of the hold).
GraphLayout LayoutWithoutLabels(TGraphRecord& r, int W, int H)
{
    GraphLayout g;
    g.left = kMargins.left;
    g.top = kMargins.top;
    g.right = W - kMargins.right;
    g.bottom = H - kMargins.bottom;
    if (r.gradX < 1)
        r.gradX = kDefaultDivisions;
    if (r.gradY < 1)
        r.gradY = kDefaultDivisions;
    const int n = r.GetSampleCount();
    // With fewer than two samples only the frame is laid out, and the record keeps the scales of
    // its previous layout.
    if (n < 2)
        return g;

    // Visible range.
    int first = 0, last = n;
    double tStart = 0.0, tEnd = r.GetTime(n - 1);
    bool moving = false;
    const double D = r.displayTime, step = r.timeStep;
    // Once time passes the display time, only the last D seconds are shown. With D = 10, a step of
    // 0.1 and a current time of 25 the window is 15 to 25, samples 150 up to but not including
    // 251. An x-y graph gets the same sample window but no moving axis.
    if (D > 0 && step > 0 && (r.currentTime > D || tEnd > D))
    {
        tEnd = r.currentTime;
        tStart = r.currentTime - D;
        moving = r.useTime;
        first = FloorInt(tStart / step + 0.5);
        last = FloorInt(tEnd / step + 0.5) + 1; // the sample at the window's end is drawn too
        // The current time can lie before D while the record runs beyond it; the window then would
        // start before 0, so the first D seconds are shown instead.
        if (first < 0)
        {
            first = 0;
            last = FloorInt(D / step + 0.5) + 1;
            tStart = 0.0;
            tEnd = D;
        }
    }
    // The rounded limits may lie past the samples present; both are brought into 0 to n, with last
    // exclusive.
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
            // The x origin and the time origin are separate fields: GraphPixelToX reads this one,
            // while GraphXToPixel and GraphPixelToTime read offsetTValue.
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
        // Ticks stand on whole multiples of the spacing, so they travel with the curve. For a
        // window of 15 to 25 with 5 divisions the spacing is 2 and ticks fall on 16, 18, 20, 22
        // and 24; 26 lies past the right edge and is dropped. The small tolerance keeps a tick
        // that rounding error puts just before the window's start.
        double t = std::ceil(tStart / tick - 1e-9) * tick;
        for (int i = 0; i <= r.gradX; ++i, t += tick)
        {
            const int px = GraphXToPixel(r, t);
            if (px >= g.left && px <= g.right)
                g.xTicks.push_back({px, true, wxString(), t});
        }
    }
    else
        for (int j = 0; j <= r.gradX; ++j)
        {
            // Here the ticks stay in place and their values change. The two outermost get a label
            // but no grid line, as the frame is drawn there.
            const int px = FloorInt(ppdX * j + 0.5) + g.left;
            g.xTicks.push_back({px, j > 0 && j < r.gradX, wxString(), j * labelStep + xlo});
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
        // Pixel rows grow downwards, so the lowest value belongs to the bottom edge and the
        // conversions subtract from it. The ticks below run from the top, hence from yhi down.
        r.offsetY = g.bottom;
        yStep = (yhi - ylo) / r.gradY;
    }
    for (int k = 0; k <= r.gradY; ++k)
    {
        const int y = static_cast<int>(ppdY * k + g.top);
        g.yTicks.push_back({y, k > 0 && k < r.gradY, wxString(), yhi - k * yStep});
    }
    // With an empty span the scales above were not renewed, so no curve may be drawn with them.
    g.curves = spanX != 0 && spanY != 0;
    return g;
}

void LabelTicks(GraphLayout& g)
{
    for (GraphLayout::Tick& t : g.xTicks)
        t.label = FormatTickLabel(t.value);
    for (GraphLayout::Tick& t : g.yTicks)
        t.label = FormatTickLabel(t.value);
}
} // namespace

GraphLayout ComputeGraphLayout(TGraphRecord& r, int W, int H)
{
    // This writes the mapping into the record, so the caller needs the record to itself just as a
    // paint does.
    GraphLayout g = LayoutWithoutLabels(r, W, H);
    LabelTicks(g);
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
    // A pixel left of time 0 also comes out negative, so callers test for t < 0 rather than for
    // exactly -1.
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
    // Two percent of the overall range: values from 0 to 50 allow a distance of 1 either way.
    const double tolerance = 2 * (r.overallMax - r.overallMin) / 100;
    if (d < 0 || d >= r.GetSampleCount())
        return -1;
    // The time is moved onto the sample as soon as the index is valid, even if no curve is then
    // hit; the value changes only on a hit.
    t = d * r.timeStep;
    for (int k = 0; k < 4; ++k)
    {
        if (!r.channels[k])
            continue;
        const double s = r.GetSample(k, d);
        // The first enabled channel within tolerance wins, not the nearest, so where curves cross
        // the lower channel number is reported.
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
    // Uses the same rounding as GraphSnapToCurve, so it is the index of the very sample whose time
    // and value are shown.
    const int frame = FloorInt(t / r.timeStep + 0.5);
    const int k = GraphSnapToCurve(r, t, v);
    if (k < 0)
        return wxString();
    return r.names[k] + r.units[k] + wxString::Format(wxGetTranslation(" time = %.3f  amp = %.3f [%d]"), t, v, frame);
}

// --- picture of a paint ------------------------------------------------------------------

namespace
{
// Pixels far outside any window: keeps huge or non-finite values out of the
// conversion to int.
constexpr double kPixelLimit = 1 << 24;

int ClampedFloor(double v)
{
    // The negated test sends NaN to the lower limit too; converting NaN or an oversized double to
    // int is undefined.
    if (!(v > -kPixelLimit))
        return static_cast<int>(-kPixelLimit);
    if (v > kPixelLimit)
        return static_cast<int>(kPixelLimit);
    return FloorInt(v);
}

// The record's mapping of samples to pixels at the time of the picture.
struct PixelMap
{
    bool useTime = true;
    double x0 = 0.0, scaleX = 1.0, scaleY = 1.0, offsetYValue = 0.0;
    int offsetX = 0, offsetY = 0;

    // Copies the mapping, so ColumnOf and Row work after the mutex is released. Column reads the
    // record itself and belongs before that.
    explicit PixelMap(const TGraphRecord& r)
        : useTime(r.useTime), x0(r.useTime ? r.offsetTValue : r.offsetXValue), scaleX(r.scaleX), scaleY(r.scaleY),
          offsetYValue(r.offsetYValue), offsetX(r.offsetX), offsetY(r.offsetY)
    {
    }
    int ColumnOf(double x) const { return offsetX + ClampedFloor(scaleX * (x - x0) + 0.5); }
    int Column(const TGraphRecord& r, int i) const { return ColumnOf(useTime ? r.GetTime(i) : r.GetX(i)); }
    int Row(double v) const { return offsetY - ClampedFloor(scaleY * (v - offsetYValue) + 0.5); }
};

// The samples of one curve that fall into one pixel column one after the other:
// their first and last value and their extremes, in the order they came.
struct ColumnRun
{
    // Only four values are kept however many samples share the column, so a dense curve over time
    // costs at most four points per pixel column. The flag remembers which extreme was reached
    // last, so that the line visits them in that order.
    bool open = false;
    int column = 0;
    double first = 0.0, last = 0.0, low = 0.0, high = 0.0;
    bool lowBeforeHigh = true;

    // A sample (or a block's extreme) later than every one added so far.
    void Next(double v)
    {
        if (v < low)
        {
            low = v;
            lowBeforeHigh = false;
        }
        else if (v > high)
        {
            high = v;
            lowBeforeHigh = true;
        }
        last = v;
    }
    void Start(int c, double v, const PixelMap& map, std::vector<wxPoint>& out)
    {
        // The old run must be written out before the column changes, since Close places its points
        // in the current one.
        Close(map, out);
        open = true;
        column = c;
        first = last = low = high = v;
        lowBeforeHigh = true;
    }
    void Add(int c, double v, const PixelMap& map, std::vector<wxPoint>& out)
    {
        if (open && c == column)
            Next(v);
        else
            Start(c, v, map, out);
    }
    // A block of samples that falls into one column: its first value, its extremes
    // in the order of their indices, its last value.
    void AddBlock(int c, double firstValue, double lowValue, int lowAt, double highValue, int highAt,
                  double lastValue, const PixelMap& map, std::vector<wxPoint>& out)
    {
        Add(c, firstValue, map, out);
        // The order of the two extremes decides the flag. Had the first value not gone in ahead of
        // them through Add, they would be compared with the run of another column.
        if (lowAt <= highAt)
        {
            Next(lowValue);
            Next(highValue);
        }
        else
        {
            Next(highValue);
            Next(lowValue);
        }
        Next(lastValue);
    }
    void Close(const PixelMap& map, std::vector<wxPoint>& out)
    {
        if (!open)
            return;
        open = false;
        auto put = [&](double v) {
            const int y = map.Row(v);
            // Values that land on the pixel just written are left out, so a constant stretch gives
            // a single point. A run of 3, 1, 5 offers 3, 1, 5, 5 and writes three if their rows
            // differ.
            if (out.empty() || out.back().x != column || out.back().y != y)
                out.emplace_back(column, y);
        };
        put(first);
        put(lowBeforeHigh ? low : high);
        put(lowBeforeHigh ? high : low);
        put(last);
    }
};
} // namespace

void TakeGraphPicture(const std::function<TGraphRecord*()>& lock, const std::function<void()>& unlock, int width,
                      int height, GraphPicture& picture, bool readBlocks)
{
    picture = GraphPicture();
    TGraphRecord* r = lock();
    // The unlock callback is called even when no record came back, so it must cope with a lock
    // that was never taken.
    if (!r)
    {
        unlock();
        return;
    }
    picture.valid = true;
    picture.graphType = r->graphType;
    picture.background = r->background;
    picture.grid = r->grid;
    for (int k = 0; k < 4; ++k)
    {
        picture.curve[k] = r->curve[k];
        picture.channels[k] = r->channels[k];
    }
    if (r->graphType == 0)
    {
        for (int k = 0; k < 4; ++k)
            if (r->channels[k])
                picture.lines.emplace_back(r->names[k] + r->units[k] + " = " +
                                               wxString::Format("%g", r->GetSample(k, r->cursor)),
                                           r->curve[k]);
        const bool have = r->cursor >= 0 && r->cursor < r->GetSampleCount();
        if (!r->useTime)
            picture.footer = wxGetTranslation("X ") + wxString::Format("= %g", have ? r->GetX(r->cursor) : 0.0);
        else
            picture.footer = wxGetTranslation("T ") + wxString::Format("= %g", have ? r->GetTime(r->cursor) : 0.0) +
                             wxGetTranslation(" (s)");
        unlock();
        return;
    }
    if (r->graphType != 1)
    {
        unlock();
        return;
    }
    picture.layout = LayoutWithoutLabels(*r, width, height);
    GraphLayout& g = picture.layout;
    if (!g.curves || g.last - g.first < 1)
    {
        unlock();
        LabelTicks(g);
        return;
    }
    // Must follow the layout, which has just set the scales and offsets copied here.
    const PixelMap map(*r);
    const int first = g.first, last = g.last;
    // A cursor outside the visible window puts the mark on the last visible sample.
    const int mark = r->cursor >= first && r->cursor < last ? r->cursor : last - 1;
    for (int k = 0; k < 4; ++k)
        if (r->channels[k])
        {
            picture.marked[k] = true;
            picture.marks[k] = wxPoint(map.Column(*r, mark), map.Row(r->GetSample(k, mark)));
        }
    // The view holds the chunks of the samples up to the count as they are now: the
    // recorder only appends past the count, and a reset or the record's removal frees
    // none of them.
    const TGraphRecord::Samples samples = r->GetSamples();
    unlock();
    LabelTicks(g);

    // A block of samples that falls into one pixel column is read from its summary
    // (complete for every block below the count).
    const int B = TGraphRecord::kSummaryBlock;
    ColumnRun runs[4];
    for (int c = TGraphRecord::ChunkOf(first); c < TGraphRecord::kMaxChunks; ++c)
    {
        const int start = TGraphRecord::ChunkStart(c);
        const TGraphRecord::Chunk* chunk = samples.GetChunk(c);
        if (start >= last || !chunk)
            break;
        const int end = std::min(last, start + TGraphRecord::ChunkCapacity(c));
        const double* xs = map.useTime ? chunk->time.get() : chunk->x.get();
        for (int i = std::max(first, start); i < end;)
        {
            const int j = i - start;
            // A summary counts only if the whole block lies inside the window; blocks cut by
            // either end are read sample by sample.
            if (readBlocks && j % B == 0 && i + B <= end)
            {
                const TGraphRecord::BlockSummary& b = chunk->blocks[j / B];
                // Time rises along a block, so its ends bound it, but x may run back and forth, so
                // the extremes are needed. If both bounds share a column, so does each sample
                // between them. Otherwise the block is read singly, and the next summary is tried
                // at the next block boundary.
                const int col = map.ColumnOf(map.useTime ? b.timeFirst : b.xLow);
                const int colEnd = map.ColumnOf(map.useTime ? b.timeLast : b.xHigh);
                if (col == colEnd)
                {
                    for (int k = 0; k < 4; ++k)
                        if (picture.channels[k])
                            runs[k].AddBlock(col, b.first[k], b.low[k], b.lowAt[k], b.high[k], b.highAt[k], b.last[k],
                                             map, picture.points[k]);
                    i += B;
                    continue;
                }
            }
            // From here on the enabled channels come from the picture, as the record is no longer
            // locked and may change.
            const int col = map.ColumnOf(xs[j]);
            for (int k = 0; k < 4; ++k)
                if (picture.channels[k])
                    runs[k].Add(col, chunk->value[k][j], map, picture.points[k]);
            ++i;
        }
    }
    // Runs are written only when the next one starts, so without this the last column of each
    // curve would be missing.
    for (int k = 0; k < 4; ++k)
        runs[k].Close(map, picture.points[k]);
}

void DrawGraphPicture(wxDC& dc, const GraphPicture& p, int width, int height)
{
    const wxColour back = ToColour(p.background);
    dc.SetPen(wxPen(back, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(wxBrush(back, wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(0, 0, width, height);
    dc.SetFont(*wxNORMAL_FONT);
    if (p.graphType == 0)
    {
        // One row more than the lines, for the footer. A height of 240 with three lines gives rows
        // of 60; with text 15 high they start at 30, 90 and 150, and the footer at 210.
        const int rowHeight = height / (1 + static_cast<int>(p.lines.size()));
        const int th = dc.GetTextExtent("N").y;
        int y = rowHeight - 2 * th;
        for (const auto& line : p.lines)
        {
            dc.SetTextForeground(ToColour(line.second));
            dc.DrawText(line.first, 20, y);
            y += rowHeight;
        }
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
        dc.DrawText(p.footer, 20, y);
        return;
    }
    if (p.graphType != 1)
        return;
    // Plain lines, as a plain device context draws them: anti-aliased strokes of a
    // dense curve cost the toolkit's renderer many times the whole paint.
    if (wxGraphicsContext* gc = dc.GetGraphicsContext())
        gc->SetAntialiasMode(wxANTIALIAS_NONE);
    const GraphLayout& g = p.layout;
    const wxColour gridColour = ToColour(p.grid);
    dc.SetTextForeground(gridColour);
    dc.SetPen(wxPen(gridColour, 2, wxPENSTYLE_SOLID));
    dc.DrawLine(g.left, g.top, g.left, g.bottom);
    dc.DrawLine(g.left, g.bottom, g.right, g.bottom);
    dc.DrawLine(g.right, g.bottom, g.right, g.top);
    dc.DrawLine(g.left, g.top, g.right, g.top);
    // The layout sets its flags in the order x axis, y axis, curves, and each return here stops at
    // the first part that had no room or no data.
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
        if (!p.channels[c])
            continue;
        const wxColour colour = ToColour(p.curve[c]);
        dc.SetPen(wxPen(colour, 2, wxPENSTYLE_SOLID));
        dc.SetBrush(wxBrush(colour, wxBRUSHSTYLE_SOLID));
        const std::vector<wxPoint>& points = p.points[c];
        // A line needs two points; a curve that falls on one pixel shows only its mark.
        if (points.size() > 1)
            dc.DrawLines(static_cast<int>(points.size()), points.data());
        if (p.marked[c])
            dc.DrawCircle(p.marks[c], 3);
    }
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
    : TInstrumentPane(world, record, manager, parent, wxID_ANY, position, wxDefaultSize, wxBORDER_NONE, wxEmptyString)
{
    // wxAutoBufferedPaintDC requires this style, which leaves the whole background to the paint
    // handler.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    {
        dvLockedRecord<TGraphRecord> r(this);
        // System colours are taken over once: clearing the flag makes them ordinary colours of the
        // record, which later windows on it keep.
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

wxString TGraphWindow::GetGraphName() const { return ReadRecord(&TGraphRecord::caption); }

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
    // Done after the lock has ended. Switching off makes the window opaque but leaves the record's
    // alpha for the next time.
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

bool SameGraphPicture(const GraphPicture& a, const GraphPicture& b)
{
    auto sameTicks = [](const std::vector<GraphLayout::Tick>& x, const std::vector<GraphLayout::Tick>& y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& s, const auto& t) {
            // Ticks are compared by their text, not their value, since only what is drawn matters;
            // a change below three decimals is no difference.
            return s.pixel == t.pixel && s.line == t.line && s.label == t.label;
        });
    };
    const GraphLayout& p = a.layout;
    const GraphLayout& q = b.layout;
    if (a.valid != b.valid || a.graphType != b.graphType || !(a.background == b.background) || !(a.grid == b.grid) ||
        a.lines != b.lines || a.footer != b.footer || p.left != q.left || p.top != q.top || p.right != q.right ||
        p.bottom != q.bottom || p.plotX != q.plotX || p.plotY != q.plotY || p.curves != q.curves ||
        p.first != q.first || p.last != q.last || !sameTicks(p.xTicks, q.xTicks) || !sameTicks(p.yTicks, q.yTicks))
        return false;
    for (int k = 0; k < 4; ++k)
        if (!(a.curve[k] == b.curve[k]) || a.channels[k] != b.channels[k] || a.points[k] != b.points[k] ||
            a.marked[k] != b.marked[k] || (a.marked[k] && a.marks[k] != b.marks[k]))
            return false;
    return true;
}

void TGraphWindow::RefreshFromRecord()
{
    // Taking the picture costs no drawing; an unchanged one is not painted again, so
    // a stopped model's graph costs nothing at the display rate. A new size paints by
    // itself (OnSize).
    GraphPicture picture;
    // Without access to the data there is nothing to compare, so what is on screen stays.
    if (!TakePicture(GetClientSize(), picture))
        return;
    if (!SameGraphPicture(picture, m_lastPicture))
        Refresh(false);
}

void TGraphWindow::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    Render(dc, GetClientSize());
}

bool TGraphWindow::TakePicture(const wxSize& size, GraphPicture& picture) const
{
    // Declared outside the callbacks so that the lock taken in one is held until the other
    // releases it, or until this function ends.
    std::unique_lock<DataMutex> guard;
    bool lent = false;
    auto lock = [&]() -> TGraphRecord* {
        if (!m_world)
            return nullptr;
        DataMutex& data = m_world->GetDataMutex();
        if (!data.LockUnlessLent())
        {
            // Separates data that cannot be locked now from a record that does not exist: both
            // leave the picture invalid, but only the first makes the function return false.
            lent = true;
            return nullptr;
        }
        // LockUnlessLent has already locked the mutex, so the guard takes it over instead of
        // locking again.
        guard = std::unique_lock<DataMutex>(data, std::adopt_lock);
        return static_cast<TGraphRecord*>(FindRecord());
    };
    auto unlock = [&]() {
        if (guard.owns_lock())
            guard.unlock();
    };
    TakeGraphPicture(lock, unlock, size.x, size.y, picture);
    return !lent;
}

void TGraphWindow::Render(wxDC& dc, const wxSize& size)
{
    GraphPicture taken;
    const bool fresh = TakePicture(size, taken);
    const GraphPicture& picture = fresh ? taken : m_lastPicture;
    if (!picture.valid)
    {
        const wxColour back = GetBackgroundColour();
        dc.SetPen(wxPen(back, 1, wxPENSTYLE_SOLID));
        dc.SetBrush(wxBrush(back, wxBRUSHSTYLE_SOLID));
        dc.DrawRectangle(0, 0, size.x, size.y);
    }
    else
        DrawGraphPicture(dc, picture, size.x, size.y);
    // Must come after the drawing, because the reference above may point to the picture moved from
    // here. A picture that could not be taken never replaces the last one.
    if (fresh)
        m_lastPicture = std::move(taken);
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
    // Motion events reach this handler first, and skipping passes them on to OnMouseMove and to
    // the default handling.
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

// Left empty to avoid flicker: Render fills the whole area anyway.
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
    TGraphRecord::DataSnapshot data;
    {
        dvLockedRecord<TGraphRecord> r(this);
        if (!r)
            return false;
        // Only the snapshot is taken under the lock; building the text, which grows with the
        // record, and waiting for the clipboard happen after it.
        data = r->TakeDataSnapshot();
    }
    const wxString text = TGraphRecord::BuildClipboardText(data);
    const wxString& title = data.caption;
    if (!wxTheClipboard->Open())
    {
        LogObjectMessage(wxLOG_Warning, "utils/GraphWindow", 0, "TGraphWindow::CopyData",
                         wxGetTranslation("Clip board error : ") + title);
        return false;
    }
    // The clipboard takes ownership of the data object, so it is not deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
    return true;
}

bool TGraphWindow::Export(const wxString& chosen)
{
    TGraphRecord::DataSnapshot data;
    {
        dvLockedRecord<TGraphRecord> r(this);
        if (!r)
            return false;
        data = r->TakeDataSnapshot();
    }
    return TGraphRecord::Export(data, chosen);
}

void TGraphWindow::OnCopyData(wxCommandEvent&) { CopyData(); }

void TGraphWindow::OnExportData(wxCommandEvent&)
{
    const wxString path = GetPrompter().FileSelector(wxGetTranslation("Save simulation data"), wxEmptyString,
                                                     wxEmptyString, "txt", wxGetTranslation("Text file|*.") + "txt",
                                                     wxFD_SAVE | wxFD_OVERWRITE_PROMPT, nullptr);
    // An empty path means that the dialog was cancelled.
    if (!path.empty())
        Export(path);
}
