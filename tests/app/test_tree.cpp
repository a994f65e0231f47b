// The model tree: its labels for a model, the selection carried between the tree
// and the model (a rebuild keeps a multi-selection), deletion from the tree with
// its confirmation and its one undo snapshot, and the rebuild that a request from
// the simulation thread brings at the next idle time.
#include "test_tree_support.h"

#include "objects/dvCompositeObject.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvObjects.h"

#include <functional>
#include <thread>

namespace {

// A kinematic geometry that reports a chosen motion source.
class SourceGeometry : public TGeometry
{
public:
    explicit SourceGeometry(int source) : m_source(source) {}
    int GetGeoType() const override { return m_source; }

private:
    int m_source;
};

} // namespace

class ModelTreeTest : public ModelCommandTest
{
protected:
    TVisibleSolid* AddCube(const char* name)
    {
        const double origin[3] = {0, 0, 0};
        TVisibleSolid* solid = new TCube(origin, 0.2);
        solid->SetName(name);
        world->GetSolidManager()->AddSolid(solid);
        return solid;
    }

    TVisibleGeometry* AddGeometryOf(int source, const char* name)
    {
        TGeometry* inner = new SourceGeometry(source);
        inner->SetName(name);
        TVisibleGeometry* entry = new TVisibleGeometry(inner);
        world->GetGeometryManager()->AddGeometry(entry);
        return entry;
    }

    TVisibleCoord* AddFrame(TVisibleSolid* solid)
    {
        return world->GetSolidManager()->AddCoordToSolid(solid);
    }

    // Two cubes "a" and "b", each with one frame, joined by a ball joint.
    void BuildJoinedPair()
    {
        TVisibleSolid* a = AddCube("a");
        TVisibleSolid* b = AddCube("b");
        AddFrame(a);
        AddFrame(b);
        TSolidManager* solids = world->GetSolidManager();
        ASSERT_NE(world->AddJoint(solids->GetCoordOfSolid(a, 0), solids->GetCoordOfSolid(b, 0), 1, true, false,
                                  false),
                  nullptr);
        world->ClearSelection();
        frame->RebuildModelTree(true);
    }

    void PressDelete()
    {
        wxTreeCtrl* tree = frame->GetModelTree();
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = WXK_DELETE;
        wxTreeEvent event(wxEVT_TREE_KEY_DOWN, tree, wxTreeItemId());
        event.SetKeyEvent(key);
        tree->GetEventHandler()->ProcessEvent(event);
    }
};

TEST_F(ModelTreeTest, WithoutAWorldTheTreeIsEmpty)
{
    MakeFrame();
    frame->RebuildModelTree(false);
    EXPECT_FALSE(frame->GetModelTree()->GetRootItem().IsOk());
    EXPECT_TRUE(frame->IsSelectionMappingOn());
}

TEST_F(ModelTreeTest, LabelsOfGeometriesSolidsCompoundsAndConstraints)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddGeometryOf(GEO_TYPE_DATA, "plate");
    AddGeometryOf(GEO_TYPE_VRPN, "wand");
    AddGeometryOf(GEO_TYPE_USER, "floor")->SetGroundMark(true);
    BuildJoinedPair();

    const double origin[3] = {0, 0, 0};
    TCube m1(origin, 0.1), m2(origin, 0.1);
    m1.SetName("left");
    m2.SetName("right");
    TCompoundShape* group = new TCompoundShape(std::vector<TVisibleSolid*>{&m1, &m2});
    group->SetName("pair");
    world->GetSolidManager()->AddSolid(group);
    frame->RebuildModelTree(false);

    const std::vector<std::string> expected = {
        "0:New Simulation",
        "1:Virtual Objects {3}",
        "2:plate [1] [DATA]",
        "2:wand [2] [VRPN]",
        "2:Ground : floor [3]",
        "1:Solid Objects {3}",
        "2:a [1]",
        "3:" + std::string(world->GetSolidManager()->GetCoordOfSolid(world->GetSolidManager()->GetSolid(0), 0)
                               ->GetName()
                               .utf8_str()),
        "2:b [2]",
        "3:" + std::string(world->GetSolidManager()->GetCoordOfSolid(world->GetSolidManager()->GetSolid(1), 0)
                               ->GetName()
                               .utf8_str()),
        "2:pair [3]",
        "3:left [1]",
        "3:right [2]",
        "1:Constraints {1}",
        "2:" + std::string(world->GetConstrainManager()->GetConstrain(0)->GetName().utf8_str()),
        "3:" + std::string(world->GetSolidManager()->GetCoord(0)->GetName().utf8_str()),
        "4:a",
        "3:" + std::string(world->GetSolidManager()->GetCoord(1)->GetName().utf8_str()),
        "4:b",
    };
    EXPECT_EQ(TreeLines(), expected);

    // The compound and the groups are expanded, plain solids and constraints not.
    wxTreeCtrl* tree = frame->GetModelTree();
    EXPECT_TRUE(tree->IsExpanded(FindItem("pair [3]")));
    EXPECT_FALSE(tree->IsExpanded(FindItem("a [1]")));
    EXPECT_TRUE(tree->IsExpanded(FindItem("Solid Objects {3}")));
    EXPECT_FALSE(tree->IsExpanded(FindItem(world->GetConstrainManager()->GetConstrain(0)->GetName())));

    const auto* data = static_cast<const MyTree3ModeltemData*>(tree->GetItemData(FindItem("right [2]")));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetKind(), TREE_KIND_COMPOUND_MEMBER);
    EXPECT_EQ(data->GetIndex(), group->GetId());
    EXPECT_EQ(data->GetSubIndex(), 1);
    EXPECT_EQ(tree->GetItemData(FindItem("Solid Objects {3}")), nullptr);
}

TEST_F(ModelTreeTest, ClicksSelectInTheModel)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddCube("a");
    AddCube("b");
    AddCube("c");
    const double origin[3] = {0, 0, 0};
    TCube m1(origin, 0.1);
    world->GetSolidManager()->AddSolid(new TCompoundShape(std::vector<TVisibleSolid*>{&m1}));
    for (int i = 0; i < 3; ++i)
        world->GetSolidManager()->GetSolid(i)->SetSelectionOrder(i + 1);
    frame->RebuildModelTree(true);
    EXPECT_EQ(SelectedLabels().size(), 3u);

    // A click on one item leaves only its object selected, with order 1.
    ClickItem(FindItem("b [2]"));
    EXPECT_EQ(OrderOfSolid(0), -1);
    EXPECT_EQ(OrderOfSolid(1), 1);
    EXPECT_EQ(OrderOfSolid(2), -1);
    EXPECT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_SOLID);

    // A control-click adds the next order and shows the multi-selection page.
    CtrlClickItem(FindItem("c [3]"));
    EXPECT_EQ(OrderOfSolid(1), 1);
    EXPECT_EQ(OrderOfSolid(2), 2);
    EXPECT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_SELECTION);

    // A compound member stands for its compound.
    wxTreeCtrl* tree = frame->GetModelTree();
    wxTreeItemIdValue cookie;
    ClickItem(tree->GetFirstChild(FindItem(world->GetSolidManager()->GetSolid(3)->GetName() + " [4]"), cookie));
    EXPECT_EQ(OrderOfSolid(3), 1);
    EXPECT_EQ(OrderOfSolid(1), -1);

    // A group heading alone changes nothing in the model.
    ClickItem(FindItem("Solid Objects {4}"));
    EXPECT_EQ(OrderOfSolid(3), 1);
}

TEST_F(ModelTreeTest, RebuildWithMappingKeepsAMultiSelection)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddCube("a");
    AddCube("b");
    AddCube("c");
    world->GetSolidManager()->GetSolid(0)->SetSelectionOrder(1);
    world->GetSolidManager()->GetSolid(2)->SetSelectionOrder(2);
    for (bool mapping : {true, false})
    {
        frame->RebuildModelTree(mapping);
        EXPECT_EQ(OrderOfSolid(0), 1) << mapping;
        EXPECT_EQ(OrderOfSolid(1), -1) << mapping;
        EXPECT_EQ(OrderOfSolid(2), 2) << mapping;
        EXPECT_EQ(SelectedLabels(), (std::vector<wxString>{"a [1]", "c [3]"})) << mapping;
        EXPECT_EQ(world->GetSelectionCount(false), 2) << mapping;
        EXPECT_TRUE(frame->IsSelectionMappingOn());
    }
}

TEST_F(ModelTreeTest, DeleteAsksOnceAndOneUndoBringsEverythingBack)
{
    ASSERT_NE(OpenNew(), nullptr);
    BuildJoinedPair();
    AddCube("c");
    frame->RebuildModelTree(true);
    const int snapshots = world->GetUndoCount();

    // The heading counts in the question; No deletes nothing.
    ClickItem(FindItem("Solid Objects {3}"));
    CtrlClickItem(FindItem("a [1]"));
    CtrlClickItem(FindItem("c [3]"));
    prompter.boxAnswers = {wxNO};
    PressDelete();
    ASSERT_EQ(prompter.boxMessages.size(), 1u);
    EXPECT_EQ(prompter.boxMessages[0], "Are you sure you want to delete 3 items?");
    EXPECT_EQ(Solids(), 3);

    // Yes deletes both solids and the joint on a's frame, under one snapshot.
    prompter.boxAnswers = {wxYES};
    PressDelete();
    EXPECT_EQ(Solids(), 1);
    EXPECT_EQ(Constraints(), 0);
    EXPECT_EQ(world->GetUndoCount(), snapshots + 1);
    EXPECT_EQ(TreeLines().front(), "0:New Simulation");
    EXPECT_TRUE(FindItem("Solid Objects {1}").IsOk());
    EXPECT_TRUE(SelectedLabels().empty());

    Command(wxID_UNDO);
    EXPECT_EQ(Solids(), 3);
    EXPECT_EQ(Constraints(), 1);
    EXPECT_EQ(world->GetUndoCount(), snapshots);
}

TEST_F(ModelTreeTest, DeleteTakesAFrameBeforeItsSolidAndNothingWhileRunning)
{
    ASSERT_NE(OpenNew(), nullptr);
    TVisibleSolid* a = AddCube("a");
    AddFrame(a);
    frame->RebuildModelTree(true);
    ClickItem(FindItem("a [1]"));
    wxTreeItemIdValue cookie;
    Reveal(frame->GetModelTree(), FindItem("a [1]"));
    CtrlClickItem(frame->GetModelTree()->GetFirstChild(FindItem("a [1]"), cookie));

    world->SetRunning(true);
    prompter.boxAnswers = {wxYES};
    PressDelete();
    EXPECT_TRUE(prompter.boxMessages.empty());
    EXPECT_EQ(Solids(), 1);
    world->SetRunning(false);

    prompter.boxAnswers = {wxYES};
    PressDelete();
    ASSERT_EQ(prompter.boxMessages.size(), 1u);
    EXPECT_EQ(prompter.boxMessages[0], "Are you sure you want to delete 2 items?");
    EXPECT_EQ(Solids(), 0);
    EXPECT_EQ(world->GetSolidManager()->GetCoordCount(), 0);
}

TEST_F(ModelTreeTest, ARequestFromTheSimulationThreadRebuildsAtIdle)
{
    ASSERT_NE(OpenNew(), nullptr);
    Idle();
    EXPECT_FALSE(FindItem("Solid Objects {1}").IsOk());
    AddCube("late");
    std::thread worker([this] { world->RequestTreeUpdate(); });
    worker.join();
    Idle();
    EXPECT_TRUE(FindItem("late [1]").IsOk());
}

namespace {

// Everything an item shows or stands for, as lines depth-first.
void DescribeItems(wxTreeCtrl* tree, const wxTreeItemId& item, int depth, std::vector<std::string>& out)
{
    wxString line = wxString::Format("%d:%s img %d/%d", depth, tree->GetItemText(item),
                                     tree->GetItemImage(item, wxTreeItemIcon_Normal),
                                     tree->GetItemImage(item, wxTreeItemIcon_Selected));
    if (const auto* d = static_cast<const MyTree3ModeltemData*>(tree->GetItemData(item)))
        line += wxString::Format(" data %d %d %d %s %d", d->GetKind(), d->GetIndex(), d->GetSubIndex(), d->GetName(),
                                 d->GetFlag() ? 1 : 0);
    line += tree->IsSelected(item) ? " selected" : "";
    line += tree->IsExpanded(item) ? " expanded" : "";
    out.push_back(std::string(line.utf8_str()));
    ModelCommandTest::Reveal(tree, item);
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk(); child = tree->GetNextChild(item, cookie))
        DescribeItems(tree, child, depth + 1, out);
}

} // namespace

// The tree follows an edit by changing only the items that changed; whatever the
// edit, it ends as a fill of an empty tree would make it: labels, pictures, what
// each item stands for, selection and expansion.
TEST_F(ModelTreeTest, EveryEditLeavesTheTreeAsAFreshFillWouldMakeIt)
{
    ASSERT_NE(OpenNew(), nullptr);
    BuildJoinedPair();
    AddFrame(AddCube("c"));
    AddGeometry(SPHERE);
    wxTreeCtrl* tree = frame->GetModelTree();
    auto describe = [tree] {
        std::vector<std::string> lines;
        if (tree->GetRootItem().IsOk())
            DescribeItems(tree, tree->GetRootItem(), 0, lines);
        return lines;
    };
    auto expectAsFreshFill = [&](const char* step) {
        const std::vector<std::string> updated = describe();
        tree->DeleteAllItems();
        frame->RebuildModelTree(true);
        EXPECT_EQ(updated, describe()) << step;
    };
    expectAsFreshFill("first fill");

    // An added solid keeps every item before it.
    const wxTreeItemId b = FindItem("b [2]");
    ASSERT_TRUE(b.IsOk());
    AddSolid(BOX);
    EXPECT_EQ(Solids(), 4);
    EXPECT_TRUE(FindItem("Solid Objects {4}").IsOk());
    EXPECT_EQ(FindItem("b [2]"), b);
    expectAsFreshFill("add");

    // The first solid goes: every later one moves up, its joint goes.
    Select({world->GetSolidManager()->GetSolid(0)});
    prompter.boxAnswers = {wxYES, wxYES};
    Command(wxID_DELETE);
    EXPECT_EQ(Solids(), 3);
    EXPECT_EQ(Constraints(), 0);
    expectAsFreshFill("delete the first solid");

    Select({world->GetSolidManager()->GetSolid(1)});
    Command(wxID_COPY);
    Command(wxID_PASTE);
    EXPECT_EQ(Solids(), 4);
    expectAsFreshFill("paste");

    // A group the user folded opens again, as a fill opens it.
    tree->Collapse(FindItem("Solid Objects {4}"));
    Select({world->GetSolidManager()->GetSolid(0), world->GetSolidManager()->GetSolid(2)});
    frame->RebuildModelTree(true);
    expectAsFreshFill("folded group and a new selection");

    Command(wxID_UNDO);
    EXPECT_EQ(Solids(), 3);
    expectAsFreshFill("undo of the paste");
    Command(wxID_UNDO);
    Command(wxID_UNDO);
    EXPECT_EQ(Solids(), 3);
    EXPECT_EQ(Constraints(), 1);
    expectAsFreshFill("undo of the delete");

    // Edits one after another, each fill following the one before it.
    AddSolid(BOX);
    Select({world->GetSolidManager()->GetSolid(3)});
    Command(wxID_COPY);
    Command(wxID_PASTE);
    Select({world->GetSolidManager()->GetSolid(0)});
    prompter.boxAnswers = {wxYES, wxYES};
    Command(wxID_DELETE);
    AddFrame(world->GetSolidManager()->GetSolid(1));
    Select({world->GetSolidManager()->GetSolid(2)});
    frame->RebuildModelTree(true);
    Command(wxID_UNDO);
    expectAsFreshFill("edits in a row");

    world->ClearModel();
    frame->RebuildModelTree(true);
    expectAsFreshFill("empty model");
}

// A folded solid or joint makes the items below it only once it is unfolded: the
// frames then are the model's, also after edits; a frame selected in the model
// shows in the tree without an unfolding.
TEST_F(ModelTreeTest, AFoldedItemShowsItsChildrenWhenUnfoldedOrWhenOneIsSelected)
{
    ASSERT_NE(OpenNew(), nullptr);
    BuildJoinedPair();
    TVisibleSolid* c = AddCube("c");
    AddFrame(c);
    AddFrame(c);
    frame->RebuildModelTree(true);
    wxTreeCtrl* tree = frame->GetModelTree();
    // The lists are the world's own: an undo puts others in their place.
    auto solids = [this] { return world->GetSolidManager(); };
    auto children = [tree](const wxTreeItemId& item) {
        std::vector<std::string> out;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId k = tree->GetFirstChild(item, cookie); k.IsOk(); k = tree->GetNextChild(item, cookie))
        {
            const auto* d = static_cast<const MyTree3ModeltemData*>(tree->GetItemData(k));
            out.push_back(std::string(tree->GetItemText(k).utf8_str()) + (d ? " kind " + std::to_string(d->GetKind()) +
                                                                                    " sub " + std::to_string(d->GetSubIndex())
                                                                              : ""));
        }
        return out;
    };
    auto frameLines = [&solids](TVisibleSolid* s) {
        std::vector<std::string> out;
        for (int i = 0; i < s->GetCoordCount(); ++i)
            out.push_back(std::string(solids()->GetCoordOfSolid(s, i)->GetName().utf8_str()) + " kind " +
                          std::to_string(TREE_KIND_SOLID_COORD) + " sub " + std::to_string(s->GetCoord(i)->GetId()));
        return out;
    };

    struct Step
    {
        const char* what;
        std::function<void()> edit;
    } steps[] = {
        {"first fill", [] {}},
        {"a frame added to c",
         [&] {
             AddFrame(solids()->GetSolid(2));
             frame->RebuildModelTree(true);
         }},
        {"the first solid deleted",
         [&] {
             Select({solids()->GetSolid(0)});
             prompter.boxAnswers = {wxYES, wxYES};
             Command(wxID_DELETE);
         }},
        {"undone", [&] { Command(wxID_UNDO); }},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.edit();
        TVisibleSolid* last = solids()->GetSolid(solids()->GetCount() - 1);
        const wxTreeItemId item = FindItem(last->GetName() + wxString::Format(" [%d]", solids()->GetCount()));
        ASSERT_TRUE(item.IsOk());
        EXPECT_FALSE(tree->IsExpanded(item));
        EXPECT_TRUE(tree->ItemHasChildren(item)) << "it shows that it can be unfolded";
        tree->Expand(item);
        EXPECT_TRUE(tree->IsExpanded(item));
        EXPECT_EQ(children(item), frameLines(last));
    }

    // A frame of a folded solid selected in the model is in the tree, selected.
    frame->RebuildModelTree(true);
    TVisibleSolid* first = solids()->GetSolid(0);
    Select({solids()->GetCoordOfSolid(first, 0)});
    frame->RebuildModelTree(true);
    const std::vector<wxString> selected = SelectedLabels();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], solids()->GetCoordOfSolid(first, 0)->GetName());
}

// A group of many items is shown folded and its items are made when it is
// unfolded: the tree measures every label of an unfolded branch, which made an
// open of a large model cost several times its load. Unfolded, it shows every
// solid in the model's order; it stays as the user left it through an edit, and
// a solid selected in the model is shown selected in it.
TEST_F(ModelTreeTest, ALargeGroupIsShownFoldedAndItsItemsMadeWhenUnfolded)
{
    ASSERT_NE(OpenNew(), nullptr);
    constexpr int kSolids = 1500;
    for (int i = 0; i < kSolids; ++i)
        AddFrame(AddCube(("s" + std::to_string(i)).c_str()));
    frame->RebuildModelTree(true);
    wxTreeCtrl* tree = frame->GetModelTree();
    EXPECT_LT(tree->GetCount(), 10u) << "the open makes the items it shows";
    const wxTreeItemId group = FindItem(wxString::Format("Solid Objects {%d}", kSolids));
    ASSERT_TRUE(group.IsOk());
    EXPECT_FALSE(tree->IsExpanded(group));
    EXPECT_TRUE(tree->ItemHasChildren(group)) << "it shows that it can be unfolded";

    auto children = [tree, group] {
        std::vector<std::string> out;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId k = tree->GetFirstChild(group, cookie); k.IsOk(); k = tree->GetNextChild(group, cookie))
        {
            const auto* d = static_cast<const MyTree3ModeltemData*>(tree->GetItemData(k));
            out.push_back(std::string(tree->GetItemText(k).utf8_str()) +
                          (d ? " kind " + std::to_string(d->GetKind()) + " id " + std::to_string(d->GetIndex()) : "") +
                          (tree->ItemHasChildren(k) ? " +" : ""));
        }
        return out;
    };
    auto solidLines = [this] {
        std::vector<std::string> out;
        for (int i = 0; i < Solids(); ++i)
        {
            TVisibleSolid* s = world->GetSolidManager()->GetSolid(i);
            out.push_back(std::string(s->GetName().utf8_str()) + " [" + std::to_string(i + 1) + "] kind " +
                          std::to_string(TREE_KIND_SOLID) + " id " + std::to_string(s->GetId()) +
                          (s->GetCoordCount() > 0 ? " +" : ""));
        }
        return out;
    };
    tree->Expand(group);
    EXPECT_TRUE(tree->IsExpanded(group));
    EXPECT_EQ(children(), solidLines());

    // An added solid comes last in the unfolded group, which stays unfolded. (The
    // cubes overlap: the add command's step would take long on their contacts.)
    AddCube("late");
    frame->RebuildModelTree(true);
    ASSERT_EQ(Solids(), kSolids + 1);
    EXPECT_EQ(tree->GetItemText(group), wxString::Format("Solid Objects {%d}", kSolids + 1));
    EXPECT_TRUE(tree->IsExpanded(group));
    EXPECT_EQ(children(), solidLines());

    // Folded by the user, it stays folded, until a solid in it is selected.
    tree->Collapse(group);
    world->ClearSelection();
    frame->RebuildModelTree(true);
    EXPECT_FALSE(tree->IsExpanded(group));
    Select({world->GetSolidManager()->GetSolid(700)});
    frame->RebuildModelTree(true);
    EXPECT_EQ(SelectedLabels(), (std::vector<wxString>{"s700 [701]"}));
    EXPECT_TRUE(tree->IsExpanded(group));
}
