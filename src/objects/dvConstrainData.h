// One typed, named parameter of a joint or constraint. Every TConstrain holds a
// fixed table of 32; the kind's set-up and the engine fill them, the constraint
// node stores each as a name and a value text ("VF_DOUBLE 0.5", "VP_INT 3").
// Only the value field matching the type is meaningful; values are copies.
#pragma once

#include <memory>
#include <string>

#include <wx/string.h>

// Parameter type codes.
enum
{
    CT_PARAM_UNSET = -1,
    CT_PARAM_BOOL = 1,
    CT_PARAM_INT = 2,
    CT_PARAM_DOUBLE = 3,
    CT_PARAM_ENUM = 4,
    CT_PARAM_TEXT = 5
};

class constrain_data
{
public:
    constrain_data() = default;
    constrain_data(int type, const void* value, const wxString& name);
    constrain_data(const constrain_data& other);
    constrain_data& operator=(const constrain_data& other);
    constrain_data(constrain_data&&) noexcept = default;
    constrain_data& operator=(constrain_data&&) noexcept = default;

    // Copies the value at `value` as the type asks (bool, int for 2 and 4,
    // double, wxString for 5); other codes copy nothing but keep type, name, flag.
    void Set(int type, const void* value, const wxString& name, bool vp);
    // Changes the value, keeping the name and the VP flag.
    void SetValue(int type, const void* value);
    // The location of the value field matching the type; null when unset or unknown.
    void* GetValue(int* type);
    const void* GetValue(int* type) const;

    int GetType() const { return m_type; }
    const wxString& GetName() const;
    bool IsVP() const { return m_vp; }

    // Resets to unset unless the parameter is kept (VP); text and name stay.
    void Clear();
    // "VF_DOUBLE 0.5" and the like; empty for unset and text parameters.
    // Doubles always use '.', whatever the locale, so files read back anywhere.
    wxString ToString() const;
    // The same text as narrow UTF-8 (it is ASCII), for the model writer.
    std::string ToText() const;

    // Restores the parameter from a value text as ToString writes it. `forceVP`
    // keeps the parameter whatever the tag says. Returns false and leaves the
    // parameter unchanged when the text is empty, has no known tag or no number.
    bool FromString(const wxString& text, const wxString& name, bool forceVP);

private:
    void SetName(const wxString& name);

    // Every joint holds 32 of these and most stay unset and unnamed: the name and
    // the text value (used by one parameter of a few kinds) live on the heap only
    // once they are not empty, so a slot takes 40 bytes instead of 136.
    int m_type = CT_PARAM_UNSET;
    int m_int = 0;
    double m_double = 0.0;
    bool m_bool = false;
    bool m_vp = false;
    std::unique_ptr<wxString> m_text;
    std::unique_ptr<wxString> m_name;
};

// Locale-independent shortest text that reads back to the same double ('.' separator).
wxString ConstrainDoubleToText(double value);
// Reads a whole decimal number, '.' as separator whatever the locale; a single
// ',' is taken for the separator too, as files written under a comma locale
// hold it. False (and `out` untouched) when the text is not a number.
bool ConstrainTextToDouble(const wxString& text, double* out);
