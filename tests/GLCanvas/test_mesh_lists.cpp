// Solids that draw one mesh record hold one compiled copy of it per view
// context: the picture is the one solids with copies of their own make, each
// with its own place, colour, size and display mode, and the copy goes with its
// last user and with its context.
#include "canvas_test_support.h"

#include "GLCanvas/gl_shape_lists.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"
#include "mesh_files.h"
#include "shape/shape_3d.h"

#include <wx/filename.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace
{
// The display lists that exist in the current context.
int ListsInContext()
{
    int n = 0;
    for (GLuint i = 1; i < 4096; ++i)
        n += glIsList(i) == GL_TRUE;
    return n;
}
} // namespace

class MeshListTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        stl_ = wxFileName::CreateTempFileName("tetra") + ".stl";
        FILE* f = std::fopen(stl_.fn_str(), "wb");
        ASSERT_TRUE(f);
        const std::string bytes = BinaryStlTetra();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        canvas_->GetCamera().SetEyeAndCenter(0, -1.6, 1.0, 0, 0, 0.3);
    }
    void TearDown() override
    {
        CanvasTest::TearDown();
        if (!stl_.empty())
            wxRemoveFile(stl_);
    }

    // Six solids on the file: three shared, one resized (a record of its own), one
    // in wire, one with a margin; each placed and coloured apart. `share` makes the
    // copies share the first solid's record, else each loads the file itself.
    void Fill(TSolidManager* solids, bool share)
    {
        const double p0[3] = {-0.5, 0, 0.2};
        auto* first = new TConvexShape(stl_, 0.2, p0);
        solids->AddSolid(first);
        for (int i = 1; i < 6; ++i)
        {
            const double p[3] = {-0.5 + 0.2 * i, 0.1 * (i % 2), 0.2 + 0.05 * i};
            TConvexShape* s = share ? new TConvexShape(first) : new TConvexShape(stl_, 0.2, p);
            s->SetPositionArray(p);
            solids->AddSolid(s);
        }
        const float colours[][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 0.5f, 0}, {0.5f, 0.2f, 1}};
        for (int i = 0; i < 6; ++i)
        {
            TVisibleSolid* s = solids->GetSolid(i);
            s->SetColourArray(colours[i], 3);
            s->UpdateDisplayPose();
        }
        solids->GetSolid(3)->SetSizeXYZ(0.3, 0.3, 0.3, true);
        solids->GetSolid(4)->SetDisplayMode(0);
        solids->GetSolid(5)->SetMargin(0.05);
    }

    wxString stl_;
};

TEST_F(MeshListTest, SolidsOnOneRecordDrawFromOneListPerContext)
{
    const void* context = canvas_->GetGLContext();
    canvas_->scene = nullptr;
    ASSERT_TRUE(Paint());
    const std::vector<unsigned char> empty = canvas_->pixels;
    ASSERT_TRUE(canvas_->Current());
    const int baseline = ListsInContext();

    // Each solid with a record of its own: the picture to make.
    std::vector<unsigned char> own;
    {
        dynamic_world world(nullptr, true, false, 1);
        Fill(world.GetSolidManager(), false);
        canvas_->scene = [&](TestCanvas&, bool colourPass, bool shadowPass) {
            world.Draw(GL_RENDER, context, colourPass, shadowPass);
        };
        ASSERT_TRUE(Paint());
        own = canvas_->pixels;
        canvas_->scene = nullptr;
    }
    ASSERT_FALSE(own == empty) << "the solids are not in view";
    ASSERT_TRUE(Paint());
    ASSERT_TRUE(canvas_->Current());
    EXPECT_EQ(ListsInContext(), baseline) << "the solids' lists went with them";

    dynamic_world world(nullptr, true, false, 1);
    TSolidManager* solids = world.GetSolidManager();
    Fill(solids, true);
    std::set<const shape3D*> records;
    for (int i = 0; i < solids->GetCount(); ++i)
        records.insert(solids->GetSolid(i)->GetMesh());
    ASSERT_EQ(records.size(), 2u) << "five share the first solid's record, the resized one has its own";
    canvas_->scene = [&](TestCanvas&, bool colourPass, bool shadowPass) {
        world.Draw(GL_RENDER, context, colourPass, shadowPass);
    };
    ASSERT_TRUE(Paint());
    EXPECT_TRUE(own == canvas_->pixels) << "sharing changed a solid's place, colour, size or mode";
    ASSERT_TRUE(canvas_->Current());
    // The shared record filled and in wire, the resized one filled; no list per solid.
    EXPECT_EQ(ListsInContext() - baseline, 3);
    EXPECT_EQ(SharedMeshListCount(context), 3);

    // The resized solid owns its record: sized again in place, it draws the new
    // form from a new list, and the old one goes.
    TVisibleSolid* resized = solids->GetSolid(3);
    resized->SetSizeXYZ(0.45, 0.45, 0.45, true);
    resized->SetModified();
    ASSERT_TRUE(Paint());
    const std::vector<unsigned char> larger = canvas_->pixels;
    EXPECT_FALSE(larger == own) << "the old form was replayed";
    ASSERT_TRUE(canvas_->Current());
    EXPECT_EQ(ListsInContext() - baseline, 3);

    // Users go one by one: the shared list stays until the last of them.
    for (int i = solids->GetCount() - 1; i >= 0; --i)
    {
        TVisibleSolid* s = solids->GetSolid(i);
        if (s != resized)
        {
            ASSERT_TRUE(solids->RemoveSolid(s));
        }
    }
    ASSERT_TRUE(Paint());
    ASSERT_TRUE(canvas_->Current());
    EXPECT_EQ(ListsInContext() - baseline, 1);
    EXPECT_EQ(SharedMeshListCount(context), 1);

    frame_->Destroy();
    frame_ = nullptr;
    canvas_ = nullptr;
    ProcessPendingEvents();
    EXPECT_EQ(SharedMeshListCount(context), 0) << "the context's lists are forgotten with it";
}
