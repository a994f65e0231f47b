// session_files for callers holding toolkit strings.
#pragma once

#include <string>

#include <wx/string.h>

#include "platform/session_files.h"

namespace session_files
{
inline wxString TemporaryPathBeside(const wxString& target)
{
    return wxString(TemporaryPathBeside(std::string(target.fn_str())).c_str(), *wxConvFileName);
}
}
