// Idle events go only to the windows that handle them. Sent through every window of
// the main window (its grids, trees, panes and their parts: hundreds), each idle time
// cost more than a bare window's whole rest. The program's own idle handlers ask for
// them with WantIdleEvents; the toolkit's windows that handle idle events (tool bars,
// floating panes, property grids, editors, combo boxes, popups) are asked for when
// they are first shown, so those the toolkit makes by itself keep them too.
#pragma once

#include "platform/no_copy.h"

class wxWindow;

// While one exists (the main window holds one), idle events go only to the windows
// that ask for them; the last one gone, to every window again.
class dvIdleWindowsOnly : NoCopy
{
public:
    dvIdleWindowsOnly();
    ~dvIdleWindowsOnly();
};

// The window gets idle events in either mode.
void WantIdleEvents(wxWindow* window);
bool WantsIdleEvents(const wxWindow* window);

// True for the toolkit's classes that do work at idle time.
bool IsIdleHandlingClass(const wxWindow* window);
