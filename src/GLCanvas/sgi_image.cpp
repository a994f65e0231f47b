/*
 * Connects SGI files on disk to the in-memory decoder. Both public readers go through Read, which
 * loads the bytes, runs the decoder it is given and returns the image or reports the reason. They
 * differ in that decoder and in the stream that receives messages. The reason text also selects
 * the form of the message, so its wording matters here.
 */
#include "GLCanvas/sgi_image.h"

#include "platform/file_limits.h"

#include <cstdio>
#include <string>

namespace {

void Report(std::FILE* stream, const wxString& path, const wxString& why)
{
    std::fprintf(stream, "Error reading SGI image %s: %s\n", static_cast<const char*>(path.utf8_str()),
                 static_cast<const char*>(why.utf8_str()));
    std::fflush(stream);
}

// The whole file within the image size limit; the reason in `why` otherwise
// ("Cant open raw file!" for a file that cannot be opened).
bool ReadImageBytes(const wxString& path, std::string& bytes, std::string& why)
{
    const std::string native(path.fn_str());
    uint64_t size = 0;
    // The size itself is not used: this call only separates a file that cannot be opened from one
    // refused by the limited read below.
    if (!file_limits::RegularFileSize(native, size))
    {
        why = "Cant open raw file!";
        return false;
    }
    return file_limits::ReadFileLimited(native, file_limits::kImageBytes, bytes, why);
}

using Decoder = bool (*)(const unsigned char*, std::size_t, SgiImage&, std::string&);

std::optional<SgiImage> Read(const wxString& path, wxString* error, Decoder decode, std::FILE* stream)
{
    std::string bytes, why;
    SgiImage image;
    // The decoder reads straight from `bytes`, which lives until the return; the image owns its
    // own pixels.
    if (ReadImageBytes(path, bytes, why) &&
        decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), image, why))
        return image;
    const wxString reason = wxString::FromUTF8(why);
    // Matched against the exact text set in ReadImageBytes, as "Out of memory!" is against the
    // decoder's. Rewording either at its source would send it to the general message instead.
    if (why == "Cant open raw file!")
    {
        if (stream == stdout)
            std::printf("%s\n", why.c_str());
        else
            std::fprintf(stderr, "file not found %s\n", static_cast<const char*>(path.utf8_str()));
        std::fflush(stream);
    }
    else if (why == "Out of memory!")
    {
        std::fprintf(stream, "%s\n", why.c_str());
        std::fflush(stream);
    }
    else
        Report(stream, path, reason);
    if (error)
        *error = reason;
    return std::nullopt;
}

} // namespace

std::optional<SgiImage> ReadSgiRgbImage(const wxString& path, wxString* error)
{
    return Read(path, error, DecodeSgiRgb, stdout);
}

std::optional<SgiImage> ReadSgiBwImage(const wxString& path, wxString* error)
{
    return Read(path, error, DecodeSgiBw, stderr);
}
