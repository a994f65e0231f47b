#include "utils/dvScript.h"

#include <atomic>
#include <mutex>

#include <wx/filename.h>

namespace
{
// The one script state of the program.
struct ScriptState
{
    std::mutex mutex;
    bool open = false;
    wxString path;
    dynamic_world* world = nullptr;
};

ScriptState g_state;
std::atomic<bool> g_hasError{false};
std::atomic<bool> g_stopRequested{false};
std::atomic<int> g_stage{0};
}

bool ScriptInit(const wxString& path, dynamic_world* world, TEdit* editor, bool strict)
{
    (void)editor;
    (void)strict;
    g_hasError.store(false);
    g_stopRequested.store(false);
    if (!world || path.empty() || !wxFileName::FileExists(path))
        return false;
    std::lock_guard<std::mutex> lock(g_state.mutex);
    g_state.open = true;
    g_state.path = wxString(path.wc_str());
    g_state.world = world;
    return true;
}

bool ScriptRun(int stage)
{
    g_stage.store(stage);
    std::lock_guard<std::mutex> lock(g_state.mutex);
    if (!g_state.open)
        return false;
    return !g_hasError.load();
}

void ScriptClose()
{
    std::lock_guard<std::mutex> lock(g_state.mutex);
    g_state.open = false;
    g_state.path.clear();
    g_state.world = nullptr;
    g_stopRequested.store(false);
}

bool ScriptCheck(const wxString& path, dynamic_world* world, void* outputWindow, bool strict)
{
    (void)outputWindow;
    (void)strict;
    return world && !path.empty() && wxFileName::FileExists(path);
}

bool ScriptHasError() { return g_hasError.load(); }
bool ScriptStopRequested() { return g_stopRequested.load(); }
void ScriptRequestStop() { g_stopRequested.store(true); }
int ScriptGetStage() { return g_stage.load(); }
