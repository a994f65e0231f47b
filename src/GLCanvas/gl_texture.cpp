/*
 * Turns image files into GL textures, choosing the reader by the kind ImageFileKind reports. SGI
 * files go from their reader straight to Upload. Other images are decoded by the toolkit, then
 * turned, mirrored and scaled by PrepareTextureImage before they reach the same Upload. Upload
 * needs a current GL context and leaves texturing disabled and nothing bound, so a caller binds
 * the returned name again before drawing. CopyImageAsJpeg uses the checked loader alone and makes
 * no GL calls.
 */
#include "GLCanvas/gl_texture.h"

#include "GLCanvas/sgi_image.h"
#include "shape/image_check.h"
#include "platform/safe_file_wx.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

constexpr GLint kRgbInternalFormat = 3;
constexpr GLint kLuminanceInternalFormat = 1;

void PrintLine(const char* what, const wxString& path)
{
    std::printf("%s%s\n", what, static_cast<const char*>(path.utf8_str()));
    std::fflush(stdout);
}

// Generates, binds and fills one texture; kNoTextureName (nothing left bound) when GL
// refuses it, e.g. with no context current or a size beyond the driver's limit.
GLuint Upload(GLint minFilter, GLint magFilter, GLint wrap, GLint internalFormat, int width,
              int height, GLenum format, const unsigned char* pixels)
{
    // Errors left by earlier GL calls are drained first, so that the check after the upload
    // reports this texture's errors alone.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    glEnable(GL_TEXTURE_2D);
    GLuint name = 0;
    glGenTextures(1, &name);
    // The name keeps its initial 0 when glGenTextures could not make one.
    if (name == 0)
    {
        glDisable(GL_TEXTURE_2D);
        return kNoTextureName;
    }
    glBindTexture(GL_TEXTURE_2D, name);
    // Rows of 3-byte pixels are packed: without alignment 1 GL would read past
    // the end of every row whose size is not a multiple of 4.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // A row length or skip left set by other code would shift the pixels, so these are reset too;
    // the pushed client state brings the old values back afterwards.
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    // This belongs to the texture environment, not to the texture, so it outlasts the upload:
    // texels are multiplied by the current colour when drawn.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE,
                 pixels);
    glPopClientAttrib();
    const bool failed = glGetError() != GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    if (failed)
    {
        // The name exists even though its image was refused, so it is released here.
        glDeleteTextures(1, &name);
        return kNoTextureName;
    }
    return name;
}

} // namespace

int FloorPowerOfTwo(int n)
{
    if (n < 2)
        return 1;
    // For n = 600, p climbs to 1024 and 512 is returned; for n = 512 it also climbs to 1024, so an
    // exact power is kept. An int p would overflow for n of 2^30 or more.
    long long p = 2;
    while (p <= n)
        p *= 2;
    return static_cast<int>(p / 2);
}

bool PrepareTextureImage(wxImage& image, bool rotate, int maxSize)
{
    if (!image.IsOk() || !image.GetData())
        return false;
    if (rotate)
        image = image.Rotate90(true);
    image = image.Mirror(false);
    int w = FloorPowerOfTwo(image.GetWidth());
    int h = FloorPowerOfTwo(image.GetHeight());
    // With maxSize 256, a 600 x 300 image gets 512 x 256 from its own sides, then 256 x 256; the
    // proportions are not kept.
    if (maxSize > 0)
    {
        w = std::min(w, FloorPowerOfTwo(maxSize));
        h = std::min(h, FloorPowerOfTwo(maxSize));
    }
    if (w != image.GetWidth() || h != image.GetHeight())
        image.Rescale(w, h, wxIMAGE_QUALITY_NORMAL);
    return image.IsOk() && image.GetData() != nullptr;
}

GLuint LoadTexture(const wxString& path, GLint minFilter, GLint magFilter, GLint wrap, bool rotate)
{
    if (path.empty() || !wxFileName::FileExists(path))
        return kNoTextureName;
    // The kind is the bytes', whatever the name says; SGI files are read by our own
    // reader, as luminance where the name asks for it.
    if (ImageFileKind(path) == ImageKind::Sgi)
    {
        // The extension matters only once the content is known to be SGI: a one-channel file not
        // named BW goes through the RGB reader and comes out grey. `rotate` has no effect on
        // either path.
        if (wxFileName(path).GetExt().Upper() == "BW")
            return LoadSgiBwTexture(path, minFilter, magFilter, wrap);
        return LoadSgiRgbTexture(path, minFilter, magFilter, wrap);
    }
    wxString why;
    wxImage image;
    if (!LoadImageChecked(path, image, &why))
    {
        PrintLine("Error reading image ", why);
        return kNoTextureName;
    }
    // Starting from 0 means no cap is applied if the query writes nothing.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    bool prepared = false;
    try
    {
        prepared = PrepareTextureImage(image, rotate, maxSize);
    }
    catch (const std::bad_alloc&)
    {
        // Rotation, mirroring and scaling each need a new buffer; running out of memory there
        // counts as an unusable image.
        prepared = false;
    }
    if (!prepared)
    {
        PrintLine("Error reading data image from ", path);
        return kNoTextureName;
    }
    return Upload(minFilter, magFilter, wrap, kRgbInternalFormat, image.GetWidth(),
                  image.GetHeight(), GL_RGB, image.GetData());
}

GLuint LoadSgiRgbTexture(const wxString& path, GLint minFilter, GLint magFilter, GLint wrap)
{
    const std::optional<SgiImage> image = ReadSgiRgbImage(path);
    if (!image)
        return kNoTextureName;
    // The reader's component count, 3 here, doubles as the internal format.
    return Upload(minFilter, magFilter, wrap, image->components, image->width, image->height,
                  GL_RGB, image->pixels.data());
}

GLuint LoadSgiBwTexture(const wxString& path, GLint minFilter, GLint magFilter, GLint wrap)
{
    const std::optional<SgiImage> image = ReadSgiBwImage(path);
    if (!image)
        return kNoTextureName;
    return Upload(minFilter, magFilter, wrap, kLuminanceInternalFormat, image->width,
                  image->height, GL_LUMINANCE, image->pixels.data());
}

bool CopyImageAsJpeg(const wxString& source, const wxString& target)
{
    wxImage image;
    if (!wxFileName::FileExists(source) || !LoadImageChecked(source, image, nullptr))
        return false;
    // Silences the toolkit's own log messages until the function returns; the caller learns of a
    // failed save from the result.
    wxLogNull quiet;
    return safe_file::SaveImage(image, target, wxBITMAP_TYPE_JPEG);
}
