#include "math/num_text.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Formats with printf "%g" in the "C" locale on this thread only.
void FormatDouble(char* buffer, size_t size, double value)
{
    const locale_t previous = uselocale(CLocale());
    std::snprintf(buffer, size, "%g", value);
    uselocale(previous);
}

bool ParseInt(const char* text, int* value)
{
    if (!text || !*text)
        return false;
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
    if (!text || !*text)
        return false;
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

} // namespace

bool ReadIntCString(const char* text, int* value)
{
    int v = 0;
    if (!ParseInt(text, &v))
        return false;
    if (value)
        *value = v;
    return true;
}

bool ReadDoubleCString(const char* text, double* value)
{
    double v = 0.0;
    if (!ParseDouble(text, &v))
        return false;
    if (value)
        *value = v;
    return true;
}

wxString IntToString(int value)
{
    char buffer[kNumberBufferSize];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return wxString::FromAscii(buffer);
}

wxString DoubleToString(double value)
{
    char buffer[kNumberBufferSize];
    FormatDouble(buffer, sizeof buffer, value);
    return wxString::FromAscii(buffer);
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

const char* IntToCString(int value)
{
    // Per thread: the worker and the GUI both write model nodes.
    thread_local char buffer[kNumberBufferSize];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

const char* DoubleToCString(double value)
{
    thread_local char buffer[kNumberBufferSize];
    FormatDouble(buffer, sizeof buffer, value);
    return buffer;
}

void NormalizeDecimalSeparator(wxString& text)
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
    text.Replace(wxS(","), wxS("."));
}
