// Model editing: adding solids, geometries, frames, joints and IK chains, grouping
// and ungrouping compounds.
#include "edit_fixture.h"

#include <array>

#include "objects/dvIK.h"
#include "objects/dvVrpnGeometry.h"

using Edit = EditTest;

namespace
{
// A regular tetrahedron as ASCII STL.
const char* const kTetrahedron = R"(solid t
facet normal 0 0 -1
outer loop
vertex 0 0 0
vertex 0 1 0
vertex 1 0 0
endloop
endfacet
facet normal 0 -1 0
outer loop
vertex 0 0 0
vertex 1 0 0
vertex 0 0 1
endloop
endfacet
facet normal -1 0 0
outer loop
vertex 0 0 0
vertex 0 0 1
vertex 0 1 0
endloop
endfacet
facet normal 1 1 1
outer loop
vertex 1 0 0
vertex 0 1 0
vertex 0 0 1
endloop
endfacet
endsolid t
)";
}

// Adds one solid of each listed kind to the same world, so the list grows by one per pass and the
// new solid is found at the end. The tetrahedron's path goes to all kinds, though AddSolid also
// builds a box or a sphere from an empty path, as the save test below shows.
TEST_F(Edit, AddSolidOfEveryKindIsPlacedHalfTransparentAndSelectedAloneWithItsPositionAsId)
{
    WriteFileBytes(temp.Path("tetra.stl"), kTetrahedron);
    struct Case
    {
        int kind;
        double size[3];
    };
    // The expected default size for each kind. The mesh row's size is not compared, because the
    // size check below skips SHAPE_MESH.
    const Case cases[] = {{SHAPE_CUBE, {0.2, 0.2, 0.2}},      {SHAPE_BOX, {0.2, 0.2, 0.4}},
                          {SHAPE_CYLINDER, {0.1, 0.1, 0.4}},  {SHAPE_SPHERE, {0.1, 0.1, 0.1}},
                          {SHAPE_ELLIPSOID, {0.1, 0.1, 0.2}}, {SHAPE_CAPSULE, {0.1, 0.1, 0.4}},
                          {SHAPE_MESH, {0.4, 0.4, 0.4}}};
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(world->AddSolid(c.kind, temp.Path("tetra.stl")));
        // The macro evaluates its arguments once, so the increment is safe here. Afterwards n is
        // the count and n - 1 the new solid's index: in the second pass n becomes 2 and the box
        // must have id 1.
        ASSERT_EQ(Solids()->GetCount(), ++n);
        TVisibleSolid* s = Solids()->GetSolid(n - 1);
        EXPECT_EQ(s->GetShapeType(), c.kind);
        EXPECT_EQ(s->GetId(), n - 1) << "the id is the list position";
        EXPECT_FLOAT_EQ(s->GetColourArray()[3], 0.5f);
        double p[3], ip[3];
        s->GetPositionArray(p);
        s->GetInitialPosition(ip[0], ip[1], ip[2]);
        EXPECT_DOUBLE_EQ(ip[0], 1.0);
        EXPECT_DOUBLE_EQ(ip[1], 2.0);
        EXPECT_DOUBLE_EQ(ip[2], 3.0);
        if (c.kind != SHAPE_MESH)
        {
            double size[3];
            s->GetSize(size);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(size[i], c.size[i], 1e-12) << i;
        }
        // A single order 1 means that the solid added in the pass before has lost its selection.
        // The next line shows that the new solid is the one holding it.
        EXPECT_EQ(SelectionOrders(), std::vector<int>{1});
        EXPECT_EQ(world->GetSelectedObject(0), static_cast<TVisibleObject*>(s));
        EXPECT_TRUE(world->IsModified());
    }
}

TEST_F(Edit, RefusedSolidsLeaveTheModelButNotTheSnapshot)
{
    WorldLog log;
    TVisibleSolid* a = Box("A", 0, 0, 0);
    TCoord* f = Frame(a);
    // The frame takes order 1 and the solid order 2, which makes a mixed selection. Grouping needs
    // solids, so the first AddSolid below has to refuse it.
    Drawn(f)->SetSelectionOrder(1);
    a->SetSelectionOrder(2);
    // Baseline for the count at the end. Five AddSolid calls follow (compound, none, convex, 42
    // and mesh), each refused, yet each leaves one undo snapshot.
    const int undo = world->GetUndoCount();

    EXPECT_FALSE(world->AddSolid(SHAPE_COMPOUND, wxString())) << "a frame is selected";
    EXPECT_TRUE(log.Contains("Invalid selection!"));
    EXPECT_FALSE(world->AddSolid(SHAPE_NONE, wxString()));
    EXPECT_TRUE(log.Contains("Error creating solid object"));
    // Keeps the whole log so far, so that the comparison after the next two calls detects any
    // added text, not just one expected message. The mesh attempt stays below that comparison and
    // may log.
    const std::string before = log.All();
    EXPECT_FALSE(world->AddSolid(SHAPE_CONVEX, wxString()));
    EXPECT_FALSE(world->AddSolid(42, wxString()));
    EXPECT_EQ(log.All(), before) << "kinds without a constructor log nothing";
    EXPECT_FALSE(world->AddSolid(SHAPE_MESH, temp.Path("missing.stl"))) << "no mesh, no body";

    EXPECT_EQ(Solids()->GetCount(), 1);
    EXPECT_EQ(world->GetUndoCount(), undo + 5) << "the snapshot comes before any check";
    // Comes after the undo count is checked, so a snapshot taken by this call would not disturb
    // the total of five.
    EXPECT_FALSE(world->AddDataGeometry(temp.Path("data.csv")));
}

// The solids start as A at 0, B at 1 and C at 2. Grouping A and B removes both and appends the
// compound, so C moves to 0 and the compound stands at 1.
TEST_F(Edit, GroupingSelectedSolidsReplacesThemAndWhatIsBoundToThem)
{
    TVisibleSolid* a = Box("A", 0, 0, 0.5);
    TVisibleSolid* b = Box("B", 0, 0, -0.5);
    Box("C", 3, 0, 0);
    Join(2, {Frame(a), Frame(b)});
    // The last argument is the solid's index. This binding must vanish with B, while the next one
    // must follow C from 2 to 0, since two solids before it disappear. One binding is therefore
    // left, ending in 0.
    Bind(WINDOW_GRAPH, 2, 1);  // solid B
    Bind(WINDOW_GRAPH, 2, 2);  // solid C: moves two places forward
    a->SetSelectionOrder(1);
    b->SetSelectionOrder(2);

    ASSERT_TRUE(world->AddSolid(SHAPE_COMPOUND, wxString()));
    ASSERT_EQ(Solids()->GetCount(), 2);
    EXPECT_EQ(Names()[0], "C");
    // The cast gives null for any other class, so the assertion below checks the type as well as
    // protecting the calls that follow.
    auto* compound = dynamic_cast<TCompoundShape*>(Solids()->GetSolid(1));
    ASSERT_NE(compound, nullptr);
    EXPECT_EQ(compound->GetMemberCount(), 2);
    EXPECT_EQ(Constraints()->GetCount(), 0) << "the joint between the sources went with them";
    EXPECT_EQ(Bindings(), (std::vector<std::vector<int>>{{WINDOW_GRAPH, 2, 0}}));
    ExpectIdsArePositions();
    EXPECT_EQ(compound->GetSelectionOrder(), 1);
}

TEST_F(Edit, UngroupingPlacesEachMemberAtTheCompoundsPlacePlusItsOffset)
{
    const double p1[3] = {0.0, 0.0, 0.5};
    const double p2[3] = {0.0, 0.0, -0.5};
    const double s[3] = {0.2, 0.2, 0.2};
    TBox m1(p1, s), m2(p2, s);
    // The source boxes live on the stack, while the compound is made with new and handed to the
    // solid manager. Nothing in the test deletes it.
    auto* compound = new TCompoundShape(std::vector<TVisibleSolid*>{&m1, &m2});
    Solids()->AddSolid(compound);
    compound->SetPosition(1.0, 0.0, 0.0);
    compound->SetInitialPosition(1.0, 0.0, 0.0);
    // The expected places must be collected before ungrouping, because the compound is then
    // replaced by its members and its pointer is not used again. A member offset of (0, 0, 0.5)
    // with the compound at x = 1 gives (1, 0, 0.5).
    std::vector<std::array<double, 3>> expected;
    for (int i = 0; i < compound->GetMemberCount(); ++i)
    {
        double m[3];
        compound->GetMember(i)->GetInitialPosition(m[0], m[1], m[2]);
        expected.push_back({m[0] + 1.0, m[1], m[2]});
    }

    ASSERT_TRUE(world->UngroupCompound(compound));
    ASSERT_EQ(Solids()->GetCount(), 2);
    // The compound was the sole solid, so its members take list positions 0 and 1, in member
    // order. That is why expected[i] can be compared with solid i.
    for (int i = 0; i < 2; ++i)
    {
        double at[3];
        Solids()->GetSolid(i)->GetInitialPosition(at[0], at[1], at[2]);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(at[k], expected[i][k], 1e-12);
        EXPECT_EQ(Solids()->GetSolid(i)->GetShapeType(), SHAPE_BOX);
    }
    ExpectIdsArePositions();
    // Solid 0 is now one of the released boxes, so a second ungrouping has nothing to take apart
    // and must return false.
    EXPECT_FALSE(world->UngroupCompound(Solids()->GetSolid(0))) << "not a compound";
}

TEST_F(Edit, AddGeometryAndFramesSelectTheNewObjectAlone)
{
    ASSERT_TRUE(world->AddGeometry(SHAPE_SPHERE, wxString()));
    ASSERT_EQ(Geometries()->GetCount(), 1);
    TVisibleGeometry* g = Geometries()->GetGeometry(0);
    EXPECT_EQ(g->GetGeometry()->GetGeoType(), GEO_TYPE_USER);
    EXPECT_EQ(g->GetShapeType(), SHAPE_SPHERE);
    EXPECT_FLOAT_EQ(g->GetColourArray()[3], 0.5f);
    EXPECT_EQ(SelectionOrders(), std::vector<int>{1});

    // Depends on AddGeometry having left the new geometry selected: the frame goes onto the
    // selected shape and then takes the selection over, which leaves the geometry at -1, the order
    // of an unselected object.
    ASSERT_TRUE(world->AddCoordToSelected());
    ASSERT_EQ(Geometries()->GetCoordCount(), 1);
    EXPECT_EQ(Geometries()->GetCoord(0)->GetSelectionOrder(), 1);
    EXPECT_EQ(g->GetSelectionOrder(), -1);

    TVisibleSolid* box = Box("A", 0, 0, 0);
    // The geometry's frame is still selected here. Without clearing it, the box would not be the
    // one selected object when the next frame is added.
    world->ClearSelection();
    box->SetSelectionOrder(1);
    ASSERT_TRUE(world->AddCoordToSelected());
    EXPECT_EQ(Solids()->GetCoordCount(), 1);
    EXPECT_EQ(SelectionOrders(), std::vector<int>{1});
    // The call before left its new frame selected, so this one finds a frame where it needs a
    // solid or a geometry.
    EXPECT_FALSE(world->AddCoordToSelected()) << "a frame is not a shape";

    // An otherwise valid geometry is refused while the world is running, so the flag alone causes
    // the failure.
    world->SetRunning(true);
    EXPECT_FALSE(world->AddGeometry(SHAPE_BOX, wxString()));
    world->SetRunning(false);
}

TEST_F(Edit, LiveObjectsTakeTheNextSensorIndexAlsoAfterDeletions)
{
    // The function is static and can be asked without a world, so the test measures from the
    // current value and does not presume zero. Reading it takes no number: three additions later
    // it must be first + 3.
    const int first = dynamic_world::GetNextVrpnSensor();
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(world->AddVrpnGeometry());
        auto* v = dynamic_cast<TVrpnGeometry*>(Geometries()->GetGeometry(Geometries()->GetCount() - 1)->GetGeometry());
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->GetGeoType(), GEO_TYPE_VRPN);
        // Deleting in the second pass leaves one geometry before the third addition. An index
        // derived from the list's count would then be given out twice; the running counter goes on
        // instead.
        if (i == 1)
            world->DeleteGeometry(Geometries()->GetGeometry(0), false);
    }
    EXPECT_EQ(dynamic_world::GetNextVrpnSensor(), first + 3);
    ASSERT_TRUE(world->AddOscGeometry());
    EXPECT_EQ(Geometries()->GetGeometry(Geometries()->GetCount() - 1)->GetGeometry()->GetGeoType(), GEO_TYPE_OSC);
    ExpectIdsArePositions();
}

TEST_F(Edit, ConstraintsNeedASolidFirstAndTwoBodies)
{
    WorldLog log;
    TVisibleSolid* a = Box("A", 0, 0, 0);
    TVisibleSolid* b = Box("B", 1, 0, 0);
    TVisibleGeometry* g = Geometry(2, 0, 0);
    TCoord* fa = Frame(a);
    TCoord* fa2 = Frame(a, 0, 0, 0.1);
    TCoord* fb = Frame(b);
    // This frame sits on a geometry and not on a solid, which makes it unfit as the first frame of
    // a constraint, even with a solid's frame second.
    TCoord* fg = Frame(g->GetGeometry());

    EXPECT_EQ(world->AddConstraint({fg, fa}, 1), nullptr);
    EXPECT_TRUE(log.Contains("The first coord must be connected to a solid body"));
    EXPECT_EQ(world->AddConstraint({fa, fa2}, 1), nullptr);
    EXPECT_TRUE(log.Contains("The last coord must be connected to a different body"));
    // Neither refusal left a constraint behind, so the joint to the world becomes index 0 and the
    // joint between the two bodies index 1.
    EXPECT_EQ(Constraints()->GetCount(), 0);

    TVisibleConstrain* toWorld = world->AddConstraint({fa}, 1);
    ASSERT_NE(toWorld, nullptr) << log.All();
    EXPECT_EQ(toWorld->GetCoordCount(), 1) << "one frame: a joint to the world";
    EXPECT_EQ(toWorld->GetFirstCoord(), fa);
    TVisibleConstrain* between = world->AddJoint(Drawn(fa2), Drawn(fb), 1, true, false, false);
    ASSERT_NE(between, nullptr) << log.All();
    EXPECT_EQ(between->GetIndex(), 1);
    EXPECT_EQ(SelectionOrders(), std::vector<int>{1});
    EXPECT_EQ(world->GetSelectedObject(0), static_cast<TVisibleObject*>(between));
}

TEST_F(Edit, JointSelectionFollowsTheSelectionOrders)
{
    TVisibleSolid* a = Box("A", 0, 0, 0);
    TVisibleSolid* b = Box("B", 1, 0, 0);
    TCoord* fa = Frame(a);
    TCoord* fb = Frame(b);
    std::vector<TVisibleCoord*> coords;

    a->SetSelectionOrder(1);
    Drawn(fb)->SetSelectionOrder(2);
    // The call returns 1 although slot 0 is null, so a caller must test the entries and not rely
    // on the count alone.
    EXPECT_EQ(world->GetSelectedCoords(coords), 1);
    EXPECT_EQ(coords[0], nullptr) << "order 1 belongs to a solid";
    EXPECT_FALSE(world->IsJointSelectionValid(true));

    world->ClearSelection();
    Drawn(fa)->SetSelectionOrder(1);
    Drawn(fb)->SetSelectionOrder(2);
    EXPECT_EQ(world->GetSelectedCoords(coords), 2);
    EXPECT_TRUE(world->IsJointSelectionValid(true));
    EXPECT_TRUE(world->CanAddJoint());
    // Starts as true so that the check below proves GetJointBody cleared it.
    bool both = true;
    EXPECT_EQ(world->GetJointBody(true, both), Drawn(fa));
    EXPECT_EQ(world->GetJointBody(false, both), Drawn(fb));
    EXPECT_FALSE(both);
    // Once the two frames share a joint, the same selection fails with true and passes with false:
    // the argument decides whether an existing joint counts against it.
    Join(2, {fa, fb});
    EXPECT_FALSE(world->IsJointSelectionValid(true)) << "already joined";
    EXPECT_TRUE(world->IsJointSelectionValid(false));
}

TEST_F(Edit, AnIKChainIsBuiltStepByStepOnGeometryFrames)
{
    TVisibleGeometry* g1 = Geometry(0, 0, 0);
    TVisibleGeometry* g2 = Geometry(1, 0, 0);
    TCoord* base = Frame(g1->GetGeometry());
    Frame(g2->GetGeometry());
    Drawn(base)->SetSelectionOrder(1);
    EXPECT_TRUE(world->CanAddIKBase());
    ASSERT_TRUE(world->AddIKChain(Drawn(base), IK_TYPE_CCD));
    EXPECT_TRUE(world->IsIKChainOpen());
    EXPECT_FALSE(world->AddIKChain(Drawn(base), IK_TYPE_CCD)) << "one open chain at a time";
    EXPECT_FALSE(world->AddIKChain(Drawn(base), 7)) << "unknown method";
    // Neither refused call added a chain; the one opened first is still the only one.
    EXPECT_EQ(world->GetIKManager()->GetCount(), 1);
}

TEST_F(Edit, AnEditedWorldSavedAndLoadedAgainIsTheEditedWorld)
{
    ASSERT_TRUE(world->AddSolid(SHAPE_BOX, wxString()));
    ASSERT_TRUE(world->AddSolid(SHAPE_SPHERE, wxString()));
    ASSERT_TRUE(world->AddCoordToSelected());
    // Index 1 is the sphere, which AddSolid left selected, so AddCoordToSelected put the frame
    // there. The box at 0 carries no frame.
    TCoord* onSphere = Solids()->GetSolid(1)->GetCoord(0);
    ASSERT_NE(world->AddConstraint({onSphere}, 1), nullptr);
    Solids()->GetSolid(0)->SetSelectionOrder(1);
    world->UpdateSelection();
    // Two solids plus two copies of the box make four, and deleting the original box leaves three.
    // The sphere then moves from index 1 to 0, and its joint must survive that shift.
    world->DuplicateSelection(2);
    world->ClearSelection();
    Solids()->GetSolid(0)->SetSelectionOrder(1);
    world->UpdateSelection();
    world->DeleteSelection();
    ASSERT_EQ(Solids()->GetCount(), 3);
    ExpectIdsArePositions();

    ASSERT_TRUE(world->Save(temp.Path("edited.drx"), false));
    auto again = NewWorld(1);
    ASSERT_TRUE(again->Load(temp.Path("edited.drx"), nullptr, nullptr, false));
    EXPECT_EQ(again->GetSolidManager()->GetCount(), 3);
    EXPECT_EQ(again->GetConstrainManager()->GetCount(), 1);
    // Saving the loaded world again and comparing bytes catches values that loading dropped or
    // changed, which the counts above would miss.
    ASSERT_TRUE(again->Save(temp.Path("again.drx"), false));
    EXPECT_EQ(FirstDifference(ReadFileBytes(temp.Path("edited.drx")), ReadFileBytes(temp.Path("again.drx"))),
              "identical");
}
