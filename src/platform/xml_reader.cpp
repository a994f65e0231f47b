// The XML reader: one pass over the whole text with an explicit stack of open elements.
// Positions are kept as pointers; line and column are computed only when an error is reported.
#include "platform/xml_reader.h"

#include "platform/xml_node_data.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace
{
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::size_t kMaxReferenceLength = 32; // room for leading zeros in numeric references

inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Characters that end a name: white space, '=', '/', '<', '>' and quotes.
struct NameStopTable
{
    bool stop[256] = {};
    constexpr NameStopTable()
    {
        for (unsigned char c : {' ', '\t', '\n', '\r', '=', '/', '<', '>', '"', '\''})
            stop[c] = true;
    }
};
constexpr NameStopTable kNameStop;

inline const char* ScanName(const char* p, const char* end)
{
    while (p < end && !kNameStop.stop[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

// FNV-1a over the ASCII-folded name: equal under XmlNamesEqual means equal hash.
inline std::uint32_t FoldedHash(std::string_view name)
{
    std::uint32_t h = 2166136261u;
    for (char ch : name)
    {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + ('a' - 'A'));
        h = (h ^ c) * 16777619u;
    }
    return h;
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

void AppendUtf8(std::string& out, unsigned cp)
{
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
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

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is malformed. With
// allowCut, a sequence that is correct so far but cut by the end of s counts as well-formed.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i, bool allowCut)
{
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c >= 0xE0 && c <= 0xEF)
    {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0; // overlong
        else if (c == 0xED)
            hi = 0x9F; // surrogates
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        len = 4;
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
    }
    return len;
}

struct Utf8Check
{
    XmlError code = XmlError::None;
    std::size_t offset = 0;
};

// First malformed sequence or forbidden control character.
Utf8Check CheckUtf8(std::string_view s, bool allowCut)
{
    std::size_t i = 0;
    while (i < s.size())
    {
        // Eight plain ASCII bytes at a time: none with the high bit set and none below 0x20.
        while (i + 8 <= s.size())
        {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
            if (((w | ((w - kOnes * 0x20) & ~w)) & kHigh) != 0)
                break;
            i += 8;
        }
        if (i >= s.size())
            break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80)
        {
            if (IsControl(c))
                return {XmlError::BadCharacter, i};
            ++i;
            continue;
        }
        const std::size_t len = Utf8SequenceLength(s, i, allowCut);
        if (len == 0)
            return {XmlError::BadUtf8, i};
        if (len == 3 && c == 0xEF && s[i + 1] == '\xBF' && (s[i + 2] == '\xBE' || s[i + 2] == '\xBF'))
            return {XmlError::BadCharacter, i}; // U+FFFE and U+FFFF are not XML characters
        i += len;
    }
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

class Parser
{
public:
    Parser(std::string_view text, const XmlParseOptions& options)
        : m_base(text.data()), m_p(text.data()), m_end(text.data() + text.size()), m_options(options),
          m_lineCursor(text.data())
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
        bool lastWasChild; // the latest content was a child element: white space after it is indentation
    };

    bool Fail(XmlError code, const char* at)
    {
        m_error = code;
        m_errorAt = at;
        return false;
    }

    void SkipSpace()
    {
        while (m_p < m_end && IsSpace(*m_p))
            ++m_p;
    }

    int LineAt(const char* at);
    bool Declaration();
    bool StartTag();
    bool EndTag();
    bool Text(const char* a, const char* b);
    bool CData();
    bool Comment();
    bool Processing();
    bool Decode(const char* a, const char* b, std::string& out);
    void AppendLiteral(const char* a, const char* b, std::string& out);
    void CommitPending(Open& top);

    const char* m_base;
    const char* m_p;
    const char* m_end;
    const XmlParseOptions& m_options;
    XmlError m_error = XmlError::None;
    const char* m_errorAt = nullptr;

    std::shared_ptr<XmlNodeData> m_top;
    std::vector<Open> m_stack;
    bool m_rootSeen = false;
    std::string m_pending; // white space of the innermost element not yet known to be text
    std::vector<XmlAttribute> m_scratch;
    std::vector<std::uint32_t> m_hashes; // folded-name hashes of m_scratch, for the duplicate test

    const char* m_lineCursor;
    int m_line = 1;
};

int Parser::LineAt(const char* at)
{
    for (const char* q = m_lineCursor; q < at; ++q)
        if (*q == '\n' || (*q == '\r' && (q + 1 >= m_end || q[1] != '\n')))
            ++m_line;
    m_lineCursor = at;
    return m_line;
}

bool Parser::Run(XmlDocument& doc)
{
    m_top = std::make_shared<XmlNodeData>();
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
    doc.top = XmlNodeAccess::Wrap(std::move(m_top));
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

bool Parser::StartTag()
{
    const char* lt = m_p;
    const char* nameStart = m_p + 1;
    const char* nameEnd = ScanName(nameStart, m_end);
    if (nameEnd == nameStart)
        return Fail(nameStart == m_end ? XmlError::UnterminatedTag : XmlError::BadName, nameStart);
    const std::string_view name(nameStart, static_cast<std::size_t>(nameEnd - nameStart));
    if (m_stack.empty())
    {
        if (m_rootSeen)
            return Fail(XmlError::ContentOutsideRoot, lt);
        if (!m_options.expectedRoot.empty() && !XmlNamesEqual(name, m_options.expectedRoot))
            return Fail(XmlError::FirstTagNotFound, lt);
    }
    if (static_cast<int>(m_stack.size()) >= m_options.maxDepth)
        return Fail(XmlError::TooDeep, lt);

    m_p = nameEnd;
    m_scratch.clear();
    m_hashes.clear();
    bool selfClosed = false;
    while (true)
    {
        const char* before = m_p;
        SkipSpace();
        if (m_p == m_end)
            return Fail(XmlError::UnterminatedTag, lt);
        if (*m_p == '>')
        {
            ++m_p;
            break;
        }
        if (*m_p == '/')
        {
            if (m_p + 1 == m_end)
                return Fail(XmlError::UnterminatedTag, lt);
            if (m_p[1] != '>')
                return Fail(XmlError::ExpectedTagEnd, m_p);
            m_p += 2;
            selfClosed = true;
            break;
        }
        if (m_p == before)
            return Fail(XmlError::ExpectedWhiteSpace, m_p);
        const char* attrName = m_p;
        m_p = ScanName(m_p, m_end);
        if (m_p == attrName)
            return Fail(XmlError::BadName, m_p);
        const std::string_view an(attrName, static_cast<std::size_t>(m_p - attrName));
        SkipSpace();
        if (m_p == m_end)
            return Fail(XmlError::UnterminatedTag, lt);
        if (*m_p != '=')
            return Fail(XmlError::ExpectedEquals, m_p);
        ++m_p;
        SkipSpace();
        if (m_p == m_end)
            return Fail(XmlError::UnterminatedTag, lt);
        if (*m_p != '"' && *m_p != '\'')
            return Fail(XmlError::ExpectedQuote, m_p);
        const char* open = m_p;
        const char* v = m_p + 1;
        const void* hit = std::memchr(v, *open, static_cast<std::size_t>(m_end - v));
        if (!hit)
            return Fail(XmlError::UnterminatedAttributeValue, open);
        const char* ve = static_cast<const char*>(hit);
        if (const void* less = std::memchr(v, '<', static_cast<std::size_t>(ve - v)))
            return Fail(XmlError::LessThanInAttribute, static_cast<const char*>(less));
        const std::uint32_t hash = FoldedHash(an);
        for (std::size_t k = 0; k < m_hashes.size(); ++k)
            if (m_hashes[k] == hash && XmlNamesEqual(m_scratch[k].name, an))
                return Fail(XmlError::DuplicateAttribute, attrName);
        m_hashes.push_back(hash);
        m_scratch.push_back(XmlAttribute{std::string(an), std::string()});
        if (!Decode(v, ve, m_scratch.back().value))
            return false;
        m_p = ve + 1;
    }

    auto node = std::make_shared<XmlNodeData>();
    node->name.assign(name);
    node->line = LineAt(lt);
    // The attributes were built in place; the next element starts with room for as many.
    const std::size_t count = m_scratch.size();
    node->attributes.swap(m_scratch);
    m_scratch.reserve(count);

    XmlNodeData* raw = node.get();
    if (m_stack.empty())
    {
        m_top->children.push_back(std::move(node));
        m_rootSeen = true;
    }
    else
    {
        m_pending.clear(); // white space before a child is indentation
        m_stack.back().node->children.push_back(std::move(node));
    }
    if (selfClosed)
    {
        if (!m_stack.empty())
            m_stack.back().lastWasChild = true;
    }
    else
        m_stack.push_back(Open{raw, lt, false});
    return true;
}

bool Parser::EndTag()
{
    const char* lt = m_p;
    const char* nameStart = m_p + 2;
    const char* nameEnd = ScanName(nameStart, m_end);
    if (nameEnd == nameStart)
        return Fail(nameStart == m_end ? XmlError::UnterminatedTag : XmlError::BadName, nameStart);
    m_p = nameEnd;
    SkipSpace();
    if (m_p == m_end)
        return Fail(XmlError::UnterminatedTag, lt);
    if (*m_p != '>')
        return Fail(XmlError::ExpectedTagEnd, m_p);
    ++m_p;
    if (m_stack.empty())
        return Fail(XmlError::UnmatchedEndTag, lt);
    Open& top = m_stack.back();
    if (std::string_view(nameStart, static_cast<std::size_t>(nameEnd - nameStart)) != top.node->name)
        return Fail(XmlError::MismatchedEndTag, lt);
    if (!top.lastWasChild && top.node->children.empty())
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
    if (!Decode(body, tail, top.node->text))
        return false;
    top.lastWasChild = false;
    AppendLiteral(tail, b, m_pending);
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

bool Parser::Decode(const char* a, const char* b, std::string& out)
{
    while (a < b)
    {
        const char* q = a;
        while (q < b && *q != '&' && *q != '\r')
            ++q;
        out.append(a, static_cast<std::size_t>(q - a));
        if (q == b)
            return true;
        if (*q == '\r')
        {
            out += '\n';
            a = q + 1;
            if (a < b && *a == '\n')
                ++a;
            continue;
        }
        const char* amp = q;
        const char* semi = amp + 1;
        while (semi < b && *semi != ';' && semi - amp <= static_cast<std::ptrdiff_t>(kMaxReferenceLength))
            ++semi;
        if (semi >= b || *semi != ';')
            return Fail(amp + 1 < b && amp[1] == '#' ? XmlError::BadCharacterReference : XmlError::BadEntity, amp);
        const std::string_view ref(amp + 1, static_cast<std::size_t>(semi - amp - 1));
        if (!ref.empty() && ref[0] == '#')
        {
            const bool hex = ref.size() > 1 && ref[1] == 'x';
            const std::size_t first = hex ? 2 : 1;
            if (ref.size() == first)
                return Fail(XmlError::BadCharacterReference, amp);
            unsigned long cp = 0;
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
                    return Fail(XmlError::BadCharacterReference, amp);
                cp = cp * (hex ? 16 : 10) + digit;
                if (cp > 0x10FFFF)
                    return Fail(XmlError::BadCharacterReference, amp);
            }
            if (!IsXmlChar(static_cast<unsigned>(cp)))
                return Fail(XmlError::BadCharacterReference, amp);
            AppendUtf8(out, static_cast<unsigned>(cp));
        }
        else if (ref == "lt")
            out += '<';
        else if (ref == "gt")
            out += '>';
        else if (ref == "amp")
            out += '&';
        else if (ref == "quot")
            out += '"';
        else if (ref == "apos")
            out += '\'';
        else
            return Fail(XmlError::BadEntity, amp);
        a = semi + 1;
    }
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
    }
    return "Unknown error";
}

XmlDocument XmlParseString(std::string_view text, const XmlParseOptions& options)
{
    XmlDocument doc;
    if (text.size() >= 2 && ((text[0] == '\xFE' && text[1] == '\xFF') || (text[0] == '\xFF' && text[1] == '\xFE')))
        return Failed(doc, XmlError::UnsupportedEncoding, text, 0); // UTF-16
    if (text.substr(0, kBom.size()) == kBom)
    {
        doc.hasByteOrderMark = true;
        text.remove_prefix(kBom.size());
    }

    const DeclaredEncoding declared = FindDeclaredEncoding(text);
    XmlEncoding encoding = XmlEncoding::Utf8;
    if (declared.present &&
        (!EncodingFromName(declared.name, encoding) || (doc.hasByteOrderMark && encoding != XmlEncoding::Utf8)))
        return Failed(doc, XmlError::UnsupportedEncoding, text, declared.offset);

    std::string converted;
    if (encoding == XmlEncoding::Utf8)
    {
        const Utf8Check check = CheckUtf8(text, false);
        const bool mayFallBack = !declared.present && !doc.hasByteOrderMark;
        if (check.code == XmlError::BadUtf8 && mayFallBack)
            encoding = XmlEncoding::Latin1;
        else if (check.code != XmlError::None)
            return Failed(doc, check.code, text, check.offset);
    }
    if (encoding == XmlEncoding::Latin1)
    {
        const Utf8Check check = Latin1ToUtf8(text, converted);
        if (check.code != XmlError::None)
            return Failed(doc, check.code, converted, check.offset);
        text = converted;
    }
    doc.encoding = encoding;

    Parser parser(text, options);
    if (!parser.Run(doc))
        return Failed(doc, parser.ErrorCode(), text, parser.ErrorOffset());
    return doc;
}

XmlDocument XmlParseFile(const std::string& path, const XmlParseOptions& options)
{
    XmlDocument doc;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
    {
        doc.error.code = XmlError::FileOpen;
        return doc;
    }
    std::string content;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        content.append(chunk, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
    {
        doc.error.code = XmlError::FileRead;
        return doc;
    }
    return XmlParseString(content, options);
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
