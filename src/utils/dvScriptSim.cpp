#include "utils/dvScriptSim.h"

#include <mujs.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "GLCanvas/dvSimCanvas.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "GLCanvas/wx3DWindow.h"
#include "GLCanvas/wxGLCamera.h"
#include "dvAppGlobals.h"
#include "dyna_system/dyna_world.h"
#include "dyna_system/world_view.h"
#include "engine/dvDynamicsEngine.h"
#include "math/frame_time.h"
#include "math/num_text.h"
#include "math/value_helpers.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvSolidManager.h"
#include "objects/dvUserGeometry.h"
#include "objects/dvValueBounds.h"
#include "utils/dvScript.h"
#include "utils/dvScriptFile.h"

namespace
{
// --- value stores ------------------------------------------------------------------

using ArrayElement = ScriptArrayElement;

template <class T>
struct Entry
{
    std::string name;
    T content;
};

} // namespace

struct SimValueStores
{
    std::vector<Entry<double>> values;
    std::vector<Entry<std::vector<double>>> numberArrays;
    std::vector<Entry<std::vector<ArrayElement>>> arrays;
    size_t bytes = 0;  // what the entries hold, about
};

namespace
{
using Stores = SimValueStores;

// The stores of the running script's state.
Stores& GetStores()
{
    if (Stores* own = ScriptGetValueStores())
        return *own;
    static thread_local Stores none;
    return none;
}

template <class T>
Entry<T>* Find(std::vector<Entry<T>>& store, const std::string& name)
{
    for (Entry<T>& e : store)
        if (e.name == name)
            return &e;
    return nullptr;
}

size_t Bytes(double) { return sizeof(double); }
size_t Bytes(const std::vector<double>& v) { return v.size() * sizeof(double); }
size_t Bytes(const std::vector<ArrayElement>& v)
{
    size_t n = v.size() * sizeof(ArrayElement);
    for (const ArrayElement& e : v)
        n += e.text.size();
    return n;
}

void TellRefusal(const wxString& text);

// False, storing nothing and saying why, when the stores and the script's heap
// together would pass the heap's limit: they live as long as the state and are
// filled by it.
template <class T>
bool Put(const char* function, std::vector<Entry<T>>& store, const std::string& name, T content)
{
    Stores& stores = GetStores();
    Entry<T>* e = Find(store, name);
    const size_t old = e ? Bytes(e->content) + name.size() : 0;
    const size_t add = Bytes(content) + name.size();
    if (!ScriptChargeStoreBytes(old, add))
    {
        TellRefusal(wxString::Format(_("Sim.%s: refused: the script's heap and value stores would pass its limit "
                                       "of %zu MB; nothing stored"),
                                     function, ScriptGetHeapLimit() >> 20));
        return false;
    }
    stores.bytes = stores.bytes - old + add;
    if (e)
        e->content = std::move(content);
    else
        store.push_back(Entry<T>{name, std::move(content)});
    return true;
}

// --- argument conventions ----------------------------------------------------------

// The interpreter reports a throwing conversion by a long jump, which would skip
// the destructors of this file's locals: conversions made while such locals live
// use these forms, which turn a throw into the fallback text.
const char* SafeText(js_State* J, int idx) { return js_trystring(J, idx, ""); }

int IndexArg(js_State* J, int idx) { return ScriptInt32Argument(J, idx); }

bool InRange(int index, int count) { return index >= 0 && index < count; }

// Reads an array argument (declared 'a') of numbers: false when the argument is
// not an array or is empty. Each element is read through its text (a decimal point
// or comma); an element that the array lacks, or one whose text does not read, is 0.
bool ReadNumberArray(int idx, std::vector<double>& out)
{
    out.clear();
    const ScriptArray* array = ScriptArrayArgument(idx);
    if (!array || array->length <= 0)
        return false;
    out.assign(static_cast<size_t>(array->length), 0.0);
    for (const ScriptArrayElement& e : array->elements)
    {
        double& v = out[static_cast<size_t>(e.index)];
        if (e.kind == ScriptArrayElement::kNumber)
            v = e.number;
        else if (e.kind == ScriptArrayElement::kText)
            v = LocaleStringToDouble(wxString::FromUTF8(e.text.c_str()), 0.0);
        else
            v = LocaleStringToDouble(e.boolean ? "true" : "false", 0.0);
    }
    return true;
}

void PushArray(js_State* J, const double* values, int count)
{
    js_newarray(J);
    for (int i = 0; i < count; ++i)
    {
        js_pushnumber(J, values[i]);
        js_setindex(J, -2, i);
    }
}

void PushPose(js_State* J, const TGeometry* g)
{
    double v[6];
    g->GetPosition(v[0], v[1], v[2]);
    g->GetRotation(v[3], v[4], v[5]);
    PushArray(J, v, 6);
}

void PushVelocity(js_State* J, const TGeometry* g)
{
    double v[6];
    g->GetLinearVelocity(v[0], v[1], v[2]);
    g->GetAngularVelocity(v[3], v[4], v[5]);
    PushArray(J, v, 6);
}

void PushFrame(js_State* J, const TCoord* c)
{
    double v[6];
    c->GetGlobalPosition(v[0], v[1], v[2]);
    c->GetGlobalRotation(v[3], v[4], v[5]);
    PushArray(J, v, 6);
}

// --- model lookups -----------------------------------------------------------------

dynamic_world* World() { return ScriptGetWorld(); }

int GeometryCount()
{
    dynamic_world* w = World();
    TGeometryManager* list = w ? w->GetGeometryManager() : nullptr;
    return list ? list->GetCount() : 0;
}

// The inner geometry at the index; null without world or out of range.
TGeometry* GeometryAt(int index)
{
    dynamic_world* w = World();
    TGeometryManager* list = w ? w->GetGeometryManager() : nullptr;
    if (!list || !InRange(index, list->GetCount()))
        return nullptr;
    TVisibleGeometry* drawn = list->GetGeometry(index);
    return drawn ? drawn->GetGeometry() : nullptr;
}

TGeometry* SolidAt(int index)
{
    dynamic_world* w = World();
    TSolidManager* list = w ? w->GetSolidManager() : nullptr;
    if (!list || !InRange(index, list->GetCount()))
        return nullptr;
    return list->GetSolid(index);
}

// The camera of the view at the index; null when view or camera is missing.
wxGLCamera* CameraAt(int index)
{
    dynamic_world* w = World();
    if (!w || !InRange(index, w->GetViewCount()))
        return nullptr;
    my3DCanvas* canvas = dynamic_cast<my3DCanvas*>(w->GetView(index));
    return canvas ? &canvas->GetCamera() : nullptr;
}

t_dynamics_engine* Engine()
{
    dynamic_world* w = World();
    return w ? w->GetEngine() : nullptr;
}

// The frame and time of the state the model holds when the script runs: in the before
// stage the step's start, in the after stage its result, outside a step the frame on
// show. False without world or engine.
bool StateFrameTime(double& frame, double& time)
{
    t_dynamics_engine* e = Engine();
    if (!e)
        return false;
    frame = World()->GetStateFrame();
    time = frame_time::TimeOfFrame(frame, e->GetTimeStep());
    return true;
}

// --- refused values --------------------------------------------------------------

// What a script sets reaches the model, and so the file, only within the bounds the
// model file's reader applies: a refused call changes nothing, says why and returns
// false. A script that repeats a refused call at every step is told so many times.
constexpr int kRefusalsTold = 20;
std::atomic<int> g_refusalsTold{0};

void TellRefusal(const wxString& text)
{
    const int told = g_refusalsTold++;
    if (told < kRefusalsTold)
        wxLogWarning("%s", text + (told + 1 == kRefusalsTold ? wxString(_(" (further refusals are not shown)"))
                                                             : wxString()));
}

// True when every value lies within the bound of its key; else tells which did not.
bool WithinBounds(const char* function, const double* values, const char* const* keys, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const value_bounds::Bound& bound = value_bounds::Of(keys[i]);
        if (value_bounds::Accepts(bound, values[i]))
            continue;
        wxString list;
        for (int k = 0; k < n; ++k)
            list += (k ? ", " : "") + DoubleToString(values[k]);
        TellRefusal(wxString::Format(_("Sim.%s: refused (%s): %s must be %s; nothing changed"), function, list,
                                     keys[i], value_bounds::Describe(bound)));
        return false;
    }
    return true;
}

// One number rule for every value a setter takes, an argument or an array's
// element: a number, or a text that is wholly a finite number in the C syntax (a
// single ',' without a '.' is read as the decimal point, as typed where it is the
// mark). Anything else (an empty text, "4abc", "1e999", a boolean, null, an object,
// an element the array lacks) refuses the call.
bool SetterText(const std::string& text, double* value)
{
    std::string t = text;
    if (t.find('.') == std::string::npos && std::count(t.begin(), t.end(), ',') == 1)
        t[t.find(',')] = '.';
    double v = 0.0;
    if (!ReadDoubleCString(t.c_str(), &v) || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// The argument at idx, declared 'v'.
bool SetterArgument(js_State* J, int idx, double* value)
{
    if (js_isnumber(J, idx))
    {
        *value = js_tonumber(J, idx);
        return true;
    }
    return js_isstring(J, idx) && SetterText(js_tostring(J, idx), value);
}

void RefuseNotANumber(const char* function, const wxString& what)
{
    TellRefusal(wxString::Format(_("Sim.%s: refused: %s is not a number; nothing changed"), function, what));
}

// The first `count` elements of the array argument at idx (one declared 'a'),
// each by the setters' rule; false, telling which element was not a number, or
// when the argument is not an array of at least `count` elements (exactly, when
// `exact`).
bool ReadSetterArray(const char* function, int idx, size_t count, bool exact, std::vector<double>& out)
{
    const ScriptArray* array = ScriptArrayArgument(idx);
    if (!array || array->length <= 0 || static_cast<size_t>(array->length) < count ||
        (exact && static_cast<size_t>(array->length) != count))
        return false;
    out.assign(count, 0.0);
    std::vector<bool> seen(count, false);
    for (const ScriptArrayElement& e : array->elements)
    {
        const size_t i = static_cast<size_t>(e.index);
        if (i >= count)
            break;
        seen[i] = true;
        const bool read = (e.kind == ScriptArrayElement::kNumber && (out[i] = e.number, true)) ||
                          (e.kind == ScriptArrayElement::kText && !e.fromObject && SetterText(e.text, &out[i]));
        if (!read)
        {
            RefuseNotANumber(function, wxString::Format(_("element %zu (%s)"), i,
                                                        e.kind == ScriptArrayElement::kBoolean
                                                            ? wxString(e.boolean ? "true" : "false")
                                                            : wxString::FromUTF8(e.text.substr(0, 40).c_str())));
            return false;
        }
    }
    for (size_t i = 0; i < count; ++i)
        if (!seen[i])
        {
            RefuseNotANumber(function, wxString::Format(_("element %zu (missing)"), i));
            return false;
        }
    return true;
}

const char* const kPoseKeys[6] = {"PX", "PY", "PZ", "RX", "RY", "RZ"};
const char* const kEyeKeys[3] = {"PX", "PY", "PZ"};
const char* const kCentreKeys[3] = {"CX", "CY", "CZ"};

// Sets the pose of a formula-driven geometry for the engine's current step; a
// geometry of another kind (a group) is left alone.
bool SetGeometryPose(const char* function, int index, const double* p)
{
    TUserGeometry* g = dynamic_cast<TUserGeometry*>(GeometryAt(index));
    if (!g || !WithinBounds(function, p, kPoseKeys, 6))
        return false;
    // Recorded as the frame of the state it is set in, as the getters name it.
    double frame = 0.0;
    double time = 0.0;
    StateFrameTime(frame, time);
    const int step = static_cast<int>(frame);
    // The pose holds for the run; the geometry's own formulas stay in the model
    // (a reset brings them back, a save writes them).
    g->SetExternallyDriven(true);
    g->SetPoseEuler(step, time, p[0], p[1], p[2], p[3], p[4], p[5]);
    return true;
}

// --- geometries --------------------------------------------------------------------

void Sim_get_geometry_count(js_State* J) { js_pushnumber(J, GeometryCount()); }

void Sim_get_geometry_position(js_State* J)
{
    const TGeometry* g = GeometryAt(IndexArg(J, 1));
    if (g)
        PushPose(J, g);
    else
        js_pushundefined(J);
}

void Sim_set_geometry_position(js_State* J)
{
    const int index = IndexArg(J, 1);
    double p[6];
    bool read = true;
    for (int i = 0; i < 6 && read; ++i)
        if (!(read = SetterArgument(J, 2 + i, &p[i])))
            RefuseNotANumber("set_geometry_position",
                             wxString::Format(_("argument %d (%s)"), 2 + i,
                                              wxString::FromUTF8(js_trystring(J, 2 + i, "")).Left(40)));
    js_pushboolean(J, read && SetGeometryPose("set_geometry_position", index, p));
}

void Sim_set_geometry_position_array(js_State* J)
{
    const int index = IndexArg(J, 1);
    bool set = false;
    {
        std::vector<double> values;
        set = ReadSetterArray("set_geometry_position_array", 2, 6, true, values) &&
              SetGeometryPose("set_geometry_position_array", index, values.data());
    }
    js_pushboolean(J, set);
}

void Sim_get_geometry_coord_count(js_State* J)
{
    const TGeometry* g = GeometryAt(IndexArg(J, 1));
    js_pushnumber(J, g ? g->GetCoordCount() : 0);
}

void Sim_get_geometry_coord_position(js_State* J)
{
    const TGeometry* g = GeometryAt(IndexArg(J, 1));
    const int frame = IndexArg(J, 2);
    const TCoord* c = g && InRange(frame, g->GetCoordCount()) ? g->GetCoord(frame) : nullptr;
    if (c)
        PushFrame(J, c);
    else
        js_pushundefined(J);
}

void Sim_get_geometry_velocity(js_State* J)
{
    const TGeometry* g = GeometryAt(IndexArg(J, 1));
    if (g)
        PushVelocity(J, g);
    else
        js_pushundefined(J);
}

// --- solids ------------------------------------------------------------------------

void Sim_get_solid_count(js_State* J)
{
    dynamic_world* w = World();
    TSolidManager* list = w ? w->GetSolidManager() : nullptr;
    js_pushnumber(J, list ? list->GetCount() : 0);
}

void Sim_get_solid_position(js_State* J)
{
    const TGeometry* s = SolidAt(IndexArg(J, 1));
    if (s)
        PushPose(J, s);
    else
        js_pushundefined(J);
}

void Sim_get_solid_velocity(js_State* J)
{
    const TGeometry* s = SolidAt(IndexArg(J, 1));
    if (s)
        PushVelocity(J, s);
    else
        js_pushundefined(J);
}

void Sim_get_solid_coord_count(js_State* J)
{
    const TGeometry* s = SolidAt(IndexArg(J, 1));
    js_pushnumber(J, s ? s->GetCoordCount() : 0);
}

void Sim_get_solid_coord_position(js_State* J)
{
    const TGeometry* s = SolidAt(IndexArg(J, 1));
    const int frame = IndexArg(J, 2);
    const TCoord* c = s && InRange(frame, s->GetCoordCount()) ? s->GetCoord(frame) : nullptr;
    if (c)
        PushFrame(J, c);
    else
        js_pushundefined(J);
}

// --- constraints and input windows ------------------------------------------------

void Sim_get_constraint_count(js_State* J)
{
    dynamic_world* w = World();
    TConstrainManager* list = w ? w->GetConstrainManager() : nullptr;
    js_pushnumber(J, list ? list->GetCount() : 0);
}

void Sim_get_input_count(js_State* J)
{
    if (dynamic_world* w = World())
        js_pushnumber(J, w->CountInputWindows());
    else
        js_pushundefined(J);
}

// The world takes the number as it comes and ignores one that names no window.
void Sim_get_input(js_State* J)
{
    const int n = IndexArg(J, 1);
    if (dynamic_world* w = World())
        js_pushnumber(J, w->GetInputValue(n));
    else
        js_pushundefined(J);
}

// Undefined as the call's result, but false for a value refused (the input keeps its own).
void Sim_set_input(js_State* J)
{
    const int n = IndexArg(J, 1);
    double value = 0.0;
    const bool read = SetterArgument(J, 2, &value);
    static const char* const kKey[1] = {"INPUT_VALUE"};
    dynamic_world* w = World();
    if (w && !read)
        RefuseNotANumber("set_input", wxString::FromUTF8(js_trystring(J, 2, "")).Left(40));
    if (w && (!read || !WithinBounds("set_input", &value, kKey, 1)))
    {
        js_pushboolean(J, 0);
        return;
    }
    if (w)
        w->SetInputValue(n, value);
    js_pushundefined(J);
}

// --- views and cameras ---------------------------------------------------------------

void Sim_get_view_count(js_State* J)
{
    if (dynamic_world* w = World())
        js_pushnumber(J, w->GetViewCount());
    else
        js_pushundefined(J);
}

void PushCameraPoint(js_State* J, bool eye)
{
    const wxGLCamera* camera = CameraAt(IndexArg(J, 1));
    if (!camera)
    {
        js_pushundefined(J);
        return;
    }
    double v[3];
    if (eye)
        camera->GetEyeDouble(v[0], v[1], v[2]);
    else
        camera->GetCenterDouble(v[0], v[1], v[2]);
    PushArray(J, v, 3);
}

void SetCameraPoint(js_State* J, bool eye)
{
    const int index = IndexArg(J, 1);
    wxGLCamera* camera = nullptr;
    {
        std::vector<double> v;
        const bool ok = ReadSetterArray(eye ? "set_view_camera_pos" : "set_view_camera_lookat", 2, 3, false, v);
        camera = ok ? CameraAt(index) : nullptr;
        if (camera && !WithinBounds(eye ? "set_view_camera_pos" : "set_view_camera_lookat", v.data(),
                                    eye ? kEyeKeys : kCentreKeys, 3))
            camera = nullptr;
        if (camera)
        {
            if (eye)
                camera->SetEye(v[0], v[1], v[2]);
            else
                camera->SetCenter(v[0], v[1], v[2]);
        }
    }
    js_pushboolean(J, camera != nullptr);
}

void Sim_get_view_camera_pos(js_State* J) { PushCameraPoint(J, true); }
void Sim_set_view_camera_pos(js_State* J) { SetCameraPoint(J, true); }
void Sim_get_view_camera_lookat(js_State* J) { PushCameraPoint(J, false); }
void Sim_set_view_camera_lookat(js_State* J) { SetCameraPoint(J, false); }

// The view's own default camera, whether or not it follows a camera target.
void Sim_set_view_camera_default(js_State* J)
{
    const int index = IndexArg(J, 1);
    dynamic_world* w = World();
    dvWorldView* view = w && InRange(index, w->GetViewCount()) ? w->GetView(index) : nullptr;
    if (CSimCanvas* canvas = dynamic_cast<CSimCanvas*>(view))
        canvas->ResetView();
    else if (view)
        view->ResetCamera();
    js_pushboolean(J, view != nullptr);
}

// --- time, state and run control -------------------------------------------------------

void Sim_get_user_path(js_State* J)
{
    ScriptCallScratch() = GetExportFolder().utf8_str().data();
    js_pushstring(J, ScriptCallScratch().c_str());
}

void Sim_get_frame(js_State* J)
{
    double frame = 0.0;
    double time = 0.0;
    if (StateFrameTime(frame, time))
        js_pushnumber(J, frame);
    else
        js_pushundefined(J);
}

void Sim_get_time(js_State* J)
{
    double frame = 0.0;
    double time = 0.0;
    if (StateFrameTime(frame, time))
        js_pushnumber(J, time);
    else
        js_pushundefined(J);
}

void Sim_get_step(js_State* J)
{
    if (t_dynamics_engine* e = Engine())
        js_pushnumber(J, e->GetTimeStep());
    else
        js_pushundefined(J);
}

void Sim_get_state(js_State* J)
{
    if (World())
        js_pushnumber(J, ScriptGetStage());
    else
        js_pushundefined(J);
}

void Sim_stop(js_State* J)
{
    ScriptRequestStop();
    js_pushundefined(J);
}

void Sim_file_exists(js_State* J)
{
    if (js_isundefined(J, 1))
    {
        js_pushboolean(J, 0);
        return;
    }
    // Confined as File's reads: nothing is said of files outside the script's
    // folder and the library folder.
    const bool visible = ScriptFileVisible(wxString::FromUTF8(js_tostring(J, 1)));
    js_pushboolean(J, visible);
}

// --- value stores ------------------------------------------------------------------

std::string NameArg(js_State* J, int idx) { return SafeText(J, idx); }

void Sim_push_value(js_State* J)
{
    const double value = js_tonumber(J, 1);
    const bool stored = Put("push_value", GetStores().values, NameArg(J, 2), value);
    js_pushboolean(J, stored);
}

void Sim_pop_value(js_State* J)
{
    if (const Entry<double>* e = Find(GetStores().values, NameArg(J, 1)))
        js_pushnumber(J, e->content);
    else
        js_pushundefined(J);
}

void Sim_push_num_array(js_State* J)
{
    bool stored = false;
    {
        std::vector<double> numbers;
        stored = ReadNumberArray(1, numbers) &&
                 Put("push_num_array", GetStores().numberArrays, NameArg(J, 2), std::move(numbers));
    }
    js_pushboolean(J, stored);
}

void Sim_pop_num_array(js_State* J)
{
    const Entry<std::vector<double>>* e = Find(GetStores().numberArrays, NameArg(J, 1));
    if (!e)
    {
        js_pushundefined(J);
        return;
    }
    // Straight from the store: a copy would be skipped, never freed, should the
    // result not fit in the script's heap (no script code runs while it is made).
    PushArray(J, e->content.data(), static_cast<int>(e->content.size()));
}

void Sim_push_array(js_State* J)
{
    // The elements the array has, in order (what it lacks is not kept).
    const ScriptArray* array = ScriptArrayArgument(1);
    const bool stored =
        array && array->length > 0 && Put("push_array", GetStores().arrays, NameArg(J, 2), array->elements);
    js_pushboolean(J, stored);
}

void Sim_pop_array(js_State* J)
{
    const Entry<std::vector<ArrayElement>>* e = Find(GetStores().arrays, NameArg(J, 1));
    if (!e)
    {
        js_pushundefined(J);
        return;
    }
    // Straight from the store, as pop_num_array.
    js_newarray(J);
    int i = 0;
    for (const ArrayElement& element : e->content)
    {
        switch (element.kind)
        {
        case ArrayElement::kBoolean:
            js_pushboolean(J, element.boolean);
            break;
        case ArrayElement::kNumber:
            js_pushnumber(J, element.number);
            break;
        default:
            js_pushstring(J, element.text.c_str());
            break;
        }
        js_setindex(J, -2, i++);
    }
}

struct SimFunction
{
    const char* name;
    js_CFunction function;
    int length;
    const char* args;  // what the function reads of each argument (ScriptNewGuardedFunction)
};

// In registration order.
const SimFunction kFunctions[] = {
    {"get_geometry_count", Sim_get_geometry_count, 0, ""},
    {"get_geometry_position", Sim_get_geometry_position, 1, "n"},
    {"set_geometry_position", Sim_set_geometry_position, 7, "nvvvvvv"},
    {"set_geometry_position_array", Sim_set_geometry_position_array, 2, "na"},
    {"get_geometry_coord_count", Sim_get_geometry_coord_count, 1, "n"},
    {"get_geometry_coord_position", Sim_get_geometry_coord_position, 2, "nn"},
    {"get_geometry_velocity", Sim_get_geometry_velocity, 1, "n"},
    {"get_solid_count", Sim_get_solid_count, 0, ""},
    {"get_solid_position", Sim_get_solid_position, 1, "n"},
    {"get_solid_velocity", Sim_get_solid_velocity, 1, "n"},
    {"get_solid_coord_count", Sim_get_solid_coord_count, 1, "n"},
    {"get_solid_coord_position", Sim_get_solid_coord_position, 2, "nn"},
    {"get_constraint_count", Sim_get_constraint_count, 0, ""},
    {"get_input_count", Sim_get_input_count, 0, ""},
    {"get_input", Sim_get_input, 1, "n"},
    {"set_input", Sim_set_input, 2, "nv"},
    {"get_view_count", Sim_get_view_count, 0, ""},
    {"get_view_camera_pos", Sim_get_view_camera_pos, 1, "n"},
    {"set_view_camera_pos", Sim_set_view_camera_pos, 2, "na"},
    {"get_view_camera_lookat", Sim_get_view_camera_lookat, 1, "n"},
    {"set_view_camera_lookat", Sim_set_view_camera_lookat, 2, "na"},
    {"set_view_camera_default", Sim_set_view_camera_default, 1, "n"},
    {"get_user_path", Sim_get_user_path, 0, ""},
    {"get_frame", Sim_get_frame, 0, ""},
    {"get_time", Sim_get_time, 0, ""},
    {"get_step", Sim_get_step, 0, ""},
    {"get_state", Sim_get_state, 0, ""},
    {"push_value", Sim_push_value, 2, "ns"},
    {"pop_value", Sim_pop_value, 1, "s"},
    {"push_num_array", Sim_push_num_array, 2, "as"},
    {"pop_num_array", Sim_pop_num_array, 1, "s"},
    {"push_array", Sim_push_array, 2, "as"},
    {"pop_array", Sim_pop_array, 1, "s"},
    {"stop", Sim_stop, 0, ""},
    {"file_exists", Sim_file_exists, 1, "s"},
};
static_assert(sizeof(kFunctions) / sizeof(kFunctions[0]) == 35, "Sim has 35 functions");

void DefineConstant(js_State* J, const char* name, double value)
{
    js_pushnumber(J, value);
    js_defproperty(J, -2, name, JS_READONLY | JS_DONTENUM | JS_DONTCONF);
}
} // namespace

void RegisterSimObject(js_State* J, wxArrayString& names)
{
    js_newobject(J);
    DefineConstant(J, "RESET", SCRIPT_STAGE_RESET);
    DefineConstant(J, "BEFORE", SCRIPT_STAGE_BEFORE);
    DefineConstant(J, "AFTER", SCRIPT_STAGE_AFTER);
    for (const SimFunction& f : kFunctions)
    {
        names.Add(f.name);
        ScriptNewGuardedFunction(J, f.function, f.name, f.length, f.args);
        js_defproperty(J, -2, f.name, JS_DONTENUM);
    }
    js_defglobal(J, "Sim", JS_DONTENUM);
    names.Sort();
}

SimValueStores* NewSimValueStores() { return new SimValueStores; }
void DeleteSimValueStores(SimValueStores* stores) { delete stores; }
void ClearSimValueStores() { g_refusalsTold = 0; }
