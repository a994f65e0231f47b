// The XML writer: escapes per context, walks the tree without recursion, and replaces files
// atomically.
#include "platform/xml_writer.h"

#include "platform/safe_file.h"
#include "platform/utf8.h"
#include "platform/xml_node_data.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace
{
constexpr const char* kReplacement = "\xEF\xBF\xBD"; // U+FFFD
constexpr unsigned kReplacementCp = 0xFFFD;

enum class Context
{
    Attribute,
    Text,
    MixedText, // text of an element with children: trailing white space must survive indentation
};

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when malformed.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, unsigned& cp)
{
    return Utf8SequenceAt(s, i, false, &cp);
}

// The text being made, in a string used as a plain buffer: the string is sized ahead
// and only the part below size() is text, so that the attributes of a model (millions
// of them) are copied in place without a length check per byte. Finish cuts the string
// to the text.
class Output
{
public:
    Output(std::string& text, std::size_t room) : m_text(text) { m_text.resize(std::max(room, m_text.size())); }

    // At least n bytes to write at the returned place, taken by Advance.
    char* Room(std::size_t n)
    {
        if (m_text.size() - m_size < n)
            m_text.resize(std::max(2 * m_text.size(), m_size + n));
        return m_text.data() + m_size;
    }
    void Advance(const char* end) { m_size = static_cast<std::size_t>(end - m_text.data()); }

    void append(const char* p, std::size_t n)
    {
        std::memcpy(Room(n), p, n);
        m_size += n;
    }
    void append(std::string_view s, std::size_t from, std::size_t n) { append(s.data() + from, n); }
    void append(std::size_t n, char c)
    {
        std::memset(Room(n), c, n);
        m_size += n;
    }
    Output& operator+=(std::string_view s)
    {
        append(s.data(), s.size());
        return *this;
    }
    Output& operator+=(const char* s) { return *this += std::string_view(s); }
    Output& operator+=(char c)
    {
        *Room(1) = c;
        ++m_size;
        return *this;
    }

    const char* data() const { return m_text.data(); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear() { m_size = 0; }
    void Finish() { m_text.resize(m_size); }

private:
    std::string& m_text;
    std::size_t m_size = 0;
};

void AppendReference(Output& out, unsigned cp)
{
    char buf[16] = {'&', '#'};
    char* end = std::to_chars(buf + 2, buf + sizeof buf - 1, cp).ptr;
    *end++ = ';';
    out.append(buf, static_cast<std::size_t>(end - buf));
}

// Per byte: may it be copied as it is into an attribute value (kPlainInValue), into
// text (kPlainInText), or into a name without decoding (kPlainInName)? Bytes from 0x80
// up are none of these: they need UTF-8 decoding.
enum : unsigned char
{
    kPlainInValue = 1,
    kPlainInText = 2,
    kPlainInName = 4,
};

struct ByteClasses
{
    unsigned char of[256] = {};
    constexpr ByteClasses()
    {
        for (int c = 0x20; c < 0x80; ++c)
        {
            const bool markup = c == '&' || c == '<' || c == '>';
            of[c] = static_cast<unsigned char>((markup || c == '"' ? 0 : kPlainInValue) | (markup ? 0 : kPlainInText));
            const bool endsName = c == '=' || c == '/' || c == '<' || c == '>' || c == '"' || c == '\'' || c == ' ';
            if (!endsName)
                of[c] |= kPlainInName;
        }
    }
};
constexpr ByteClasses kBytes;


// Text written to a file goes out in pieces of about this size, so that a large model
// never stands as a whole in memory next to its tree.
constexpr std::size_t kFlushBytes = 1 << 20;

class Writer
{
public:
    // With a file descriptor, the text is written to it as it grows (see Flush).
    Writer(std::string& out, const XmlWriteOptions& options, safe_file::Writer* file = nullptr,
           std::size_t room = 4096)
        : m_out(out, room), m_latin1(options.encoding == XmlEncoding::Latin1), m_indent(options.indent), m_file(file)
    {
    }

    bool ValidName(std::string_view name, bool element) const;
    bool ValidTree(const XmlNodeData* root) const;
    void Document(const XmlNodeData* root, const XmlWriteOptions& options);
    // True when a name the reader could not read back was met; the text is then unfinished.
    bool BadName() const { return m_badName; }
    // Cuts the string to the text written (and not yet flushed).
    void Finish() { m_out.Finish(); }
    // Writes what is held to the file and empties the text; false once a write failed.
    bool Flush()
    {
        if (m_file && !m_out.empty())
        {
            m_failed = m_failed || !m_file->Write(m_out.data(), m_out.size());
            m_out.clear();
        }
        return !m_failed;
    }

private:
    void Escape(std::string_view s, Context ctx);
    void Name(std::string_view name);
    void StartTag(const XmlNodeData* d, int depth);
    void Attribute(std::string_view name, std::string_view value);
    // A value as the reader or the tree builder keeps it, NUL-terminated.
    void RawAttribute(std::string_view name, const char* value);
    // Names and values up to this length take the one-pass copy.
    static constexpr std::size_t kPieceBytes = 160;
    void Indent(int depth)
    {
        if (m_indent)
            m_out.append(static_cast<std::size_t>(depth), '\t');
    }
    void LineEnd()
    {
        if (m_indent)
            m_out += '\n';
    }

    void Element(const XmlNodeData* root);
    void FlushWhenFull()
    {
        if (m_file && m_out.size() >= kFlushBytes)
            Flush();
    }

    Output m_out;
    bool m_latin1;
    bool m_indent;
    safe_file::Writer* m_file;
    bool m_failed = false;
    bool m_badName = false;
};

bool Writer::ValidName(std::string_view name, bool element) const
{
    if (name.empty())
        return false;
    if (element && (name[0] == '!' || name[0] == '?'))
        return false; // would read back as markup
    // Names are nearly always plain ASCII: only a byte outside it needs decoding.
    std::size_t plain = 0;
    while (plain < name.size() && (kBytes.of[static_cast<unsigned char>(name[plain])] & kPlainInName))
        ++plain;
    if (plain == name.size())
        return true;
    for (std::size_t i = plain; i < name.size();)
    {
        unsigned cp = 0;
        const std::size_t len = DecodeUtf8(name, i, cp);
        if (len == 0 || cp < 0x20 || cp == 0xFFFE || cp == 0xFFFF || (m_latin1 && cp > 0xFF))
            return false;
        switch (cp)
        {
        case '=': case '/': case '<': case '>': case '"': case '\'': case ' ':
            return false;
        default:
            break;
        }
        i += len;
    }
    return true;
}

bool Writer::ValidTree(const XmlNodeData* root) const
{
    std::vector<const XmlNodeData*> work{root};
    while (!work.empty())
    {
        const XmlNodeData* d = work.back();
        work.pop_back();
        if (!ValidName(d->name, true))
            return false;
        bool valid = true;
        d->ForEachAttribute([&](std::string_view name, std::string_view) { valid = valid && ValidName(name, false); });
        if (!valid)
            return false;
        for (const XmlNodeData* c : d->children)
            work.push_back(c);
    }
    return true;
}

void Writer::Escape(std::string_view s, Context ctx)
{
    // In mixed text, the white space at the end would read back as indentation.
    std::size_t keepFrom = s.size();
    if (ctx == Context::MixedText)
        while (keepFrom > 0 && (s[keepFrom - 1] == ' ' || s[keepFrom - 1] == '\t' || s[keepFrom - 1] == '\n'))
            --keepFrom;

    std::size_t i = 0;
    while (i < s.size())
    {
        // Copy the run that needs nothing done in one go.
        const unsigned char plain = ctx == Context::Attribute ? kPlainInValue : kPlainInText;
        std::size_t j = i;
        while (j < keepFrom && (kBytes.of[static_cast<unsigned char>(s[j])] & plain))
            ++j;
        m_out.append(s, i, j - i);
        i = j;
        if (i >= s.size())
            break;

        const auto c = static_cast<unsigned char>(s[i]);
        if (i >= keepFrom)
        {
            AppendReference(m_out, c);
            ++i;
            continue;
        }
        switch (c)
        {
        case '&': m_out += "&amp;"; ++i; continue;
        case '<': m_out += "&lt;"; ++i; continue;
        case '>': m_out += "&gt;"; ++i; continue;
        case '"': m_out += "&quot;"; ++i; continue;
        case '\r': m_out += "&#13;"; ++i; continue;
        case '\t':
        case '\n':
            if (ctx == Context::Attribute)
                AppendReference(m_out, c);
            else
                m_out += static_cast<char>(c);
            ++i;
            continue;
        default:
            break;
        }
        if (c < 0x20)
        {
            if (m_latin1)
                AppendReference(m_out, kReplacementCp);
            else
                m_out += kReplacement;
            ++i;
            continue;
        }
        unsigned cp = 0;
        const std::size_t len = DecodeUtf8(s, i, cp);
        if (len == 0)
        {
            cp = kReplacementCp;
            i += 1;
        }
        else
            i += len;
        if (cp == 0xFFFE || cp == 0xFFFF)
            cp = kReplacementCp; // not XML characters
        if (m_latin1)
        {
            if (cp <= 0xFF)
                m_out += static_cast<char>(cp);
            else
                AppendReference(m_out, cp);
        }
        else if (len == 0 || cp == kReplacementCp)
            m_out += kReplacement;
        else
            m_out.append(s, i - len, len);
    }
}

void Writer::Name(std::string_view name)
{
    // Names are read without entity decoding, so they are copied (valid names only reach here).
    if (!m_latin1)
    {
        m_out += name;
        return;
    }
    for (std::size_t i = 0; i < name.size();)
    {
        unsigned cp = 0;
        i += DecodeUtf8(name, i, cp);
        m_out += static_cast<char>(cp);
    }
}

void Writer::StartTag(const XmlNodeData* d, int depth)
{
    // Names are checked as they are written: one walk over the tree, not two.
    if (!ValidName(d->name, true))
    {
        m_badName = true;
        return;
    }
    Indent(depth);
    m_out += '<';
    Name(d->name);
    if (d->HasStrings())
    {
        d->ForEachAttribute([this](std::string_view name, std::string_view value) {
            if (!ValidName(name, false))
                m_badName = true;
            Attribute(name, value);
        });
        return;
    }
    // Raw values end at a NUL: their length is found by the scan for bytes to escape.
    const char* base = d->rawCount > 0 ? d->store->buffer.get() : nullptr;
    for (std::uint32_t i = 0; i < d->rawCount; ++i)
        RawAttribute(XmlRawName(base, d->raw[i]), base + d->raw[i].valueOffset);
}

void Writer::RawAttribute(std::string_view name, const char* value)
{
    // Nearly every attribute of a model is a short ASCII name and a value with nothing to
    // escape: one pass checks and copies both, and finds the value's end (NUL is no plain
    // byte). Anything else, or a long one, goes the general way from the start.
    if (!m_latin1 && !name.empty() && name.size() <= kPieceBytes)
    {
        char* p = m_out.Room(name.size() + kPieceBytes + 4);
        *p++ = ' ';
        unsigned plainName = kPlainInName;
        for (const char c : name)
        {
            plainName &= kBytes.of[static_cast<unsigned char>(c)];
            *p++ = c;
        }
        if (plainName)
        {
            *p++ = '=';
            *p++ = '"';
            const char* v = value;
            const char* stop = value + kPieceBytes;
            while (v < stop && (kBytes.of[static_cast<unsigned char>(*v)] & kPlainInValue))
                *p++ = *v++;
            if (*v == '\0')
            {
                *p++ = '"';
                m_out.Advance(p);
                return;
            }
        }
    }
    if (!ValidName(name, false))
        m_badName = true;
    Attribute(name, std::string_view(value));
}

void Writer::Attribute(std::string_view name, std::string_view value)
{
    // A value with nothing to escape is copied as it is.
    if (!m_latin1)
    {
        std::size_t plain = 0;
        while (plain < value.size() && (kBytes.of[static_cast<unsigned char>(value[plain])] & kPlainInValue))
            ++plain;
        if (plain == value.size())
        {
            m_out += ' ';
            m_out += name;
            m_out += "=\"";
            m_out += value;
            m_out += '"';
            return;
        }
    }
    m_out += ' ';
    Name(name);
    m_out += "=\"";
    Escape(value, Context::Attribute);
    m_out += '"';
}

void Writer::Element(const XmlNodeData* root)
{
    struct Frame
    {
        const XmlNodeData* node;
        std::size_t next;
    };
    std::vector<Frame> stack;
    auto open = [&](const XmlNodeData* d) {
        const int depth = static_cast<int>(stack.size());
        StartTag(d, depth);
        if (m_badName)
            return false;
        if (d->children.empty())
        {
            if (d->text.empty())
                m_out += " />";
            else
            {
                m_out += '>';
                Escape(d->text, Context::Text);
                m_out += "</";
                Name(d->name);
                m_out += '>';
            }
            LineEnd();
            FlushWhenFull();
            return true;
        }
        m_out += '>';
        Escape(d->text, Context::MixedText);
        LineEnd();
        FlushWhenFull();
        stack.push_back(Frame{d, 0});
        return true;
    };
    if (!open(root))
        return;
    while (!stack.empty())
    {
        Frame& f = stack.back();
        if (f.next < f.node->children.size())
        {
            if (!open(f.node->children[f.next++]))
                return;
            continue;
        }
        const XmlNodeData* d = f.node;
        stack.pop_back();
        Indent(static_cast<int>(stack.size()));
        m_out += "</";
        Name(d->name);
        m_out += '>';
        LineEnd();
        FlushWhenFull();
    }
}

void Writer::Document(const XmlNodeData* root, const XmlWriteOptions& options)
{
    if (!m_latin1 && options.byteOrderMark)
        m_out += "\xEF\xBB\xBF";
    if (options.declaration)
    {
        m_out += m_latin1 ? "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                          : "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
        if (m_indent)
            m_out += '\n';
    }
    Element(root);
}

const XmlNodeData* RootOf(const XmlNode& node)
{
    const XmlNodeData* d = XmlNodeAccess::Data(node);
    if (d && d->name.empty())
        d = d->children.size() == 1 ? d->children[0] : nullptr; // a document node
    return d;
}


} // namespace

const char* XmlWriteErrorText(XmlWriteError code)
{
    switch (code)
    {
    case XmlWriteError::None: return "No error";
    case XmlWriteError::NoRoot: return "Error: no root element to write";
    case XmlWriteError::BadName: return "Error: invalid element or attribute name";
    case XmlWriteError::OpenFailed: return "Error: unable to open file for writing";
    case XmlWriteError::WriteFailed: return "Error: cannot write into file";
    }
    return "Error: unknown";
}

XmlWriteError XmlWriteString(const XmlNode& node, std::string& out, const XmlWriteOptions& options)
{
    out.clear();
    const XmlNodeData* root = RootOf(node);
    if (!root)
        return XmlWriteError::NoRoot;
    Writer writer(out, options);
    writer.Document(root, options);
    writer.Finish();
    if (writer.BadName())
    {
        out.clear();
        return XmlWriteError::BadName;
    }
    return XmlWriteError::None;
}

std::string XmlToString(const XmlNode& root, const XmlWriteOptions& options)
{
    std::string out;
    if (XmlWriteString(root, out, options) != XmlWriteError::None)
        out.clear();
    return out;
}

XmlWriteError XmlWriteFile(const XmlNode& root, const std::string& path, const XmlWriteOptions& options,
                           int* systemError)
{
    if (systemError)
        *systemError = 0;
    const XmlNodeData* top = RootOf(root);
    if (!top)
        return XmlWriteError::NoRoot;
    std::string text;
    // A tree with a bad name is refused as such, whether or not the file could be opened.
    auto refused = [&]() {
        return Writer(text, options).ValidTree(top) ? XmlWriteError::OpenFailed : XmlWriteError::BadName;
    };
    if (path.empty())
        return refused();

    // The temporary file lies beside the target so that the rename stays on one file system.
    const std::size_t slash = path.rfind('/');
    if (path.size() == (slash == std::string::npos ? 0 : slash + 1))
        return refused();

    // Written as it is made: a crash or a full disk leaves only the temporary file.
    safe_file::Writer file(path);
    if (!file.Open())
    {
        if (systemError)
            *systemError = file.Error();
        return refused();
    }
    Writer writer(text, options, &file, kFlushBytes + (kFlushBytes >> 2));
    writer.Document(top, options);
    if (writer.BadName())
        return XmlWriteError::BadName;  // the temporary file goes with `file`
    const bool ok = writer.Flush() && file.Commit();
    if (!ok)
    {
        if (systemError)
            *systemError = file.Error();
        return XmlWriteError::WriteFailed;
    }
    return XmlWriteError::None;
}
