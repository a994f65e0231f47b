/*
 * Answers questions about an engine from its id alone, with constants and no stored state.
 * IsKnownId guards the name, version, label and icon lookups, which give an empty string or null
 * outside the table. FindEngineId goes the other way by comparing names in id order.
 */
#include "engine/dvEngineRegistry.h"

#include "engine/dvEngineIcons.h"

#include <wx/intl.h>

namespace {

constexpr int kEngineCount = 5;
constexpr int kOdeEngineId = 1;

bool IsKnownId(int id)
{
    return id >= 0 && id < kEngineCount;
}

} // namespace

int GetEngineCount()
{
    return kEngineCount;
}

int GetDefaultEngineId()
{
    return kOdeEngineId;
}

wxString GetOdeVersionText()
{
    return "0.16.2";
}

wxString GetEngineName(int id)
{
    if (!IsKnownId(id))
        return wxString();
    return id == kOdeEngineId ? wxString("Open Dynamics Engine") : wxString("???");
}

wxString GetEngineVersion(int id)
{
    if (!IsKnownId(id))
        return wxString();
    return id == kOdeEngineId ? GetOdeVersionText() : wxString("0.0.0");
}

wxString GetEngineLabel(int id)
{
    if (!IsKnownId(id))
        return wxString();
    if (id == kOdeEngineId)
        return "Open Dynamics Engine";
    return wxString::Format(_("Generic Motion library #%d"), id);
}

bool IsEngineAvailable(int id)
{
    return id == kOdeEngineId;
}

const char* const* GetEngineIconXpm(int id)
{
    if (!IsKnownId(id))
        return nullptr;
    return id == kOdeEngineId ? kOdeEngineIconXpm : kUnavailableEngineIconXpm;
}

int FindEngineId(const wxString& name)
{
    for (int id = 0; id < GetEngineCount(); ++id)
        if (GetEngineName(id) == name)
            return id;
    return -1;
}

int GetEngineIdFromIndex(int row)
{
    // Row 0 gives id 1; the row is not range-checked.
    return row + 1;
}
