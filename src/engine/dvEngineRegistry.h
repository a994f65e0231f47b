// The engine registry: the fixed table of engine ids the user can choose from
// (0 to 4; only id 1, the ODE engine, is available). The world creates its engine
// from one of these ids; every id other than 1 gives the generic engine without physics.
#pragma once

#include <wx/string.h>

int GetEngineCount();
int GetDefaultEngineId();
wxString GetEngineName(int id);
wxString GetEngineVersion(int id);
wxString GetEngineLabel(int id);
bool IsEngineAvailable(int id);
// XPM lines of the id's 48x48 icon; null for an id outside the table.
const char* const* GetEngineIconXpm(int id);

// First id whose GetEngineName equals the name exactly (case-sensitive), else -1.
int FindEngineId(const wxString& name);
// Rows of the engine choice list start at id 1.
int GetEngineIdFromIndex(int row);
// Version of the ODE library the ODE engine is built for.
wxString GetOdeVersionText();
