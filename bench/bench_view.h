// A simulation view that a benchmark drives itself: one whole frame drawn and
// finished outside the toolkit's paint event.
#pragma once

#include <GL/gl.h>

#include <wx/window.h>

#include "GLCanvas/dvSimCanvas.h"

class BenchView : public CSimCanvas
{
public:
    explicit BenchView(wxWindow* parent)
        : CSimCanvas(parent, wxDefaultPosition, wxDefaultSize, 0, "Simulation")
    {
    }
    // One whole frame, outside the toolkit's paint event.
    bool Frame()
    {
        if (!MakeCurrent())
            return false;
        if (!GetRenderFlags().initialised)
        {
            InitGL();
            UpdateViewport();
            GetRenderFlags().initialised = true;
        }
        Render();
        glFinish();
        SwapBuffers();
        return true;
    }
};
