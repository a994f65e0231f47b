#include "objects/dvObjectLog.h"

void LogObjectMessage(wxLogLevel level, const char* file, int line, const char* operation,
                      const wxString& message)
{
    wxLogger(level, file, line, operation, wxLOG_COMPONENT).Log("%s", message);
}
