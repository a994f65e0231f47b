/*
 * Draws the program's toolbar, tree, icon and about-box pictures in code, with fixed coordinates
 * instead of image files. Toolbar pictures and the program icon go through a Canvas, whose
 * background colour a mask turns transparent. Tree pictures go through a Sketch, which draws
 * antialiased shapes into an image with an alpha channel. Both keep the pen and brush last set, so
 * the order of the calls decides each shape's outline, fill and what covers what. Both hand out
 * their picture through Finish, which must come after the last drawing call.
 */
#include "dvPictures.h"

#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// A transparent canvas to draw on; the mask colour is never used by a drawing.
const wxColour kMaskColour(255, 0, 255);

// A 24-bit bitmap with no alpha channel, so a pixel is either opaque or, where the mask colour
// remains, transparent. Drawing coordinates are plain pixels and do not scale with the size passed
// in.
struct Canvas
{
    explicit Canvas(int size) : bitmap(size, size, 24), dc(bitmap)
    {
        // Clear fills with the background brush, so this has to be set first; whatever no shape
        // covers later keeps the mask colour.
        dc.SetBackground(wxBrush(kMaskColour));
        dc.Clear();
    }
    wxBitmap Finish()
    {
        // The bitmap must leave the device context before it is read for the mask or handed out,
        // because a bitmap selected into a wxMemoryDC may not be used elsewhere.
        dc.SelectObject(wxNullBitmap);
        // The bitmap takes ownership of the new mask, so it is not deleted here.
        bitmap.SetMask(new wxMask(bitmap, kMaskColour));
        return bitmap;
    }
    // The pen stays set until the next change, and the helpers below leave their own pen and brush
    // behind. A drawing that goes on after a helper has to set its colours again.
    void Pen(const wxColour& c, int width = 1) { dc.SetPen(wxPen(c, width)); }
    void Brush(const wxColour& c) { dc.SetBrush(wxBrush(c)); }
    // Outlines with the current pen and fills with the current brush. The last point joins the
    // first by itself, so callers do not repeat it.
    void Poly(std::initializer_list<wxPoint> pts)
    {
        std::vector<wxPoint> v(pts);
        dc.DrawPolygon(static_cast<int>(v.size()), v.data());
    }
    // Must stay declared before dc: members are built in this order, and dc selects the bitmap in
    // the constructor.
    wxBitmap bitmap;
    wxMemoryDC dc;
};

// None of these equals the mask colour. A colour added here or inside a drawing must not either,
// or its pixels would come out transparent.
const wxColour kGreen(0, 160, 0), kRed(200, 0, 0), kBlue(30, 80, 200), kOrange(240, 140, 0),
    kGrey(110, 110, 110), kYellow(240, 210, 40), kWhite(255, 255, 255), kBlack(0, 0, 0);

// The arms reach r pixels from the centre (x, y). Only the pen is changed; the brush stays as the
// caller had it.
void Plus(Canvas& c, int x, int y, int r, const wxColour& colour)
{
    c.Pen(colour, 3);
    c.dc.DrawLine(x - r, y, x + r, y);
    c.dc.DrawLine(x, y - r, x, y + r);
}

void Cross(Canvas& c, int x, int y, int r, const wxColour& colour)
{
    c.Pen(colour, 4);
    c.dc.DrawLine(x - r, y - r, x + r, y + r);
    c.dc.DrawLine(x - r, y + r, x + r, y - r);
}

// Filled, so it hides what lies under it: a mark on the page has to be drawn after it, and of two
// overlapping pages the later one is in front.
void Page(Canvas& c, int x, int y, int w, int h)
{
    c.Pen(kGrey);
    c.Brush(kWhite);
    c.dc.DrawRectangle(x, y, w, h);
}

// Front face, then top, then right side, all in one colour and told apart by the black outline.
// The depth is s / 3 in whole pixels and adds to both width and height: with x = 4, y = 6 and s =
// 16 the depth is 5, the front starts at (4, 11), and the cube spans 4 to 25 across and 6 to 27
// down.
void Cube(Canvas& c, int x, int y, int s, const wxColour& colour)
{
    c.Pen(kBlack);
    c.Brush(colour);
    c.dc.DrawRectangle(x, y + s / 3, s, s);
    c.Poly({{x, y + s / 3}, {x + s / 3, y}, {x + s + s / 3, y}, {x + s, y + s / 3}});
    c.Poly({{x + s, y + s / 3}, {x + s + s / 3, y}, {x + s + s / 3, y + s}, {x + s, y + s + s / 3}});
}

// A grey body with an arrow pointing down at it. The tip at y = 17 ends just above the body's top
// at y = 18, and only the arrow's colour differs between callers.
void Drive(Canvas& c, const wxColour& arrow)
{
    c.Pen(kBlack);
    c.Brush(kGrey);
    c.dc.DrawRoundedRectangle(3, 18, 26, 11, 2);
    c.Pen(arrow);
    c.Brush(arrow);
    c.Poly({{12, 2}, {20, 2}, {20, 9}, {25, 9}, {16, 17}, {7, 9}, {12, 9}});
}

// The upright edge is at x0 and the tip at x1, so the triangle points right when x1 is the larger.
// The height is fixed at rows 6 to 26, around the middle row 16.
void PlayTriangle(Canvas& c, int x0, int x1, const wxColour& colour)
{
    c.Pen(colour);
    c.Brush(colour);
    c.Poly({{x0, 6}, {x1, 16}, {x0, 26}});
}

} // namespace

// Each call draws on a fresh canvas, so no pen or brush carries over from one picture to the next.
// A value without a case leaves the canvas untouched and gives a wholly transparent picture.
wxBitmap MakeToolPicture(ToolPicture picture)
{
    Canvas c(kToolPictureSize);
    switch (picture)
    {
    case ToolPicture::Folder:
        c.Pen(kBlack);
        c.Brush(kYellow);
        c.Poly({{2, 8}, {12, 8}, {15, 11}, {29, 11}, {29, 27}, {2, 27}});
        break;
    case ToolPicture::NewPage:
        Page(c, 6, 3, 18, 25);
        Plus(c, 22, 22, 6, kGreen);
        break;
    case ToolPicture::SaveGreen:
        Drive(c, kGreen);
        break;
    case ToolPicture::SaveRed:
        Drive(c, kRed);
        break;
    case ToolPicture::ClosePage:
        Page(c, 6, 3, 18, 25);
        Cross(c, 20, 20, 6, kRed);
        break;
    case ToolPicture::Info:
        c.Pen(kBlue);
        c.Brush(kBlue);
        c.dc.DrawCircle(16, 16, 13);
        // White shapes on the blue disc make the letter i; the pen turns white too, or they would
        // keep a blue edge.
        c.Brush(kWhite);
        c.Pen(kWhite);
        c.dc.DrawRectangle(14, 13, 5, 12);
        c.dc.DrawCircle(16, 9, 2);
        break;
    case ToolPicture::Quit:
    case ToolPicture::ExitFullScreen:
        c.Pen(kBlack);
        c.Brush(wxColour(150, 90, 40));
        c.dc.DrawRectangle(4, 3, 14, 26);
        c.Pen(kRed);
        c.Brush(kRed);
        // Both pictures share the door and the red arrow's colours. For Quit the arrow's tip is at
        // x = 31, pointing away from the door; for ExitFullScreen it is at x = 18, pointing back
        // at it.
        if (picture == ToolPicture::Quit)
            c.Poly({{18, 13}, {24, 13}, {24, 8}, {31, 16}, {24, 24}, {24, 19}, {18, 19}});
        else
            c.Poly({{31, 13}, {25, 13}, {25, 8}, {18, 16}, {25, 24}, {25, 19}, {31, 19}});
        break;
    case ToolPicture::Copy:
        Page(c, 3, 3, 16, 20);
        Page(c, 12, 9, 16, 20);
        break;
    case ToolPicture::Paste:
        c.Pen(kBlack);
        c.Brush(wxColour(160, 110, 60));
        c.dc.DrawRectangle(4, 4, 22, 26);
        Page(c, 10, 10, 18, 20);
        break;
    case ToolPicture::Duplicate:
        Plus(c, 16, 16, 11, kBlue);
        break;
    case ToolPicture::Cut:
        Page(c, 4, 3, 20, 26);
        c.Pen(kBlack, 2);
        c.dc.DrawLine(10, 6, 22, 22);
        c.dc.DrawLine(22, 6, 10, 22);
        c.Brush(kRed);
        c.dc.DrawCircle(9, 25, 3);
        c.dc.DrawCircle(23, 25, 3);
        break;
    case ToolPicture::Delete:
        Cross(c, 16, 16, 11, kRed);
        break;
    case ToolPicture::EditMode:
        c.Pen(kBlack);
        c.Brush(kBlue);
        c.Poly({{16, 2}, {21, 8}, {11, 8}});
        c.Poly({{16, 30}, {21, 24}, {11, 24}});
        c.Poly({{2, 16}, {8, 11}, {8, 21}});
        c.Poly({{30, 16}, {24, 11}, {24, 21}});
        c.dc.DrawRectangle(14, 8, 4, 16);
        c.dc.DrawRectangle(8, 14, 16, 4);
        break;
    case ToolPicture::Undo:
        c.Pen(kBlue, 4);
        // Angles are in degrees, counter-clockwise from three o'clock. The arc runs from the
        // bottom (-90) over the right side and the top to the left (180), three quarters of the
        // ellipse, and the arrow head goes on at its left end.
        c.dc.DrawEllipticArc(6, 8, 22, 18, -90, 180);
        c.Brush(kBlue);
        c.Pen(kBlue);
        c.Poly({{4, 9}, {13, 3}, {13, 15}});
        break;
    case ToolPicture::FullScreen:
        c.Pen(kBlack);
        c.Brush(kGrey);
        c.dc.DrawRectangle(4, 6, 24, 18);
        c.Brush(wxColour(180, 220, 255));
        c.dc.DrawRectangle(6, 8, 20, 14);
        // Four short diagonals run from the picture's corners to the screen, drawn last so that
        // they lie over its frame.
        c.Pen(kBlack, 2);
        c.dc.DrawLine(1, 1, 7, 7);
        c.dc.DrawLine(31, 1, 25, 7);
        c.dc.DrawLine(1, 31, 7, 25);
        c.dc.DrawLine(31, 31, 25, 25);
        break;
    case ToolPicture::AddView:
        c.Pen(kBlack);
        c.Brush(wxColour(180, 220, 255));
        c.dc.DrawRectangle(2, 4, 12, 12);
        c.dc.DrawRectangle(16, 4, 12, 12);
        c.dc.DrawRectangle(2, 18, 12, 12);
        Plus(c, 22, 24, 6, kGreen);
        break;
    case ToolPicture::AddGeometry:
        c.Pen(kBlack);
        c.Brush(kOrange);
        c.Poly({{2, 30}, {16, 12}, {30, 30}});
        c.Brush(kBlue);
        c.dc.DrawRectangle(9, 3, 14, 12);
        break;
    case ToolPicture::AddObject:
        Cube(c, 1, 14, 10, kRed);
        Cube(c, 15, 14, 10, kGreen);
        Cube(c, 8, 1, 10, kBlue);
        break;
    case ToolPicture::AddLast:
        c.Pen(kBlack);
        c.Brush(kOrange);
        c.Poly({{16, 2}, {20, 12}, {30, 12}, {22, 19}, {25, 30}, {16, 23}, {7, 30}, {10, 19},
                {2, 12}, {12, 12}});
        break;
    case ToolPicture::AddCoord:
        Cube(c, 3, 8, 16, kGreen);
        c.Pen(kBlack, 2);
        c.dc.DrawEllipticArc(16, 2, 14, 14, 0, 180);
        break;
    case ToolPicture::AddGroup:
        c.Pen(kBlack);
        c.Brush(kYellow);
        c.dc.DrawRectangle(3, 3, 18, 18);
        c.dc.DrawRectangle(11, 11, 18, 18);
        break;
    case ToolPicture::AddJoint:
        c.Pen(kBlue);
        c.Brush(kBlue);
        c.dc.DrawCircle(16, 16, 8);
        // Set on the device context directly, since the canvas's own Pen makes solid lines only.
        c.dc.SetPen(wxPen(kBlack, 2, wxPENSTYLE_SHORT_DASH));
        c.dc.DrawLine(1, 31, 31, 1);
        break;
    case ToolPicture::AddConstraint:
        c.Pen(kBlack);
        c.Brush(kGrey);
        // Eight small circles, one each 45 degrees on a radius of 11, become the teeth. The cast
        // cuts towards zero, which keeps them symmetric: 11 * cos(45 degrees) = 7.78 gives 7, and
        // -7.78 gives -7, so the centres lie at 23 and 9 around 16.
        for (int i = 0; i < 8; ++i)
        {
            const double a = i * M_PI / 4;
            c.dc.DrawCircle(16 + static_cast<int>(11 * std::cos(a)),
                            16 + static_cast<int>(11 * std::sin(a)), 3);
        }
        // Drawn after the teeth so that it hides their inner parts and only the bumps on the rim
        // show.
        c.dc.DrawCircle(16, 16, 10);
        c.Brush(kGreen);
        c.dc.DrawCircle(16, 16, 4);
        break;
    case ToolPicture::IkNode:
        c.Pen(kBlack, 2);
        c.dc.DrawLine(16, 3, 6, 28);
        c.dc.DrawLine(16, 3, 24, 28);
        c.Brush(kGrey);
        c.dc.DrawCircle(16, 4, 3);
        Plus(c, 24, 24, 6, kGreen);
        break;
    // A board of 4 x 4 squares, 7 pixels each, from 2 to 30. Squares with an even x + y are red,
    // starting at the top left, and the pen takes the fill's colour so that no outline shows
    // between them.
    case ToolPicture::CheckScript:
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                const wxColour& colour = (x + y) % 2 ? kWhite : kRed;
                c.Pen(colour);
                c.Brush(colour);
                c.dc.DrawRectangle(2 + 7 * x, 2 + 7 * y, 7, 7);
            }
        break;
    case ToolPicture::GotoTime:
        c.Pen(kBlack);
        c.Brush(wxColour(120, 80, 50));
        c.dc.DrawEllipse(4, 14, 8, 14);
        c.dc.DrawEllipse(18, 3, 8, 14);
        break;
    case ToolPicture::Play:
        PlayTriangle(c, 9, 26, kGreen);
        break;
    case ToolPicture::Running:
        c.Pen(kRed);
        c.Brush(kRed);
        c.dc.DrawRectangle(8, 6, 6, 20);
        c.dc.DrawRectangle(18, 6, 6, 20);
        break;
    case ToolPicture::NextFrame:
        // The first triangle's tip and the second one's upright edge both lie at x = 16, so the
        // two touch.
        PlayTriangle(c, 4, 16, kBlue);
        PlayTriangle(c, 16, 28, kBlue);
        break;
    case ToolPicture::PreviousFrame:
        c.Pen(kBlue);
        c.Brush(kBlue);
        c.Poly({{16, 6}, {4, 16}, {16, 26}});
        c.Poly({{28, 6}, {16, 16}, {28, 26}});
        break;
    case ToolPicture::FirstFrame:
        c.Pen(kBlue);
        c.Brush(kBlue);
        c.dc.DrawRectangle(5, 6, 4, 20);
        c.Poly({{26, 6}, {10, 16}, {26, 26}});
        break;
    // The mirror image of FirstFrame about x = 16: its tip at 10 becomes 22 and its back edge at
    // 26 becomes 6.
    case ToolPicture::LastFrame:
        c.Pen(kBlue);
        c.Brush(kBlue);
        c.dc.DrawRectangle(23, 6, 4, 20);
        c.Poly({{6, 6}, {22, 16}, {6, 26}});
        break;
    case ToolPicture::Reset:
        c.Pen(kRed);
        c.Brush(kRed);
        c.dc.DrawCircle(16, 16, 13);
        Cross(c, 16, 16, 6, kWhite);
        break;
    }
    return c.Finish();
}

namespace {

// The tree pictures are drawn antialiased on a transparent 32 x 32 image and scaled
// down to the tree's 16 x 16, so each keeps a clear dark outline and one main colour.
constexpr int kTreeSourceSize = 32;

// Draws on a wxImage through a graphics context, with real transparency, so any colour may be
// used. If no context can be created, gc stays null, the helpers do nothing and Finish returns a
// transparent picture.
struct Sketch
{
    Sketch() : image(kTreeSourceSize, kTreeSourceSize)
    {
        // The alpha channel has to exist before the context is created, as the context takes its
        // transparency from the image. InitAlpha makes an opaque channel, so it is then cleared to
        // 0.
        image.InitAlpha();
        std::fill(image.GetAlpha(), image.GetAlpha() + kTreeSourceSize * kTreeSourceSize, 0);
        std::fill(image.GetData(), image.GetData() + kTreeSourceSize * kTreeSourceSize * 3, 0);
        gc = wxGraphicsContext::Create(image);
        if (gc)
            gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
        Outline();
    }
    // Ends the drawing: gc is null afterwards, so later drawing calls have no effect. It is also
    // the one place that frees the context, so every sketch has to be finished.
    wxBitmap Finish()
    {
        // Must come before the bitmap is made, or the image would still be empty.
        delete gc;  // writes the drawing into the image
        gc = nullptr;
        return wxBitmap(image, 32);
    }
    // The dark edge most shapes carry, and the pen a new sketch starts with. Call it again after
    // Pen or NoPen to get the edge back.
    void Outline(double width = 1.6) { Pen(wxColour(30, 30, 30), width); }
    void Pen(const wxColour& c, double width) { if (gc) gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(c).Width(width))); }
    void NoPen() { if (gc) gc->SetPen(*wxTRANSPARENT_PEN); }
    void Fill(const wxColour& c) { if (gc) gc->SetBrush(wxBrush(c)); }
    // The gradient runs from a at (x0, y0) to b at (x1, y1) in picture coordinates, not relative
    // to the shape, so the two points should span the shape it will fill.
    void Shade(double x0, double y0, double x1, double y1, const wxColour& a, const wxColour& b)
    {
        if (gc)
            gc->SetBrush(gc->CreateLinearGradientBrush(x0, y0, x1, y1, a, b));
    }
    // A shaded ball. The light colour sits a third of the radius up and left of the centre and
    // darkens towards the rim; for centre 16 and radius 13 that is about (11.7, 11.7). The
    // gradient stays as the brush afterwards.
    void Round(double cx, double cy, double r, const wxColour& light, const wxColour& dark)
    {
        if (!gc)
            return;
        gc->SetBrush(gc->CreateRadialGradientBrush(cx - r / 3, cy - r / 3, cx, cy, r, light, dark));
        gc->DrawEllipse(cx - r, cy - r, 2 * r, 2 * r);
    }
    void Rect(double x, double y, double w, double h) { if (gc) gc->DrawRectangle(x, y, w, h); }
    void RoundRect(double x, double y, double w, double h, double r)
    {
        if (gc)
            gc->DrawRoundedRectangle(x, y, w, h, r);
    }
    void Ellipse(double x, double y, double w, double h) { if (gc) gc->DrawEllipse(x, y, w, h); }
    void Line(double x0, double y0, double x1, double y1) { if (gc) gc->StrokeLine(x0, y0, x1, y1); }
    // Closed, the points make a filled and outlined shape. With close false they make an open line
    // that is only stroked, so the brush does not matter.
    void Poly(std::initializer_list<wxPoint2DDouble> pts, bool close = true)
    {
        if (!gc)
            return;
        wxGraphicsPath path = gc->CreatePath();
        bool first = true;
        for (const wxPoint2DDouble& p : pts)
        {
            // A path needs a starting point before lines can be added to it.
            if (first)
                path.MoveToPoint(p);
            else
                path.AddLineToPoint(p);
            first = false;
        }
        if (close)
        {
            path.CloseSubpath();
            gc->DrawPath(path);
        }
        else
            gc->StrokePath(path);
    }
    // Centres the text on the whole picture by its measured size, so the place follows whatever
    // font the system supplies. Text wider than the picture gets a negative start and is cut
    // equally on both sides.
    void Text(const wxString& text, double size, const wxColour& colour)
    {
        if (!gc)
            return;
        gc->SetFont(wxFont(wxFontInfo(size).Bold().Family(wxFONTFAMILY_SWISS)), colour);
        double w = 0, h = 0;
        gc->GetTextExtent(text, &w, &h);
        gc->DrawText(text, (kTreeSourceSize - w) / 2, (kTreeSourceSize - h) / 2);
    }
    // An upright cube seen from above and the right: front, top and side faces.
    void Cube(double x, double y, double s, const wxColour& c)
    {
        // The depth adds to width and height, so the cube takes up 1.4 times s: at 3 with s = 19
        // the depth is 7.6 and it ends at 29.6, inside the 32.
        const double d = s / 2.5;
        Fill(c);
        Rect(x, y + d, s, s);
        // ChangeLightness keeps the colour at 100; above that it gets lighter, below it darker.
        // The top therefore looks lit and the side in shadow.
        Fill(c.ChangeLightness(135));
        Poly({{x, y + d}, {x + d, y}, {x + s + d, y}, {x + s, y + d}});
        Fill(c.ChangeLightness(70));
        Poly({{x + s, y + d}, {x + s + d, y}, {x + s + d, y + s}, {x + s, y + s + d}});
    }
    wxImage image;
    // Owned by the sketch from the constructor until Finish.
    wxGraphicsContext* gc = nullptr;
};

const wxColour kTreeOrange(245, 130, 20), kTreeBlue(40, 90, 220), kTreeGreen(30, 170, 40),
    kTreeRed(215, 25, 25), kTreeGrey(150, 150, 150), kTreeYellow(250, 210, 30),
    kTreeMagenta(220, 30, 220), kTreeWhite(250, 250, 250), kTreeDark(40, 40, 40);

// The index picks the picture, so the numbers are fixed for the callers: a new picture belongs at
// the end, not in between. An index outside 0 to 28 draws nothing.
void DrawTreePicture(Sketch& k, int index)
{
    switch (index)
    {
    case 0:  // traffic cone: the model
        k.Fill(kTreeOrange);
        k.Poly({{16, 2}, {25, 26}, {7, 26}});
        k.NoPen();
        k.Fill(kTreeWhite);
        // The stripes end 0.2 inside the cone's sides so that they do not paint over the whole
        // outline. At y = 10 the cone reaches from 13 to 19, and the stripe from 13.2 to 18.8.
        k.Poly({{13.2, 10}, {18.8, 10}, {20.3, 14}, {11.7, 14}});
        k.Poly({{10.2, 18}, {21.8, 18}, {23.3, 22}, {8.7, 22}});
        k.Outline();
        k.Fill(kTreeOrange);
        k.Rect(3, 26, 26, 4);
        break;
    case 1:  // articulated arm: a base, two links and their joints
        k.Fill(kTreeGrey);
        k.Rect(3, 25, 14, 5);
        k.Pen(kTreeBlue, 5);
        k.Line(10, 24, 10, 12);
        k.Pen(kTreeOrange, 5);
        k.Line(10, 12, 25, 6);
        k.Outline();
        k.Fill(kTreeRed);
        k.Ellipse(6.5, 8.5, 7, 7);
        k.Fill(kTreeGreen);
        k.Ellipse(22, 3, 7, 7);
        break;
    case 2:  // three cubes
        k.Cube(2, 14, 11, kTreeRed);
        k.Cube(16, 14, 11, kTreeGreen);
        k.Cube(9, 2, 11, kTreeBlue);
        break;
    case 3:  // cube
        k.Cube(3, 3, 19, kTreeOrange);
        break;
    case 4:  // box: a flat slab
        k.Fill(kTreeBlue);
        k.Rect(1, 15, 24, 9);
        k.Fill(kTreeBlue.ChangeLightness(140));
        k.Poly({{1, 15}, {7, 9}, {31, 9}, {25, 15}});
        k.Fill(kTreeBlue.ChangeLightness(70));
        k.Poly({{25, 15}, {31, 9}, {31, 18}, {25, 24}});
        break;
    case 5:  // cylinder
        k.Shade(6, 0, 26, 0, kTreeBlue.ChangeLightness(150), kTreeBlue.ChangeLightness(70));
        k.Rect(6, 6, 20, 20);
        k.Ellipse(6, 21, 20, 8);
        // The bottom ellipse has drawn its back edge across the body. This patch without an
        // outline, in the same gradient, covers that upper arc and leaves only the front curve
        // visible.
        k.NoPen();
        k.Rect(7, 20, 18, 5);
        k.Outline();
        k.Fill(kTreeBlue.ChangeLightness(140));
        k.Ellipse(6, 2, 20, 8);
        break;
    case 6:  // sphere
        k.Round(16, 16, 13, kTreeGreen.ChangeLightness(170), kTreeGreen.ChangeLightness(75));
        break;
    case 7:  // ellipsoid
        k.Fill(kTreeGrey);
        // Round draws circles only, so the same kind of gradient is set by hand for this wider
        // ellipse. Its radius of 15 is half the ellipse's width.
        if (k.gc)
            k.gc->SetBrush(k.gc->CreateRadialGradientBrush(11, 11, 16, 16, 15, kTreeGrey.ChangeLightness(150),
                                                           kTreeGrey.ChangeLightness(70)));
        k.Ellipse(1, 8, 30, 16);
        break;
    case 8:  // capsule: a cylinder with round ends, upright
        k.Shade(9, 0, 23, 0, kTreeBlue.ChangeLightness(150), kTreeBlue.ChangeLightness(70));
        // The corner radius of 7 is half the width of 14, which makes both ends half circles.
        k.RoundRect(9, 1, 14, 30, 7);
        break;
    case 9:  // convex shape: a magenta cube
        k.Cube(3, 3, 19, kTreeMagenta);
        break;
    case 10:  // pin: round head, needle
        k.Pen(kTreeDark, 2.5);
        // The needle starts inside the head, which is drawn later and covers the join.
        k.Line(16, 16, 16, 31);
        k.Outline();
        k.Round(16, 10, 8, kTreeRed.ChangeLightness(160), kTreeRed.ChangeLightness(80));
        break;
    case 11:  // cog wheel
    {
        k.Fill(kTreeGrey);
        if (k.gc)
        {
            wxGraphicsPath path = k.gc->CreatePath();
            constexpr int teeth = 8;
            // Sixteen sectors of 22.5 degrees alternate between radius 14.5 (a tooth) and 10.5 (a
            // gap). Sector 0 runs from -11.25 to 11.25 degrees and sector 1 goes on from there, so
            // the sides of the teeth point straight at the centre.
            for (int i = 0; i < teeth * 2; ++i)
            {
                const double a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
                const double r = (i % 2) ? 10.5 : 14.5;
                if (i == 0)
                    path.MoveToPoint(16 + r * std::cos(a0), 16 + r * std::sin(a0));
                else
                    path.AddLineToPoint(16 + r * std::cos(a0), 16 + r * std::sin(a0));
                path.AddLineToPoint(16 + r * std::cos(a1), 16 + r * std::sin(a1));
            }
            path.CloseSubpath();
            path.AddCircle(16, 16, 4.5);
            // By the odd-even rule the area inside both the rim and the inner circle is left
            // unfilled, which makes the hole in the wheel.
            k.gc->DrawPath(path, wxODDEVEN_RULE);
        }
        break;
    }
    case 12:  // meter dial with a needle
        k.Fill(kTreeYellow);
        k.Ellipse(2, 4, 28, 28);
        k.Fill(kTreeWhite);
        k.Ellipse(7, 9, 18, 18);
        k.Pen(kTreeRed, 2.5);
        k.Line(16, 18, 23, 10);
        k.Fill(kTreeDark);
        k.Outline();
        // The hub is centred on (16, 18), where the needle starts, and covers its end.
        k.Ellipse(14, 16, 4, 4);
        break;
    case 13:  // PID
        k.Text("PID", 12, kTreeRed);
        break;
    case 14:  // rod
        // The wide dark line lies under a narrower blue one, which leaves a dark border of 1.5 on
        // each side.
        k.Pen(kTreeDark, 8);
        k.Line(6, 26, 26, 6);
        k.Pen(kTreeBlue, 5);
        k.Line(6, 26, 26, 6);
        break;
    case 15:  // curve through a point
        k.Pen(kTreeBlue, 2.5);
        if (k.gc)
        {
            wxGraphicsPath path = k.gc->CreatePath();
            path.MoveToPoint(2, 28);
            // The curve's midpoint works out to (15.25, 16), so the red dot centred on (16, 16)
            // sits on it.
            path.AddCurveToPoint(8, 2, 22, 30, 30, 4);
            k.gc->StrokePath(path);
        }
        k.Outline();
        k.Fill(kTreeRed);
        k.Ellipse(12, 12, 8, 8);
        break;
    case 16:  // dark grid
        k.Fill(wxColour(70, 70, 70));
        k.Rect(2, 2, 28, 28);
        k.Pen(wxColour(200, 200, 200), 1.2);
        // Lines at 9, 16 and 23 cut the 28-wide square into four cells of 7 each way.
        for (int i = 1; i < 4; ++i)
        {
            k.Line(2 + 7 * i, 3, 2 + 7 * i, 29);
            k.Line(3, 2 + 7 * i, 29, 2 + 7 * i);
        }
        break;
    case 17:  // graph: axes and two curves
        k.Fill(kTreeWhite);
        k.Rect(2, 2, 28, 28);
        k.Pen(kTreeDark, 2);
        k.Line(6, 5, 6, 26);
        k.Line(6, 26, 28, 26);
        k.Pen(kTreeRed, 2.2);
        k.Poly({{7, 22}, {12, 10}, {17, 18}, {22, 7}, {27, 12}}, false);
        k.Pen(kTreeBlue, 2.2);
        k.Poly({{7, 14}, {12, 20}, {17, 15}, {22, 22}, {27, 19}}, false);
        break;
    case 18:  // spreadsheet page: a header row and cells
        k.Fill(kTreeWhite);
        k.Rect(2, 3, 28, 26);
        k.NoPen();
        k.Fill(kTreeGreen);
        // The header fills the page from y = 4 to 10, where the first row line is then drawn.
        k.Rect(3, 4, 26, 6);
        k.Pen(kTreeGrey.ChangeLightness(70), 1.2);
        for (int y : {10, 16, 22})
            k.Line(3, y, 29, y);
        for (int x : {11, 20})
            k.Line(x, 4, x, 28);
        break;
    case 19:  // slider: a bar and its knob
        k.Fill(kTreeGrey);
        k.RoundRect(2, 13, 28, 6, 3);
        k.Fill(kTreeBlue);
        k.RoundRect(16, 5, 8, 22, 2);
        break;
    case 20:  // toggle switch, on
        k.Fill(kTreeGreen);
        k.RoundRect(2, 8, 28, 16, 8);
        k.Fill(kTreeWhite);
        // The knob keeps a gap of 2 to the track above, below and at the right end.
        k.Ellipse(16, 10, 12, 12);
        break;
    case 21:  // pile of white cubes
        k.Cube(1, 17, 9, kTreeWhite);
        k.Cube(11, 17, 9, kTreeWhite);
        k.Cube(6, 7, 9, kTreeWhite);
        k.Cube(19, 20, 6, kTreeWhite);
        break;
    case 22:  // film camera: two reels, a body and a lens
        k.Fill(kTreeDark.ChangeLightness(150));
        k.Ellipse(3, 2, 11, 11);
        k.Ellipse(14, 1, 12, 12);
        k.Fill(kTreeDark);
        k.RoundRect(2, 13, 21, 14, 2);
        k.Fill(kTreeGrey);
        k.Poly({{23, 17}, {30, 13}, {30, 27}, {23, 23}});
        break;
    case 23:  // light bulb
        k.Round(16, 12, 10, wxColour(255, 250, 200), kTreeYellow);
        k.Fill(kTreeGrey);
        k.Rect(11, 21, 10, 8);
        k.Pen(kTreeDark, 1.2);
        k.Line(11, 24, 21, 24);
        k.Line(11, 27, 21, 27);
        break;
    case 24:  // globe
        k.Round(16, 16, 13, kTreeGreen.ChangeLightness(160), kTreeGreen.ChangeLightness(80));
        k.Pen(wxColour(20, 90, 30), 1.3);
        // Without a transparent brush the meridian's ellipse would be filled and hide the ball's
        // shading.
        if (k.gc)
            k.gc->SetBrush(*wxTRANSPARENT_BRUSH);
        k.Ellipse(10, 3, 12, 26);
        k.Line(3, 16, 29, 16);
        k.Line(16, 3, 16, 29);
        break;
    case 25:  // text box "T" with a green plus
        k.Fill(kTreeWhite);
        k.Rect(2, 2, 22, 22);
        if (k.gc)
        {
            k.gc->SetFont(wxFont(wxFontInfo(14).Bold().Family(wxFONTFAMILY_SWISS)), kTreeDark);
            // Placed by hand, because Text would centre the letter on the whole picture and not on
            // the box.
            k.gc->DrawText("T", 7, 2);
        }
        k.NoPen();
        k.Fill(kTreeGreen);
        k.Rect(19, 24, 12, 4);
        k.Rect(23, 20, 4, 12);
        break;
    case 26:  // IK
        k.Text("IK", 14, kTreeBlue);
        break;
    case 27:  // two-digit counter display
        k.Fill(kTreeDark);
        k.RoundRect(1, 6, 30, 20, 3);
        if (k.gc)
        {
            // Drawn directly since this needs a fixed-width font, which Text does not offer; the
            // centring is the same.
            k.gc->SetFont(wxFont(wxFontInfo(13).Bold().Family(wxFONTFAMILY_TELETYPE)),
                          wxColour(60, 255, 60));
            double w = 0, h = 0;
            k.gc->GetTextExtent("42", &w, &h);
            k.gc->DrawText("42", (32 - w) / 2, 16 - h / 2);
        }
        break;
    case 28:  // text page
        k.Fill(kTreeWhite);
        k.Poly({{5, 2}, {21, 2}, {27, 8}, {27, 30}, {5, 30}});
        k.Pen(kTreeGrey.ChangeLightness(60), 1.5);
        for (int y = 11; y <= 26; y += 5)
            k.Line(9, y, 23, y);
        break;
    default:
        break;
    }
}

} // namespace

// Returns the picture at its full 32 x 32 size; scaling it down is left to the caller. An unknown
// index gives a transparent picture.
wxBitmap MakeTreeSourcePicture(int index)
{
    Sketch sketch;
    DrawTreePicture(sketch, index);
    return sketch.Finish();
}

// Returns a square icon of the given size. A picture that already fits is copied as it is; any
// other is resampled to size x size without keeping its proportions, so it should be square to
// begin with. The picture passed in is not changed.
wxIcon MakeScaledIcon(const wxBitmap& picture, int size)
{
    wxIcon icon;
    icon.CopyFromBitmap(picture);
    wxImage image = picture.ConvertToImage();
    if (image.GetWidth() != size || image.GetHeight() != size)
    {
        image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
        icon.CopyFromBitmap(wxBitmap(image));
    }
    return icon;
}

// The canvas is already 32 wide and high, so the picture passes through without resampling.
wxIcon MakeProgramIcon()
{
    Canvas c(32);
    Cube(c, 4, 6, 16, kOrange);
    return MakeScaledIcon(c.Finish(), 32);
}

// An opaque picture of fixed size, so it needs no mask and draws on a device context directly
// instead of a Canvas.
wxBitmap MakeAboutPicture()
{
    wxBitmap bitmap(400, 278, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxColour(30, 40, 70)));
    dc.Clear();
    dc.SetPen(wxPen(kBlack));
    dc.SetBrush(wxBrush(kOrange));
    dc.DrawRectangle(60, 120, 90, 90);
    dc.SetBrush(wxBrush(kBlue));
    dc.DrawCircle(250, 165, 45);
    dc.SetPen(wxPen(kWhite, 4));
    // Joins the two bodies at mid-height: from the square's right side at 60 + 90 = 150 to the
    // circle's left side at 250 - 45 = 205.
    dc.DrawLine(150, 165, 205, 165);
    dc.SetTextForeground(kWhite);
    dc.SetFont(wxFont(wxFontInfo(36).Bold()));
    dc.DrawText("Dravix", 120, 30);
    // Releases the bitmap from the device context before it is handed to the caller.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}
