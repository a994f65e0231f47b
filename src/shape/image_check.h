// A look at an image file's header before the toolkit decodes it: the toolkit
// allocates width x height pixels as the header announces, so a few bytes could
// ask for gigabytes. PNM sizes must fit the file; PNG and PNM sizes stay within
// kMaxImagePixels. Other formats are left to the toolkit.
#pragma once

#include <wx/string.h>

constexpr unsigned long long kMaxImagePixels = 8192ULL * 8192ULL;

// False with the reason when the announced size cannot be decoded safely.
bool ImageFileSizeAcceptable(const wxString& path, wxString* why);
