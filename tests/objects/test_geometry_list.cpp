// The kinematic geometry list: the GEOMETRIES node with every kind of geometry, the ids
// it hands out on loading and saving, bounded reading of its children, coords, the
// selection centre, removal and the per-step update.
#include "objects/dvGeometryManager.h"

#include <gtest/gtest.h>

#include <memory>

#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "objects/dvCoord.h"
#include "objects/dvDataGeometry.h"
#include "objects/dvOscClient.h"
#include "objects/dvOscGeometry.h"
#include "objects/dvVrpnGeometry.h"
#include "objects/dvVrpnTracker.h"
#include "platform/xml_writer.h"
#include "udp_port.h"

namespace
{
// Wraps a geometry for the list. The tests hand the result to AddGeometry and do not delete it
// afterwards.
TVisibleGeometry* Entry(TUserGeometry* g, const char* name = nullptr)
{
    auto* e = new TVisibleGeometry(g);
    if (name)
        e->SetName(name);
    return e;
}

XmlNode Model() { return XmlNode::CreateRoot("MODEL"); }

// Reads the current pose, which differs from the initial one once a formula has moved the
// geometry.
void Pos(const TVisibleGeometry* e, double* p) { e->GetGeometry()->GetPositionArray(p); }

// Live inputs stay closed in these tests: no OSC or VRPN geometry is kept in a list.
class GeometryListTest : public ::testing::Test
{
protected:
    // A free port is chosen before anything can open the OSC input, so a port already in use on
    // the machine cannot disturb the test.
    void SetUp() override
    {
        OscSettings settings;
        settings.listeningPort = FreeUdpPort();
        SetOscSettings(settings);
    }
    // The round trip test leaves both inputs running after loading. They belong to the process,
    // not to the list, so they are closed here to keep them out of the next test.
    void TearDown() override
    {
        CloseKinematicsOsc();
        SetOscSettings(OscSettings());
        CloseKinematicsVrpn();
    }
};
} // namespace

TEST_F(GeometryListTest, GeometriesNodeRoundTripOfEveryKind)
{
    TGeometryManager list;
    auto* user = new TUserGeometry();
    user->SetFormulaPX("TIME");
    list.AddGeometry(Entry(user, "formula"));
    auto* data = new TDataGeometry();
    // Two rows, at times 0 and 1, with different x positions, so Reset has a definite first pose
    // to return to.
    data->AddRow(0, 1, 0, 0, 1, 0, 0, 0);
    data->AddRow(1, 2, 0, 0, 1, 0, 0, 0);
    data->Reset(); // the pose of time 0, as after loading
    list.AddGeometry(Entry(data, "played"));
    auto* osc = new TOscGeometry();
    osc->SetSensorId(2);
    list.AddGeometry(Entry(osc, "osc"));
    auto* vrpn = new TVrpnGeometry();
    vrpn->SetSensorId(5);
    list.AddGeometry(Entry(vrpn, "tracked"));
    TVisibleGeometry* ground = Entry(new TUserGeometry(), "ground");
    ground->SetGroundMark(true);
    list.AddGeometry(ground);
    // One coord on the first geometry makes the saved file carry a coord as well, which is counted
    // in NUM_COORDS.
    ASSERT_NE(list.AddCoordToGeometry(list.GetGeometry(0)), nullptr);
    // Ids out of order before saving: saving writes the list index.
    list.GetGeometry(1)->GetGeometry()->SetId(40);

    XmlNode model = Model();
    ASSERT_TRUE(list.ToFile(model, false));
    const XmlNode node = model.GetChild("GEOMETRIES");
    EXPECT_EQ(node.GetAttribute("NUMBER"), "5");
    EXPECT_EQ(node.GetAttribute("NUM_COORDS"), "1");
    // The entry at index 1 was given id 40 above, but the file must hold its index.
    EXPECT_EQ(node.GetChild("GEO", 1).GetAttribute("ID"), "1");
    EXPECT_EQ(node.GetChild("GEO", 4).GetAttribute("GEO_IS_GROUND"), "1");

    TGeometryManager back;
    ASSERT_TRUE(back.FromFile(model));
    ASSERT_EQ(back.GetCount(), 5);
    // The casts check that each node came back as its own class and not as a plain user geometry.
    EXPECT_NE(dynamic_cast<TDataGeometry*>(back.GetGeometry(1)->GetGeometry()), nullptr);
    auto* o = dynamic_cast<TOscGeometry*>(back.GetGeometry(2)->GetGeometry());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetSensorId(), 2);
    auto* v = dynamic_cast<TVrpnGeometry*>(back.GetGeometry(3)->GetGeometry());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetSensorId(), 5);
    EXPECT_EQ(back.GetGeometry(1)->GetName(), "played");
    EXPECT_EQ(back.GetGround(), back.GetGeometry(4));
    EXPECT_EQ(back.GetCoordCount(), 1);
    EXPECT_NE(back.GetGeometryCoord(0, 0), nullptr);
    // Loading is enough to start both inputs, because the list now holds an OSC and a VRPN
    // geometry.
    EXPECT_TRUE(IsKinematicsOscRunning());
    EXPECT_TRUE(IsKinematicsVrpnOpen());

    // Saving the loaded list again and comparing the text also catches attributes that the checks
    // above do not name.
    XmlNode again = Model();
    ASSERT_TRUE(back.ToFile(again, false));
    EXPECT_EQ(XmlToString(model), XmlToString(again));
}

TEST_F(GeometryListTest, ReadingIsBoundedByTheChildrenPresent)
{
    struct Case
    {
        const char* number;
        int geoChildren;
        int expected;
    };
    // A NUMBER of 0 loads nothing even with children present. Otherwise the children decide: 2
    // with three filled children gives 3, and a hundred million with one child gives 1 without
    // looping or allocating for the rest.
    for (const Case& c : {Case{"0", 2, 0}, Case{"2", 3, 3}, Case{"100000000", 1, 1}})
    {
        SCOPED_TRACE(c.number);
        XmlNode model = Model();
        XmlNode node = model.AddChild("GEOMETRIES");
        node.AddAttribute("NUMBER", c.number);
        node.AddAttribute("NUM_COORDS", "5"); // more than the COORD children: skipped
        // The stored ids start at 10, so the check below fails if they are kept instead of being
        // replaced by the load order.
        for (int i = 0; i < c.geoChildren; ++i)
            node.AddChild("GEO").AddAttribute("ID", std::to_string(10 + i));
        node.AddChild("GEO"); // empty: skipped
        TGeometryManager list;
        ASSERT_TRUE(list.FromFile(model));
        ASSERT_EQ(list.GetCount(), c.expected);
        for (int i = 0; i < list.GetCount(); ++i) // ids are the load order
            EXPECT_EQ(list.GetGeometry(i)->GetGeometry()->GetId(), i);
        EXPECT_EQ(list.GetCoordCount(), 0);
    }
    TGeometryManager list;
    EXPECT_FALSE(list.FromFile(Model())); // no GEOMETRIES node
    // A default node has nothing to write into, so saving reports failure.
    EXPECT_FALSE(list.ToFile(XmlNode(), false));
}

TEST_F(GeometryListTest, RemovalKeepsIdsAndRenumbersIndices)
{
    TGeometryManager list;
    // A null entry is refused with -1 in place of an index.
    EXPECT_EQ(list.AddGeometry(nullptr), -1);
    for (int i = 0; i < 3; ++i)
        list.AddGeometry(Entry(new TUserGeometry()));
    list.AddCoordToGeometry(list.GetGeometry(2));
    // Ids 0, 1, 2 become 1, 2 at indices 0, 1. Ids stay stable so that references by id survive,
    // while indices close the gap.
    list.RemoveGeometry(list.GetGeometry(0));
    // The list never takes this entry, so the test has to own it.
    std::unique_ptr<TVisibleGeometry> stranger(Entry(new TUserGeometry()));
    list.RemoveGeometry(stranger.get()); // not in the list: nothing
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetGeometry(0)->GetIndex(), 0);
    EXPECT_EQ(list.GetGeometry(0)->GetGeometry()->GetId(), 1);
    EXPECT_EQ(list.GetGeometryIndexById(2), 1);
    EXPECT_EQ(list.GetGeometryById(0), nullptr);
    ASSERT_EQ(list.GetCoordCount(), 1);
    // The coord was put on the geometry with id 2 and must still point to it, although that
    // geometry has moved to index 1.
    EXPECT_EQ(list.GetCoord(0)->GetOwner(), list.GetGeometry(1)->GetGeometry());

    // Deletion goes by the coord itself, and the drawn frame holding it must leave the list too.
    TCoord* c = list.GetCoord(0)->GetCoord();
    list.DeleteCoord(c);
    EXPECT_EQ(list.GetCoordCount(), 0);

    // A selection order of 1 marks the entry as selected; DeleteSelected returns how many it
    // removed.
    list.GetGeometry(1)->SetSelectionOrder(1);
    EXPECT_EQ(list.DeleteSelected(), 1);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetGeometry(-1), nullptr);
    EXPECT_EQ(list.GetGeometry(1), nullptr);
}

TEST_F(GeometryListTest, CenterOfSelection)
{
    TGeometryManager list;
    double x, y, z;
    bool selected = false;
    // An empty list must give zeros rather than divide by a count of zero.
    list.GetCenter(x, y, z, selected);
    EXPECT_FALSE(selected);
    EXPECT_EQ(x, 0.0);

    const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0};
    list.AddGeometry(Entry(new TUserGeometry(a, nullptr, nullptr)));
    list.AddGeometry(Entry(new TUserGeometry(b, nullptr, nullptr)));
    list.GetCenter(x, y, z, selected);
    EXPECT_DOUBLE_EQ(x, 1.0); // nothing selected: all geometries
    list.GetGeometry(1)->SetSelectionOrder(1);
    // With one geometry selected, the mean covers that one alone, so x is 2 and not the 1 of both.
    list.GetCenter(x, y, z, selected);
    EXPECT_TRUE(selected);
    EXPECT_DOUBLE_EQ(x, 2.0);

    // One selected coord and no selected geometry: the midpoint of the mean of all
    // geometries and the coord's global position.
    list.UnselectAll();
    // The coord sits on the geometry at x = 2. The mean of all geometries is 1, so the centre
    // becomes (1 + 2) / 2 = 1.5.
    TVisibleCoord* coord = list.AddCoordToGeometry(list.GetGeometry(1));
    ASSERT_NE(coord, nullptr);
    coord->SetSelectionOrder(2);
    EXPECT_EQ(list.GetSelectedCoord(2), coord);
    // The highest order comes from the coord here, since no geometry is selected.
    EXPECT_EQ(list.GetMaxSelectionOrder(), 2);
    list.GetCenter(x, y, z, selected);
    EXPECT_DOUBLE_EQ(x, (1.0 + 2.0) / 2);
}

TEST_F(GeometryListTest, UpdateStepsEveryGeometryAndCopiesTheDisplayPose)
{
    TGeometryManager list;
    auto* g = new TUserGeometry();
    g->SetFormulaPY("3*TIME");
    list.AddGeometry(Entry(g));
    // Time 2 puts y at 3 * 2 = 6, and 10 is the frame number that the entry keeps.
    list.Update(2.0, 10);
    double p[3];
    Pos(list.GetGeometry(0), p);
    EXPECT_NEAR(p[1], 6.0, 1e-5);
    EXPECT_NEAR(g->GetDisplayPosition()[1], 6.0, 1e-5);
    EXPECT_EQ(list.GetGeometry(0)->GetStepFrame(), 10);

    // SetPositionFormulas makes the resulting pose the initial one.
    list.SetPositionFormulas(list.GetGeometry(0), "1", "", "TIME");
    EXPECT_TRUE(g->GetFormulaPX().empty());
    EXPECT_EQ(g->GetFormulaPZ(), "TIME");
    double ix, iy, iz;
    g->GetInitialPosition(ix, iy, iz);
    EXPECT_EQ(ix, 1.0);

    // MoveGeometryTo: constants, so the position formulas end empty.
    const double to[3] = {4, 5, 6};
    list.MoveGeometryTo(list.GetGeometry(0), to);
    EXPECT_TRUE(g->GetFormulaPZ().empty());
    // Reset goes back to the initial pose, so z = 6 shows that the move changed that pose and left
    // no formula to override it.
    list.Reset();
    Pos(list.GetGeometry(0), p);
    EXPECT_EQ(p[2], 6.0);
}

// IK chains and the selection hold drawn frames: list changes must not replace them.
TEST_F(GeometryListTest, DrawnFramesSurviveListChanges)
{
    TGeometryManager list;
    list.AddGeometry(Entry(new TUserGeometry(), "a"));
    TVisibleCoord* first = list.AddCoordToGeometry(list.GetGeometry(0));
    ASSERT_NE(first, nullptr);
    // The second geometry and its coord make the list grow; the pointer to the first frame must
    // not change.
    list.AddGeometry(Entry(new TUserGeometry(), "b"));
    TVisibleCoord* second = list.AddCoordToGeometry(list.GetGeometry(1));
    ASSERT_EQ(list.GetCoordCount(), 2);
    EXPECT_EQ(list.GetCoord(0), first);
    EXPECT_EQ(list.GetCoord(1), second);

    // The remaining frame moves to index 0 but must stay the same object. Removing the other
    // geometry afterwards must not rebuild it either.
    list.DeleteCoord(first->GetCoord());
    ASSERT_EQ(list.GetCoordCount(), 1);
    EXPECT_EQ(list.GetCoord(0), second);
    list.RemoveGeometry(list.GetGeometry(0));
    ASSERT_EQ(list.GetCoordCount(), 1);
    EXPECT_EQ(list.GetCoord(0), second);
}
