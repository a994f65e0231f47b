// The Edit commands driven by menu events: cut, copy, paste, duplicate and delete
// with the tree they leave, undo (also after a snapshot that no longer loads) and
// the running state that Undo and Delete respect.
#include "test_tree_support.h"

#include "dvAppSettings.h"

#include <cmath>
#include <memory>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/ffile.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>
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
// keys reach the window from any child and from its floating bars, unless the
// focused control has its own use for the key: a control that edits text keeps its
// editing keys (undo, redo, cut, copy, paste, select all, delete), the script
// editor its key map (Ctrl+T transposes lines), a grid row its copy and paste, the
// tree its Delete. The model's Copy, Paste, Cut and Delete come only from the tree
// or a 3D view; Save comes from everywhere. A key that is none of these stays with
// the control. (The same rule with keys pressed through the display: test_keys.cpp.)
TEST_F(EditCommandTest, KeysGoToTheControlThatHasTheFocus)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(CUBE);
    Select({world->GetSolidManager()->GetSolid(0)});
    world->CopySelection();  // Paste enabled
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

    // The keys each place keeps for itself.
    const char* const textKeys = " Ctrl+Z Ctrl+Y Ctrl+C Ctrl+V Ctrl+X Ctrl+A Delete ";
    const std::string scriptKeys = std::string(textKeys) + "Ctrl+T ";
    const struct
    {
        const char* name;
        wxWindow* window;
        std::string keeps;
        bool modelView;
    } places[] = {{"model tree", frame->GetModelTree(), " Delete ", true},
                  {"3D view", frame->GetCurrentCanvas(), "", true},
                  {"floating bar", bar, "", false},
                  {"property grid editor", gridEditor, textKeys, false},
                  {"property grid row", grid, " Ctrl+C Ctrl+V ", false},
                  {"Message View", frame->GetMessageView(), textKeys, false},
                  {"text field", field, textKeys, false},
                  {"script editor", script, scriptKeys, false}};
    const struct
    {
        const char* name;
        int modifiers;
        int code;
        int command;   // where it goes when the control does not keep it (-1: nowhere)
        bool modelEdit; // the command reaches the window only from a model view
    } keys[] = {{"Ctrl+Z", wxMOD_CONTROL, 'Z', wxID_UNDO, false},
                {"Ctrl+Y", wxMOD_CONTROL, 'Y', -1, false},
                {"Ctrl+C", wxMOD_CONTROL, 'C', wxID_COPY, true},
                {"Ctrl+V", wxMOD_CONTROL, 'V', wxID_PASTE, true},
                {"Ctrl+X", wxMOD_CONTROL, 'X', wxID_CUT, true},
                {"Ctrl+A", wxMOD_CONTROL, 'A', -1, false},
                {"Ctrl+T", wxMOD_CONTROL, 'T', ID_GOTO_TIME, false},
                {"Ctrl+S", wxMOD_CONTROL, 'S', wxID_SAVE, false},
                {"Delete", wxMOD_NONE, WXK_DELETE, wxID_DELETE, true},
                {"Escape", wxMOD_NONE, WXK_ESCAPE, -1, false},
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
            const bool kept = place.keeps.find(" " + std::string(key.name) + " ") != std::string::npos;
            const int expected = kept || (key.modelEdit && !place.modelView) ? -1 : key.command;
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
    script->SetText("one\ntwo");
    script->GotoLine(1);
    typeInScript('T');
    EXPECT_EQ(script->GetText(), "two\none") << "the editor's own line transpose";
    EXPECT_TRUE(prompter.textDefaults.empty()) << "no Goto Time asked";
    EXPECT_EQ(Solids(), solids);
    typeInScript('C');
    typeInScript('V');
    EXPECT_EQ(Solids(), solids) << "no solid pasted from the editor";
    EXPECT_EQ(world->GetUndoCount(), undos) << "nothing done to the model";
    field->Destroy();
    script->Destroy();
}

namespace {
// A key pressed on a window in the order the toolkit hands it on under GTK: the key
// hook (where the window's key router sits), then the accelerator tables of the
// window and its parents up to the top window, then the window's own key-down.
void PressKey(wxWindow* window, int modifiers, int code)
{
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = code;
    key.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
    key.SetEventObject(window);
    if (window->GetEventHandler()->ProcessEvent(key))
        return;
    for (wxWindow* w = window; w; w = w->IsTopLevel() ? nullptr : w->GetParent())
    {
        const int command = w->GetAcceleratorTable() ? w->GetAcceleratorTable()->GetCommand(key) : -1;
        if (command == -1)
            continue;
        wxCommandEvent menu(wxEVT_MENU, command);
        menu.SetEventObject(w);
        if (w->GetEventHandler()->ProcessEvent(menu))
            return;
        break;
    }
    key.SetEventType(wxEVT_KEY_DOWN);
    window->GetEventHandler()->ProcessEvent(key);
}

} // namespace

// With a grid row focused and no editor open, copy and paste are the row's: the
// value as text, and the pasted text applied as if typed (a refusal included);
// Escape cancels an open edit and puts the row back. Moving through the tree keeps
// the focus in the tree.
TEST_F(EditCommandTest, AFocusedGridRowCopiesAndPastesAndEscapeCancelsAnEdit)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(CUBE);
    Select({world->GetSolidManager()->GetSolid(0)});
    frame->UpdatePropertyPanel();
    ProcessPendingEvents();
    wxPropertyGrid* grid = frame->GetObjectGrid();
    auto positionX = [&] {
        double p[3] = {}, v[3] = {}, w[3] = {};
        t_quaternion q;
        world->GetSolidManager()->GetSolid(0)->GetInitialState(p, &q, v, w);
        return p[0];
    };

    ASSERT_TRUE(grid->SelectProperty("PX", false));
    SetClipboardText("nothing yet");
    PressKey(grid, wxMOD_CONTROL, 'C');
    EXPECT_EQ(ClipboardText(), grid->GetSelection()->GetValueAsString());
    EXPECT_FALSE(world->HasClipboard()) << "no solid copied";

    struct Paste
    {
        const char* text;
        double x;       // the solid's X afterwards (NAN: unchanged)
        bool refused;
    };
    const int undos = world->GetUndoCount();
    for (const Paste& p : {Paste{"0.75", 0.75, false}, Paste{"1.5\n", 1.5, false}, Paste{"abc", NAN, true}})
    {
        SCOPED_TRACE(p.text);
        const double before = positionX();
        frame->GetMessageView()->Clear();
        ASSERT_TRUE(grid->SelectProperty("PX", false));
        SetClipboardText(p.text);
        PressKey(grid, wxMOD_CONTROL, 'V');
        frame->DrainMessages();
        EXPECT_EQ(Solids(), 1) << "no solid pasted";
        EXPECT_DOUBLE_EQ(positionX(), std::isnan(p.x) ? before : p.x);
        EXPECT_EQ(frame->GetMessageView()->GetValue().Contains("Value refused"), p.refused);
    }
    EXPECT_EQ(world->GetUndoCount(), undos + 2) << "one step per pasted value";

    // Escape in an open editor, pressed as the user does (through the display
    // server): the typed text goes, the row keeps its value. The display is shared
    // with the other test programs, whose windows may take the input focus: a press
    // this program never received is tried again.
    struct EscapeSeen : wxEventFilter
    {
        int presses = 0;
        int FilterEvent(wxEvent& e) override
        {
            if ((e.GetEventType() == wxEVT_CHAR_HOOK || e.GetEventType() == wxEVT_KEY_DOWN) &&
                static_cast<wxKeyEvent&>(e).GetKeyCode() == WXK_ESCAPE)
                ++presses;
            return Event_Skip;
        }
    } seen;
    wxEvtHandler::AddFilter(&seen);
    wxUIActionSimulator user;
    bool pressed = false;
    for (int attempt = 0; attempt < 5 && !pressed; ++attempt)
    {
        ProcessPendingEvents();
        ASSERT_TRUE(grid->SelectProperty("PX", true));
        wxTextCtrl* editor = grid->GetEditorTextCtrl();
        ASSERT_NE(editor, nullptr);
        ProcessPendingEvents();
        editor->SetFocus();
        ProcessPendingEvents();
        if (wxWindow::FindFocus() != editor)
            continue;
        const double kept = positionX();
        const wxString shown = editor->GetValue();
        editor->SetValue("9");
        ASSERT_TRUE(grid->IsEditorsValueModified());
        seen.presses = 0;
        ASSERT_TRUE(user.Char(WXK_ESCAPE));
        for (int i = 0; i < 50 && (seen.presses == 0 || grid->IsEditorsValueModified()); ++i)
        {
            ProcessPendingEvents();
            wxMilliSleep(10);
        }
        wxTextCtrl* still = grid->GetEditorTextCtrl();
        if (seen.presses == 0 && (!still || wxWindow::FindFocus() != still))
        {
            // The focus went to another program's window, and the key with it (a key
            // this program got but did not act on leaves the editor focused and fails
            // below): put the text back and try again.
            if (still)
                still->SetValue(shown);
            continue;
        }
        pressed = true;
        EXPECT_FALSE(grid->IsEditorsValueModified());
        // The grid may have closed its editor on the cancel: ask it again, never the old one.
        if (still)
            EXPECT_EQ(still->GetValue(), shown);
        EXPECT_EQ(grid->GetPropertyByName("PX")->GetValueAsString(), shown);
        grid->CommitChangesFromEditor();
        EXPECT_DOUBLE_EQ(positionX(), kept);
    }
    wxEvtHandler::RemoveFilter(&seen);
    if (!pressed)
        GTEST_SKIP() << "the display gives this program no focus or no key";
}

TEST_F(EditCommandTest, TheTreeKeepsTheFocusWhileItsSelectionMoves)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(CUBE);
    AddSolid(SPHERE);
    ProcessPendingEvents();
    wxTreeCtrl* tree = frame->GetModelTree();
    tree->SetFocus();
    ProcessPendingEvents();
    if (wxWindow::FindFocus() != tree)
        GTEST_SKIP() << "the display gives no focus";
    std::vector<wxTreeItemId> solids;
    for (int i = 0; i < 2; ++i)
        solids.push_back(FindItem(wxString::Format("%s [%d]", world->GetSolidManager()->GetSolid(i)->GetName(), i + 1)));
    for (const wxTreeItemId& item : solids)
    {
        ASSERT_TRUE(item.IsOk());
        // As the arrow keys do: the one item selected.
        tree->UnselectAll();
        tree->SelectItem(item);
        ProcessPendingEvents();
        EXPECT_EQ(wxWindow::FindFocus(), tree) << tree->GetItemText(item);
        EXPECT_EQ(world->GetSelectionCount(false), 1);
    }
}
