// The translated text of a label written in the sources (UTF-8).
#pragma once

#include <wx/intl.h>
#include <wx/string.h>

inline wxString Tr(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text), wxString(), wxString());
}
