#include "dvNumberProperty.h"

#include "math/num_text.h"

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/numformatter.h>
#include <wx/validate.h>

#include <cmath>
#include <cstdio>

const char* const dvNumberProperty::kNotANumberType = "dvNotANumber";

namespace {

// Lets any text reach the row's own conversion: the toolkit's validator would stop
// text that is no number first, with a message box of its own.
class AnyTextValidator : public wxValidator
{
public:
    wxObject* Clone() const override { return new AnyTextValidator(*this); }
    bool Validate(wxWindow*) override { return true; }
    bool TransferToWindow() override { return true; }
    bool TransferFromWindow() override { return true; }
};

// Holds the typed text; a variant of its own type never passes for a double.
class NotANumberData : public wxVariantData
{
public:
    explicit NotANumberData(const wxString& text) : m_text(text) {}
    bool Eq(wxVariantData& other) const override
    {
        return other.GetType() == GetType() && static_cast<NotANumberData&>(other).m_text == m_text;
    }
    wxString GetType() const override { return dvNumberProperty::kNotANumberType; }
    bool Write(wxString& out) const override
    {
        out = m_text;
        return true;
    }
    wxVariantData* Clone() const override { return new NotANumberData(m_text); }

private:
    wxString m_text;
};

// Values set by the program keep the toolkit's rules; only typed text is refused.
bool IsTypedText(int argFlags)
{
    return (argFlags & wxPG_EDITABLE_VALUE) && !(argFlags & wxPG_PROGRAMMATIC_VALUE);
}

wxString Trimmed(const wxString& text)
{
    wxString trimmed = text;
    TrimWhiteSpace(trimmed);
    return trimmed;
}

// The row holds the typed text as it is, for ValidateValue to refuse.
bool HoldTypedText(wxVariant& variant, const wxString& text)
{
    variant = wxVariant(new NotANumberData(text));
    return true;
}

// A row holding text that is no number is refused with the row's rule.
bool RefusedAsText(const wxVariant& value, wxPGValidationInfo& validationInfo, const wxString& rule)
{
    if (value.GetType() != dvNumberProperty::kNotANumberType)
        return false;
    validationInfo.SetFailureMessage(rule);
    return true;
}

} // namespace

dvNumberProperty::dvNumberProperty(const wxString& label, const wxString& name, double value)
    : wxFloatProperty(label, name, value)
{
    SetValidator(AnyTextValidator());
}

bool dvNumberProperty::StringToValue(wxVariant& variant, const wxString& text, int argFlags) const
{
    const wxString trimmed = Trimmed(text);
    double number = 0.0;
    // The grid shows numbers with the locale's mark; '.' is read in any locale, as
    // in the model file.
    if (!trimmed.empty() && trimmed.ToDouble(&number))
        return wxFloatProperty::StringToValue(variant, trimmed, argFlags);
    if (!trimmed.empty() && trimmed.ToCDouble(&number))
    {
        if (variant.GetType() == "double" &&
            (variant.GetDouble() == number || (std::isnan(number) && std::isnan(variant.GetDouble()))))
            return false;
        variant = number;
        return true;
    }
    if (!IsTypedText(argFlags))
        return wxFloatProperty::StringToValue(variant, trimmed, argFlags);
    return HoldTypedText(variant, text);
}

wxString dvNumberProperty::ValueToString(wxVariant& value, int argFlags) const
{
    if (value.GetType() == "double" && m_precision > 0)
    {
        const double v = value.GetDouble();
        if (v != 0.0 && std::isfinite(v) && std::fabs(v) < 1.0)
        {
            char text[32];
            std::snprintf(text, sizeof text, "%.*g", m_precision, v);
            wxString shown = wxString::FromAscii(text);
            // The C library's mark may not be the one the grid shows and reads.
            shown.Replace(".", wxString(wxNumberFormatter::GetDecimalSeparator()));
            return shown;
        }
    }
    return wxFloatProperty::ValueToString(value, argFlags);
}

bool dvNumberProperty::ValidateValue(wxVariant& value, wxPGValidationInfo& validationInfo) const
{
    return !RefusedAsText(value, validationInfo,
                          _("is not a number: the row takes a decimal number such as 0.25, -2 or 1.5e-3")) &&
           wxFloatProperty::ValidateValue(value, validationInfo);
}

dvIntegerProperty::dvIntegerProperty(const wxString& label, const wxString& name, long value)
    : wxIntProperty(label, name, value)
{
    SetValidator(AnyTextValidator());
}

bool dvIntegerProperty::StringToValue(wxVariant& variant, const wxString& text, int argFlags) const
{
    const wxString trimmed = Trimmed(text);
    long long number = 0;
    if ((!trimmed.empty() && trimmed.ToLongLong(&number)) || !IsTypedText(argFlags))
        return wxIntProperty::StringToValue(variant, trimmed, argFlags);
    return HoldTypedText(variant, text);
}

bool dvIntegerProperty::ValidateValue(wxVariant& value, wxPGValidationInfo& validationInfo) const
{
    return !RefusedAsText(value, validationInfo, _("is not a whole number: the row takes one such as 3 or -2")) &&
           wxIntProperty::ValidateValue(value, validationInfo);
}

wxString RefusalText(const wxString& label, const wxString& typed, const wxString& rule, const wxString& kept)
{
    wxString text = wxString::Format(_("Value refused: %s = %s: %s"), label, typed, rule);
    if (!kept.empty())
        text += wxString::Format(_("; the value stays %s"), kept);
    return text;
}

wxString TypedText(const wxVariant& value)
{
    if (value.GetType() == "double")
        return wxString::FromCDouble(value.GetDouble());
    return value.MakeString();
}

wxString RowLabel(const wxPropertyGrid* grid, const wxString& id)
{
    const wxPGProperty* row = grid ? grid->GetPropertyByName(id) : nullptr;
    return row ? row->GetLabel() : id;
}

wxString RowValueText(const wxPropertyGrid* grid, const wxString& id)
{
    const wxPGProperty* row = grid ? grid->GetPropertyByName(id) : nullptr;
    return row ? row->GetValueAsString() : wxString();
}
