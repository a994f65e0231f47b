// Main window: run and frame-navigation commands, the refresh timer and the idle
// handler.
#include "DravixFrame.h"
#include "dvFrameHelpers.h"

#include "MyStatusBar.h"
#include "dvAppSettings.h"
#include "dvPictures.h"
#include "dvPrompter.h"
#include "dyna_system/dyna_world.h"
#include "GLCanvas/dvSimCanvas.h"
#include "math/num_text.h"
#include "math/steady_clock.h"
#include "math/value_helpers.h"
#include "objects/dvOscClient.h"
#include "utils/AnalogVrpn.h"

#include <wx/slider.h>
#include <wx/textctrl.h>

#include <cmath>
#include <locale>

namespace
{
// The longest the tools' states may lag a change the command rules' inputs miss.
constexpr double kCommandRecheckMs = 1000;
}
#include <sstream>

namespace
{
// A frame step or a reset of the open world, taken only while it stands; the run
// state is shown again either way.
template <class Step, class... Args>
void StepStoppedWorld(DravixFrame& frame, Step step, Args... args)
{
    if (dynamic_world* world = frame.GetCurrentWorld())
        if (!world->IsRunning())
            (world->*step)(args...);
    frame.runStateNotice = true;
}
} // namespace

void DravixFrame::SetStartStopPictures(bool running, bool allBars)
{
    const wxBitmap picture = MakeToolPicture(running ? ToolPicture::Running : ToolPicture::Play);
    wxAuiToolBar* bars[] = {m_tbPlay, m_tbNavigation, m_tbNavigationFull};
    for (wxAuiToolBar* bar : bars)
    {
        if (!bar)
            continue;
        bar->SetToolBitmap(ID_START_STOP, picture);
        if (bar != m_tbPlay)
            bar->Refresh();
        if (!allBars)
            break;
    }
    if (m_tbPlay)
        m_tbPlay->Refresh();
}

void DravixFrame::OnStartStop(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world)
        return;
    if (world->IsRunning())
    {
        SetStartStopPictures(false, true);
        world->Stop();
        m_shownRunState = false;
    }
    else
    {
        SetStartStopPictures(true, true);
        SaveScriptIfModified();
        world->Start();
        m_shownRunState = true;
    }
    runStateNotice = true;
}

void DravixFrame::OnNextFrame(wxCommandEvent&)
{
    if (dynamic_world* world = GetCurrentWorld())
    {
        if (!world->IsRunning())
        {
            SaveScriptIfModified();
            world->NextFrame();
        }
    }
    runStateNotice = true;
}

void DravixFrame::OnPreviousFrame(wxCommandEvent&) { StepStoppedWorld(*this, &dynamic_world::PreviousFrame); }
void DravixFrame::OnFirstFrame(wxCommandEvent&) { StepStoppedWorld(*this, &dynamic_world::FirstFrame); }
void DravixFrame::OnLastFrame(wxCommandEvent&) { StepStoppedWorld(*this, &dynamic_world::LastFrame); }
void DravixFrame::OnReset(wxCommandEvent&) { StepStoppedWorld(*this, &dynamic_world::Reset, true); }

// A typed time: the number as shown (with '.'), a ',' accepted as well, and the
// " s" of the time display allowed after it.
bool DravixFrame::ReadTypedTime(const wxString& text, double* seconds) const
{
    wxString t = text;
    t.Trim(true).Trim(false);
    if (t.EndsWith("s"))
    {
        t.RemoveLast();
        t.Trim(true);
    }
    NormalizeDecimalSeparator(t);
    if (t.empty())
        return false;
    const double value = StringToDouble(t, std::nan(""));
    if (std::isnan(value))
        return false;
    *seconds = value;
    return true;
}

void DravixFrame::OnGotoTime(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world)
        return;
    const double end = world->GetEndTimeMs() / 1000.0;
    // Shown as "%g" writes it (4.89, not 4.890000000000001), in the same '.' notation
    // it is read in whatever the locale: a stream's default is six significant digits.
    std::ostringstream proposed;
    proposed.imbue(std::locale::classic());
    proposed << end + 1;
    const wxString answer = GetPrompter().GetTextFromUser(_("Enter time (s)"), _("Goto Time"),
                                                          wxString(proposed.str()), nullptr, true);
    double t = 0;
    if (answer.empty() || !ReadTypedTime(answer, &t) || t <= 0)
        return;
    world->GotoTime(t);
    if (t > end)
    {
        SaveScriptIfModified();
        SetStartStopPictures(true, false);
        m_shownRunState = true;
    }
}

void DravixFrame::OnTimeEntry(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return;
    const double end = world->GetEndTimeMs() / 1000.0;
    double t = 0;
    if (m_fullTimeText && ReadTypedTime(m_fullTimeText->GetValue(), &t) && t >= 0)
    {
        world->GotoTime(t);
        if (t > end)
        {
            SaveScriptIfModified();
            SetStartStopPictures(true, false);
            m_shownRunState = true;
        }
    }
    if (CSimCanvas* view = GetCurrentCanvas())
        view->SetFocus();
}

void DravixFrame::OnFrameSlider(wxScrollEvent& event)
{
    const int position = event.GetPosition();
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return;
    world->GotoFrame(position);
    if (m_fullTimeText)
        m_fullTimeText->ChangeValue(FormatDuration(world->GetTimeMs() / 1000.0));
}

void DravixFrame::SetSpeedFromSlider(wxSlider* self, wxSlider* other)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || !self)
        return;
    const int p = self->GetValue();
    const double half = (self->GetMax() - self->GetMin() + 1) / 2.0;
    const double speed = p / half;
    // The speed text is shown, not stored: the C notation keeps it like the others.
    const wxString text = wxString::FromCDouble(speed, 2) + "x ";
    if (m_speedText)
        m_speedText->ChangeValue(text);
    world->SetReplaySpeed(speed);
    if (m_fullSpeedSlider)
        m_fullSpeedSlider->SetToolTip(_("Playback ") + text);
    if (other)
        other->SetValue(p);
}

void DravixFrame::OnSpeedSlider(wxScrollEvent&)
{
    SetSpeedFromSlider(m_speedSlider, m_fullSpeedSlider);
}

void DravixFrame::OnFullScreenSpeedSlider(wxScrollEvent&)
{
    SetSpeedFromSlider(m_fullSpeedSlider, m_speedSlider);
}

void DravixFrame::OnRefreshTimer(wxTimerEvent&)
{
    DrainMessages(false);
    dynamic_world* world = GetCurrentWorld();
    if (!world)
    {
        m_statusBar->ShowLamp(false);
        if (!IsTickDue(nullptr, TickState()))
            ParkRefresh(nullptr);
        m_shownTick = TickState();
        return;
    }
    // The clock and the frame counters are atomic: shown at every tick, whatever a
    // tick of the model costs. The views and the instruments read the model under
    // its lock, which a display pass waits for only briefly (DataDisplayLock).
    const bool running = world->IsRunning();
    TickState now;
    if (!running)
    {
        // A stopped world's inputs are polled (a changed value marks the display) and
        // each view paints only a changed picture. What else the tick shows changes
        // only with the frame, a display change (an edit, a script, a load, an input's
        // value) or the user's input: a tick that finds none of them does nothing.
        world->RefreshViews();
        now = ReadTickState(world);
        if (!IsTickDue(world, now))
        {
            ParkRefresh(world);
            return;
        }
        m_shownTick = now;
    }
    else
    {
        now = ReadTickState(world);
        m_shownTick = TickState();
    }
    // What is shown is what was compared: a step ending after a Stop moves them.
    const double count = now.count;
    const double current = now.current;
    const double t = now.timeMs;
    ++m_workingTicks;
    // Each control is set only when its value changes: setting an unchanged one
    // still redraws it, at every tick of an idle window.
    auto showText = [](wxTextCtrl* control, const wxString& value) {
        if (control && control->GetValue() != value)
            control->ChangeValue(value);
    };
    {
        const wxString text = FormatDuration(t / 1000.0);
        showText(m_timeText, text);
        // The notice is kept for a tick that shows the time.
        const bool entryRequest = runStateNotice.exchange(false);
        if (running || entryRequest)
            showText(m_fullTimeText, text);
        for (wxSlider* slider : {m_timeFrameSlider, m_fullFrameSlider})
            ShowFrameSlider(slider, count, current);
    }
    auto showState = [this](const wxString& state) {
        if (GetStatusBar() && GetStatusBar()->GetStatusText(1) != state)
            SetStatusText(state, 1);
    };
    if (!running)
    {
        m_statusBar->SetLampGreen();
        showState(_("Ready"));
    }
    else if (world->IsReplaying())
    {
        showState(_("Playing"));
        m_statusBar->SetLampGreen();
    }
    else
    {
        showState(_("Calculating..."));
        m_statusBar->SetLampRed();
    }
    if (running && !HasInstrumentPanes())
    {
        // The views only ask for a paint (which takes the lock itself): a tick that
        // holds the data lock is not waited for.
        world->RefreshViews();
    }
    else
    {
        // The instruments read their records under the lock, held once for all. Left
        // out when a tick keeps it (or lent it to its script): the screen keeps its
        // last picture and a later tick of this timer paints again.
        DataDisplayLock data(&world->GetDataMutex());
        if (data.Skipped())
            m_shownTick = TickState();
        else
        {
            if (running)
                world->RefreshViews();
            RefreshInstrumentPanes();
        }
    }
    if (m_shownRunState != world->IsRunning())
    {
        m_shownRunState = world->IsRunning();
        SetStartStopPictures(m_shownRunState, true);
    }
    // An object's page built before a run began (or during one) is shown again with
    // its rows locked (or free), so that no typed value is shown and then dropped.
    if (IsSelectionPage(m_objectPage) && IsModelStateLocked() != m_objectPageLocked)
    {
        m_objectPageLocked = IsModelStateLocked();
        if (m_objectPage == PAGE_SELECTION)
            ShowSelectionProperties();
        else
            RefreshPropertyPanel();
    }
}

DravixFrame::TickState DravixFrame::ReadTickState(dynamic_world* world)
{
    TickState now;
    if (!world)
        return now;
    ReadFrameInputs(world, now);
    now.timeMs = world->GetTimeMs();
    return now;
}

void DravixFrame::ReadFrameInputs(dynamic_world* world, FrameInputs& in)
{
    if (world)
    {
        in.world = world;
        in.replaying = world->IsReplaying();
        in.count = world->GetFrameCount();
        in.current = world->GetCurrentFrame();
        in.display = world->GetDisplayGeneration();
    }
    in.input = CSimCanvas::GetInputGeneration();
    in.panes = m_manager.GetAllPanes().GetCount();
}

bool DravixFrame::IsTickDue(dynamic_world* world, const TickState& now)
{
    if (!(now == m_shownTick))
        return true;
    if (!world)
        return false;
    const bool pageLockDue = IsSelectionPage(m_objectPage) && IsModelStateLocked() != m_objectPageLocked;
    return world->IsRunning() || m_shownRunState || runStateNotice.load() || pageLockDue;
}

bool DravixFrame::NeedsTicksAtRest(dynamic_world* world)
{
    // The analog clients are serviced and the input windows read at each tick of a
    // stopped world; a view may owe a picture or turn its sky by the clock.
    if (IsAnalogVrpnOpen() || IsAnalogOscRunning())
        return true;
    return world && (world->CountInputWindows() > 0 || world->ViewsWantRefresh());
}

void DravixFrame::ParkRefresh(dynamic_world* world)
{
    // Every other change comes with an event, or from a step of the simulation thread,
    // which is not under way once the world stopped and its last tick ended: the
    // idle time after that event wakes the timer (WakeParkedRefresh), so the screen
    // still follows within a tick while a window at rest wakes for nothing.
    if (NeedsTicksAtRest(world) || (world && !world->WaitForTickFor(0)))
        return;
    // A step that ended after this tick read the state (a Stop during a long step)
    // changed what is shown with no event to follow it: the next tick shows it.
    if (world && !(ReadTickState(world) == m_shownTick))
        return;
    m_parkedInterval = m_timer.GetInterval();
    m_timer.Stop();
    m_refreshParked = true;
    ++m_refreshParks;
}

void DravixFrame::WakeParkedRefresh()
{
    if (!m_refreshParked)
        return;
    // Started again by one of its other users (the display rate).
    if (m_timer.IsRunning())
    {
        m_refreshParked = false;
        return;
    }
    dynamic_world* world = GetCurrentWorld();
    if (!IsTickDue(world, ReadTickState(world)) && !NeedsTicksAtRest(world))
        return;
    m_refreshParked = false;
    m_timer.Start(m_parkedInterval, wxTIMER_CONTINUOUS);
}

bool DravixFrame::SendIdleEvents(wxIdleEvent& event)
{
    const bool more = wxFrame::SendIdleEvents(event);
    if (!IsBeingDeleted())
        WakeParkedRefresh();
    return more;
}

bool DravixFrame::ShowFrameSlider(wxSlider* slider, double count, double current)
{
    if (!slider)
        return false;
    // Its positions are the frames, 0 to count - 1. The toolkit holds no empty range:
    // 0 to 0 reads back as 0 to 1, which looks the same. Taken for a change, it was set
    // again at every tick of a model at time 0.
    const int max = count > 1.0 ? static_cast<int>(count) - 1 : 0;
    const bool rangeHeld = slider->GetMin() == 0 && (slider->GetMax() == max || (max == 0 && slider->GetMax() == 1));
    const bool valueHeld = slider->GetValue() == static_cast<int>(current);
    if (!rangeHeld)
        slider->SetRange(0, max);
    if (!valueHeld)
        slider->SetValue(static_cast<int>(current));
    return !rangeHeld || !valueHeld;
}

void DravixFrame::RelayoutTimeToolBar()
{
    // Hidden (full screen), the bar keeps its width for when it comes back: a resize
    // of a hidden bar still repaints the window around it.
    if (!m_tbTime || !m_tbTime->IsShown())
        return;
    auto gap = [this] {
        const wxRect r = m_tbTime->GetRect();
        return GetClientSize().x - (r.x + r.width);
    };
    if (gap() != 0)
        layoutRequest = true;
    if (!m_timeFrameSlider || !layoutRequest.exchange(false))
        return;
    const int d = gap();
    if (d == 0)
        return;
    const wxSize barSize = m_tbTime->GetSize();
    const wxSize sliderSize = m_timeFrameSlider->GetSize();
    const int newSliderWidth = sliderSize.x + d;
    if (newSliderWidth <= 0)
        return;
    m_timeFrameSlider->SetSize(wxSize(newSliderWidth, sliderSize.y));
    if (wxAuiToolBarItem* item = m_tbTime->FindTool(ID_FRAME_SLIDER))
        item->SetMinSize(wxSize(newSliderWidth, sliderSize.y));
    m_tbTime->SetSize(wxSize(barSize.x + d, barSize.y));
    m_tbTime->Refresh();
}

void DravixFrame::GateCommandUpdates()
{
    CommandInputs now;
    dynamic_world* world = GetCurrentWorld();
    ReadFrameInputs(world, now);
    if (world)
    {
        now.running = world->IsRunning();
        now.modified = world->IsModified();
        now.clipboard = world->HasClipboard();
        now.undo = world->GetUndoCount();
    }
    now.focus = FindFocus();
    const double ms = GetTimeMicroseconds() / 1000.0;
    const bool due = !(now == m_commandInputs) || ms - m_commandUpdateMs >= kCommandRecheckMs;
    // -1: no window is updated from idle time; 0: each one at every idle time.
    wxUpdateUIEvent::SetUpdateInterval(due ? 0 : -1);
    if (!due)
        return;
    m_commandInputs = now;
    m_commandUpdateMs = ms;
    ++m_commandUpdates;
}

void DravixFrame::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    // After this handler's own work, which may change what the rules read; the tools
    // take their states after the main window's idle handling.
    struct GateAtEnd
    {
        DravixFrame* frame;
        ~GateAtEnd() { frame->GateCommandUpdates(); }
    } gate{this};
    if (s_closeAllPagesRequest.exchange(false))
    {
        DeleteAllMainPages();
        return;
    }
    DrainMessages(false);
    dynamic_world* world = GetCurrentWorld();

    RelayoutTimeToolBar();

    // The pages and the tree read the model and the instrument records, which a
    // tick may have lent to its script: their requests then wait for a later pass.
    if (world && world->GetDataMutex().IsLent())
        return;
    if (propertyPageRequest.exchange(false))
        UpdatePropertyPanel();
    if (treeRebuildRequest.exchange(false))
        RebuildModelTree(false);
    if (m_pageAndTreeRequest)
    {
        m_pageAndTreeRequest = false;
        RefreshPropertyPanel();
        // A model opened before this first idle time has filled the tree already.
        if (m_startTreeRequest)
            RebuildModelTree(true);
    }
    if (m_panelRefreshPending)
    {
        m_panelRefreshPending = false;
        RefreshPropertyPanel();
        RebuildModelTree(true);
    }
    if (simulationPageRequest.exchange(false))
        ShowSimulationParameters();
    if (refreshRequest.exchange(false) && world)
        m_pageRefreshOwed = true;
    if (m_pageRefreshOwed && m_pageAfterFirstPicture)
    {
        // The picture first: a large model's page takes a while (it names every
        // frame as a camera target). A view that cannot paint does not hold it.
        const CSimCanvas* view = GetCurrentCanvas();
        if (!view || view->GetPaintCount() > 0 || !view->IsGLReady() || !view->IsShownOnScreen())
            m_pageAfterFirstPicture = false;
    }
    if (m_pageRefreshOwed && world && !m_pageAfterFirstPicture)
    {
        // Every step of a run asks for this. The workspace page shows nothing a step
        // changes, and rebuilding its grid at each tick kept the window from answering
        // for a tenth of a second: it is shown again once the run is over.
        const bool workspaceShown = m_objectPage == PAGE_WORKSPACE && world->GetSelectionCount(false) != 1 &&
                                    GetSelectedTreeItemCount() == 0;
        if (!world->IsRunning() || !workspaceShown)
        {
            m_pageRefreshOwed = false;
            RefreshPropertyPanel();
        }
    }

    if (world)
    {
        // Taken out under the world's data mutex; shown afterwards, so the worker
        // never waits on the text control.
        wxArrayString lines;
        if (world->HasMessages())
        {
            // Left for a later pass while a tick lent the data to its script. Not
            // taken at all when nothing waits: a run's tick holds it for long.
            DataDisplayLock data(&world->GetDataMutex());
            if (!data.Skipped())
                world->TakeMessages(lines);
        }
        if (!lines.empty())
            ShowMessages(lines);

        if (world->IsModified() != m_shownModified)
        {
            m_shownModified = world->IsModified();
            UpdatePageTitles();
            UpdateTitle();
        }

        if (!world->IsRunning())
        {
            const double now = GetTimeMicroseconds() / 1000.0;
            const int period = GetAppSettings().autosaveMs;
            if (period > 10000 && now - m_lastAutosaveMs > period)
            {
                m_lastAutosaveMs = now;
                if (world->IsModified())
                {
                    world->SetLayouts(m_manager.SavePerspective(), SaveMainBookLayout());
                    world->AutoSave();
                }
            }
        }
    }

    if (m_recoveryRequest)
    {
        m_recoveryRequest = false;
        RecoverLastSession();
    }
}

void DravixFrame::OnNotebookDragDone(wxAuiNotebookEvent& event)
{
    layoutRequest = true;
    event.Skip();
}
