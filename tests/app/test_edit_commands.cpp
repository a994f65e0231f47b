// The Edit commands driven by menu events: cut, copy, paste, duplicate and delete
// with the tree they leave, undo (also after a snapshot that no longer loads) and
// the running state that Undo and Delete respect.
#include "test_tree_support.h"

#include "dvAppSettings.h"

#include <memory>

#include <wx/ffile.h>
#include <wx/textctrl.h>
#include <wx/propgrid/propgrid.h>

#include "GLCanvas/dvSimCanvas.h"
#include "utils/dvScriptEditor.h"

class EditCommandTest : public ModelCommandTest
{
protected:
    void SelectOnlySolid(int i)
    {
        world->ClearSelection();
        world->GetSolidManager()->GetSolid(i)->SetSelectionOrder(1);
        world->UpdateSelection();
    }
};

TEST_F(EditCommandTest, CutCopyPasteDuplicateAndDelete)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(BOX);
    ASSERT_EQ(Solids(), 1);

    struct Step
    {
        const char* what;
        std::function<void()> run;
        int solids;
    };
    const std::vector<Step> steps = {
        {"copy", [&] { SelectOnlySolid(0); Command(wxID_COPY); }, 1},
        {"paste", [&] { Command(wxID_PASTE); }, 2},
        {"duplicate 3", [&] { SelectOnlySolid(0); prompter.numberAnswers = {3}; Command(wxID_DUPLICATE); }, 5},
        {"duplicate 0", [&] { SelectOnlySolid(0); prompter.numberAnswers = {0}; Command(wxID_DUPLICATE); }, 5},
        {"duplicate cancelled", [&] { SelectOnlySolid(0); Command(wxID_DUPLICATE); }, 5},
        {"cut", [&] { SelectOnlySolid(4); Command(wxID_CUT); }, 4},
        {"delete", [&] { SelectOnlySolid(0); Command(wxID_DELETE); }, 3},
    };
    for (const Step& step : steps)
    {
        step.run();
        EXPECT_EQ(Solids(), step.solids) << step.what;
        EXPECT_TRUE(FindItem(wxString::Format("Solid Objects {%d}", step.solids)).IsOk()) << step.what;
    }
    // The dialog proposed the previous answer each time: 1, 3, then 0.
    EXPECT_EQ(prompter.numberDefaults, (std::vector<long>{1, 3, 0}));
    EXPECT_EQ(DravixFrame::GetLastCopyCount(), -1);
    EXPECT_TRUE(world->HasClipboard());
    EXPECT_EQ(world->GetSelectionCount(false), 0);
    EXPECT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_WORKSPACE);

    // Without extended paste, Duplicate pastes the clipboard instead.
    GetAppSettings().useExtendedPaste = false;
    world->ClearSelection();
    prompter.numberAnswers = {2};
    Command(wxID_DUPLICATE);
    EXPECT_EQ(Solids(), 5);

    // Every step above can be undone back to the single box.
    while (world->GetUndoCount() > 1)
        Command(wxID_UNDO);
    Command(wxID_UNDO);
    EXPECT_EQ(Solids(), 0);
}

TEST_F(EditCommandTest, UndoOfASnapshotThatDoesNotLoadKeepsTheModel)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(CUBE);
    AddGeometry(SPHERE);
    ASSERT_EQ(world->GetUndoCount(), 2);
    {
        wxFFile broken(world->GetUndoFiles().back(), "w");
        broken.Write("<drx creator=\"Dravix\"><MODEL");
    }
    frame->DrainMessages();
    frame->GetMessageView()->Clear();

    Command(wxID_UNDO);
    frame->DrainMessages();
    EXPECT_EQ(Solids(), 1);
    EXPECT_EQ(Geometries(), 1);
    EXPECT_EQ(world->GetUndoCount(), 2);
    EXPECT_TRUE(frame->GetMessageView()->GetValue().Contains("Undo error."));
    EXPECT_TRUE(frame->GetRefreshTimer().IsRunning());

    // The snapshot before it still loads.
    wxRemoveFile(world->GetUndoFiles().back());
    Command(wxID_UNDO);
    EXPECT_EQ(world->GetUndoCount(), 1);
    Command(wxID_UNDO);
    EXPECT_EQ(world->GetUndoCount(), 0);
    EXPECT_EQ(Solids(), 0);
    EXPECT_EQ(Geometries(), 0);
}

TEST_F(EditCommandTest, UndoAndDeleteDoNothingWhileRunning)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(CUBE);
    Command(wxID_EDIT);
    EXPECT_TRUE(GetEditMode());
    SelectOnlySolid(0);

    world->SetRunning(true);
    Command(wxID_UNDO);
    Command(wxID_DELETE);
    world->SetRunning(false);
    EXPECT_EQ(Solids(), 1);
    EXPECT_EQ(world->GetUndoCount(), 1);
    EXPECT_EQ(OrderOfSolid(0), 1);
    EXPECT_TRUE(GetEditMode());

    // Stopped, Undo resets the selection state and turns edit mode off.
    Command(wxID_UNDO);
    EXPECT_EQ(Solids(), 0);
    EXPECT_FALSE(GetEditMode());
    EXPECT_EQ(frame->GetRememberedObjectKind(), -1);
}

// Where each key goes, from every place the focus can be: the window's command
// keys reach the window from any child and from its floating bars; a control that
// edits text keeps its own editing keys (undo, redo, cut, copy, paste, select all,
// delete). A key that is neither stays with the control.
TEST_F(EditCommandTest, KeysGoToTheControlThatHasTheFocus)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(CUBE);
    Select({world->GetSolidManager()->GetSolid(0)});
    frame->UpdatePropertyPanel();

    // The commands that reach the window, recorded instead of run, while the
    // recorder is the window's first handler.
    struct Recorder : wxEvtHandler
    {
        std::vector<int> reached;
        bool ProcessEvent(wxEvent& e) override
        {
            if (e.GetEventType() != wxEVT_MENU)
                return wxEvtHandler::ProcessEvent(e);
            reached.push_back(e.GetId());
            return true;
        }
    } recorder;
    struct Pushed
    {
        wxWindow* window;
        Pushed(wxWindow* w, wxEvtHandler* h) : window(w) { w->PushEventHandler(h); }
        ~Pushed() { window->PopEventHandler(false); }
    };
    std::vector<int>& reached = recorder.reached;
    auto pushed = std::make_unique<Pushed>(frame, &recorder);

    wxAuiManager& manager = frame->GetPaneManager();
    wxWindow* bar = frame->GetToolBar("tbPlay");
    ASSERT_NE(bar, nullptr);
    manager.GetPane(bar).Float();
    manager.Update();
    ProcessPendingEvents();
    ASSERT_NE(wxGetTopLevelParent(bar), frame) << "the bar floats";

    wxPropertyGrid* grid = frame->GetObjectGrid();
    ASSERT_TRUE(grid->SelectProperty("PX", true));
    wxWindow* gridEditor = grid->GetEditorTextCtrl();
    ASSERT_NE(gridEditor, nullptr);
    wxTextCtrl* field = new wxTextCtrl(frame, wxID_ANY);
    TEdit* script = new TEdit(frame, wxID_ANY, false);

    const struct
    {
        const char* name;
        wxWindow* window;
        bool editsText;
    } places[] = {{"model tree", frame->GetModelTree(), false},
                  {"3D view", frame->GetCurrentCanvas(), false},
                  {"floating bar", bar, false},
                  {"property grid editor", gridEditor, true},
                  {"text field", field, true},
                  {"script editor", script, true}};
    const struct
    {
        const char* name;
        int modifiers;
        int code;
        int command;   // where it goes outside a text control (-1: nowhere)
        bool editing;  // a text control keeps it
    } keys[] = {{"Ctrl+Z", wxMOD_CONTROL, 'Z', wxID_UNDO, true},
                {"Ctrl+Y", wxMOD_CONTROL, 'Y', -1, true},
                {"Ctrl+C", wxMOD_CONTROL, 'C', wxID_COPY, true},
                {"Ctrl+V", wxMOD_CONTROL, 'V', wxID_PASTE, true},
                {"Ctrl+X", wxMOD_CONTROL, 'X', wxID_CUT, true},
                {"Ctrl+A", wxMOD_CONTROL, 'A', -1, true},
                {"Delete", wxMOD_NONE, WXK_DELETE, -1, true},
                {"F9", wxMOD_NONE, WXK_F9, ID_START_STOP, false},
                {"F12", wxMOD_NONE, WXK_F12, ID_FULLSCREEN, false}};
    for (const auto& place : places)
        for (const auto& key : keys)
        {
            SCOPED_TRACE(std::string(key.name) + " in the " + place.name);
            ASSERT_NE(place.window, nullptr);
            wxKeyEvent press(wxEVT_CHAR_HOOK);
            press.m_keyCode = key.code;
            press.m_controlDown = (key.modifiers & wxMOD_CONTROL) != 0;
            press.SetEventObject(place.window);
            reached.clear();
            place.window->GetEventHandler()->ProcessEvent(press);
            const int expected = place.editsText && key.editing ? -1 : key.command;
            if (expected < 0)
                EXPECT_TRUE(reached.empty()) << "reached the window as " << reached.front();
            else
                EXPECT_EQ(reached, std::vector<int>{expected});
        }
    pushed.reset();
    manager.GetPane(bar).Dock();
    manager.Update();

    // As a user meets it in the script editor: its own undo, and a copy and paste
    // there leave the model alone.
    script->SetFocus();
    script->AddText("var a;");
    auto typeInScript = [&](int code) {
        wxKeyEvent hook(wxEVT_CHAR_HOOK);
        hook.m_keyCode = code;
        hook.m_controlDown = true;
        hook.SetEventObject(script);
        if (script->GetEventHandler()->ProcessEvent(hook))
            return;  // the window took the key
        wxKeyEvent down(wxEVT_KEY_DOWN);
        down.m_keyCode = code;
        down.m_controlDown = true;
        down.SetEventObject(script);
        script->GetEventHandler()->ProcessEvent(down);
    };
    const int solids = Solids();
    const int undos = world->GetUndoCount();
    typeInScript('Z');
    EXPECT_EQ(script->GetText(), "") << "the editor's own undo";
    EXPECT_EQ(Solids(), solids);
    typeInScript('C');
    typeInScript('V');
    EXPECT_EQ(Solids(), solids) << "no solid pasted from the editor";
    EXPECT_EQ(world->GetUndoCount(), undos) << "nothing done to the model";
    field->Destroy();
    script->Destroy();
}
