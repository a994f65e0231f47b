// The new-simulation dialog and its run: engines first, then extra choices; the
// result is the confirmed row (first engine 1) or -1.
#include "NewSimDialog.h"

#include "engine/dvEngineRegistry.h"
#include "math/value_helpers.h"

#include "gui_fixture.h"

namespace {

class NewSimDialogTest : public GuiTest
{
protected:
    wxArrayString Choices() const
    {
        wxArrayString choices;
        choices.Add("Template A");
        choices.Add("Template B");
        choices.Add("Template C");
        return choices;
    }
    // Fewer indices than choices, and one out of range: both show no image.
    wxArrayInt Images() const
    {
        wxArrayInt images;
        images.Add(1);
        images.Add(99);
        return images;
    }

    // Runs the dialog, answering it with the given row selection (-1: none) and
    // the way it ends.
    int Run(int row, const std::function<void(wxDialog*)>& end)
    {
        int rows = -1;
        ModalAnswer answer([&](wxDialog* dialog) {
            NewSimDialog* newSim = dynamic_cast<NewSimDialog*>(dialog);
            if (!newSim)
            {
                dialog->EndModal(wxID_CANCEL);
                return;
            }
            rows = newSim->GetRowCount();
            newSim->SelectRow(row);
            end(dialog);
        });
        const int result = RunNewSimDialog(nullptr, "New simulation", "Choose an engine or a template",
                                           Choices(), Images());
        EXPECT_TRUE(answer.Answered());
        EXPECT_FALSE(answer.TimedOut());
        EXPECT_EQ(rows, GetEngineCount() + 3);
        return result;
    }

    static void PressOk(wxDialog* dialog)
    {
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        click.SetEventObject(dialog);
        dialog->GetEventHandler()->ProcessEvent(click);
    }
    static void PressCancel(wxDialog* dialog)
    {
        wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
        click.SetEventObject(dialog);
        dialog->GetEventHandler()->ProcessEvent(click);
    }
};

} // namespace

TEST_F(NewSimDialogTest, OkReturnsTheSelectedRowFromOne)
{
    EXPECT_EQ(Run(0, PressOk), 1);
    EXPECT_EQ(Run(GetEngineCount() - 1, PressOk), GetEngineCount());
    // The first extra choice follows the engines.
    EXPECT_EQ(Run(GetEngineCount(), PressOk), GetEngineCount() + 1);
    EXPECT_EQ(Run(GetEngineCount() + 2, PressOk), GetEngineCount() + 3);
}

TEST_F(NewSimDialogTest, CancelCloseOrNoSelectionReturnMinusOne)
{
    EXPECT_EQ(Run(-1, PressOk), -1);
    EXPECT_EQ(Run(1, PressCancel), -1);
    EXPECT_EQ(Run(1, [](wxDialog* dialog) { dialog->Close(); }), -1);
}

TEST_F(NewSimDialogTest, SelectedRowFollowsTheFirstSelection)
{
    NewSimDialog dialog(nullptr, Choices(), Images(), "New", "Message");
    EXPECT_EQ(dialog.GetRowCount(), GetEngineCount() + 3);
    EXPECT_EQ(dialog.GetSelectedRow(), -1);
    dialog.SelectRow(2);
    EXPECT_EQ(dialog.GetSelectedRow(), 3);
    dialog.SelectRow(dialog.GetRowCount());
    EXPECT_EQ(dialog.GetSelectedRow(), -1);
}
