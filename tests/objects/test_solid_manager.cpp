// The solid list: ids, the SOLIDS node (round trip, counts, malformed nodes),
// drawn frames, selection centre, and removal of solids it does not own.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <memory>

#include "GLCanvas/dvVisibleCoord.h"
#include "math/num_text.h"
#include "objects/dvCompositeObject.h"
#include "objects/dvCoord.h"
#include "objects/dvNodeIO.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"
#include "objects_fixture.h"
#include "platform/xml_node.h"

namespace
{
// A MODEL node with one SOLIDS child holding the given SOLID nodes.
XmlNode ModelWith(const std::vector<std::vector<std::pair<std::string, std::string>>>& solids,
                  const char* number = "1")
{
    XmlNode model = XmlNode::CreateRoot("MODEL");
    XmlNode list = model.AddChild("SOLIDS");
    list.AddAttribute("NUMBER", number);
    for (const auto& attributes : solids)
    {
        XmlNode s = list.AddChild("SOLID");
        for (const auto& a : attributes)
            s.AddAttribute(a.first, a.second);
    }
    return model;
}

// "a/a/a/...": a path of 50 million parts, as a hostile file would hold.
std::string HundredMegabytePath()
{
    std::string path = "a/";
    while (path.size() < (100u << 20))
        path += path;
    path.resize(100u << 20);
    return path;
}

void Fill(TSolidManager& list)
{
    const double p0[3] = {0, 0, 0}, p1[3] = {2, 0, 0}, p2[3] = {4, 0, 0};
    const double box[3] = {0.1, 0.2, 0.3};
    list.AddSolid(new TCube(p0, 0.1));
    list.AddSolid(new TBox(p1, box));
    list.AddSolid(new TSphere(p2, 0.5));
}
}

TEST(SolidManager, IdsArePositions)
{
    TSolidManager list;
    EXPECT_EQ(list.AddSolid(nullptr), -1);
    Fill(list);
    EXPECT_EQ(list.GetSolid(2)->GetId(), 2);
    EXPECT_EQ(list.GetSolid(3), nullptr);
    EXPECT_EQ(list.GetSolid(-1), nullptr);

    EXPECT_TRUE(list.RemoveSolid(list.GetSolid(1)));
    EXPECT_EQ(list.GetSolid(1)->GetId(), 2);  // no renumbering on removal
    EXPECT_EQ(list.GetSolidIndexById(2), 1);

    list.GetSolid(0)->SetSelectionOrder(1);
    EXPECT_EQ(list.DeleteSelected(), 1);
    EXPECT_EQ(list.GetSolid(0)->GetId(), 0);
    EXPECT_EQ(list.DeleteSelected(), 0);
}

TEST(SolidManager, RemoveSolidLeavesForeignSolidsAlone)
{
    TSolidManager list;
    Fill(list);
    TCube outsider(nullptr, 0.1);
    EXPECT_FALSE(list.RemoveSolid(&outsider));  // not deleted: it is not the list's
    EXPECT_FALSE(list.RemoveSolid(nullptr));
    EXPECT_EQ(list.GetCount(), 3);
}

TEST(SolidManager, SolidsTreeRoundTrips)
{
    TSolidManager list;
    Fill(list);
    list.GetSolid(1)->SetName("lid");
    list.AddCoordToSolid(list.GetSolid(1));
    list.AddCoordToSolid(list.GetSolid(2));
    list.GetCoord(1)->SetVisible(false);

    XmlNode model = XmlNode::CreateRoot("MODEL");
    ASSERT_TRUE(list.ToFile(model, false));
    XmlNode solids = model.GetChild("SOLIDS");
    EXPECT_EQ(solids.GetAttribute("NUMBER"), "3");
    EXPECT_EQ(solids.GetAttribute("NUM_COORDS"), "2");
    EXPECT_EQ(solids.GetChildCount("COORD"), 2);

    TSolidManager back;
    ASSERT_TRUE(back.FromFile(model));
    ASSERT_EQ(back.GetCount(), 3);
    EXPECT_EQ(back.GetSolid(1)->GetName(), "lid");
    EXPECT_EQ(back.GetSolid(2)->GetShapeType(), SHAPE_SPHERE);
    ASSERT_EQ(back.GetCoordCount(), 2);
    EXPECT_FALSE(back.GetCoord(1)->IsVisible());
    EXPECT_EQ(back.GetCoord(1)->GetCoord(), back.GetSolid(2)->GetCoord(0));

    XmlNode again = XmlNode::CreateRoot("MODEL");
    back.ToFile(again, false);
    EXPECT_TRUE(XmlTreesEqual(model, again));
    EXPECT_FALSE(list.ToFile(XmlNode(), false));
}

TEST(SolidManager, NumberDecidesWhetherChildrenDecideHowMany)
{
    const std::vector<std::pair<std::string, std::string>> cube = {{"SHAPE", "1"}, {"ID", "7"}};
    const std::vector<std::pair<std::string, std::string>> box = {{"SHAPE", "2"}, {"ID", "3"}};
    TSolidManager none;
    EXPECT_TRUE(none.FromFile(ModelWith({cube, box}, "0")));
    EXPECT_EQ(none.GetCount(), 0);

    TSolidManager all;
    EXPECT_TRUE(all.FromFile(ModelWith({cube, box, cube}, "1")));
    ASSERT_EQ(all.GetCount(), 3);
    EXPECT_EQ(all.GetSolid(0)->GetId(), 0);  // stored ids are replaced
    EXPECT_EQ(all.GetSolid(1)->GetId(), 1);

    TSolidManager missing;
    EXPECT_FALSE(missing.FromFile(XmlNode::CreateRoot("MODEL")));
}

TEST(SolidManager, CoordListWithoutStoredFrames)
{
    XmlNode model = ModelWith({{{"SHAPE", "1"}, {"COORD_NUMBER", "1"}}, {{"SHAPE", "4"}, {"COORD_NUMBER", "1"}}});
    XmlNode solids = model.GetChild("SOLIDS");
    solids.GetChild("SOLID", 0).AddChild("COORD_0");
    solids.GetChild("SOLID", 1).AddChild("COORD_0");
    TSolidManager list;
    ASSERT_TRUE(list.FromFile(model));
    ASSERT_EQ(list.GetCoordCount(), 2);
    EXPECT_EQ(list.GetCoord(1)->GetOwner(), list.GetSolid(1));
    EXPECT_EQ(list.GetCoordOfSolid(list.GetSolid(1), 0), list.GetCoord(1));
    EXPECT_EQ(list.GetSolidCoord(0, 5), nullptr);
}

// Malformed nodes give the list's messages and never build the solid.
TEST(SolidManager, MalformedSolidNodes)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> attributes;
        std::vector<wxString> messages;
    };
    const wxString lastLine = "Error loading solid object from file";
    const std::vector<Case> cases = {
        // The solid, its line and its SHAPE are named.
        {"unknown kind",
         {{"SHAPE", "11"}, {"V0_NAME", "arm"}},
         {"Error loading shape  Unknown: SOLID \"arm\" at line 0, SHAPE=\"11\"", lastLine}},
        {"missing kind", {}, {"Error loading shape  Unknown: SOLID at line 0, no SHAPE", lastLine}},
        {"compound of one", {{"SHAPE", "9"}, {"GROUP_COUNT", "1"}, {"GROUP_ID", "0"}},
         {"Error reading group id or count", "Empty object",
          "Error loading shape  Compound Shape: SOLID at line 0, SHAPE=\"9\"", lastLine}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CaptureLog log;
        testing::internal::CaptureStdout();
        TSolidManager list;
        list.AddSolid(new TCube(nullptr, 0.1));
        const bool ok = list.FromFile(ModelWith({c.attributes}));
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok);
        EXPECT_EQ(list.GetCount(), 1);  // earlier solids stay
        for (const wxString& m : c.messages)
            EXPECT_TRUE(log.Has(m)) << m;
        for (const CaptureLog::Entry& e : log.entries)
            if (e.text == lastLine)
            {
                EXPECT_EQ(e.operation, "TSolidManager::FromFile");
            }
    }
}

// Every key that names a file takes at most 4096 bytes, every other text at most 1 MiB:
// a longer one reads as absent, refused by name and line before anything copies it.
TEST(NodeTexts, FileReferencesAndTextsBeyondTheirBoundAreRefusedByName)
{
    const std::string huge = HundredMegabytePath();
    const char* const fileKeys[] = {"SHAPE_FILE_NAME",     "VO_TEXTURE_NAME", "VO_TEXTURE_SOURCE", "HEIGHT_FILE_NAME",
                                    "HEIGHT_TEXTURE_NAME", "DATA_NAME",       "SCRIPT_NAME"};
    const struct
    {
        const char* key;
        size_t bound;
        wxString refusal;
    } kinds[] = {{"CT_FORMULA", 1u << 20, "is longer than a text may be (1048576 bytes): refused"},
                 {"STOP_CONDITION", 1u << 20, "is longer than a text may be (1048576 bytes): refused"}};
    const auto check = [&](const char* key, size_t bound, const wxString& refusal) {
        for (size_t size : {bound, bound + 1, size_t{5000}, huge.size()})
        {
            SCOPED_TRACE(std::string(key) + " " + std::to_string(size));
            XmlNode node = XmlNode::CreateRoot("SOLID");
            node.AddAttribute("V0_NAME", "box");
            node.AddAttribute(key, std::string_view(huge).substr(0, size));
            CaptureLog log;
            const wxString read = ReadTextAttr(node, key);
            XmlAttributeReader in(node);
            wxString assigned = "old";
            ReadTextAttr(in, key, assigned);
            const bool kept = size <= bound;
            EXPECT_EQ(read.length(), kept ? size : 0u);
            EXPECT_EQ(assigned.length(), kept ? size : 0u);
            EXPECT_EQ(log.Has("SOLID \"box\" at line 0: " + wxString(key) + " " + refusal), !kept) << log.Texts().size();
        }
    };
    for (const char* key : fileKeys)
        check(key, 4096, "is longer than a file reference may be (4096 bytes): refused");
    for (const auto& k : kinds)
        check(k.key, k.bound, k.refusal);
}

// A solid whose mesh and texture paths are 100 MB loads at once, without them.
TEST(SolidManager, PathsOfAHundredMegabytesAreRefusedBeforeTheyAreSplit)
{
    const std::string huge = HundredMegabytePath();
    for (const char* key : {"SHAPE_FILE_NAME", "VO_TEXTURE_NAME"})
    {
        SCOPED_TRACE(key);
        XmlNode model = ModelWith({{{"SHAPE", std::string(key)[0] == 'S' ? "7" : "1"}}});
        model.GetChild("SOLIDS").GetChild("SOLID").AddAttribute(key, huge);
        CaptureLog log;
        TSolidManager list;
        ASSERT_TRUE(list.FromFile(model));
        ASSERT_EQ(list.GetCount(), 1);
        EXPECT_TRUE(list.GetSolid(0)->GetTextureName().empty());
        bool refused = false;
        for (const CaptureLog::Entry& e : log.entries)
            refused = refused || e.text.Contains(wxString(key) + " is longer than a file reference may be");
        EXPECT_TRUE(refused);
    }
}

// A solid whose values the engine could not take loads with safe ones (the
// engine's rules), a warning names it and its line, and the rest of the model loads.
TEST(SolidManager, InvalidValuesAreReplacedBySafeOnes)
{
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    struct Case
    {
        const char* what;
        Attributes attributes;
        const char* replaced;
        void (*check)(TVisibleSolid* s);
    };
    const std::vector<Case> cases = {
        {"negative size", {{"SHAPE", "2"}, {"DX", "-1"}, {"DY", "0.2"}, {"DZ", "0.3"}}, "size",
         [](TVisibleSolid* s) {
             double size[3];
             s->GetSize(size);
             EXPECT_EQ(size[0], 1.0);
         }},
        {"zero mass", {{"SHAPE", "1"}, {"MASS", "0"}}, "mass", [](TVisibleSolid* s) { EXPECT_EQ(s->GetMass(), 1.0); }},
        {"huge mass", {{"SHAPE", "1"}, {"MASS", "1e308"}}, "mass",
         [](TVisibleSolid* s) { EXPECT_LE(s->GetMass(), 1e12); }},
        // A 1 cm box: the missing moments take the largest one, which is kept as read.
        {"zero inertia",
         {{"SHAPE", "2"}, {"DX", "0.01"}, {"DY", "0.01"}, {"DZ", "0.01"}, {"MASS", "0.001"}, {"IXX", "0"},
          {"IYY", "-1"}, {"IZZ", "1.6e-8"}},
         "inertia",
         [](TVisibleSolid* s) {
             double in[6];
             s->GetInertiaValue(in);
             EXPECT_EQ(in[0], 1.6e-8);
             EXPECT_EQ(in[1], 1.6e-8);
             EXPECT_EQ(in[2], 1.6e-8);
         }},
        // The engine's bounds: the ratio to the largest moment, and a largest moment
        // far below the mass times the size squared scaled up with the others.
        {"needle inertia", {{"SHAPE", "2"}, {"MASS", "1"}, {"IXX", "1e6"}, {"IYY", "0.01"}, {"IZZ", "1e6"}},
         "inertia",
         [](TVisibleSolid* s) {
             double in[6];
             s->GetInertiaValue(in);
             EXPECT_EQ(in[0], 1e6);
             EXPECT_EQ(in[1], 1.0);
         }},
        {"inertia far below the size",
         {{"SHAPE", "2"}, {"DX", "1"}, {"DY", "1"}, {"DZ", "1"}, {"MASS", "1000"}, {"IXX", "1e-9"},
          {"IYY", "2e-9"}, {"IZZ", "2e-9"}},
         "inertia",
         [](TVisibleSolid* s) {
             double in[6];
             s->GetInertiaValue(in);
             EXPECT_DOUBLE_EQ(in[1], 1.0);
             EXPECT_DOUBLE_EQ(in[0], 0.5);
         }},
        {"indefinite inertia", {{"SHAPE", "1"}, {"IXX", "1"}, {"IYY", "1"}, {"IZZ", "1"}, {"IXY", "2"}}, "inertia",
         [](TVisibleSolid* s) {
             double in[6];
             s->GetInertiaValue(in);
             EXPECT_EQ(in[0], 1.0);
             EXPECT_EQ(in[3], 0.0);
         }},
        // Read as the default, with a warning naming the key, the text and the value used.
        {"not a number", {{"SHAPE", "4"}, {"DZ", "nan"}}, "DZ=\"nan\" is not a finite number within its bounds; ",
         [](TVisibleSolid* s) {
             double size[3];
             s->GetSize(size);
             EXPECT_GT(size[2], 0.0);
         }},
        {"velocity", {{"SHAPE", "1"}, {"VX", "1e12"}, {"WY", "1e50"}, {"PZ", "1e10"}},
         "position, velocity, angular velocity: PZ=1e+10 is 1e+06, VX=1e+12 is 100000, WY=1e+50 is 100000",
         [](TVisibleSolid* s) {
             double v[3], w[3], p[3];
             s->GetLinearVelocityArray(v);
             s->GetAngularVelocityArray(w);
             s->GetPositionArray(p);
             EXPECT_EQ(v[0], 1e5);
             EXPECT_EQ(w[1], 1e5);
             EXPECT_EQ(p[2], 1e6);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CaptureLog log;
        TSolidManager list;
        Attributes bad = c.attributes;
        const bool ok = list.FromFile(ModelWith({{{"SHAPE", "1"}}, bad, {{"SHAPE", "4"}}}));
        EXPECT_TRUE(ok);
        ASSERT_EQ(list.GetCount(), 3);
        TVisibleSolid* s = list.GetSolid(1);
        EXPECT_TRUE(s->CheckValues());
        c.check(s);
        bool warned = false;
        for (const CaptureLog::Entry& e : log.entries)
            if (e.level == wxLOG_Warning && e.text.Contains("line 0") && e.text.Contains(c.replaced))
                warned = true;
        EXPECT_TRUE(warned);
    }
}

// True moments stay as typed for every primitive kind, whatever the size keys its
// kind does not use hold (a sphere's or a cube's DX and DY left from a box): no
// warning on load, the same bits after a save and a second load.
TEST(SolidManager, TrueMomentsOfEveryPrimitiveStayAsTyped)
{
    struct Case
    {
        const char* what;
        int kind;
        double size[3];
        double moments[3];
    };
    const double m = 20.0;
    const double r = 0.03, l = 0.1;
    const double sphere = 0.4 * m * r * r;
    const double cube = m * r * r / 6.0;
    const double cylinder[2] = {m * (3.0 * r * r + l * l) / 12.0, m * r * r / 2.0};
    const Case cases[] = {
        {"sphere", SHAPE_SPHERE, {0.7, 0.7, r}, {sphere, sphere, sphere}},
        {"cube", SHAPE_CUBE, {0.7, 0.7, r}, {cube, cube, cube}},
        {"box", SHAPE_BOX, {r, r, l}, {m * (r * r + l * l) / 12.0, m * (r * r + l * l) / 12.0, cube}},
        {"cylinder", SHAPE_CYLINDER, {r, r, l}, {cylinder[0], cylinder[0], cylinder[1]}},
        {"ellipsoid", SHAPE_ELLIPSOID, {r, r, l}, {m * (r * r + l * l) / 5.0, m * (r * r + l * l) / 5.0, sphere}},
        {"capsule", SHAPE_CAPSULE, {r, r, l}, {cylinder[0], cylinder[0], cylinder[1]}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CaptureLog log;
        auto text = [](double v) { return std::string(DoubleToString(v).mb_str()); };
        TSolidManager list;
        ASSERT_TRUE(list.FromFile(ModelWith({{{"SHAPE", std::to_string(c.kind)},
                                              {"DX", text(c.size[0])},
                                              {"DY", text(c.size[1])},
                                              {"DZ", text(c.size[2])},
                                              {"MASS", text(m)},
                                              {"IXX", text(c.moments[0])},
                                              {"IYY", text(c.moments[1])},
                                              {"IZZ", text(c.moments[2])}}})));
        for (const CaptureLog::Entry& e : log.entries)
            EXPECT_NE(e.level, wxLOG_Warning) << e.text;
        XmlNode model = XmlNode::CreateRoot("MODEL");
        ASSERT_TRUE(list.ToFile(model, false));
        TSolidManager back;
        ASSERT_TRUE(back.FromFile(model));
        for (TSolidManager* l : {&list, &back})
        {
            ASSERT_EQ(l->GetCount(), 1);
            double in[6];
            l->GetSolid(0)->GetInertiaValue(in);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(std::memcmp(&in[i], &c.moments[i], sizeof(double)), 0)
                    << i << ": " << in[i] << " typed " << c.moments[i];
        }
    }
}

TEST(SolidManager, CenterOfSelection)
{
    TSolidManager list;
    Fill(list);  // solids at x = 0, 2, 4
    double x, y, z;
    bool selected = true;
    list.GetCenter(x, y, z, selected);
    EXPECT_FALSE(selected);
    EXPECT_DOUBLE_EQ(x, 2.0);

    TVisibleCoord* c = list.AddCoordToSolid(list.GetSolid(2));
    ASSERT_NE(c, nullptr);
    c->GetCoord()->SetLocalPosition(0, 0, 3);
    c->SetSelectionOrder(1);
    list.GetCenter(x, y, z, selected);
    EXPECT_TRUE(selected);
    EXPECT_DOUBLE_EQ(x, (2.0 + 4.0) / 2);
    EXPECT_DOUBLE_EQ(z, 1.5);

    list.SelectSolidById(0, 1);
    list.GetCenter(x, y, z, selected);
    EXPECT_DOUBLE_EQ(x, 2.0);  // (0 + 4) / 2
}

TEST(SolidManager, DeleteCoordRebuildsTheFrameList)
{
    TSolidManager list;
    Fill(list);
    // Drawn frames are rebuilt on every change: hold the frame, not its drawing.
    TCoord* first = list.AddCoordToSolid(list.GetSolid(0))->GetCoord();
    list.AddCoordToSolid(list.GetSolid(0));
    ASSERT_EQ(list.GetCoordCount(), 2);
    list.DeleteCoord(first);
    ASSERT_EQ(list.GetCoordCount(), 1);
    EXPECT_EQ(list.GetCoord(0)->GetCoordId(), 1);
    EXPECT_EQ(list.GetCoordOfSolid(list.GetSolid(0), 1), list.GetCoord(0));
}

namespace
{
// The drawn list must be what a full rebuild gives: one entry per frame of the solids, in order.
void ExpectDrawnFramesFollowSolids(const TSolidManager& list, const char* when)
{
    std::vector<const TCoord*> frames;
    for (int i = 0; i < list.GetCount(); ++i)
        for (int j = 0; j < list.GetSolid(i)->GetCoordCount(); ++j)
            frames.push_back(list.GetSolid(i)->GetCoord(j));
    std::vector<const TCoord*> drawn;
    for (int k = 0; k < list.GetCoordCount(); ++k)
        drawn.push_back(list.GetCoord(k)->GetCoord());
    EXPECT_EQ(drawn, frames) << when;
}

TVisibleSolid* BoxWithFrames(double x, int frames)
{
    const double p[3] = {x, 0, 0}, size[3] = {0.1, 0.1, 0.1};
    TVisibleSolid* box = new TBox(p, size);
    for (int i = 0; i < frames; ++i)
        box->AddNewCoordXYZ(0, 0, 0.01 * i, 0, 0, 0);
    return box;
}
}

TEST(SolidManager, AddSolidKeepsTheDrawnFramesOfARebuild)
{
    // Adding appends the new solid's frames only while nothing else changed frames
    // since the list was last whole; every other case must still rebuild.
    TSolidManager list;
    list.AddSolid(BoxWithFrames(0, 2));
    list.AddSolid(BoxWithFrames(1, 0));
    TVisibleCoord* kept = list.GetCoord(1);
    list.AddSolid(BoxWithFrames(2, 3));
    ExpectDrawnFramesFollowSolids(list, "one by one");
    EXPECT_EQ(list.GetCoord(1), kept);  // IK chains and the selection hold these

    list.GetSolid(1)->AddNewCoordXYZ(0, 0, 0, 0, 0, 0);  // behind the list's back
    list.AddSolid(BoxWithFrames(3, 1));
    ExpectDrawnFramesFollowSolids(list, "an earlier solid gained a frame");

    list.GetSolid(0)->RemoveCoordAt(0);
    list.AddSolid(BoxWithFrames(4, 0));
    ExpectDrawnFramesFollowSolids(list, "an earlier solid lost a frame");

    TVisibleSolid* early = BoxWithFrames(5, 2);  // made before the next addition
    list.AddSolid(BoxWithFrames(6, 1));
    early->AddNewCoordXYZ(0, 0, 0, 0, 0, 0);
    list.AddSolid(early);
    ExpectDrawnFramesFollowSolids(list, "a solid made before the last addition");

    // A file's own list of drawn frames need not match the solids.
    XmlNode model = ModelWith({{{"SHAPE", "1"}, {"COORD_NUMBER", "1"}}}, "1");
    XmlNode solids = model.GetChild("SOLIDS");
    solids.GetChild("SOLID", 0).AddChild("COORD_0");
    solids.AddAttribute("NUM_COORDS", "1");
    TSolidManager read;
    ASSERT_TRUE(read.FromFile(model));
    ASSERT_EQ(read.GetCoordCount(), 0);  // the COORD child is missing
    read.AddSolid(BoxWithFrames(1, 1));
    ExpectDrawnFramesFollowSolids(read, "after a file's list");
}

namespace
{
// Every frame is found as a walk of the drawn list finds it.
void ExpectLookupsAgreeWithTheList(const TSolidManager& list, const char* when)
{
    for (int k = 0; k < list.GetCoordCount(); ++k)
        EXPECT_EQ(list.FindCoord(list.GetCoord(k)->GetCoord()), list.GetCoord(k)) << when << ", entry " << k;
    for (int i = 0; i < list.GetCount(); ++i)
        for (int j = 0; j < list.GetSolid(i)->GetCoordCount(); ++j)
            EXPECT_NE(list.FindCoord(list.GetSolid(i)->GetCoord(j)), nullptr) << when << ", solid " << i;
}
}

TEST(SolidManager, LookupsAndDrawnFramesFollowEveryKindOfEdit)
{
    // Only the last solids' drawn frames are redone when the frame clock shows that
    // no earlier solid changed: each edit below must leave what a rebuild gives.
    TSolidManager list;
    TCoord* gone = nullptr;
    const struct
    {
        const char* what;
        std::function<void()> edit;
    } edits[] = {
        {"solids added one by one",
         [&] {
             for (int i = 0; i < 4; ++i)
                 list.AddSolid(BoxWithFrames(i, i % 2));
         }},
        {"a chain link: frames on the last solid and the new one",
         [&] {
             TVisibleSolid* last = list.GetSolid(list.GetCount() - 1);
             last->AddNewCoordXYZ(0, 0, 0.1, 0, 0, 0);
             TVisibleSolid* next = BoxWithFrames(9, 0);
             list.AddSolid(next);
             next->AddNewCoordXYZ(0, 0, -0.1, 0, 0, 0);
             list.AddSolid(BoxWithFrames(10, 0));
         }},
        {"a frame on the first solid",
         [&] {
             list.GetSolid(0)->AddNewCoordXYZ(0, 0, 0, 0, 0, 0);
             list.RebuildCoordList();
         }},
        {"a frame added through the list", [&] { gone = list.AddCoordToSolid(list.GetSolid(2))->GetCoord(); }},
        {"that frame deleted", [&] { list.DeleteCoord(gone); }},
        {"a middle solid removed", [&] { list.RemoveSolid(list.GetSolid(1)); }},
        {"two solids deleted as a selection",
         [&] {
             list.GetSolid(0)->SetSelectionOrder(1);
             list.GetSolid(2)->SetSelectionOrder(2);
             EXPECT_EQ(list.DeleteSelected(), 2);
         }},
        {"frames changed on two of the last solids around an addition",
         [&] {
             // Nothing is made after the removal: a new frame could take the freed address.
             TVisibleSolid* second = list.GetSolid(list.GetCount() - 2);
             TVisibleSolid* last = list.GetSolid(list.GetCount() - 1);
             second->AddNewCoordXYZ(0, 0, 0, 0, 0, 0);
             last->AddNewCoordXYZ(0, 0, 0, 0, 0, 0);
             list.AddSolid(BoxWithFrames(11, 2));
             EXPECT_TRUE(second->RemoveCoordAt(0));
             list.RebuildCoordList();
         }},
    };
    for (const auto& e : edits)
    {
        // The drawn frames of frames that stay are kept (IK chains and the selection hold them).
        std::vector<std::pair<const TCoord*, TVisibleCoord*>> before;
        for (int k = 0; k < list.GetCoordCount(); ++k)
            before.emplace_back(list.GetCoord(k)->GetCoord(), list.GetCoord(k));
        e.edit();
        ExpectDrawnFramesFollowSolids(list, e.what);
        ExpectLookupsAgreeWithTheList(list, e.what);
        for (const auto& [frame, drawn] : before)
        {
            bool present = false;
            for (int i = 0; i < list.GetCount() && !present; ++i)
                present = list.GetSolid(i)->GetCoordIndex(frame) >= 0;
            if (present)
            {
                EXPECT_EQ(list.FindCoord(frame), drawn) << e.what;
            }
        }
    }
    EXPECT_EQ(list.FindCoord(nullptr), nullptr);
}
