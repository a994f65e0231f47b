// SimFrameDnDFile: the main window's file drop target. The first dropped file is
// opened as a simulation (only when none is open and the file exists).
#pragma once

#include <wx/dnd.h>

class DravixFrame;

class SimFrameDnDFile : public wxFileDropTarget
{
public:
    explicit SimFrameDnDFile(DravixFrame* frame) : m_frame(frame) {}

    // True only when the first file opened: a drop that opens nothing is refused,
    // so the desktop does not report it as done.
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;

private:
    DravixFrame* m_frame;  // not owned
};
