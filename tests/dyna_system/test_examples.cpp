// The sample models of examples/: each file is exactly what the writer makes of
// its model (run with DRAVIX_UPDATE_EXAMPLES=1 to write them again), and each
// loads and runs.
#include "world_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <ode/ode.h>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "objects/dvConstrainManager.h"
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
        EXPECT_EQ(w->GetFrameCount(), 101) << m.fileName;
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

// Showing a joint's page reads its parameters, before any run: each example then
// runs as it runs unread, the page is read again after the run, and nothing fails.
TEST_F(Examples, ReadingEveryJointPageChangesNoRun)
{
    const wxString folder = ExamplesFolder();
    ASSERT_FALSE(folder.empty());
    auto readPages = [](dynamic_world& w) {
        TConstrainManager* constraints = w.GetConstrainManager();
        t_dynamics_engine* engine = w.GetEngine();
        for (int c = 0; c < constraints->GetCount(); ++c)
            for (int i = 0; i < engine->GetConstraintParamCount(constraints->GetConstrain(c)); ++i)
            {
                int count = 0, type = 0;
                engine->GetConstraintParamPtr(constraints->GetConstrain(c), i, &count, &type);
            }
    };
    for (const ExampleModel& m : ExampleModels())
    {
        SCOPED_TRACE(m.fileName);
        std::vector<double> states[2];
        for (int read = 0; read < 2; ++read)
        {
            auto w = NewWorld(-1, &frame);
            WorldLog log;
            ASSERT_TRUE(w->Load(folder + "/" + m.fileName, nullptr, nullptr, true)) << log.All();
            if (read)
                readPages(*w);
            for (int i = 0; i < 100; ++i)
                w->make_step();
            if (read)
                readPages(*w);
            w->make_step();
            EXPECT_FALSE(log.Contains("rror")) << log.All();
            TSolidManager* solids = w->GetSolidManager();
            for (int i = 0; i < solids->GetCount(); ++i)
            {
                double p[3];
                solids->GetSolid(i)->GetPositionArray(p);
                states[read].insert(states[read].end(), p, p + 3);
            }
        }
        EXPECT_EQ(states[1], states[0]);
    }
}

// What the README says each example does, checked on the stored file.
class ExampleClaims : public WorldTest
{
protected:
    std::unique_ptr<dynamic_world> Open(const char* name)
    {
        auto w = NewWorld(-1, &frame);
        const wxString folder = ExamplesFolder();
        EXPECT_FALSE(folder.empty());
        EXPECT_TRUE(w->Load(folder + "/" + name, nullptr, nullptr, true)) << name << log.All();
        EXPECT_TRUE(w->Reset(false));
        return w;
    }

    static TVisibleSolid* Named(dynamic_world& w, const char* name)
    {
        TSolidManager* solids = w.GetSolidManager();
        for (int i = 0; i < solids->GetCount(); ++i)
            if (solids->GetSolid(i)->TGeometry::GetName() == name)
                return solids->GetSolid(i);
        return nullptr;
    }

    // Lean of a solid's z axis from the vertical, about y, in degrees.
    static double LeanDegrees(TGeometry* s)
    {
        const double z[3] = {0, 0, 1};
        double axis[3];
        s->LocalToGlobalVector(z, axis);
        return std::atan2(axis[0], axis[2]) * 180.0 / 3.141592653589793;
    }

    WorldLog log;
};

// The rod hangs from the post: its hinge end stays on the hinge axis (the y line
// through the post) within 1 mm while it swings through the vertical.
TEST_F(ExampleClaims, PendulumSwingsOnItsHinge)
{
    auto w = Open("pendulum.drx");
    TVisibleSolid* rod = Named(*w, "Rod");
    ASSERT_NE(rod, nullptr);
    const double end[3] = {0.0, 0.0, 0.4};
    double worst = 0.0;
    double lowestLean = 1e9, highestLean = -1e9;
    for (int i = 0; i < 300; ++i)
    {
        if (i > 0)
            w->make_step();
        double p[3];
        rod->LocalToGlobal(end, p);
        worst = std::max(worst, std::hypot(p[0], p[2] - 1.0));
        lowestLean = std::min(lowestLean, LeanDegrees(rod));
        highestLean = std::max(highestLean, LeanDegrees(rod));
    }
    EXPECT_LT(worst, 0.001);
    // Started 60 degrees out (the hinge end up), it swings through to the other side.
    EXPECT_NEAR(lowestLean, -60.0, 1.0);
    EXPECT_GT(highestLean, 30.0);
    EXPECT_FALSE(log.Contains("Error during dynamics")) << log.All();
}

// The five boxes come to rest on each other: the top box's top at the sum of the
// five sizes (within 1 cm), every box still and above the one below.
TEST_F(ExampleClaims, BoxStackSettles)
{
    auto w = Open("box_stack.drx");
    for (int i = 0; i < 300; ++i)
        w->make_step();
    static const char* const names[] = {"Box 1", "Box 2", "Box 3", "Box 4", "Box 5"};
    double below = 0.0;
    for (int i = 0; i < 5; ++i)
    {
        TVisibleSolid* box = Named(*w, names[i]);
        ASSERT_NE(box, nullptr);
        double p[3], v[3];
        box->GetPositionArray(p);
        box->GetLinearVelocityArray(v);
        EXPECT_NEAR(p[2], 0.1 + 0.2 * i, 0.01) << names[i];
        EXPECT_LT(std::hypot(v[0], std::hypot(v[1], v[2])), 0.01) << names[i];
        if (i > 0)
        {
            EXPECT_LT(std::fabs(p[0] - below), 0.1) << names[i];
        }
        below = p[0];
        if (i == 4)
        {
            EXPECT_NEAR(p[2] + 0.1, 1.0, 0.01);
        }
    }
}

// The first link is held at its base by the angular motor: it keeps its lean of
// 30 degrees within a few degrees while the links above it fall.
TEST_F(ExampleClaims, HingeChainFirstLinkIsHeld)
{
    auto w = Open("hinge_chain.drx");
    TVisibleSolid* first = Named(*w, "Link 1");
    TVisibleSolid* last = Named(*w, "Link 4");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    const double lastLean = LeanDegrees(last);
    double worst = 0.0;
    for (int i = 0; i < 300; ++i)
    {
        w->make_step();
        worst = std::max(worst, std::fabs(LeanDegrees(first) - 30.0));
    }
    EXPECT_LT(worst, 3.0);
    EXPECT_GT(std::fabs(LeanDegrees(last) - lastLean), 20.0);
}

// A model file with values ODE cannot hold (they ended the process at the first
// step) loads with safe values and warnings, and runs.
TEST_F(ExampleClaims, HostileValuesFromAFileNeverEndTheProcess)
{
    const wxString folder = ExamplesFolder();
    ASSERT_FALSE(folder.empty());
    const std::string original = ReadFileBytes(folder + "/pendulum.drx");
    // Each case: where the value stands (the key and the start of the written value,
    // which names the solid: the rod's mass, its height), and the value put there.
    struct Case
    {
        const char* at;
        const char* value;
    };
    const Case cases[] = {
        {" VX=\"0", "1e12"},           {" WX=\"0", "1e50"},          {" PZ=\"0.8", "1e10"},
        {" MASS=\"1.152", "1e308"},    {" MASS=\"1.152", "0"},        {"ODE_[2]=\"-9.81", "-1e15"},
        {"ODE_[2]=\"-9.81", "nan"},    {"ODE_[3]=\"0.01", "1e308"},   {" VX=\"0", "inf"},
    };
    for (const Case& c : cases)
    {
        std::string text = original;
        const size_t at = text.find(c.at);
        ASSERT_NE(at, std::string::npos) << c.at;
        const size_t start = text.find('"', at) + 1;
        const size_t end = text.find('"', start);
        ASSERT_NE(end, std::string::npos) << c.at;
        text.replace(start, end - start, c.value);
        const std::string what = std::string(c.at) + " -> " + c.value;
        const wxString path = temp.Path("hostile.drx");
        WriteFileBytes(path, text);
        auto w = NewWorld(-1, &frame);
        ASSERT_TRUE(w->Load(path, nullptr, nullptr, true)) << what << log.All();
        ASSERT_TRUE(w->Reset(false));
        for (int i = 0; i < 50; ++i)
            w->make_step();
        TSolidManager* solids = w->GetSolidManager();
        for (int i = 0; i < solids->GetCount(); ++i)
        {
            double p[3];
            solids->GetSolid(i)->GetPositionArray(p);
            EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << what;
        }
        EXPECT_TRUE(log.Contains("replaced by safe ones") || log.Contains("refused")) << what << log.All();
    }
}

// When ODE still ends the process (its error and debug handlers abort once they
// return), the model is written to the recovery file first, from the model's own
// data, so that the next start offers it.
TEST_F(ExampleClaims, AnOdeFatalErrorLeavesTheRecoveryFile)
{
    // Forked, not re-run: the child must write into this test's temporary folder.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    const wxString folder = ExamplesFolder();
    ASSERT_FALSE(folder.empty());
    auto w = Open("pendulum.drx");
    const wxString recovery = w->GetAutosavePath();
    ASSERT_FALSE(recovery.empty());
    wxRemoveFile(recovery);
    for (int i = 0; i < 5; ++i)
        w->make_step();
    EXPECT_DEATH(dDebug(1, "forced internal error %d", 7), "forced internal error 7");
    GTEST_FLAG_SET(death_test_style, style);
    ASSERT_TRUE(wxFileName::FileExists(recovery));
    auto back = NewWorld(-1, &frame);
    ASSERT_TRUE(back->Load(recovery, nullptr, nullptr, true)) << log.All();
    EXPECT_EQ(back->GetSolidManager()->GetCount(), w->GetSolidManager()->GetCount());
    EXPECT_NE(Named(*back, "Rod"), nullptr);
}
