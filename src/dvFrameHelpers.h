// Helpers the main window's command handlers share.
#pragma once

#include <wx/log.h>

#include "DravixFrame.h"
#include "dyna_system/dyna_world.h"

// The current world when it is stopped, else null: commands that edit it wait for the stop.
inline dynamic_world* StoppedWorld(const DravixFrame* frame)
{
    dynamic_world* world = frame->GetCurrentWorld();
    return world && !world->IsRunning() ? world : nullptr;
}

// A command's failure, logged as an error under its handler's name.
inline void LogCommandError(const char* handler, const wxString& text)
{
    wxLogger(wxLOG_Error, __FILE__, __LINE__, handler, wxLOG_COMPONENT).Log("%s", text);
}
