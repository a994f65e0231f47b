#include "shape/image_check.h"

#include "platform/file_limits.h"

#include <string>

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
    // The sizes are read where the format puts them, however deep in the file.
    class FileBytes : public ImageBytes
    {
    public:
        explicit FileBytes(wxFFile& file) : m_file(file), m_size(static_cast<uint64_t>(file.Length())) {}
        uint64_t Size() const override { return m_size; }
        size_t Read(uint64_t offset, unsigned char* out, size_t n) override
        {
            if (!m_file.Seek(static_cast<wxFileOffset>(offset)))
                return 0;
            return m_file.Read(out, n);
        }

    private:
        wxFFile& m_file;
        uint64_t m_size;
    } bytes(f);
    std::string reason;
    if (ImageHeaderAcceptable(bytes, &reason))
        return true;
    if (why)
        *why = wxString::FromUTF8(reason) + ": " + path;
    return false;
}
