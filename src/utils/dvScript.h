// The model script host: runs a model's JavaScript file in MuJS. Two uses:
// - a check (ScriptCheck): the file runs once at stage RESET in a fresh state that
//   is freed at once; errors are logged and marked in the script page;
// - a run: one persistent state (ScriptInit) runs the whole file again at every
//   stage, before (BEFORE) and after (AFTER) each engine step (ScriptRun), until
//   ScriptClose.
// Every state has the `Sim` and `File` objects, the globals gc, write, writeln,
// print, load and the module loader require. Every report of the interpreter goes
// through my_Report, which sets the error flag, logs it and marks the lines it names.
//
// One process-wide context (one open model). Threads: checks run on the GUI thread;
// stages run on the thread that steps the engine (the simulation thread during a
// run); the world never lets the two overlap. Flags and stage are atomic; marks in
// the script page made off the GUI thread are posted to it. Output goes to the main
// window's message queue, never straight to a control.
//
// A script that never returns (an endless loop) cannot be interrupted: the
// interpreter offers no hook for it. So every state lives on a thread of its own
// and the caller waits for a check, a state creation or a stage at most the time
// limit; a script still running then is reported and abandoned: its natives throw
// from then on, its thread spins on at low priority within its heap limit, and
// the script's file is not run again while it spins. Natives convert their
// arguments (which may run script code) before they take the runner's lock, so
// the caller's wait for a native in progress is bounded by the native's own work.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

class dynamic_world;
class TEdit;
struct js_State;

// How long a check or a stage may run before its script counts as not returning.
constexpr int kScriptTimeLimitMs = 3000;
// For tests: a shorter limit (0 or less restores the default).
void ScriptSetTimeLimit(int milliseconds);
int ScriptGetTimeLimit();
// What the interpreter of one script may allocate; reaching it stops the script
// with its out-of-memory error (the script cannot catch it): its state is thrown
// away whole.
constexpr size_t kScriptHeapLimitBytes = 256u << 20;
// For tests: a smaller limit (0 restores the default).
void ScriptSetHeapLimit(size_t bytes);
// The largest heap a script reached since the last ScriptSetHeapLimit.
size_t ScriptGetHeapPeak();
size_t ScriptGetHeapLimit();
// Abandoned scripts whose threads still run.
int ScriptCountAbandoned();
// The stack of a script's thread, set by the program whatever the limit the
// process gives its threads (`ulimit -s`). Of it, the interpreter may have used at
// most kScriptStackUseBytes where it allocates (it parses and compiles by
// recursion, allocating at every level): a text that needs more (only text given
// to eval at run time reaches the parser unmeasured) stops the script, whose
// state is thrown away whole; the rest is headroom for recursion that does not
// allocate (the collector's marking of nested functions).
constexpr size_t kScriptStackBytes = 64u << 20;
constexpr size_t kScriptStackUseBytes = 16u << 20;
// The stack size of the last script thread started, as the system reports it.
size_t ScriptGetThreadStackBytes();
// The most elements an array argument of a native may have, and the most bytes of
// text one native call takes from its arguments.
constexpr int kScriptArrayLimit = 1 << 20;
// What write, writeln and print send in one check or stage: past it the output
// is dropped, and the message view says how much once the stage ends.
constexpr size_t kScriptOutputBytes = 1u << 20;
constexpr size_t kScriptTextLimit = 64u << 20;

enum
{
    SCRIPT_STAGE_RESET = -1,
    SCRIPT_STAGE_BEFORE = 1,
    SCRIPT_STAGE_AFTER = 2
};

// Runs the file once in a fresh state at stage RESET; true when nothing was
// reported. False without running when the file does not exist or no world is given.
bool ScriptCheck(const wxString& path, dynamic_world* world, TEdit* editor, bool strict);
// The world hands its page through an untyped pointer.
inline bool ScriptCheck(const wxString& path, dynamic_world* world, void* editor, bool strict)
{
    return ScriptCheck(path, world, static_cast<TEdit*>(editor), strict);
}
inline bool ScriptCheck(const wxString& path, dynamic_world* world, std::nullptr_t, bool strict)
{
    return ScriptCheck(path, world, static_cast<TEdit*>(nullptr), strict);
}
// Creates the persistent state and stores the path (the file does not run); false
// when no world is given or the file does not exist.
bool ScriptInit(const wxString& path, dynamic_world* world, TEdit* editor, bool strict);

// The same from the file's text as its caller read it (and found agreed to): the
// check runs that text, not the file read again. A state made so runs that text;
// each stage still reads the file, and a text that differs runs only when `gate`
// accepts it (a save of the user's own edit): otherwise nothing runs, the stage
// fails and the world's messages say the script changed since it was allowed.
using ScriptTextGate = std::function<bool(const std::string& text)>;
bool ScriptCheckText(const wxString& path, const std::string& text, dynamic_world* world, TEdit* editor,
                     bool strict);
bool ScriptInitText(const wxString& path, const std::string& text, ScriptTextGate gate, dynamic_world* world,
                    TEdit* editor, bool strict);
// Sets the stage and runs the stored file; false without a state or a world, and
// whenever the error flag is set after the run (it stays set until the next state).
bool ScriptRun(int stage);
// Why the last ScriptRun failed, in words (empty after one that succeeded).
wxString ScriptGetFailure();
// Frees the persistent state, forgets world and editor, empties Sim's value stores.
void ScriptClose();
bool ScriptHasError();
bool ScriptStopRequested();

// The report callback of every state.
extern "C" void my_Report(js_State* J, const char* message);

// Defines a native function that runs through ScriptGuarded: every native that
// reaches the world, the host's stores or a file is made this way. `args` gives,
// per argument, what the native reads of it: 'n' a number, 's' a text, 'a' an
// array (read through ScriptArrayArgument), 'v' a value a setter takes (a
// primitive as it is; an object, which no setter takes, is not converted and
// reads as undefined); a trailing '*' repeats the letter before it. Arguments not named are left alone: the native must not read them.
void ScriptNewGuardedFunction(js_State* J, void (*fn)(js_State*), const char* name, int length,
                              const char* args);
// Runs `body` as a guarded native: converts the arguments as `args` says (script
// code may run), then runs the body under the runner's lock; throws at once when
// the script was abandoned.
void ScriptGuarded(js_State* J, void (*body)(js_State*), const char* args);

// Throws the script's abandonment, once its caller stopped waiting for it: for
// long work of ours outside the guarded natives (the array sort).
void ScriptThrowIfAbandoned(js_State* J);

// The argument as a number truncated toward zero to 32 bits; NaN and numbers
// beyond give the lowest 32-bit integer (an index that is out of every range).
int ScriptInt32Argument(js_State* J, int idx);

// Memory of the running native's own that lives until the call ends, however it
// ends (a result that does not fit jumps past the native's locals): what a native
// reads for its result is kept here, not in a local, while it is pushed.
std::string& ScriptCallScratch();
// Logs an error of a script's native at error level. On a script's thread the
// line waits with the script's reports for the end of the check or stage, and
// counts toward what one check or stage may log.
void ScriptLogError(const wxString& text);
// Memory a native holds across its calls into the interpreter, taken from the
// running script's heap: counted under its limit, and freed with the state
// should that heap run out (the native frees it itself on every other way out).
// Plain memory off a script's thread; null when refused.
void* ScriptHeapAllocate(size_t bytes);
void ScriptHeapFree(void* block);
// What a script's files may take, per state (a check, or a run from its start to
// its close): the bytes it writes into its model folder, the files it holds open
// at once, and the size a seek may carry a file to. Past them a write returns 0,
// an open leaves the File closed and a seek fails, each said in the log.
constexpr unsigned long long kScriptWriteBytes = 1ull << 30;
constexpr int kScriptOpenFiles = 64;
constexpr long long kScriptSeekBytes = 1ll << 30;
// For tests: a smaller write bound (0 restores the default).
void ScriptSetWriteLimit(unsigned long long bytes);
// False (said once per state) when `bytes` more would pass the write bound.
bool ScriptTakeWriteBytes(size_t bytes);
// False when the script holds as many files open as it may; a file that opened
// gives its place back when it closes.
bool ScriptTakeFileSlot();
void ScriptGiveFileSlot();

// The Sim value stores of the running script's state (null off a script's
// thread), and their bytes, counted with the script's heap under its limit: a
// change from `oldBytes` to `newBytes` that would pass it is refused (false).
struct SimValueStores;
SimValueStores* ScriptGetValueStores();
bool ScriptChargeStoreBytes(size_t oldBytes, size_t newBytes);

// Host objects a script value owns (an open file) are released by their
// finalizer, or by the host when the state is thrown away at its heap limit
// (no finalizer runs then). Off a script's thread these do nothing.
void ScriptHoldHostObject(void* object, void (*release)(void*));
void ScriptDropHostObject(void* object);

// An array argument of the running native, converted before the native ran;
// elements the array lacks are not listed.
struct ScriptArrayElement
{
    enum Kind
    {
        kBoolean,
        kNumber,
        kText
    } kind = kNumber;
    int index = 0;
    bool boolean = false;
    double number = 0.0;
    std::string text;  // UTF-8
    // The text is an object's (an array's, say), not a text the script gave.
    bool fromObject = false;
};
struct ScriptArray
{
    int length = 0;
    std::vector<ScriptArrayElement> elements;
};
// Null when the argument is not an array (or was not declared 'a').
const ScriptArray* ScriptArrayArgument(int index);

// Writes the editor's text to path (it becomes the editor's file name); false for
// no editor or a failed write. Lets the headless world save the page. `written`,
// when given, gets the bytes the save writes.
bool ScriptSaveEditor(TEdit* editor, const wxString& path, std::string* written = nullptr);
// Why the editor's last save failed, in words (empty without an editor).
wxString ScriptEditorSaveError(const TEdit* editor);
// Whether someone else changed the editor's file at `path` since the editor read or wrote it.
bool ScriptEditorChangedOnDisk(const TEdit* editor, const wxString& path);

// --- library scan (no caller in the program yet) --------------------------------
// Compiles, without running, the library files the main file requires, then the
// main file; 0 on success, 1 when a file threw.
int LoadWithLibraries(js_State* J, const wxString& mainPath);
// Appends every library file the file requires, directly or through other library
// files, each once.
void ScanRequires(const wxString& path, wxArrayString& list);
// A required library file: the name inside the script's folder, else in the
// "JavaScript Lib Files" folder; empty when neither holds it (or the name leaves
// both folders).
wxString ResolveLibraryPath(const wxString& name);
int LoadScriptFiles(js_State* J, const wxString& mainPath, const wxArrayString& list, int count);

// --- what the script objects use ---------------------------------------------
// The world of the context, or null.
dynamic_world* ScriptGetWorld();
// -1 at program start and during a check, 1 or 2 during a stage.
int ScriptGetStage();
void ScriptRequestStop();
// The folder of the running script (the model's ".dir" folder): files may be
// written, and read, only inside it (reads also in the library folder). Empty off
// a script's thread.
wxString ScriptGetFolder();
// That folder, held open by the script's runner since it started (opened through
// no link): files are opened from it, never from its name. -1 off a script's thread.
int ScriptGetFolderDescriptor();
// The names of Sim's functions, sorted (filled at each state creation).
const wxArrayString& ScriptGetFunctionNames();
// True when path names a file inside folder once both are made absolute and every
// link and "." or ".." is resolved (the file itself need not exist).
bool IsPathInsideFolder(const wxString& path, const wxString& folder);

// A report split into its message and the (file, line) pairs it names; lines
// count from 1. Exposed for tests.
struct ScriptReportParts
{
    wxString message;
    std::vector<std::pair<wxString, int>> places;
};
ScriptReportParts SplitScriptReport(const wxString& text);
