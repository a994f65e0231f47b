// The joint selection dialog, answered from the test under a display.
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/listbox.h>

#include "gui_fixture.h"
#include "objects/JointDialog.h"

namespace
{
// Answers the modal joint dialog from code and checks what ShowJointDialog gives back. A
// ModalAnswer is set up before the call; its callback receives the open dialog, changes the
// controls and ends it. On OK the selected position is returned and the check boxes are written to
// the caller's flags; on cancel the result is -1 and the flags stay. The last test builds
// JointDialog directly and never shows it modally.
class JointDialogTest : public GuiTest
{
protected:
    static wxArrayString Kinds()
    {
        wxArrayString kinds;
        for (const char* k : {"Ball and socket", "Line hinge", "Rigid joint"})
            kinds.Add(k);
        return kinds;
    }
    // Gives null when the open dialog is not a JointDialog.
    static JointDialog* Dialog(wxDialog* d) { return wxDynamicCast(d, JointDialog); }
};
} // namespace

TEST_F(JointDialogTest, OkReturnsTheChoiceAndTheCheckBoxes)
{
    bool move = true, rotate = false, keep = false;
    // GetSelection does not return -2, so the later check also fails if the callback never ran.
    int initialSelection = -2;
    ModalAnswer answer([&](wxDialog* d) {
        JointDialog* j = Dialog(d);
        // A failed ASSERT leaves only this callback, not the whole test, and skips EndModal.
        ASSERT_NE(j, nullptr);
        initialSelection = j->GetListBox()->GetSelection();
        j->GetListBox()->SetSelection(2);
        j->GetRotateBox()->SetValue(true);
        j->GetMoveBox()->SetValue(false);
        d->EndModal(wxID_OK);
    });
    const int result = ShowJointDialog(nullptr, Kinds(), 0, "Joint between two bodies", "Select one joint",
                                       move, rotate, keep);
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(initialSelection, 0);  // position 0 is selected too
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(move);
    EXPECT_TRUE(rotate);
    EXPECT_FALSE(keep);
}

TEST_F(JointDialogTest, CancelLeavesTheFlags)
{
    bool move = true, rotate = true, keep = false;
    ModalAnswer answer([](wxDialog* d) {
        JointDialog* j = Dialog(d);
        // Both boxes are changed away from the caller's values, so a write-back on cancel would
        // show in the flags.
        j->GetKeepBox()->SetValue(true);
        j->GetMoveBox()->SetValue(false);
        d->EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(ShowJointDialog(nullptr, Kinds(), 1, "Add Constraint", "Select one constraint", move, rotate, keep), -1);
    EXPECT_TRUE(move);
    EXPECT_TRUE(rotate);
    EXPECT_FALSE(keep);
}

TEST_F(JointDialogTest, OkWithoutSelectionGivesMinusOneButTheFlags)
{
    bool move = false, rotate = false, keep = false;
    ModalAnswer answer([](wxDialog* d) {
        JointDialog* j = Dialog(d);
        EXPECT_EQ(j->GetListBox()->GetCount(), 0u);
        j->GetKeepBox()->SetValue(true);
        d->EndModal(wxID_OK);
    });
    // An empty list has nothing to select. The -1 alone does not tell this OK from a cancel; here
    // only the changed flag does.
    EXPECT_EQ(ShowJointDialog(nullptr, wxArrayString(), 0, "Add Constraint", "Select one constraint", move, rotate,
                              keep),
              -1);
    EXPECT_TRUE(answer.Answered());
    EXPECT_TRUE(keep);
}

TEST_F(JointDialogTest, OkButtonEndsTheDialog)
{
    bool move = true, rotate = false, keep = true;
    ModalAnswer answer([](wxDialog* d) {
        // Sends a button event instead of calling EndModal, so the dialog's own handling of OK has
        // to close it.
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        click.SetEventObject(d->FindWindow(wxID_OK));
        d->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(click);
    });
    EXPECT_EQ(ShowJointDialog(nullptr, Kinds(), 1, "Joint between body and World", "Select one joint", move, rotate,
                              keep),
              1);
    EXPECT_FALSE(answer.TimedOut());
    EXPECT_TRUE(keep);
}

TEST_F(JointDialogTest, ControlsAndResizing)
{
    JointDialog dialog(nullptr, Kinds(), 2, "Caption", "Message");
    EXPECT_EQ(dialog.GetTitle(), "Caption");
    EXPECT_EQ(dialog.GetListBox()->GetSelection(), 2);  // the constructor selects positions above 0
    EXPECT_EQ(dialog.GetListBox()->GetId(), 30000);
    EXPECT_EQ(dialog.GetMoveBox()->GetLabel(), "Move Object");
    EXPECT_EQ(dialog.GetRotateBox()->GetLabel(), "Rotate Object");
    EXPECT_EQ(dialog.GetKeepBox()->GetLabel(), "Keep in place");
    // All bits of the mask must be set; further style bits are allowed.
    EXPECT_EQ(dialog.GetWindowStyleFlag() & 0x20081840, 0x20081840);
    JointDialog empty(nullptr, Kinds(), 0, "c", "m");
    // The constructor leaves position 0 unselected, while through ShowJointDialog it arrives
    // selected.
    EXPECT_EQ(empty.GetListBox()->GetSelection(), wxNOT_FOUND);

    const wxSize before = dialog.GetListBox()->GetSize();
    const wxSize checkBefore = dialog.GetMoveBox()->GetSize();
    // The list must take up more than 150 of the 200 added pixels, and the check box none.
    dialog.SetSize(dialog.GetSize().x, dialog.GetSize().y + 200);
    dialog.Layout();
    EXPECT_GT(dialog.GetListBox()->GetSize().y, before.y + 150);
    EXPECT_EQ(dialog.GetMoveBox()->GetSize(), checkBefore);
}
