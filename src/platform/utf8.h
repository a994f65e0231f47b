// The one reading of a UTF-8 sequence that the XML reader's check and the writer share.
#pragma once

#include <cstddef>
#include <string_view>

// Length of the well-formed UTF-8 sequence at s[i] (1 for ASCII), or 0 when it is
// malformed (overlong forms, surrogates and values past U+10FFFF included); its code
// point in *cp when cp is given and the sequence is whole. With allowCut, a sequence
// that is correct so far but cut by the end of s counts as well-formed: its length is
// then what is left of s.
inline std::size_t Utf8SequenceAt(std::string_view s, std::size_t i, bool allowCut, unsigned* cp)
{
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
    {
        if (cp)
            *cp = c;
        return 1;
    }
    std::size_t len;
    unsigned value;
    unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
    {
        len = 2;
        value = c & 0x1F;
    }
    else if (c >= 0xE0 && c <= 0xEF)
    {
        len = 3;
        value = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0; // overlong
        else if (c == 0xED)
            hi = 0x9F; // surrogates
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        len = 4;
        value = c & 0x07;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    }
    else
        return 0;
    for (std::size_t k = 1; k < len; ++k)
    {
        if (i + k >= s.size())
            return allowCut ? s.size() - i : 0;
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF))
            return 0;
        value = (value << 6) | (b & 0x3F);
    }
    if (cp)
        *cp = value;
    return len;
}
