#include "utils/dvScript.h"

#include <mujs.h>

#include <csetjmp>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>

#include <wx/app.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/textfile.h>
#include <wx/thread.h>

#include "dvAppGlobals.h"
#include "dyna_system/dyna_world.h"
#include "dyna_system/world_frame.h"
#include "utils/dvScriptEditor.h"
#include "utils/dvScriptFile.h"
#include "utils/dvScriptSim.h"

namespace
{
// The module loader and the error text, run in every new state.
const char* const kRequirePrelude =
    "function require(name) {\n"
    "  var cache = require.cache;\n"
    "  if (name in cache) return cache[name];\n"
    "  var exports = {};\n"
    "  cache[name] = exports;\n"
    "  var body = new Function('exports', load(name + '.js'));\n"
    "  body(exports);\n"
    "  return exports;\n"
    "}\n"
    "require.cache = Object.create(null);\n";

const char* const kErrorPrelude =
    "Error.prototype.toString = function() {\n"
    "  var s = this.name + ': ' + this.message;\n"
    "  if (this.stackTrace) s += this.stackTrace;\n"
    "  return s;\n"
    "};\n";

struct ScriptContext
{
    // Context of the state that runs now (the check's or the persistent one).
    dynamic_world* world = nullptr;
    TEdit* editor = nullptr;
    wxString folder;
    std::atomic<int> stage{-1};
    std::atomic<bool> error{false};
    std::atomic<bool> stop{false};

    // The persistent state.
    js_State* state = nullptr;
    wxString path;
    wxString savedFolder;

    wxArrayString functionNames;
    // Guards the persistent state against a close while a stage runs.
    std::mutex mutex;
};

ScriptContext& Ctx()
{
    static ScriptContext context;
    return context;
}

// A copy that shares no buffer with the original (it may cross threads).
wxString Detached(const wxString& s) { return wxString(s.wc_str()); }

void LogErrorAs(const char* operation, const wxString& text)
{
    wxLogger(wxLOG_Error, __FILE__, __LINE__, operation, wxLOG_COMPONENT).Log("%s", text);
}

// The editor is a window: touched on the GUI thread only. Off it, the work is
// posted to the GUI thread and done on the pages that show the file then.
void ClearMarksOf(TEdit* editor, const wxString& path)
{
    if (wxThread::IsMain())
    {
        if (editor && TEdit::IsLive(editor))
            editor->ClearErrorMarks();
        return;
    }
    if (!wxTheApp)
        return;
    const wxString p = Detached(path);
    wxTheApp->CallAfter([p] {
        for (TEdit* e : TEdit::FindByFileName(p))
            e->ClearErrorMarks();
    });
}

void MarkLineOf(TEdit* editor, const wxString& file, int line, const wxString& message)
{
    if (wxThread::IsMain())
    {
        // The page may have been closed since the state was made.
        if (editor && TEdit::IsLive(editor) && editor->GetFileName().IsSameAs(file, false))
            editor->MarkErrorLine(line - 1, message);
        return;
    }
    if (!wxTheApp)
        return;
    const wxString f = Detached(file);
    const wxString m = Detached(message);
    wxTheApp->CallAfter([f, m, line] {
        for (TEdit* e : TEdit::FindByFileName(f))
            e->MarkErrorLine(line - 1, m);
    });
}

bool ReadDecimal(const wxString& text, int* value)
{
    wxString t = text;
    t.Trim(true).Trim(false);
    if (t.empty())
        return false;
    long v = 0;
    if (!t.ToLong(&v, 10) || v < INT_MIN || v > INT_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}

dvWorldFrame* OutputFrame()
{
    dynamic_world* world = Ctx().world;
    return world ? world->GetMainFrame() : nullptr;
}

// Turns every argument into text in place first: a throwing conversion then
// leaves no local of ours alive to be skipped by the interpreter's long jump.
int ArgsToText(js_State* J)
{
    const int top = js_gettop(J);
    for (int i = 1; i < top; ++i)
        js_tostring(J, i);
    return top;
}

wxString ArgText(js_State* J, int index) { return wxString::FromUTF8(js_tostring(J, index)); }

void Global_gc(js_State* J)
{
    js_gc(J, js_toboolean(J, 1));
    js_pushundefined(J);
}

void Global_write(js_State* J)
{
    const int top = ArgsToText(J);
    if (dvWorldFrame* frame = OutputFrame())
        for (int i = 1; i < top; ++i)
            frame->SetMessage(ArgText(J, i));
    js_pushundefined(J);
}

void Global_writeln(js_State* J)
{
    const int top = ArgsToText(J);
    if (dvWorldFrame* frame = OutputFrame())
        for (int i = 1; i < top; ++i)
            frame->SetMessage(ArgText(J, i) + "\n");
    js_pushundefined(J);
}

void Global_print(js_State* J)
{
    const int top = ArgsToText(J);
    if (dvWorldFrame* frame = OutputFrame())
    {
        wxString text;
        for (int i = 1; i < top; ++i)
            text += ArgText(J, i);
        frame->SetMessage(text + "\n");
    }
    js_pushundefined(J);
}

// The text of a library file for require: only from the script's folder or the
// "JavaScript Lib Files" folder. The error is raised once our locals are gone.
void Global_load(js_State* J)
{
    const char* name = js_tostring(J, 1);
    bool found = false;
    bool read = false;
    {
        const wxString path = ResolveLibraryPath(wxString::FromUTF8(name));
        found = !path.empty();
        if (found)
        {
            wxFFile file(path, "rb");
            wxString text;
            read = file.IsOpened() && file.ReadAll(&text, wxConvUTF8);
            if (read)
                js_pushstring(J, text.utf8_str());
        }
    }
    if (!found)
        js_error(J, "cannot find library file '%s'", name);
    if (!read)
        js_error(J, "cannot read library file '%s'", name);
}

void DefineGlobal(js_State* J, js_CFunction fn, const char* name, int length)
{
    js_newcfunction(J, fn, name, length);
    js_setglobal(J, name);
}

// A new state with every object and global of the host; null when the
// interpreter cannot make one.
js_State* CreateState(bool strict, TEdit* namesEditor)
{
    js_State* J = js_newstate(nullptr, nullptr, strict ? JS_STRICT : 0);
    if (!J)
        return nullptr;
    RegisterFileObject(J);
    js_setreport(J, my_Report);
    ScriptContext& c = Ctx();
    c.functionNames.clear();
    RegisterSimObject(J, c.functionNames);
    if (namesEditor && wxThread::IsMain())
        namesEditor->SetScriptFunctions(c.functionNames);
    DefineGlobal(J, Global_gc, "gc", 0);
    DefineGlobal(J, Global_write, "write", 0);
    DefineGlobal(J, Global_writeln, "writeln", 0);
    DefineGlobal(J, Global_print, "print", 0);
    DefineGlobal(J, Global_load, "load", 1);
    js_dostring(J, kRequirePrelude);
    js_dostring(J, kErrorPrelude);
    return J;
}

wxString FolderOf(const wxString& path)
{
    wxFileName name(path);
    name.MakeAbsolute();
    return name.GetPath(wxPATH_GET_VOLUME);
}

// Resolves links; a tail that does not exist yet is appended as it stands. Dots
// are never resolved by spelling (a link followed by ".." leads elsewhere): the
// system resolves them, and a missing "." or ".." makes the path unjudgeable.
wxString Canonical(const wxString& path)
{
    wxString full = path;
    if (!full.StartsWith("/"))
        full = wxGetCwd() + "/" + full;
    wxString tail;
    for (;;)
    {
        if (char* real = realpath(full.fn_str(), nullptr))
        {
            wxString result(real, wxConvFile);
            free(real);
            if (result.EndsWith("/") && tail.StartsWith("/"))
                result.RemoveLast();
            return result + tail;
        }
        const int cut = full.Find('/', true);
        if (cut == wxNOT_FOUND)
            return wxString();
        const wxString last = full.Mid(cut);
        if (last == "/.." || last == "/.")
            return wxString();
        if (last != "/")
            tail = last + tail;
        full = cut == 0 ? wxString("/") : full.Left(cut);
    }
}
} // namespace

bool IsPathInsideFolder(const wxString& path, const wxString& folder)
{
    if (path.empty() || folder.empty())
        return false;
    const wxString target = Canonical(path);
    wxString base = Canonical(folder);
    if (target.empty() || base.empty())
        return false;
    if (!base.EndsWith("/"))
        base += "/";
    return target.StartsWith(base) && target.length() > base.length();
}

ScriptReportParts SplitScriptReport(const wxString& text)
{
    ScriptReportParts parts;
    if (text.Contains("SyntaxError"))
    {
        const int colon = text.Find(':');
        const wxString after = colon == wxNOT_FOUND ? wxString() : text.Mid(colon + 1);
        const int p = after.Find(".js:");
        if (p > 0)
        {
            wxString file = after.Left(p + 3);
            file.Trim(false);
            wxString rest = after.Mid(p + 4);
            const int c = rest.Find(':');
            wxString number = c == wxNOT_FOUND ? rest : rest.Left(c);
            number.Trim(false);
            wxString message = c == wxNOT_FOUND ? wxString() : rest.Mid(c + 1);
            message.Trim(false);
            parts.message = message;
            int line = 0;
            if (ReadDecimal(number, &line))
                parts.places.emplace_back(file, line);
            return parts;
        }
    }
    const int nl = text.Find('\n');
    parts.message = nl == wxNOT_FOUND ? text : text.Left(nl);
    wxString rest = nl == wxNOT_FOUND ? wxString() : text.Mid(nl + 1);
    while (!rest.empty())
    {
        const int end = rest.Find('\n');
        wxString frame = end == wxNOT_FOUND ? rest : rest.Left(end);
        rest = end == wxNOT_FOUND ? wxString() : rest.Mid(end + 1);
        frame.Trim(false);
        if (frame.StartsWith("at "))
            frame = frame.Mid(3);
        wxString file, number;
        const int open = frame.Find('(');
        const int close = frame.Find(')', true);
        if (open != wxNOT_FOUND && close != wxNOT_FOUND && close > open && frame.Contains(":"))
        {
            const wxString inside = frame.Mid(open + 1, close - open - 1);
            const int c = inside.Find(':', true);
            if (c == wxNOT_FOUND)
                continue;
            file = inside.Left(c);
            number = inside.Mid(c + 1);
        }
        else if (frame.Contains(":"))
        {
            const int c = frame.Find(':', true);
            file = frame.Left(c);
            number = frame.Mid(c + 1);
        }
        else
            continue;
        int line = 0;
        if (ReadDecimal(number, &line))
            parts.places.emplace_back(file, line);
    }
    return parts;
}

extern "C" void my_Report(js_State* J, const char* message)
{
    (void)J;
    ScriptContext& c = Ctx();
    if (!c.world)
        return;
    c.error.store(true);
    const wxString text = wxString::FromUTF8(message ? message : "");
    const ScriptReportParts parts = SplitScriptReport(text);
    if (parts.places.empty())
    {
        c.world->AddMessage(text, MSG_ERROR);
        LogErrorAs("my_Report", text);
        return;
    }
    for (const auto& place : parts.places)
    {
        LogErrorAs("my_Report", wxString::Format("%s : %s %d", parts.message, place.first, place.second));
        MarkLineOf(c.editor, place.first, place.second, parts.message);
    }
}

bool ScriptCheck(const wxString& path, dynamic_world* world, TEdit* editor, bool strict)
{
    ScriptContext& c = Ctx();
    std::lock_guard<std::mutex> lock(c.mutex);
    // A paused run keeps its state: its context comes back after the check, so the
    // run's next stage still finds its world.
    const bool hasState = c.state != nullptr;
    dynamic_world* keptWorld = c.world;
    TEdit* keptEditor = c.editor;
    const wxString keptFolder = c.folder;
    const int keptStage = c.stage.load();
    const bool keptError = c.error.load();
    const bool keptStop = c.stop.load();

    c.world = nullptr;
    c.editor = nullptr;
    c.error.store(false);
    c.stop.store(false);
    bool result = false;
    if (world && !path.empty() && wxFileName::FileExists(path))
    {
        c.world = world;
        c.editor = editor;
        c.stage.store(SCRIPT_STAGE_RESET);
        ClearMarksOf(editor, path);
        const wxString saved = wxGetCwd();
        const wxString folder = FolderOf(path);
        c.folder = folder;
        wxSetWorkingDirectory(folder);
        if (js_State* J = CreateState(strict, editor))
        {
            js_dofile(J, path.utf8_str());
            js_gc(J, 0);
            js_freestate(J);
        }
        else
            c.error.store(true);
        wxSetWorkingDirectory(saved);
        result = !c.error.load();
    }

    if (hasState)
    {
        c.world = keptWorld;
        c.editor = keptEditor;
        c.folder = keptFolder;
        c.stage.store(keptStage);
        c.error.store(keptError);
        c.stop.store(keptStop);
    }
    else
    {
        c.world = nullptr;
        c.editor = nullptr;
        c.folder.clear();
    }
    return result;
}

bool ScriptInit(const wxString& path, dynamic_world* world, TEdit* editor, bool strict)
{
    ScriptContext& c = Ctx();
    std::lock_guard<std::mutex> lock(c.mutex);
    ClearSimValueStores();
    if (!world || path.empty() || !wxFileName::FileExists(path))
        return false;
    if (c.state)
    {
        // A second init replaces the state, as a close and an init would.
        js_gc(c.state, 0);
        js_freestate(c.state);
        c.state = nullptr;
        wxSetWorkingDirectory(c.savedFolder);
    }
    c.world = world;
    c.editor = editor;
    c.savedFolder = wxGetCwd();
    c.folder = FolderOf(path);
    wxSetWorkingDirectory(c.folder);
    c.error.store(false);
    c.stop.store(false);
    ClearMarksOf(editor, path);
    c.state = CreateState(strict, nullptr);
    if (!c.state)
    {
        c.error.store(true);
        wxSetWorkingDirectory(c.savedFolder);
        return false;
    }
    c.path = Detached(path);
    return true;
}

bool ScriptRun(int stage)
{
    ScriptContext& c = Ctx();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.state || !c.world)
        return false;
    c.stage.store(stage);
    js_dofile(c.state, c.path.utf8_str());
    return !c.error.load();
}

void ScriptClose()
{
    ScriptContext& c = Ctx();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.state)
    {
        js_gc(c.state, 0);
        js_freestate(c.state);
        c.state = nullptr;
        wxSetWorkingDirectory(c.savedFolder);
        c.path.clear();
        c.world = nullptr;
        c.editor = nullptr;
        c.folder.clear();
    }
    ClearSimValueStores();
}

bool ScriptHasError() { return Ctx().error.load(); }
bool ScriptStopRequested() { return Ctx().stop.load(); }
void ScriptRequestStop() { Ctx().stop.store(true); }
int ScriptGetStage() { return Ctx().stage.load(); }
dynamic_world* ScriptGetWorld() { return Ctx().world; }
wxString ScriptGetFolder() { return Ctx().folder; }
const wxArrayString& ScriptGetFunctionNames() { return Ctx().functionNames; }

// --- library scan ------------------------------------------------------------------

wxString ResolveLibraryPath(const wxString& name)
{
    if (name.empty())
        return wxString();
    // Inside the script's folder (relative names are taken from the working
    // folder, which is the script's while a script runs).
    const wxString own = Ctx().folder.empty() ? wxGetCwd() : Ctx().folder;
    wxFileName local(name);
    local.MakeAbsolute(own);
    if (local.FileExists() && IsPathInsideFolder(local.GetFullPath(), own))
        return local.GetFullPath();
    const wxString lib = GetScriptLibFolder();
    if (!lib.empty())
    {
        const wxString candidate = lib + wxFileName::GetPathSeparator() + wxFileName(name).GetFullName();
        if (wxFileName::FileExists(candidate) && IsPathInsideFolder(candidate, lib))
            return candidate;
    }
    return wxString();
}

void ScanRequires(const wxString& path, wxArrayString& list)
{
    if (path.empty() || !wxFileName::FileExists(path))
        return;
    wxTextFile file;
    {
        wxLogNull quiet;
        if (!file.Open(path, wxConvUTF8))
            return;
    }
    for (size_t i = 0; i < file.GetLineCount(); ++i)
    {
        wxString line = file[i];
        if (!line.Contains("require(") || line.length() <= 12)
            continue;
        const int at = line.Find("require");
        if (at > 0)
            line = line.Mid(at);
        const int close = line.Find(')');
        if (close != wxNOT_FOUND)
            line = line.Left(close);
        line += ")";
        // After `require(` and the quote; before the closing quote and ')'.
        if (line.length() < 11)
            continue;
        const wxString name = line.Mid(9, line.length() - 11);
        const wxString resolved = ResolveLibraryPath(name + ".js");
        if (resolved.empty() || list.Index(resolved, true) != wxNOT_FOUND)
            continue;
        list.Add(resolved);
        ScanRequires(resolved, list);
    }
}

int LoadScriptFiles(js_State* J, const wxString& mainPath, const wxArrayString& list, int count)
{
    if (setjmp(*static_cast<jmp_buf*>(js_savetry(J))))
    {
        js_report(J, js_trystring(J, -1, "Error"));
        js_pop(J, 1);
        return 1;
    }
    for (int i = 0; i < count && i < static_cast<int>(list.size()); ++i)
    {
        if (!list[i].empty())
            js_loadfile(J, list[i].utf8_str());
    }
    js_loadfile(J, mainPath.utf8_str());
    js_endtry(J);
    return 0;
}

int LoadWithLibraries(js_State* J, const wxString& mainPath)
{
    wxArrayString list;
    ScanRequires(mainPath, list);
    if (list.empty())
        return js_ploadfile(J, mainPath.utf8_str()) ? 1 : 0;
    return LoadScriptFiles(J, mainPath, list, static_cast<int>(list.size()));
}
