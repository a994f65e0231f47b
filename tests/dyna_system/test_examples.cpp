// The sample models of examples/: each file is exactly what the writer makes of
// its model (run with DRAVIX_UPDATE_EXAMPLES=1 to write them again), and each
// loads and runs.
#include "world_fixture.h"

#include <cstdlib>

#include "GLCanvas/dvVisibleSolid.h"
#include "objects/dvSolidManager.h"

namespace
{
wxString ExamplesFolder()
{
    const char* env = std::getenv("DRAVIX_EXAMPLES");
    return env ? wxString(env) : wxString();
}
}

using Examples = WorldTest;

TEST_F(Examples, FilesAreWhatTheWriterMakesOfTheirModels)
{
    const wxString folder = ExamplesFolder();
    ASSERT_FALSE(folder.empty()) << "DRAVIX_EXAMPLES names the examples folder";
    const bool update = std::getenv("DRAVIX_UPDATE_EXAMPLES") != nullptr;
    for (const ExampleModel& m : ExampleModels())
    {
        auto w = NewWorld(1);
        m.build(*w);
        const wxString made = temp.Path(m.fileName);
        ASSERT_TRUE(w->Save(made, true)) << m.fileName;
        const wxString stored = folder + "/" + m.fileName;
        if (update)
            WriteFileBytes(stored, ReadFileBytes(made));
        const std::string a = ReadFileBytes(made), b = ReadFileBytes(stored);
        EXPECT_TRUE(a == b) << m.fileName << " is out of step with the writer: " << FirstDifference(a, b);
    }
}

TEST_F(Examples, EachLoadsAndRuns)
{
    const wxString folder = ExamplesFolder();
    ASSERT_FALSE(folder.empty());
    for (const ExampleModel& m : ExampleModels())
    {
        auto w = NewWorld(-1, &frame);
        WorldLog log;
        ASSERT_TRUE(w->Load(folder + "/" + m.fileName, nullptr, nullptr, true)) << m.fileName << log.All();
        ASSERT_TRUE(w->Reset(false));
        TSolidManager* solids = w->GetSolidManager();
        std::vector<double> before;
        for (int i = 0; i < solids->GetCount(); ++i)
        {
            double p[3];
            solids->GetSolid(i)->GetPositionArray(p);
            before.push_back(p[0] + p[1] + p[2]);
        }
        for (int i = 0; i < 100; ++i)
            w->make_step();
        EXPECT_EQ(w->GetFrameCount(), 100) << m.fileName;
        EXPECT_FALSE(log.Contains("Error during dynamics")) << m.fileName << log.All();
        int moved = 0;
        for (int i = 0; i < solids->GetCount(); ++i)
        {
            double p[3];
            solids->GetSolid(i)->GetPositionArray(p);
            if (std::abs(p[0] + p[1] + p[2] - before[i]) > 1e-4)
                ++moved;
        }
        EXPECT_GT(moved, 0) << m.fileName;
    }
}
