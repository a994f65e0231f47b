// Main window: menu bar, status bar, tool bars, navigation bars and panes.
#include "DravixFrame.h"
#include "dvNumberProperty.h"

#include "MyStatusBar.h"
#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dvFloatingFrames.h"
#include "dvMainNotebook.h"
#include "dvPictures.h"

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/settings.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/log.h>
#include <wx/propgrid/propgrid.h>
#include <wx/textctrl.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <iostream>
#include <unistd.h>

namespace {

// The property pages' grid: a text that is no number at all ("nan", "abc") is
// refused like every other refused value, named with its row in the log, and
// the row shows the model's value again. The toolkit's own answer (a message box,
// a marked cell, staying in the row) is turned off: it would block a test and
// say less.
class ObjectGrid : public wxPropertyGrid
{
public:
    ObjectGrid(wxWindow* parent, wxWindowID id)
        : wxPropertyGrid(parent, id, wxDefaultPosition, wxDefaultSize, wxPG_DEFAULT_STYLE, "wxPropertyGrid")
    {
    }

protected:
    // The grid calls this when a typed value fails validation, before anything is committed, so
    // the property still holds the old value. That is why GetValueAsString() can serve both the
    // message and the restored text below. The return value tells the grid whether the user may
    // leave the row.
    bool DoOnValidationFailure(wxPGProperty* property, wxVariant& invalidValue) override
    {
        // A row whose editor has no text control gives null here; the refused variant then
        // supplies the text for the message.
        wxTextCtrl* editor = GetEditorTextCtrl();
        wxString typed = editor ? editor->GetValue() : invalidValue.MakeString();
        if (typed.empty())
            typed = _("(empty)");
        // A row that gives its own rule (text that is no number) is refused with it.
        wxString rule = GetValidationInfo().GetFailureMessage();
        if (rule.empty())
            rule = _("must be a finite number");
        const wxString text = RefusalText(property ? property->GetLabel() : wxString(), typed, rule,
                                          property ? property->GetValueAsString() : wxString());
        // While the grid's pane is docked, its top-level parent is the main window. In a floating
        // pane it is the floating frame, the cast gives null, and the refusal goes to the log
        // directly.
        if (auto* frame = dynamic_cast<DravixFrame*>(wxGetTopLevelParent(this)))
            frame->ReportRefusal(text);
        else
            wxLogError("%s", text);
        // ChangeValue() sends no text event, unlike SetValue(), so the grid does not take the
        // restored text for a new edit.
        if (editor && property)
            editor->ChangeValue(property->GetValueAsString());
        // With no behaviour flag set, the base class neither beeps, marks the cell nor shows a
        // message, and it returns true, so the selection can move on. The flags must be cleared
        // before the base call, which reads them.
        GetValidationInfo().SetFailureBehavior(0);
        return wxPropertyGrid::DoOnValidationFailure(property, invalidValue);
    }
};

// Shared by the model, message and workspace books: tabs can be split and reordered inside their
// book. The main book's style below starts from this one, so a flag added here reaches it too.
constexpr long kSideBookStyle = wxAUI_NB_TOP | wxAUI_NB_TAB_SPLIT | wxAUI_NB_TAB_MOVE |
                                wxAUI_NB_SCROLL_BUTTONS | wxAUI_NB_MIDDLE_CLICK_CLOSE |
                                wxBORDER_NONE;
// Beyond the side books' flags, a tab here can be dragged into another tab control, the open pages
// can be listed from a button, and the active tab carries a close button.
constexpr long kMainBookStyle = kSideBookStyle | wxAUI_NB_TAB_EXTERNAL_MOVE |
                                wxAUI_NB_WINDOWLIST_BUTTON | wxAUI_NB_CLOSE_ON_ACTIVE_TAB;

// Wide enough for the grids' labels and values; the view keeps most of the width.
constexpr int kWorkspacePaneWidth = 320;
// The user cannot drag the pane narrower than this. Like the two best widths, it passes through
// FromDIP() in CreatePanes, so it is in device-independent pixels, not screen pixels.
constexpr int kWorkspacePaneMinWidth = 200;
// The tree's own best size would take as much as the grids: the view keeps the rest.
constexpr int kModelPaneWidth = 200;

// Label and help are lookup keys for the message catalogue, translated when the menu is built. A
// label is looked up whole, with its tab and key name, so a translation must keep the "\tF12" part
// or the item loses its key. A null help gives an empty status text. The item is returned so that
// AddRoutedKey can attach a key to it.
wxMenuItem* AddItem(wxMenu* menu, int id, const char* label, const char* help,
                    wxItemKind kind = wxITEM_NORMAL)
{
    return menu->Append(id, wxGetTranslation(label), help ? wxGetTranslation(help) : wxString(), kind);
}

// The parent owns the new bar. The caller adds tools and controls, then calls Realize(), then
// hands the bar to m_manager as a pane; a bar left out of the last step is never docked or
// floated.
wxAuiToolBar* NewToolBar(wxWindow* parent)
{
    wxAuiToolBar* bar = new wxAuiToolBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                         wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_OVERFLOW);
    // Its tools take their state from the command rules at idle time (the main
    // window updates only the windows that ask for it).
    bar->SetExtraStyle(bar->GetExtraStyle() | wxWS_EX_PROCESS_UI_UPDATES);
    return bar;
}

// Tools carry the same ids as the menu items, so one handler and one update rule can serve both. A
// null help means an empty tooltip.
void AddTool(wxAuiToolBar* bar, int id, const char* label, const char* help, ToolPicture picture,
             wxItemKind kind = wxITEM_NORMAL)
{
    const wxString shortHelp = help ? wxGetTranslation(help) : wxString();
    bar->AddTool(id, wxGetTranslation(label), MakeToolPicture(picture), shortHelp, kind);
}

// The range comes before the start value here, while the wxSlider constructor takes the value
// first; keep that in mind when changing either call. The slider must be a child of the bar to be
// added as its control, and the bar destroys it, so the returned pointer is only borrowed.
wxSlider* AddSlider(wxAuiToolBar* bar, int id, int min, int max, int value, const wxSize& size,
                    long style, const wxString& tip)
{
    wxSlider* slider = new wxSlider(bar, id, value, min, max, wxDefaultPosition, size, style,
                                    wxDefaultValidator, "slider");
    slider->SetToolTip(tip);
    bar->AddControl(slider, wxString());
    return slider;
}

// The height of -1 lets the toolkit choose its default for a text field; only the width is fixed
// by the caller. As with AddSlider, the bar owns the control.
wxTextCtrl* AddText(wxAuiToolBar* bar, int id, const wxString& value, int width, long style,
                    const wxString& tip, const wxString& label)
{
    wxTextCtrl* text = new wxTextCtrl(bar, id, value, wxDefaultPosition, wxSize(width, -1), style,
                                      wxDefaultValidator, "text");
    text->SetToolTip(tip);
    bar->AddControl(text, label);
    return text;
}

// The id decides the class, so ID_MAIN_BOOK must go to the main book alone. The size of 300 by 400
// is just a start, since the pane manager sizes the book once it is a pane.
wxAuiNotebook* NewBook(wxWindow* parent, int id, long style, bool simpleArt, const wxPoint& at)
{
    // The main notebook also saves and restores the layout of its tab areas.
    wxAuiNotebook* book = id == ID_MAIN_BOOK
                              ? new dvMainNotebook(parent, id, at, wxSize(300, 400), style)
                              : new wxAuiNotebook(parent, id, at, wxSize(300, 400), style);
    // The book takes ownership of the art object and deletes it, so one object cannot be shared
    // between books.
    if (simpleArt)
        book->SetArtProvider(new wxAuiSimpleTabArt);
    return book;
}

} // namespace

// Keys come from two places: the part of a label after its tab, which the toolkit binds itself,
// and AddRoutedKey, which only fills m_routedMenuKeys for the key router. The order matters: the
// routed list is cleared before the first AddRoutedKey, and BuildKeyCommands runs after the last
// menu is appended.
void DravixFrame::BuildMenuBar()
{
    m_recentMenu = new wxMenu;
    // The slots have consecutive ids, so the third one is kRecentFileFirstId + 2 and a handler can
    // get the index back by subtraction. No other command may use an id in the range of
    // kRecentFileMax values. The text is a placeholder, as an item needs a label.
    for (int i = 0; i < kRecentFileMax; ++i)
        m_recentMenu->Append(kRecentFileFirstId + i, _("No file."), wxString());

    m_menuBar = new wxMenuBar;

    wxMenu* file = new wxMenu;
    AddItem(file, wxID_OPEN, "Open", "Open simulation file");
    AddItem(file, wxID_NEW, "New", "Create a new simulation file");
    AddItem(file, wxID_CLOSE, "Close", "Close current simulation file");
    file->AppendSeparator();
    // Keys of menu items that their labels do not name (the router binds them).
    m_routedMenuKeys.clear();
    // "Ctrl+S" is parsed into the entry {wxMOD_CONTROL, 'S', wxID_SAVE}. CommandOfKey lets Save
    // through from any focus, even a text field, as long as its update rule enables it.
    AddRoutedKey(AddItem(file, wxID_SAVE, "Save", "Save current simulation file"), "Ctrl+S");
    AddItem(file, wxID_SAVEAS, "Save As", "Save current simulation file as");
    file->AppendSeparator();
    file->AppendSubMenu(m_recentMenu, _("Recent files"), wxString());
    file->AppendSeparator();
    AddItem(file, wxID_EXIT, "Quit\tAlt-F4", "Quit the application");
    m_menuBar->Append(file, _("&File"));

    // The edit keys are the window's but not in the labels: the toolkit would bind
    // them over a field's own keys (a field without undo would undo the model).
    wxMenu* edit = new wxMenu;
    // The focus decides what Ctrl+C does. A text entry or a property grid row keeps it through
    // ControlOwnsKey; the model tree or a 3D view lets this command run; any other control keeps
    // it because of IsModelEditCommand.
    AddRoutedKey(AddItem(edit, wxID_COPY, "Copy", "Copy selected objects"), "Ctrl+C");
    AddRoutedKey(AddItem(edit, wxID_PASTE, "Paste", "Paste objects"), "Ctrl+V");
    AddItem(edit, wxID_DUPLICATE, "Duplicate", "Duplicate objects");
    edit->AppendSeparator();
    AddRoutedKey(AddItem(edit, wxID_CUT, "Cut", "Cut selected objects"), "Ctrl+X");
    // From a 3D view the Delete key runs this command. From the model tree ControlOwnsKey holds it
    // back, because the tree deletes its items itself, so the two paths never both act on one key
    // press.
    AddRoutedKey(AddItem(edit, wxID_DELETE, "Delete", "Delete selected objects"), "Delete");
    edit->AppendSeparator();
    AddItem(edit, wxID_EDIT, "Toggle Edit mode", "Set/unset edit mode", wxITEM_CHECK);
    edit->AppendSeparator();
    // Undo is not among the commands of IsModelEditCommand, so Ctrl+Z also reaches the model from
    // places such as a grid row without an editor. A plain text field keeps it as an editing key.
    AddRoutedKey(AddItem(edit, wxID_UNDO, "Undo", "Undo last action"), "Ctrl+Z");
    m_menuBar->Append(edit, _("&Edit"));

    wxMenu* view = new wxMenu;
    AddItem(view, ID_ADD_VIEW, "Add New View", "Add new 3D Simulation view");
    view->AppendSeparator();
    // In full screen CommandOfKey gives F12 to the window from any focus; otherwise it follows the
    // ordinary rules. The router finds the key in m_keyCommands, which does not depend on the menu
    // bar being shown.
    AddItem(view, ID_FULLSCREEN, "FullScreen On/Off\tF12", "Show/Restore full screen application");
    AddItem(view, ID_RESTORE_LAYOUT, "Restore default Startup view", nullptr);
    view->AppendSeparator();
    AddItem(view, ID_SHOW_WORKSPACE_PANE, "Show Workspace properties panel",
            "Show/Hide Workspace view", wxITEM_CHECK);
    AddItem(view, ID_SHOW_MODEL_PANE, "Show Model panel", "Show/Hide Model view", wxITEM_CHECK);
    AddItem(view, ID_SHOW_MESSAGE_PANE, "Show Messages view", "Show/Hide Message view",
            wxITEM_CHECK);
    view->AppendSeparator();
    AddItem(view, ID_CLEAR_MESSAGES, "Clear all messages", "Clear all messages");
    m_menuBar->Append(view, _("&View"));

    wxMenu* sim = new wxMenu;
    AddItem(sim, ID_START_STOP, "&Start/Stopn Simulation\tF9", "Start/Stop simulation");
    sim->AppendSeparator();
    // Ctrl+T is not an editing key in IsTextEditingKey, so pressed in an ordinary text field it
    // still opens this command. The script editor is asked first through TEdit::IsOwnKey.
    AddItem(sim, ID_GOTO_TIME, "Goto &Time\tCtrl+T", "Goto Time (s)");
    sim->AppendSeparator();
    AddItem(sim, ID_NEXT_FRAME, "Next Frame", "Next Frame");
    AddItem(sim, ID_PREVIOUS_FRAME, "Previous Frame", "Previous Frame");
    sim->AppendSeparator();
    AddItem(sim, ID_FIRST_FRAME, "First Frame", "First Frame");
    AddItem(sim, ID_LAST_FRAME, "Last Frame", "Last Frame");
    sim->AppendSeparator();
    AddItem(sim, ID_RESET, "Reset", "Reset Simulation");
    AddItem(sim, ID_SET_INITIAL_CONDITIONS, "Set initial conditions", nullptr);
    AddItem(sim, ID_CLEAR_INITIAL_VELOCITIES, "Clear initial velocities", nullptr);
    m_menuBar->Append(sim, _("&Simulation"));

    wxMenu* object = new wxMenu;
    AddItem(object, ID_ADD_SOLID, "Add Solid Object", nullptr);
    AddItem(object, ID_ADD_GEOMETRY, "Add Virtual Object", nullptr);
    AddItem(object, ID_ADD_GROUND, "Add Ground", nullptr);
    AddItem(object, ID_ADD_COORD, "Add Coord. system", nullptr);
    object->AppendSeparator();
    AddItem(object, ID_ADD_GEOMETRY_FROM_FILE, "Add Virtual Object From File", nullptr);
    AddItem(object, ID_ADD_OSC_GEOMETRY, "Add Virtual OSC Object", nullptr);
    AddItem(object, ID_ADD_VRPN_GEOMETRY, "Add Virtual VRPN Object", nullptr);
    object->AppendSeparator();
    AddItem(object, ID_ADD_GROUP, "Add Group", nullptr);
    AddItem(object, ID_REMOVE_GROUP, "Remove Group (ungroup)", nullptr);
    AddItem(object, ID_EXPORT_GROUP, "Export Group", nullptr);
    AddItem(object, ID_IMPORT_GROUP, "Import Group", nullptr);
    object->AppendSeparator();
    AddItem(object, ID_SHOW_ALL_OBJECTS, "Show all Objects", nullptr);
    object->AppendSeparator();
    AddItem(object, ID_LOAD_HEIGHTMAP, "Load HeightMap", nullptr);
    AddItem(object, ID_GENERATE_HEIGHTMAP, "Generate HeightMap", nullptr);
    object->AppendSeparator();
    AddItem(object, ID_ADD_TEXT, "Add Text", nullptr);
    AddItem(object, ID_ADD_SLIDER, "Add Slider", nullptr);
    AddItem(object, ID_ADD_TABLE, "Add Table", nullptr);
    AddItem(object, ID_ADD_SWITCH, "Add Switch", nullptr);
    object->AppendSeparator();
    AddItem(object, ID_ADD_OSC_INPUT, "Add OSC Input", nullptr);
    AddItem(object, ID_ADD_VRPN_INPUT, "Add VRPN Input", nullptr);
    AddItem(object, ID_ADD_GENERIC_INPUT, "Add Generic Input", nullptr);
    m_menuBar->Append(object, _("&Object"));

    wxMenu* constraints = new wxMenu;
    AddItem(constraints, ID_ADD_JOINT, "Add Joint", nullptr);
    AddItem(constraints, ID_ADD_CONSTRAINT, "Add Constraint", nullptr);
    AddItem(constraints, ID_RESET_CONSTRAINT, "Reset constraint to default", nullptr);
    constraints->AppendSeparator();
    AddItem(constraints, ID_IK_BASE, "Create IK base", nullptr);
    AddItem(constraints, ID_IK_NODE, "Add IK Node", nullptr);
    AddItem(constraints, ID_IK_EFFECTOR, "Assign IK Effector", nullptr);
    AddItem(constraints, ID_IK_TARGET, "Assign IK Target", nullptr);
    constraints->AppendSeparator();
    AddItem(constraints, ID_REMOVE_IK_CHAIN, "Remove IK Chain", nullptr);
    m_menuBar->Append(constraints, _("&Constraints"));

    wxMenu* measure = new wxMenu;
    AddItem(measure, ID_MEASURE_POSITION, "Position", nullptr);
    AddItem(measure, ID_MEASURE_VELOCITY, "Velocity", nullptr);
    AddItem(measure, ID_MEASURE_ACCELERATION, "Acceleration", nullptr);
    measure->AppendSeparator();
    AddItem(measure, ID_MEASURE_EULER, "Euler Angle", nullptr);
    AddItem(measure, ID_MEASURE_QUATERNION, "Quaternion Angle", nullptr);
    AddItem(measure, ID_MEASURE_ANGULAR_VELOCITY, "Angular velocity", nullptr);
    measure->AppendSeparator();
    AddItem(measure, ID_MEASURE_FORCE, "Force", nullptr);
    AddItem(measure, ID_MEASURE_TORQUE, "Torque", nullptr);
    measure->AppendSeparator();
    AddItem(measure, ID_GENERIC_METER, "Generic Meter", nullptr);
    m_menuBar->Append(measure, _("&Measure"));

    wxMenu* script = new wxMenu;
    AddItem(script, ID_NEW_SCRIPT, "New script", nullptr);
    AddItem(script, ID_CHECK_SCRIPT, "Check script", nullptr);
    script->AppendSeparator();
    AddItem(script, ID_OPEN_SCRIPT, "Open script", nullptr);
    AddItem(script, ID_SAVE_SCRIPT, "Save script", nullptr);
    AddItem(script, ID_DELETE_SCRIPT, "Delete Script", nullptr);
    m_menuBar->Append(script, _("&Script"));

    wxMenu* help = new wxMenu;
    AddItem(help, wxID_ABOUT, "&About\tF1", "Show info about this application");
    m_menuBar->Append(help, _("&Help"));

    // The frame owns the menu bar from here on. m_menuBar stays as a second pointer because
    // BuildKeyCommands walks the menus through it, whether or not the bar is attached to the
    // frame.
    SetMenuBar(m_menuBar);

    // The toolkit's table and the router's list both take this entry from FrameAccelerator(), so
    // they cannot disagree. The table copies the entry, so the local may go out of scope.
    const wxAcceleratorEntry escape = FrameAccelerator();
    SetAcceleratorTable(wxAcceleratorTable(1, &escape));
    // This reads a snapshot of the menus and of m_routedMenuKeys; an item or key added later is
    // unknown to the router until it runs again. FindKeyCommand returns the first match, so a key
    // named in a label wins over a routed one with the same combination.
    BuildKeyCommands();
    BindUpdateRules();
}

// The bar must be attached before the texts are set, since the frame passes SetStatusText on to
// its attached bar. MyStatusBar has to provide at least two fields: 0 for the version and 1 for
// the state.
void DravixFrame::BuildStatusBar()
{
    m_statusBar = new MyStatusBar(this);
    SetStatusBar(m_statusBar);
    SetStatusText(wxString::Format("%s version %s", "Dravix", kDravixVersion), 0);
    SetStatusText(_("Ready"), 1);
}

// Builds six bars in the same way: tools first, then Realize(), and one call at the end that makes
// panes of them. The members are read in that last call, so it cannot move ahead of any bar.
void DravixFrame::CreateToolBars()
{
    m_tbFile = NewToolBar(this);
    AddTool(m_tbFile, wxID_OPEN, "Open Model File", "Open model File", ToolPicture::Folder);
    m_tbFile->AddSeparator();
    AddTool(m_tbFile, wxID_NEW, "New Model", "Create a new model", ToolPicture::NewPage);
    m_tbFile->AddSeparator();
    AddTool(m_tbFile, wxID_SAVE, "Save", "Save", ToolPicture::SaveGreen);
    AddTool(m_tbFile, wxID_SAVEAS, "Save as...", "Save as...", ToolPicture::SaveRed);
    m_tbFile->AddSeparator();
    AddTool(m_tbFile, wxID_CLOSE, "Close", "Close current Simulation", ToolPicture::ClosePage);
    m_tbFile->AddSeparator();
    AddTool(m_tbFile, wxID_ABOUT, "About", "About", ToolPicture::Info);
    m_tbFile->AddSeparator();
    AddTool(m_tbFile, wxID_EXIT, "Quit", "Quit the Application", ToolPicture::Quit);
    // Realize() computes the bar's layout and size from what has been added so far; a tool added
    // afterwards needs another call. It comes before AddPane so that the manager finds the final
    // size.
    m_tbFile->Realize();

    m_tbEdit = NewToolBar(this);
    AddTool(m_tbEdit, wxID_COPY, "Copy Object", "Copy Object", ToolPicture::Copy);
    AddTool(m_tbEdit, wxID_PASTE, "Paste Object", "Paste Object", ToolPicture::Paste);
    AddTool(m_tbEdit, wxID_DUPLICATE, "Duplicate Object", "Duplicate Object", ToolPicture::Duplicate);
    AddTool(m_tbEdit, wxID_CUT, "Cut Object", "Cut Object", ToolPicture::Cut);
    m_tbEdit->AddSeparator();
    AddTool(m_tbEdit, wxID_DELETE, "Delete Object", "Delete Object", ToolPicture::Delete);
    m_tbEdit->AddSeparator();
    AddTool(m_tbEdit, wxID_EDIT, "Edit Mode", "Edit Mode", ToolPicture::EditMode, wxITEM_CHECK);
    m_tbEdit->AddSeparator();
    AddTool(m_tbEdit, wxID_UNDO, "Undo", "Undo last action", ToolPicture::Undo);
    m_tbEdit->AddSeparator();
    AddTool(m_tbEdit, ID_FULLSCREEN, "Fullscreen mode", "Fullscreen mode", ToolPicture::FullScreen);
    m_tbEdit->Realize();

    m_tbObject = NewToolBar(this);
    AddTool(m_tbObject, ID_ADD_VIEW, "Add New View", "Add new 3D Simulation view", ToolPicture::AddView);
    m_tbObject->AddSeparator();
    AddTool(m_tbObject, ID_ADD_GEOMETRY, "Add New Geometry", "Add new Geometry", ToolPicture::AddGeometry);
    AddTool(m_tbObject, ID_ADD_SOLID, "Add New Object", "Add new Object", ToolPicture::AddObject);
    // BuildMenuBar has no item for this command, nor for ID_IK_TOOL below, so neither gets a key
    // from the menus.
    AddTool(m_tbObject, ID_ADD_LAST_OBJECT, "Add Last Object", "Add Last Object", ToolPicture::AddLast);
    AddTool(m_tbObject, ID_ADD_COORD, "Add New Coord.", "Add new local coordinate system",
            ToolPicture::AddCoord);
    m_tbObject->AddSeparator();
    AddTool(m_tbObject, ID_ADD_GROUP, "Add Group", "Add new group", ToolPicture::AddGroup);
    m_tbObject->AddSeparator();
    AddTool(m_tbObject, ID_ADD_JOINT, "Add New Joint", "Add new Joint", ToolPicture::AddJoint);
    AddTool(m_tbObject, ID_ADD_CONSTRAINT, "Add New Constraint", "Add new Constraint",
            ToolPicture::AddConstraint);
    m_tbObject->AddSeparator();
    AddTool(m_tbObject, ID_IK_TOOL, "Add IK node", "Start IK Chain", ToolPicture::IkNode);
    m_tbObject->AddSeparator();
    AddTool(m_tbObject, ID_CHECK_SCRIPT, "Check Script", "Check current script", ToolPicture::CheckScript);
    m_tbObject->Realize();

    m_tbSimulation = NewToolBar(this);
    AddTool(m_tbSimulation, ID_GOTO_TIME, "Goto Time", "Goto simulation Time", ToolPicture::GotoTime);
    m_tbSimulation->Realize();

    m_tbPlay = NewToolBar(this);
    AddTool(m_tbPlay, ID_START_STOP, "Start/Stop", "Start/Stop simulation", ToolPicture::Play);
    m_tbPlay->AddSeparator();
    AddTool(m_tbPlay, ID_NEXT_FRAME, "Next Frame", "Next Frame", ToolPicture::NextFrame);
    AddTool(m_tbPlay, ID_PREVIOUS_FRAME, "Previous Frame", "Previous Frame", ToolPicture::PreviousFrame);
    m_tbPlay->AddSeparator();
    AddTool(m_tbPlay, ID_FIRST_FRAME, "First Frame", "First Frame", ToolPicture::FirstFrame);
    AddTool(m_tbPlay, ID_LAST_FRAME, "Last Frame", "Last Frame", ToolPicture::LastFrame);
    m_tbPlay->AddSeparator();
    AddTool(m_tbPlay, ID_RESET, "Reset", "Reset simulation", ToolPicture::Reset);
    m_tbPlay->Realize();

    m_tbTime = NewToolBar(this);
    m_timeText = AddText(m_tbTime, ID_TIME_TEXT, wxString(), 150, wxTE_READONLY,
                         _("Simulation time"), _("Time and frame code"));
    m_tbTime->AddSeparator();
    // The start position 10 and the text "1.0" beside it are set independently and describe the
    // same speed, so change them together. The full screen slider in CreateNavigationBars repeats
    // the range 1 to 20 and the start of 10.
    m_speedSlider = AddSlider(m_tbTime, ID_SPEED_SLIDER, 1, 20, 10, wxSize(100, 30),
                              wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_BOTTOM, _("Play back speed"));
    m_speedText = AddText(m_tbTime, ID_SPEED_TEXT, "1.0", 60, wxTE_READONLY,
                          _("Play back speed value"), _("Play back speed"));
    m_tbTime->AddSeparator();
    // The frame slider gets a third of the screen, not of the window: 640 pixels on a screen 1920
    // wide. The width is fixed here and does not follow later resizing of the window.
    const int screenWidth = wxSystemSettings::GetMetric(wxSYS_SCREEN_X, this);
    m_timeFrameSlider = AddSlider(m_tbTime, ID_FRAME_SLIDER, 0, 100, 0,
                                  wxSize(screenWidth / 3, 30), wxSL_HORIZONTAL,
                                  _("Simulation Frame"));
    m_tbTime->Realize();

    AddToolBarPanes();
}

// Turns the finished bars into panes, driven by one table so that a new bar needs one more row,
// plus a line in GetToolBar if it is to be found by name.
void DravixFrame::AddToolBarPanes()
{
    // The name is an identifier and stays untranslated: wxAUI saves and restores layouts by it,
    // and GetToolBar compares against it. The caption is an English key, translated when the pane
    // is made.
    struct BarPane
    {
        wxAuiToolBar* bar;
        const char* name;
        const char* caption;
        bool top;
    };
    const BarPane panes[] = {
        {m_tbFile, "tbFile", "File Toolbar", true},
        {m_tbEdit, "tbEdit", "Edit Toolbar", true},
        {m_tbSimulation, "tbSimulation", "Simulation Toolbar", true},
        {m_tbObject, "tbObject", "Object Toolbar", true},
        {m_tbPlay, "tbPlay", "Play Toolbar", false},
        {m_tbTime, "tbTime", "Time Toolbar", false},
    };
    for (const BarPane& pane : panes)
    {
        wxAuiPaneInfo info;
        // ToolbarPane() resets the docking flags to allow every side, so LeftDockable(false) and
        // RightDockable(false) must follow it. Layer 10 lies outside layer 1 of the model and
        // workspace panes, so the bars run across the full width above and below them.
        info.Name(pane.name).Caption(wxGetTranslation(pane.caption)).ToolbarPane().Layer(10)
            .LeftDockable(false).RightDockable(false).Show();
        if (pane.top)
            info.Top();
        else
            info.Bottom();
        // The manager keeps its own copy of the pane info, so the local can be reused. Nothing is
        // laid out until Update() is called on m_manager, which does not happen here.
        m_manager.AddPane(pane.bar, info);
    }
}

// Builds a short and a long control bar whose tools reuse the ids of the main bars, so the
// commands behave the same from either. Both are registered hidden; showing one means changing its
// pane info and calling Update().
void DravixFrame::CreateNavigationBars()
{
    m_tbNavigation = NewToolBar(this);
    AddTool(m_tbNavigation, ID_START_STOP, "Start/Stop", "Start/Stop simulation", ToolPicture::Play);
    AddTool(m_tbNavigation, ID_RESET, "Reset", "Reset simulation", ToolPicture::Reset);
    AddTool(m_tbNavigation, ID_FULLSCREEN, "Fullscreen", "Exit full screen mode",
            ToolPicture::ExitFullScreen);
    m_tbNavigation->Realize();
    // The bar floats, and the user can neither dock, resize nor close it; code alone shows and
    // hides it. ToolbarPane() comes first because it resets several of these flags. The lambda
    // returns by value, which copies the info out of the temporary the chain works on; returning a
    // reference would leave it dangling.
    auto navigationPane = [](const char* name) {
        return wxAuiPaneInfo().Name(name).Caption("Control").ToolbarPane().Gripper(false)
            .Resizable(false).CloseButton(false).Dockable(false).Float().Hide();
    };
    m_manager.AddPane(m_tbNavigation, navigationPane("tbNavigation"));

    m_tbNavigationFull = NewToolBar(this);
    AddTool(m_tbNavigationFull, ID_START_STOP, "Start/Stop", "Start/Stop simulation", ToolPicture::Play);
    m_tbNavigationFull->AddSeparator();
    AddTool(m_tbNavigationFull, ID_NEXT_FRAME, "Next Frame", nullptr, ToolPicture::NextFrame);
    AddTool(m_tbNavigationFull, ID_PREVIOUS_FRAME, "Previous Frame", nullptr, ToolPicture::PreviousFrame);
    m_tbNavigationFull->AddSeparator();
    AddTool(m_tbNavigationFull, ID_FIRST_FRAME, "First Frame", nullptr, ToolPicture::FirstFrame);
    AddTool(m_tbNavigationFull, ID_LAST_FRAME, "Last Frame", nullptr, ToolPicture::LastFrame);
    m_tbNavigationFull->AddSeparator();
    AddTool(m_tbNavigationFull, ID_RESET, "Reset", "Reset simulation", ToolPicture::Reset);
    m_tbNavigationFull->AddSeparator();
    AddTool(m_tbNavigationFull, ID_FULLSCREEN, "Fullscreen", "Exit full screen mode",
            ToolPicture::ExitFullScreen);
    m_tbNavigationFull->AddSeparator();
    m_fullSpeedSlider = AddSlider(m_tbNavigationFull, ID_FULL_SPEED_SLIDER, 1, 20, 10,
                                  wxSize(100, 30), wxSL_HORIZONTAL, _("Play back speed"));
    m_tbNavigationFull->AddSeparator();
    // Unlike the read-only m_timeText, this field can be edited, and Enter sends a text-enter
    // event. While it has the focus in its floating frame, OwnsKeyWindow still accepts it, so
    // command keys are routed and the field keeps its editing keys.
    m_fullTimeText = AddText(m_tbNavigationFull, ID_FULL_TIME_TEXT, "0.0", 100, wxTE_PROCESS_ENTER,
                             _("Simulation time"), wxString());
    // This slider has the same id as m_timeFrameSlider, so a handler bound by id receives both and
    // must tell them apart by the event's object. The two speed sliders have different ids.
    m_fullFrameSlider = AddSlider(m_tbNavigationFull, ID_FRAME_SLIDER, 0, 100, 0, wxSize(400, 30),
                                  wxSL_HORIZONTAL, _("Simulation Frame"));
    m_tbNavigationFull->Realize();
    m_manager.AddPane(m_tbNavigationFull, navigationPane("tbNavigationFull"));
}

// Creates the books and their contents, then registers the four books as panes at the end. The
// pages start as children of the frame and AddPage moves them into their book. It must run once
// per window, because it also redirects the process's output streams.
void DravixFrame::CreatePanes()
{
    // A new dock may take at most 39% of the window's width or 20% of its height. At a client
    // width of 800 the limit is 312 pixels, a little less than the 320 that the workspace pane
    // asks for.
    m_manager.SetDockSizeConstraint(0.39, 0.2);
    const wxSize client = GetClientSize();
    const wxPoint outside(client.x, client.y);

    // Starting at the far corner of the client area keeps the book out of sight until the manager
    // places it.
    m_modelBook = NewBook(this, ID_MODEL_BOOK, kSideBookStyle, true, outside);
    m_tree = new wxTreeCtrl(this, ID_MODEL_TREE, wxDefaultPosition, wxDefaultSize,
                            wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_MULTIPLE | wxBORDER_NONE,
                            wxDefaultValidator, "treeCtrl");
    wxImageList* images = new wxImageList(16, 16, true);
    // Tree items name their picture by its index in this list, so the pictures must be added in
    // the order of MakeTreeSourcePicture's numbers, without gaps.
    for (int i = 0; i < kTreeImageCount; ++i)
        images->Add(MakeScaledIcon(MakeTreeSourcePicture(i), 16));
    // AssignImageList() passes ownership to the tree, which deletes the list; SetImageList() would
    // leave that to the caller.
    m_tree->AssignImageList(images);
    m_modelBook->AddPage(m_tree, _("Model"), false);

    m_objectGrid = new ObjectGrid(this, ID_OBJECT_GRID);

    m_messageBook = NewBook(this, ID_MESSAGE_BOOK, kSideBookStyle, false, outside);
    m_messageBook->SetSize(wxSize(430, 100));
    m_messageView = new wxTextCtrl(this, wxID_ANY, wxString(), wxPoint(0, 0), wxDefaultSize,
                                   wxTE_READONLY | wxTE_MULTILINE | wxTE_RICH | wxBORDER_NONE,
                                   wxDefaultValidator, "text");
    // From here on both standard streams end in the message view, whatever thread
    // writes them; the GUI thread drains the queue on idle. Standard output is caught
    // at its descriptor (C stdio and std::cout alike) and still reaches the terminal;
    // std::cerr goes straight into the queue (the descriptor of standard error stays
    // as it is, so crash reports are never held in a pipe).
    m_stdoutCapture = std::make_unique<dvFdCapture>(STDOUT_FILENO, m_queue, true);
    // The buffer is given a raw pointer to the capture, so the capture has to be created first.
    m_streamBuffer = std::make_unique<dvQueueStreamBuf>(m_queue, m_stdoutCapture.get());
    // The previous buffer is kept so that it can be put back. That must happen before
    // m_streamBuffer is destroyed, or the next write to std::cerr would go through a dead buffer.
    m_savedCerr = std::cerr.rdbuf(m_streamBuffer.get());
    // The writer may be another thread, so the notifier touches no window and just wakes the idle
    // loop. Without it, text queued while the program is idle would wait for the next event to
    // appear.
    m_queue.SetNotifier([] { wxWakeUpIdle(); });
    m_messageBook->AddPage(m_messageView, _("Log"), false);

    m_workspaceBook = NewBook(this, ID_WORKSPACE_BOOK, kSideBookStyle, true, outside);
    m_applicationGrid = new ObjectGrid(this, ID_APPLICATION_GRID);
    m_simulationGrid = new ObjectGrid(this, ID_SIMULATION_GRID);
    for (wxPropertyGrid* grid : {m_objectGrid, m_applicationGrid, m_simulationGrid})
    {
        grid->Bind(wxEVT_KEY_DOWN, &DravixFrame::OnGridKeyDown, this);
        // A click on a label opens no editor and the grid would leave the focus where it
        // was (the tree, a 3D view), whose keys would then act on the model. A second
        // click soon after the first comes as a double click alone, with no press.
        const auto takeFocus = [grid](wxMouseEvent& event) {
            // Once the grid has the focus, a Delete after a click on a label finds no model view
            // in CommandOfKey and leaves the model alone. The test avoids setting the focus again
            // when the grid already has it.
            if (wxWindow::FindFocus() != grid)
                grid->SetFocus();
            // Bound handlers run ahead of the grid's own, so without Skip() the grid would never
            // see the click and could not select the row.
            event.Skip();
        };
        grid->Bind(wxEVT_LEFT_DOWN, takeFocus);
        grid->Bind(wxEVT_LEFT_DCLICK, takeFocus);
    }
    // Pages are numbered in the order of these calls, Object 0, Simulation 1 and Application 2,
    // which differs from the order in which the grids were created.
    m_workspaceBook->AddPage(m_objectGrid, _("Object"), false);
    m_workspaceBook->AddPage(m_simulationGrid, _("Simulation"), false);
    m_workspaceBook->AddPage(m_applicationGrid, _("Application"), false);

    m_mainBook = NewBook(this, ID_MAIN_BOOK, kMainBookStyle, false, outside);

    for (wxAuiNotebook* book : {m_workspaceBook, m_mainBook})
    {
        // Each notebook lays out its tab areas with a manager of its own, so these settings do not
        // touch m_manager, whose border is set at the end.
        wxAuiDockArt* art = book->GetAuiManager().GetArtProvider();
        art->SetColour(wxAUI_DOCKART_BORDER_COLOUR, wxColour(0, 0, 0));
        art->SetMetric(wxAUI_DOCKART_PANE_BORDER_SIZE, 0);
    }

    // The centre pane gets the space the others leave. The message pane stays in the default layer
    // 0, inside layer 1 of the two side panes, so it lies under the main book and the side panes
    // run past it. The pane names are the keys of saved layouts; renaming one loses its stored
    // place.
    m_manager.AddPane(m_mainBook, wxAuiPaneInfo().Name("main_book").CenterPane().PaneBorder(false));
    // The close button merely hides the pane, as DestroyOnClose() is not set, so m_modelBook stays
    // valid and the pane can be shown again.
    m_manager.AddPane(m_modelBook, wxAuiPaneInfo().Name("file_settings").Caption(_("Model"))
                                       .Right().Layer(1).Position(1).CloseButton(true)
                                       .MaximizeButton(true)
                                       .BestSize(FromDIP(wxSize(kModelPaneWidth, 400))));
    m_manager.AddPane(m_messageBook, wxAuiPaneInfo().Name("message_pane")
                                         .Caption(_("Message View")).Bottom()
                                         .BestSize(wxSize(430, 100)).MinSize(wxSize(100, 100)));
    // Wide enough for the grids' labels and values side by side.
    m_manager.AddPane(m_workspaceBook, wxAuiPaneInfo().Name("workspace_settings")
                                           .Caption(_("3D Workspace")).Left().Layer(1)
                                           .Position(1).CloseButton(true).MaximizeButton(true)
                                           .BestSize(FromDIP(wxSize(kWorkspacePaneWidth, 400)))
                                           .MinSize(FromDIP(wxSize(kWorkspacePaneMinWidth, 100))));
    // A grid keeps its label column fitted when the pane is resized.
    for (wxPropertyGrid* grid : {m_objectGrid, m_simulationGrid, m_applicationGrid})
        grid->Bind(wxEVT_SIZE, [grid](wxSizeEvent& event) {
            // Skip() lets the grid do its own resizing, and CallAfter() puts the fitting off until
            // that is finished, so FitLabelColumn reads the new width. Calls still pending are
            // dropped if the grid is destroyed, so the captured pointer does not outlive it.
            event.Skip();
            grid->CallAfter([grid] { FitLabelColumn(grid); });
        });
    m_manager.GetArtProvider()->SetMetric(wxAUI_DOCKART_PANE_BORDER_SIZE, 0);
}

void DravixFrame::FitLabelColumn(wxPropertyGrid* grid)
{
    // A frozen grid is left as it is, so code that changes labels while it is frozen has to call
    // this again after thawing it.
    if (!grid || grid->IsFrozen())
        return;
    // Remembered for the last branch, which puts it back if the fitting leaves the splitter at
    // zero or below.
    const int before = grid->GetSplitterPosition();
    grid->SetSplitterLeft(true);
    // The values keep at least a third of the width.
    const int width = grid->GetClientSize().x;
    // For a grid 320 wide this is 213: a label column fitted to 250 is cut back to 213 and leaves
    // 107 for the values, while one of 150 stays. The test for a positive width keeps a grid that
    // has no size yet from getting its splitter at 0.
    const int most = width * 2 / 3;
    if (width > 0 && grid->GetSplitterPosition() > most)
        grid->SetSplitterPosition(most);
    else if (grid->GetSplitterPosition() <= 0)
        grid->SetSplitterPosition(before);
}

// Shows the speed and frame controls of the time bar while trajectories are saved and hides them
// otherwise; the time text stays. The full screen bar also has a control with ID_FRAME_SLIDER, but
// the search is limited to m_tbTime, so that one is unaffected.
void DravixFrame::ShowFrameNavigation()
{
    const bool on = GetSaveSolidTrajectory();
    for (int id : {ID_SPEED_SLIDER, ID_SPEED_TEXT, ID_FRAME_SLIDER})
    {
        if (wxAuiToolBarItem* item = m_tbTime ? m_tbTime->FindTool(id) : nullptr)
        {
            if (wxWindow* control = item->GetWindow())
                control->Show(on);
        }
    }
    if (m_tbTime)
    {
        // Hiding a control does not move its neighbours. Realize() lays the bar out again without
        // the hidden ones, and Refresh() repaints it.
        m_tbTime->Realize();
        m_tbTime->Refresh();
    }
}

// The names must match, letter for letter, those given in AddToolBarPanes and
// CreateNavigationBars. Any other name, including that of a book's pane, gives null, so callers
// have to check.
wxAuiToolBar* DravixFrame::GetToolBar(const wxString& paneName) const
{
    if (paneName == "tbFile") return m_tbFile;
    if (paneName == "tbEdit") return m_tbEdit;
    if (paneName == "tbObject") return m_tbObject;
    if (paneName == "tbSimulation") return m_tbSimulation;
    if (paneName == "tbPlay") return m_tbPlay;
    if (paneName == "tbTime") return m_tbTime;
    if (paneName == "tbNavigation") return m_tbNavigation;
    if (paneName == "tbNavigationFull") return m_tbNavigationFull;
    return nullptr;
}

// Picks out the windows that float on this frame and renews their tie to it. The loop walks the
// toolkit's live list, so nothing called in it may create or destroy a top-level window.
void DravixFrame::KeepFloatingFramesAbove()
{
    for (wxWindow* w : wxTopLevelWindows)
    {
        auto* floating = wxDynamicCast(w, wxTopLevelWindow);
        // A closed window can stay in the list until its delayed deletion, hence the last test.
        // Requiring the float-on-parent style leaves out child windows that were not made to stay
        // above the frame.
        if (floating && floating != this && floating->GetParent() == this &&
            floating->HasFlag(wxFRAME_FLOAT_ON_PARENT) && !floating->IsBeingDeleted())
            RenewTransientParent(floating, this);
    }
}

void DravixFrame::OnActivateFrame(wxActivateEvent& event)
{
    // Skipped first so that the toolkit's own activation handling still runs. The floating windows
    // are renewed when the frame gains activation, not when it loses it.
    event.Skip();
    if (event.GetActive())
        KeepFloatingFramesAbove();
}
