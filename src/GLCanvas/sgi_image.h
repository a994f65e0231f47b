// Readers of SGI image files (extensions RGB and BW), the texture images that
// the toolkit's image loader does not read. Files are untrusted: a file larger
// than the image size limit is refused before it is read, and the decoder
// (GLCanvas/sgi_decode.h) checks the header and bounds every row by the bytes
// present, so a malformed file is refused with a message instead of being read
// past its end.
#pragma once

#include <wx/string.h>

#include <optional>

#include "GLCanvas/sgi_decode.h"

// Three bytes (red, green, blue) per pixel: a one-channel file gives grey, a
// two-channel file red and blue from channel 0 and green from channel 1.
// Messages of failures go to standard output; `error` gets the reason too.
std::optional<SgiImage> ReadSgiRgbImage(const wxString& path, wxString* error = nullptr);
// Luminance bytes of a one-channel file; any other channel count fails.
// Messages of failures go to standard error.
std::optional<SgiImage> ReadSgiBwImage(const wxString& path, wxString* error = nullptr);
