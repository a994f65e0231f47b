// The look at an image file's first bytes behind ImageFileSizeAcceptable, free of
// toolkit types so that it also builds alone for fuzzing: PNM sizes must fit the
// file, PNG and PNM sizes stay within kMaxImagePixels. Other formats are left to
// the toolkit's decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr unsigned long long kMaxImagePixels = 8192ULL * 8192ULL;
// Bytes of the file's start that the check needs.
constexpr size_t kImageHeadBytes = 64;

// False with the reason (without the file's name) when the size announced by the
// header cannot be decoded safely from a file of `fileSize` bytes.
bool ImageHeaderAcceptable(const unsigned char* head, size_t size, uint64_t fileSize, std::string* why);
