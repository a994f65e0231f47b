#include "shape/image_check.h"

#include <cctype>
#include <string>

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/intl.h>

namespace
{
constexpr size_t kHeadBytes = 64;

// The next decimal number of a PNM header, skipping white space and comments.
bool PnmNumber(const std::string& head, size_t& pos, unsigned long long& out)
{
    while (pos < head.size())
    {
        if (head[pos] == '#')
            while (pos < head.size() && head[pos] != '\n')
                ++pos;
        else if (std::isspace(static_cast<unsigned char>(head[pos])))
            ++pos;
        else
            break;
    }
    if (pos >= head.size() || !std::isdigit(static_cast<unsigned char>(head[pos])))
        return false;
    out = 0;
    while (pos < head.size() && std::isdigit(static_cast<unsigned char>(head[pos])) && out < (1ULL << 40))
        out = out * 10 + static_cast<unsigned>(head[pos++] - '0');
    return true;
}

unsigned long long BigEndian32(const std::string& s, size_t at)
{
    unsigned long long v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}
}

bool ImageFileSizeAcceptable(const wxString& path, wxString* why)
{
    wxFFile f(path, "rb");
    if (!wxFileExists(path) || !f.IsOpened())
        return true;  // the toolkit reports what it cannot read
    const unsigned long long fileSize = static_cast<unsigned long long>(f.Length());
    std::string head(kHeadBytes, '\0');
    head.resize(f.Read(&head[0], kHeadBytes));
    unsigned long long w = 0, h = 0, bytesPerPixel = 0;
    if (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6')
    {
        size_t pos = 2;
        if (!PnmNumber(head, pos, w) || !PnmNumber(head, pos, h))
            return true;
        // Binary grey and colour maps hold one or three bytes per pixel; text maps more.
        bytesPerPixel = head[1] == '6' ? 3 : (head[1] == '5' ? 1 : 0);
        const unsigned long long needed = bytesPerPixel ? w * h * bytesPerPixel : (w * h + 7) / 8;
        if (w * h > kMaxImagePixels || needed > fileSize)
        {
            if (why)
                *why = wxString::Format(_("image %llux%llu does not fit the file %s"), w, h, path);
            return false;
        }
        return true;
    }
    if (head.size() >= 24 && head.compare(1, 3, "PNG") == 0 && head.compare(12, 4, "IHDR") == 0)
    {
        w = BigEndian32(head, 16);
        h = BigEndian32(head, 20);
        if (w * h > kMaxImagePixels)
        {
            if (why)
                *why = wxString::Format(_("image %llux%llu is too large: %s"), w, h, path);
            return false;
        }
    }
    return true;
}
