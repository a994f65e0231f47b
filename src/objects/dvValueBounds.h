// The bound of every value a model file stores and a page or the engine sets, by
// its model-file key: the readers refuse what lies outside, the pages refuse it
// first with the same words, and the engine sets nothing else. So a value the page
// accepts is read back unchanged from a save, an undo snapshot, the recovery file
// and the clipboard.
#pragma once

#include <wx/string.h>

namespace value_bounds
{
struct Bound
{
    const char* key;   // the model-file key (SOLID node)
    double low;
    double high;
    bool aboveLow;     // the value must lie above `low`, not at it
    bool infinity;     // +inf is a legal value (a friction that never slips)
    const char* unit;  // of the bounds; empty for a coefficient
};

// The bound of a model-file key; null for a key without one.
const Bound* Find(const char* key);
// The bound of a key the table holds (a key it lacks is a programming error: the
// first row is returned).
const Bound& Of(const char* key);
// The bound of a material value by its index in t_material.
const Bound& OfMaterial(int index);

bool Accepts(const Bound& bound, double value);
// What an accepted value is, as the reader's warning and the page's refusal name it:
// "a number from 0 to 1", "a number from 0 to 1e+15, or inf", "a finite number
// within +-1e+06 m".
wxString Describe(const Bound& bound);
} // namespace value_bounds
