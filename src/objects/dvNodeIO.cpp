#include "objects/dvNodeIO.h"

#include "math/num_text.h"

#include <cstdint>

void WriteIntAttr(XmlNode& node, const char* key, int value)
{
    node.AddAttribute(key, IntToCString(value));
}

void WriteDoubleAttr(XmlNode& node, const char* key, double value)
{
    node.AddAttribute(key, DoubleToCString(value));
}

void WriteFloatAttr(XmlNode& node, const char* key, float value)
{
    node.AddAttribute(key, FloatToCString(value));
}

void WriteBoolAttr(XmlNode& node, const char* key, bool value)
{
    node.AddAttribute(key, value ? "1" : "0");
}

void WriteTextAttr(XmlNode& node, const char* key, const wxString& value)
{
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
