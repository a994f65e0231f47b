// A look at an image file before the toolkit decodes it: the toolkit allocates
// width x height pixels as the header announces, so a few bytes could ask for
// gigabytes, and a huge or sparse file would be read whole. The file must be
// within the image size limit and every size it declares within kMaxImagePixels
// (image_header.h); PNM sizes must fit the file.
#pragma once

#include <wx/string.h>

#include "shape/image_header.h"

class wxImage;

// False with the reason, naming the file, when the image cannot be decoded safely.
bool ImageFileSizeAcceptable(const wxString& path, wxString* why);

// The one way an image file becomes pixels (height maps, textures, previews): the
// sizes are checked first, the kind is taken from the bytes, grey and colour PNM go
// through our own reader, the kinds whose decoders we cannot check first (ANI, IFF,
// XPM, PCX, PBM, unknown) are refused, an icon gives its first image only, and a
// failed allocation is a refusal. False with the reason, naming the file. SGI images
// are refused here: the texture loader reads them itself.
bool LoadImageChecked(const wxString& path, wxImage& image, wxString* why);
// The kind the file's bytes say it is (Unknown for a file that cannot be read).
ImageKind ImageFileKind(const wxString& path);
