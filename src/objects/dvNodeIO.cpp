#include "objects/dvNodeIO.h"

#include "platform/file_limits.h"

#include "math/num_text.h"
#include "objects/dvObjectLog.h"
#include "objects/dvValueLimits.h"

#include <wx/intl.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// Room for any number's text (see num_text.h).
constexpr std::size_t kNumberText = 32;
// ASCII texts up to this length are converted on the stack.
constexpr std::size_t kShortText = 256;
} // namespace

namespace
{
thread_local RefusedValueScope* t_refusedScope = nullptr;
} // namespace

RefusedValueScope::RefusedValueScope() : m_outer(t_refusedScope) { t_refusedScope = this; }

RefusedValueScope::~RefusedValueScope()
{
    if (t_refusedScope == this)
        t_refusedScope = m_outer;
}

RefusedValueScope& RefusedValueScope::Current()
{
    if (t_refusedScope)
        return *t_refusedScope;
    // Outside every load: a count per thread, which is never made current (its
    // construction makes it so; nothing was current before).
    thread_local RefusedValueScope outside;
    t_refusedScope = nullptr;
    return outside;
}

bool RefusedValueScope::Count(const char* key, bool& last)
{
    // A hostile file may hold a million such values (a recorded trajectory): one key
    // refused many times in a row is reported so far, and the last report says so.
    constexpr int kInARow = 20;
    if (m_lastKey == key)
        ++m_inARow;
    else
    {
        m_lastKey = key;
        m_inARow = 1;
    }
    last = m_inARow == kInARow;
    return m_inARow <= kInARow;
}

wxString NodeObjectLabel(const XmlNode& node)
{
    wxString object = FromUtf8(node.GetName());
    for (const char* nameKey : {"V0_NAME", "NAME", "CT_NAME"})
        if (const char* name = node.FindAttributeText(nameKey))
        {
            // A hostile file's name is quoted only so far.
            constexpr size_t kQuoted = 64;
            const size_t n = strnlen(name, kQuoted + 1);
            object += " \"" + (n > kQuoted ? TextFromUtf8(std::string(name, kQuoted).c_str()) + "..." : TextFromUtf8(name)) + "\"";
            break;
        }
    return object;
}

void LogRefusedValue(const XmlNode& node, const char* key, const char* text, double used, const wxString& rule)
{
    bool last = false;
    if (!RefusedValueScope::Current().Count(key, last))
        return;
    const wxString object = NodeObjectLabel(node);
    // A hostile file's text is quoted only so far.
    constexpr size_t kQuoted = 40;
    wxString read = TextFromUtf8(text);
    if (read.length() > kQuoted)
        read = read.Left(kQuoted) + "...";
    const wxString what = rule.empty() ? wxString(_("a finite number within its bounds")) : rule;
    LogObjectMessage(wxLOG_Warning, __FILE__, __LINE__, "model reader",
                     wxString::Format(_("%s at line %d: %s=\"%s\" is not %s; %s is used"), object, node.GetLine(),
                                      key, read, what, DoubleToString(used)) +
                         (last ? wxString(_(" (further such values of this key are not shown)")) : wxString()));
}

bool IsFileReferenceKey(const char* key)
{
    // Every key of a model that names a file to read.
    static const char* const kKeys[] = {"SHAPE_FILE_NAME",     "VO_TEXTURE_NAME", "VO_TEXTURE_SOURCE",
                                        "HEIGHT_FILE_NAME",    "HEIGHT_TEXTURE_NAME", "DATA_NAME",
                                        "SCRIPT_NAME"};
    if (!key)
        return false;
    for (const char* k : kKeys)
        if (XmlNamesEqual(k, key))
            return true;
    return false;
}

bool IsLayoutKey(const char* key)
{
    return key && (XmlNamesEqual("PERSPECTIVE", key) || XmlNamesEqual("PERPECTIVE_BOOK_ATTR", key));
}

const char* RefuseLongText(const XmlNode& node, const char* key, const char* text)
{
    const bool file = IsFileReferenceKey(key);
    const size_t bound = file ? kMaxFileReferenceBytes : (IsLayoutKey(key) ? file_limits::kLayoutBytes : kMaxTextAttrBytes);
    const size_t length = strnlen(text, bound + 1);
    if (length <= bound)
        return text;
    LogObjectMessage(wxLOG_Warning, __FILE__, __LINE__, "model reader",
                     wxString::Format(file ? _("%s at line %d: %s is longer than a file reference may be (%zu "
                                               "bytes): refused")
                                           : _("%s at line %d: %s is longer than a text may be (%zu bytes): "
                                               "refused"),
                                      NodeObjectLabel(node), node.GetLine(), key, bound));
    return nullptr;
}

double CheckedBoundDouble(const XmlNode& node, const char* key, const char* text, double defaultValue,
                          const value_bounds::Bound& bound)
{
    double value = defaultValue;
    if (!text || !ReadDoubleCString(text, &value))
        return defaultValue;
    if (value_bounds::Accepts(bound, value))
        return value;
    LogRefusedValue(node, key, text, defaultValue, value_bounds::Describe(bound));
    return defaultValue;
}

namespace
{
const char* const kShapeSizeKeys[3] = {"SHAPE_SIZE_X", "SHAPE_SIZE_Y", "SHAPE_SIZE_Z"};
} // namespace

void ReadShapeSizes(XmlAttributeReader& in, double defaultValue, double* out)
{
    using value_limits::kMaxSize;
    for (int i = 0; i < 3; ++i)
        out[i] = ReadBoundedAttr(in, kShapeSizeKeys[i], defaultValue, -kMaxSize, kMaxSize);
}

void WriteIntAttr(XmlNode& node, std::string_view key, int value)
{
    char text[kNumberText];
    node.AddAttribute(key, std::string_view(text, FormatIntText(text, sizeof text, value)));
}

void WriteDoubleAttr(XmlNode& node, std::string_view key, double value)
{
    char text[kNumberText];
    node.AddAttribute(key, std::string_view(text, FormatDoubleText(text, sizeof text, value)));
}

void WriteFloatAttr(XmlNode& node, std::string_view key, float value)
{
    char text[kNumberText];
    node.AddAttribute(key, std::string_view(text, FormatFloatText(text, sizeof text, value)));
}

void WriteBoolAttr(XmlNode& node, std::string_view key, bool value)
{
    node.AddAttribute(key, value ? std::string_view("1", 1) : std::string_view("0", 1));
}

void WriteTextAttr(XmlNode& node, std::string_view key, const wxString& value)
{
    // Names and file names are short ASCII nearly always: no string is made for them.
    const std::size_t n = value.length();
    if (n <= kShortText)
    {
        const wxStringCharType* p = value.wx_str();
        char text[kShortText];
        std::size_t i = 0;
        while (i < n && static_cast<std::uint32_t>(p[i]) < 0x80)
        {
            text[i] = static_cast<char>(p[i]);
            ++i;
        }
        if (i == n)
        {
            node.AddAttribute(key, std::string_view(text, n));
            return;
        }
    }
    node.AddAttribute(key, TextToUtf8(value));
}

std::string TextToUtf8(const wxString& text)
{
    const wxStringCharType* p = text.wx_str();
    const std::size_t n = text.length();
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto c = static_cast<std::uint32_t>(p[i]);
        if (c >= 0x80)
            return ToUtf8(text);
        out[i] = static_cast<char>(c);
    }
    return out;
}

namespace
{
// Length of plain ASCII text, or npos at the first other byte.
size_t AsciiLength(const char* text)
{
    const char* p = text;
    while (*p && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    return *p ? std::string::npos : static_cast<size_t>(p - text);
}

// Short ASCII text widened in a buffer of the caller's, without a converter: FromAscii
// goes through one and a buffer of its own, which for the names of a large model cost
// more than the rest of their reading.
constexpr size_t kWideRoom = 64;
void Widen(const char* text, size_t n, wchar_t* wide)
{
    for (size_t i = 0; i < n; ++i)
        wide[i] = static_cast<unsigned char>(text[i]);
}
} // namespace

wxString TextFromUtf8(const char* text)
{
    if (!text || !*text)
        return wxString();
    const size_t n = AsciiLength(text);
    if (n == std::string::npos)
        return wxString::FromUTF8(text);
    if (n > kWideRoom)
        return wxString::FromAscii(text, n);
    wchar_t wide[kWideRoom];
    Widen(text, n, wide);
    return wxString(wide, n);
}

void AssignTextFromUtf8(wxString& out, const char* text)
{
    const size_t n = text ? AsciiLength(text) : 0;
    if (n == std::string::npos || n > kWideRoom)
    {
        out = TextFromUtf8(text);
        return;
    }
    wchar_t wide[kWideRoom];
    Widen(text, n, wide);
    out.assign(wide, n);
}

std::string ToUtf8(const wxString& text)
{
    const wxScopedCharBuffer buf = text.utf8_str();
    return std::string(buf.data(), buf.length());
}

wxString FromUtf8(const std::string& text)
{
    return wxString::FromUTF8(text.data(), text.size());
}
