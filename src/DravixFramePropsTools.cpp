// Main window: the simulation and application grids, the instrument-window and script
// pages and their edits.
#include "DravixFrame.h"

#include "GLCanvas/dvVisibleObject.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvIK.h"

#include <wx/propgrid/propgrid.h>




void DravixFrame::ShowScriptProperties()
{
    ShowObjectPage(PAGE_SCRIPT, _("Script"));
}

void DravixFrame::ShowGraphProperties(TGraphWindow*) {}
void DravixFrame::ShowSliderProperties(TSliderWindow*) {}
void DravixFrame::ShowTableProperties(CTableWindow*) {}
void DravixFrame::ShowSwitchProperties(CSwitchWindow*) {}
void DravixFrame::ShowTextWindowProperties(CTextWindow*) {}
void DravixFrame::ShowInputProperties(TInputValue*) {}
void DravixFrame::OnPropertyInputChange(wxPropertyGridEvent&) {}
void DravixFrame::OnPropertyTableChange(wxPropertyGridEvent&) {}
void DravixFrame::OnPropertySwitchChange(wxPropertyGridEvent&) {}
void DravixFrame::OnPropertySliderChange(wxPropertyGridEvent&) {}
void DravixFrame::OnPropertyGraphChange(wxPropertyGridEvent&) {}
void DravixFrame::OnPropertyTextWindowChange(wxPropertyGridEvent&) {}
void DravixFrame::OnPropertyScriptChange(wxPropertyGridEvent&) {}
