/*
 * Turns a file drop into one OpenFile call, ignoring further files.
 */
#include "SimFrameDnDFile.h"

#include "DravixFrame.h"

bool SimFrameDnDFile::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files)
{
    if (files.empty() || !m_frame)
        return false;
    return m_frame->OpenFile(files[0]);
}
