// A look at an image file before the toolkit decodes it: the toolkit allocates
// width x height pixels as the header announces, so a few bytes could ask for
// gigabytes, and a huge or sparse file would be read whole. The file must be
// within the image size limit and every size it declares within kMaxImagePixels
// (image_header.h); PNM sizes must fit the file.
#pragma once

#include <wx/string.h>

#include "shape/image_header.h"

// False with the reason, naming the file, when the image cannot be decoded safely.
bool ImageFileSizeAcceptable(const wxString& path, wxString* why);
