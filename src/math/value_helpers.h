// Small helpers shared by the object model, the main window, the property pages,
// scripting and the mesh readers: solid kind names, duration text, the
// new-simulation dialog run, the system decimal separator and narrow-to-wide text.
// Unlike num_text.h, the number helpers here follow the machine's locale: they read
// numbers typed by the user or written by other programs.
#pragma once

#include <wx/arrstr.h>
#include <wx/dynarray.h>
#include <wx/string.h>

#include <string>

class wxWindow;

// Translated display name of a solid kind (1 "Cube" ... 9 "Compound Shape"),
// "Unknown" for any other value.
wxString GetSolidTypeName(int kind);
// 10: the number of kind codes 0 to 9.
int GetSolidTypeCount();

// "%d h %d m %d s" from one hour on, "%d mn %d s %d" (hundredths) from one minute
// on, else "%.3f s" with the current C locale's decimal mark.
wxString FormatDuration(double seconds);

// Shows the new-simulation dialog modally (engines of the registry, then the extra
// choices) and returns the selected row (first engine 1) when confirmed with OK,
// -1 when cancelled, closed or confirmed with no row selected. Its code lies with
// the main window (NewSimDialog.cpp).
int RunNewSimDialog(wxWindow* parent, const wxString& title, const wxString& message,
                    const wxArrayString& choices, const wxArrayInt& imageIndices);

// Reads the decimal separator of the system's default locale (the environment's,
// not the process's current one) and stores its first character; the main window
// calls it at start-up, before other threads run.
void InitDecimalSeparator();
// The stored separator as narrow text (one character), read first when needed.
const char* GetDecimalSeparator();

// Turns the text's '.' or ',' into the system separator, then reads it with strtod
// in the current locale; the default unless the whole text is consumed in range.
double LocaleStringToDouble(const wxString& text, double defaultValue);
// Replaces every '.' by the system separator and reads with atof in the current
// locale (0 for text that is not a number).
float LocaleAtof(const char* text);

// Multibyte (current locale) to wide text; on failure prints a message on standard
// output and returns the empty text.
std::wstring NarrowToWide(const std::string& text);
std::wstring NarrowToWide(const char* text);
