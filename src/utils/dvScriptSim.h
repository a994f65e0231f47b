// The `Sim` script object: the one global through which a model script reads and
// drives the model of the script context's world (geometries, solids, constraints,
// input windows, views and their cameras, engine time) and keeps named values from
// one run of the file to the next. Objects are numbered from 0 in list order.
//
// The three value stores are process-wide and belong to the persistent state: the
// host empties them when it creates and when it closes that state. They are used
// only from the thread that runs the script.
#pragma once

#include <wx/arrstr.h>

struct js_State;

// Defines the global `Sim` on the state and appends the names of its functions to
// names, which it then sorts.
void RegisterSimObject(js_State* J, wxArrayString& names);
// Empties the value, number-array and array stores.
void ClearSimValueStores();
