/*
 * Turns the words of a mesh text into numbers, either strictly or by the longest numeric prefix,
 * and walks the text word by word. The strict parsers take a word only when all of it is a number,
 * while the leading ones return 0 for a word without digits. The cursor yields views into the text
 * it walks, so that text must outlive them. Its quick readers leave the position at a word they
 * refuse, so a caller can take the same word with Next and parse it the slower way.
 */
#include "shape/mesh_bytes.h"

#include "platform/quick_decimal.h"

#include <charconv>
#include <climits>
#include <cmath>

namespace mesh_bytes
{
namespace
{
// The cast keeps bytes from 0x80 up inside words; as negative chars they would compare below a
// space.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' '; }
constexpr size_t kMaxNumberToken = 128;
}

bool ParseDouble(std::string_view token, double& out)
{
    if (token.empty() || token.size() > kMaxNumberToken)
        return false;
    const char* const end = token.data() + token.size();
    // The quick result counts only when it used the whole token; anything else goes through the
    // copy below.
    if (ReadQuickDecimal(token.data(), end, &out) == end)
        return true;
    char buf[kMaxNumberToken + 1];
    size_t n = 0;
    // A decimal comma becomes a point, so "1,5" reads as 1.5. The length check above keeps the
    // copy within the buffer.
    for (char c : token)
        buf[n++] = (c == ',') ? '.' : c;
    const char* first = buf;
    // std::from_chars refuses a leading plus.
    if (buf[0] == '+')
        ++first;
    // "1.5x" fails on the end pointer and "inf" on the finite test, yet both may already have
    // written `out`, so callers must go by the result.
    const auto r = std::from_chars(first, buf + n, out);
    return r.ec == std::errc() && r.ptr == buf + n && std::isfinite(out);
}

bool ParseInt(std::string_view token, int& out)
{
    if (token.empty())
        return false;
    const char* first = token.data();
    const char* last = token.data() + token.size();
    if (*first == '+')
        ++first;
    const auto r = std::from_chars(first, last, out);
    return r.ec == std::errc() && r.ptr == last;
}

double LeadingDouble(std::string_view word, bool* notFinite)
{
    // The longest prefix that reads as a decimal number (no hex, inf or nan).
    char buf[kMaxNumberToken + 1];
    size_t n = 0;
    size_t i = 0;
    if (i < word.size() && (word[i] == '+' || word[i] == '-'))
        buf[n++] = word[i++];
    // The flag is only ever raised here, so the caller must clear it first. The word itself then
    // has no digits and gives 0.
    if (notFinite && word.size() >= i + 3)
    {
        char spelt[3];
        // Setting bit 0x20 folds ASCII capitals to small letters, so "-INF" matches too.
        for (int k = 0; k < 3; ++k)
            spelt[k] = static_cast<char>(word[i + k] | 0x20);
        if (std::string_view(spelt, 3) == "nan" || std::string_view(spelt, 3) == "inf")
            *notFinite = true;
    }
    bool digits = false;
    while (i < word.size() && n < kMaxNumberToken && word[i] >= '0' && word[i] <= '9')
    {
        buf[n++] = word[i++];
        digits = true;
    }
    if (i < word.size() && n < kMaxNumberToken && (word[i] == '.' || word[i] == ','))
    {
        buf[n++] = '.';
        ++i;
        while (i < word.size() && n < kMaxNumberToken && word[i] >= '0' && word[i] <= '9')
        {
            buf[n++] = word[i++];
            digits = true;
        }
    }
    if (!digits)
        return 0.0;
    // The margin of two leaves room for the 'e', a sign and at least one exponent digit.
    if (i + 1 < word.size() && n + 2 < kMaxNumberToken && (word[i] == 'e' || word[i] == 'E'))
    {
        size_t j = i + 1;
        const size_t mark = n;
        buf[n++] = 'e';
        if (j < word.size() && (word[j] == '+' || word[j] == '-'))
            buf[n++] = word[j++];
        bool expDigits = false;
        while (j < word.size() && n < kMaxNumberToken && word[j] >= '0' && word[j] <= '9')
        {
            buf[n++] = word[j++];
            expDigits = true;
        }
        // Without exponent digits only the mantissa stays: "2e+x" gives 2.
        if (!expDigits)
            n = mark;
    }
    const char* first = buf[0] == '+' ? buf + 1 : buf;
    double v = 0.0;
    const auto r = std::from_chars(first, buf + n, v);
    if (r.ec != std::errc() || !std::isfinite(v))
    {
        // Out of range: beyond the doubles for a positive exponent (a mantissa of at
        // most kMaxNumberToken digits is not), below them for a negative one.
        const std::string_view number(first, static_cast<size_t>(buf + n - first));
        const size_t e = number.find('e');
        if (notFinite && r.ec == std::errc::result_out_of_range && e != std::string_view::npos &&
            number.substr(e + 1, 1) != "-")
            *notFinite = true;
        return 0.0;
    }
    return v;
}

long long LeadingInt(std::string_view word)
{
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-'))
        negative = word[i++] == '-';
    long long v = 0;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9')
    {
        // Growth stops once past INT_MAX, so v stays below 22 thousand million and cannot
        // overflow, while the remaining digits are still passed over. Stopping at INT_MAX + 1 lets
        // -2147483648 come out exactly.
        if (v < static_cast<long long>(INT_MAX) + 1)
            v = v * 10 + (word[i] - '0');
        ++i;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    return v;
}

void TokenCursor::SkipSeparators()
{
    // In locals: the loop runs once a number of a large mesh text.
    const char* const begin = m_text.data();
    const char* const end = begin + m_text.size();
    const char* p = begin + m_pos;
    int line = m_line;
    // Line feeds are counted only here, which works because no word can contain one.
    for (; p < end && IsSeparator(*p); ++p)
        line += *p == '\n';
    m_pos = static_cast<size_t>(p - begin);
    m_line = line;
}

bool TokenCursor::Next(std::string_view& token)
{
    SkipSeparators();
    if (m_pos >= m_text.size())
        return false;
    const size_t start = m_pos;
    while (m_pos < m_text.size() && !IsSeparator(m_text[m_pos]))
        ++m_pos;
    token = m_text.substr(start, m_pos - start);
    return true;
}

bool TokenCursor::NextQuick(double& value)
{
    SkipSeparators();
    const char* const begin = m_text.data() + m_pos;
    const char* const end = m_text.data() + m_text.size();
    const char* const after = ReadQuickDecimal(begin, end, &value);
    // A number must end at a separator or the end of the text, so "12abc" is refused rather than
    // split.
    if (!after || (after < end && !IsSeparator(*after)))
        return false;
    m_pos += static_cast<size_t>(after - begin);
    return true;
}

bool TokenCursor::NextQuick(int& value)
{
    SkipSeparators();
    const char* p = m_text.data() + m_pos;
    const char* const end = m_text.data() + m_text.size();
    const char* const begin = p;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    int v = 0, digits = 0;
    for (; p < end && static_cast<unsigned char>(*p - '0') < 10; ++p)
    {
        // Nine digits always fit an int; longer words, even "0000000001", are refused with `value`
        // untouched.
        if (++digits > 9)
            return false;
        v = v * 10 + (*p - '0');
    }
    if (digits == 0 || (p < end && !IsSeparator(*p)))
        return false;
    value = negative ? -v : v;
    m_pos += static_cast<size_t>(p - begin);
    return true;
}

void TokenCursor::SkipLine()
{
    // Stops on the line feed, not after it, so that the next SkipSeparators counts it.
    while (m_pos < m_text.size() && m_text[m_pos] != '\n')
        ++m_pos;
}
}
