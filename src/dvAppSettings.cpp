#include "dvAppSettings.h"

#include "dvAppGlobals.h"
#include "objects/dvFileUtil.h"
#include "objects/dvValueBounds.h"
#include "platform/file_limits.h"

#include <wx/config.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <set>
#include <string>

#include <algorithm>
#include <cmath>

const char* const kDravixVersion = "0.81";

dvAppSettings& GetAppSettings()
{
    static dvAppSettings settings;
    return settings;
}

namespace {

// Every number read back is checked against a range no setting needs to leave: a
// hand-edited or damaged file must not freeze the program (a huge count or step
// number), reach the engine as NaN or infinity, or divide by zero. A value outside
// its range counts as unreadable: the key takes its read default, or keeps its
// value when it has none.
struct Range
{
    double low, high;
    bool Holds(double v) const { return std::isfinite(v) && v >= low && v <= high; }
};

constexpr double kMaxDistance = 1e6;                    // metres: positions and offsets
constexpr Range kDistance{-kMaxDistance, kMaxDistance};
constexpr Range kDivisor{1e-9, 1e12};                   // drawn-vector and input divisors
constexpr Range kAnyInt{-2147483647.0, 2147483647.0};
constexpr size_t kMaxTextLength = 1024;

// Doubles go through the "C" number syntax whatever the process locale.
bool ReadCDouble(wxConfigBase& config, const wxString& key, double* value, Range range)
{
    wxString text;
    if (!config.Read(key, &text))
        return false;
    double parsed = 0;
    if (!text.ToCDouble(&parsed) || !range.Holds(parsed))
        return false;
    *value = parsed;
    return true;
}

void ReadDouble(wxConfigBase& config, const wxString& key, double* value, double readDefault,
                Range range)
{
    if (!ReadCDouble(config, key, value, range))
        *value = readDefault;
}

// A divisor keeps its sign; only its size is bounded.
bool ReadDivisor(wxConfigBase& config, const wxString& key, double* value)
{
    double v = 0;
    if (!ReadCDouble(config, key, &v, Range{-kDivisor.high, kDivisor.high}) ||
        !(std::fabs(v) >= kDivisor.low))
        return false;
    *value = v;
    return true;
}

void WriteDouble(wxConfigBase& config, const wxString& key, double value)
{
    config.Write(key, wxString::FromCDouble(value));
}

void ReadBool(wxConfigBase& config, const wxString& key, bool* value, bool readDefault)
{
    if (!config.Read(key, value))
        *value = readDefault;
}

bool ReadLongInRange(wxConfigBase& config, const wxString& key, long* value, Range range)
{
    long v = 0;
    if (!config.Read(key, &v) || !range.Holds(static_cast<double>(v)))
        return false;
    *value = v;
    return true;
}

void ReadInt(wxConfigBase& config, const wxString& key, int* value, int readDefault, Range range)
{
    long v = 0;
    *value = ReadLongInRange(config, key, &v, range) ? static_cast<int>(v) : readDefault;
}

void ReadIntIfPresent(wxConfigBase& config, const wxString& key, int* value, Range range)
{
    long v = 0;
    if (ReadLongInRange(config, key, &v, range))
        *value = static_cast<int>(v);
}

void ReadTextIfPresent(wxConfigBase& config, const wxString& key, wxString* value)
{
    wxString text;
    if (config.Read(key, &text) && text.length() <= kMaxTextLength)
        *value = text;
}

} // namespace

void ReadAppKeys(wxConfigBase& c, dvAppSettings& s, int displayCount)
{
    ReadIntIfPresent(c, "App/timer_interval_ms", &s.timerIntervalMs, Range{1, 1000});
    ReadBool(c, "App/use_fast_clock", &s.useFastClock, false);
    ReadBool(c, "App/try_rt_simulation", &s.tryRtSimulation, false);
    ReadDouble(c, "App/default_simulation_rate", &s.defaultSimulationRate, 100, Range{10.0 + 1e-9, 100000});
    ReadIntIfPresent(c, "App/worker_priority", &s.workerPriority, kAnyInt);
    ReadBool(c, "App/use_extented_paste", &s.useExtendedPaste, true);
    ReadInt(c, "App/default_engine", &s.defaultEngine, 0, kAnyInt);
    // App/use_dark_theme is written, never read back.
    ReadBool(c, "App/display_stat", &s.displayStat, false);
    ReadBool(c, "App/use_object_tool_tip", &s.useObjectToolTip, false);
    ReadDouble(c, "App/default_ik_error", &s.defaultIkError, 0.0001, Range{1e-12, 1e3});
    ReadInt(c, "App/default_ik_iter", &s.defaultIkIter, 50, Range{1, 100000});
    ReadInt(c, "App/autosave_ms", &s.autosaveMs, 300000, kAnyInt);
    ReadBool(c, "App/create_ground_auto", &s.createGroundAuto, false);
    bool trajectory = true;
    ReadBool(c, "App/save_solid_trajectory", &trajectory, true);
    SetSaveSolidTrajectory(trajectory);
    ReadBool(c, "App/fullscreen_show_tool_bar", &s.fullscreenShowToolBar, false);
    ReadInt(c, "App/full_srceen_display", &s.fullScreenDisplay, -1, Range{-1, 1024});
    // The bound the page and the model reader keep steps per tick within.
    const value_bounds::Bound& steps = value_bounds::Of("SIM_STEP_COUNT");
    ReadInt(c, "App/step_count", &s.stepCount, 1, Range{steps.low, steps.high});
    ReadDouble(c, "App/g_newPx", &s.newPx, 0, kDistance);
    ReadDouble(c, "App/g_newPy", &s.newPy, 0, kDistance);
    ReadDouble(c, "App/g_newPz", &s.newPz, 0, kDistance);
    ReadDouble(c, "App/g_newDx", &s.newDx, 0.1, kDistance);
    ReadDouble(c, "App/g_newDy", &s.newDy, 0.1, kDistance);
    ReadDouble(c, "App/g_newDz", &s.newDz, 0.1, kDistance);
    ReadDouble(c, "App/g_copyDx", &s.copyDx, 0.2, kDistance);
    ReadDouble(c, "App/g_copyDy", &s.copyDy, 0.2, kDistance);
    ReadDouble(c, "App/g_copyDz", &s.copyDz, 0.2, kDistance);
    if (!ReadDivisor(c, "App/vis_lin_velocity_div", &s.visLinVelocityDiv))
        s.visLinVelocityDiv = 10;
    if (!ReadDivisor(c, "App/vis_ang_velocity_div", &s.visAngVelocityDiv))
        s.visAngVelocityDiv = 10;
    if (!ReadDivisor(c, "App/vis_force_div", &s.visForceDiv))
        s.visForceDiv = 100;
    if (!ReadDivisor(c, "App/vis_torque_div", &s.visTorqueDiv))
        s.visTorqueDiv = 100;
    ReadBool(c, "App/hide_child_windows", &s.hideChildWindows, false);
    ReadTextIfPresent(c, "App/osc_address", &s.oscAddress);
    ReadIntIfPresent(c, "App/osc_broadcats_port", &s.oscBroadcastPort, Range{1, 65535});
    ReadIntIfPresent(c, "App/osc_listening_port", &s.oscListeningPort, Range{1, 65535});
    ReadIntIfPresent(c, "App/osc_time_out", &s.oscTimeOut, Range{1, 10000});
    ReadIntIfPresent(c, "App/osc_peer_port", &s.oscPeerPort, Range{-1, 65535});
    ReadDivisor(c, "App/osc_divider", &s.oscDivider);
    ReadTextIfPresent(c, "App/osc_client_data", &s.oscClientData);
    ReadTextIfPresent(c, "App/osc_client_device", &s.oscClientDevice);
    ReadTextIfPresent(c, "App/osc_server_name", &s.oscServerName);
    ReadTextIfPresent(c, "App/osc_client_analog_data", &s.oscClientAnalogData);
    ReadTextIfPresent(c, "App/vrpn_tracker", &s.vrpnTracker);
    if (!ReadDivisor(c, "App/vrpn_divider", &s.vrpnDivider))
        s.vrpnDivider = 1;
    ReadTextIfPresent(c, "App/vrpn_analog", &s.vrpnAnalog);

    if (s.fullScreenDisplay >= displayCount)
        s.fullScreenDisplay = -1;
}

void WriteAppKeys(wxConfigBase& c, const dvAppSettings& s)
{
    c.Write("App/version", wxString(kDravixVersion));
    c.Write("App/timer_interval_ms", s.timerIntervalMs);
    c.Write("App/use_fast_clock", s.useFastClock);
    c.Write("App/try_rt_simulation", s.tryRtSimulation);
    WriteDouble(c, "App/default_simulation_rate", s.defaultSimulationRate);
    c.Write("App/worker_priority", s.workerPriority);
    c.Write("App/use_extented_paste", s.useExtendedPaste);
    c.Write("App/default_engine", s.defaultEngine);
    c.Write("App/use_dark_theme", s.useDarkTheme);
    c.Write("App/display_stat", s.displayStat);
    c.Write("App/use_object_tool_tip", s.useObjectToolTip);
    WriteDouble(c, "App/default_ik_error", s.defaultIkError);
    c.Write("App/default_ik_iter", s.defaultIkIter);
    c.Write("App/autosave_ms", s.autosaveMs);
    c.Write("App/create_ground_auto", s.createGroundAuto);
    c.Write("App/save_solid_trajectory", GetSaveSolidTrajectory());
    c.Write("App/fullscreen_show_tool_bar", s.fullscreenShowToolBar);
    c.Write("App/full_srceen_display", s.fullScreenDisplay);
    c.Write("App/step_count", s.stepCount);
    WriteDouble(c, "App/g_newPx", s.newPx);
    WriteDouble(c, "App/g_newPy", s.newPy);
    WriteDouble(c, "App/g_newPz", s.newPz);
    WriteDouble(c, "App/g_newDx", s.newDx);
    WriteDouble(c, "App/g_newDy", s.newDy);
    WriteDouble(c, "App/g_newDz", s.newDz);
    WriteDouble(c, "App/g_copyDx", s.copyDx);
    WriteDouble(c, "App/g_copyDy", s.copyDy);
    WriteDouble(c, "App/g_copyDz", s.copyDz);
    WriteDouble(c, "App/vis_lin_velocity_div", s.visLinVelocityDiv);
    WriteDouble(c, "App/vis_ang_velocity_div", s.visAngVelocityDiv);
    WriteDouble(c, "App/vis_force_div", s.visForceDiv);
    WriteDouble(c, "App/vis_torque_div", s.visTorqueDiv);
    c.Write("App/hide_child_windows", s.hideChildWindows);
    c.Write("App/osc_address", s.oscAddress);
    c.Write("App/osc_broadcats_port", s.oscBroadcastPort);
    c.Write("App/osc_listening_port", s.oscListeningPort);
    c.Write("App/osc_time_out", s.oscTimeOut);
    c.Write("App/osc_peer_port", s.oscPeerPort);
    WriteDouble(c, "App/osc_divider", s.oscDivider);
    c.Write("App/osc_client_data", s.oscClientData);
    c.Write("App/osc_client_device", s.oscClientDevice);
    c.Write("App/osc_server_name", s.oscServerName);
    c.Write("App/osc_client_analog_data", s.oscClientAnalogData);
    c.Write("App/vrpn_tracker", s.vrpnTracker);
    WriteDouble(c, "App/vrpn_divider", s.vrpnDivider);
    c.Write("App/vrpn_analog", s.vrpnAnalog);
}

wxArrayString ReadHistoryFiles(wxConfigBase& c)
{
    // The program writes at most kHistoryMax entries: a larger count reads the
    // first ones only.
    long count = 0;
    if (!c.Read("/History/Count", &count) || count < 0)
        count = 0;
    count = std::min<long>(count, kHistoryMax);
    wxArrayString files;
    for (long i = 0; i < count; ++i)
    {
        wxString path;
        if (c.Read(wxString::Format("/History/File%d", static_cast<int>(i)), &path) &&
            !path.empty() && path.length() <= kMaxTextLength)
            files.Add(path);
    }
    return files;
}

wxString ReadStoredLayout(wxConfigBase& c, const wxString& current)
{
    wxString stored;
    if (!c.Read("View/current_perspective", &stored) || stored.length() > file_limits::kLayoutBytes)
        return current;
    return DecodeStoredLayout(stored);
}

bool LayoutKeepsMainPanes(const wxString& layout, const wxArrayString& mainPanes, const wxSize& screen,
                          wxString* why)
{
    // Layers and rows stay small (toolbars take layer 10); a pane manager given huge
    // ones, or sizes past the screen, lays the window out with no room for its panes.
    constexpr long kMaxLayerOrRow = 100;
    constexpr long kHiddenState = 1 << 1;
    const long maxSide = std::max(screen.x, screen.y);
    auto fail = [why](const wxString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (!layout.StartsWith("layout2|"))
        return fail(_("it is not a pane layout"));
    std::set<wxString> shown, named;
    const wxArrayString parts = wxSplit(layout, '|', '\\');
    for (size_t i = 1; i < parts.size(); ++i)
    {
        const wxString& part = parts[i];
        if (part.empty())
            continue;
        if (part.StartsWith("dock_size("))
        {
            long dir = 0, layer = 0, row = 0, size = 0;
            const wxArrayString args = wxSplit(part.Mid(10).BeforeFirst(')'), ',', '\0');
            if (args.size() != 3 || !args[0].ToLong(&dir) || !args[1].ToLong(&layer) || !args[2].ToLong(&row) ||
                !part.AfterFirst('=').ToLong(&size) || dir < 0 || dir > 5 || layer < 0 || layer > kMaxLayerOrRow ||
                row < 0 || row > kMaxLayerOrRow || size < 0 || size > maxSide)
                return fail(wxString::Format(_("its dock size %s does not fit the screen"), part.Left(80)));
            continue;
        }
        wxString name;
        long state = 0;
        for (const wxString& field : wxSplit(part, ';', '\0'))
        {
            const wxString key = field.BeforeFirst('='), value = field.AfterFirst('=');
            long number = 0;
            if (key == "name")
                name = value;
            else if (key == "state")
                value.ToLong(&state);
            else if ((key == "layer" || key == "row") &&
                     (!value.ToLong(&number) || number < 0 || number > kMaxLayerOrRow))
                return fail(wxString::Format(_("its pane %s has %s %s"), name, key, value.Left(20)));
            else if ((key == "bestw" || key == "besth" || key == "minw" || key == "minh" || key == "floatw" ||
                      key == "floath") &&
                     (!value.ToLong(&number) || number < -1 || number > maxSide))
                return fail(wxString::Format(_("its pane %s has a size %s that does not fit the screen"), name,
                                             value.Left(20)));
        }
        named.insert(name);
        if (!(state & kHiddenState))
            shown.insert(name);
    }
    for (const wxString& pane : mainPanes)
    {
        if (!named.count(pane))
            return fail(wxString::Format(_("it does not name the pane %s"), pane));
        if (!shown.count(pane))
            return fail(wxString::Format(_("it hides the pane %s"), pane));
    }
    return true;
}

bool SetAsideOversizedSettings(const wxString& path, wxString* message)
{
    uint64_t size = 0;
    if (path.empty() || !file_limits::RegularFileSize(std::string(path.fn_str()), size) ||
        size <= file_limits::kSettingsBytes)
        return true;
    const wxString aside = path + ".too-large";
    wxRemoveFile(aside);
    const bool moved = wxRenameFile(path, aside, true);
    if (message)
        *message = moved ? wxString::Format(_("The settings file %s is larger than %llu bytes: it is set aside as %s "
                                              "and the default settings are used"),
                                            path, static_cast<unsigned long long>(file_limits::kSettingsBytes), aside)
                         : wxString::Format(_("The settings file %s is larger than %llu bytes and cannot be set "
                                              "aside: the default settings are used"),
                                            path, static_cast<unsigned long long>(file_limits::kSettingsBytes));
    return false;
}

wxString DecodeStoredLayout(const wxString& stored)
{
    if (stored.find('=') != wxString::npos)
        return stored;
    wxString layout(stored);
    layout.Replace(":", "=");
    return layout;
}

namespace
{
// Any path is a valid key once spelled in hexadecimal: '/' would open groups and
// other characters would be escaped differently by the toolkit versions.
wxString ConsentKey(const wxString& modelPath)
{
    const std::string bytes(ResolvedFilePath(modelPath).utf8_str());
    static const char* const kHex = "0123456789abcdef";
    wxString key = "/ModelConsent/F";
    for (size_t i = 0; i < bytes.length(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        key += kHex[c >> 4];
        key += kHex[c & 15];
    }
    return key;
}
} // namespace

int ReadModelConsent(wxConfigBase& config, const wxString& modelPath, const wxString& digest)
{
    wxString value;
    if (digest.empty() || !config.Read(ConsentKey(modelPath), &value))
        return -1;
    if (value == "1:" + digest)
        return 1;
    return value == "0:" + digest ? 0 : -1;
}

void WriteModelConsent(wxConfigBase& config, const wxString& modelPath, const wxString& digest, bool agreed)
{
    config.Write(ConsentKey(modelPath), (agreed ? "1:" : "0:") + digest);
    config.Flush();
}
