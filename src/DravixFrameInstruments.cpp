// Main window: the instrument, input, measure and height-map commands, and the
// instrument windows' life. The world adds a window's record; the main window
// makes the window, docks it as a pane and shows its page.
#include "DravixFrame.h"
#include "dvFrameHelpers.h"

#include <wx/log.h>

#include "HeightMapDlg.h"
#include "GLCanvas/wx3DWindow.h"
#include "NoiseDialog.h"
#include "dvAppGlobals.h"
#include "dvDialogParts.h"
#include "dvPrompter.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvOscClient.h"
#include "utils/AnalogVrpn.h"
#include "utils/GraphWindow.h"
#include "utils/InputWindow.h"
#include "utils/InstrumentWindow.h"
#include "utils/SliderWindow.h"
#include "utils/TableWindow.h"
#include "utils/TextWindow.h"
#include "utils/switch_window.h"

namespace
{
// Input sources of the input commands.
constexpr int kSourceVrpn = 0;
constexpr int kSourceOsc = 1;
constexpr int kSourceGeneric = -1;

// Measure codes of the measure commands.
enum
{
    // These values go to AddMeterGraph unchanged, so they must agree with the codes the world
    // understands. They are not consecutive: 6 and 9 are not used here.
    MEASURE_POSITION = 0,
    MEASURE_VELOCITY = 1,
    MEASURE_ACCELERATION = 2,
    MEASURE_EULER = 3,
    MEASURE_QUATERNION = 4,
    MEASURE_ANGULAR_VELOCITY = 5,
    MEASURE_FORCE = 7,
    MEASURE_TORQUE = 8,
    MEASURE_GENERIC = 10
};

// The world's parameter choice through the prompter, over the main window.
class PromptChooser : public dynamic_world::ParameterChooser
{
public:
    // The parent is only borrowed. The handlers create the chooser on the stack and pass its
    // address, so it is valid just for the duration of their call.
    explicit PromptChooser(wxWindow* parent) : m_parent(parent) {}
    int Choose(const wxString& caption, const wxString& prompt, const wxArrayString& names) override
    {
        // The prompter takes the prompt before the caption, the reverse of this method's
        // parameters. Both are strings, so a mix-up would compile unnoticed.
        return GetPrompter().SingleChoice(prompt, caption, names, 0, m_parent);
    }

private:
    wxWindow* m_parent;
};

// The stopped world, when the selected constraint is one an instrument may drive.
dynamic_world* ConstraintInstrumentWorld(DravixFrame* frame)
{
    dynamic_world* world = StoppedWorld(frame);
    // A missing world and an unsuitable constraint both give null, so the handlers need one test
    // and then do nothing.
    return world && world->CanControlSelectedConstraint() ? world : nullptr;
}

// The page of a window an instrument command made (none when the user cancelled).
template <class W> bool ShowNewInstrument(DravixFrame* frame, TInstrumentWindow* made, void (DravixFrame::*show)(W*))
{
    // The cast gives null for a null window as well as for one of another class, so the page is
    // shown only for a window of the type it expects. W is deduced from the page method passed in.
    auto* w = dynamic_cast<W*>(made);
    if (w)
        (frame->*show)(w);
    return w != nullptr;
}

} // namespace

// A null record is accepted so that callers can pass the result of the world's Add calls directly.
// Null comes back when there is no record, no world or no window, and the tree is rebuilt only
// when a window was made.
TInstrumentWindow* DravixFrame::MakeInstrumentWindow(TInstrumentRecord* record)
{
    dynamic_world* world = GetCurrentWorld();
    if (!record || !world)
        return nullptr;
    TInstrumentWindow* window = CreateInstrumentWindow(this, &m_manager, world, record, GetNewWindowPosition());
    if (window)
        RebuildModelTree(true);
    return window;
}

void DravixFrame::OnAddTable(wxCommandEvent&)
{
    PromptChooser chooser(this);
    // The result is ignored on purpose: a cancelled parameter choice ends quietly, without an
    // error message.
    if (dynamic_world* world = ConstraintInstrumentWorld(this))
        ShowNewInstrument(this, MakeInstrumentWindow(world->AddTableWindow(&chooser)),
                          &DravixFrame::ShowTableProperties);
}

void DravixFrame::OnAddSlider(wxCommandEvent&)
{
    PromptChooser chooser(this);
    if (dynamic_world* world = ConstraintInstrumentWorld(this))
        ShowNewInstrument(this, MakeInstrumentWindow(world->AddSliderWindow(&chooser)),
                          &DravixFrame::ShowSliderProperties);
}

void DravixFrame::OnAddSwitch(wxCommandEvent&)
{
    // No chooser is passed here, unlike for the table and the slider.
    if (dynamic_world* world = ConstraintInstrumentWorld(this))
        ShowNewInstrument(this, MakeInstrumentWindow(world->AddSwitchWindow()), &DravixFrame::ShowSwitchProperties);
}

void DravixFrame::OnAddText(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    // A text window needs no selected constraint and asks no question, so a missing window counts
    // as a failure and is logged. Without a stopped world nothing is reported.
    if (world && !ShowNewInstrument(this, MakeInstrumentWindow(world->AddTextWindow()),
                                    &DravixFrame::ShowTextWindowProperties))
        wxLogError("%s", wxGetTranslation("Error adding text window"));
}

// The three input commands differ only in the source code they pass. A stopped world is enough;
// the selected constraint is not tested here.
void DravixFrame::AddInput(int source)
{
    PromptChooser chooser(this);
    if (dynamic_world* world = StoppedWorld(this))
        ShowNewInstrument(this, MakeInstrumentWindow(world->AddInputWindow(source, &chooser)),
                          &DravixFrame::ShowInputProperties);
}

void DravixFrame::OnAddOscInput(wxCommandEvent&) { AddInput(kSourceOsc); }
void DravixFrame::OnAddVrpnInput(wxCommandEvent&) { AddInput(kSourceVrpn); }
void DravixFrame::OnAddGenericInput(wxCommandEvent&) { AddInput(kSourceGeneric); }

bool DravixFrame::AddMeasure(int code)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return false;
    // The cast also turns a null window into null, so one test covers a missing record and a
    // failed creation. Every such case is logged, unlike in the table, slider and input commands.
    auto* w = dynamic_cast<TGraphWindow*>(MakeInstrumentWindow(world->AddMeterGraph(code)));
    if (!w)
    {
        wxLogError("%s", wxGetTranslation("Unable to create a graph window !"));
        return false;
    }
    ShowGraphProperties(w);
    return true;
}

void DravixFrame::OnMeasurePosition(wxCommandEvent&) { AddMeasure(MEASURE_POSITION); }
void DravixFrame::OnMeasureVelocity(wxCommandEvent&) { AddMeasure(MEASURE_VELOCITY); }
void DravixFrame::OnMeasureAcceleration(wxCommandEvent&) { AddMeasure(MEASURE_ACCELERATION); }
void DravixFrame::OnMeasureEulerAngle(wxCommandEvent&) { AddMeasure(MEASURE_EULER); }
void DravixFrame::OnMeasureQuaternionAngle(wxCommandEvent&) { AddMeasure(MEASURE_QUATERNION); }
void DravixFrame::OnMeasureAngularVelocity(wxCommandEvent&) { AddMeasure(MEASURE_ANGULAR_VELOCITY); }
void DravixFrame::OnMeasureForce(wxCommandEvent&) { AddMeasure(MEASURE_FORCE); }
void DravixFrame::OnMeasureTorque(wxCommandEvent&) { AddMeasure(MEASURE_TORQUE); }
void DravixFrame::OnMeasureGeneric(wxCommandEvent&) { AddMeasure(MEASURE_GENERIC); }

bool DravixFrame::LoadHeightMapFile(const wxString& file, int width, int height, bool invert, double scaleXY,
                                    double scaleH)
{
    // The world is looked up again here although the dialog commands tested it before opening,
    // because a modal dialog ran in between.
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return false;
    if (world->LoadHeightMap(file, width, height, invert, scaleXY, scaleH))
        return true;
    wxLogError("%s", wxGetTranslation("Error loading HeightMap"));
    return false;
}

void DravixFrame::OnAddHeightMap(wxCommandEvent&)
{
    if (!StoppedWorld(this))
        return;
    wxString file;
    int width = 0, height = 0;
    bool invert = false;
    double scaleXY = 1.0, scaleH = 1.0;
    {
        // The block ends the dialog's life before the map is loaded; only the values copied into
        // the locals go on.
        HeightMapDlg dialog(this);
        if (dialog.ShowModal() != wxID_OK)
            return;
        // Rejected parameters end the command with the current map untouched.
        if (!dialog.GetMapParameters(file, width, height, invert, scaleXY, scaleH))
            return;
    }
    LoadHeightMapFile(file, width, height, invert, scaleXY, scaleH);
}

void DravixFrame::OnAddPerlinMap(wxCommandEvent&)
{
    if (!StoppedWorld(this))
        return;
    wxString file;
    int width = 0, height = 0;
    {
        NoiseDialog dialog(this);
        if (dialog.ShowModal() != wxID_OK)
            return;
        // Nothing is returned to test here; a file name that is still empty afterwards is the sign
        // that there is no image.
        dialog.GetMapFile(file, width, height);
    }
    // Loading replaces the current map: without a written image keep the one we have.
    if (file.empty())
        return;
    // The noise dialog supplies just the file and its size, so the image is used without inversion
    // and with the fixed map scales.
    LoadHeightMapFile(file, width, height, false, kMapScaleXY, kMapScaleH);
}

// Brings the windows back in line with the world's records after an edit such as undo or delete
// has changed them.
void DravixFrame::SyncInstrumentWindows()
{
    dynamic_world* world = GetCurrentWorld();
    if (!world)
        return;
    const int gone = DestroyOrphanInstrumentWindows(&m_manager, world);
    const int made = CreateMissingInstrumentWindows(this, &m_manager, world);
    // One layout update serves both steps: 1 window destroyed and 2 created give 3 and a single
    // Update, while 0 and 0 skip it. The numbering runs in either case.
    if (gone + made > 0)
        m_manager.Update();
    NumberInstrumentWindows(&m_manager);
}

void DravixFrame::CloseInstrumentWindows()
{
    // With null in place of a world no window has a record to belong to, so the orphan cleanup
    // serves to close them. The layout is updated only if something was destroyed.
    if (DestroyOrphanInstrumentWindows(&m_manager, nullptr) > 0)
        m_manager.Update();
}

void DravixFrame::RefreshInstrumentPanes() { RefreshInstrumentWindows(&m_manager); }

bool DravixFrame::HasInstrumentPanes() { return HasInstrumentWindows(&m_manager); }

void DravixFrame::CloseLiveInputClients()
{
    CloseKinematicsOsc();
    CloseAnalogOsc();
    CloseAnalogVrpn();
}

// The folder is set on the canvas class, so no canvas object is needed for the call.
void DravixFrame::SetViewTextureFolder() { my3DCanvas::SetTextureFolder(GetSharedTextureFolder()); }
