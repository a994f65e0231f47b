// The model script host: one persistent script state for the whole program (one
// model script at a time), created at the start of a run and run before and after
// each engine step. Stages: 1 before a step, 2 after it, RESET (-1) for a check.
//
// This is the host's outer contract, what the world relies on. The JavaScript
// binding (MuJS, the Sim and File objects) comes with the scripting subsystem and
// completes ScriptInit/ScriptRun/ScriptCheck; until then a state only records the
// script file, a run succeeds without running anything, and no stop is requested
// unless ScriptRequestStop is called (the Sim object's `stop` will call it).
//
// Threads: the state is created and run on the simulation thread during a run, and
// checked or closed on the GUI thread while the world is stopped; the flags are atomic.
#pragma once

#include <wx/string.h>

class dynamic_world;
class TEdit;

enum
{
    SCRIPT_STAGE_RESET = -1,
    SCRIPT_STAGE_BEFORE = 1,
    SCRIPT_STAGE_AFTER = 2
};

// Creates the persistent state and stores the path (it does not run the script);
// false when no world is given or the file does not exist. Clears the error flag.
bool ScriptInit(const wxString& path, dynamic_world* world, TEdit* editor, bool strict);
// Sets the stage the script reads and runs the stored script; false when there is
// no state or the script reported an error.
bool ScriptRun(int stage);
// Frees the persistent state (nothing when there is none).
void ScriptClose();
// True when a one-off run in a fresh state (stage RESET) reported no error.
bool ScriptCheck(const wxString& path, dynamic_world* world, void* outputWindow, bool strict);
bool ScriptHasError();
bool ScriptStopRequested();
// Set by the script's Sim.stop; cleared by ScriptInit and ScriptClose.
void ScriptRequestStop();
// The stage last set by ScriptRun (what Sim.get_state answers).
int ScriptGetStage();
