// Main window: the simulation and application grids and their edits.
//
// Both grids are rebuilt whole; nothing is updated in place. Values outside their
// accepted range are ignored without a message: the grid keeps the edited text until
// it is next built, the setting keeps its value.
#include "DravixFrame.h"
#include "dvTranslate.h"
#include "dvNumberProperty.h"

#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dyna_system/dyna_world.h"
#include "engine/dvDynamicsEngine.h"
#include "math/num_text.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvOscClient.h"
#include "objects/dvValueBounds.h"
#include "objects/dvValueLimits.h"
#include "objects/dvVrpnTracker.h"
#include "utils/AnalogVrpn.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/display.h>
#include <wx/log.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
// Rows appended after a category land under it, so the order of these calls in the page builders
// decides which heading a row appears below.
wxPGProperty* Category(wxPropertyGrid* grid, const char* label, const char* id)
{
    return grid->Append(new wxPropertyCategory(Tr(label), id));
}

// The grid owns the property from here on; the returned pointer stays valid only until the next
// Clear. A read-only row passes the lock on to its child rows as well.
wxPGProperty* Append(wxPropertyGrid* grid, wxPGProperty* property, bool readOnly = false)
{
    grid->Append(property);
    if (readOnly)
        grid->SetPropertyReadOnly(property, true, wxPG_RECURSE);
    return property;
}

// Needs the spin-control editor to be registered already, which BeginSettingsGrid does before any
// row is appended.
wxPGProperty* AppendSpin(wxPropertyGrid* grid, wxPGProperty* property)
{
    grid->Append(property);
    grid->SetPropertyEditor(property, wxPGEditor_SpinCtrl);
    return property;
}

// The refresh interval for a display rate; never 0 ms, which would fire without pause.
int RefreshIntervalForRate(long rate)
{
    // The division drops the fraction: 60 Hz gives 1000 / 60 = 16 ms. Above 1000 Hz it gives 0, as
    // 2000 Hz does, and max lifts that to 1. A rate of 0 would divide by zero, so the caller has
    // to rule it out; OnPropertyAppChange only passes rates above 10.
    return std::max(1, static_cast<int>(1000 / rate));
}
} // namespace

// --- shared steps -----------------------------------------------------------------

bool DravixFrame::BeginSettingsGrid(wxPropertyGrid* grid)
{
    // A false return leaves the grid untouched, and the caller must then skip EndSettingsGrid.
    // After a true return the grid is frozen, so each path has to reach EndSettingsGrid or the
    // page stops repainting.
    if (!grid)
        return false;
    // The spin-control editor exists only once registered; registering twice is harmless.
    wxPropertyGrid::RegisterAdditionalEditors();
    if (!grid->IsFrozen())
        grid->Freeze();
    // Clear deletes the property objects, so no pointer to a row may be kept across a rebuild.
    grid->Clear();
    return true;
}

// Call it once the last row is in place: the attribute is set on the rows that exist at that
// moment, and a boolean row appended later would not get its checkbox from it.
void DravixFrame::EndSettingsGrid(wxPropertyGrid* grid)
{
    grid->SetPropertyAttributeAll("UseCheckbox", true);
    if (grid->IsFrozen())
        grid->Thaw();
    FitLabelColumn(grid);
}

// --- keys of a focused row ---------------------------------------------------------

void DravixFrame::OnGridKeyDown(wxKeyEvent& event)
{
    // The cast gives null for an event from any other kind of window, and the key then goes on to
    // its normal handling like any key that IsGridKey turns down.
    auto* grid = dynamic_cast<wxPropertyGrid*>(event.GetEventObject());
    if (!grid || !IsGridKey(event.GetModifiers(), event.GetKeyCode()))
    {
        // Without Skip the event would end here and ordinary typing would not get through.
        event.Skip();
        return;
    }
    // IsGridKey has already narrowed the keys down, so whatever it accepts other than C is taken
    // as paste.
    if (event.GetKeyCode() == 'C')
        CopyGridRow(grid);
    else
        PasteGridRow(grid);
}

// Copies the value of the selected row as text. With no row selected, or a category heading, the
// clipboard keeps what it had.
void DravixFrame::CopyGridRow(wxPropertyGrid* grid)
{
    wxPGProperty* row = grid->GetSelection();
    if (!row || row->IsCategory())
        return;
    // The locker opens the clipboard here and closes it when the function returns. It only offers
    // operator!, so the double negation asks whether opening succeeded.
    wxClipboardLocker open;
    if (!!open)
        wxTheClipboard->SetData(new wxTextDataObject(row->GetValueAsString()));
}

// Puts clipboard text into the selected row by the same route as a user edit, so the page's change
// handler gets to check it. Headings, disabled rows and read-only rows are left alone; the last of
// these keeps the rows locked during a run out of reach of a paste.
void DravixFrame::PasteGridRow(wxPropertyGrid* grid)
{
    wxPGProperty* row = grid->GetSelection();
    if (!row || row->IsCategory() || !row->IsEnabled() || row->HasFlag(wxPG_PROP_READONLY))
        return;
    wxString text;
    {
        // The inner block closes the clipboard before the value is committed, so the change
        // handlers below do not run while this program holds it open.
        wxClipboardLocker open;
        wxTextDataObject data;
        // The order matters: the format is only queried on an open clipboard, and the data only
        // fetched when text is present.
        if (!open || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || !wxTheClipboard->GetData(data))
            return;
        text = data.GetText();
    }
    // A copied line keeps its line end; a value is one line.
    text = text.BeforeFirst('\n').BeforeFirst('\r');
    // As if typed in the row's editor: the same conversion, check, refusal and change.
    if (wxTextCtrl* editor = grid->GetEditorTextCtrl())
    {
        // With a text editor open the text goes through it. Setting the row's value directly would
        // leave the editor showing the old text.
        editor->SetValue(text);
        grid->CommitChangesFromEditor();
        return;
    }
    // Rows without a text editor, such as checkboxes, come this way. StringToValue returns false
    // when the text cannot be converted or gives no new value, and the row then stays as it is.
    // ChangePropertyValue, unlike SetPropertyValue, validates and sends the change event.
    wxVariant value = row->GetValue();
    if (row->StringToValue(value, text, wxPG_EDITABLE_VALUE | wxPG_FULL_VALUE))
        grid->ChangePropertyValue(row, value);
}

// --- simulation grid --------------------------------------------------------------

void DravixFrame::ShowDefaultSimulationParameters()
{
    // Builds the page without a world even if one is loaded, so it shows the stored settings and
    // no engine rows.
    BuildSimulationPage(false, true);
}

void DravixFrame::ShowSimulationParameters()
{
    BuildSimulationPage(GetCurrentWorld() != nullptr, false);
}

// Rebuilds the simulation page from the settings and, if asked for and present, the current world.
// The row ids given here are the ones OnPropertySimulationChange compares against, so an id has to
// change in both places. The defaultLabels flag alters only the wording of one label, not its id.
void DravixFrame::BuildSimulationPage(bool withWorld, bool defaultLabels)
{
    wxPropertyGrid* grid = m_simulationGrid;
    // Bound once for the life of the frame. A second Bind on a later rebuild would make the idle
    // handler run twice for each event.
    if (!m_simulationGridWatched)
    {
        m_simulationGridWatched = true;
        Bind(wxEVT_IDLE, &DravixFrame::OnSimulationGridIdle, this);
    }
    if (!BeginSettingsGrid(grid))
        return;
    const dvAppSettings& settings = GetAppSettings();
    dynamic_world* world = withWorld ? GetCurrentWorld() : nullptr;
    const bool running = world && world->IsRunning();
    // These two members record what the page was built for. OnSimulationGridIdle compares them
    // with the live world to decide when the page is out of date, so they must be set on each
    // build.
    m_simulationGridHasWorld = world != nullptr;
    m_simulationGridLocked = running;

    Category(grid, "Application parameters", "APP_PARAM");
    Append(grid, new wxBoolProperty(Tr("Try Real Time simulation"), "try_rt_simulation", settings.tryRtSimulation),
           running);
    Append(grid, new wxBoolProperty(Tr(defaultLabels ? "Show Time Stats" : "Display Time Stats"), "g_display_stat",
                                    settings.displayStat));
    Append(grid, new wxBoolProperty(Tr("Show Object Tooltip"), "use_object_tool_tip", settings.useObjectToolTip));

    Category(grid, "Inverse Kinematics Parameters", "IKPARAM");
    Append(grid, new dvIntegerProperty(Tr("Default IK iteration"), "default_ik_iter", settings.defaultIkIter));
    Append(grid, AddFloatProperty("Default IK max Error", "default_ik_error", settings.defaultIkError));

    Category(grid, "Simulation Parameters", "SIM_PARAM");
    Append(grid, new wxBoolProperty(Tr("Create ground at startup"), "create_ground_auto", settings.createGroundAuto));
    // A loaded world has its own step count, which takes precedence over the stored setting.
    const long stepCount = world ? static_cast<long>(world->GetStepCount()) : settings.stepCount;
    Append(grid, new dvIntegerProperty(Tr("Simulation skip frame"), "step_count", stepCount));
    Append(grid, new dvIntegerProperty(Tr("Default simulation rate (Hz)"), "default_simulation_rate",
                                   static_cast<long>(settings.defaultSimulationRate)));
    if (!world)
        Append(grid, new wxBoolProperty(Tr("Store object state"), "save_solid_trajectory", GetSaveSolidTrajectory()));

    t_dynamics_engine* engine = world ? world->GetEngine() : nullptr;
    // Everything from here down belongs to the model. Without a world, or with a world that has no
    // engine, the page ends after the application settings.
    if (engine)
    {
        // Accepts the null that MakeEngineProperty returns for a parameter it cannot show, so such
        // a parameter simply has no row. The rows are read-only during a run, because the
        // simulation thread then owns the engine.
        auto appendLocked = [&](wxPGProperty* property) {
            if (!property)
                return;
            grid->Append(property);
            grid->SetPropertyReadOnly(property, running, wxPG_RECURSE);
        };
        Category(grid, "Engine parameters", "ENGINE_PARAM");
        // The engine names its collision parameters by index, and those move to a heading of their
        // own. With 6 parameters and collision holding 3 and 4, the first loop appends 0, 1, 2 and
        // 5, and the second appends 3 and 4.
        std::vector<int> collision;
        engine->GetCollisionParameters(collision);
        const int n = engine->GetParameterCount();
        for (int i = 0; i < n; ++i)
            if (std::find(collision.begin(), collision.end(), i) == collision.end())
                appendLocked(MakeEngineProperty(engine, i));
        if (!collision.empty())
        {
            Category(grid, "Collision & Contact", "COLLISION");
            for (int i : collision)
                appendLocked(MakeEngineProperty(engine, i));
        }
        Category(grid, "Control", "CONTROL_PROP");
        appendLocked(new wxBoolProperty(Tr("Stop on Message"), "STOP_MESSAGE", world->GetStopOnMessage()));
        appendLocked(new wxBoolProperty(Tr("Stop on Warning"), "STOP_WARNING", world->GetStopOnWarning()));
        appendLocked(new wxLongStringProperty(Tr("Stop Condition"), "STOP_CONDITION", world->GetStopCondition()));
    }
    EndSettingsGrid(grid);
}

// Makes the row that fits the parameter's type, or returns null when there is no value, more than
// one value, or a type or choice list it cannot show. The caller gets an unowned property and has
// to append it to a grid.
wxPGProperty* DravixFrame::MakeEngineProperty(t_dynamics_engine* engine, int index)
{
    int count = 0;
    int type = -1;
    // The pointer is untyped; the type written beside it decides which cast below is valid.
    const void* value = engine->GetParameter(index, &count, &type);
    if (!value || count != 1)
        return nullptr;
    // The key becomes the row's id, and ApplyEngineParameter later finds the parameter again by
    // that id. The name is only the visible label.
    const wxString id = engine->GetParameterKey(index);
    const wxString label = engine->GetParameterName(index);
    switch (type)
    {
    case ENGINE_PARAM_DOUBLE:
        return AddFloatProperty(label, id, *static_cast<const double*>(value));
    case ENGINE_PARAM_INT:
        return new dvIntegerProperty(label, id, *static_cast<const int32_t*>(value));
    case ENGINE_PARAM_BOOL:
        return new wxBoolProperty(label, id, *static_cast<const bool*>(value));
    case ENGINE_PARAM_ENUM:
    {
        const int n = engine->GetParameterChoiceCount(index);
        if (n <= 0)
            return nullptr;
        wxArrayString labels;
        wxArrayInt values;
        for (int j = 0; j < n; ++j)
        {
            labels.Add(engine->GetParameterChoiceName(index, j));
            // Each choice's value is its position in the list, so the engine's stored integer
            // selects the label directly and an edit gives the same integer back.
            values.Add(j);
        }
        return new wxEnumProperty(label, id, labels, values, *static_cast<const int32_t*>(value));
    }
    default:
        return nullptr;
    }
}

namespace
{
// An engine parameter's value, whatever its type, to compare and to give back.
union EngineValue
{
    double d;
    int32_t i;
    bool b;
};

// Copies the current value out of the engine, so that it can still be compared after SetParameter
// has changed the original. Returns false, with out untouched, if the parameter is absent, is not
// a single value, or has another type than expected.
bool ReadEngineValue(t_dynamics_engine* engine, int index, int type, EngineValue& out)
{
    int count = 0;
    int t = -1;
    const void* p = engine->GetParameter(index, &count, &t);
    if (!p || count != 1 || t != type)
        return false;
    if (type == ENGINE_PARAM_DOUBLE)
        out.d = *static_cast<const double*>(p);
    else if (type == ENGINE_PARAM_BOOL)
        out.b = *static_cast<const bool*>(p);
    else
        out.i = *static_cast<const int32_t*>(p);
    return true;
}

bool SameEngineValue(int type, const EngineValue& a, const EngineValue& b)
{
    // NaN does not equal itself, so without the second test an unchanged NaN would count as a
    // change.
    if (type == ENGINE_PARAM_DOUBLE)
        return a.d == b.d || (std::isnan(a.d) && std::isnan(b.d));
    if (type == ENGINE_PARAM_BOOL)
        return a.b == b.b;
    return a.i == b.i;
}

wxString EngineValueText(int type, const EngineValue& v)
{
    if (type == ENGINE_PARAM_DOUBLE)
        return DoubleToString(v.d);
    if (type == ENGINE_PARAM_BOOL)
        return v.b ? "1" : "0";
    return wxString::Format("%d", v.i);
}
} // namespace

// Returns true only if the engine took the value. An id that is no engine parameter gives a quiet
// false, which lets the change handler pass any row's id; a refused value is logged, reported and
// also gives false. Marking the model as modified and resetting it are left to the caller.
bool DravixFrame::ApplyEngineParameter(t_dynamics_engine* engine, const wxString& id, const wxVariant& value)
{
    int count = 0;
    int type = -1;
    const int index = engine->FindParameter(id, &count, &type);
    if (index < 0 || count != 1)
        return false;
    const char* error = nullptr;
    EngineValue wanted{};
    wxString refusal;
    switch (type)
    {
    case ENGINE_PARAM_DOUBLE:
    {
        wanted.d = value.GetDouble();
        // Only floating-point parameters can supply a reason of their own. For the other types
        // refusal stays empty and the general wording below is used.
        refusal = engine->GetParameterRefusal(index, wanted.d);
        error = "Error setting double value :  %s (id=%d)";
        break;
    }
    case ENGINE_PARAM_INT:
        wanted.i = static_cast<int32_t>(value.GetLong());
        error = "Error setting int value :  %s (id=%d)";
        break;
    case ENGINE_PARAM_ENUM:
        wanted.i = static_cast<int32_t>(value.GetLong());
        error = "Error setting enum value :  %s (id=%d)";
        break;
    case ENGINE_PARAM_BOOL:
        wanted.b = value.GetBool();
        error = "Error setting boolean value :  %s (id=%d)";
        break;
    default:
        return false;
    }
    EngineValue before{};
    // Has to be read before SetParameter, since it is the reference for the check that follows and
    // the kept value named in the report. If it cannot be read, the engine's own answer decides
    // alone.
    const bool known = ReadEngineValue(engine, index, type, before);
    // All members of the union share one address, so this pointer suits whichever type was filled
    // in above.
    bool applied = engine->SetParameter(index, 1, type, &wanted);
    // The engine answers true also when it keeps its value and ignores the new one:
    // a value that did not change is refused, so nothing is marked or reset.
    EngineValue after{};
    // Suppose the model holds 5 and 9 is typed. If it still holds 5 afterwards, the edit counts as
    // refused. If the engine settled on 7 instead, the value did change, so the edit counts as
    // applied even though it is not the number typed.
    if (applied && known && ReadEngineValue(engine, index, type, after) && !SameEngineValue(type, after, wanted) &&
        SameEngineValue(type, after, before))
        applied = false;
    if (!applied)
    {
        wxLogError(Tr(error), id, index);
        // The main text names the row, the typed value and what the model keeps.
        ReportRefusal(RefusalText(engine->GetParameterName(index), EngineValueText(type, wanted),
                                  refusal.empty() ? wxString(Tr("the engine does not accept it")) : refusal,
                                  known ? EngineValueText(type, before) : wxString()));
        // The row shows the model's value again, not the refused one.
        simulationPageRequest = true;
    }
    return applied;
}

// Works in two stages. The chain of ids first stores application settings; then, if a world is
// loaded and nothing was refused, the edit is tried as a change to the model, with checks first,
// then the undo state, then the change itself.
void DravixFrame::OnPropertySimulationChange(wxPropertyGridEvent& event)
{
    const wxVariant value = event.GetPropertyValue();
    if (value.IsNull())
        return;
    const wxString id = event.GetPropertyName();
    dynamic_world* world = GetCurrentWorld();
    dvAppSettings& settings = GetAppSettings();

    // The whole-number settings take what their rule says; anything else is
    // refused by name and the row shows the setting again.
    bool refused = false;
    // Rule is the condition the value failed and kept is the value that stays in force. Setting
    // refused also stops the model stage below, so a rejected value takes no undo step.
    auto refuse = [&](const wxString& rule, const wxString& kept) {
        refused = true;
        ReportRefusal(RefusalText(event.GetProperty() ? event.GetProperty()->GetLabel() : id, TypedText(value),
                                  rule, kept));
        // The rebuild is only requested. Doing it here would delete the row whose change event is
        // still being handled.
        simulationPageRequest = true;
    };
    if (id == "default_simulation_rate")
    {
        // Its reciprocal is the time step of the engines a load builds.
        const long v = value.GetLong();
        // The upper limit is the rate whose time step equals the smallest one allowed. Rounding
        // keeps a reciprocal that falls just short of a whole number from losing 1 Hz.
        const long most = std::lround(1.0 / value_limits::kMinTimeStep);
        if (v > 1 && v <= most)
            settings.defaultSimulationRate = static_cast<double>(v);
        else
            refuse(wxString::Format(Tr("must be a whole number above 1 and at most %ld Hz"), most),
                   wxString::Format("%ld", static_cast<long>(settings.defaultSimulationRate)));
    }
    else if (id == "step_count")
    {
        // The bound the reader keeps a model's steps per tick within.
        const value_bounds::Bound& bound = value_bounds::Of("SIM_STEP_COUNT");
        const long v = value.GetLong();
        if (value_bounds::Accepts(bound, static_cast<double>(v)))
        {
            // The setting and the loaded world are changed together, because the page shows the
            // world's count whenever there is one.
            settings.stepCount = static_cast<int>(v);
            if (world)
                world->SetStepCount(static_cast<uint64_t>(v));
        }
        else
            refuse(wxString::Format(Tr("must be a whole number from %ld to %ld"), std::lround(bound.low),
                                    std::lround(bound.high)),
                   wxString::Format("%ld", world ? static_cast<long>(world->GetStepCount()) : settings.stepCount));
    }
    else if (id == "create_ground_auto")
        settings.createGroundAuto = value.GetBool();
    else if (id == "save_solid_trajectory")
    {
        SetSaveSolidTrajectory(value.GetBool());
        // Objects already loaded keep the flag they were built with.
        if (world)
            wxLogMessage("%s", Tr("You need to reload the simulation."));
        ShowFrameNavigation();
    }
    else if (id == "try_rt_simulation")
    {
        // The setting is stored in any case, but a world that is running keeps its present mode.
        settings.tryRtSimulation = value.GetBool();
        if (world && !world->IsRunning())
            world->SetRealTime(settings.tryRtSimulation);
    }
    else if (id == "use_object_tool_tip")
        settings.useObjectToolTip = value.GetBool();
    else if (id == "g_display_stat")
        settings.displayStat = value.GetBool();
    else if (id == "default_ik_iter")
    {
        const long v = value.GetLong();
        if (v > 1)
            settings.defaultIkIter = static_cast<int>(v);
        else
            refuse(Tr("must be a whole number above 1"), wxString::Format("%d", settings.defaultIkIter));
    }
    else if (id == "default_ik_error")
    {
        const double x = value.GetDouble();
        // Infinity passes the first test, so finiteness is checked separately; NaN fails both.
        if (x > 0 && std::isfinite(x))
            settings.defaultIkError = x;
        else
            refuse(Tr("must be a finite number above 0"), DoubleToString(settings.defaultIkError));
    }
    else if (id == "default_engine")
        settings.defaultEngine = static_cast<int>(value.GetLong());

    if (!world || refused)
        return;
    t_dynamics_engine* engine = world->GetEngine();
    // A value the engine refuses changes nothing: it is told, and no undo step is taken.
    int count = 0, type = -1;
    // A negative index means the row is not an engine parameter, or that there is no engine. The
    // doubles are checked this early because the undo state is saved further down, before the
    // value is applied.
    const int parameter = engine ? engine->FindParameter(id, &count, &type) : -1;
    if (parameter >= 0 && type == ENGINE_PARAM_DOUBLE && !world->IsRunning() &&
        !engine->GetParameterRefusal(parameter, value.GetDouble()).empty())
    {
        ApplyEngineParameter(engine, id, value);
        return;
    }
    // Checked ahead of the undo step for the same reason. An empty condition skips this check, as
    // does a running world, whose edit is turned away further down.
    wxString condition = id == "STOP_CONDITION" ? value.GetString() : wxString();
    if (!condition.empty() && !world->IsRunning() && !world->CheckStopCondition(condition))
    {
        ReportRefusal(wxString::Format(Tr("Error setting stop condition: %s"), value.GetString()));
        simulationPageRequest = true;
        return;
    }
    // Saved before the stop settings and engine values below are touched, so the state kept is the
    // one that preceded them.
    world->SaveUndoState();
    if (!engine)
        return;

    // Tells edits of the model from edits of application settings. Only the former are turned away
    // during a run; a setting was already stored above.
    const bool modelEdit = id == "STOP_MESSAGE" || id == "STOP_WARNING" || id == "STOP_CONDITION" ||
                           engine->FindParameter(id, nullptr, nullptr) >= 0;
    if (modelEdit && world->IsRunning())
    {
        // A page built before the run started: the simulation thread owns the engine
        // now, so the edit is refused and the page rebuilt with its locks.
        simulationPageRequest = true;
        return;
    }

    if (id == "STOP_MESSAGE")
    {
        world->SetStopOnMessage(value.GetBool());
        world->SetModified();
    }
    else if (id == "STOP_WARNING")
    {
        world->SetStopOnWarning(value.GetBool());
        world->SetModified();
    }
    else if (id == "STOP_CONDITION")
    {
        wxString text = value.GetString();
        if (world->CheckStopCondition(text))
        {
            world->SetStopCondition(text);
            world->SetModified();
        }
        else
            wxLogError("%s", wxString::Format(Tr("Error setting stop condition: %s"), value.GetString()));
    }

    // False for an id the engine does not know, so only an accepted engine parameter resets the
    // world. The stop settings above mark it as modified without a reset.
    if (ApplyEngineParameter(engine, id, value))
    {
        world->SetModified();
        world->Reset(true);
    }
}

// Keeps the row locks in step with the run state. When a run starts, IsRunning is true while the
// page was built with false, so the page is rebuilt; the rebuild records true, and the next idle
// event finds nothing to do.
void DravixFrame::OnSimulationGridIdle(wxIdleEvent& event)
{
    // Lets other idle handling go on, whichever way this function returns.
    event.Skip();
    // A page built without a world has no locks to follow, and must not be replaced by the world's
    // page here.
    if (!m_simulationGridHasWorld)
        return;
    dynamic_world* world = GetCurrentWorld();
    if (world && world->IsRunning() != m_simulationGridLocked)
        ShowSimulationParameters();
}

// --- application grid -------------------------------------------------------------

void DravixFrame::PushOscSettings()
{
    const dvAppSettings& s = GetAppSettings();
    OscSettings osc;
    osc.address = std::string(s.oscAddress.utf8_str());
    osc.broadcastPort = s.oscBroadcastPort;
    osc.listeningPort = s.oscListeningPort;
    osc.timeOutMs = s.oscTimeOut;
    osc.peerPort = s.oscPeerPort;
    osc.divider = s.oscDivider;
    osc.clientData = std::string(s.oscClientData.utf8_str());
    osc.clientDevice = std::string(s.oscClientDevice.utf8_str());
    osc.serverName = std::string(s.oscServerName.utf8_str());
    osc.clientAnalogData = std::string(s.oscClientAnalogData.utf8_str());
    SetOscSettings(osc);
}

// Builds the application page from the stored settings. Rows appended with hasWorld are read-only
// if a world is loaded at the time of the build. The ids are matched by name in
// OnPropertyAppChange.
void DravixFrame::ShowApplicationParameters()
{
    wxPropertyGrid* grid = m_applicationGrid;
    if (!BeginSettingsGrid(grid))
        return;
    const dvAppSettings& s = GetAppSettings();
    const bool hasWorld = GetCurrentWorld() != nullptr;
    // Built once, right after the settings file is read: the live inputs take the OSC
    // keys from here on.
    PushOscSettings();

    Category(grid, "Application parameters", "APP_PARAM");
    {
        wxArrayString labels;
        labels.Add(Tr("Below Normal"));
        labels.Add(Tr("Normal"));
        labels.Add(Tr("Highest Priority"));
        wxArrayInt values;
        values.Add(0);
        values.Add(1);
        values.Add(2);
        Append(grid, new wxEnumProperty(Tr("Thread Priority"), "worker_priority", labels, values, s.workerPriority));
    }
    Append(grid, new wxBoolProperty(Tr("Use fast clock"), "use_fast_clock", s.useFastClock), hasWorld);
    // Converted back from the stored interval, so whole-number division can show another rate than
    // the one typed: 60 Hz is stored as 16 ms and appears as 1000 / 16 = 62. An interval of 0
    // shows as 0 instead of dividing by it.
    const long displayRate = s.timerIntervalMs > 0 ? 1000 / s.timerIntervalMs : 0;
    Append(grid, new dvIntegerProperty(Tr("Display rate (Hz)"), "DISPLAY_RATE", displayRate), hasWorld);
    // Stored in milliseconds but edited in seconds, despite the id: 15000 appears as 15, and the
    // change handler multiplies by 1000 again.
    Append(grid, new dvIntegerProperty(Tr("Auto saving time (s)"), "autosave_ms", s.autosaveMs / 1000));
    AppendSpin(grid, new dvIntegerProperty(Tr("Display Precision"), "DISPLAY_PREC", m_displayPrecision));
    Append(grid, new wxBoolProperty(Tr("Use extended copy/paste"), "use_extented_paste", s.useExtendedPaste));

    Category(grid, "Screen parameters", "APP_Screen");
    {
        wxArrayString labels;
        wxArrayInt values;
        const int count = static_cast<int>(wxDisplay::GetCount());
        for (int i = 0; i < count; ++i)
        {
            const wxDisplay display(static_cast<unsigned>(i));
            wxString label = display.GetName();
            if (label.empty())
                label = wxString::Format(Tr("Display %d"), i + 1);
            if (display.IsPrimary())
                label += Tr(" [primary]");
            labels.Add(label);
            // The value is the display's index, while the fallback label counts from 1, so index 0
            // reads as display 1.
            values.Add(i);
        }
        // The stored display may no longer be connected. With 2 displays and a stored 2, the row
        // shows the display this window is on, or the first if that is not found, since the lookup
        // then gives -1. The stored setting itself does not change.
        int shown = s.fullScreenDisplay;
        if (shown < 0 || shown >= count)
            shown = std::max(0, wxDisplay::GetFromWindow(this));
        Append(grid, new wxEnumProperty(Tr("Full screen display"), "full_screen_display", labels, values, shown));
    }
    Append(grid, new wxBoolProperty(Tr("Show Full screen Tool Bar"), "fullscreen_show_tool_bar",
                                    s.fullscreenShowToolBar));

    Category(grid, "OSC parameters", "APP_OSC");
    Append(grid, new wxStringProperty(Tr("Address"), "OSC_ADDRESS", s.oscAddress));
    AppendSpin(grid, new dvIntegerProperty(Tr("Broadcast Port"), "OSC_BROADCAST_PORT", s.oscBroadcastPort));
    AppendSpin(grid, new dvIntegerProperty(Tr("Listening Port"), "OSC_LISTENING_PORT", s.oscListeningPort));
    AppendSpin(grid, new dvIntegerProperty(Tr("Timeout (ms)"), "OSC_TIMEOUT", s.oscTimeOut));
    Append(grid, new wxStringProperty(Tr("OSC Device Server Name"), "osc_server_name", s.oscServerName));

    Category(grid, "OSC Kinematics parameters", "APP_OSC_KINE");
    Append(grid, new wxStringProperty(Tr("OSC Pattern"), "osc_client_data", s.oscClientData));
    Append(grid, new wxStringProperty(Tr("OSC Device Name"), "osc_client_device", s.oscClientDevice));
    Append(grid, new dvNumberProperty(Tr("Divider"), "OSC_DIVIDER", s.oscDivider));

    Category(grid, "OSC Analog parameters", "APP_OSC_ANALOG");
    Append(grid, new wxStringProperty(Tr("OSC Analog Pattern"), "osc_client_analog_data", s.oscClientAnalogData));

    Category(grid, "VRPN parameters", "APP_VRPN");
    Append(grid, new wxStringProperty(Tr("VRPN tracker name"), "VRPN_TRACKER_NAME", s.vrpnTracker), hasWorld);
    Append(grid, new dvNumberProperty(Tr("Tracker Divider"), "VRPN_DIVIDER", s.vrpnDivider), hasWorld);
    Append(grid, new wxStringProperty(Tr("VRPN analog name"), "VRPN_ANALOG_NAME", s.vrpnAnalog), hasWorld);

    EndSettingsGrid(grid);
}

// Stores an edit of the application page and passes it to the parts that are already running with
// the old value. It needs no world; where one is loaded, the VRPN names are handed to it too.
void DravixFrame::OnPropertyAppChange(wxPropertyGridEvent& event)
{
    const wxVariant value = event.GetPropertyValue();
    if (value.IsNull())
        return;
    const wxString id = event.GetPropertyName();
    dvAppSettings& s = GetAppSettings();
    dynamic_world* world = GetCurrentWorld();

    if (id == "worker_priority")
        s.workerPriority = static_cast<int>(value.GetLong());
    else if (id == "use_fast_clock")
        s.useFastClock = value.GetBool();
    else if (id == "autosave_ms")
    {
        const long seconds = value.GetLong();
        // The smallest accepted time is 11 seconds, stored as 11000 ms; 10 is ignored.
        if (seconds > 10)
            s.autosaveMs = static_cast<int>(seconds * 1000);
    }
    else if (id == "DISPLAY_RATE")
    {
        const long rate = value.GetLong();
        if (rate > 10)
        {
            if (m_timer.IsRunning())
                m_timer.Stop();
            s.timerIntervalMs = RefreshIntervalForRate(rate);
            // The timer takes its interval only when started, so storing the setting would not
            // alter the refresh of the open window.
            m_timer.Start(s.timerIntervalMs, wxTIMER_CONTINUOUS);
        }
    }
    else if (id == "DISPLAY_PREC")
    {
        const long digits = value.GetLong();
        if (digits >= 0)
            SetDisplayPrecision(static_cast<int>(digits));
    }
    else if (id == "full_screen_display")
        s.fullScreenDisplay = static_cast<int>(value.GetLong());
    else if (id == "fullscreen_show_tool_bar")
        s.fullscreenShowToolBar = value.GetBool();
    else if (id == "use_extented_paste")
        s.useExtendedPaste = value.GetBool();
    else if (id == "use_dark_theme")
        s.useDarkTheme = value.GetBool();
    else if (id == "VRPN_TRACKER_NAME")
    {
        const wxString name = value.GetString();
        if (!name.empty())
        {
            // Closed under the tracker's lock, so no poll of a running world overlaps it;
            // the geometry list opens it again under the new name when it restarts.
            if (world && GetKinematicsTracker())
                CloseKinematicsVrpn();
            s.vrpnTracker = name;
            if (world)
            {
                // The world takes both names in one call, so its present analog name is passed
                // back unchanged beside the new tracker name.
                world->SetVrpnNames(world->GetVrpnAnalog(), name);
                world->GetGeometryManager()->SetVrpnTrackerName(name);
            }
        }
    }
    else if (id == "VRPN_ANALOG_NAME")
    {
        const wxString name = value.GetString();
        if (!name.empty())
        {
            // Closed before the name changes, so the device closed is the one opened.
            const bool wasOpen = IsAnalogVrpnOpen();
            // The state is remembered so that the edit reopens a device that was in use but does
            // not open one that was closed.
            if (wasOpen)
                CloseAnalogVrpn();
            s.vrpnAnalog = name;
            // The device name is a separate UTF-8 copy of the setting. Both must hold the new name
            // before the device is opened again below.
            AnalogVrpnDeviceName = std::string(name.utf8_str());
            if (world)
                world->SetVrpnNames(name, world->GetVrpnTracker());
            if (wasOpen)
                OpenAnalogVrpn();
        }
    }
    else if (id == "VRPN_DIVIDER")
    {
        const double divider = value.GetDouble();
        // Zero is turned away because the value serves as a divider; negative numbers are
        // accepted.
        if (divider != 0)
            s.vrpnDivider = divider;
    }
    else if (id == "OSC_LISTENING_PORT" || id == "OSC_BROADCAST_PORT" || id == "OSC_TIMEOUT")
    {
        const long v = value.GetLong();
        if (v > 0)
        {
            if (id == "OSC_LISTENING_PORT")
                s.oscListeningPort = static_cast<int>(v);
            else if (id == "OSC_BROADCAST_PORT")
                s.oscBroadcastPort = static_cast<int>(v);
            else
                s.oscTimeOut = static_cast<int>(v);
            // The new values are pushed before the connection is closed, so the live copy is
            // already up to date by then. The address and divider branches keep the same order.
            PushOscSettings();
            CloseKinematicsOsc();
        }
    }
    else if (id == "OSC_ADDRESS")
    {
        const wxString address = value.GetString();
        // An empty address is ignored, so the last usable one stays in force.
        if (!address.empty())
        {
            s.oscAddress = address;
            PushOscSettings();
            CloseKinematicsOsc();
        }
    }
    else if (id == "OSC_DIVIDER")
    {
        const double divider = value.GetDouble();
        if (divider != 0)
        {
            s.oscDivider = divider;
            PushOscSettings();
            CloseKinematicsOsc();
        }
    }
    else if (id == "osc_client_data" || id == "osc_client_device" || id == "osc_server_name" ||
             id == "osc_client_analog_data")
    {
        // Unlike the address, these texts may be emptied, and the connection is not closed for
        // them: pushing the new copy is enough.
        const wxString text = value.GetString();
        if (id == "osc_client_data")
            s.oscClientData = text;
        else if (id == "osc_client_device")
            s.oscClientDevice = text;
        else if (id == "osc_server_name")
            s.oscServerName = text;
        else
            s.oscClientAnalogData = text;
        // The polls read the live inputs' copy under its lock, never this record.
        PushOscSettings();
    }
}
