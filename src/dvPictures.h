// Pictures drawn by the program itself: tool-bar pictures (32 x 32), the model
// tree's images (drawn at 32 x 32 and scaled to 16 x 16), the window icon and the
// about-box picture. Simple vector drawings, so no image file has to be found at
// run time.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>

enum class ToolPicture
{
    Folder, NewPage, SaveGreen, SaveRed, ClosePage, Info, Quit,
    Copy, Paste, Duplicate, Cut, Delete, EditMode, Undo, FullScreen,
    AddView, AddGeometry, AddObject, AddLast, AddCoord, AddGroup, AddJoint, AddConstraint,
    IkNode, CheckScript, GotoTime,
    Play, Running, NextFrame, PreviousFrame, FirstFrame, LastFrame, Reset, ExitFullScreen
};

constexpr int kToolPictureSize = 32;
constexpr int kTreeImageCount = 29;

wxBitmap MakeToolPicture(ToolPicture picture);
// Source picture of tree image `index` (0 to 28), 32 x 32 with transparency: a
// small picture of what the tree item is (a box, a sphere, a graph...).
wxBitmap MakeTreeSourcePicture(int index);
// An icon of the picture at size x size, rescaled with the high-quality filter when
// the picture has another size.
wxIcon MakeScaledIcon(const wxBitmap& picture, int size);
wxIcon MakeProgramIcon();
// The 400 x 278 picture of the about box.
wxBitmap MakeAboutPicture();
