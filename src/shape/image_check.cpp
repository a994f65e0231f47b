/*
 * Loads image files into wxImage, checking the sizes they declare before a decoder runs.
 * LoadImageChecked first applies the file limit and header check, then sniffs the kind from the
 * bytes and sends PNM to the in-house decoder and other decodable kinds to the toolkit. Each stage
 * that refuses a file stores its reason through the optional why pointer. The file is opened
 * afresh for each stage, so no file position is shared between them.
 */
#include "shape/image_check.h"

#include "platform/file_limits.h"
#include "shape/pnm_image.h"

#include <algorithm>
#include <new>
#include <string>

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>

namespace
{
// The file's bytes for the header walks, read where they are asked for.
class FileBytes : public ImageBytes
{
public:
    // Borrows the open file, which must outlive this object. The length is taken once, here.
    explicit FileBytes(wxFFile& file) : m_file(file), m_size(static_cast<uint64_t>(file.Length())) {}
    uint64_t Size() const override { return m_size; }
    size_t Read(uint64_t offset, unsigned char* out, size_t n) override
    {
        // Seeking on every read lets the header walks jump about in any order. A failed seek
        // counts as zero bytes read, and a read near the end may return fewer than n.
        if (!m_file.Seek(static_cast<wxFileOffset>(offset)))
            return 0;
        return m_file.Read(out, n);
    }

private:
    wxFFile& m_file;
    uint64_t m_size;
};

// Returns false in every case, so a caller can record the reason and fail in one return statement.
bool Refuse(wxString* why, const wxString& text)
{
    if (why)
        *why = text;
    return false;
}

bool DecodeOwnPnm(const wxString& path, wxImage& image, wxString* why)
{
    std::string bytes, error;
    if (!file_limits::ReadFileLimited(std::string(path.fn_str()), file_limits::kImageBytes, bytes, error))
        return Refuse(why, wxString::FromUTF8(error));
    PnmImage pnm;
    std::string reason;
    if (!DecodePnm(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), kMaxImagePixels, pnm, &reason))
        return Refuse(why, wxString::Format(_("Invalid image file %s: %s"), path, wxString::FromUTF8(reason)));
    // The raw file bytes are released before the image is allocated, so that the file, the decoded
    // pixels and the wxImage need not all be in memory together.
    bytes.clear();
    bytes.shrink_to_fit();
    // The last argument skips clearing the new pixels, since the copy below overwrites them. That
    // copy needs pnm.rgb to hold exactly width x height x 3 bytes.
    image.Create(pnm.width, pnm.height, false);
    if (!image.IsOk())
        return Refuse(why, wxString::Format(_("Invalid image file %s"), path));
    std::copy(pnm.rgb.begin(), pnm.rgb.end(), image.GetData());
    return true;
}

bool DecodeByToolkit(const wxString& path, ImageKind kind, wxImage& image, wxString* why)
{
    wxBitmapType type = wxBITMAP_TYPE_ANY;
    // -1 leaves the choice of image to the toolkit; kinds that may hold several pictures set 0 to
    // get the first.
    int index = -1;
    switch (kind)
    {
    case ImageKind::Png: type = wxBITMAP_TYPE_PNG; break;
    case ImageKind::Jpeg: type = wxBITMAP_TYPE_JPEG; break;
    case ImageKind::Bmp: type = wxBITMAP_TYPE_BMP; break;
    case ImageKind::Tiff: type = wxBITMAP_TYPE_TIFF; break;
    case ImageKind::Gif: type = wxBITMAP_TYPE_GIF; index = 0; break;
    case ImageKind::Tga: type = wxBITMAP_TYPE_TGA; break;
    case ImageKind::Icon:
    {
        // The cursor's type byte tells ICO from CUR; only the first image, whose
        // header the size check has read, is decoded.
        wxFFile f(path, "rb");
        // Starts as zeros, so a file that cannot be opened or is too short falls to ICO, and the
        // load below then decides.
        unsigned char head[4] = {0, 0, 0, 0};
        if (f.IsOpened())
            f.Read(head, sizeof head);
        type = head[2] == 2 ? wxBITMAP_TYPE_CUR : wxBITMAP_TYPE_ICO;
        index = 0;
        break;
    }
    default:
        return Refuse(why, wxString::Format(_("Invalid image file %s"), path));
    }
    wxLogNull quiet;  // the toolkit's complaint would be a dialog; the caller says why
    // Checked separately so that a format without a registered handler gets its own message
    // instead of being reported as an invalid file.
    if (!wxImage::FindHandler(type))
        return Refuse(why, wxString::Format(_("No reader for %s images: %s"), ImageKindName(kind), path));
    if (!image.LoadFile(path, type, index) || !image.IsOk())
        return Refuse(why, wxString::Format(_("Invalid image file %s"), path));
    return true;
}
}  // namespace

bool ImageFileSizeAcceptable(const wxString& path, wxString* why)
{
    if (!wxFileExists(path))
        return true;  // the toolkit reports what it cannot read
    const std::string limitError = file_limits::CheckFileSize(std::string(path.fn_str()), file_limits::kImageBytes);
    // An empty string from the size check means the file is within the limit.
    if (!limitError.empty())
    {
        if (why)
            *why = wxString::FromUTF8(limitError);
        return false;
    }
    wxFFile f(path, "rb");
    // True here means only that there is no objection to the size. In LoadImageChecked a file that
    // still cannot be opened comes out as Unknown and is refused there.
    if (!f.IsOpened())
        return true;
    // The sizes are read where the format puts them, however deep in the file.
    FileBytes bytes(f);
    std::string reason;
    if (ImageHeaderAcceptable(bytes, &reason))
        return true;
    if (why)
        *why = wxString::FromUTF8(reason) + ": " + path;
    return false;
}

ImageKind ImageFileKind(const wxString& path)
{
    wxFFile f(path, "rb");
    if (!f.IsOpened())
        return ImageKind::Unknown;
    FileBytes bytes(f);
    return SniffImageKind(bytes);
}

bool LoadImageChecked(const wxString& path, wxImage& image, wxString* why)
{
    if (path.empty() || !wxFileExists(path))
        return Refuse(why, wxString::Format(_("Image file not found: %s"), path));
    try
    {
        // The reason is already in why at this point, so it is not overwritten with a more general
        // one.
        if (!ImageFileSizeAcceptable(path, why))
            return false;
        const ImageKind kind = ImageFileKind(path);
        if (kind == ImageKind::Pnm)
            return DecodeOwnPnm(path, image, why);
        if (kind == ImageKind::Unknown)
            return Refuse(why, wxString::Format(_("Not an image file of a kind that is read: %s"), path));
        if (kind == ImageKind::Sgi)
            return Refuse(why, wxString::Format(_("SGI images are read as textures only: %s"), path));
        // These kinds were recognised, so the message can name the format and suggest others,
        // unlike the Unknown case above.
        if (!ImageKindDecodable(kind))
            return Refuse(why, wxString::Format(_("%s images are not read (save it as PNG, JPEG, BMP or TIFF): %s"),
                                                ImageKindName(kind), path));
        return DecodeByToolkit(path, kind, image, why);
    }
    catch (const std::bad_alloc&)
    {
        // Drops whatever was partly built, so after running out of memory the caller holds an
        // empty image and not a half-filled one.
        image = wxImage();
        return Refuse(why, wxString::Format(_("Not enough memory to read the image %s"), path));
    }
}
