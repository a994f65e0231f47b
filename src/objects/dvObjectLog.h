// Error reports of the object model: logged through the toolkit's log with the
// source file, line and the class-qualified operation name ("TSolidManager::FromFile"),
// at error or warning level. Texts are translated by the caller (_()) where the
// message is a translated one.
#pragma once

#include <wx/log.h>
#include <wx/string.h>

void LogObjectMessage(wxLogLevel level, const char* file, int line, const char* operation,
                      const wxString& message);

#define DV_LOG_ERROR(operation, message) \
    LogObjectMessage(wxLOG_Error, __FILE__, __LINE__, operation, message)
#define DV_LOG_WARNING(operation, message) \
    LogObjectMessage(wxLOG_Warning, __FILE__, __LINE__, operation, message)
