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

wxString TextFromUtf8(const char* text)
{
    if (!text || !*text)
        return wxString();
    const char* p = text;
    while (*p && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    if (!*p)
    {
        // Widened in place: FromAscii goes through a converter and a buffer of its own,
        // which for the names of a large model cost more than the rest of their reading.
        const size_t n = static_cast<size_t>(p - text);
        wchar_t wide[64];
        if (n > sizeof wide / sizeof wide[0])
            return wxString::FromAscii(text, n);
        for (size_t i = 0; i < n; ++i)
            wide[i] = static_cast<unsigned char>(text[i]);
        return wxString(wide, n);
    }
    return wxString::FromUTF8(text);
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
