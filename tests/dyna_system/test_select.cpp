// Selection list, clipboard, paste and duplicate.
#include "edit_fixture.h"

using Select = EditTest;

namespace
{
// The tolerance is there because the expected positions are sums of offsets such as 1 + 0.2 + 0.2,
// which binary doubles don't hold exactly.
void ExpectAt(TGeometry* g, double x, double y, double z)
{
    double p[3];
    g->GetPositionArray(p);
    EXPECT_NEAR(p[0], x, 1e-12);
    EXPECT_NEAR(p[1], y, 1e-12);
    EXPECT_NEAR(p[2], z, 1e-12);
}

// Matches any part of a message, so a caller can pass a fragment instead of the full line.
bool HasMessage(dynamic_world& w, const std::string& text)
{
    wxArrayString lines;
    w.TakeMessages(lines);
    for (const wxString& l : lines)
        if (l.ToStdString().find(text) != std::string::npos)
            return true;
    return false;
}
}

// The place in the list follows the kind of object, while the selection order is a separate
// number. Each object gets an order opposite to its expected place, so a list sorted by order
// would fail.
TEST_F(Select, TheListHoldsGeometriesTheirFramesSolidsTheirFramesAndConstraintsInThatOrder)
{
    TVisibleSolid* a = Box("A", 0, 0, 0);
    TVisibleSolid* b = Box("B", 1, 0, 0);
    TVisibleGeometry* g = Geometry(2, 0, 0);
    TCoord* fa = Frame(a);
    TCoord* fg = Frame(g->GetGeometry());
    TVisibleConstrain* c = Join(2, {fa, Frame(b)});
    // Orders given in reverse of the list's order.
    c->SetSelectionOrder(1);
    Drawn(fa)->SetSelectionOrder(2);
    b->SetSelectionOrder(3);
    Drawn(fg)->SetSelectionOrder(4);
    g->SetSelectionOrder(5);

    EXPECT_EQ(world->GetSelectionCount(true), 5);
    // g has order 5 but comes first, and c has order 1 but comes last.
    const std::vector<TVisibleObject*> expected = {g, Drawn(fg), b, Drawn(fa), c};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(world->GetSelectedObject(i), expected[i]) << i;
    // Indices run from 0 to 4; one past the end gives null instead of an object.
    EXPECT_EQ(world->GetSelectedObject(5), nullptr);
    // Orders count from 1 and indices from 0: b is found by order 3 here and at index 2 above.
    EXPECT_EQ(world->GetSelectedByOrder(3), static_cast<TVisibleObject*>(b));
    EXPECT_EQ(world->CountSelectedSolids(), 1);
    EXPECT_EQ(world->CountSelectedGeometries(), 1);
    // Shapes are solids and geometries together, 1 + 1; the two frames and the constraint don't
    // count.
    EXPECT_EQ(world->CountSelectedShapes(), 2);
    EXPECT_EQ(world->GetMaxSelectionOrder(), 5);

    // An axis is chosen first, so that the -1 below can only come from clearing the selection.
    SetManipulationAxis(2);
    world->ClearSelection();
    EXPECT_EQ(world->GetSelectionCount(false), 0);
    EXPECT_EQ(world->GetSelectionCount(true), 0);
    EXPECT_EQ(world->GetMaxSelectionOrder(), 0);
    EXPECT_EQ(GetManipulationAxis(), -1);
}

TEST_F(Select, SelectionCentre)
{
    // Starting from 1 shows that the call writes zeros for an empty model and doesn't just leave
    // its arguments alone.
    double x = 1, y = 1, z = 1;
    world->GetSelectionCenter(x, y, z);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(z, 0.0) << "empty model";

    TVisibleSolid* a = Box("A", 1, 0, 0);
    TVisibleSolid* b = Box("B", 3, 2, 0);
    a->UpdateDisplayPose();
    b->UpdateDisplayPose();
    a->SetSelectionOrder(1);
    b->SetSelectionOrder(2);
    world->UpdateSelection();
    world->GetSelectionCenter(x, y, z);
    // Halfway between the two boxes: (1 + 3) / 2 in x and (0 + 2) / 2 in y.
    EXPECT_NEAR(x, 2.0, 1e-12);
    EXPECT_NEAR(y, 1.0, 1e-12);
}

TEST_F(Select, CopyTakesBodiesOnlyAndPasteShiftsEachCopyByTheOffset)
{
    TVisibleSolid* a = Box("A", 1, 1, 1);
    // The frame is selected along with its solid, so a clipboard count of 1 shows that it was
    // passed over.
    Drawn(Frame(a))->SetSelectionOrder(2);
    a->SetSelectionOrder(1);
    world->CopySelection();
    ASSERT_EQ(world->GetClipboardCount(), 1) << "frames are not copied";

    world->ClearSelection();
    world->UpdateSelection();
    world->Paste(1);
    world->UpdateSelection();
    world->Paste(1);
    ASSERT_EQ(Solids()->GetCount(), 3);
    ExpectAt(Solids()->GetSolid(1), 1.2, 1.2, 1.2);
    // The offset grows with repeated pastes of one clipboard: 1 + 0.2 for the first copy, 1 + 2 *
    // 0.2 for the second, so they don't land on each other.
    ExpectAt(Solids()->GetSolid(2), 1.4, 1.4, 1.4);
    ExpectIdsArePositions();
    EXPECT_EQ(SelectionOrders(), std::vector<int>{1}) << "the pasted copy is selected";

    const int solids = Solids()->GetCount();
    // Taken after the real pastes. Neither a paste of zero copies nor a paste from an emptied
    // clipboard may add a solid or an undo step.
    const int undo = world->GetUndoCount();
    world->Paste(0);
    world->ClearClipboard();
    world->Paste(1);
    EXPECT_EQ(Solids()->GetCount(), solids);
    EXPECT_EQ(world->GetUndoCount(), undo) << "nothing to do, no snapshot";
}

TEST_F(Select, PastedCopiesLookLikeTheFirstSelectedObjectOrBlueAndHalfTransparent)
{
    TVisibleSolid* a = Box("A", 0, 0, 0);
    a->SetColour(wxColour(255, 0, 0));
    a->SetAlpha(1.0f);
    a->SetSelectionOrder(1);
    world->CopySelection();

    // The look is decided by what is selected at the time of the paste, not by what was copied:
    // the clipboard holds a red, opaque box, yet with no selection the copy comes out blue.
    world->ClearSelection();
    world->Paste(1);
    TVisibleSolid* blue = Solids()->GetSolid(1);
    EXPECT_EQ(blue->GetColour(), wxColour(0, 0, 200));
    EXPECT_FLOAT_EQ(blue->GetColourArray()[3], 0.5f);
    EXPECT_EQ(blue->GetDisplayMode(), 1);

    // The previous paste left its copy selected; clearing makes the red box the first selected
    // object again.
    world->ClearSelection();
    a->SetSelectionOrder(1);
    world->UpdateSelection();
    world->Paste(1);
    TVisibleSolid* red = Solids()->GetSolid(2);
    EXPECT_EQ(red->GetColour(), wxColour(255, 0, 0));
    EXPECT_FALSE(red->IsTransparent());
}

TEST_F(Select, PolyhedraAreCopiedPastedAndDuplicatedAsTheSamePolyhedron)
{
    const double p[3] = {0, 0, 0};
    // The polyhedron takes its id from this static counter when it is constructed. The counter is
    // put back to 0 afterwards, so an id of 3 on a copy must come from the source.
    THaltonShape::SetConvexCounter(3);
    auto* halton = new THaltonShape(0.2, p);
    Solids()->AddSolid(halton);
    THaltonShape::SetConvexCounter(0);
    TVisibleSolid* box = Box("B", 1, 0, 0);
    halton->SetSelectionOrder(1);
    box->SetSelectionOrder(2);
    world->CopySelection();
    ASSERT_EQ(world->GetClipboardCount(), 2);
    wxArrayString older;
    // Takes the messages gathered so far, so that the check after the paste is about the paste.
    world->TakeMessages(older);

    world->Paste(2);
    ASSERT_EQ(Solids()->GetCount(), 6) << "two polyhedra and two boxes pasted";
    EXPECT_FALSE(HasMessage(*world, "Unknown shape"));
    EXPECT_EQ(SelectionOrders(), (std::vector<int>{1, 2, 3, 4}));
    // All copies of one clipboard entry are made before those of the next: solids 2 and 3 are the
    // polyhedra, 4 and 5 the boxes.
    for (int i : {2, 3})
    {
        EXPECT_EQ(Solids()->GetSolid(i)->GetShapeType(), SHAPE_CONVEX);
        EXPECT_EQ(Solids()->GetSolid(i)->GetConvexId(), 3);
        EXPECT_EQ(Solids()->GetSolid(i)->GetMass(), halton->GetMass());
    }

    world->ClearSelection();
    halton->SetSelectionOrder(1);
    world->UpdateSelection();
    world->DuplicateSelection(1);
    ASSERT_EQ(Solids()->GetCount(), 7);
    EXPECT_EQ(Solids()->GetSolid(6)->GetShapeType(), SHAPE_CONVEX);
    EXPECT_EQ(Solids()->GetSolid(6)->GetConvexId(), 3);
}

TEST_F(Select, DuplicateCopiesInPlaceWithTheSourcesVelocitiesAsInitialState)
{
    const double p[3] = {0, 0, 1};
    auto* sphere = new TSphere(p, 0.1);
    Solids()->AddSolid(sphere);
    // These set the current velocities, while the copies are checked through their initial ones:
    // duplicating turns the source's present motion into the copy's starting state.
    sphere->SetLinearVelocity(1, 0, 0);
    sphere->SetAngularVelocity(0, 0, 2);
    sphere->SetLinearDamping(0.3);
    sphere->SetSelectionOrder(1);
    world->UpdateSelection();
    const int undo = world->GetUndoCount();

    world->DuplicateSelection(3);
    ASSERT_EQ(Solids()->GetCount(), 4);
    for (int i = 1; i <= 3; ++i)
    {
        SCOPED_TRACE(i);
        TVisibleSolid* copy = Solids()->GetSolid(i);
        EXPECT_EQ(copy->GetShapeType(), SHAPE_SPHERE);
        double ip[3], v[3], w[3];
        copy->GetInitialPosition(ip[0], ip[1], ip[2]);
        // Copy i is shifted by i times 0.2 on each axis checked, so the third is at x = 0.6 and z
        // = 1.6.
        EXPECT_NEAR(ip[0], 0.2 * i, 1e-12);
        EXPECT_NEAR(ip[2], 1.0 + 0.2 * i, 1e-12);
        copy->GetInitialLinearVelocity(v[0], v[1], v[2]);
        copy->GetInitialAngularVelocity(w[0], w[1], w[2]);
        EXPECT_DOUBLE_EQ(v[0], 1.0);
        EXPECT_DOUBLE_EQ(w[2], 2.0);
        EXPECT_DOUBLE_EQ(copy->GetLinearDamping(), 0.3);
    }
    // -1 means not selected; the selection passes from the source to its copies, numbered from 1.
    EXPECT_EQ(sphere->GetSelectionOrder(), -1);
    EXPECT_EQ(SelectionOrders(), (std::vector<int>{1, 2, 3})) << "the copies end selected";
    EXPECT_EQ(world->GetUndoCount(), undo + 1) << "one snapshot for the command";
    ExpectIdsArePositions();
}

TEST_F(Select, DuplicateAndPasteGeometries)
{
    TVisibleGeometry* g = Geometry(0, 0, 0);
    g->SetSelectionOrder(1);
    world->UpdateSelection();
    world->DuplicateSelection(2);
    ASSERT_EQ(Geometries()->GetCount(), 3);
    // Index 2 is the second copy, two offsets of 0.2 from the source at the origin.
    ExpectAt(Geometries()->GetGeometry(2)->GetGeometry(), 0.4, 0.4, 0.4);
    EXPECT_EQ(Geometries()->GetGeometry(2)->GetGeometry()->GetGeoType(), GEO_TYPE_USER);

    world->CopySelection(); // the two copies
    ASSERT_EQ(world->GetClipboardCount(), 2);
    // The flag tells a geometry's record from a solid's, and the paste below adds to the
    // geometries: 3 + 2 = 5.
    EXPECT_FALSE(world->GetClipboardRecord(0)->dynamic);
    world->Paste(1);
    EXPECT_EQ(Geometries()->GetCount(), 5);
    ExpectIdsArePositions();
}

TEST_F(Select, CutPutsEverySelectedBodyInTheClipboardAndDeletesThem)
{
    TVisibleSolid* a = Box("A", 0, 0, 0);
    TVisibleSolid* b = Box("B", 1, 0, 0);
    Box("C", 2, 0, 0);
    a->SetSelectionOrder(1);
    b->SetSelectionOrder(2);
    world->UpdateSelection();
    world->CutSelection();
    EXPECT_EQ(world->GetClipboardCount(), 2);
    EXPECT_EQ(Names(), std::vector<std::string>{"C"});
    // C was the third solid and is now the first, so its id has to follow the deletion.
    ExpectIdsArePositions();
    // The clipboard still holds the two cut bodies at this point, so it is the clearing that
    // empties it.
    world->ClearModel();
    EXPECT_FALSE(world->HasClipboard()) << "a cleared model takes its clipboard";
}
