/*
 * Keeps one parameter as a type code beside separate int, double, bool and text fields, and turns
 * it into tagged text and back. The constructor, SetValue and FromString all store through Set,
 * and GetValue hands out the field that the type code picks. FromString parses before it calls
 * Set, so a rejected text changes nothing. The tags written by ToString and ToText must match
 * those FromString looks for, or saved parameters no longer load.
 */
#include "objects/dvConstrainData.h"

#include "math/num_text.h"

#include <cmath>
#include <charconv>
#include <cstring>
#include <string>
#include <system_error>

constrain_data::constrain_data(int type, const void* value, const wxString& name)
{
    Set(type, value, name, false);
}

// The text and the name sit behind unique_ptr, so each copy gets strings of its own; a null
// pointer stays null and costs no allocation.
constrain_data::constrain_data(const constrain_data& other)
    : m_type(other.m_type), m_int(other.m_int), m_double(other.m_double), m_bool(other.m_bool),
      m_vp(other.m_vp), m_text(other.m_text ? std::make_unique<wxString>(*other.m_text) : nullptr),
      m_name(other.m_name ? std::make_unique<wxString>(*other.m_name) : nullptr)
{
}

constrain_data& constrain_data::operator=(const constrain_data& other)
{
    if (this == &other)
        return *this;
    m_type = other.m_type;
    m_int = other.m_int;
    m_double = other.m_double;
    m_bool = other.m_bool;
    m_vp = other.m_vp;
    if (!other.m_text)
        m_text.reset();
    else if (m_text)
        *m_text = *other.m_text;
    else
        m_text = std::make_unique<wxString>(*other.m_text);
    if (other.m_name)
        SetName(*other.m_name);
    else
        m_name.reset();
    return *this;
}

// An unnamed parameter answers with one shared empty string, so the reference is valid either way;
// a reference to a real name lasts only until that name is dropped.
const wxString& constrain_data::GetName() const
{
    static const wxString noName;
    return m_name ? *m_name : noName;
}

void constrain_data::SetName(const wxString& name)
{
    if (name.empty())
        m_name.reset();
    else if (m_name)
        *m_name = name;
    else
        m_name = std::make_unique<wxString>(name);
}

// The pointer is read as `type` says, so the two must agree. Fields of other types keep their old
// contents: after an int 3, setting a double 0.5 leaves the 3 in m_int, unseen by GetValue.
void constrain_data::Set(int type, const void* value, const wxString& name, bool vp)
{
    m_type = type;
    m_vp = vp;
    SetName(name);
    // A text parameter always has its text, so GetValue never hands out null for one.
    if (type == CT_PARAM_TEXT && !m_text)
        m_text = std::make_unique<wxString>();
    // Null changes only type, name and flag: a slot holding 0.5 that is set to double again with
    // null still reads 0.5.
    if (!value)
        return;
    switch (type)
    {
    case CT_PARAM_BOOL:
        m_bool = *static_cast<const bool*>(value);
        break;
    case CT_PARAM_INT:
    case CT_PARAM_ENUM:
        m_int = *static_cast<const int*>(value);
        break;
    case CT_PARAM_DOUBLE:
        m_double = *static_cast<const double*>(value);
        break;
    case CT_PARAM_TEXT:
        *m_text = *static_cast<const wxString*>(value);
        break;
    default:
        break;
    }
}

void constrain_data::SetValue(int type, const void* value)
{
    // Copied first, since GetName refers into the very string that Set assigns.
    const wxString name = GetName();
    Set(type, value, name, m_vp);
}

const void* constrain_data::GetValue(int* type) const
{
    if (type)
        *type = m_type;
    switch (m_type)
    {
    case CT_PARAM_BOOL:
        return &m_bool;
    case CT_PARAM_INT:
    case CT_PARAM_ENUM:
        return &m_int;
    case CT_PARAM_DOUBLE:
        return &m_double;
    case CT_PARAM_TEXT:
        return m_text.get();
    default:
        return nullptr;
    }
}

// Const can be cast away because the call came through a non-const object. Writing through the
// result changes the value in place, without passing through Set.
void* constrain_data::GetValue(int* type)
{
    return const_cast<void*>(static_cast<const constrain_data*>(this)->GetValue(type));
}

void constrain_data::Clear()
{
    if (m_vp)
        return;
    // The flag needs no reset, being false whenever this point is reached.
    m_type = CT_PARAM_UNSET;
    m_bool = false;
    m_int = 0;
    m_double = 0.0;
}

wxString constrain_data::ToString() const
{
    if (m_type <= 0)
        return wxString();
    const char* tag = m_vp ? "VP" : "VF";
    switch (m_type)
    {
    case CT_PARAM_BOOL:
        return wxString::Format("%s_BOOL %d", tag, m_bool ? 1 : 0);
    case CT_PARAM_INT:
        return wxString::Format("%s_INT %d", tag, m_int);
    case CT_PARAM_ENUM:
        return wxString::Format("%s_ENUM %d", tag, m_int);
    case CT_PARAM_DOUBLE:
        return wxString(tag) + "_DOUBLE " + ConstrainDoubleToText(m_double);
    default:
        return wxString();
    }
}

std::string constrain_data::ToText() const
{
    if (m_type <= 0)
        return std::string();
    std::string text = m_vp ? "VP" : "VF";
    switch (m_type)
    {
    case CT_PARAM_BOOL: return text.append("_BOOL ").append(IntToCString(m_bool ? 1 : 0));
    case CT_PARAM_INT: return text.append("_INT ").append(IntToCString(m_int));
    case CT_PARAM_ENUM: return text.append("_ENUM ").append(IntToCString(m_int));
    case CT_PARAM_DOUBLE: return text.append("_DOUBLE ").append(DoubleToCString(m_double));
    default: return std::string();
    }
}

namespace
{
// A whole base-10 integer, nothing before or after it.
// Leading white space is allowed, as the C library's readers allow it.
const char* SkipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

bool ParseWholeInt(const std::string& s, int* out)
{
    // from_chars takes neither leading blanks nor a plus sign, so both are stepped over by hand.
    const char* first = SkipBlanks(s.c_str());
    const char* last = s.c_str() + s.size();
    if (first == last)
        return false;
    if (*first == '+')
        ++first;
    int v = 0;
    auto r = std::from_chars(first, last, v, 10);
    // The end test refuses trailing characters, as in "12x", and the error code refuses a number
    // beyond int; out is written only past both.
    if (r.ec != std::errc() || r.ptr != last)
        return false;
    *out = v;
    return true;
}

bool StartsWith(const std::string& s, const char* a, const char* b)
{
    return s.compare(0, std::strlen(a), a) == 0 || s.compare(0, std::strlen(b), b) == 0;
}
} // namespace

bool constrain_data::FromString(const wxString& text, const wxString& name, bool forceVP)
{
    const std::string s = text.ToStdString();
    if (s.empty())
        return false;
    // "VF_DOUBLE 0.5" splits at position 9 and leaves "0.5". Without a blank the number is empty,
    // which both readers refuse.
    const size_t blank = s.find(' ');
    const std::string number = blank == std::string::npos ? std::string() : s.substr(blank + 1);
    const bool vp = forceVP || s.compare(0, 2, "VP") == 0;

    if (StartsWith(s, "VF_BOOL", "VP_BOOL"))
    {
        int v;
        if (!ParseWholeInt(number, &v))
            return false;
        // A nonzero number counts as true, so a stored 2 is written back as 1.
        const bool b = v != 0;
        Set(CT_PARAM_BOOL, &b, name, vp);
        return true;
    }
    const int wholeKind = StartsWith(s, "VF_ENUM", "VP_ENUM") ? CT_PARAM_ENUM
                          : StartsWith(s, "VF_INT", "VP_INT")  ? CT_PARAM_INT
                                                                : CT_PARAM_UNSET;
    if (wholeKind != CT_PARAM_UNSET)
    {
        int v;
        if (!ParseWholeInt(number, &v))
            return false;
        Set(wholeKind, &v, name, vp);
        return true;
    }
    if (StartsWith(s, "VF_DOUBLE", "VP_DOUBLE"))
    {
        double v;
        // An infinity is a joint parameter's legal value (no stop, no force bound); NaN is none.
        if (!ConstrainTextToDouble(wxString(number), &v) || std::isnan(v))
            return false;
        Set(CT_PARAM_DOUBLE, &v, name, vp);
        return true;
    }
    return false;
}

wxString ConstrainDoubleToText(double value)
{
    return DoubleToString(value);
}

bool ConstrainTextToDouble(const wxString& text, double* out)
{
    std::string s = text.ToStdString();
    if (s.empty())
        return false;
    // Older files written under a comma-decimal locale hold "0,5".
    const size_t comma = s.find(',');
    // "0,5" becomes "0.5". With two commas, or a comma beside a point as in "1,234.5", the text is
    // left alone and the parse below stops at the comma and fails.
    if (comma != std::string::npos && s.find(',', comma + 1) == std::string::npos &&
        s.find('.') == std::string::npos)
        s[comma] = '.';
    const char* first = SkipBlanks(s.c_str());
    const char* last = s.c_str() + s.size();
    if (*first == '+')
        ++first;
    double v = 0.0;
    // This reads "inf" and "nan" as well as plain and exponent forms, which is why FromString
    // tests for NaN itself.
    auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != last)
        return false;
    *out = v;
    return true;
}
