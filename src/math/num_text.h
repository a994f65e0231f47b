// Number and text routines: the value codec of the model file and of every other
// XML file. Numbers are written and read in the "C" number syntax whatever the
// process locale, so a file written where the decimal mark is a comma reads back
// anywhere. Readers never fail: absent or malformed text yields the caller's default.
// All routines are thread-safe (the simulation thread and the GUI both use them).
#pragma once

#include <wx/string.h>

#include "math/ascii_class.h"

// "%d".
wxString IntToString(int value);
// The shortest text that reads back to the same double, in the layout of printf "%g"
// (0.1 gives "0.1", 1e6 "1e+06", 1234567.0 "1234567"), always '.' as the decimal mark.
wxString DoubleToString(double value);

// The whole text read as a base-10 int (leading white space allowed, nothing left
// over, within the 32-bit range); otherwise the default.
int StringToInt(const wxString& text, int defaultValue);
// The whole text read as a "C" locale number (no overflow, no underflow); otherwise
// the default.
double StringToDouble(const wxString& text, double defaultValue);

// Narrow-text forms of the readers; a null text yields the default.
int CStrToInt(const char* text, int defaultValue);
double CStrToDouble(const char* text, double defaultValue);

// The same whole-text rules as a test: true and *value set when the text is a
// number of the kind (a null text is not).
bool ReadIntCString(const char* text, int* value);
bool ReadDoubleCString(const char* text, double* value);

// Narrow-text writers. The result lives in a per-thread buffer that the next call
// of the same routine on the same thread overwrites; copy it before calling again.
const char* IntToCString(int value);
const char* DoubleToCString(double value);
// The shortest text that reads back (as a double, then narrowed) to the same float:
// 0.8f gives "0.8", not the double's "0.800000011920929".
const char* FloatToCString(float value);

// The same texts written into the caller's buffer (NUL-terminated, cut to fit; 32 bytes
// hold any of them), returning their length: the model writers pass the length on.
size_t FormatIntText(char* buffer, size_t size, int value);
size_t FormatDoubleText(char* buffer, size_t size, double value);
size_t FormatFloatText(char* buffer, size_t size, float value);

// Drops white space (space, \t, \r, \n, \v, \f) at both ends.
void TrimWhiteSpace(wxString& text);
// Trims white space (space, \t, \r, \n, \v, \f) at both ends, then replaces every ','
// by '.'. Formula readers apply it so that "1,5" and "1.5" mean the same there.
void NormalizeDecimalSeparator(wxString& text);
