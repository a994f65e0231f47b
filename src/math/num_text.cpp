#include "math/num_text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <locale.h>

namespace {

// One "C" locale object for the whole process, created on first use (thread-safe
// static initialisation) and never freed: the readers and writers use it per call
// instead of touching the process locale, which the GUI sets to the user's.
locale_t CLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// The shortest digits of a double that a decimal of at most nine places reads back to
// (what people type: 0.4, 2.5, 0.001, 0.20001), with one product and one quotient instead
// of the general search. The candidate m / 10^9 is exact in its parts (m < 2^50), so the
// correctly rounded quotient is what reading the decimal gives: equal to the value, the
// decimal reads back to it. Two decimals of at most 15 digits never read back to one
// double, so such a result is the only one that short. False: take the search.
bool ShortDecimal(double value, char* sig, int& count, int& exponent)
{
    if (!(std::fabs(value) < 1e6))
        return false;
    const double scaled = std::nearbyint(value * 1e9);
    if (scaled == 0.0 || scaled / 1e9 != value)
        return false;
    auto m = static_cast<long long>(std::fabs(scaled));
    int places = 9;
    while (m % 10 == 0)
    {
        m /= 10;
        --places;
    }
    count = static_cast<int>(std::to_chars(sig, sig + 20, m).ptr - sig);
    if (count > 15)
        return false;
    exponent = count - 1 - places;
    return true;
}

bool ShortDecimal(float, char*, int&, int&)
{
    return false; // floats read back through a double: the general search only
}

// The shortest text that reads back to the same double, laid out as printf "%g"
// lays out its result: fixed notation for decimal exponents from -4 up to the larger
// of 6 and the digit count, exponential otherwise ("e+06", at least two exponent
// digits). std::to_chars never looks at the locale. Returns the length written.
template <class Real>
size_t FormatShortest(char* buffer, size_t size, Real value)
{
    // Whole numbers below 10^6 (most values of a model: 0, 1, ids, flags) are their
    // integer's digits in any case: the shortest text of such a double is the integer,
    // and %g lays out up to six digits in fixed notation. -0 keeps its sign.
    if (value == Real(0))
    {
        char* out = buffer;
        if (std::signbit(value))
            *out++ = '-';
        *out++ = '0';
        *out = '\0';
        return static_cast<size_t>(out - buffer);
    }
    if (value > Real(-1e6) && value < Real(1e6))
    {
        const auto whole = static_cast<int>(value);
        if (static_cast<Real>(whole) == value)
        {
            char* end = std::to_chars(buffer, buffer + size - 1, whole).ptr;
            *end = '\0';
            return static_cast<size_t>(end - buffer);
        }
    }
    char* out = buffer;
    char sig[24] = {'0'}; // significant digits without the point (there is at least one)
    int count = 0;
    int exponent = 0; // decimal exponent of the first digit
    if (!ShortDecimal(value, sig, count, exponent))
    {
        char digits[40];
        const auto res = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific);
        const char* end = res.ptr;
        // inf, nan and their signed forms come out as printf writes them. Any other text
        // ends in the exponent's digits, which "inf" and "nan" do not.
        if (end[-1] < '0' || end[-1] > '9')
        {
            const size_t n = std::min(static_cast<size_t>(end - digits), size - 1);
            std::memcpy(buffer, digits, n);
            buffer[n] = '\0';
            return n;
        }
        // The exponent: its digits, a sign and 'e' at the end of the text (to_chars does
        // not terminate it).
        const char* e = end;
        int scale = 1;
        while (e[-1] >= '0' && e[-1] <= '9')
        {
            --e;
            exponent += (*e - '0') * scale;
            scale *= 10;
        }
        --e; // the sign
        if (*e == '-')
            exponent = -exponent;
        --e; // 'e'
        for (const char* p = digits + (digits[0] == '-'); p < e; ++p)
            if (*p != '.')
                sig[count++] = *p;
    }
    if (std::signbit(value))
        *out++ = '-';
    const int precision = std::max(6, count);
    if (exponent >= -4 && exponent < precision)
    {
        if (exponent < 0)
        {
            *out++ = '0';
            *out++ = '.';
            for (int i = -1; i > exponent; --i)
                *out++ = '0';
            for (int i = 0; i < count; ++i)
                *out++ = sig[i];
        }
        else
        {
            for (int i = 0; i <= exponent; ++i)
                *out++ = i < count ? sig[i] : '0';
            if (count > exponent + 1)
            {
                *out++ = '.';
                for (int i = exponent + 1; i < count; ++i)
                    *out++ = sig[i];
            }
        }
    }
    else
    {
        *out++ = sig[0];
        if (count > 1)
        {
            *out++ = '.';
            for (int i = 1; i < count; ++i)
                *out++ = sig[i];
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10)
            *out++ = '0';
        out = std::to_chars(out, buffer + size - 1, magnitude).ptr;
    }
    *out = '\0';
    return static_cast<size_t>(out - buffer);
}

// Settles the texts that need no parser: empty text is no number, and a lone digit
// (the flags, small counts, zeros and ones of a model file) is read at once. True
// when settled, with *read telling whether a value was read.
template <class T>
bool ReadAtOnce(const char* text, T* value, bool* read)
{
    if (!text || !*text)
    {
        *read = false;
        return true;
    }
    if (!(IsAsciiDigit(text[0]) && text[1] == '\0'))
        return false;
    *value = static_cast<T>(text[0] - '0');
    *read = true;
    return true;
}

// Plain decimal text starts with a digit or a minus and a digit; white space and '+'
// are left to the C library.
inline bool StartsPlainDecimal(const char* text)
{
    return IsAsciiDigit(text[0]) || (text[0] == '-' && IsAsciiDigit(text[1]));
}

bool ParseInt(const char* text, int* value)
{
    bool read = false;
    if (ReadAtOnce(text, value, &read))
        return read;
    // Plain decimal text, the form files hold: from_chars stops where strtol would and
    // refuses the same overflows.
    if (StartsPlainDecimal(text))
    {
        int v = 0;
        const size_t n = std::strlen(text);
        const auto res = std::from_chars(text, text + n, v);
        if (res.ec != std::errc() || res.ptr != text + n)
            return false;
        *value = v;
        return true;
    }
    char* end = nullptr;
    errno = 0;
    const long v = strtol_l(text, &end, 10, CLocale());
    if (end == text || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}

bool ParseDouble(const char* text, double* value)
{
    bool read = false;
    if (ReadAtOnce(text, value, &read))
        return read;
    // Plain decimal text (digits, point, exponent) read whole by from_chars gives what
    // strtod gives, both rounding correctly, unless strtod would report a range error:
    // only a normal result, or a zero written with zero digits, is taken from it.
    // Anything else (white space, '+', hexadecimal, inf, nan, tiny or huge values)
    // goes to strtod.
    if (StartsPlainDecimal(text))
    {
        const size_t n = std::strlen(text);
        double v = 0.0;
        const auto res = std::from_chars(text, text + n, v);
        if (res.ec == std::errc() && res.ptr == text + n)
        {
            if (std::isnormal(v))
            {
                *value = v;
                return true;
            }
            if (v == 0.0)
            {
                const char* p = text + (text[0] == '-' ? 1 : 0);
                while (*p == '0' || *p == '.')
                    ++p;
                if (*p == '\0' || *p == 'e' || *p == 'E')
                {
                    *value = v;
                    return true;
                }
            }
        }
    }
    char* end = nullptr;
    errno = 0;
    const double v = strtod_l(text, &end, CLocale());
    if (end == text || *end != '\0' || errno == ERANGE)
        return false;
    *value = v;
    return true;
}

// Attribute texts are ASCII numbers; anything that does not convert to UTF-8
// cannot be a number either.
wxScopedCharBuffer Narrow(const wxString& text)
{
    return text.utf8_str();
}

constexpr size_t kNumberBufferSize = 64;

// The parsed value in *value (when given); nothing stored for a text that is no number.
template <class T>
bool ParseInto(bool (*parse)(const char*, T*), const char* text, T* value)
{
    T v = 0;
    if (!parse(text, &v))
        return false;
    if (value)
        *value = v;
    return true;
}

} // namespace

bool ReadIntCString(const char* text, int* value) { return ParseInto(ParseInt, text, value); }

bool ReadDoubleCString(const char* text, double* value) { return ParseInto(ParseDouble, text, value); }

wxString IntToString(int value)
{
    char buffer[kNumberBufferSize];
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return wxString::FromAscii(buffer, static_cast<size_t>(end - buffer));
}

wxString DoubleToString(double value)
{
    char buffer[kNumberBufferSize];
    const size_t n = FormatDoubleText(buffer, sizeof buffer, value);
    return wxString::FromAscii(buffer, n);
}

int StringToInt(const wxString& text, int defaultValue)
{
    int value = defaultValue;
    return ParseInt(Narrow(text).data(), &value) ? value : defaultValue;
}

double StringToDouble(const wxString& text, double defaultValue)
{
    double value = defaultValue;
    return ParseDouble(Narrow(text).data(), &value) ? value : defaultValue;
}

int CStrToInt(const char* text, int defaultValue)
{
    int value = defaultValue;
    return ParseInt(text, &value) ? value : defaultValue;
}

double CStrToDouble(const char* text, double defaultValue)
{
    double value = defaultValue;
    return ParseDouble(text, &value) ? value : defaultValue;
}

size_t FormatIntText(char* buffer, size_t size, int value)
{
    char* end = std::to_chars(buffer, buffer + size - 1, value).ptr;
    *end = '\0';
    return static_cast<size_t>(end - buffer);
}

size_t FormatDoubleText(char* buffer, size_t size, double value)
{
    return FormatShortest(buffer, size, value);
}

size_t FormatFloatText(char* buffer, size_t size, float value)
{
    return FormatShortest(buffer, size, value);
}

const char* IntToCString(int value)
{
    // Per thread: the worker and the GUI both write model nodes.
    thread_local char buffer[kNumberBufferSize];
    FormatIntText(buffer, sizeof buffer, value);
    return buffer;
}

const char* DoubleToCString(double value)
{
    thread_local char buffer[kNumberBufferSize];
    FormatDoubleText(buffer, sizeof buffer, value);
    return buffer;
}

const char* FloatToCString(float value)
{
    thread_local char buffer[kNumberBufferSize];
    FormatFloatText(buffer, sizeof buffer, value);
    return buffer;
}

void TrimWhiteSpace(wxString& text)
{
    static const wxString kWhiteSpace = wxS(" \t\r\n\v\f");
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == wxString::npos)
    {
        text.clear();
        return;
    }
    const size_t last = text.find_last_not_of(kWhiteSpace);
    text = text.substr(first, last - first + 1);
}

void NormalizeDecimalSeparator(wxString& text)
{
    TrimWhiteSpace(text);
    text.Replace(wxS(","), wxS("."));
}
