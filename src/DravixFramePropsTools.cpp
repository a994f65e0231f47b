// Main window: the pages of the instrument windows (graph, slider, table, switch,
// text and input) and of the script, and their edits.
//
// A page keeps only its window's id; every edit finds the window again through the
// pane manager and the world's registry, so a window closed or reloaded since the
// page was built is never touched. Window values live in records that the
// simulation thread reads and writes, so they are read and written here under the
// world's data mutex (dvLockedRecord).
#include "DravixFrame.h"
#include "dvFrameHelpers.h"
#include "dvTranslate.h"
#include "dvNumberProperty.h"

#include "dyna_system/dyna_world.h"
#include "utils/GraphWindow.h"
#include "utils/InputWindow.h"
#include "utils/InstrumentWindow.h"
#include "utils/SliderWindow.h"
#include "utils/TableWindow.h"
#include "utils/TextWindow.h"
#include "utils/switch_window.h"

#include <wx/log.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

// These ids and their m_current twins name the window each page edits. A Show method sets both
// from RecordId, ResetPageTargets clears both, and -1 means the page has no target, which
// BeginToolEdit refuses.
int DravixFrame::g_currentGraphId = -1;
int DravixFrame::g_currentSliderId = -1;
int DravixFrame::g_currentTableId = -1;
int DravixFrame::g_currentSwitchId = -1;
int DravixFrame::g_currentTextWindowId = -1;
int DravixFrame::g_currentInputId = -1;

namespace
{
// Bounds every loop over curves and every index taken from a row id, so the record's channels,
// curve and formulaY arrays must hold at least this many entries.
constexpr int kGraphCurves = 4;
// A graph whose graphLevel equals this value gets the formula rows on its page; at other levels
// they are left out.
constexpr int kGenericMeterLevel = 10;


// Alpha is not carried in either direction: a record colour becomes an opaque wxColour, and only
// red, green and blue are stored back.
wxColour ToColour(const dvRGB& c) { return wxColour(c.r, c.g, c.b); }
dvRGB ToRGB(const wxColour& c) { return dvRGB{c.Red(), c.Green(), c.Blue()}; }

// The colour of a colour row's value (a plain colour or the system-colour form).
bool ReadColour(const wxVariant& value, wxColour& out)
{
    // The output is overwritten even when the result is false, so callers test the result before
    // they store the colour.
    out = DravixFrame::ColourOfValue(value);
    return out.IsOk();
}

// The Name row shows the caption (the title and the bound property's name); the
// title stored from it is the name alone.
wxString TitleOfNameRow(const TInstrumentWindow* window, const wxString& text)
{
    // The lock is released when this returns, so the caller's SetName runs without it. With no
    // record the text comes back unchanged.
    dvLockedRecord<TInstrumentRecord> r(window);
    return r ? r->TitleFromCaption(text) : text;
}

// The 0-based index after the first blank of an indexed id ("GRF_FORMULA 2");
// false when it does not read or lies outside [0, count).
bool ReadIdIndex(const wxString& id, int count, int& index)
{
    // For "GRF_FORMULA 2" the text after the blank is "2", giving index 2. With a count of 4,
    // "GRF_FORMULA 4" is refused, and so is an id with no blank or with other characters after the
    // digits. On failure the caller's index is left untouched.
    long i = 0;
    if (id.Find(' ') == wxNOT_FOUND || !id.AfterFirst(' ').ToLong(&i, 10))
        return false;
    if (i < 0 || i >= count)
        return false;
    index = static_cast<int>(i);
    return true;
}

// Choices are numbered by their position in the labels, so the value an edit brings back is an
// index: with "Values" and "Curves", 1 selects "Curves". Reordering the labels changes what stored
// values mean. The label is translated here, so callers pass it untranslated.
wxEnumProperty* MakeEnum(const char* label, const wxString& id, const wxArrayString& labels, int value)
{
    wxArrayInt values;
    for (size_t i = 0; i < labels.size(); ++i)
        values.Add(static_cast<int>(i));
    return new wxEnumProperty(Tr(label), id, labels, values, value);
}

// The window's own id, -1 when its record is gone.
// A tool page's edit: the row's id and new value, the page's window, and its world.
template <class W> struct ToolEdit
{
    wxString id;
    wxVariant value;
    // Null marks a refused edit. The handlers test only this pointer, since the id, value and
    // world are filled in only together with it.
    W* window = nullptr;
    dynamic_world* world = nullptr;
};

// How a tool page takes an edit: at any time or only while the world is stopped;
// the undo snapshot and the modified mark after its window is found, or before
// (an edit for a window that is gone then still leaves them).
enum ToolEditRule
{
    // The rules are separate bits joined with |, so kOnlyStopped | kMarkFirst is 3 and turns on
    // both. kAnyTime has no bit of its own and stands for neither.
    kAnyTime = 0,
    kOnlyStopped = 1,
    kMarkFirst = 2
};

// The edit of the page whose window has `target` for id, when it goes somewhere: it
// carries a value, the world takes it by the page's rule, and the window is still
// there. The world's undo state is saved and the model marked modified before the
// edit is applied.
template <class W>
ToolEdit<W> BeginToolEdit(DravixFrame* frame, const wxPropertyGridEvent& event, int target,
                          W* (DravixFrame::*find)(int), int rule)
{
    const wxVariant value = event.GetValue();
    dynamic_world* world = frame->GetCurrentWorld();
    // These tests come before any marking, so an edit refused here leaves no undo snapshot and no
    // modified mark. A negative target covers a page that was reset or whose record was already
    // gone when it was shown.
    if (value.IsNull() || !world || target < 0 || ((rule & kOnlyStopped) && world->IsRunning()))
        return {};
    // The snapshot has to be taken before the handler changes anything, otherwise undo would bring
    // back the new value instead of the old one.
    auto mark = [world] {
        world->SaveUndoState();
        world->SetModified();
    };
    if (rule & kMarkFirst)
        mark();
    // The window is looked up afresh from the id for each edit, and the handler uses the pointer
    // only for that edit. W is deduced from the finder passed in, so the handler gets the concrete
    // window class.
    W* window = (frame->*find)(target);
    if (!window)
        return {};
    if (!(rule & kMarkFirst))
        mark();
    // The values follow the field order of ToolEdit, and the handlers unpack them by that same
    // order. Moving a field means changing this line and every structured binding.
    return {event.GetPropertyName(), value, window, world};
}

int RecordId(const TInstrumentWindow* window)
{
    // A result of -1 becomes the page's target, so a page shown for a window without a record can
    // be displayed but takes no edits.
    dvLockedRecord<TInstrumentRecord> r(window);
    return r ? r->id : -1;
}
} // namespace

// --- lookups ---------------------------------------------------------------------------

wxWindow* DravixFrame::FindToolWindow(int kind, int id)
{
    // The lookup has two steps: the id and kind give a record and its serial, then the serial
    // picks the pane whose window belongs to that record. Null is returned when either step finds
    // nothing.
    dynamic_world* world = GetCurrentWorld();
    if (!world || id < 0)
        return nullptr;
    // The serial is copied out so that the record pointer is not used once the mutex is released;
    // the simulation thread can work on the records while the panes are searched.
    uint64_t serial = 0;
    {
        std::lock_guard<DataMutex> lock(world->GetDataMutex());
        TInstrumentRecord* record = world->FindWindowRecord(kind, id);
        if (!record)
            return nullptr;
        serial = record->GetSerial();
    }
    wxAuiPaneInfoArray& panes = m_manager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i)
    {
        // Panes that hold no instrument window give null here and are skipped. The world is
        // compared as well as the serial, so a window of another world is never returned.
        TInstrumentWindow* w = AsInstrumentWindow(panes[i].window);
        if (w && w->GetWorld() == world && w->GetRecordSerial() == serial)
            return w->AsWindow();
    }
    return nullptr;
}

TGraphWindow* DravixFrame::FindGraphWindow(int id)
{
    // The cast gives null both when no window was found and when the window is of another class,
    // so callers need a single null test. The other finders below work the same way.
    return dynamic_cast<TGraphWindow*>(FindToolWindow(WINDOW_GRAPH, id));
}
TSliderWindow* DravixFrame::FindSliderWindow(int id)
{
    return dynamic_cast<TSliderWindow*>(FindToolWindow(WINDOW_SLIDER, id));
}
CTableWindow* DravixFrame::FindTableWindow(int id)
{
    return dynamic_cast<CTableWindow*>(FindToolWindow(WINDOW_TABLE, id));
}
CSwitchWindow* DravixFrame::FindSwitchWindow(int id)
{
    return dynamic_cast<CSwitchWindow*>(FindToolWindow(WINDOW_SWITCH, id));
}
CTextWindow* DravixFrame::FindTextWindow(int id) { return dynamic_cast<CTextWindow*>(FindToolWindow(WINDOW_TEXT, id)); }
TInputValue* DravixFrame::FindInputWindow(int id) { return dynamic_cast<TInputValue*>(FindToolWindow(WINDOW_INPUT, id)); }

void DravixFrame::ShowToolPane(wxWindow* window, bool show)
{
    // Visibility is kept in two places, the record and the docking pane. The record is changed
    // first, and if it is gone the pane is left as it is.
    TInstrumentWindow* w = AsInstrumentWindow(window);
    dynamic_world* world = GetCurrentWorld();
    if (!w || !world)
        return;
    {
        // This block ends the lock before the pane manager is used, so the layout work in Update
        // does not hold up the simulation thread.
        dvLockedRecord<TInstrumentRecord> r(w);
        if (!r)
            return;
        world->ShowWindowRecord(r.get(), show);
    }
    wxAuiPaneInfo& pane = m_manager.GetPane(window);
    // For a window it does not manage, GetPane returns an empty pane info rather than failing, so
    // IsOk must be tested before the pane is changed.
    if (pane.IsOk())
    {
        pane.Show(show);
        // Show only sets a flag in the pane info; the screen changes when Update applies the
        // layout.
        m_manager.Update();
    }
}

void DravixFrame::ResetPageTargets()
{
    // Both copies of each id are cleared together, because the edit handlers pass the pair to
    // LiveTarget to get their target.
    g_currentGraphId = g_currentSliderId = g_currentTableId = -1;
    g_currentSwitchId = g_currentTextWindowId = g_currentInputId = -1;
    m_currentGraph = m_currentSlider = m_currentTable = m_currentSwitch = m_currentTextWindow = m_currentInput = -1;
}

// --- graph window ----------------------------------------------------------------------

void DravixFrame::ShowGraphProperties(TGraphWindow* window)
{
    if (!window || !m_objectGrid || !GetCurrentWorld())
        return;
    BeginObjectPage(PAGE_NONE);
    g_currentGraphId = m_currentGraph = RecordId(window);

    // The values shown, copied under the lock so the grid is filled without it.
    struct Shown
    {
        wxString caption, formulaX, formulaY[kGraphCurves];
        // These defaults are what the page shows if the record is gone by the time it is locked
        // below; the rows are still built, without a special case.
        bool visible = true, channels[kGraphCurves] = {}, useTime = true, movingAxis = true;
        int graphType = 1, graphLevel = 0, gradX = 5, gradY = 5;
        double displayTime = 0;
        dvRGB curve[kGraphCurves], background, grid;
    } r;
    {
        dvLockedRecord<TGraphRecord> locked(window);
        if (locked)
        {
            r.caption = locked->caption;
            r.visible = locked->visible;
            r.graphType = locked->graphType;
            r.graphLevel = locked->graphLevel;
            r.displayTime = locked->displayTime;
            for (int i = 0; i < kGraphCurves; ++i)
            {
                r.channels[i] = locked->channels[i];
                r.curve[i] = locked->curve[i];
                r.formulaY[i] = locked->formulaY[i];
            }
            r.background = locked->background;
            r.grid = locked->grid;
            r.gradX = locked->gradX;
            r.gradY = locked->gradY;
            r.useTime = locked->useTime;
            r.movingAxis = locked->movingAxis;
            r.formulaX = locked->formulaX;
        }
    }

    // The second argument of each row is the key that OnPropertyGraphChange compares. Keys stay
    // untranslated and must be changed in both places together, while the labels go through Tr.
    AppendProperty(new wxStringProperty(Tr("Name"), "GRF_NAME", r.caption), true);
    AppendProperty(new wxBoolProperty(Tr("Visible"), "GRF_VIS", r.visible), true);
    AppendProperty(new wxPropertyCategory(Tr("Graph Properties"), "GRAPH_PROP"));
    wxArrayString types;
    // The order fixes the stored graphType: 0 is "Values" and 1 is "Curves".
    types.Add(Tr("Values"));
    types.Add(Tr("Curves"));
    AppendProperty(MakeEnum("Graph Type", "GRF_GRAPH_TYPE", types, r.graphType), true);
    AppendProperty(AddFloatProperty("Display Time", "GRF_GRAPH_TIME", r.displayTime), true);
    // Labels count from 1 and ids from 0: the row "Curve[1]" has the id "GRF_GRAPH_NUM 0" and
    // edits channels[0].
    for (int i = 0; i < kGraphCurves; ++i)
        AppendProperty(new wxBoolProperty(wxString::Format(Tr("Curve[%d]"), i + 1),
                                          wxString::Format("GRF_GRAPH_NUM %d", i), r.channels[i]));
    for (int i = 0; i < kGraphCurves; ++i)
        AppendProperty(new wxColourProperty(wxString::Format(Tr("Curve[%d] Colour"), i + 1),
                                            wxString::Format("GRF_GRAPH_COLOR %d", i), ToColour(r.curve[i])));
    AppendProperty(new wxColourProperty(Tr("Background Colour"), "GRF_BKCOLOR", ToColour(r.background)), true);
    AppendProperty(new wxColourProperty(Tr("Grid Colour"), "GRF_GRIDCOLOR", ToColour(r.grid)), true);
    wxPGProperty* gridX = AppendProperty(new dvIntegerProperty(Tr("Grid X"), "GRF_GRIDX", r.gradX), true);
    // The spin control only changes how the number is entered; the lower limit of 1 is kept by the
    // change handler.
    m_objectGrid->SetPropertyEditor(gridX, wxPGEditor_SpinCtrl);
    wxPGProperty* gridY = AppendProperty(new dvIntegerProperty(Tr("Grid Y"), "GRF_GRIDY", r.gradY), true);
    m_objectGrid->SetPropertyEditor(gridY, wxPGEditor_SpinCtrl);
    // The row for the moving axis appears only when the graph's useTime is set.
    if (r.useTime)
        AppendProperty(new wxBoolProperty(Tr("Moving time axis"), "GRF_GRAPH_MOVING_AXIS", r.movingAxis), true);
    if (r.graphLevel == kGenericMeterLevel)
    {
        AppendProperty(new wxPropertyCategory(Tr("Formula"), "GRF_GRAPH_FORMULA"));
        // This id has an underscore where the Y rows have a blank and an index. The change handler
        // tells them apart by the whole id, since both share the prefix "GRF_FORMULA".
        AppendProperty(new wxLongStringProperty(Tr("X"), "GRF_FORMULA_X", r.formulaX), true);
        for (int i = 0; i < kGraphCurves; ++i)
            AppendProperty(new wxLongStringProperty(wxString::Format(Tr("Y%d"), i + 1),
                                                    wxString::Format("GRF_FORMULA %d", i), r.formulaY[i]),
                           true);
    }
    EndObjectPage();
}

void DravixFrame::OnPropertyGraphChange(wxPropertyGridEvent& event)
{
    // Graph edits are taken while the world runs, so the branches below that write the record
    // directly do it under its lock.
    const auto [id, value, window, world] = BeginToolEdit(this, event, LiveTarget(g_currentGraphId, m_currentGraph),
                                                          &DravixFrame::FindGraphWindow, kAnyTime);
    if (!window)
        return;

    // Raised when a Y formula is stored, so that the world's update can wait until the record lock
    // is released.
    bool timeFrame = false;
    wxColour colour;
    int index = 0;
    if (id == "GRF_NAME")
        window->SetName(value.GetString());
    else if (id == "GRF_VIS")
        ShowToolPane(window, value.GetBool());
    else if (id == "GRF_FORMULA_X" || id.StartsWith("GRF_FORMULA"))
    {
        wxString text = value.GetString();
        const bool isX = id == "GRF_FORMULA_X";
        // The X row is tested first because its id has no blank and ReadIdIndex would refuse it.
        // The formula is checked before the record is locked, and an invalid one leaves the stored
        // formula as it was.
        if ((isX || ReadIdIndex(id, kGraphCurves, index)) && TGraphRecord::IsValidFormula(text))
        {
            dvLockedRecord<TGraphRecord> r(window);
            if (r && isX)
                r->SetFormulaX(text);
            else if (r)
            {
                r->SetFormulaY(index, text);
                timeFrame = true;
            }
        }
    }
    else
    {
        dvLockedRecord<TGraphRecord> r(window);
        if (r)
        {
            // A row whose value fails its test matches nothing further down and changes nothing: 0
            // for "GRF_GRIDX" leaves gradX alone, so neither grid count can be set below 1 here.
            if (id == "GRF_GRAPH_TYPE")
                r->graphType = static_cast<int>(value.GetLong());
            else if (id == "GRF_GRAPH_TIME")
                r->displayTime = value.GetDouble();
            else if (id == "GRF_BKCOLOR" && ReadColour(value, colour))
            {
                r->background = ToRGB(colour);
                // Choosing a background or grid colour turns systemColours off; choosing a curve
                // colour below does not touch it.
                r->systemColours = false;
            }
            else if (id == "GRF_GRIDCOLOR" && ReadColour(value, colour))
            {
                r->grid = ToRGB(colour);
                r->systemColours = false;
            }
            else if (id == "GRF_GRIDX" && value.GetLong() > 0)
                r->gradX = static_cast<int>(value.GetLong());
            else if (id == "GRF_GRIDY" && value.GetLong() > 0)
                r->gradY = static_cast<int>(value.GetLong());
            else if (id == "GRF_GRAPH_MOVING_AXIS")
                r->movingAxis = value.GetBool();
            else if (id.StartsWith("GRF_GRAPH_NUM"))
            {
                // The index is checked against the curve count before it reaches the array, so a
                // malformed id cannot write outside channels.
                if (ReadIdIndex(id, kGraphCurves, index))
                {
                    // The flag is stored before ComputeRanges is called, so the ranges are worked
                    // out with the new choice of curves in place.
                    r->channels[index] = value.GetBool();
                    // Under the lock: the simulation thread appends samples meanwhile.
                    r->ComputeRanges();
                }
            }
            else if (id.StartsWith("GRF_GRAPH_COLOR"))
            {
                if (ReadIdIndex(id, kGraphCurves, index) && ReadColour(value, colour))
                    r->curve[index] = ToRGB(colour);
            }
        }
    }
    // By now the record lock has gone out of scope, so the world's update does not run inside it.
    if (timeFrame)
        world->UpdateTimeFrame();
    // The repaint follows every edit that found its window, whichever row it came from, so the
    // branches above need not ask for one.
    window->UpdateBackground();
    window->Refresh(true);
}

// --- slider ----------------------------------------------------------------------------

void DravixFrame::ShowSliderProperties(TSliderWindow* window)
{
    if (!window || !m_objectGrid)
        return;
    // The id is taken from the record rather than kept as a window pointer, so the page holds
    // nothing that could dangle if the slider is closed.
    g_currentSliderId = m_currentSlider = RecordId(window);
    BeginObjectPage(PAGE_NONE);
    if (GetCurrentWorld())
    {
        bool visible = true;
        {
            dvLockedRecord<TSliderRecord> r(window);
            // A missing record counts as visible, which keeps the row's default.
            visible = !r || r->visible;
        }
        AppendProperty(new wxStringProperty(Tr("Name"), "SL_NAME", window->GetCaption()), true);
        AppendProperty(new wxBoolProperty(Tr("Visible"), "SL_VIS", visible), true);
        AppendProperty(new wxPropertyCategory(Tr("Slider Properties"), "SLIDER_PROP"));
        AppendProperty(new dvNumberProperty(Tr("Min value"), "SL_MINV", window->GetMinValue()), true);
        AppendProperty(new dvNumberProperty(Tr("Max value"), "SL_MAXV", window->GetMaxValue()), true);
        wxArrayString names;
        // The names must come in the order of the indices that GetParamType and SetProperty use,
        // because MakeEnum numbers the choices by position.
        window->GetPropertyNames(names);
        AppendProperty(MakeEnum("Parameter Type", "SL_PARAM_TYPE", names, window->GetParamType()), true);
        AppendProperty(new wxColourProperty(Tr("Colour"), "SL_COLOR", window->GetColour()), true);
    }
    EndObjectPage();
}

void DravixFrame::OnPropertySliderChange(wxPropertyGridEvent& event)
{
    // With kAnyTime a slider can be edited during a run, and the undo snapshot is taken only once
    // its window has been found.
    const auto [id, value, window, world] = BeginToolEdit(this, event, LiveTarget(g_currentSliderId, m_currentSlider),
                                                          &DravixFrame::FindSliderWindow, kAnyTime);
    if (!window)
        return;
    wxColour colour;
    // The row was filled with the caption, which includes the bound property's name.
    // TitleOfNameRow takes that part off, so it does not become part of the stored title.
    if (id == "SL_NAME")
        window->SetName(TitleOfNameRow(window, value.GetString()));
    else if (id == "SL_VIS")
        ShowToolPane(window, value.GetBool());
    else if (id == "SL_MINV")
        window->SetMin(value.GetDouble());
    else if (id == "SL_MAXV")
        window->SetMax(value.GetDouble());
    else if (id == "SL_PARAM_TYPE")
        window->SetProperty(static_cast<int>(value.GetLong()));
    else if (id == "SL_COLOR" && ReadColour(value, colour))
        window->SetColour(colour);
}

// --- table -----------------------------------------------------------------------------

void DravixFrame::ShowTableProperties(CTableWindow* window)
{
    if (!window || !m_objectGrid)
        return;
    g_currentTableId = m_currentTable = RecordId(window);
    BeginObjectPage(PAGE_NONE);
    if (GetCurrentWorld())
    {
        // The defaults stand when the record is gone: the table is shown as visible and not
        // interpolating.
        bool visible = true, interpolate = false;
        {
            dvLockedRecord<TTableRecord> r(window);
            if (r)
                visible = r->visible, interpolate = r->interpolate;
        }
        AppendProperty(new wxStringProperty(Tr("Name"), "TAB_NAME", window->GetCaption()), true);
        AppendProperty(new wxBoolProperty(Tr("Visible"), "TAB_VIS", visible), true);
        AppendProperty(new wxBoolProperty(Tr("Interpolate Values"), "TAB_INTER", interpolate), true);
    }
    EndObjectPage();
}

void DravixFrame::OnPropertyTableChange(wxPropertyGridEvent& event)
{
    // Table edits are refused while the world runs. When it is stopped, the snapshot and the
    // modified mark come before the window lookup, so they remain even if the table has since
    // closed.
    const auto [id, value, window, world] =
        BeginToolEdit(this, event, LiveTarget(g_currentTableId, m_currentTable), &DravixFrame::FindTableWindow,
                      kOnlyStopped | kMarkFirst);
    if (!window)
        return;
    if (id == "TAB_NAME")
        window->SetName(TitleOfNameRow(window, value.GetString()));
    else if (id == "TAB_VIS")
        ShowToolPane(window, value.GetBool());
    else if (id == "TAB_INTER")
        window->SetInterpolate(value.GetBool());
}

// --- switch ----------------------------------------------------------------------------

void DravixFrame::ShowSwitchProperties(CSwitchWindow* window)
{
    if (!window || !m_objectGrid)
        return;
    g_currentSwitchId = m_currentSwitch = RecordId(window);
    BeginObjectPage(PAGE_NONE);
    if (GetCurrentWorld())
    {
        bool visible = true;
        {
            dvLockedRecord<TSwitchRecord> r(window);
            visible = !r || r->visible;
        }
        AppendProperty(new wxStringProperty(Tr("Name"), "SW_NAME", window->GetCaption()), true);
        AppendProperty(new wxBoolProperty(Tr("Visible"), "SW_VIS", visible), true);
    }
    EndObjectPage();
}

void DravixFrame::OnPropertySwitchChange(wxPropertyGridEvent& event)
{
    // A switch can be edited during a run, because kOnlyStopped is not given, but it is marked
    // before the lookup as a table is.
    const auto [id, value, window, world] = BeginToolEdit(this, event, LiveTarget(g_currentSwitchId, m_currentSwitch),
                                                          &DravixFrame::FindSwitchWindow, kMarkFirst);
    if (!window)
        return;
    if (id == "SW_NAME")
        window->SetName(value.GetString());
    else if (id == "SW_VIS")
        ShowToolPane(window, value.GetBool());
}

// --- text window -----------------------------------------------------------------------

void DravixFrame::ShowTextWindowProperties(CTextWindow* window)
{
    dynamic_world* world = GetCurrentWorld();
    // The world is tested at the top because the selection is cleared through it; without a world
    // no page is begun, unlike the slider, table and switch pages, which then come out empty.
    if (!window || !m_objectGrid || !world)
        return;
    world->ClearSelection();
    g_currentTextWindowId = m_currentTextWindow = RecordId(window);
    BeginObjectPage(PAGE_NONE);
    bool visible = true;
    {
        dvLockedRecord<TTextRecord> r(window);
        visible = !r || r->visible;
    }
    // The control may be null, so the rows below fall back to white and a default wxFont.
    wxRichTextCtrl* text = window->GetTextCtrl();
    // The text page stays editable while the world runs: nothing in it is model state.
    AppendProperty(new wxStringProperty(Tr("Name"), "TEXTWIN_NAME", window->GetCaption()));
    AppendProperty(new wxBoolProperty(Tr("Visible"), "TEXTWIN_VIS", visible));
    AppendProperty(new wxPropertyCategory(Tr("Text Properties"), "TEXTWIN_PROP"));
    AppendProperty(new wxColourProperty(Tr("Colour"), "TEXTWIN_COLOR",
                                        text ? text->GetBackgroundColour() : *wxWHITE));
    AppendProperty(new wxFontProperty(Tr("Font"), "TEXTWIN_FONT", text ? text->GetFont() : wxFont()));
    EndObjectPage();
}

void DravixFrame::OnPropertyTextWindowChange(wxPropertyGridEvent& event)
{
    const auto [id, value, window, world] = BeginToolEdit(
        this, event, LiveTarget(g_currentTextWindowId, m_currentTextWindow), &DravixFrame::FindTextWindow, kAnyTime);
    if (!window)
        return;
    wxRichTextCtrl* text = window->GetTextCtrl();
    wxColour colour;
    if (id == "TEXTWIN_NAME")
    {
        window->SetName(value.GetString());
        // Only a rename sets this flag; the other text rows leave the panel as it is.
        m_panelRefreshPending = true;
    }
    else if (id == "TEXTWIN_VIS")
        ShowToolPane(window, value.GetBool());
    else if (id == "TEXTWIN_COLOR" && text && ReadColour(value, colour))
        text->SetBackgroundColour(colour);
    else if (id == "TEXTWIN_FONT" && text && value.GetType() == "wxFont")
    {
        // The variant's type is tested before the font is extracted, since the extraction is only
        // meaningful for a value that holds a wxFont. An invalid font is then dropped and the
        // control keeps its current one.
        wxFont font;
        font << value;
        if (font.IsOk())
            text->SetFont(font);
    }
    // The record keeps the appearance the model file saves.
    window->StoreAppearance();
    window->Refresh(true);
}

// --- input -----------------------------------------------------------------------------

void DravixFrame::ShowInputProperties(TInputValue* window)
{
    if (!window || !m_objectGrid)
        return;
    g_currentInputId = m_currentInput = RecordId(window);
    BeginObjectPage(PAGE_NONE);
    if (GetCurrentWorld())
    {
        bool visible = true;
        // The initial objectId of -1 also serves when the record is gone, so the parameter row
        // below is then left out.
        int sourceKind = 0, objectId = -1;
        {
            dvLockedRecord<TInputRecord> r(window);
            if (r)
                visible = r->visible, sourceKind = r->sourceKind, objectId = r->objectId;
        }
        AppendProperty(new wxStringProperty(Tr("Title"), "INPUT_NAME", window->GetCaption()), true);
        AppendProperty(new wxStringProperty(Tr("Name"), "INPUT_FIRST_NAME", window->GetFirstName()), true);
        AppendProperty(new wxBoolProperty(Tr("Visible"), "INPUT_VIS", visible), true);
        wxArrayString servers;
        servers.Add("VRPN");
        servers.Add("OSC");
        // The record counts sources from 1 and the list from 0: sourceKind 1 selects "VRPN" at
        // index 0, and 2 selects "OSC" at index 1. A sourceKind of 0 gives -1, which belongs to no
        // entry.
        AppendProperty(MakeEnum("Server Type", "INPUT_SERVER_TYPE", servers, sourceKind - 1), true);
        AppendProperty(new dvIntegerProperty(Tr("Sensor"), "INPUT_SENSOR", window->GetSensor()), true);
        AppendProperty(AddFloatProperty("Scale", "INPUT_SCALE", window->GetScale()), true);
        AppendProperty(AddFloatProperty("Offset", "INPUT_OFFSET", window->GetOffset()), true);
        // Parameter names are offered only for an input with a valid object id.
        if (objectId >= 0)
        {
            wxArrayString names;
            window->GetPropertyNames(names);
            AppendProperty(MakeEnum("Parameter Type", "INPUT_PARAM_TYPE", names, window->GetParamType()), true);
        }
    }
    EndObjectPage();
}

void DravixFrame::OnPropertyInputChange(wxPropertyGridEvent& event)
{
    // Both rules apply: the edit is refused during a run, and when stopped it is marked before the
    // window is looked up.
    const auto [id, value, window, world] =
        BeginToolEdit(this, event, LiveTarget(g_currentInputId, m_currentInput), &DravixFrame::FindInputWindow,
                      kOnlyStopped | kMarkFirst);
    if (!window)
        return;
    if (id == "INPUT_NAME")
    {
        window->SetName(TitleOfNameRow(window, value.GetString()));
        // The tree is not rebuilt here; the request is only recorded, and only for a change of
        // title.
        treeRebuildRequest = true;
    }
    else if (id == "INPUT_FIRST_NAME")
        window->SetFirstName(value.GetString());
    else if (id == "INPUT_VIS")
        ShowToolPane(window, value.GetBool());
    else if (id == "INPUT_SERVER_TYPE")
    {
        const long e = value.GetLong();
        int sourceKind = 0;
        {
            // The kind is copied out and the lock released before SetSensor is called. Without a
            // record it is 0, which differs from both choices.
            dvLockedRecord<TInputRecord> r(window);
            sourceKind = r ? r->sourceKind : 0;
        }
        // The list index plus one is compared with the stored kind, so picking the current server
        // does nothing. With sourceKind 1, choosing "OSC" gives e = 1; 1 differs from 2, so the
        // same sensor number is set again with the OSC flag true.
        if ((e == 0 || e == 1) && sourceKind != e + 1)
            window->SetSensor(window->GetSensor(), e == 1);
    }
    else if (id == "INPUT_SENSOR")
    {
        const long n = value.GetLong();
        // The input's own source: an OSC input is not held to the VRPN device's channels.
        const int count = window->GetSourceChannelCount();
        // With 8 channels, 0 to 7 are accepted and 8 logs a warning with the range "[0 to 7]". The
        // test is made on the long value, so the narrowing to int happens after it is known to
        // fit. A count of 0 refuses every number.
        if (n >= 0 && n < count)
            window->SetSensorChannel(static_cast<int>(n));
        else
            wxLogger(wxLOG_Warning, __FILE__, __LINE__, "DravixFrame::OnPropertyInputChange", wxLOG_COMPONENT)
                .Log("%s", wxString::Format(Tr("Invalid value : %d [0 to %d] "), static_cast<int>(n), count - 1));
    }
    else if (id == "INPUT_SCALE")
        window->SetScale(value.GetDouble());
    else if (id == "INPUT_OFFSET")
        window->SetOffset(value.GetDouble());
    else if (id == "INPUT_PARAM_TYPE")
        window->SetProperty(static_cast<int>(value.GetLong()));
    window->Refresh(false);
}

// --- script ----------------------------------------------------------------------------

void DravixFrame::ShowScriptProperties()
{
    // When the page cannot be begun nothing is appended and EndObjectPage is not called.
    if (!BeginObjectPage(PAGE_SCRIPT))
        return;
    if (dynamic_world* world = GetCurrentWorld())
    {
        // The script settings belong to the world itself and not to a window record, so this page
        // stores no target id.
        AppendProperty(new wxBoolProperty(Tr("Update before"), "SCRIPT_BEFORE", world->GetScriptBefore()), true);
        AppendProperty(new wxBoolProperty(Tr("Update after"), "SCRIPT_AFTER", world->GetScriptAfter()), true);
        AppendProperty(new wxBoolProperty(Tr("Strict"), "SCRIPT_STRICT", world->GetScriptStrict()), true);
    }
    EndObjectPage();
}

void DravixFrame::OnPropertyScriptChange(wxPropertyGridEvent& event)
{
    // With no window to find, the edit starts from BeginWorldRowEdit instead of BeginToolEdit, and
    // a null world is the sign of refusal.
    const auto [id, value, world] = BeginWorldRowEdit(this, event);
    if (!world)
        return;
    if (id == "SCRIPT_BEFORE")
        world->SetScriptBefore(value.GetBool());
    else if (id == "SCRIPT_AFTER")
        world->SetScriptAfter(value.GetBool());
    else if (id == "SCRIPT_STRICT")
        world->SetScriptStrict(value.GetBool());
    world->SetModified();
}
