#include "dvPictures.h"

#include <wx/dcmemory.h>
#include <wx/image.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// A transparent canvas to draw on; the mask colour is never used by a drawing.
const wxColour kMaskColour(255, 0, 255);

struct Canvas
{
    explicit Canvas(int size) : bitmap(size, size, 24), dc(bitmap)
    {
        dc.SetBackground(wxBrush(kMaskColour));
        dc.Clear();
    }
    wxBitmap Finish()
    {
        dc.SelectObject(wxNullBitmap);
        bitmap.SetMask(new wxMask(bitmap, kMaskColour));
        return bitmap;
    }
    void Pen(const wxColour& c, int width = 1) { dc.SetPen(wxPen(c, width)); }
    void Brush(const wxColour& c) { dc.SetBrush(wxBrush(c)); }
    void Poly(std::initializer_list<wxPoint> pts)
    {
        std::vector<wxPoint> v(pts);
        dc.DrawPolygon(static_cast<int>(v.size()), v.data());
    }
    wxBitmap bitmap;
    wxMemoryDC dc;
};

const wxColour kGreen(0, 160, 0), kRed(200, 0, 0), kBlue(30, 80, 200), kOrange(240, 140, 0),
    kGrey(110, 110, 110), kYellow(240, 210, 40), kWhite(255, 255, 255), kBlack(0, 0, 0);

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

void Page(Canvas& c, int x, int y, int w, int h)
{
    c.Pen(kGrey);
    c.Brush(kWhite);
    c.dc.DrawRectangle(x, y, w, h);
}

void Cube(Canvas& c, int x, int y, int s, const wxColour& colour)
{
    c.Pen(kBlack);
    c.Brush(colour);
    c.dc.DrawRectangle(x, y + s / 3, s, s);
    c.Poly({{x, y + s / 3}, {x + s / 3, y}, {x + s + s / 3, y}, {x + s, y + s / 3}});
    c.Poly({{x + s, y + s / 3}, {x + s + s / 3, y}, {x + s + s / 3, y + s}, {x + s, y + s + s / 3}});
}

void Drive(Canvas& c, const wxColour& arrow)
{
    c.Pen(kBlack);
    c.Brush(kGrey);
    c.dc.DrawRoundedRectangle(3, 18, 26, 11, 2);
    c.Pen(arrow);
    c.Brush(arrow);
    c.Poly({{12, 2}, {20, 2}, {20, 9}, {25, 9}, {16, 17}, {7, 9}, {12, 9}});
}

void PlayTriangle(Canvas& c, int x0, int x1, const wxColour& colour)
{
    c.Pen(colour);
    c.Brush(colour);
    c.Poly({{x0, 6}, {x1, 16}, {x0, 26}});
}

} // namespace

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
        c.dc.SetPen(wxPen(kBlack, 2, wxPENSTYLE_SHORT_DASH));
        c.dc.DrawLine(1, 31, 31, 1);
        break;
    case ToolPicture::AddConstraint:
        c.Pen(kBlack);
        c.Brush(kGrey);
        for (int i = 0; i < 8; ++i)
        {
            const double a = i * M_PI / 4;
            c.dc.DrawCircle(16 + static_cast<int>(11 * std::cos(a)),
                            16 + static_cast<int>(11 * std::sin(a)), 3);
        }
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

wxBitmap MakeTreeSourcePicture(int index)
{
    static const wxColour colours[] = {
        kOrange, wxColour(200, 100, 200), kGreen, kOrange, kBlue, kBlue, kGreen, kGrey,
        kBlue, wxColour(220, 0, 220), kRed, kGrey, kYellow, kRed, kBlue, kBlack,
        wxColour(50, 50, 50), kGreen, kWhite, kGrey, kGrey, kWhite, kBlack, kYellow,
        kGreen, kGreen, kBlue, kBlack, kWhite};
    Canvas c(20);
    const wxColour& colour = colours[(index >= 0 && index < kTreeImageCount) ? index : 0];
    c.Pen(kBlack);
    c.Brush(colour);
    switch (index % 4)
    {
    case 0: c.dc.DrawRectangle(3, 3, 14, 14); break;
    case 1: c.dc.DrawCircle(10, 10, 7); break;
    case 2: c.Poly({{10, 2}, {18, 17}, {2, 17}}); break;
    default: c.dc.DrawRoundedRectangle(2, 5, 16, 10, 3); break;
    }
    return c.Finish();
}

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

wxIcon MakeProgramIcon()
{
    Canvas c(32);
    Cube(c, 4, 6, 16, kOrange);
    return MakeScaledIcon(c.Finish(), 32);
}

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
    dc.DrawLine(150, 165, 205, 165);
    dc.SetTextForeground(kWhite);
    dc.SetFont(wxFont(wxFontInfo(36).Bold()));
    dc.DrawText("Dravix", 120, 30);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}
