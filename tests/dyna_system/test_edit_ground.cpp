// The ground box under the views' plane and the height-map terrain.
#include "edit_fixture.h"

#include <ode/ode.h>
#include <wx/image.h>

#include "shape/height_map_terrain.h"

using Ground = EditTest;

namespace
{
void ExpectPlane(const dvPlaneSettings& p, double x, double y, double z, double size)
{
    EXPECT_DOUBLE_EQ(p.x, x);
    EXPECT_DOUBLE_EQ(p.y, y);
    EXPECT_DOUBLE_EQ(p.z, z);
    EXPECT_DOUBLE_EQ(p.size, size);
}
}

TEST_F(Ground, TheGroundBoxLiesUnderTheFirstViewsPlaneAndEveryViewTakesThatPlane)
{
    PlaneView first, second;
    first.plane = {1.0, 2.0, 0.5, 10.0};
    second.plane = {-4.0, 0.0, 0.0, 3.0};
    world->AddView(&first);
    world->AddView(&second);

    ASSERT_TRUE(world->AddGround());
    ASSERT_TRUE(world->HasGround());
    TVisibleGeometry* ground = Geometries()->GetGround();
    ASSERT_NE(ground, nullptr);
    EXPECT_FALSE(ground->IsVisible());
    EXPECT_EQ(ground->GetShapeType(), SHAPE_BOX);
    double size[3], p[3];
    ground->GetGeometry()->GetSize(size);
    ground->GetGeometry()->GetPositionArray(p);
    EXPECT_DOUBLE_EQ(size[0], 10.0);
    EXPECT_DOUBLE_EQ(size[1], 10.0);
    EXPECT_DOUBLE_EQ(size[2], 0.2);
    EXPECT_DOUBLE_EQ(p[0], 1.0);
    EXPECT_DOUBLE_EQ(p[1], 2.0);
    EXPECT_DOUBLE_EQ(p[2], 0.4);
    ExpectPlane(second.plane, 1.0, 2.0, 0.5, 10.0);
    EXPECT_EQ(world->GetSelectionCount(true), 0);

    EXPECT_FALSE(world->AddGround()) << "one ground per model";
    EXPECT_EQ(Geometries()->GetCount(), 1);

    // A reset carries a change of the first view's plane over to the ground.
    first.plane = {0.0, 0.0, -1.0, 4.0};
    world->ResetState();
    ground->GetGeometry()->GetPositionArray(p);
    EXPECT_DOUBLE_EQ(p[2], -1.1);
    ExpectPlane(second.plane, 0.0, 0.0, -1.0, 4.0);
    world->RemoveAllViews();
}

TEST_F(Ground, FittingWithoutViewsChangesNothing)
{
    ASSERT_TRUE(world->AddGround());
    double before[3], after[3];
    Geometries()->GetGround()->GetGeometry()->GetPositionArray(before);
    world->FitGroundToViewPlane(nullptr);
    Geometries()->GetGround()->GetGeometry()->GetPositionArray(after);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(before[i], after[i]);
}

TEST_F(Ground, AHeightMapSetsThePlaneSizeItsRemovalRestoresItAndAMissingImageKeepsTheCurrentOne)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.SetRGB(x, y, x * 16, x * 16, x * 16);
    ASSERT_TRUE(image.SaveFile(temp.Path("map.png"), wxBITMAP_TYPE_PNG));
    PlaneView view;
    world->AddView(&view);

    ASSERT_TRUE(world->LoadHeightMap(temp.Path("map.png"), 256, 256, false, 4.0, 1.0));
    ASSERT_NE(world->GetHeightMap(), nullptr);
    EXPECT_DOUBLE_EQ(view.plane.size, 16.0);

    HeightMapTerrain* current = world->GetHeightMap();
    const int undos = world->GetUndoCount();
    EXPECT_FALSE(world->LoadHeightMap(temp.Path("none.png"), 256, 256, false, 4.0, 1.0));
    EXPECT_EQ(world->GetHeightMap(), current) << "the current map stays";
    EXPECT_EQ(world->GetUndoCount(), undos) << "nothing changed, nothing to undo";
    ASSERT_TRUE(world->LoadHeightMap(temp.Path("map.png"), 128, 128, false, 2.0, 1.0));
    EXPECT_EQ(world->GetHeightMap()->GetGridWidth(), 128);
    ASSERT_TRUE(world->Undo());
    ASSERT_NE(world->GetHeightMap(), nullptr) << "the snapshot restores the one before";
    EXPECT_EQ(world->GetHeightMap()->GetGridWidth(), 256);

    world->RemoveHeightMap();
    EXPECT_EQ(world->GetHeightMap(), nullptr);
    EXPECT_DOUBLE_EQ(view.plane.size, 10.0) << "the plane's size from before the terrain";

    // Whatever size the plane had before: a terrain's removal gives it back.
    view.plane.size = 7.0;
    ASSERT_TRUE(world->LoadHeightMap(temp.Path("map.png"), 256, 256, false, 4.0, 1.0));
    EXPECT_DOUBLE_EQ(view.plane.size, 16.0);
    ASSERT_TRUE(world->LoadHeightMap(temp.Path("map.png"), 128, 128, false, 2.0, 1.0));
    world->RemoveHeightMap();
    EXPECT_DOUBLE_EQ(view.plane.size, 7.0);
    world->RemoveAllViews();
}

// Undo of a terrain command puts back every value it changed: the terrain, the
// plane's size it set, and the size a later removal gives back.
TEST_F(Ground, UndoOfAHeightMapCommandPutsThePlaneBack)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    ASSERT_TRUE(wxImage(16, 16).SaveFile(temp.Path("map.png"), wxBITMAP_TYPE_PNG));
    PlaneView view;
    view.plane.size = 7.0;
    world->AddView(&view);

    ASSERT_TRUE(world->LoadHeightMap(temp.Path("map.png"), 256, 256, false, 4.0, 1.0));
    EXPECT_DOUBLE_EQ(view.plane.size, 16.0);
    ASSERT_TRUE(world->Undo());
    EXPECT_EQ(world->GetHeightMap(), nullptr);
    EXPECT_DOUBLE_EQ(view.plane.size, 7.0) << "the size the user had";

    ASSERT_TRUE(world->LoadHeightMap(temp.Path("map.png"), 256, 256, false, 4.0, 1.0));
    world->RemoveHeightMap();
    EXPECT_DOUBLE_EQ(view.plane.size, 7.0);
    ASSERT_TRUE(world->Undo());
    ASSERT_NE(world->GetHeightMap(), nullptr);
    EXPECT_DOUBLE_EQ(view.plane.size, 16.0) << "the terrain's plane again";
    world->RemoveHeightMap();
    EXPECT_DOUBLE_EQ(view.plane.size, 7.0) << "a removal after the undo still gives the user's size back";

    // An undo of another command leaves a plane the user sized since.
    world->SaveUndoState();
    view.plane.size = 12.0;
    ASSERT_TRUE(world->Undo());
    EXPECT_DOUBLE_EQ(view.plane.size, 12.0);
    world->RemoveAllViews();
}

// Bodies come to rest and fall asleep on the ground as on an anchored slab, and a
// ground the model moves during the run takes the sleeping bodies with it (they
// were left floating where the ground had been).
TEST_F(Ground, BodiesSleepOnTheGroundAndFollowItWhenItMoves)
{
    PlaneView view;
    view.plane = {0.0, 0.0, 0.0, 10.0};
    world->AddView(&view);
    ASSERT_TRUE(world->AddGround());
    TVisibleSolid* box = Box("Box", 0.0, 0.0, 0.1);
    const bool autoDisable = true;
    world->GetEngine()->SetParameter(13, 1, ENGINE_PARAM_BOOL, &autoDisable);
    ASSERT_TRUE(world->Reset(false));
    auto awake = [](TGeometry* s) { return dBodyIsEnabled(static_cast<dBodyID>(s->GetBody())) != 0; };
    for (int i = 0; i < 3000 && (i < 2 || awake(box)); ++i)
        world->make_step();
    ASSERT_FALSE(awake(box));
    double before[3], p[3];
    box->GetPositionArray(before);
    EXPECT_NEAR(before[2], 0.1, 0.01);
    // Asleep, it is not stepped at all: not a bit of its pose changes.
    for (int i = 0; i < 200; ++i)
        world->make_step();
    box->GetPositionArray(p);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(p[k], before[k]);
    // The ground drops by half a metre, as a script would move it.
    TVisibleGeometry* ground = Geometries()->GetGround();
    double centre[3];
    ground->GetGeometry()->GetPositionArray(centre);
    centre[2] -= 0.5;
    ground->GetGeometry()->SetPositionArray(centre);
    for (int i = 0; i < 1500; ++i)
        world->make_step();
    box->GetPositionArray(p);
    EXPECT_NEAR(p[2], -0.4, 0.01);
    world->RemoveView(&view);
}

// Columns of boxes stacked face to face stand on the default ground under the exact
// solver; a failed step of it (solved again iteratively), if any, is told at most once.
TEST_F(Ground, BoxColumnsStandOnItAndAnySolverFailureIsToldOnce)
{
    PlaneView view;
    view.plane = {0.0, 0.0, 0.0, 10.0};
    world->AddView(&view);
    ASSERT_TRUE(world->AddGround());
    for (int count : {3, 10})
    {
        std::vector<TVisibleSolid*> boxes;
        for (int i = 0; i < count; ++i)
        {
            TVisibleSolid* box = Box("Box", 0.0, 0.0, 0.05 + 0.1 * i);
            const double size[3] = {0.2, 0.2, 0.1};
            box->SetSize(size, true);
            box->SetMass(3.6);
            box->StoreInitialState();
            boxes.push_back(box);
        }
        ASSERT_TRUE(world->Reset(false));
        wxArrayString lines;
        world->TakeMessages(lines);
        for (int i = 0; i < 300; ++i)
            world->make_step();
        for (int i = 0; i < count; ++i)
        {
            double p[3];
            boxes[i]->GetPositionArray(p);
            EXPECT_NEAR(p[2], 0.05 + 0.1 * i, 0.01) << count << " " << i;
        }
        lines.clear();
        world->TakeMessages(lines);
        int told = 0;
        for (const wxString& line : lines)
            if (line.Contains("exact solver (world step)") && line.Contains("\"Optimize speed\""))
                ++told;
        EXPECT_LE(told, 1) << count;
        Solids()->DeleteAllSolids();
    }
    world->RemoveView(&view);
}
