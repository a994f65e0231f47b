/*
 * Decodes grey and colour PNM images, text or binary, into 8-bit RGB. DecodePnm moves a single
 * position through the magic, the header numbers and the samples, and checks the size against both
 * the pixel limit and the bytes left before it allocates the raster. Samples are first scaled to 0
 * to 255 and then spread over three channels. `out` is cleared at the start and filled only at the
 * end, so a refused image leaves it empty.
 */
#include "shape/pnm_image.h"
#include "math/ascii_class.h"

namespace
{

// Skips white space and comments (from '#' to the end of the line).
void SkipSpace(const unsigned char* data, size_t size, size_t& pos)
{
    while (pos < size)
    {
        // The line end itself is left for the next round, which passes over it as white space.
        if (data[pos] == '#')
            while (pos < size && data[pos] != '\n' && data[pos] != '\r')
                ++pos;
        else if (IsAsciiSpace(data[pos]))
            ++pos;
        else
            return;
    }
}

// The next decimal number, up to `max`; false when there is none or it is larger.
bool Number(const unsigned char* data, size_t size, size_t& pos, unsigned long long max, unsigned long long& out)
{
    SkipSpace(data, size, pos);
    if (pos >= size || data[pos] < '0' || data[pos] > '9')
        return false;
    out = 0;
    while (pos < size && data[pos] >= '0' && data[pos] <= '9')
    {
        out = out * 10 + static_cast<unsigned>(data[pos++] - '0');
        // Testing after every digit stops a long run of digits before it can overflow. With max
        // 255, "2560" is refused at 256, and pos then stands behind the 6.
        if (out > max)
            return false;
    }
    return true;
}

// Returns false in every case so that callers can return its result directly; `why` may be null.
bool Fail(std::string* why, const std::string& what, size_t offset)
{
    if (why)
        *why = what + " at byte offset " + std::to_string(offset);
    return false;
}
} // namespace

bool IsGreyOrColourPnm(const unsigned char* data, size_t size)
{
    return size >= 2 && data[0] == 'P' && (data[1] == '2' || data[1] == '3' || data[1] == '5' || data[1] == '6');
}

bool DecodePnm(const unsigned char* data, size_t size, unsigned long long maxPixels, PnmImage& out, std::string* why)
{
    out = PnmImage();
    if (!IsGreyOrColourPnm(data, size))
        return Fail(why, "not a PGM or PPM image", 0);
    const bool colour = data[1] == '3' || data[1] == '6';
    const bool binary = data[1] == '5' || data[1] == '6';
    size_t pos = 2;
    // The magic must be followed by white space or a comment.
    if (pos < size && !IsAsciiSpace(data[pos]) && data[pos] != '#')
        return Fail(why, "no white space after the magic number", pos);
    unsigned long long w = 0, h = 0, maxval = 0;
    if (!Number(data, size, pos, 1ULL << 31, w) || !Number(data, size, pos, 1ULL << 31, h) || w == 0 || h == 0)
        return Fail(why, "no image width and height", pos);
    // Both sides are at most 2^31, so the product is at most 2^62 and fits the 64-bit type.
    if (w > maxPixels || h > maxPixels || w * h > maxPixels)
    {
        if (why)
            *why = "image " + std::to_string(w) + "x" + std::to_string(h) + " is too large";
        return false;
    }
    if (!Number(data, size, pos, 65535, maxval) || maxval == 0)
        return Fail(why, "no maximum sample value from 1 to 65535", pos);
    const size_t channels = colour ? 3 : 1;
    const size_t samples = static_cast<size_t>(w * h) * channels;
    std::vector<unsigned char> scaled;
    if (binary)
    {
        // Exactly one white-space character ends the header.
        if (pos >= size || !IsAsciiSpace(data[pos]))
            return Fail(why, "no white space after the maximum sample value", pos);
        // SkipSpace must not be used here: the first raster bytes may happen to equal a blank or
        // '#', and it would swallow them as text.
        ++pos;
        const size_t width = maxval > 255 ? 2 : 1;
        // Dividing the bytes left, and not multiplying the samples, avoids overflow. It also means
        // that a short file claiming a huge size is refused before the resize.
        if ((size - pos) / width < samples)
            return Fail(why, "the raster of " + std::to_string(samples) + " samples is cut short", size);
        scaled.resize(samples);
        for (size_t i = 0; i < samples; ++i, pos += width)
        {
            // Two-byte samples have the high byte first: 1 then 2 reads as 258.
            const unsigned v = width == 2 ? (static_cast<unsigned>(data[pos]) << 8) | data[pos + 1] : data[pos];
            if (v > maxval)
                return Fail(why, "a sample above the maximum value", pos);
            // Adding half of maxval rounds to the nearest: 50 of 100 gives (12750 + 50) / 100 =
            // 128. The largest product, 65535 * 255, fits 32 bits.
            scaled[i] = static_cast<unsigned char>((v * 255u + maxval / 2) / maxval);
        }
    }
    else
    {
        // A text sample takes at least two bytes: the count must fit what is left.
        if ((size - pos) / 2 + 1 < samples)
            return Fail(why, "the raster of " + std::to_string(samples) + " samples is cut short", size);
        scaled.resize(samples);
        for (size_t i = 0; i < samples; ++i)
        {
            unsigned long long v = 0;
            if (!Number(data, size, pos, maxval, v))
                return Fail(why, "a sample that is missing or above the maximum value", pos);
            scaled[i] = static_cast<unsigned char>((v * 255u + maxval / 2) / maxval);
        }
    }
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.rgb.resize(static_cast<size_t>(w * h) * 3);
    // A grey image holds one sample per pixel, which is repeated in all three channels; a colour
    // image is copied sample by sample.
    for (size_t p = 0; p < static_cast<size_t>(w * h); ++p)
        for (size_t k = 0; k < 3; ++k)
            out.rgb[3 * p + k] = scaled[colour ? 3 * p + k : p];
    return true;
}
