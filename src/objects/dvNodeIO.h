// Reading and writing one value of a model-file node with the number codec:
// ints as "%d", doubles as their shortest exact text with '.', booleans as 0 or 1, texts as UTF-8.
// A missing or malformed value reads as the caller's default. Keys are matched
// without regard to case by the node layer.
#pragma once

#include <cfloat>
#include <cstring>
#include <string_view>

#include <wx/string.h>

#include "math/num_text.h"
#include "objects/dvValueBounds.h"
#include "platform/no_copy.h"
#include "platform/xml_node.h"

#include <string>

// Keys are views: a literal's length is known where it is written.
void WriteIntAttr(XmlNode& node, std::string_view key, int value);
void WriteDoubleAttr(XmlNode& node, std::string_view key, double value);
// A float member (colours): its own shortest text, which reads back to the same float.
void WriteFloatAttr(XmlNode& node, std::string_view key, float value);
void WriteBoolAttr(XmlNode& node, std::string_view key, bool value);
void WriteTextAttr(XmlNode& node, std::string_view key, const wxString& value);
// Keys made at run time (a toolkit buffer, a table entry).
inline void WriteIntAttr(XmlNode& node, const char* key, int value)
{
    WriteIntAttr(node, std::string_view(key), value);
}
inline void WriteDoubleAttr(XmlNode& node, const char* key, double value)
{
    WriteDoubleAttr(node, std::string_view(key), value);
}
inline void WriteFloatAttr(XmlNode& node, const char* key, float value)
{
    WriteFloatAttr(node, std::string_view(key), value);
}
inline void WriteBoolAttr(XmlNode& node, const char* key, bool value)
{
    WriteBoolAttr(node, std::string_view(key), value);
}
inline void WriteTextAttr(XmlNode& node, const char* key, const wxString& value)
{
    WriteTextAttr(node, std::string_view(key), value);
}

// The readers are inline so that a key written as a literal comes with its length known:
// a model load asks for some hundred thousand keys.
// The attribute's raw text, or null when the node has no attribute of that name.
inline const char* FindTextAttr(const XmlNode& node, const char* key)
{
    return node.FindAttributeText(key);
}
inline int ReadIntAttr(const XmlNode& node, const char* key, int defaultValue)
{
    return CStrToInt(FindTextAttr(node, key), defaultValue);
}
// The object a node holds, as messages name it: its element and, when it has one,
// its name ("SOLID \"Box\"").
wxString NodeObjectLabel(const XmlNode& node);
// A number read for the key that is not finite, or beyond its bounds: the default
// is used, and a warning names the object, the line, the key, the text read and
// the value used.
// `rule` names what the key takes when it has a bound of its own (value_bounds).
void LogRefusedValue(const XmlNode& node, const char* key, const char* text, double used,
                     const wxString& rule = wxString());

// The count that limits repeated refusal warnings belongs to one load: a model
// read (or an import) makes one, and warnings outside every load count by the
// scope of their thread.
class RefusedValueScope : NoCopy
{
public:
    RefusedValueScope();
    ~RefusedValueScope();

    // The scope of the load this thread is reading.
    static RefusedValueScope& Current();
    // False once the key was refused too often in a row; `last` is true for the
    // last warning that is shown.
    bool Count(const char* key, bool& last);

private:
    std::string m_lastKey;
    int m_inARow = 0;
    RefusedValueScope* m_outer;
};
// The number of the text, checked as finite and within low .. high (a value outside
// takes the default, with LogRefusedValue); absent or malformed text reads the
// default silently.
inline double CheckedDouble(const XmlNode& node, const char* key, const char* text, double defaultValue,
                            double low, double high)
{
    double value = defaultValue;
    if (!text || !ReadDoubleCString(text, &value))
        return defaultValue;
    if (value >= low && value <= high)  // false for NaN
        return value;
    LogRefusedValue(node, key, text, defaultValue);
    return defaultValue;
}
// Every number of a model file is finite: NaN and the infinities take the default.
inline double ReadDoubleAttr(const XmlNode& node, const char* key, double defaultValue)
{
    return CheckedDouble(node, key, FindTextAttr(node, key), defaultValue, -DBL_MAX, DBL_MAX);
}
inline double ReadBoundedAttr(const XmlNode& node, const char* key, double defaultValue, double low,
                              double high)
{
    return CheckedDouble(node, key, FindTextAttr(node, key), defaultValue, low, high);
}
// Any integer other than 0 is true; text that is not an integer gives the default.
inline bool ReadBoolAttr(const XmlNode& node, const char* key, bool defaultValue)
{
    return CStrToInt(FindTextAttr(node, key), defaultValue ? 1 : 0) != 0;
}
// The same through a reader that follows the stored order (see XmlAttributeReader).
inline int ReadIntAttr(XmlAttributeReader& in, const char* key, int defaultValue)
{
    return CStrToInt(in.Find(key), defaultValue);
}
inline double ReadDoubleAttr(XmlAttributeReader& in, const char* key, double defaultValue)
{
    return CheckedDouble(in.GetNode(), key, in.Find(key), defaultValue, -DBL_MAX, DBL_MAX);
}
inline double ReadBoundedAttr(XmlAttributeReader& in, const char* key, double defaultValue, double low,
                              double high)
{
    return CheckedDouble(in.GetNode(), key, in.Find(key), defaultValue, low, high);
}
// A value with the bound of value_bounds: outside it the default is used, and the
// warning names the bound. `bound` is the key's own or, for a key of another node
// (the terrain's HEIGHT_ material), the value's.
double CheckedBoundDouble(const XmlNode& node, const char* key, const char* text, double defaultValue,
                          const value_bounds::Bound& bound);
inline double ReadBoundAttr(const XmlNode& node, const char* key, double defaultValue,
                            const value_bounds::Bound& bound)
{
    return CheckedBoundDouble(node, key, FindTextAttr(node, key), defaultValue, bound);
}
inline double ReadBoundAttr(XmlAttributeReader& in, const char* key, double defaultValue,
                            const value_bounds::Bound& bound)
{
    return CheckedBoundDouble(in.GetNode(), key, in.Find(key), defaultValue, bound);
}
// A key of the table of bounds, read with its own bound.
inline double ReadTableAttr(const XmlNode& node, const char* key, double defaultValue)
{
    const value_bounds::Bound* bound = value_bounds::Find(key);
    return bound ? ReadBoundAttr(node, key, defaultValue, *bound) : ReadDoubleAttr(node, key, defaultValue);
}
inline double ReadTableAttr(XmlAttributeReader& in, const char* key, double defaultValue)
{
    const value_bounds::Bound* bound = value_bounds::Find(key);
    return bound ? ReadBoundAttr(in, key, defaultValue, *bound) : ReadDoubleAttr(in, key, defaultValue);
}
// A mesh's SHAPE_SIZE_X, _Y and _Z, each within the size bound.
void ReadShapeSizes(XmlAttributeReader& in, double defaultValue, double* out);
inline bool ReadBoolAttr(XmlAttributeReader& in, const char* key, bool defaultValue)
{
    return CStrToInt(in.Find(key), defaultValue ? 1 : 0) != 0;
}
// The toolkit text of an attribute's UTF-8 text (empty for null or invalid UTF-8, as
// wxString::FromUTF8 gives); plain ASCII, the usual case, skips the converter.
wxString TextFromUtf8(const char* text);
// The same text into `out`, in the room it has: a toolkit string is copied, not moved, on
// assignment, so reading a name into a member this way allocates at most once.
void AssignTextFromUtf8(wxString& out, const char* text);
// The texts of a model's keys are bounded, by their key: a file reference (a mesh,
// texture, height map, data file or script; IsFileReferenceKey) at kMaxFileReferenceBytes,
// as no path of the system is longer, every other text (a name, a formula, a stop
// condition) at kMaxTextAttrBytes. A longer text is refused before anything copies
// or splits it: it reads as absent, with a warning naming the object, its line, the
// key and the text's length. Pane layouts (IsLayoutKey) are bounded at file_limits::kLayoutBytes.
constexpr size_t kMaxFileReferenceBytes = 4096;
constexpr size_t kMaxTextAttrBytes = 1u << 20;
bool IsFileReferenceKey(const char* key);
bool IsLayoutKey(const char* key);
// The text, or null when it is longer than its key's bound (warned of).
const char* RefuseLongText(const XmlNode& node, const char* key, const char* text);
inline const char* BoundedText(const XmlNode& node, const char* key, const char* text)
{
    // Nearly every text is short: its length is looked at only up to the smaller bound.
    return text && strnlen(text, kMaxFileReferenceBytes + 1) > kMaxFileReferenceBytes
               ? RefuseLongText(node, key, text)
               : text;
}
inline wxString ReadTextAttr(const XmlNode& node, const char* key)
{
    return TextFromUtf8(BoundedText(node, key, FindTextAttr(node, key)));
}
inline wxString ReadTextAttr(XmlAttributeReader& in, const char* key)
{
    return TextFromUtf8(BoundedText(in.GetNode(), key, in.Find(key)));
}
inline void ReadTextAttr(XmlAttributeReader& in, const char* key, wxString& out)
{
    AssignTextFromUtf8(out, BoundedText(in.GetNode(), key, in.Find(key)));
}

// UTF-8 conversions between the node layer and the toolkit's text.
std::string ToUtf8(const wxString& text);
// The same bytes as ToUtf8; ASCII text (nearly every name, formula and file name of a
// model) is copied without the toolkit's converter. The writers use it for every text.
std::string TextToUtf8(const wxString& text);
wxString FromUtf8(const std::string& text);
