#include "shape/image_header.h"

namespace
{
bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The next decimal number of a PNM header, skipping white space and comments.
bool PnmNumber(const unsigned char* head, size_t size, size_t& pos, unsigned long long& out)
{
    while (pos < size)
    {
        if (head[pos] == '#')
            while (pos < size && head[pos] != '\n')
                ++pos;
        else if (IsSpace(head[pos]))
            ++pos;
        else
            break;
    }
    if (pos >= size || !IsDigit(head[pos]))
        return false;
    out = 0;
    while (pos < size && IsDigit(head[pos]) && out < (1ULL << 40))
        out = out * 10 + static_cast<unsigned>(head[pos++] - '0');
    return true;
}

unsigned long long BigEndian32(const unsigned char* s)
{
    unsigned long long v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | s[i];
    return v;
}

unsigned long long Unsigned(const unsigned char* s, int bytes, bool little)
{
    unsigned long long v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | s[little ? bytes - 1 - i : i];
    return v;
}

// The sizes of a BMP, GIF, JPEG, TIFF or TGA header, where the bytes present hold
// them; false when they are not found (the toolkit then decides).
bool OtherFormatSizes(const unsigned char* head, size_t size, unsigned long long& w, unsigned long long& h)
{
    if (size >= 26 && head[0] == 'B' && head[1] == 'M')
    {
        if (Unsigned(head + 14, 4, true) == 12)  // the old core header: 16-bit sizes
        {
            w = Unsigned(head + 18, 2, true);
            h = Unsigned(head + 20, 2, true);
            return true;
        }
        // 32-bit signed sizes; a negative height is a top-down image.
        const auto width = static_cast<int32_t>(Unsigned(head + 18, 4, true));
        const auto height = static_cast<int32_t>(Unsigned(head + 22, 4, true));
        w = static_cast<unsigned long long>(width < 0 ? -static_cast<long long>(width) : width);
        h = static_cast<unsigned long long>(height < 0 ? -static_cast<long long>(height) : height);
        return true;
    }
    if (size >= 10 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F' && head[3] == '8')
    {
        w = Unsigned(head + 6, 2, true);
        h = Unsigned(head + 8, 2, true);
        return true;
    }
    if (size >= 4 && head[0] == 0xFF && head[1] == 0xD8)
    {
        // Segments up to the frame header, by their lengths.
        size_t pos = 2;
        while (pos + 9 <= size && head[pos] == 0xFF)
        {
            const unsigned marker = head[pos + 1];
            if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            {
                pos += marker == 0xFF ? 1 : 2;
                continue;
            }
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            {
                h = Unsigned(head + pos + 5, 2, false);
                w = Unsigned(head + pos + 7, 2, false);
                return true;
            }
            if (marker == 0xDA || marker == 0xD9)
                return false;
            pos += 2 + static_cast<size_t>(Unsigned(head + pos + 2, 2, false));
        }
        return false;
    }
    if (size >= 8 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                      (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42)))
    {
        const bool little = head[0] == 'I';
        const unsigned long long ifd = Unsigned(head + 4, 4, little);
        if (ifd + 2 > size)
            return false;
        const unsigned long long entries = Unsigned(head + ifd, 2, little);
        bool haveW = false, haveH = false;
        for (unsigned long long i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= size; ++i)
        {
            const unsigned char* e = head + ifd + 2 + 12 * i;
            const unsigned long long tag = Unsigned(e, 2, little), type = Unsigned(e + 2, 2, little);
            if ((tag != 256 && tag != 257) || (type != 3 && type != 4))
                continue;
            const unsigned long long v = type == 3 ? Unsigned(e + 8, 2, little) : Unsigned(e + 8, 4, little);
            (tag == 256 ? w : h) = v;
            (tag == 256 ? haveW : haveH) = true;
        }
        return haveW && haveH;
    }
    // TGA has no magic number: a header whose colour-map, image-type and pixel-depth
    // fields are all TGA's.
    if (size >= 18 && head[1] <= 1 &&
        (head[2] == 1 || head[2] == 2 || head[2] == 3 || head[2] == 9 || head[2] == 10 || head[2] == 11) &&
        (head[16] == 8 || head[16] == 15 || head[16] == 16 || head[16] == 24 || head[16] == 32))
    {
        w = Unsigned(head + 12, 2, true);
        h = Unsigned(head + 14, 2, true);
        return true;
    }
    return false;
}
}

bool ImageHeaderAcceptable(const unsigned char* head, size_t size, uint64_t fileSize, std::string* why)
{
    if (size > kImageHeadBytes)
        size = kImageHeadBytes;
    unsigned long long w = 0, h = 0;
    if (size >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6')
    {
        size_t pos = 2;
        if (!PnmNumber(head, size, pos, w) || !PnmNumber(head, size, pos, h))
            return true;
        // Binary grey and colour maps hold one or three bytes per pixel; text maps more.
        const unsigned long long bytesPerPixel = head[1] == '6' ? 3 : (head[1] == '5' ? 1 : 0);
        const unsigned long long pixels = w * h;  // both below 2^40 + 10
        if (w > kMaxImagePixels || h > kMaxImagePixels || pixels > kMaxImagePixels)
        {
            if (why)
                *why = "image " + std::to_string(w) + "x" + std::to_string(h) + " is too large";
            return false;
        }
        const unsigned long long needed = bytesPerPixel ? pixels * bytesPerPixel : (pixels + 7) / 8;
        if (needed > fileSize)
        {
            if (why)
                *why = "image " + std::to_string(w) + "x" + std::to_string(h) + " does not fit the file";
            return false;
        }
        return true;
    }
    if (size >= 24 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G' && head[12] == 'I' && head[13] == 'H' &&
        head[14] == 'D' && head[15] == 'R')
    {
        w = BigEndian32(head + 16);
        h = BigEndian32(head + 20);
        if (w * h > kMaxImagePixels)
        {
            if (why)
                *why = "image " + std::to_string(w) + "x" + std::to_string(h) + " is too large";
            return false;
        }
        return true;
    }
    if (OtherFormatSizes(head, size, w, h) && (w > kMaxImagePixels || h > kMaxImagePixels || w * h > kMaxImagePixels))
    {
        if (why)
            *why = "image " + std::to_string(w) + "x" + std::to_string(h) + " is too large";
        return false;
    }
    return true;
}
