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
    }
    return true;
}
