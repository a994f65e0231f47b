#include "shape/image_check.h"

#include "platform/file_limits.h"

#include <string>
#include <vector>

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/intl.h>

bool ImageFileSizeAcceptable(const wxString& path, wxString* why)
{
    if (!wxFileExists(path))
        return true;  // the toolkit reports what it cannot read
    const std::string limitError = file_limits::CheckFileSize(std::string(path.fn_str()), file_limits::kImageBytes);
    if (!limitError.empty())
    {
        if (why)
            *why = wxString::FromUTF8(limitError);
        return false;
    }
    wxFFile f(path, "rb");
    if (!f.IsOpened())
        return true;
    const unsigned long long fileSize = static_cast<unsigned long long>(f.Length());
    std::vector<unsigned char> head(kImageHeadBytes);
    const size_t n = f.Read(head.data(), head.size());
    std::string reason;
    if (ImageHeaderAcceptable(head.data(), n, fileSize, &reason))
        return true;
    if (why)
        *why = wxString::FromUTF8(reason) + ": " + path;
    return false;
}
