/*
 * Limits wxWidgets idle events to windows that carry wxWS_EX_PROCESS_IDLE for as long as a
 * dvIdleWindowsOnly exists. The first holder installs an event filter that marks windows of the
 * listed classes as they are created, walks the existing window tree to mark those already there,
 * then switches the mode. The last holder restores the mode and removes the filter; the styles
 * stay set.
 */
#include "dvIdleWindows.h"

#include <wx/aui/auibar.h>
#include <wx/aui/framemanager.h>
#include <wx/aui/floatpane.h>
#include <wx/combo.h>
#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/popupwin.h>
#include <wx/propgrid/propgrid.h>
#include <wx/stc/stc.h>
#include <wx/toplevel.h>
#include <wx/window.h>

namespace
{
// A window of the toolkit is realized, and sends its create event, when it is first
// shown: the first idle time it could need comes after.
class IdleClassWatch : public wxEventFilter
{
public:
    int FilterEvent(wxEvent& event) override
    {
        wxObject* object = event.GetEventObject();
        if (event.GetEventType() == wxEVT_CREATE && object && object->IsKindOf(wxCLASSINFO(wxWindow)))
            if (IsIdleHandlingClass(static_cast<wxWindow*>(object)))
                WantIdleEvents(static_cast<wxWindow*>(object));
        // The watch only observes: Event_Skip lets the event go on to its normal handling.
        return Event_Skip;
    }
};

// GUI thread only.
IdleClassWatch g_watch;
int g_holders = 0;

// Windows shown before the switch.
void MarkShown(wxWindow* window)
{
    if (IsIdleHandlingClass(window))
        WantIdleEvents(window);
    for (wxWindow* child : window->GetChildren())
        MarkShown(child);
}
}

dvIdleWindowsOnly::dvIdleWindowsOnly()
{
    // Only the step from 0 to 1 holders switches. Marking comes before the mode change, so no
    // listed window already present is cut off from idle events.
    if (g_holders++ == 0)
    {
        wxEvtHandler::AddFilter(&g_watch);
        for (wxWindow* top : wxTopLevelWindows)
            MarkShown(top);
        wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    }
}

dvIdleWindowsOnly::~dvIdleWindowsOnly()
{
    if (--g_holders == 0)
    {
        wxIdleEvent::SetMode(wxIDLE_PROCESS_ALL);
        wxEvtHandler::RemoveFilter(&g_watch);
    }
}

void WantIdleEvents(wxWindow* window)
{
    // Or-ed in, so the window's other extra styles survive.
    if (window)
        window->SetExtraStyle(window->GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
}

bool WantsIdleEvents(const wxWindow* window) { return window && window->HasExtraStyle(wxWS_EX_PROCESS_IDLE); }

bool IsIdleHandlingClass(const wxWindow* window)
{
    if (!window)
        return false;
    for (wxClassInfo* kind : {wxCLASSINFO(wxAuiToolBar), wxCLASSINFO(wxAuiFloatingFrame), wxCLASSINFO(wxPropertyGrid),
                              wxCLASSINFO(wxStyledTextCtrl), wxCLASSINFO(wxComboCtrlBase),
                              wxCLASSINFO(wxPopupTransientWindow)})
        if (window->IsKindOf(kind))
            return true;
    return false;
}
