// Main window: the update rules that enable and tick the commands from the state
// of the current world.
#include "DravixFrame.h"
#include "dvFrameHelpers.h"
#include "objects/dvGeometry.h"

#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleObject.h"
#include "dvAppGlobals.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvGeometryManager.h"
#include "utils/dvScriptEditor.h"

#include <wx/filename.h>

namespace {


// Stops at the first ground found. A missing geometry manager or a null entry counts as no ground,
// so ID_ADD_GROUND stays enabled then. The world itself is not tested: RuleObject calls this only
// after its own null check.
bool HasGroundGeometry(const dynamic_world* world)
{
    const TGeometryManager* geometries = world->GetGeometryManager();
    if (!geometries)
        return false;
    for (int i = 0; i < geometries->GetCount(); ++i)
    {
        const TVisibleGeometry* g = geometries->GetGeometry(i);
        if (g && g->IsGround())
            return true;
    }
    return false;
}

// wxWidgets passes a tick on to an item only after event.Check was called, and a menu item must be
// checkable to take one, so Apply is told to call it just for ids that pass here.
bool IsCheckCommand(int id)
{
    return id == wxID_EDIT || (id >= ID_SHOW_WORKSPACE_PANE && id <= ID_SHOW_MESSAGE_PANE);
}

} // namespace

// Answers for one id without an event, through the same rules the update events use. The ranges
// repeat the table in BindUpdateRules: change both together, or a command's answer here and its
// look on screen will differ.
DravixFrame::CommandState DravixFrame::EvaluateCommand(int id)
{
    if (id >= wxID_OPEN && id <= wxID_OPEN + 21)
        return RuleFile(id);
    if (id >= wxID_EDIT && id <= wxID_EDIT + 11)
        return RuleEdit(id);
    if (id >= kRecentFileFirstId && id <= kRecentFileFirstId + 9)
        return RuleRecentFile(id);
    if (id >= ID_START_STOP && id <= ID_CLEAR_INITIAL_VELOCITIES)
        return RuleRun(id);
    if (id >= ID_SHOW_WORKSPACE_PANE && id <= ID_SHOW_MESSAGE_PANE)
        return RulePanel(id);
    if (id >= ID_ADD_VIEW && id <= 6048)
        return RuleObject(id);
    if (id >= ID_GENERIC_METER && id <= ID_MEASURE_TORQUE)
        return RuleMeasure(id);
    if (id >= ID_NEW_SCRIPT && id <= 6066)
        return RuleScript(id);
    // 6010, 6011, 6015, 6067 and the others have no rule.
    return CommandState{true, false};
}

// Takes GetCurrentWorld and not StoppedWorld because three cases must be told apart: no world, a
// stopped one and a running one. With a modified world running, Open, New, Close, Save and Undo
// are all off.
DravixFrame::CommandState DravixFrame::RuleFile(int id)
{
    dynamic_world* world = GetCurrentWorld();
    const bool open = world != nullptr;
    const bool running = open && world->IsRunning();
    const bool stopped = open && !running;
    const bool modified = open && world->IsModified();
    const int undo = open ? world->GetUndoCount() : 0;
    bool enabled = true;
    switch (id)
    {
    case wxID_OPEN: enabled = !open; break;
    case wxID_CLOSE: enabled = stopped; break;
    case wxID_NEW: enabled = !open; break;
    case wxID_SAVE: enabled = stopped && modified; break;
    case wxID_SAVEAS: enabled = stopped; break;
    // Not the same as stopped, which is false with no world open: Exit must stay enabled then.
    case wxID_EXIT: enabled = !running; break;
    case wxID_UNDO: enabled = stopped && undo > 0; break;
    case wxID_ABOUT: enabled = true; break;
    // Ids of the bound range without a case keep the initial true, whereas in RuleRun, RuleObject
    // and RuleScript such ids end up disabled.
    default: break;
    }
    return CommandState{enabled, false};
}

DravixFrame::CommandState DravixFrame::RuleRecentFile(int id)
{
    if (GetCurrentWorld())
        return CommandState{false, false};
    const int p = id - kRecentFileFirstId;
    // All ten ids are bound however short the list is: with three recent files, the sixth id gives
    // p = 5 and is disabled before the list is indexed.
    if (p < 0 || p >= static_cast<int>(m_recentFiles.size()))
        return CommandState{false, false};
    const wxFileName name(m_recentFiles[p]);
    // The disk is asked at each evaluation, so an entry whose file has gone is disabled without
    // the list being changed.
    return CommandState{name.IsOk() && name.FileExists(), false};
}

DravixFrame::CommandState DravixFrame::RuleRun(int id)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world)
        return CommandState{false, false};
    const double n = world->GetFrameCount();
    const double c = world->GetCurrentFrame();
    const bool stopped = !world->IsRunning();
    const bool recording = GetSaveSolidTrajectory();
    bool enabled = false;
    switch (id)
    {
    // Enabled during a run as well, since the same command stops it.
    case ID_START_STOP: enabled = true; break;
    case ID_NEXT_FRAME: enabled = stopped; break;
    case ID_PREVIOUS_FRAME: enabled = stopped && c > 0 && recording; break;
    case ID_FIRST_FRAME: enabled = stopped && c >= 1 && recording; break;
    // Frames run from 0 to n - 1, so the last one is reached when n - c is 1. With n = 10, frame 8
    // gives 2 and enables the command, frame 9 gives 1 and disables it.
    case ID_LAST_FRAME: enabled = stopped && n > 0 && n - c >= 2 && recording; break;
    case ID_RESET: enabled = stopped && n > 0; break;
    case ID_GOTO_TIME: enabled = stopped && recording; break;
    case ID_SET_INITIAL_CONDITIONS: enabled = stopped && n > 0; break;
    case ID_CLEAR_INITIAL_VELOCITIES: enabled = stopped; break;
    default: break;
    }
    return CommandState{enabled, false};
}

DravixFrame::CommandState DravixFrame::RulePanel(int id)
{
    const char* name = id == ID_SHOW_WORKSPACE_PANE ? "workspace_settings"
                       : id == ID_SHOW_MODEL_PANE   ? "file_settings"
                                                    : "message_pane";
    // GetPane returns a reference even for an unknown name: wxAUI then hands back its null pane,
    // whose IsOk is false, and the command is simply unticked.
    const wxAuiPaneInfo& pane = m_manager.GetPane(name);
    return CommandState{true, pane.IsOk() && pane.IsShown()};
}

DravixFrame::CommandState DravixFrame::RuleEdit(int id)
{
    // Read before the world is looked up, because the tick of wxID_EDIT must still show the mode
    // when the command is disabled.
    const bool editMode = GetEditMode();
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return CommandState{false, id == wxID_EDIT && editMode};
    // The selection list as it stands: rules never rebuild it.
    const int count = world->GetSelectionCount(false);
    bool enabled = true;
    switch (id)
    {
    case wxID_EDIT: enabled = true; break;
    case wxID_CUT: enabled = count > 0; break;
    case wxID_COPY:
    case wxID_DUPLICATE: enabled = world->CountSelectedShapes() > 0; break;
    case wxID_PASTE: enabled = world->HasClipboard(); break;
    // Delete takes exactly one selected object: with three selected it is off, unless an IK or
    // height map item is selected.
    case wxID_DELETE: enabled = count == 1 || IsIKItemSelected() || IsHeightMapItemSelected(); break;
    default: break;
    }
    return CommandState{enabled, id == wxID_EDIT && editMode};
}

DravixFrame::CommandState DravixFrame::RuleObject(int id)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return CommandState{false, false};
    const int count = world->GetSelectionCount(false);
    // Null unless exactly one object is selected. The kind then falls back to VO_KIND_PLAIN, which
    // none of the cases below accepts.
    const TVisibleObject* single = count == 1 ? world->GetSelectedObject(0) : nullptr;
    const int singleKind = single ? single->GetObjectKind() : VO_KIND_PLAIN;
    // The kind is tested first: it is read from a non-null object, so the test also keeps a null
    // single from being dereferenced.
    const bool singleCompound = singleKind == VO_KIND_SOLID && single->GetShapeType() == SHAPE_COMPOUND;
    bool enabled = false;
    switch (id)
    {
    case ID_SHOW_ALL_OBJECTS: enabled = world->HasHiddenObjects(); break;
    // Each selected object must be a solid: three selected with two solids among them cannot be
    // grouped.
    case ID_ADD_GROUP: enabled = count > 1 && world->CountSelectedSolids() == count; break;
    case ID_REMOVE_GROUP:
    case ID_EXPORT_GROUP: enabled = singleCompound; break;
    case ID_ADD_COORD: enabled = singleKind == VO_KIND_GEOMETRY || singleKind == VO_KIND_SOLID; break;
    case ID_ADD_CONSTRAINT: enabled = world->IsJointSelectionValid(false) || world->CanAddJoint(); break;
    case ID_RESET_CONSTRAINT: enabled = singleKind == VO_KIND_CONSTRAINT; break;
    case ID_ADD_JOINT: enabled = world->GetConstrainManager() && world->IsJointSelectionValid(true); break;
    case ID_ADD_VIEW:
    case ID_ADD_GEOMETRY:
    case ID_ADD_GEOMETRY_FROM_FILE:
    case ID_ADD_VRPN_GEOMETRY:
    case ID_ADD_OSC_GEOMETRY:
    case ID_ADD_SOLID:
    case ID_IMPORT_GROUP:
    case ID_ADD_TEXT:
    case ID_ADD_OSC_INPUT:
    case ID_ADD_VRPN_INPUT:
    case ID_ADD_GENERIC_INPUT: enabled = true; break;
    case ID_ADD_LAST_OBJECT: enabled = m_lastObjectKind >= 0; break;
    case ID_ADD_GROUND: enabled = !HasGroundGeometry(world); break;
    case ID_LOAD_HEIGHTMAP:
    case ID_GENERATE_HEIGHTMAP: enabled = world->GetHeightMap() == nullptr; break;
    case ID_REMOVE_IK_CHAIN: enabled = IsIKItemSelected(); break;
    case ID_ADD_SLIDER:
    case ID_ADD_TABLE:
    case ID_ADD_SWITCH: enabled = world->CanControlSelectedConstraint(); break;
    case ID_IK_BASE: enabled = world->CanAddIKBase(); break;
    case ID_IK_NODE: enabled = world->CanAddIKNode(); break;
    case ID_IK_EFFECTOR: enabled = world->CanAddIKEffector(); break;
    case ID_IK_TARGET: enabled = world->CanAddIKTarget(); break;
    case ID_IK_TOOL:
        // One possible step is enough. This case also acts on the frame, so evaluating ID_IK_TOOL
        // is more than a query, through EvaluateCommand too.
        enabled = world->CanAddIKTarget() || world->CanAddIKEffector() || world->CanAddIKNode() ||
                  world->CanAddIKBase();
        // The tool names the step that comes next.
        if (enabled)
            UpdateIkContextTool();
        break;
    default: enabled = false; break;
    }
    return CommandState{enabled, false};
}

DravixFrame::CommandState DravixFrame::RuleMeasure(int id)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return CommandState{false, false};
    if (id == ID_GENERIC_METER)
        return CommandState{true, false};
    // The count is tested before object 0 is fetched. Several selected objects are accepted, but
    // only the first is looked at.
    const bool hasObject = world->GetSelectionCount(false) > 0 && world->GetSelectedObject(0) != nullptr;
    return CommandState{hasObject, false};
}

DravixFrame::CommandState DravixFrame::RuleScript(int id)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return CommandState{false, false};
    TEdit* editor = GetScriptEditor();
    // Tells only that a script is named, not that its file exists: DoOpenScript tests the file
    // itself and returns quietly without it.
    const bool hasScript = !world->GetScriptName().empty();
    bool enabled = true;
    switch (id)
    {
    // New and Open both need the script page closed, which keeps the notebook to one editor; Save
    // needs it open with changes.
    case ID_NEW_SCRIPT: enabled = editor == nullptr; break;
    case ID_OPEN_SCRIPT: enabled = editor == nullptr && hasScript; break;
    case ID_SAVE_SCRIPT: enabled = editor != nullptr && editor->IsModified(); break;
    case ID_CHECK_SCRIPT:
    case ID_DELETE_SCRIPT: enabled = hasScript; break;
    default: enabled = false; break;
    }
    return CommandState{enabled, false};
}

namespace {

void Apply(wxUpdateUIEvent& event, const DravixFrame::CommandState& state, bool check)
{
    event.Enable(state.enabled);
    if (check)
        event.Check(state.checked);
}

} // namespace

void DravixFrame::BindUpdateRules()
{
    enum Shown
    {
        kEnabled,          // enabled or not
        kTicked,           // ticked or not: the panel commands are never disabled
        kEnabledAndTicked  // both, the check items ticked
    };
    struct RuleRange
    {
        int first, last;
        CommandState (DravixFrame::*rule)(int);
        Shown shown;
    };
    // The ranges must stay disjoint: the handlers do not skip the event, so for a shared id only
    // one rule would answer.
    const RuleRange ranges[] = {
        {wxID_OPEN, wxID_OPEN + 21, &DravixFrame::RuleFile, kEnabled},
        {kRecentFileFirstId, kRecentFileFirstId + 9, &DravixFrame::RuleRecentFile, kEnabled},
        {ID_START_STOP, ID_CLEAR_INITIAL_VELOCITIES, &DravixFrame::RuleRun, kEnabled},
        {ID_SHOW_WORKSPACE_PANE, ID_SHOW_MESSAGE_PANE, &DravixFrame::RulePanel, kTicked},
        {wxID_EDIT, wxID_EDIT + 11, &DravixFrame::RuleEdit, kEnabledAndTicked},
        {ID_ADD_VIEW, 6048, &DravixFrame::RuleObject, kEnabled},
        {ID_GENERIC_METER, ID_MEASURE_TORQUE, &DravixFrame::RuleMeasure, kEnabled},
        {ID_NEW_SCRIPT, 6066, &DravixFrame::RuleScript, kEnabled},
    };
    // The rule and the display mode are copied into each handler, since the table is gone when
    // this method returns. Calling the method twice would bind a second set of handlers.
    for (const RuleRange& range : ranges)
        Bind(
            wxEVT_UPDATE_UI,
            [this, rule = range.rule, shown = range.shown](wxUpdateUIEvent& event) {
                const CommandState state = (this->*rule)(event.GetId());
                if (shown == kTicked)
                    event.Check(state.checked);
                else
                    Apply(event, state, shown == kEnabledAndTicked && IsCheckCommand(event.GetId()));
            },
            range.first, range.last);
}
