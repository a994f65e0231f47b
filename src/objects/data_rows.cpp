#include "objects/data_rows.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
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
bool ReadDoubleCString(const char* text, double* value)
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

std::vector<std::string_view> SplitDataText(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string_view> SplitDataFields(std::string_view line, char separator)
{
    std::vector<std::string_view> fields;
    if (separator == ';')
    {
        while (!line.empty() && line.back() == ';')
            line.remove_suffix(1);
        if (line.empty())
            return fields;
        size_t start = 0;
        for (;;)
        {
            const size_t at = line.find(';', start);
            fields.push_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
            if (at == std::string_view::npos)
                break;
            start = at + 1;
        }
        return fields;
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
        fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

bool ParseDataField(std::string_view field, double* value)
{
    const std::string text(Trim(field));
    if (text.empty() || text.find('\0') != std::string::npos)
        return false;
    if (ReadDoubleCString(text.c_str(), value))
        return true;
    // The current locale's decimal comma is accepted too, explicitly.
    const lconv* conv = std::localeconv();
    if (conv && conv->decimal_point && std::string(conv->decimal_point) == "," &&
        text.find(',') != std::string::npos && text.find('.') == std::string::npos)
    {
        std::string dotted = text;
        std::replace(dotted.begin(), dotted.end(), ',', '.');
        return ReadDoubleCString(dotted.c_str(), value);
    }
    return false;
}

std::vector<DataRow> ParseDataRows(std::string_view text, char separator, const DataLineReport& report)
{
    std::vector<DataRow> rows;
    const std::vector<std::string_view> lines = SplitDataText(text);
    double last = -1.0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (Trim(lines[i]).empty())
            continue;
        const std::vector<std::string_view> fields = SplitDataFields(lines[i], separator);
        if (fields.size() != kDataRowFields)
        {
            report(i, std::to_string(fields.size()) + " fields instead of 8");
            continue;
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
            continue;
        if (bad >= 0)
        {
            report(i, "field " + std::to_string(bad + 1) + " is not a finite number");
            continue;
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
            continue;
        }
        if (!(v[0] > last))
        {
            report(i, "time not later than the previous row");
            continue;
        }
        rows.push_back(v);
        last = v[0];
    }
    return rows;
}

bool CheckDataRows(std::string_view text, char separator, size_t* firstFields, size_t* badLine)
{
    const std::vector<std::string_view> lines = SplitDataText(text);
    if (lines.empty())
        return false;
    const size_t n = SplitDataFields(lines[0], separator).size();
    if (firstFields)
        *firstFields = n;
    if (n != kDataRowFields)
        return false;
    for (size_t i = 0; i < lines.size(); ++i)
        if (SplitDataFields(lines[i], separator).size() != kDataRowFields)
        {
            if (badLine)
                *badLine = i;
            return false;
        }
    return true;
}
