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
#include "platform/quick_decimal.h"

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

namespace
{
bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Whether quick rows may be read with this separator: one that no number holds.
bool QuickSeparator(char separator)
{
    return !IsDigit(separator) && std::strchr(".+-eE\r\n", separator) == nullptr && separator != '\0';
}

bool IsLineEnd(const char* p, const char* end) { return p == end || *p == '\n' || *p == '\r'; }

// A row as most files write it: eight quick numbers, separated by the separator (runs of
// it, except ';' which stands once between fields), the last followed by the line's end
// (after trailing separators). Gives where the line ends, or nullptr for any other line:
// the full reader takes those, so that both read every line alike.
const char* ReadQuickRow(const char* p, const char* end, char separator, double* v)
{
    const bool runs = separator != ';';
    if (runs)
        while (p < end && *p == separator)
            ++p;
    for (size_t f = 0; f < kDataRowFields; ++f)
    {
        p = ReadQuickDecimal(p, end, &v[f]);
        if (!p)
            return nullptr;
        if (IsLineEnd(p, end))
            return f + 1 == kDataRowFields ? p : nullptr;
        if (*p != separator)
            return nullptr;
        ++p;
        if (runs || f + 1 == kDataRowFields)
            while (p < end && *p == separator)
                ++p;
    }
    return IsLineEnd(p, end) ? p : nullptr;
}

const char* FindLineEnd(const char* p, const char* end)
{
    while (!IsLineEnd(p, end))
        ++p;
    return p;
}
}

DataRowReader::DataRowReader(char separator, DataRowSink take, DataLineReport report)
    : m_separator(separator), m_quick(QuickSeparator(separator)), m_take(std::move(take)),
      m_report(std::move(report))
{
}

void DataRowReader::Feed(std::string_view piece)
{
    m_held.append(piece.data(), piece.size());
    Run(false);
}

void DataRowReader::Finish() { Run(true); }

void DataRowReader::Run(bool atEnd)
{
    const char* p = m_held.data();
    const char* const end = p + m_held.size();
    if (m_first)
    {
        // The byte-order mark is known once three bytes are there.
        if (m_held.size() < 3 && !atEnd)
            return;
        m_first = false;
        if (m_held.compare(0, 3, "\xEF\xBB\xBF") == 0)
            p += 3;
    }
    const auto unended = [&](const char* lineEnd) {
        return !atEnd && (lineEnd == end || (*lineEnd == '\r' && lineEnd + 1 == end));
    };
    // A line held without its end is looked at again only once its end is there, and
    // from where the look stopped: a long line in many pieces is scanned once.
    if (m_unended > 0)
    {
        const char* lineEnd = FindLineEnd(p + m_unended, end);
        if (unended(lineEnd))
        {
            m_unended = static_cast<size_t>(lineEnd - p);
            return;
        }
        m_unended = 0;
    }
    // Lines as ForEachDataLine splits them, each tried as a quick row first. A line is
    // read once its end is there: a CR last in the text so far may begin a CR LF.
    while (p < end)
    {
        DataRow v;
        const char* lineEnd = m_quick ? ReadQuickRow(p, end, m_separator, v.data()) : nullptr;
        const bool quick = lineEnd != nullptr;
        if (!quick)
            lineEnd = FindLineEnd(p, end);
        if (unended(lineEnd))
        {
            m_unended = static_cast<size_t>(lineEnd - p);
            break;
        }
        if (quick)
            Accept(v);
        else
            Line(std::string_view(p, static_cast<size_t>(lineEnd - p)));
        if (lineEnd == end)
        {
            p = end;
            break;
        }
        p = lineEnd + (*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n' ? 2 : 1);
        ++m_line;
    }
    m_held.erase(0, static_cast<size_t>(p - m_held.data()));
}

void DataRowReader::Line(std::string_view line)
{
    if (Trim(line).empty())
        return;
    std::string_view fields[kDataRowFields];
    const size_t count = SplitRowFields(line, m_separator, fields);
    if (count != kDataRowFields)
    {
        m_report(m_line, std::to_string(count) + " fields instead of 8");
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
    if (bad == 0 && m_line == 0)
        return;
    if (bad >= 0)
    {
        m_report(m_line, "field " + std::to_string(bad + 1) + " is not a finite number");
        return;
    }
    Accept(v);
}

void DataRowReader::Accept(const DataRow& v)
{
    // A pose the geometry would refuse at playback is refused here, where the
    // file and line are known.
    int bad = -1;
    for (size_t f = 1; f < kDataRowFields && bad < 0; ++f)
        if (std::fabs(v[f]) > (f < 4 ? value_limits::kMaxPosition : value_limits::kMaxQuaternion))
            bad = static_cast<int>(f);
    if (bad >= 0)
    {
        m_report(m_line, "field " + std::to_string(bad + 1) + " is beyond +-" +
                             std::to_string(static_cast<long long>(bad < 4 ? value_limits::kMaxPosition
                                                                            : value_limits::kMaxQuaternion)));
        return;
    }
    if (!(v[0] > m_last))
    {
        m_report(m_line, "time not later than the previous row");
        return;
    }
    m_take(v);
    m_last = v[0];
}

std::vector<DataRow> ParseDataRows(std::string_view text, char separator, const DataLineReport& report)
{
    std::vector<DataRow> rows;
    DataRowReader reader(separator, [&](const DataRow& v) { rows.push_back(v); }, report);
    reader.Feed(text);
    reader.Finish();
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
