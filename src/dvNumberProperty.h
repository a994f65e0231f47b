// The number rows of the property grids. The toolkit's number rows treat text that
// reads as no number ("abc", "1e") as "nothing changed" and drop it without a word,
// and an empty row trips a variant assertion; these rows hand such text on as a
// refused value, so the grid names it in the log and puts the row back like every
// other refused value.
#pragma once

#include <wx/propgrid/props.h>

class dvNumberProperty : public wxFloatProperty
{
public:
    dvNumberProperty(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL, double value = 0.0);

    // Reads the locale's decimal mark and '.' both; text that is neither becomes a
    // value that ValidateValue refuses (only for text typed in the editor).
    bool StringToValue(wxVariant& variant, const wxString& text, int argFlags = 0) const override;
    bool ValidateValue(wxVariant& value, wxPGValidationInfo& validationInfo) const override;
    // A value below 1 in size keeps as many significant digits as the precision
    // gives decimals (a constraint force mixing of 1e-10 is not shown as 0), in the
    // row, in its editor and in the grid's value text.
    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;

    // The variant type that carries text which is no number to the validation.
    static const char* const kNotANumberType;
};

// The same for whole numbers.
class dvIntegerProperty : public wxIntProperty
{
public:
    dvIntegerProperty(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL, long value = 0);

    bool StringToValue(wxVariant& variant, const wxString& text, int argFlags = 0) const override;
    bool ValidateValue(wxVariant& value, wxPGValidationInfo& validationInfo) const override;
};

class wxPropertyGrid;
class wxVariant;

// The one wording of a refused value, on every page: the row's label, the value as
// typed, what the row takes and, when known, what the model keeps:
// "Value refused: Mass (kg) = -1: must be ...; the value stays 2.5".
wxString RefusalText(const wxString& label, const wxString& typed, const wxString& rule,
                     const wxString& kept = wxString());
// A typed value as the refusal shows it.
wxString TypedText(const wxVariant& value);
// The label of the grid's row of that id (the id when there is no such row), and
// the row's value as it shows it (empty when there is none).
wxString RowLabel(const wxPropertyGrid* grid, const wxString& id);
wxString RowValueText(const wxPropertyGrid* grid, const wxString& id);
