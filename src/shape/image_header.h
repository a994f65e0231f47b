// The look at an image file's first bytes behind ImageFileSizeAcceptable, free of
// toolkit types so that it also builds alone for fuzzing: PNM sizes must fit the
// file; PNG, PNM, BMP, GIF, JPEG, TIFF and TGA sizes stay within kMaxImagePixels
// (JPEG and TIFF where their sizes lie within the bytes looked at). Decoding is
// the toolkit's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr unsigned long long kMaxImagePixels = 8192ULL * 8192ULL;
// Bytes of the file's start that the check looks at: a JPEG's frame header follows
// its other segments, a TIFF's sizes lie where its first directory is.
constexpr size_t kImageHeadBytes = 65536;

// False with the reason (without the file's name) when the size announced by the
// header cannot be decoded safely from a file of `fileSize` bytes.
bool ImageHeaderAcceptable(const unsigned char* head, size_t size, uint64_t fileSize, std::string* why);
