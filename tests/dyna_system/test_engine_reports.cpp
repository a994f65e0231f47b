// The engine's reports reach the world's messages once, however many steps follow.
#include "edit_fixture.h"

#include <string>

namespace
{
int Count(dynamic_world& w, const std::string& text)
{
    wxArrayString lines;
    w.TakeMessages(lines);
    int n = 0;
    for (const wxString& l : lines)
        if (l.ToStdString().find(text) != std::string::npos)
            ++n;
    return n;
}
}

using EngineReports = EditTest;

TEST_F(EngineReports, AReportIsPassedOnOnceNotAfterEveryStep)
{
    // As ODE's message handler reports within a step: the flag stays up until the next reset.
    Box("A", 0, 0, 1);
    struct Case
    {
        bool warning;
        int stepsBefore;
    };
    for (const Case& c : {Case{false, 0}, Case{false, 3}, Case{true, 0}, Case{true, 3}})
    {
        world->Reset(false);
        for (int i = 0; i < c.stepsBefore; ++i)
            ASSERT_TRUE(world->make_step());
        Count(*world, "");
        const std::string text = c.warning ? "a warning" : "a message";
        if (c.warning)
            world->GetEngine()->ReportWarning(text);
        else
            world->GetEngine()->ReportMessage(text);
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(world->make_step());
        EXPECT_EQ(Count(*world, text), 1) << text << " after " << c.stepsBefore << " steps";
        // A second report of the same text is a new one.
        world->GetEngine()->ReportWarning("a warning");
        ASSERT_TRUE(world->make_step());
        EXPECT_EQ(Count(*world, "a warning"), 1);
    }
}
