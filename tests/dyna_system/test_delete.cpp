// Deleting objects with everything bound to them, and what the bindings of the
// objects behind them become.
#include "edit_fixture.h"

#include "objects/dvIK.h"

using Delete = EditTest;

TEST_F(Delete, AConstraintGoesWithTheFrameWhereverTheFrameStandsInIt)
{
    // A discrete spring over three frames; the deleted solid's frame first, in the
    // middle or last.
    for (int place = 0; place < 3; ++place)
    {
        SCOPED_TRACE(place);
        // The rounds share one world, and each leaves two solids behind, so the model is emptied
        // before the next.
        world->ClearModel();
        TVisibleSolid* s[3] = {Box("A", 0, 0, 0), Box("B", 1, 0, 0), Box("C", 2, 0, 0)};
        std::vector<TCoord*> frames = {Frame(s[0]), Frame(s[1]), Frame(s[2])};
        Join(19, frames);
        // Without this check a constraint that was never added would let the zero count below
        // pass.
        ASSERT_EQ(Constraints()->GetCount(), 1);
        ASSERT_TRUE(world->DeleteSolid(s[place], false));
        EXPECT_EQ(Constraints()->GetCount(), 0);
        ExpectIdsArePositions();
    }
}

// The three constraints on B stand next to each other at 1, 2 and 3, with B's frame first or last
// and through two different frames. A loop that moved on after each removal would skip one of
// them, because the next slides into the freed place. Afterwards "a-c" is still 0 and "c" has
// moved from 4 to 1.
TEST_F(Delete, ASolidTakesEveryConstraintOnItsFramesAndTheRestKeepTheirOrder)
{
    TVisibleSolid* a = Box("A", 0, 0, 0);
    TVisibleSolid* b = Box("B", 1, 0, 0);
    TVisibleSolid* c = Box("C", 2, 0, 0);
    TCoord* fa = Frame(a);
    TCoord* fb = Frame(b);
    TCoord* fb2 = Frame(b, 0.1);
    TCoord* fc = Frame(c);
    Join(2, {fa, fc})->SetName("a-c");
    Join(2, {fb, fc})->SetName("b-c");
    Join(2, {fa, fb2})->SetName("a-b2");
    Join(2, {fc, fb})->SetName("c-b");
    Join(1, {fc})->SetName("c");

    ASSERT_TRUE(world->DeleteSolid(b, false));
    ASSERT_EQ(Constraints()->GetCount(), 2);
    EXPECT_EQ(Constraints()->GetConstrain(0)->GetConstrainName(), "a-c");
    EXPECT_EQ(Constraints()->GetConstrain(1)->GetConstrainName(), "c");
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "C"}));
    ExpectIdsArePositions();
    EXPECT_FALSE(world->DeleteSolid(nullptr, false));
}

// Solids, solid frames and constraints are numbered separately, and a binding holds such a number,
// not a pointer. Deleting A removes number 0 from all three, so bindings to 0 must go and higher
// ones must drop by one, or a window would show the wrong object.
TEST_F(Delete, BindingsFollowTheirObjectsAndGoWithThem)
{
    TVisibleSolid* a = Box("A", 0, 0, 0);
    TVisibleSolid* b = Box("B", 1, 0, 0);
    TVisibleSolid* c = Box("C", 2, 0, 0);
    TCoord* fa = Frame(a);
    TCoord* fb = Frame(b);
    Frame(c);
    TCoord* fc = c->GetCoord(0);
    Join(2, {fa, fb});            // 0: goes with A
    Join(2, {fb, fc});            // 1: becomes 0
    Join(1, {fc});                // 2: becomes 1
    // Solid coords: 0 A's, 1 B's, 2 C's.
    Bind(WINDOW_GRAPH, 2, 0);     // solid A: goes
    Bind(WINDOW_GRAPH, 2, 2);     // solid C: becomes 1
    Bind(WINDOW_GRAPH, 4, 0);     // A's frame: goes
    Bind(WINDOW_GRAPH, 4, 2);     // C's frame: becomes 1
    Bind(WINDOW_GRAPH, 5, 2);     // constraint 2: becomes 1
    Bind(WINDOW_SLIDER, 1, 0);    // solid A: goes
    Bind(WINDOW_TABLE, 2, 1);     // constraint 1: becomes 0
    Bind(WINDOW_INPUT, 2, 0);     // constraint 0: goes
    // Type 0 is a constraint for a switch but no object for a text or a graph, so the number must
    // be read together with the window kind.
    Bind(WINDOW_SWITCH, 0, 2);    // constraint 2: becomes 1
    Bind(WINDOW_TEXT, 0, 0);      // bound to nothing: stays
    Bind(WINDOW_GRAPH, 0, 7);     // a generic meter: stays

    // Four of the eleven bindings go with A: two graphs, the slider and the input. The other seven
    // keep their pane order.
    ASSERT_TRUE(world->DeleteSolid(a, false));
    const std::vector<std::vector<int>> expected = {
        {WINDOW_GRAPH, 2, 1}, {WINDOW_GRAPH, 4, 1}, {WINDOW_GRAPH, 5, 1},  {WINDOW_TABLE, 2, 0},
        {WINDOW_SWITCH, 0, 1}, {WINDOW_TEXT, 0, 0}, {WINDOW_GRAPH, 0, 7}};
    EXPECT_EQ(Bindings(), expected);
    EXPECT_TRUE(frame.layoutRequest.load());

    // The constraint's own deleters, then the list moves the last one forward.
    ASSERT_TRUE(world->DeleteConstraint(Constraints()->GetConstrain(0), false));
    // The constraint between B and C was number 0 by now, so its table goes, and the graph and the
    // switch on the last constraint drop from 1 to 0. Solid and frame bindings do not change.
    const std::vector<std::vector<int>> after = {
        {WINDOW_GRAPH, 2, 1}, {WINDOW_GRAPH, 4, 1}, {WINDOW_GRAPH, 5, 0}, {WINDOW_SWITCH, 0, 0},
        {WINDOW_TEXT, 0, 0}, {WINDOW_GRAPH, 0, 7}};
    EXPECT_EQ(Bindings(), after);
}

TEST_F(Delete, AFrameThatBeginsOneConstraintAndEndsTheNextTakesBoth)
{
    TVisibleSolid* a = Box("A", 0, 0, 0);
    TVisibleSolid* b = Box("B", 1, 0, 0);
    TVisibleSolid* c = Box("C", 2, 0, 0);
    TCoord* fa = Frame(a);
    TCoord* fb = Frame(b);
    TCoord* fc = Frame(c);
    Join(1, {fa})->SetName("0");
    Join(1, {fc})->SetName("1");
    Join(2, {fb, fa})->SetName("2");  // fb first
    Join(2, {fc, fb})->SetName("3");  // fb last
    Join(2, {fa, fc})->SetName("4");
    Bind(WINDOW_GRAPH, 4, 1);         // the frame's own graph

    // Deletion takes the drawn frame, hence Drawn. Once "2" is removed, "3" slides to index 2 and
    // must be examined there; when it goes too, "4" ends at index 2.
    ASSERT_TRUE(world->DeleteCoord(Drawn(fb), false));
    ASSERT_EQ(Constraints()->GetCount(), 3);
    EXPECT_EQ(Constraints()->GetConstrain(2)->GetConstrainName(), "4");
    EXPECT_EQ(Constraints()->GetConstrain(2)->GetIndex(), 2);
    EXPECT_EQ(b->GetCoordCount(), 0);
    EXPECT_TRUE(Bindings().empty());
    EXPECT_EQ(world->GetSelectionCount(true), 0);
}

TEST_F(Delete, AGeometryTakesItsWindowsChainsAndConstraints)
{
    TVisibleSolid* a = Box("A", 0, 0, 0);
    TVisibleGeometry* g0 = Geometry(0, 0, 1);
    TVisibleGeometry* g1 = Geometry(1, 0, 1);
    TCoord* fa = Frame(a);
    TCoord* f0 = Frame(g0->GetGeometry());
    // Frames of geometries are counted apart from those of solids: fa does not count here, so f0
    // is number 0 and this one is 1.
    Frame(g1->GetGeometry());
    Join(2, {fa, f0});
    Bind(WINDOW_GRAPH, 1, 0);
    Bind(WINDOW_TABLE, 4, 0);
    Bind(WINDOW_INPUT, 3, 0);
    // For a slider type 3 is the geometry itself, while for a graph it is a geometry's frame. Both
    // numberings lose their entry 0 when g0 goes.
    Bind(WINDOW_SLIDER, 3, 0);
    Bind(WINDOW_GRAPH, 3, 0);   // g0's frame
    Bind(WINDOW_SLIDER, 3, 1);  // g1: becomes 0
    Bind(WINDOW_GRAPH, 3, 1);   // g1's frame: becomes 0
    TIK* chain = new TIKCCD(0.0001, 50);
    // The chain stands on g0's frame, so it has to leave the manager with that frame, or it would
    // keep a base that is gone.
    ASSERT_TRUE(chain->SetBase(Drawn(f0)));
    world->GetIKManager()->AddIK(chain);
    // Selected beforehand, so that the zero selection count below shows that deletion also drops
    // the object from the selection.
    g0->SetSelectionOrder(1);

    ASSERT_TRUE(world->DeleteGeometry(g0, false));
    EXPECT_EQ(Geometries()->GetCount(), 1);
    EXPECT_EQ(Constraints()->GetCount(), 0);
    EXPECT_EQ(world->GetIKManager()->GetCount(), 0);
    EXPECT_EQ(Bindings(), (std::vector<std::vector<int>>{{WINDOW_SLIDER, 3, 0}, {WINDOW_GRAPH, 3, 0}}));
    EXPECT_EQ(world->GetSelectionCount(true), 0);
    ExpectIdsArePositions();
    // An object of the other kind is refused with false, as is null: g1 is geometry 0 by now, but
    // no solid.
    EXPECT_FALSE(world->DeleteSolid(Geometries()->GetGeometry(0), false)) << "not a solid";
    EXPECT_FALSE(world->DeleteGeometry(a, false)) << "not a geometry";
    EXPECT_FALSE(world->DeleteConstraint(nullptr, false));
}

TEST_F(Delete, DeleteSelectionRemovesEverySelectedObjectOnce)
{
    TVisibleSolid* a = Box("A", 0, 0, 0);
    TVisibleSolid* b = Box("B", 1, 0, 0);
    Box("C", 2, 0, 0);
    TVisibleGeometry* g = Geometry(0, 0, 1);
    TCoord* fa = Frame(a);
    TCoord* fb = Frame(b);
    TCoord* fg = Frame(g->GetGeometry());
    TVisibleConstrain* ab = Join(2, {fa, fb});
    Join(2, {fb, fg});
    // A solid with its own frame and the constraint on it: each would go with
    // the solid, and must not be deleted a second time.
    a->SetSelectionOrder(1);
    Drawn(fa)->SetSelectionOrder(2);
    ab->SetSelectionOrder(3);
    g->SetSelectionOrder(4);
    Drawn(fg)->SetSelectionOrder(5);
    world->UpdateSelection();
    // Counted after the set-up, so that the comparison below measures the command alone: five
    // selected objects, one snapshot.
    const int undo = world->GetUndoCount();

    world->DeleteSelection();
    // A accounts for its frame and the first constraint, g for its frame and the second, which was
    // not selected itself. B loses both constraints but keeps its own frame.
    EXPECT_EQ(Names(), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(Geometries()->GetCount(), 0);
    EXPECT_EQ(Constraints()->GetCount(), 0);
    EXPECT_EQ(b->GetCoordCount(), 1);
    EXPECT_EQ(world->GetUndoCount(), undo + 1) << "one snapshot for the command";
    ExpectIdsArePositions();
}

TEST_F(Delete, StepsAndASaveAfterDeletionsAreClean)
{
    ExampleModels()[2].build(*world); // hinge chain: ground, base, four links
    const int solids = Solids()->GetCount();
    for (int i = 0; i < 10; ++i)
        world->make_step();
    // Bound to the last solid, number 5 of six. The deleted link is number 3, so the graph must
    // end at 4.
    Bind(WINDOW_GRAPH, 2, solids - 1);
    // A middle link with its frames selected too.
    TVisibleSolid* link = Solids()->GetSolid(3);
    link->SetSelectionOrder(1);
    // The link has two frames, one for the hinge at each end, so they get orders 2 and 3 after the
    // link's own 1.
    for (int i = 0; i < link->GetCoordCount(); ++i)
        Drawn(link->GetCoord(i))->SetSelectionOrder(2 + i);
    world->UpdateSelection();
    world->DeleteSelection();
    ASSERT_EQ(Solids()->GetCount(), solids - 1);
    // Stepping on shows that the engine still runs with the link and its two hinges taken out of a
    // simulation already under way.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(world->make_step());
    EXPECT_EQ(Bindings(), (std::vector<std::vector<int>>{{WINDOW_GRAPH, 2, solids - 2}}));

    ASSERT_TRUE(world->Save(temp.Path("edited.drx"), false));
    // A second world loads the file and writes it again. Equal bytes mean that loading kept what
    // the writer puts out, including the state after the deletion.
    auto again = NewWorld(1);
    ASSERT_TRUE(again->Load(temp.Path("edited.drx"), nullptr, nullptr, false));
    EXPECT_EQ(again->GetSolidManager()->GetCount(), solids - 1);
    EXPECT_EQ(again->GetConstrainManager()->GetCount(), Constraints()->GetCount());
    ASSERT_TRUE(again->Save(temp.Path("again.drx"), false));
    const std::string a = ReadFileBytes(temp.Path("edited.drx"));
    const std::string b = ReadFileBytes(temp.Path("again.drx"));
    EXPECT_EQ(FirstDifference(a, b), "identical");
}
