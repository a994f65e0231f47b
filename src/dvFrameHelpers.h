// Helpers the main window's command handlers share.
#pragma once

#include <wx/log.h>
#include <wx/propgrid/propgrid.h>

#include "DravixFrame.h"
#include "dyna_system/dyna_world.h"

// The current world when it is stopped, else null: commands that edit it wait for the stop.
inline dynamic_world* StoppedWorld(const DravixFrame* frame)
{
    dynamic_world* world = frame->GetCurrentWorld();
    return world && !world->IsRunning() ? world : nullptr;
}

// A change of a row on one of the open model's pages: its name and value, and the
// current world; no world when the row holds no value or no model is open.
struct WorldRowEdit
{
    wxString id;
    wxVariant value;
    dynamic_world* world = nullptr;
};
inline WorldRowEdit BeginWorldRowEdit(const DravixFrame* frame, const wxPropertyGridEvent& event)
{
    WorldRowEdit edit{event.GetPropertyName(), event.GetValue()};
    if (!edit.value.IsNull())
        edit.world = frame->GetCurrentWorld();
    return edit;
}

// A command's failure, logged as an error under its handler's name.
inline void LogCommandError(const char* handler, const wxString& text)
{
    wxLogger(wxLOG_Error, __FILE__, __LINE__, handler, wxLOG_COMPONENT).Log("%s", text);
}
