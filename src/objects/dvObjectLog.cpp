#include "objects/dvObjectLog.h"

void LogObjectMessage(wxLogLevel level, const char* file, int line, const char* operation,
                      const wxString& message)
{
    // As the toolkit's own log macros do: a disabled log (wxLogNull) takes nothing.
    if (!wxLog::IsLevelEnabled(level, wxLOG_COMPONENT))
        return;
    wxLogger(level, file, line, operation, wxLOG_COMPONENT).Log("%s", message);
}
