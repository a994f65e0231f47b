/*
 * Reads and writes the program settings through wxConfigBase and checks what was stored.
 * ReadAppKeys and WriteAppKeys walk one table that ties each key to a value, a default and an
 * accepted range, and small typed readers apply those rules. The other functions deal with the
 * recent files, the stored pane layout, an oversized settings file and the consent given per
 * model. ReadStoredLayout decodes a layout but does not judge it; LayoutKeepsMainPanes is the
 * separate check.
 */
#include "dvAppSettings.h"

#include "dvAppGlobals.h"
#include "objects/dvFileUtil.h"
#include "objects/dvValueBounds.h"
#include "platform/file_limits.h"

#include <wx/config.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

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
    // Both ends are accepted, so an exclusive limit needs a nudge, as in the simulation rate's
    // 10.0 + 1e-9, which refuses exactly 10.
    bool Holds(double v) const { return std::isfinite(v) && v >= low && v <= high; }
};

constexpr double kMaxDistance = 1e6;                    // metres: positions and offsets
constexpr Range kDistance{-kMaxDistance, kMaxDistance};
constexpr Range kDivisor{1e-9, 1e12};                   // drawn-vector and input divisors
// Leaves out the lowest 32-bit int. A value that passes fits an int, so the casts after the check
// lose nothing.
constexpr Range kAnyInt{-2147483647.0, 2147483647.0};
constexpr size_t kMaxTextLength = 1024;

// Doubles go through the "C" number syntax whatever the process locale.
bool ReadCDouble(wxConfigBase& config, const wxString& key, double* value, Range range)
{
    wxString text;
    if (!config.Read(key, &text))
        return false;
    // Parsed into a local, so *value keeps its content on failure. The whole text has to be a
    // number: "0,5" or "5 m" is refused.
    double parsed = 0;
    if (!text.ToCDouble(&parsed) || !range.Holds(parsed))
        return false;
    *value = parsed;
    return true;
}

void ReadDouble(wxConfigBase& config, const wxString& key, double* value, double readDefault,
                Range range)
{
    // A missing key, bad text and a number out of range end alike: a stored 2e6 for a position
    // exceeds 1e6 and gives readDefault.
    if (!ReadCDouble(config, key, value, range))
        *value = readDefault;
}

// A divisor keeps its sign; only its size is bounded.
bool ReadDivisor(wxConfigBase& config, const wxString& key, double* value)
{
    double v = 0;
    // The first test bounds the size from above on both sides of zero, the second keeps it away
    // from zero: -10 passes, 0 and 1e-10 are refused. The caller chooses what a refusal means.
    if (!ReadCDouble(config, key, &v, Range{-kDivisor.high, kDivisor.high}) ||
        !(std::fabs(v) >= kDivisor.low))
        return false;
    *value = v;
    return true;
}

void WriteDouble(wxConfigBase& config, const wxString& key, double value)
{
    // FromCDouble writes a point as decimal mark, the form ReadCDouble parses, so the stored
    // number survives a change of locale.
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
    // The check runs on the long, before any narrowing to int: where long has 64 bits, 5000000000
    // is refused instead of wrapping.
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
    // An empty text is accepted and replaces the field; one longer than 1024 characters leaves it
    // as it was.
    if (config.Read(key, &text) && text.length() <= kMaxTextLength)
        *value = text;
}

} // namespace

namespace {

// `App/save_solid_trajectory` lives outside the record.
struct GlobalFlag
{
    // Functions rather than a member pointer, because the flag is an atomic in dvAppGlobals.cpp.
    bool (*get)();
    void (*set)(bool);
};

// One "App" key: where its value lives, the default a read takes when the key is
// missing or unreadable (none: the value stays) and the range a read accepts. The
// reader and the writer walk the same table, so that a key is added once.
struct AppKey
{
    enum Use
    {
        kReadWrite,
        kReadAsDivisor, // read with its sign kept, only its size bounded
        kWriteOnly, // written, never read back
    };
    const char* name;
    // The kind of pointer stored here selects the reader and the writer, so a row needs no
    // separate type tag.
    std::variant<int dvAppSettings::*, bool dvAppSettings::*, double dvAppSettings::*,
                 wxString dvAppSettings::*, GlobalFlag>
        value;
    std::optional<double> readDefault;
    Range range = kAnyInt;
    Use use = kReadWrite;
};

const std::vector<AppKey>& AppKeys()
{
    using S = dvAppSettings;
    constexpr Range kPort{1, 65535};
    const auto none = std::nullopt;
    // The bound the page and the model reader keep steps per tick within.
    const value_bounds::Bound& steps = value_bounds::Of("SIM_STEP_COUNT");
    // Built once. Omitted trailing fields take kAnyInt and kReadWrite. The key names are the
    // stored format, odd spellings such as use_extented_paste and full_srceen_display included:
    // changing one would orphan the value in existing files.
    static const std::vector<AppKey> keys = {
        {"App/timer_interval_ms", &S::timerIntervalMs, none, Range{1, 1000}},
        {"App/use_fast_clock", &S::useFastClock, 0},
        {"App/try_rt_simulation", &S::tryRtSimulation, 0},
        {"App/default_simulation_rate", &S::defaultSimulationRate, 100, Range{10.0 + 1e-9, 100000}},
        {"App/worker_priority", &S::workerPriority, none},
        {"App/use_extented_paste", &S::useExtendedPaste, 1},
        {"App/default_engine", &S::defaultEngine, 0},
        {"App/use_dark_theme", &S::useDarkTheme, none, kAnyInt, AppKey::kWriteOnly},
        {"App/display_stat", &S::displayStat, 0},
        {"App/use_object_tool_tip", &S::useObjectToolTip, 0},
        {"App/default_ik_error", &S::defaultIkError, 0.0001, Range{1e-12, 1e3}},
        {"App/default_ik_iter", &S::defaultIkIter, 50, Range{1, 100000}},
        {"App/autosave_ms", &S::autosaveMs, 300000},
        {"App/create_ground_auto", &S::createGroundAuto, 0},
        {"App/save_solid_trajectory", GlobalFlag{GetSaveSolidTrajectory, SetSaveSolidTrajectory}, 1},
        {"App/fullscreen_show_tool_bar", &S::fullscreenShowToolBar, 0},
        {"App/full_srceen_display", &S::fullScreenDisplay, -1, Range{-1, 1024}},
        {"App/step_count", &S::stepCount, 1, Range{steps.low, steps.high}},
        {"App/g_newPx", &S::newPx, 0, kDistance},
        {"App/g_newPy", &S::newPy, 0, kDistance},
        {"App/g_newPz", &S::newPz, 0, kDistance},
        {"App/g_newDx", &S::newDx, 0.1, kDistance},
        {"App/g_newDy", &S::newDy, 0.1, kDistance},
        {"App/g_newDz", &S::newDz, 0.1, kDistance},
        {"App/g_copyDx", &S::copyDx, 0.2, kDistance},
        {"App/g_copyDy", &S::copyDy, 0.2, kDistance},
        {"App/g_copyDz", &S::copyDz, 0.2, kDistance},
        {"App/vis_lin_velocity_div", &S::visLinVelocityDiv, 10, kDivisor, AppKey::kReadAsDivisor},
        {"App/vis_ang_velocity_div", &S::visAngVelocityDiv, 10, kDivisor, AppKey::kReadAsDivisor},
        {"App/vis_force_div", &S::visForceDiv, 100, kDivisor, AppKey::kReadAsDivisor},
        {"App/vis_torque_div", &S::visTorqueDiv, 100, kDivisor, AppKey::kReadAsDivisor},
        {"App/hide_child_windows", &S::hideChildWindows, 0},
        {"App/osc_address", &S::oscAddress, none},
        {"App/osc_broadcats_port", &S::oscBroadcastPort, none, kPort},
        {"App/osc_listening_port", &S::oscListeningPort, none, kPort},
        {"App/osc_time_out", &S::oscTimeOut, none, Range{1, 10000}},
        {"App/osc_peer_port", &S::oscPeerPort, none, Range{-1, 65535}},
        {"App/osc_divider", &S::oscDivider, none, kDivisor, AppKey::kReadAsDivisor},
        {"App/osc_client_data", &S::oscClientData, none},
        {"App/osc_client_device", &S::oscClientDevice, none},
        {"App/osc_server_name", &S::oscServerName, none},
        {"App/osc_client_analog_data", &S::oscClientAnalogData, none},
        {"App/vrpn_tracker", &S::vrpnTracker, none},
        {"App/vrpn_divider", &S::vrpnDivider, 1, kDivisor, AppKey::kReadAsDivisor},
        {"App/vrpn_analog", &S::vrpnAnalog, none},
    };
    return keys;
}

// Joins several lambdas into one callable for std::visit. Pointers to members of different types
// do not convert into each other, so each table row reaches the lambda of its own type.
template <class... F>
struct Overloaded : F...
{
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void ReadKey(wxConfigBase& c, const AppKey& k, dvAppSettings& s)
{
    const wxString name = k.name;
    // Zero stands in for an absent default. The int and divisor cases test readDefault themselves;
    // the bool, plain double and GlobalFlag cases use fallback directly, so their rows need a
    // default.
    const double fallback = k.readDefault.value_or(0);
    std::visit(Overloaded{
                   [&](int dvAppSettings::*m) {
                       if (k.readDefault)
                           ReadInt(c, name, &(s.*m), static_cast<int>(fallback), k.range);
                       else
                           ReadIntIfPresent(c, name, &(s.*m), k.range);
                   },
                   [&](bool dvAppSettings::*m) { ReadBool(c, name, &(s.*m), fallback != 0); },
                   [&](double dvAppSettings::*m) {
                       // A refused divisor takes its default, so a stored 0 for vis_force_div
                       // gives 100; osc_divider has none and keeps its current value.
                       if (k.use != AppKey::kReadAsDivisor)
                           ReadDouble(c, name, &(s.*m), fallback, k.range);
                       else if (!ReadDivisor(c, name, &(s.*m)) && k.readDefault)
                           s.*m = fallback;
                   },
                   [&](wxString dvAppSettings::*m) { ReadTextIfPresent(c, name, &(s.*m)); },
                   [&](const GlobalFlag& g) {
                       // The flag is set even when the key is missing, so reading then puts it
                       // back to its default, true.
                       bool on = fallback != 0;
                       ReadBool(c, name, &on, fallback != 0);
                       g.set(on);
                   },
               },
               k.value);
}

// use, range and readDefault play no part in writing: divisors go out as ordinary doubles and
// write-only keys are stored like the rest.
void WriteKey(wxConfigBase& c, const AppKey& k, const dvAppSettings& s)
{
    const wxString name = k.name;
    std::visit(Overloaded{
                   [&](int dvAppSettings::*m) { c.Write(name, s.*m); },
                   [&](bool dvAppSettings::*m) { c.Write(name, s.*m); },
                   [&](double dvAppSettings::*m) { WriteDouble(c, name, s.*m); },
                   [&](wxString dvAppSettings::*m) { c.Write(name, s.*m); },
                   [&](const GlobalFlag& g) { c.Write(name, g.get()); },
               },
               k.value);
}

} // namespace

void ReadAppKeys(wxConfigBase& c, dvAppSettings& s, int displayCount)
{
    for (const AppKey& k : AppKeys())
        if (k.use != AppKey::kWriteOnly)
            ReadKey(c, k, s);
    // Checked after the loop because the table cannot know the number of displays. Indices start
    // at 0: a stored 1 with a single display becomes -1.
    if (s.fullScreenDisplay >= displayCount)
        s.fullScreenDisplay = -1;
}

void WriteAppKeys(wxConfigBase& c, const dvAppSettings& s)
{
    c.Write("App/version", wxString(kDravixVersion));
    for (const AppKey& k : AppKeys())
        WriteKey(c, k, s);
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
        // Empty or overlong entries are skipped, not kept as blanks, so the result can be shorter
        // than the count and later files move up.
        if (c.Read(wxString::Format("/History/File%d", static_cast<int>(i)), &path) &&
            !path.empty() && path.length() <= kMaxTextLength)
            files.Add(path);
    }
    return files;
}

wxString ReadStoredLayout(wxConfigBase& c, const wxString& current)
{
    wxString stored;
    // A missing or oversized layout gives back the caller's current one, without decoding it.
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
    // The bit of value 2 in a pane's state number marks it hidden: 6 has it set, 4 does not.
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
    // The backslash lets an escaped pipe stay inside its part. Part 0 is the layout2 prefix, so
    // the loop starts at 1; the empty part after a closing pipe is passed over.
    const wxArrayString parts = wxSplit(layout, '|', '\\');
    for (size_t i = 1; i < parts.size(); ++i)
    {
        const wxString& part = parts[i];
        if (part.empty())
            continue;
        if (part.StartsWith("dock_size("))
        {
            long dir = 0, layer = 0, row = 0, size = 0;
            // The prefix dock_size( has ten characters. For dock_size(4,0,1)=300 the arguments are
            // direction 4, layer 0 and row 1, and the text after the equals sign is the size, 300.
            const wxArrayString args = wxSplit(part.Mid(10).BeforeFirst(')'), ',', '\0');
            if (args.size() != 3 || !args[0].ToLong(&dir) || !args[1].ToLong(&layer) || !args[2].ToLong(&row) ||
                !part.AfterFirst('=').ToLong(&size) || dir < 0 || dir > 5 || layer < 0 || layer > kMaxLayerOrRow ||
                row < 0 || row > kMaxLayerOrRow || size < 0 || size > maxSide)
                return fail(wxString::Format(_("its dock size %s does not fit the screen"), part.Left(80)));
            continue;
        }
        wxString name;
        // Zero counts as shown, so a pane without a state field is taken as visible.
        long state = 0;
        for (const wxString& field : wxSplit(part, ';', '\0'))
        {
            // Fields with other keys are ignored. Sizes may be -1, which wxWidgets uses for an
            // unset size; layer and row may not.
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
    // Being named is tested first, so the reason tells a missing pane from a hidden one. Panes
    // outside mainPanes may be hidden.
    for (const wxString& pane : mainPanes)
    {
        if (!named.count(pane))
            return fail(wxString::Format(_("it does not name the pane %s"), pane));
        if (!shown.count(pane))
            return fail(wxString::Format(_("it hides the pane %s"), pane));
    }
    return true;
}

// True means the size gives no reason to avoid the file, which includes an empty path and a file
// whose size cannot be found. False means it is too large, whether or not the rename worked, so
// the caller has to use defaults in both cases.
bool SetAsideOversizedSettings(const wxString& path, wxString* message)
{
    uint64_t size = 0;
    if (path.empty() || !file_limits::RegularFileSize(std::string(path.fn_str()), size) ||
        size <= file_limits::kSettingsBytes)
        return true;
    const wxString aside = path + ".too-large";
    // An earlier set-aside file gives way; just the latest one is kept.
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
    // One equals sign anywhere marks the text as already decoded, and its colons stay. Otherwise
    // name:tools;state:4 becomes name=tools;state=4.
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
        // Goes through unsigned char because a plain char may be negative for bytes above 127 and
        // would index outside kHex. A path resolved to /a has the bytes 2f 61, hence the key
        // /ModelConsent/F2f61.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        key += kHex[c >> 4];
        key += kHex[c & 15];
    }
    return key;
}
} // namespace

// Gives 1 for agreed, 0 for declined and -1 for no usable answer. The stored digest must equal the
// one passed in, so an answer given for another digest of the same path counts as none.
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
    // One entry per path: a new answer replaces the earlier one, whatever its digest.
    config.Write(ConsentKey(modelPath), (agreed ? "1:" : "0:") + digest);
    // Writes the answer out at once instead of leaving it in memory until the config object is
    // closed.
    config.Flush();
}
