// The one quick reading of a decimal number that the text readers of rows and meshes
// share: exact, so that it gives what strtod and std::from_chars give, for the forms most
// files write; anything else is left to the caller's full reader.
#pragma once

#include <cstdint>

// The number at p ("-12.5", "3", ".5", "5.", "2.5e-3": an optional '-', digits with an
// optional '.', an optional exponent) when its value needs one rounding only: at most
// 19 digits whose value is at most 2^53, and a power of ten a double holds exactly, so
// that one product or quotient of two exact doubles gives the correctly rounded value.
// Returns the end of the number, or nullptr when the text is not such a number.
inline const char* ReadQuickDecimal(const char* p, const char* end, double* value)
{
    static constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const auto digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    std::uint64_t digits = 0;
    int count = 0, scale = 0;
    for (; p < end && digit(*p); ++p, ++count)
        digits = digits * 10 + static_cast<unsigned>(*p - '0');
    if (p < end && *p == '.')
        for (++p; p < end && digit(*p); ++p, ++count, --scale)
            digits = digits * 10 + static_cast<unsigned>(*p - '0');
    // Past 19 digits the sum may have wrapped around.
    if (count == 0 || count > 19)
        return nullptr;
    if (p < end && (*p == 'e' || *p == 'E'))
    {
        ++p;
        const bool down = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        int exponent = 0, exponentDigits = 0;
        for (; p < end && digit(*p); ++p)
        {
            if (++exponentDigits > 4)
                return nullptr;
            exponent = exponent * 10 + (*p - '0');
        }
        if (exponentDigits == 0)
            return nullptr;
        scale += down ? -exponent : exponent;
    }
    double v = 0.0;
    if (digits != 0)
    {
        if (digits > (std::uint64_t(1) << 53) || scale < -22 || scale > 22)
            return nullptr;
        const double d = static_cast<double>(digits);
        v = scale < 0 ? d / kExactTens[-scale] : d * kExactTens[scale];
    }
    *value = negative ? -v : v;
    return p;
}
