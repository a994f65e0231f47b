// The model tree's 29 pictures at the tree's size: each one shows its subject in
// its colours and shape, on a transparent ground, and no two are alike.
#include "gui_fixture.h"

#include "dvPictures.h"

#include <wx/image.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The pixel coordinates and pixel counts in the tests below are fixed for this size, such as (15,
// 15) for the last corner, so a change here means choosing them again.
constexpr int kSize = 16;

// One tree picture turned into an image whose pixels can be read and counted. The tests build it
// by index and then only query it.
struct Picture
{
    explicit Picture(int index)
    {
        // The picture takes the icon route first, so that what is measured is the scaled result.
        // An icon gives no access to its pixels, hence the step through a bitmap to an image.
        const wxIcon icon = MakeScaledIcon(MakeTreeSourcePicture(index), kSize);
        wxBitmap bitmap;
        bitmap.CopyFromIcon(icon);
        image = bitmap.ConvertToImage();
    }
    bool Opaque(int x, int y) const
    {
        // Transparency may come as an alpha channel or as a mask. Alpha is asked first, and a
        // value of exactly 128 counts as clear. An image with neither is opaque everywhere.
        if (image.HasAlpha())
            return image.GetAlpha(x, y) > 128;
        return !image.HasMask() || !image.IsTransparent(x, y);
    }
    int OpaqueCount() const
    {
        int n = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                n += Opaque(x, y);
        return n;
    }
    // Opaque pixels near the colour (each channel within tol).
    int CountNear(const wxColour& c, int tol = 60) const
    {
        // Each channel is compared by itself. For kOrange (245, 130, 20) and the default 60, red
        // from 185 up, green from 70 to 190 and blue up to 80 count as near.
        int n = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (Opaque(x, y) && std::abs(image.GetRed(x, y) - c.Red()) <= tol &&
                    std::abs(image.GetGreen(x, y) - c.Green()) <= tol &&
                    std::abs(image.GetBlue(x, y) - c.Blue()) <= tol)
                    ++n;
        return n;
    }
    wxRect Bounds() const
    {
        // The limits start inside out, so the first opaque pixel sets all four. If none is found,
        // x1 stays -1 and the result is an empty rectangle. Columns 3 to 12 give a width of 10, as
        // both ends count.
        int x0 = kSize, y0 = kSize, x1 = -1, y1 = -1;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (Opaque(x, y))
                {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
        return x1 < 0 ? wxRect() : wxRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    }
    wxImage image;
};

const wxColour kOrange(245, 130, 20), kBlue(40, 90, 220), kGreen(30, 170, 40),
    kRed(215, 25, 25), kGrey(150, 150, 150), kYellow(250, 210, 30), kMagenta(220, 30, 220),
    kWhite(250, 250, 250);

} // namespace

using TreePictureTest = GuiTest;

TEST_F(TreePictureTest, EachPictureShowsItsSubject)
{
    // The main colour of each subject, and a least share of the picture it covers.
    const struct
    {
        int index;
        const char* subject;
        wxColour colour;
        int least;
    } subjects[] = {
        {0, "traffic cone", kOrange, 14}, {3, "orange cube", kOrange, 40},
        {4, "blue slab", kBlue, 25},      {5, "blue cylinder", kBlue, 40},
        {6, "green sphere", kGreen, 50},  {7, "grey ellipsoid", kGrey, 40},
        {8, "blue capsule", kBlue, 40},   {9, "magenta cube", kMagenta, 40},
        {10, "red pin", kRed, 14},        {11, "cog wheel", kGrey, 40},
        {12, "yellow dial", kYellow, 25}, {13, "letters PID", kRed, 8},
        {14, "blue rod", kBlue, 8},       {19, "slider", kBlue, 8},
        {20, "toggle switch", kGreen, 30}, {21, "white cubes", kWhite, 25},
        {23, "light bulb", kYellow, 25},  {24, "green globe", kGreen, 40},
        {26, "letters IK", kBlue, 8},     {28, "text page", kWhite, 60},
    };
    for (const auto& s : subjects)
    {
        const Picture p(s.index);
        EXPECT_GE(p.CountNear(s.colour), s.least) << s.index << " " << s.subject;
    }

    // Shapes: the sphere is round (corners clear, centre filled), the slab and the
    // ellipsoid lie flat, the capsule stands, the rod is a diagonal.
    const Picture sphere(6);
    EXPECT_FALSE(sphere.Opaque(0, 0) || sphere.Opaque(15, 0) || sphere.Opaque(0, 15) ||
                 sphere.Opaque(15, 15));
    EXPECT_TRUE(sphere.Opaque(8, 8) && sphere.Opaque(3, 8) && sphere.Opaque(8, 3));
    const wxRect ellipsoid = Picture(7).Bounds();
    // The division is in whole numbers: a height of 9 gives 27 / 2 = 13, so the width must be at
    // least 14.
    EXPECT_GT(ellipsoid.width, ellipsoid.height * 3 / 2);
    const wxRect slab = Picture(4).Bounds();
    EXPECT_GT(slab.width, slab.height);
    const wxRect capsule = Picture(8).Bounds();
    EXPECT_GT(capsule.height, capsule.width * 3 / 2);
    const Picture rod(14);
    // Rows count downwards, so (4, 11) is at the lower left and (11, 4) at the upper right. The
    // next line requires the opposite diagonal to be clear near its ends, which a filled square
    // would fail.
    EXPECT_TRUE(rod.Opaque(8, 8) && rod.Opaque(4, 11) && rod.Opaque(11, 4));
    EXPECT_FALSE(rod.Opaque(2, 2) || rod.Opaque(13, 13));
    // The grid, the graph and the spreadsheet are line drawings over a filled square.
    for (int index : {16, 17, 18})
        EXPECT_GE(Picture(index).OpaqueCount(), 150) << index;
}

TEST_F(TreePictureTest, PicturesAreDistinctOnAClearGround)
{
    // All pictures are made once up front, because the loop below compares each with every earlier
    // one.
    std::vector<Picture> all;
    for (int i = 0; i < kTreeImageCount; ++i)
        all.emplace_back(i);
    for (int i = 0; i < kTreeImageCount; ++i)
    {
        EXPECT_EQ(all[i].image.GetWidth(), kSize);
        const int opaque = all[i].OpaqueCount();
        EXPECT_GE(opaque, 30) << i;
        // All 256 pixels opaque would mean that no ground shows through.
        EXPECT_LT(opaque, kSize * kSize) << i << ": no clear ground";
        for (int j = 0; j < i; ++j)
        {
            int differ = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                {
                    const wxImage& a = all[i].image;
                    const wxImage& b = all[j].image;
                    // A pixel differs when only one picture is opaque there, or when the channel
                    // differences add up to more than 90. Differences of 40, 30 and 20 make
                    // exactly 90 and do not count.
                    if (all[i].Opaque(x, y) != all[j].Opaque(x, y) ||
                        std::abs(a.GetRed(x, y) - b.GetRed(x, y)) +
                                std::abs(a.GetGreen(x, y) - b.GetGreen(x, y)) +
                                std::abs(a.GetBlue(x, y) - b.GetBlue(x, y)) >
                            90)
                        ++differ;
                }
            EXPECT_GE(differ, 30) << i << " and " << j << " look alike";
        }
    }
}
