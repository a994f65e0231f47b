#include "objects/data_rows.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

#include "objects/dvValueLimits.h"

namespace
{
// The value the loader gives a field that is not a number. Such a row is refused by
// the field's own check: -1 is also a valid value (qw = -1 is the identity rotation).
constexpr double kNotANumber = -1.0;

// The whole text as a finite "C" locale number (no "nan" or "inf", no overflow, no
// underflow), as the model file's number reader takes it; the process locale is
// not touched.
bool ReadFiniteNumber(const char* text, double* value)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = strtod_l(text, &end, c);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}
}

namespace
{
// Calls line(i, text) for each line of the text, as SplitDataText splits it, without
// keeping them all: a file of 10^7 rows would hold a view per line.
template <class Line>
void ForEachDataLine(std::string_view text, Line line)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    size_t start = 0;
    size_t index = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i)
    {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        line(index++, text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        line(index, text.substr(start));
}

// Calls field(text) for each field of a line: ';' keeps empty fields (trailing
// separators dropped); any other separator splits at runs of it.
template <class Field>
void ForEachDataField(std::string_view line, char separator, Field field)
{
    if (separator == ';')
    {
        while (!line.empty() && line.back() == ';')
            line.remove_suffix(1);
        if (line.empty())
            return;
        size_t start = 0;
        for (;;)
        {
            const size_t at = line.find(';', start);
            field(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
            if (at == std::string_view::npos)
                return;
            start = at + 1;
        }
    }
    size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && line[i] == separator)
            ++i;
        if (i >= line.size())
            break;
        const size_t start = i;
        while (i < line.size() && line[i] != separator)
            ++i;
        field(line.substr(start, i - start));
    }
}

// The fields of a line, the first kDataRowFields kept in place; returns how many
// there are.
size_t SplitRowFields(std::string_view line, char separator, std::string_view* fields)
{
    size_t count = 0;
    ForEachDataField(line, separator, [&](std::string_view f) {
        if (count < kDataRowFields)
            fields[count] = f;
        ++count;
    });
    return count;
}

// The common field, a plain decimal number, without a copy or the locale: taken only
// when strtod would read the same value and accept it (a normal number, or a zero
// written with zero digits only); anything else goes the full way.
bool ReadPlainNumber(std::string_view text, double* value)
{
    double v = 0.0;
    const char* end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(text.data(), end, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != end)
        return false;
    if (!std::isnormal(v))
    {
        if (v != 0.0)
            return false;
        for (char c : text)
            if (c >= '1' && c <= '9')
                return false;
    }
    *value = v;
    return true;
}
}

std::vector<std::string_view> SplitDataText(std::string_view text)
{
    std::vector<std::string_view> lines;
    ForEachDataLine(text, [&](size_t, std::string_view line) { lines.push_back(line); });
    return lines;
}

std::vector<std::string_view> SplitDataFields(std::string_view line, char separator)
{
    std::vector<std::string_view> fields;
    ForEachDataField(line, separator, [&](std::string_view f) { fields.push_back(f); });
    return fields;
}

bool ParseDataField(std::string_view field, double* value)
{
    const std::string_view trimmed = Trim(field);
    if (ReadPlainNumber(trimmed, value))
        return true;
    const std::string text(trimmed);
    if (text.empty() || text.find('\0') != std::string::npos)
        return false;
    if (ReadFiniteNumber(text.c_str(), value))
        return true;
    // The current locale's decimal comma is accepted too, explicitly.
    const lconv* conv = std::localeconv();
    if (conv && conv->decimal_point && std::string(conv->decimal_point) == "," &&
        text.find(',') != std::string::npos && text.find('.') == std::string::npos)
    {
        std::string dotted = text;
        std::replace(dotted.begin(), dotted.end(), ',', '.');
        return ReadFiniteNumber(dotted.c_str(), value);
    }
    return false;
}

std::vector<DataRow> ParseDataRows(std::string_view text, char separator, const DataLineReport& report)
{
    std::vector<DataRow> rows;
    double last = -1.0;
    ForEachDataLine(text, [&](size_t i, std::string_view line) {
        if (Trim(line).empty())
            return;
        std::string_view fields[kDataRowFields];
        const size_t count = SplitRowFields(line, separator, fields);
        if (count != kDataRowFields)
        {
            report(i, std::to_string(count) + " fields instead of 8");
            return;
        }
        DataRow v;
        int bad = -1;
        for (size_t f = 0; f < kDataRowFields; ++f)
            if (!ParseDataField(fields[f], &v[f]))
            {
                v[f] = kNotANumber;
                if (bad < 0)
                    bad = static_cast<int>(f);
            }
        // A first line whose time is not a number is a header.
        if (bad == 0 && i == 0)
            return;
        if (bad >= 0)
        {
            report(i, "field " + std::to_string(bad + 1) + " is not a finite number");
            return;
        }
        // A pose the geometry would refuse at playback is refused here, where the
        // file and line are known.
        for (size_t f = 1; f < kDataRowFields && bad < 0; ++f)
            if (std::fabs(v[f]) > (f < 4 ? value_limits::kMaxPosition : value_limits::kMaxQuaternion))
                bad = static_cast<int>(f);
        if (bad >= 0)
        {
            report(i, "field " + std::to_string(bad + 1) + " is beyond +-" +
                          std::to_string(static_cast<long long>(bad < 4 ? value_limits::kMaxPosition
                                                                         : value_limits::kMaxQuaternion)));
            return;
        }
        if (!(v[0] > last))
        {
            report(i, "time not later than the previous row");
            return;
        }
        rows.push_back(v);
        last = v[0];
    });
    return rows;
}

bool CheckDataRows(std::string_view text, char separator, size_t* firstFields, size_t* badLine)
{
    bool any = false, ok = true;
    std::string_view fields[kDataRowFields];
    ForEachDataLine(text, [&](size_t i, std::string_view line) {
        const size_t n = SplitRowFields(line, separator, fields);
        if (i == 0)
        {
            any = true;
            if (firstFields)
                *firstFields = n;
            ok = n == kDataRowFields;
            return;
        }
        if (ok && n != kDataRowFields)
        {
            if (badLine)
                *badLine = i;
            ok = false;
        }
    });
    return any && ok;
}
