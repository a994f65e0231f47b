// Textures from image files: every texture of the program (drawn objects, the
// view's sky and ground, the terrain) is made here, in the GL context that is
// current. SGI files (extensions RGB and BW, any letter case) go through our own
// readers, everything else through the toolkit's image handlers. Every failure
// returns kNoTextureName and leaves no texture bound.
#pragma once

#include <GL/gl.h>

#include <wx/string.h>

class wxImage;

// "No texture" for every GL texture id of the program (GL_INVALID_VALUE).
constexpr GLuint kNoTextureName = 1281;

// The file as a 2D texture, or kNoTextureName. Toolkit images are turned 90 degrees
// clockwise when `rotate` is set, mirrored top to bottom (GL's first row is the
// bottom one) and rescaled to powers of two; SGI images are uploaded as read.
GLuint LoadTexture(const wxString& path, GLint minFilter, GLint magFilter, GLint wrap, bool rotate);
GLuint LoadSgiRgbTexture(const wxString& path, GLint minFilter, GLint magFilter, GLint wrap);
GLuint LoadSgiBwTexture(const wxString& path, GLint minFilter, GLint magFilter, GLint wrap);

// The image at `source` saved as JPEG at `target` (written beside it first and
// renamed over it, so a failed write leaves an old target whole).
bool CopyImageAsJpeg(const wxString& source, const wxString& target);

// Largest power of two not above n; 1 for n < 2.
int FloorPowerOfTwo(int n);

// What LoadTexture does to a toolkit image before the upload: rotation, mirror
// and rescale to FloorPowerOfTwo of each side, each side also at most maxSize
// when that is above 0. False when the image has no pixel data.
bool PrepareTextureImage(wxImage& image, bool rotate, int maxSize);
