// Fields that must show their whole text: the status bar's engine field after a
// recovery, and the choice dialog's title.
#include "test_frame_fixture.h"

#include "dvAppGlobals.h"
#include "dyna_system/dyna_world.h"

#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/statusbr.h>

class SmallFieldsTest : public FrameTest
{
};

TEST_F(SmallFieldsTest, TheEngineFieldIsFilledAfterARecovery)
{
    wxString recovery;
    {
        MakeFrame();
        ASSERT_TRUE(frame->OpenSimulation(wxString(), 1, false));
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Open Dynamics Engine") << "a new model";
        dynamic_world* world = frame->GetCurrentWorld();
        ASSERT_TRUE(world->Save(m_home + "/recovered.drx", false));
        world->SetModified();
        ASSERT_TRUE(world->AutoSave());
        recovery = GetTempFolder() + "/dravix-ended-0.~drx";
        ASSERT_TRUE(wxCopyFile(world->GetAutosavePath(), recovery));
        prompter.boxAnswers = {wxNO};
        ASSERT_TRUE(frame->CloseSimulation());
        DestroyFrame();
    }
    prompter.boxAnswers = {wxYES};
    MakeFrame();
    ProcessPendingEvents();
    ASSERT_TRUE(frame->HasSimulation()) << "recovered";
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Open Dynamics Engine");
    prompter.boxAnswers = {wxNO, wxNO};
    frame->CloseSimulation();
}

// The shape selector's title, "Select object to add", was cut by the toolkit's
// default list width, which the toolkit's dialog takes for its own.
TEST_F(SmallFieldsTest, TheChoiceDialogIsAsWideAsItsTitle)
{
    MakeFrame();
    const wxString caption = "Select object to add";
    const wxArrayString choices(2, std::vector<wxString>{"Cube", "Box"}.data());
    const wxSize list = ChoiceListSize(frame, caption, choices);
    wxClientDC dc(frame);
    dc.SetFont(frame->GetFont().Bold());
    EXPECT_GE(list.x, dc.GetTextExtent(caption).x + kTitleButtonsWidth);
}
