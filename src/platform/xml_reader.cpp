// The XML reader: one validating pass over the raw bytes (encoding, forbidden characters,
// line starts), which also copies a string into the document's store (a file is read
// straight into it), then one pass over that NUL-padded text that builds the tree with an
// explicit stack of open elements. Attribute names and values are left in that text and
// recorded as offsets; values with references are decoded in place (which only ever shrinks
// them) once the whole text has passed, so an error is placed in the text as read. Positions
// are kept as pointers, and line and column are computed only when an error is reported.
#include "platform/xml_reader.h"

#include "platform/large_array.h"
#include "platform/parallel_tasks.h"
#include "platform/utf8.h"
#include "platform/xml_node_data.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::size_t kMaxReferenceLength = 32; // room for leading zeros in numeric references
// NUL bytes after the text: a sentinel for the scanning loops (the text itself holds no NUL,
// the check rejects it) and room for the eight-byte loads of name hashing and comparing.
constexpr std::size_t kPadding = 8;
// Offsets into the text are 32-bit.
constexpr std::size_t kMaxDocument = 0xFFFFFFFFu - 2 * kPadding;

struct StopTable
{
    bool stop[256] = {};
    constexpr StopTable(std::initializer_list<unsigned char> chars)
    {
        for (unsigned char c : chars)
            stop[c] = true;
    }
    bool operator[](char c) const { return stop[static_cast<unsigned char>(c)]; }
};
constexpr StopTable kSpace{' ', '\t', '\n', '\r'};

inline bool IsSpace(char c)
{
    return kSpace[c]; // one look-up instead of four compares
}
// Characters that end a name: white space, '=', '/', '<', '>' and quotes; NUL ends the text.
constexpr StopTable kNameStop{' ', '\t', '\n', '\r', '=', '/', '<', '>', '"', '\'', '\0'};
// Characters that end the plain part of an attribute value, per quote.
constexpr StopTable kValueStopDouble{'"', '<', '&', '\r', '\0'};
constexpr StopTable kValueStopSingle{'\'', '<', '&', '\r', '\0'};

// Byte equality of two runs inside the padded buffer.
inline bool SameBytes(const char* a, const char* b, std::size_t n)
{
    return n == 0 || XmlNameIs(a, b, n);
}

// Relies on the NUL after the text. Plain byte loops: in a model file the same names and
// value lengths repeat element after element, which branch prediction learns; a vector scan
// measured slower, since each step then waits on the one before.
inline const char* ScanName(const char* p)
{
    while (!kNameStop[*p])
        ++p;
    return p;
}

// The plain start of an attribute value: up to its quote or to something to look at.
inline const char* ScanPlainValue(const char* p, char quote)
{
    const StopTable& stops = quote == '"' ? kValueStopDouble : kValueStopSingle;
    while (!stops[*p])
        ++p;
    return p;
}

#if defined(__SSE2__)
// Bytes of the 16 at p equal to any of a, b, c or d, as a bit mask.
inline unsigned MatchMask(const char* p, __m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, c), _mm_cmpeq_epi8(v, d)));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// ScanPlainValue sixteen bytes a step, for the rest of a long value (a mesh's vertex text).
inline const char* ScanLongValue(const char* p, const char* end, char quote)
{
#if defined(__SSE2__)
    const __m128i q = _mm_set1_epi8(quote), lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'),
                  cr = _mm_set1_epi8('\r');
    for (; end - p >= 16; p += 16)
        if (const unsigned mask = MatchMask(p, q, lt, amp, cr))
            return p + __builtin_ctz(mask);
#else
    (void)end;
#endif
    return ScanPlainValue(p, quote);
}

// Short values (most of a model) stay on the byte loop.
inline const char* ScanValue(const char* p, const char* end, char quote)
{
    const StopTable& stops = quote == '"' ? kValueStopDouble : kValueStopSingle;
    for (int k = 0; k < 16; ++k, ++p)
        if (stops[*p])
            return p;
    return ScanLongValue(p, end, quote);
}

// The first '&' or CR in [p, b), or b.
inline const char* FindDecodeStop(const char* p, const char* b)
{
#if defined(__SSE2__)
    const __m128i amp = _mm_set1_epi8('&'), cr = _mm_set1_epi8('\r');
    for (; b - p >= 16; p += 16)
        if (const unsigned mask = MatchMask(p, amp, cr, amp, cr))
            return p + __builtin_ctz(mask);
#endif
    while (p < b && *p != '&' && *p != '\r')
        ++p;
    return p;
}

// The first '<', '&' or CR in [p, b), or b.
inline const char* FindStop(const char* p, const char* b)
{
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), cr = _mm_set1_epi8('\r');
    for (; b - p >= 16; p += 16)
        if (const unsigned mask = MatchMask(p, lt, amp, cr, lt))
            return p + __builtin_ctz(mask);
#endif
    while (p < b && *p != '<' && *p != '&' && *p != '\r')
        ++p;
    return p;
}

// Moves the bytes from a up to the next '&' or CR in [a, b) down to out (out <= a); returns
// where it stopped and advances out.
inline const char* MoveDownToStop(char*& out, const char* a, const char* b)
{
#if defined(__SSE2__)
    const __m128i amp = _mm_set1_epi8('&'), cr = _mm_set1_epi8('\r');
    while (b - a >= 16)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, cr))));
        // A whole store is safe while it lands on bytes already read: below a + 16 when the run
        // goes on, below a when it stops inside these sixteen.
        if (mask == 0)
        {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
            out += 16;
            a += 16;
            continue;
        }
        const unsigned n = static_cast<unsigned>(__builtin_ctz(mask));
        if (a - out >= 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        else
            std::memmove(out, a, n);
        out += n;
        return a + n;
    }
#endif
    while (a < b && *a != '&' && *a != '\r')
        *out++ = *a++;
    return a;
}

inline const char* ScanName(const char* p, const char* end)
{
    while (p < end && !kNameStop[*p])
        ++p;
    return p;
}

inline bool StartsWith(const char* p, const char* end, std::string_view s)
{
    return static_cast<std::size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

const char* Search(const char* p, const char* end, std::string_view s)
{
    while (p < end)
    {
        const void* hit = std::memchr(p, s[0], static_cast<std::size_t>(end - p));
        if (!hit)
            return nullptr;
        p = static_cast<const char*>(hit);
        if (StartsWith(p, end, s))
            return p;
        ++p;
    }
    return nullptr;
}

char* PutUtf8(char* out, unsigned cp)
{
    if (cp < 0x80)
        *out++ = static_cast<char>(cp);
    else if (cp < 0x800)
    {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

void AppendUtf8(std::string& out, unsigned cp)
{
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(PutUtf8(bytes, cp) - bytes));
}

// The characters XML 1.0 allows in a document.
inline bool IsXmlChar(unsigned cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

inline bool IsControl(unsigned char c)
{
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

struct Utf8Check
{
    XmlError code = XmlError::None;
    std::size_t offset = 0;
};

// Where the check copies the text as it reads it, so that the text is read only once; bytes
// before `done` are copied.
struct CopyTarget
{
    char* to;
    std::size_t done = 0;
};

// Index of the first byte at or after i that is not printable ASCII (below 0x20 or above 0x7F);
// LF and TAB are passed over as well where 16 bytes are looked at together.
inline std::size_t SkipPrintableAscii(const char* s, std::size_t i, std::size_t n, CopyTarget* copy)
{
#if defined(__SSE2__)
    // Signed compare: bytes from 0x80 are negative, so one test finds both kinds.
    const __m128i limit = _mm_set1_epi8(0x20);
    const __m128i lf = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t');
    while (i + 16 <= n)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (copy)
        {
            if (copy->done < i)
                std::memcpy(copy->to + copy->done, s + copy->done, i - copy->done);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(copy->to + i), v);
            copy->done = i + 16;
        }
        const __m128i line = _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, tab));
        const int mask = _mm_movemask_epi8(_mm_andnot_si128(line, _mm_cmplt_epi8(v, limit)));
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        i += 16;
    }
#endif
    while (i + 8 <= n)
    {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
        if (((w | ((w - kOnes * 0x20) & ~w)) & kHigh) != 0)
            break;
        i += 8;
    }
    while (i < n && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) < 0x80)
        ++i;
    return i;
}

// First malformed sequence or forbidden control character; copies the text on the way (the
// copy is whole only when the text passes). Lines are counted by the parser, as it needs them.
// With `stop`, sequences are begun only before it (a sequence may end past it).
Utf8Check CheckUtf8(std::string_view s, bool allowCut, CopyTarget* copy = nullptr,
                    std::size_t stop = std::string_view::npos)
{
    stop = std::min(stop, s.size());
    std::size_t i = 0;
    while (i < stop)
    {
        i = SkipPrintableAscii(s.data(), i, stop, copy);
        if (i >= stop)
            break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80)
        {
            if (IsControl(c))
                return {XmlError::BadCharacter, i};
            ++i;
            continue;
        }
        const std::size_t len = Utf8SequenceAt(s, i, allowCut, nullptr);
        if (len == 0)
            return {XmlError::BadUtf8, i};
        if (len == 3 && c == 0xEF && s[i + 1] == '\xBF' && (s[i + 2] == '\xBE' || s[i + 2] == '\xBF'))
            return {XmlError::BadCharacter, i}; // U+FFFE and U+FFFF are not XML characters
        i += len;
    }
    if (copy && copy->done < s.size())
        std::memcpy(copy->to + copy->done, s.data() + copy->done, s.size() - copy->done);
    return {};
}

// CheckUtf8 of a long text in pieces on several cores, with the same first error. Each
// piece but the first begins on a byte that begins a sequence; a valid sequence cannot
// cross it, so the piece before ends there as one scan would, and a byte skipped to find
// it is checked by that piece.
Utf8Check CheckUtf8InPieces(std::string_view s)
{
    constexpr std::size_t kPiece = std::size_t(1) << 22;
    if (s.size() < 2 * kPiece)
        return CheckUtf8(s, false);
    const int pieces = static_cast<int>(std::min<std::size_t>(s.size() / kPiece, 64));
    std::vector<std::size_t> starts{0};
    for (int k = 1; k < pieces; ++k)
    {
        const std::size_t cut = s.size() / static_cast<std::size_t>(pieces) * static_cast<std::size_t>(k);
        std::size_t at = std::max(starts.back(), cut);
        while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)
            ++at;
        starts.push_back(at);
    }
    starts.push_back(s.size());
    std::vector<Utf8Check> found(static_cast<std::size_t>(pieces));
    parallel_tasks::Run(pieces, [&](int k) {
        const std::size_t from = starts[static_cast<std::size_t>(k)];
        Utf8Check c = CheckUtf8(s.substr(from), false, nullptr, starts[static_cast<std::size_t>(k) + 1] - from);
        c.offset += from;
        found[static_cast<std::size_t>(k)] = c;
    });
    for (const Utf8Check& c : found)
        if (c.code != XmlError::None)
            return c;
    return {};
}

// The encoding named by a leading declaration, found by plain search: the full syntax check
// comes with the parse.
struct DeclaredEncoding
{
    bool present = false;
    std::string_view name;
    std::size_t offset = 0;
};

inline bool StartsWithDeclaration(std::string_view s)
{
    return s.size() >= 6 && s.compare(0, 5, "<?xml") == 0 && IsSpace(s[5]);
}

DeclaredEncoding FindDeclaredEncoding(std::string_view s)
{
    DeclaredEncoding result;
    if (!StartsWithDeclaration(s))
        return result;
    const std::size_t close = s.find("?>");
    const std::string_view decl = s.substr(0, close == std::string_view::npos ? s.size() : close);
    std::size_t k = decl.find("encoding");
    if (k == std::string_view::npos)
        return result;
    k += 8;
    while (k < decl.size() && IsSpace(decl[k]))
        ++k;
    if (k >= decl.size() || decl[k] != '=')
        return result;
    ++k;
    while (k < decl.size() && IsSpace(decl[k]))
        ++k;
    if (k >= decl.size() || (decl[k] != '"' && decl[k] != '\''))
        return result;
    const std::size_t q = decl.find(decl[k], k + 1);
    if (q == std::string_view::npos)
        return result;
    result.present = true;
    result.name = decl.substr(k + 1, q - k - 1);
    result.offset = k + 1;
    return result;
}

bool EncodingFromName(std::string_view name, XmlEncoding& enc)
{
    for (const char* n : {"utf-8", "utf8", "us-ascii", "ascii"})
        if (XmlNamesEqual(name, n))
        {
            enc = XmlEncoding::Utf8;
            return true;
        }
    for (const char* n : {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1"})
        if (XmlNamesEqual(name, n))
        {
            enc = XmlEncoding::Latin1;
            return true;
        }
    return false;
}

// Latin-1 to UTF-8; forbidden control characters are reported by their offset in the result.
Utf8Check Latin1ToUtf8(std::string_view in, std::string& out)
{
    out.clear();
    out.reserve(in.size() + in.size() / 8);
    for (char ch : in)
    {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
        {
            if (IsControl(c))
                return {XmlError::BadCharacter, out.size()};
            out += ch;
        }
        else
            AppendUtf8(out, c);
    }
    return {};
}


// Line and column (1-based, columns in characters) of a byte offset.
void Position(std::string_view s, std::size_t offset, int& line, int& column)
{
    if (offset > s.size())
        offset = s.size();
    line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i)
    {
        if (s[i] == '\n' || (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n')))
        {
            ++line;
            lineStart = i + 1;
        }
    }
    column = 1;
    for (std::size_t i = lineStart; i < offset; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            ++column;
}

// The reference at amp: the code point it names and where it ends. Its ';' must come
// before `limit` and before any `quote` byte (the end of an attribute value not yet found).
XmlError ReadReference(const char* amp, const char* limit, char quote, unsigned& cp, const char*& next)
{
    // The line end the writer puts in a mesh's vertex and face text, once a line.
    if (limit - amp > 4 && std::memcmp(amp, "&#10;", 5) == 0)
    {
        cp = '\n';
        next = amp + 5;
        return XmlError::None;
    }
    const char* semi = amp + 1;
    const std::ptrdiff_t longest = static_cast<std::ptrdiff_t>(kMaxReferenceLength);
    while (semi < limit && *semi != ';' && *semi != quote && semi - amp <= longest)
        ++semi;
    if (semi >= limit || *semi != ';')
        return amp + 1 < limit && amp[1] == '#' ? XmlError::BadCharacterReference : XmlError::BadEntity;
    next = semi + 1;
    const std::string_view ref(amp + 1, static_cast<std::size_t>(semi - amp - 1));
    if (!ref.empty() && ref[0] == '#')
    {
        const bool hex = ref.size() > 1 && ref[1] == 'x';
        const std::size_t first = hex ? 2 : 1;
        if (ref.size() == first)
            return XmlError::BadCharacterReference;
        unsigned long value = 0;
        for (std::size_t k = first; k < ref.size(); ++k)
        {
            const char c = ref[k];
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return XmlError::BadCharacterReference;
            value = value * (hex ? 16 : 10) + digit;
            if (value > 0x10FFFF)
                return XmlError::BadCharacterReference;
        }
        if (!IsXmlChar(static_cast<unsigned>(value)))
            return XmlError::BadCharacterReference;
        cp = static_cast<unsigned>(value);
        return XmlError::None;
    }
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [name, c] : kNamed)
        if (ref == name)
        {
            cp = static_cast<unsigned char>(c);
            return XmlError::None;
        }
    return XmlError::BadEntity;
}

// Decodes the references and line ends of [a, b), checked already, over the same bytes (the
// result is never longer); returns the end of the result.
char* DecodeInPlace(char* a, const char* b)
{
    char* out = const_cast<char*>(FindDecodeStop(a, b));
    const char* q = out;
    while (q < b)
    {
        if (*q == '\r')
        {
            *out++ = '\n';
            ++q;
            if (q < b && *q == '\n')
                ++q;
        }
        else
        {
            unsigned cp = 0;
            ReadReference(q, b, '\0', cp, q);
            // "&#" digits ";" is at least as long as the UTF-8 form of what it names.
            out = PutUtf8(out, cp);
        }
        q = MoveDownToStop(out, q, b);
    }
    return out;
}

// Line ends in [p, at): LFs, and CRs no LF follows.
int LineEnds(const char* p, const char* at)
{
    int line = 0;
#if defined(__SSE2__)
    // LFs are summed per byte lane (a match is -1), the lanes added up before they can wrap.
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    while (at - p >= 16)
    {
        __m128i lanes = _mm_setzero_si128();
        for (int step = 0; step < 255 && at - p >= 16; ++step, p += 16)
        {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, lf));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)) != 0)
                for (int k = 0; k < 16; ++k)
                    line += p[k] == '\r' && p[k + 1] != '\n';
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        line += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    for (; p < at; ++p)
        line += *p == '\n' || (*p == '\r' && p[1] != '\n');
    return line;
}

// A value this long (a mesh's vertex or face text) is checked and decoded in pieces on
// several cores; the pieces are fixed by its length alone.
constexpr std::size_t kLongValue = std::size_t(1) << 20;
constexpr std::size_t kValuePiece = std::size_t(1) << 19;
constexpr int kMostValuePieces = 64;

int ValuePieces(std::size_t bytes)
{
    return static_cast<int>(std::clamp<std::size_t>(bytes / kValuePiece, 1, kMostValuePieces));
}

// What the check of a value's rest found: its first '<', its first bad reference and
// whether anything needs decoding.
struct ValueScan
{
    const char* less = nullptr;
    const char* badReference = nullptr;
    XmlError badCode = XmlError::None;
    bool decode = false;
};

// The scan of StartTag over [a, b), b the value's quote, in pieces. Every '&' of a value
// is read as a reference where it stands (a reference holds no '&', '<', CR or quote),
// so a piece may begin anywhere; a reference may be read past the piece's end.
ValueScan ScanValueInPieces(const char* a, const char* b, const char* end, char quote)
{
    const int pieces = ValuePieces(static_cast<std::size_t>(b - a));
    const std::size_t step = static_cast<std::size_t>(b - a) / static_cast<std::size_t>(pieces);
    std::vector<ValueScan> found(static_cast<std::size_t>(pieces));
    parallel_tasks::Run(pieces, [&](int i) {
        const char* p = a + step * static_cast<std::size_t>(i);
        const char* const stop = i + 1 == pieces ? b : p + step;
        ValueScan& f = found[static_cast<std::size_t>(i)];
        while ((p = FindStop(p, stop)) < stop)
        {
            if (*p == '<')
            {
                if (!f.less)
                    f.less = p;
            }
            else
            {
                f.decode = true;
                unsigned cp;
                const char* next;
                if (*p == '&' && !f.badReference)
                {
                    const XmlError code = ReadReference(p, end, quote, cp, next);
                    if (code != XmlError::None)
                    {
                        f.badReference = p;
                        f.badCode = code;
                    }
                }
            }
            ++p;
        }
    });
    ValueScan all;
    for (const ValueScan& f : found)
    {
        all.less = all.less ? all.less : f.less;
        if (!all.badReference && f.badReference)
        {
            all.badReference = f.badReference;
            all.badCode = f.badCode;
        }
        all.decode = all.decode || f.decode;
    }
    return all;
}

// DecodeInPlace of a long value, checked already: its pieces, cut where a reference or a
// CR begins, are decoded in place on several cores, then moved down together in order.
char* DecodeLongInPlace(char* a, const char* b)
{
    const int pieces = ValuePieces(static_cast<std::size_t>(b - a));
    const std::size_t step = static_cast<std::size_t>(b - a) / static_cast<std::size_t>(pieces);
    std::vector<char*> cuts{a};
    for (int i = 1; i < pieces; ++i)
    {
        char* cut = const_cast<char*>(FindDecodeStop(std::max<const char*>(cuts.back(), a + step * i), b));
        if (cut > cuts.back() && cut < b)
            cuts.push_back(cut);
    }
    cuts.push_back(const_cast<char*>(b));
    const int count = static_cast<int>(cuts.size()) - 1;
    std::vector<char*> ends(static_cast<std::size_t>(count));
    parallel_tasks::Run(count, [&](int i) {
        const auto k = static_cast<std::size_t>(i);
        ends[k] = DecodeInPlace(cuts[k], cuts[k + 1]);
    });
    char* out = ends[0];
    for (std::size_t k = 1; k < ends.size(); ++k)
    {
        const auto n = static_cast<std::size_t>(ends[k] - cuts[k]);
        std::memmove(out, cuts[k], n);
        out += n;
    }
    return out;
}

class Parser
{
public:
    // The store's buffer holds the text followed by kPadding NUL bytes.
    Parser(std::shared_ptr<XmlDocumentStore> store, std::size_t length, const XmlParseOptions& options)
        : m_store(std::move(store)), m_base(m_store->buffer.get()), m_p(m_base), m_end(m_base + length),
          m_options(options), m_lineCounted(m_base)
    {
    }

    bool Run(XmlDocument& doc);
    XmlError ErrorCode() const { return m_error; }
    std::size_t ErrorOffset() const { return static_cast<std::size_t>(m_errorAt - m_base); }

private:
    struct Open
    {
        XmlNodeData* node;
        const char* start;
        std::size_t firstChild; // where its children begin in m_children
        bool lastWasChild; // the latest content was a child element: white space after it is indentation
    };

    // One slot of the table that finds a repeated attribute name within one start tag.
    struct Slot
    {
        std::uint32_t tag = 0; // the start tag that filled it; others count as empty
        std::uint32_t index = 0;
    };

    bool Fail(XmlError code, const char* at)
    {
        m_error = code;
        m_errorAt = at;
        return false;
    }

    void SkipSpace()
    {
        while (IsSpace(*m_p))
            ++m_p;
    }

    std::uint32_t Offset(const char* p) const { return static_cast<std::uint32_t>(p - m_base); }
    std::string_view RawName(const XmlRawAttribute& a) const { return XmlRawName(m_base, a); }

    int LineAt(const char* at);
    bool Declaration();
    // The tag's name after the `prefix` bytes of "<" or "</" at m_p; false (failed) for none.
    bool TagName(std::size_t prefix, std::string_view* name);
    bool StartTag();
    bool IsNewName(const XmlRawAttribute* attrs, std::size_t count, const char* name, std::size_t length);
    void FillSlots(const XmlRawAttribute* attrs, std::size_t count);
    bool EndTag();
    bool Text(const char* a, const char* b);
    bool CData();
    bool Comment();
    bool Processing();
    bool DecodeAppend(const char* a, const char* b, std::string& out);
    void DecodePending();
    void AppendLiteral(const char* a, const char* b, std::string& out);
    void CommitPending(Open& top);

    std::shared_ptr<XmlDocumentStore> m_store;
    const char* m_base;
    const char* m_p;
    const char* m_end;
    const XmlParseOptions& m_options;
    XmlError m_error = XmlError::None;
    const char* m_errorAt = nullptr;

    XmlNodeData* m_top = nullptr;
    std::vector<Open> m_stack;
    // Children of the open elements, innermost last; an element gets its list, sized once,
    // at its end tag.
    std::vector<XmlNodeData*> m_children;
    bool m_rootSeen = false;
    std::string m_pending; // white space of the innermost element not yet known to be text
    std::vector<std::uint32_t> m_hashes; // name hashes of the tag's attributes, once the table is in use
    std::vector<Slot> m_slots = std::vector<Slot>(64); // a power of two
    std::uint32_t m_tag = 0;
    const XmlRawAttribute* m_previous = nullptr; // attributes of the latest element that had any
    std::size_t m_previousCount = 0;
    bool m_matching = false; // the names so far are those of m_previous, in order

    // Lines are counted as far as the latest element asked for: text before m_lineCounted
    // holds m_line - 1 line ends.
    const char* m_lineCounted;
    int m_line = 1;

    // Attribute values with references or CRs, as offsets of their start and their quote:
    // decoded in place once the document has passed, so that until then the text is as
    // read and an error's line and column are counted in it.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_pendingDecode;
};

void Parser::DecodePending()
{
    char* base = m_store->buffer.get();
    for (const auto& [start, quote] : m_pendingDecode)
        *(quote - start >= kLongValue ? DecodeLongInPlace(base + start, base + quote)
                                      : DecodeInPlace(base + start, base + quote)) = '\0';
    std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(m_pendingDecode);
}

int Parser::LineAt(const char* at)
{
    // Elements come in text order, so the count only moves forward. A line ends at an LF,
    // or at a CR that no LF follows (the text is padded with NUL bytes: one always follows).
    // A long stretch (the element after a mesh's text) is counted in pieces on several cores.
    const char* p = m_lineCounted;
    const std::size_t length = static_cast<std::size_t>(at - p);
    int line = m_line;
    if (length >= kLongValue)
    {
        const int pieces = ValuePieces(length);
        const std::size_t step = length / static_cast<std::size_t>(pieces);
        std::vector<int> ends(static_cast<std::size_t>(pieces));
        parallel_tasks::Run(pieces, [&](int i) {
            const char* from = p + step * static_cast<std::size_t>(i);
            ends[static_cast<std::size_t>(i)] = LineEnds(from, i + 1 == pieces ? at : from + step);
        });
        for (int n : ends)
            line += n;
    }
    else
        line += LineEnds(p, at);
    m_lineCounted = at;
    m_line = line;
    return line;
}

bool Parser::Run(XmlDocument& doc)
{
    m_top = m_store->NewNode();
    if (StartsWithDeclaration(std::string_view(m_p, static_cast<std::size_t>(m_end - m_p))))
    {
        if (!Declaration())
            return false;
        doc.hasDeclaration = true;
    }
    while (m_p < m_end)
    {
        if (*m_p != '<')
        {
            const void* hit = std::memchr(m_p, '<', static_cast<std::size_t>(m_end - m_p));
            const char* q = hit ? static_cast<const char*>(hit) : m_end;
            if (m_stack.empty())
            {
                for (const char* r = m_p; r < q; ++r)
                    if (!IsSpace(*r))
                        return Fail(XmlError::ContentOutsideRoot, r);
            }
            else if (!Text(m_p, q))
                return false;
            m_p = q;
            continue;
        }
        if (m_p + 1 >= m_end)
            return Fail(XmlError::UnterminatedTag, m_p);
        bool ok;
        switch (m_p[1])
        {
        case '/':
            ok = EndTag();
            break;
        case '?':
            ok = Processing();
            break;
        case '!':
            if (StartsWith(m_p, m_end, "<!--"))
                ok = Comment();
            else if (StartsWith(m_p, m_end, "<![CDATA["))
                ok = m_stack.empty() ? Fail(XmlError::ContentOutsideRoot, m_p) : CData();
            else if (StartsWith(m_p, m_end, "<!DOCTYPE"))
                ok = Fail(XmlError::DoctypeNotAllowed, m_p);
            else
                ok = Fail(XmlError::UnknownMarkup, m_p);
            break;
        default:
            ok = StartTag();
            break;
        }
        if (!ok)
            return false;
    }
    if (!m_stack.empty())
        return Fail(XmlError::MissingEndTag, m_stack.back().start);
    if (!m_rootSeen)
        return Fail(XmlError::NoRoot, m_end);
    DecodePending();
    doc.top = XmlNodeAccess::Wrap(m_store, m_top);
    return true;
}

bool Parser::Declaration()
{
    const char* lt = m_p;
    const char* close = Search(m_p, m_end, "?>");
    if (!close)
        return Fail(XmlError::UnterminatedProcessing, lt);
    m_p += 5;
    static const char* const kOrder[] = {"version", "encoding", "standalone"};
    int next = 0; // pseudo-attributes must come in this order; version is required
    while (true)
    {
        const char* before = m_p;
        while (m_p < close && IsSpace(*m_p))
            ++m_p;
        if (m_p == close)
            break;
        if (m_p == before)
            return Fail(XmlError::BadDeclaration, m_p);
        const char* n = m_p;
        while (m_p < close && *m_p >= 'a' && *m_p <= 'z')
            ++m_p;
        const std::string_view name(n, static_cast<std::size_t>(m_p - n));
        int which = -1;
        for (int k = next; k < 3; ++k)
            if (name == kOrder[k])
                which = k;
        if (which < 0 || (next == 0 && which != 0))
            return Fail(XmlError::BadDeclaration, n);
        while (m_p < close && IsSpace(*m_p))
            ++m_p;
        if (m_p == close || *m_p != '=')
            return Fail(XmlError::BadDeclaration, m_p);
        ++m_p;
        while (m_p < close && IsSpace(*m_p))
            ++m_p;
        if (m_p == close || (*m_p != '"' && *m_p != '\''))
            return Fail(XmlError::BadDeclaration, m_p);
        const char quote = *m_p++;
        const char* v = m_p;
        while (m_p < close && *m_p != quote)
            ++m_p;
        if (m_p == close)
            return Fail(XmlError::BadDeclaration, v - 1);
        const std::string_view value(v, static_cast<std::size_t>(m_p - v));
        ++m_p;
        bool valid = !value.empty();
        if (which == 0)
            valid = value.size() >= 3 && value.compare(0, 2, "1.") == 0 &&
                    value.find_first_not_of("0123456789", 2) == std::string_view::npos;
        else if (which == 2)
            valid = value == "yes" || value == "no";
        if (!valid)
            return Fail(XmlError::BadDeclaration, v);
        next = which + 1;
    }
    if (next == 0)
        return Fail(XmlError::BadDeclaration, close);
    m_p = close + 2;
    return true;
}

void Parser::FillSlots(const XmlRawAttribute* attrs, std::size_t count)
{
    m_hashes.resize(count);
    const std::size_t mask = m_slots.size() - 1;
    for (std::uint32_t k = 0; k < count; ++k)
    {
        const std::string_view name = RawName(attrs[k]);
        m_hashes[k] = XmlNameHashPadded(name.data(), name.size());
        std::size_t i = m_hashes[k] & mask;
        while (m_slots[i].tag == m_tag)
            i = (i + 1) & mask;
        m_slots[i] = Slot{m_tag, k};
    }
}

// Whether the attribute about to become attrs[count] has a name of its own.
bool Parser::IsNewName(const XmlRawAttribute* attrs, std::size_t count, const char* name, std::size_t length)
{
    if (m_matching)
    {
        // Elements in a row tend to have the same names in the same order (every solid of a
        // model); while they do, the earlier element has proved them distinct, and no name
        // needs hashing.
        if (count < m_previousCount)
        {
            const XmlRawAttribute& before = m_previous[count];
            if (before.nameLength == length && length != XmlRawAttribute::kLongName &&
                SameBytes(m_base + before.valueOffset - before.gap - length, name, length))
                return true;
        }
        m_matching = false;
        while ((count + 1) * 4 > m_slots.size())
            m_slots.assign(m_slots.size() * 2, Slot{});
        FillSlots(attrs, count);
    }
    // At most a quarter full, so that a probe rarely meets another name.
    if ((count + 1) * 4 > m_slots.size())
    {
        m_slots.assign(m_slots.size() * 2, Slot{});
        FillSlots(attrs, count);
    }
    const std::uint32_t hash = XmlNameHashPadded(name, length);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask)
    {
        Slot& slot = m_slots[i];
        if (slot.tag != m_tag)
        {
            slot.tag = m_tag;
            slot.index = static_cast<std::uint32_t>(count);
            m_hashes.push_back(hash);
            return true;
        }
        if (m_hashes[slot.index] == hash && XmlNamesEqual(RawName(attrs[slot.index]), std::string_view(name, length)))
            return false;
    }
}

bool Parser::TagName(std::size_t prefix, std::string_view* name)
{
    const char* nameStart = m_p + prefix;
    const char* nameEnd = ScanName(nameStart);
    if (nameEnd == nameStart)
        return Fail(nameStart == m_end ? XmlError::UnterminatedTag : XmlError::BadName, nameStart);
    *name = std::string_view(nameStart, static_cast<std::size_t>(nameEnd - nameStart));
    return true;
}

bool Parser::StartTag()
{
    const char* lt = m_p;
    std::string_view name;
    if (!TagName(1, &name))
        return false;
    const char* const nameEnd = name.data() + name.size();
    if (m_stack.empty())
    {
        if (m_rootSeen)
            return Fail(XmlError::ContentOutsideRoot, lt);
        if (!m_options.expectedRoot.empty() && !XmlNamesEqual(name, m_options.expectedRoot))
            return Fail(XmlError::FirstTagNotFound, lt);
    }
    if (static_cast<int>(m_stack.size()) >= m_options.maxDepth)
        return Fail(XmlError::TooDeep, lt);

    m_matching = m_previousCount > 0;
    m_hashes.clear();
    if (++m_tag == 0) // wrapped: forget every old tag
    {
        m_slots.assign(m_slots.size(), Slot{});
        m_tag = 1;
    }
    // The hot loop works on locals: the members would be reloaded after every store. The
    // records go straight into the store; a tag that outgrows the free space moves along.
    const char* p = nameEnd;
    std::size_t count = 0;
    std::size_t capacity = 0;
    XmlRawAttribute* attrs = m_store->RawAttributeSpace(1, capacity);
    bool selfClosed = false;
    while (true)
    {
        const char* before = p;
        while (IsSpace(*p))
            ++p;
        if (*p == '>')
        {
            ++p;
            break;
        }
        if (*p == '/')
        {
            if (p + 1 == m_end)
                return Fail(XmlError::UnterminatedTag, lt);
            if (p[1] != '>')
                return Fail(XmlError::ExpectedTagEnd, p);
            p += 2;
            selfClosed = true;
            break;
        }
        if (p == m_end)
            return Fail(XmlError::UnterminatedTag, lt);
        if (p == before)
            return Fail(XmlError::ExpectedWhiteSpace, p);
        const char* attrName = p;
        // While the names repeat those of the element before, the name there says where this
        // one should end: one compare instead of a scan, and the name is known to be new.
        bool repeated = false;
        std::size_t nameLength;
        if (m_matching && count < m_previousCount)
        {
            const XmlRawAttribute& before = m_previous[count];
            nameLength = before.nameLength;
            repeated = nameLength != XmlRawAttribute::kLongName &&
                       nameLength <= static_cast<std::size_t>(m_end - p) &&
                       SameBytes(m_base + before.valueOffset - before.gap - nameLength, p, nameLength) &&
                       kNameStop[p[nameLength]];
        }
        if (repeated)
            p += nameLength;
        else
        {
            p = ScanName(p);
            if (p == attrName)
                return Fail(XmlError::BadName, p);
            nameLength = static_cast<std::size_t>(p - attrName);
        }
        if (*p != '=')
        {
            while (IsSpace(*p))
                ++p;
            if (p == m_end)
                return Fail(XmlError::UnterminatedTag, lt);
            if (*p != '=')
                return Fail(XmlError::ExpectedEquals, p);
        }
        ++p;
        while (IsSpace(*p))
            ++p;
        if (p == m_end)
            return Fail(XmlError::UnterminatedTag, lt);
        const char quote = *p;
        if (quote != '"' && quote != '\'')
            return Fail(XmlError::ExpectedQuote, p);
        const char* open = p;
        const char* v = p + 1;
        // One scan to the quote that checks the references on the way; the value is decoded
        // once the whole document has passed (DecodePending), so that an error leaves the text
        // as read for its line and column.
        const char* s = ScanValue(v, m_end, quote);
        const char* less = nullptr;
        const char* badReference = nullptr;
        XmlError badCode = XmlError::None;
        bool decode = false;
        while (*s != quote)
        {
            if (s == m_end)
                return Fail(XmlError::UnterminatedAttributeValue, open);
            if (static_cast<std::size_t>(s - v) >= kLongValue)
            {
                // The rest of a long value: its quote first, then what lies before it.
                const void* hit = std::memchr(s, quote, static_cast<std::size_t>(m_end - s));
                if (!hit)
                    return Fail(XmlError::UnterminatedAttributeValue, open);
                const char* const q = static_cast<const char*>(hit);
                const ValueScan rest = ScanValueInPieces(s, q, m_end, quote);
                less = less ? less : rest.less;
                if (!badReference && rest.badReference)
                {
                    badReference = rest.badReference;
                    badCode = rest.badCode;
                }
                decode = decode || rest.decode;
                s = q;
                break;
            }
            const char* next = s + 1;
            if (*s == '<')
            {
                if (!less)
                    less = s;
            }
            else
            {
                decode = true;
                unsigned cp;
                if (*s == '&')
                {
                    const XmlError code = ReadReference(s, m_end, quote, cp, next);
                    if (code != XmlError::None)
                    {
                        if (!badReference)
                        {
                            badReference = s;
                            badCode = code;
                        }
                        next = s + 1;
                    }
                }
            }
            s = ScanLongValue(next, m_end, quote);
        }
        const char* const ve = s;
        if (less)
            return Fail(XmlError::LessThanInAttribute, less);
        if (!repeated && !IsNewName(attrs, count, attrName, nameLength))
            return Fail(XmlError::DuplicateAttribute, attrName);
        if (badReference)
            return Fail(badCode, badReference);
        if (decode)
            m_pendingDecode.emplace_back(Offset(v), Offset(ve));
        // Ends the value in place (over its quote), so that readers take it as C text without
        // a copy; the scan goes on after the quote.
        m_store->buffer[Offset(ve)] = '\0';
        if (count == capacity)
        {
            const XmlRawAttribute* old = attrs;
            attrs = m_store->RawAttributeSpace(count * 2, capacity);
            std::memcpy(attrs, old, count * sizeof(XmlRawAttribute));
        }
        // One record, written whole: eight bytes fit one store.
        const std::size_t gap = static_cast<std::size_t>(v - attrName) - nameLength;
        const bool fits = nameLength < XmlRawAttribute::kLongName && gap < XmlRawAttribute::kLongName;
        XmlRawAttribute a;
        a.valueOffset = Offset(v);
        a.nameLength = static_cast<std::uint16_t>(fits ? nameLength : XmlRawAttribute::kLongName);
        a.gap = static_cast<std::uint16_t>(fits ? gap : XmlRawAttribute::kLongName);
        attrs[count++] = a;
        p = ve + 1;
    }
    m_p = p;

    XmlNodeData* node = m_store->NewNode();
    node->name.assign(name);
    node->line = LineAt(lt);
    if (count > 0)
    {
        m_store->CommitRawAttributes(count);
        node->raw = attrs;
        node->rawCount = static_cast<std::uint32_t>(count);
        m_previous = attrs;
        m_previousCount = count;
    }

    if (m_stack.empty())
    {
        m_top->children.push_back(node);
        m_rootSeen = true;
    }
    else
    {
        m_pending.clear(); // white space before a child is indentation
        m_children.push_back(node);
    }
    if (selfClosed)
    {
        if (!m_stack.empty())
            m_stack.back().lastWasChild = true;
    }
    else
        m_stack.push_back(Open{node, lt, m_children.size(), false});
    return true;
}

bool Parser::EndTag()
{
    const char* lt = m_p;
    std::string_view name;
    if (!TagName(2, &name))
        return false;
    m_p = name.data() + name.size();
    SkipSpace();
    if (m_p == m_end)
        return Fail(XmlError::UnterminatedTag, lt);
    if (*m_p != '>')
        return Fail(XmlError::ExpectedTagEnd, m_p);
    ++m_p;
    if (m_stack.empty())
        return Fail(XmlError::UnmatchedEndTag, lt);
    Open& top = m_stack.back();
    if (name != top.node->name)
        return Fail(XmlError::MismatchedEndTag, lt);
    if (m_children.size() > top.firstChild)
    {
        top.node->children.assign(m_children.begin() + static_cast<std::ptrdiff_t>(top.firstChild), m_children.end());
        m_children.resize(top.firstChild);
    }
    else if (!top.lastWasChild)
        CommitPending(top);
    m_pending.clear();
    m_stack.pop_back();
    if (!m_stack.empty())
        m_stack.back().lastWasChild = true;
    return true;
}

void Parser::CommitPending(Open& top)
{
    top.node->text += m_pending;
    m_pending.clear();
}

void Parser::AppendLiteral(const char* a, const char* b, std::string& out)
{
    // Line-end normalisation only: CR LF and a lone CR become LF.
    while (a < b)
    {
        const void* hit = std::memchr(a, '\r', static_cast<std::size_t>(b - a));
        const char* cr = hit ? static_cast<const char*>(hit) : b;
        out.append(a, static_cast<std::size_t>(cr - a));
        if (cr == b)
            break;
        out += '\n';
        a = cr + 1;
        if (a < b && *a == '\n')
            ++a;
    }
}

bool Parser::Text(const char* a, const char* b)
{
    Open& top = m_stack.back();
    const char* body = a;
    while (body < b && IsSpace(*body))
        ++body;
    if (body == b)
    {
        if (!top.lastWasChild)
            AppendLiteral(a, b, m_pending);
        return true;
    }
    const char* tail = b;
    while (IsSpace(tail[-1]))
        --tail;
    if (top.lastWasChild)
        m_pending.clear();
    else
    {
        CommitPending(top);
        AppendLiteral(a, body, top.node->text);
    }
    if (!DecodeAppend(body, tail, top.node->text))
        return false;
    top.lastWasChild = false;
    AppendLiteral(tail, b, m_pending);
    return true;
}

// Appends [a, b) with its references and line ends decoded.
bool Parser::DecodeAppend(const char* a, const char* b, std::string& out)
{
    while (a < b)
    {
        const char* q = FindDecodeStop(a, b);
        out.append(a, static_cast<std::size_t>(q - a));
        if (q == b)
            break;
        if (*q == '\r')
        {
            out += '\n';
            a = q + 1;
            if (a < b && *a == '\n')
                ++a;
            continue;
        }
        unsigned cp = 0;
        const XmlError code = ReadReference(q, b, '\0', cp, a);
        if (code != XmlError::None)
            return Fail(code, q);
        AppendUtf8(out, cp);
    }
    return true;
}

bool Parser::CData()
{
    const char* lt = m_p;
    const char* s = m_p + 9;
    const char* e = Search(s, m_end, "]]>");
    if (!e)
        return Fail(XmlError::UnterminatedCData, lt);
    Open& top = m_stack.back();
    if (top.lastWasChild)
        m_pending.clear();
    else
        CommitPending(top);
    AppendLiteral(s, e, top.node->text);
    top.lastWasChild = false;
    m_p = e + 3;
    return true;
}

bool Parser::Comment()
{
    const char* e = Search(m_p + 4, m_end, "-->");
    if (!e)
        return Fail(XmlError::UnterminatedComment, m_p);
    m_p = e + 3;
    return true;
}

bool Parser::Processing()
{
    const char* lt = m_p;
    const char* target = m_p + 2;
    const char* e = Search(target, m_end, "?>");
    if (!e)
        return Fail(XmlError::UnterminatedProcessing, lt);
    const char* targetEnd = ScanName(target, e);
    if (targetEnd == target)
        return Fail(XmlError::BadName, target);
    if (targetEnd - target == 3 && XmlNamesEqual(std::string_view(target, 3), "xml") &&
        (targetEnd == e || IsSpace(*targetEnd)))
        return Fail(lt == m_base ? XmlError::BadDeclaration : XmlError::MisplacedDeclaration, lt);
    m_p = e + 2;
    return true;
}

XmlDocument Failed(XmlDocument doc, XmlError code, std::string_view text, std::size_t offset)
{
    doc.top = XmlNode();
    doc.error.code = code;
    Position(text, offset, doc.error.line, doc.error.column);
    return doc;
}
} // namespace

const char* XmlErrorText(XmlError code)
{
    switch (code)
    {
    case XmlError::None: return "No error";
    case XmlError::FileOpen: return "Unable to open the file";
    case XmlError::FileRead: return "Unable to read the file";
    case XmlError::NoRoot: return "No root element";
    case XmlError::ContentOutsideRoot: return "Text or element outside the root element";
    case XmlError::UnterminatedTag: return "Tag not terminated";
    case XmlError::UnterminatedComment: return "Comment not terminated";
    case XmlError::UnterminatedCData: return "CDATA section not terminated";
    case XmlError::UnterminatedProcessing: return "Processing instruction not terminated";
    case XmlError::UnterminatedAttributeValue: return "Attribute value not terminated";
    case XmlError::MissingEndTag: return "Element not closed";
    case XmlError::MismatchedEndTag: return "End tag does not match the open element";
    case XmlError::UnmatchedEndTag: return "End tag without start tag";
    case XmlError::BadName: return "Name expected";
    case XmlError::ExpectedEquals: return "'=' expected after the attribute name";
    case XmlError::ExpectedQuote: return "Quoted attribute value expected";
    case XmlError::ExpectedWhiteSpace: return "White space expected between attributes";
    case XmlError::ExpectedTagEnd: return "'>' or '/>' expected";
    case XmlError::DuplicateAttribute: return "Attribute given twice";
    case XmlError::LessThanInAttribute: return "'<' in an attribute value";
    case XmlError::BadEntity: return "Unknown or malformed entity reference";
    case XmlError::BadCharacterReference: return "Invalid character reference";
    case XmlError::BadCharacter: return "Character not allowed in XML";
    case XmlError::BadUtf8: return "Invalid UTF-8 sequence";
    case XmlError::UnsupportedEncoding: return "Unsupported character encoding";
    case XmlError::BadDeclaration: return "Malformed XML declaration";
    case XmlError::MisplacedDeclaration: return "XML declaration not at the start of the document";
    case XmlError::DoctypeNotAllowed: return "Document type declarations are not supported";
    case XmlError::UnknownMarkup: return "Unknown markup";
    case XmlError::TooDeep: return "Elements nested too deeply";
    case XmlError::FirstTagNotFound: return "First tag not found";
    case XmlError::TooLarge: return "Document too large";
    }
    return "Unknown error";
}

namespace
{
bool IsUtf16Mark(std::string_view text)
{
    return text.size() >= 2 && ((text[0] == '\xFE' && text[1] == '\xFF') || (text[0] == '\xFF' && text[1] == '\xFE'));
}

// text is the document after any byte-order mark. When `owned` is set, text lies at its start
// followed by kPadding bytes of room and is parsed where it lies; otherwise the check copies
// it into the store.
XmlDocument ParseDocument(XmlDocument doc, std::string_view text, std::unique_ptr<char[]> owned,
                          const XmlParseOptions& options)
{
    const DeclaredEncoding declared = FindDeclaredEncoding(text);
    XmlEncoding encoding = XmlEncoding::Utf8;
    if (declared.present &&
        (!EncodingFromName(declared.name, encoding) || (doc.hasByteOrderMark && encoding != XmlEncoding::Utf8)))
        return Failed(doc, XmlError::UnsupportedEncoding, text, declared.offset);

    std::string converted;
    if (text.size() > kMaxDocument)
        return Failed(doc, XmlError::TooLarge, text, 0);
    auto store = std::make_shared<XmlDocumentStore>();
    std::size_t length = text.size();
    if (encoding == XmlEncoding::Utf8)
    {
        Utf8Check check;
        if (owned)
        {
            store->buffer = std::move(owned);
            check = CheckUtf8InPieces(text);
        }
        else
        {
            store->buffer.reset(new char[text.size() + kPadding]);
            CopyTarget copy{store->buffer.get()};
            check = CheckUtf8(text, false, &copy);
        }
        const bool mayFallBack = !declared.present && !doc.hasByteOrderMark;
        if (check.code == XmlError::BadUtf8 && mayFallBack)
            encoding = XmlEncoding::Latin1;
        else if (check.code != XmlError::None)
            return Failed(doc, check.code, text, check.offset);
    }
    if (encoding == XmlEncoding::Latin1)
    {
        // text may lie in the store's buffer: convert before replacing it.
        const Utf8Check check = Latin1ToUtf8(text, converted);
        if (check.code != XmlError::None)
            return Failed(doc, check.code, converted, check.offset);
        if (converted.size() > kMaxDocument)
            return Failed(doc, XmlError::TooLarge, text, 0);
        length = converted.size();
        store->buffer.reset(new char[length + kPadding]);
        std::memcpy(store->buffer.get(), converted.data(), length);
        std::string().swap(converted);
    }
    doc.encoding = encoding;
    std::memset(store->buffer.get() + length, 0, kPadding);
    Parser parser(store, length, options);
    if (!parser.Run(doc))
    {
        return Failed(doc, parser.ErrorCode(), std::string_view(store->buffer.get(), length), parser.ErrorOffset());
    }
    return doc;
}

struct FileCloser
{
    int fd;
    ~FileCloser() { ::close(fd); }
};

// Reads a whole file into a buffer with kPadding bytes of room after the text, sized from the
// open file so that the text is neither copied nor regrown. A file that changes while read is
// taken as read, but never beyond `limit` bytes. A leading byte-order mark is read apart, so
// that the text begins at the buffer's start.
XmlError ReadWholeFile(const std::string& path, std::uint64_t limit, std::unique_ptr<char[]>& buffer,
                       std::size_t& length, bool& byteOrderMark)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return XmlError::FileOpen;
    const FileCloser closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return XmlError::FileRead;
    limit = std::min<std::uint64_t>(limit, kMaxDocument);
    auto readSome = [fd](char* to, std::size_t n) {
        ssize_t got;
        do
            got = ::read(fd, to, n);
        while (got < 0 && errno == EINTR);
        return got;
    };

    char head[3];
    std::size_t headLength = 0;
    while (headLength < sizeof head)
    {
        const ssize_t got = readSome(head + headLength, sizeof head - headLength);
        if (got < 0)
            return XmlError::FileRead;
        if (got == 0)
            break;
        headLength += static_cast<std::size_t>(got);
    }
    byteOrderMark = headLength == 3 && std::string_view(head, 3) == kBom;
    const std::size_t skipped = byteOrderMark ? 3 : 0;
    if (headLength > limit)
        return XmlError::TooLarge;
    limit -= skipped; // from here on, the limit of the text after the mark

    // One byte more than the file should hold: a read that fills it shows the file grew.
    std::uint64_t capacity = 1 << 16;
    if (S_ISREG(st.st_mode))
    {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (size > limit + skipped)
            return XmlError::TooLarge;
        if (size > 0) // files of /proc say 0
            capacity = size - std::min<std::uint64_t>(size, skipped) + 1;
    }
    length = headLength - skipped;
    capacity = std::max<std::uint64_t>(std::min(capacity, limit + 1), length);
    buffer.reset(new char[capacity + kPadding]);
    large_array::AdviseHugePages(buffer.get(), capacity + kPadding);
    large_array::Populate(buffer.get(), capacity + kPadding);
    std::memcpy(buffer.get(), head + skipped, length);
    // A large file is read in pieces on several cores, each where it lies in the file; one
    // that comes short (the file shrank) or fails leaves the whole to the loop below.
    constexpr std::uint64_t kPiece = std::uint64_t(1) << 23;
    if (S_ISREG(st.st_mode) && capacity - 1 - length >= 2 * kPiece)
    {
        const std::uint64_t rest = capacity - 1 - length;
        const int pieces = static_cast<int>(std::min<std::uint64_t>(rest / kPiece, 64));
        const std::uint64_t step = rest / static_cast<std::uint64_t>(pieces);
        std::atomic<bool> whole{true};
        parallel_tasks::Run(pieces, [&](int k) {
            std::uint64_t at = step * static_cast<std::uint64_t>(k);
            const std::uint64_t end = k + 1 == pieces ? rest : at + step;
            while (at < end && whole.load(std::memory_order_relaxed))
            {
                const ssize_t got =
                    ::pread(fd, buffer.get() + length + at, end - at, static_cast<off_t>(headLength + at));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    whole.store(false);
                else
                    at += static_cast<std::uint64_t>(got);
            }
        });
        if (whole.load() && ::lseek(fd, static_cast<off_t>(headLength + rest), SEEK_SET) >= 0)
            length += rest;
    }
    while (true)
    {
        if (length == capacity)
        {
            if (capacity > limit)
                return XmlError::TooLarge;
            const std::uint64_t grown = std::min(capacity * 2, limit + 1);
            std::unique_ptr<char[]> larger(new char[grown + kPadding]);
            std::memcpy(larger.get(), buffer.get(), length);
            buffer = std::move(larger);
            capacity = grown;
        }
        const ssize_t got = readSome(buffer.get() + length, capacity - length);
        if (got < 0)
            return XmlError::FileRead;
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    return XmlError::None;
}
} // namespace

XmlDocument XmlParseString(std::string_view text, const XmlParseOptions& options)
{
    XmlDocument doc;
    if (IsUtf16Mark(text))
        return Failed(doc, XmlError::UnsupportedEncoding, text, 0);
    if (text.substr(0, kBom.size()) == kBom)
    {
        doc.hasByteOrderMark = true;
        text.remove_prefix(kBom.size());
    }
    return ParseDocument(std::move(doc), text, nullptr, options);
}

XmlDocument XmlParseFile(const std::string& path, const XmlParseOptions& options)
{
    XmlDocument doc;
    std::unique_ptr<char[]> buffer;
    std::size_t length = 0;
    const XmlError read = ReadWholeFile(path, options.maxFileBytes, buffer, length, doc.hasByteOrderMark);
    if (read != XmlError::None)
    {
        doc.error.code = read;
        return doc;
    }
    const std::string_view text(buffer.get(), length);
    if (!doc.hasByteOrderMark && IsUtf16Mark(text))
        return Failed(doc, XmlError::UnsupportedEncoding, text, 0);
    return ParseDocument(std::move(doc), text, std::move(buffer), options);
}

XmlEncoding XmlGuessEncoding(std::string_view head)
{
    if (head.substr(0, kBom.size()) == kBom)
        return XmlEncoding::Utf8;
    const DeclaredEncoding declared = FindDeclaredEncoding(head);
    XmlEncoding encoding = XmlEncoding::Utf8;
    if (declared.present && EncodingFromName(declared.name, encoding))
        return encoding;
    return CheckUtf8(head, true).code == XmlError::BadUtf8 ? XmlEncoding::Latin1 : XmlEncoding::Utf8;
}
