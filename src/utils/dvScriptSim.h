// The `Sim` script object: the one global through which a model script reads and
// drives the model of the script context's world (geometries, solids, constraints,
// input windows, views and their cameras, engine time) and keeps named values from
// one run of the file to the next. Objects are numbered from 0 in list order.
//
// The three value stores belong to one interpreter state (a check's, or the
// persistent state of a run): they are made with it and freed with it, so a
// check's values end with the check, and a run's live from its start to its
// close. What they hold counts against that state's heap limit. They are used
// only from the thread that runs the script.
#pragma once

#include <wx/arrstr.h>

struct js_State;

// Defines the global `Sim` on the state and appends the names of its functions to
// names, which it then sorts.
void RegisterSimObject(js_State* J, wxArrayString& names);
struct SimValueStores;
SimValueStores* NewSimValueStores();
void DeleteSimValueStores(SimValueStores* stores);
// A new state: the refusals of its setters are told again.
void ClearSimValueStores();
