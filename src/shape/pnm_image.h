// Grey and colour any-map images (PGM "P2"/"P5", PPM "P3"/"P6") read as the format
// allows, free of toolkit types so that they also build alone for fuzzing: the
// header's tokens may be parted by any white space and comments, on one line or
// many, samples may be one or two bytes (a maximum value above 255), and the
// raster must be whole. The height map reads these itself; the toolkit's reader
// refuses some valid headers (one on a single line).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct PnmImage
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // 3 bytes a pixel, each sample scaled to 0 .. 255
};

// Whether the bytes begin with the magic of a PGM or PPM.
bool IsGreyOrColourPnm(const unsigned char* data, size_t size);

// The image of a whole PGM or PPM; false with the reason, and the byte offset where
// known, otherwise. At most `maxPixels` pixels are accepted.
bool DecodePnm(const unsigned char* data, size_t size, unsigned long long maxPixels, PnmImage& out,
               std::string* why);
