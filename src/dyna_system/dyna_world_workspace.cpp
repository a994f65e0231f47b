// The WORKSPACE node's per-view settings: writing one view's seven children and
// reading a view's share back by its index.
#include "dyna_system/dyna_world.h"
#include "dyna_system/world_workspace.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <type_traits>

#include <sys/stat.h>

#include <wx/filename.h>
#include <wx/intl.h>

#include "objects/dvNodeIO.h"
#include "objects/dvValueBounds.h"
#include "platform/xml_reader.h"
#include "platform/xml_writer.h"

namespace
{
// One key per component: "<prefix>[k]".
void WriteFloats(XmlNode& node, const char* prefix, const float* values, int count)
{
    for (int k = 0; k < count; ++k)
        WriteFloatAttr(node, wxString::Format("%s[%d]", prefix, k).utf8_str(), values[k]);
}

void ReadFloats(const XmlNode& node, const char* prefix, float* values, int count)
{
    for (int k = 0; k < count; ++k)
        values[k] = static_cast<float>(
            ReadDoubleAttr(node, wxString::Format("%s[%d]", prefix, k).utf8_str(), values[k]));
}

// Spot exponent and cut-off are stored as whole numbers, truncated toward zero.
int Truncated(float value) { return static_cast<int>(std::trunc(value)); }

// What tells one version of a file from another without reading it: device, inode,
// size and modification time. Empty for what is no regular file, and for a file
// modified too recently to tell from a change made within the clock's resolution.
std::string StampOf(const wxString& path)
{
    constexpr long long kSettledNs = 50000000LL;
    struct stat st;
    if (::stat(path.fn_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    const long long modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec - modified < kSettledNs)
        return std::string();
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(modified);
}

// The WORKSPACE of the model file loaded last, a small tree of its own (a node of
// the loaded document would keep the whole document alive).
struct LoadedWorkspace
{
    std::mutex lock;
    std::string path;
    std::string stamp;
    XmlNode workspace;
};

LoadedWorkspace& Loaded()
{
    static LoadedWorkspace loaded;
    return loaded;
}

// The children that hold one list of float components each, in the order they are
// written; the reader walks the same list.
template <class View, class Visit>
void ForEachFloatList(View& v, Visit visit)
{
    visit("BK_COLOR", "color", v.background, 3);
    visit("PLANE_COLOR", "color", v.planeColour, 4);
    visit("GRID_COLOR", "color", v.gridColour, 3);
    visit("PLANE_POSITION", "position", v.planePosition, 3);
}

// A flag that PLANE_ATTR keeps as the number 1 or 0, read as on for any other number
// than 0 and off when the key is missing.
template <class Flag>
struct NumberFlag
{
    Flag& on;
};

// The PLANE_ATTR keys in the order they are written; the reader walks the same list.
template <class View, class Visit>
void ForEachPlaneKey(View& v, Visit visit)
{
    using Flag = std::remove_reference_t<decltype((v.groundShown))>;
    visit("SIZE", v.planeSize);
    visit("TYPE", v.planeType);
    visit("SHOW_GRID", v.gridShown);
    visit("GRID", v.gridCount);
    visit("VISIBLE", v.planeShown);
    visit("AXIS", v.axesShown);
    visit("CALC_AXIS", v.axisSizeAuto);
    visit("AXIS_SIZE", v.axisSize);
    visit("SHOW_GROUND_ATTR", NumberFlag<Flag>{v.groundShown});
    visit("SHOW_GROUND_SKY", NumberFlag<Flag>{v.skyShown});
}

const char* const kEyeKeys[3] = {"PX", "PY", "PZ"};
const char* const kCentreKeys[3] = {"CX", "CY", "CZ"};
}

void dynamic_world::WriteViewWorkspace(XmlNode workspace, const dvViewWorkspace& v)
{
    if (!workspace)
        return;
    XmlNode camera = workspace.AddChild("CAMERA");
    WriteBoolAttr(camera, "SHADOW", v.shadow);
    for (int i = 0; i < 3; ++i)
        WriteDoubleAttr(camera, kEyeKeys[i], v.eye[i]);
    for (int i = 0; i < 3; ++i)
        WriteDoubleAttr(camera, kCentreKeys[i], v.centre[i]);
    WriteBoolAttr(camera, "PE", v.perspective);
    WriteDoubleAttr(camera, "LENS", v.lens);
    WriteIntAttr(camera, "CAM_TARGET_TYPE", v.targetKind);
    WriteIntAttr(camera, "CAM_TARGET_ID", v.targetOwner);
    WriteIntAttr(camera, "CAM_TARGET_SUB_ID", v.targetFrame);
    WriteBoolAttr(camera, "CAM_TARGET_FOLLOW", v.targetLocked);
    WriteBoolAttr(camera, "CAM_LOCKED", v.targetLocked);

    XmlNode light = workspace.AddChild("LIGHT");
    for (int n = 0; n < kWorkspaceLightCount; ++n)
    {
        const dvWorkspaceLight& l = v.lights[n];
        const wxString p = wxString::Format("light[%d].", n);
        WriteBoolAttr(light, (p + "enable").utf8_str(), l.enable);
        WriteBoolAttr(light, (p + "show").utf8_str(), l.show);
        WriteFloats(light, (p + "position").utf8_str(), l.position, 3);
        WriteFloats(light, (p + "color").utf8_str(), l.colour, 3);
        WriteFloats(light, (p + "direction").utf8_str(), l.direction, 3);
        WriteIntAttr(light, (p + "type").utf8_str(), l.type);
        WriteIntAttr(light, (p + "exponent").utf8_str(), Truncated(l.exponent));
        WriteIntAttr(light, (p + "cutt_off").utf8_str(), Truncated(l.cutOff));
    }

    ForEachFloatList(v, [&](const char* child, const char* prefix, const float* values, int count) {
        XmlNode n = workspace.AddChild(child);
        WriteFloats(n, prefix, values, count);
    });

    XmlNode plane = workspace.AddChild("PLANE_ATTR");
    ForEachPlaneKey(v, [&](const char* key, const auto& value) {
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, float>)
            WriteFloatAttr(plane, key, value);
        else if constexpr (std::is_same_v<Value, int>)
            WriteIntAttr(plane, key, value);
        else if constexpr (std::is_same_v<Value, bool>)
            WriteBoolAttr(plane, key, value);
        else
            WriteDoubleAttr(plane, key, value.on ? 1 : 0);
    });
}

bool dynamic_world::ReadViewWorkspace(XmlNode workspace, int index, dvViewWorkspace& v)
{
    if (!workspace || index < 0)
        return false;
    bool cameraRead = false;
    // The camera only when this view has its own entry; the lights, colours and
    // plane by their own entries at the view's index.
    if (index < workspace.GetChildCount("CAMERA"))
    {
        const XmlNode camera = workspace.GetChild("CAMERA", index);
        v.shadow = ReadBoolAttr(camera, "SHADOW", false);
        // A camera with a point that is no number or lies beyond the bound of places
        // is refused whole, naming the key: the view keeps its default camera.
        double eye[3], centre[3];
        bool usable = true;
        auto read = [&](const char* key, double fallback) {
            const char* text = FindTextAttr(camera, key);
            if (!text)
                return fallback;
            const value_bounds::Bound& bound = value_bounds::Of(key);
            double value = 0.0;
            if (ReadDoubleCString(text, &value) && value_bounds::Accepts(bound, value))
                return value;
            usable = false;
            LogRefusedValue(camera, key, text, fallback, value_bounds::Describe(bound));
            return fallback;
        };
        for (int i = 0; i < 3; ++i)
            eye[i] = read(kEyeKeys[i], v.eye[i]);
        for (int i = 0; i < 3; ++i)
            centre[i] = read(kCentreKeys[i], v.centre[i]);
        if (usable)
            for (int i = 0; i < 3; ++i)
            {
                v.eye[i] = eye[i];
                v.centre[i] = centre[i];
            }
        const double lens = ReadDoubleAttr(camera, "LENS", v.lens);
        if (lens > 0)
            v.lens = lens;
        v.perspective = ReadBoolAttr(camera, "PE", v.perspective);
        cameraRead = true;
    }
    if (const XmlNode light = workspace.GetChild("LIGHT", index))
    {
        for (int n = 0; n < kWorkspaceLightCount; ++n)
        {
            dvWorkspaceLight& l = v.lights[n];
            const wxString p = wxString::Format("light[%d].", n);
            l.enable = ReadBoolAttr(light, (p + "enable").utf8_str(), l.enable);
            l.show = ReadBoolAttr(light, (p + "show").utf8_str(), l.show);
            ReadFloats(light, (p + "position").utf8_str(), l.position, 3);
            ReadFloats(light, (p + "direction").utf8_str(), l.direction, 3);
            ReadFloats(light, (p + "color").utf8_str(), l.colour, 3);
            l.type = ReadIntAttr(light, (p + "type").utf8_str(), l.type);
            l.exponent = static_cast<float>(
                ReadDoubleAttr(light, (p + "exponent").utf8_str(), l.exponent));
            l.cutOff = static_cast<float>(
                ReadDoubleAttr(light, (p + "cutt_off").utf8_str(), l.cutOff));
        }
    }
    ForEachFloatList(v, [&](const char* child, const char* prefix, float* values, int count) {
        if (const XmlNode n = workspace.GetChild(child, index))
            ReadFloats(n, prefix, values, count);
    });
    if (const XmlNode plane = workspace.GetChild("PLANE_ATTR", index))
        ForEachPlaneKey(v, [&](const char* key, auto&& value) {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, float>)
                value = static_cast<float>(ReadDoubleAttr(plane, key, value));
            else if constexpr (std::is_same_v<Value, int>)
                value = ReadIntAttr(plane, key, value);
            else if constexpr (std::is_same_v<Value, bool>)
                value = ReadBoolAttr(plane, key, value);
            else
                value.on = ReadDoubleAttr(plane, key, 0) != 0;
        });
    return cameraRead;
}

std::string dynamic_world::FileVersionStamp(const wxString& path) { return StampOf(path); }

void dynamic_world::KeepLoadedWorkspace(const wxString& path, const std::string& stampBeforeRead,
                                        const XmlNode& workspace)
{
    LoadedWorkspace& loaded = Loaded();
    // A file changed while it was read is not kept for what it held before.
    const bool same = !stampBeforeRead.empty() && StampOf(path) == stampBeforeRead;
    std::lock_guard<std::mutex> hold(loaded.lock);
    loaded.path = same ? std::string(path.utf8_str()) : std::string();
    loaded.stamp = same ? stampBeforeRead : std::string();
    // Kept as a parsed copy: a tree built in memory would hold, for as long as it is
    // kept, the region that large trees (a save, an undo snapshot) are written in.
    loaded.workspace = XmlNode();
    if (same && workspace)
    {
        const XmlDocument copy = XmlParseString(XmlToString(workspace));
        if (copy.Ok())
            loaded.workspace = copy.Root();
    }
}

bool dynamic_world::ReadViewWorkspaceFile(const wxString& path, int index, dvViewWorkspace& v)
{
    wxString file = path;
    file.Trim(true);
    auto refuse = [&file] {
        const wxString line = wxString(_("Unable to load canvas parameter from ")) + file + "\n";
        std::fputs(static_cast<const char*>(line.utf8_str()), stdout);
        std::fflush(stdout);
        return false;
    };
    if (!wxFileName::FileExists(file))
        return refuse();
    {
        LoadedWorkspace& loaded = Loaded();
        std::lock_guard<std::mutex> hold(loaded.lock);
        if (!loaded.stamp.empty() && loaded.path == std::string(file.utf8_str()) && StampOf(file) == loaded.stamp)
        {
            if (!loaded.workspace)
                return false;
            ReadViewWorkspace(loaded.workspace, index, v);
            return true;
        }
    }
    bool ok = false;
    const XmlNode top = OpenXmlFileChecked(file, &ok, nullptr);
    if (!ok || !top)
        return refuse();
    const XmlNode root = top.GetChild(0);
    if (!root)
        return false;
    if (!XmlNamesEqual(root.GetName(), "drx"))
        return refuse();
    if (const std::string* creator = root.FindAttribute("creator"))
        if (*creator != "Dravix")
            return refuse();
    const XmlNode workspace = root.GetChild("WORKSPACE");
    if (!workspace)
        return false;
    ReadViewWorkspace(workspace, index, v);
    return true;
}
