// safe_file for callers holding toolkit strings and images.
#pragma once

#include <string>

#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/string.h>

#include "platform/safe_file.h"

namespace safe_file
{
inline std::string NativePath(const wxString& path) { return std::string(path.fn_str()); }

inline wxString ErrorWords(int error) { return wxString::FromUTF8(ErrorText(error)); }

// As WriteFile; `why` (may be null) gets the reason of a failure in words.
inline bool WriteFileWx(const wxString& target, const void* data, std::size_t size, wxString* why = nullptr)
{
    int error = 0;
    if (WriteFile(NativePath(target), data, size, &error))
        return true;
    if (why)
        *why = ErrorWords(error);
    return false;
}

// The image encoded in memory in the format `type`, then written as WriteFile does:
// the encoder never writes into the target's folder itself.
inline bool SaveImage(const wxImage& image, const wxString& target, wxBitmapType type, wxString* why = nullptr)
{
    wxMemoryOutputStream encoded;
    bool made = false;
    {
        wxLogNull quiet;
        made = image.IsOk() && image.SaveFile(encoded, type);
    }
    if (!made)
    {
        if (why)
            *why = _("the image could not be encoded");
        return false;
    }
    const wxStreamBuffer* buffer = encoded.GetOutputStreamBuffer();
    return WriteFileWx(target, buffer->GetBufferStart(), static_cast<std::size_t>(encoded.GetLength()), why);
}
}
