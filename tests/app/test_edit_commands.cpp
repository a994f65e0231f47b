// The Edit commands driven by menu events: cut, copy, paste, duplicate and delete
// with the tree they leave, undo (also after a snapshot that no longer loads) and
// the running state that Undo and Delete respect.
#include "test_tree_support.h"

#include "dvAppSettings.h"

#include <wx/ffile.h>
#include <wx/textctrl.h>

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

// The window's command keys reach it from whatever child has the focus: a tool
// bar after its Play button, the model tree, the property page (where the edit
// keys edit text instead).
TEST_F(EditCommandTest, CommandKeysWorkWhereverTheFocusIs)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(CUBE);
    auto press = [&](wxWindow* at, int code, int modifiers) {
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = code;
        key.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
        key.SetEventObject(at);
        at->GetEventHandler()->ProcessEvent(key);
    };
    wxWindow* bar = frame->GetToolBar("tbPlay");
    ASSERT_NE(bar, nullptr);
    for (wxWindow* at : {static_cast<wxWindow*>(bar), static_cast<wxWindow*>(frame->GetModelTree())})
    {
        press(at, WXK_F9, wxMOD_NONE);
        EXPECT_TRUE(world->IsRunning()) << at->GetName();
        press(at, WXK_F9, wxMOD_NONE);
        EXPECT_FALSE(world->IsRunning()) << at->GetName();
    }
    // Copy and paste from the tree: a second solid.
    Select({world->GetSolidManager()->GetSolid(0)});
    press(frame->GetModelTree(), 'C', wxMOD_CONTROL);
    press(frame->GetModelTree(), 'V', wxMOD_CONTROL);
    EXPECT_EQ(Solids(), 2);
    // In a text field the keys stay the field's.
    wxTextCtrl* text = new wxTextCtrl(frame, wxID_ANY);
    press(text, 'V', wxMOD_CONTROL);
    EXPECT_EQ(Solids(), 2);
    text->Destroy();
}
