// The IK commands driven by menu events: a chain built step by step from frames of
// geometries with the IK tool and its caption following, the refusals of each step,
// and the removal of a chain from its tree item.
#include "test_tree_support.h"

#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvIK.h"

#include <wx/aui/auibar.h>

class IkCommandTest : public ModelCommandTest
{
protected:
    // A new geometry with two frames of its own; returns its position.
    int AddGeometryWithFrames()
    {
        AddGeometry(CUBE);
        const int g = Geometries() - 1;
        for (int k = 0; k < 2; ++k)
        {
            Select({world->GetGeometryManager()->GetGeometry(g)});
            Command(ID_ADD_COORD);
        }
        world->ClearSelection();
        return g;
    }

    // The n-th frame of the geometry at the position.
    TVisibleCoord* FrameOf(int g, int n)
    {
        TGeometryManager* list = world->GetGeometryManager();
        TGeometry* owner = list->GetGeometry(g)->GetInnerGeometry();
        for (int i = 0; i < list->GetCoordCount(); ++i)
        {
            TVisibleCoord* c = list->GetCoord(i);
            if (c && c->GetOwner() == owner && n-- == 0)
                return c;
        }
        return nullptr;
    }

    wxString ToolLabel()
    {
        frame->UpdateIkContextTool();
        return frame->GetToolBar("tbObject")->GetToolLabel(ID_IK_TOOL);
    }
    wxString ToolTip() { return frame->GetToolBar("tbObject")->GetToolShortHelp(ID_IK_TOOL); }

    TIKManager* Chains() { return world->GetIKManager(); }
    TIK* LastChain() { return Chains()->GetLastIK(); }

    // The tree item of the chain; the test adds one where the tree shows none.
    wxTreeItemId ChainItem(int index)
    {
        wxTreeCtrl* tree = frame->GetModelTree();
        if (wxTreeItemId found = FindKind(tree, tree->GetRootItem(), TREE_KIND_IK, index); found.IsOk())
            return found;
        return tree->AppendItem(tree->GetRootItem(), "IK chain", -1, -1,
                                new MyTree3ModeltemData("IK chain", index, -1, TREE_KIND_IK, true));
    }

private:
    static wxTreeItemId FindKind(wxTreeCtrl* tree, const wxTreeItemId& item, int kind, int index)
    {
        if (!item.IsOk())
            return wxTreeItemId();
        auto* data = dynamic_cast<MyTree3ModeltemData*>(tree->GetItemData(item));
        if (data && data->GetKind() == kind && data->GetIndex() == index)
            return item;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
             child = tree->GetNextChild(item, cookie))
            if (wxTreeItemId found = FindKind(tree, child, kind, index); found.IsOk())
                return found;
        return wxTreeItemId();
    }
};

TEST_F(IkCommandTest, TheToolBuildsAChainStepByStepAndItsCaptionFollows)
{
    ASSERT_NE(OpenNew(), nullptr);
    const int a = AddGeometryWithFrames();
    const int b = AddGeometryWithFrames();
    const int c = AddGeometryWithFrames();
    ASSERT_NE(FrameOf(c, 1), nullptr);

    // Nothing selected: the tool keeps the caption it was made with.
    EXPECT_EQ(ToolLabel(), "Add IK node");
    EXPECT_EQ(ToolTip(), "Start IK Chain");

    Select({FrameOf(a, 0)});
    EXPECT_EQ(ToolLabel(), "Start IK chain");
    EXPECT_EQ(ToolTip(), "Start IK chain");
    prompter.choiceAnswers = {0};
    Command(ID_IK_TOOL);
    ASSERT_EQ(Chains()->GetCount(), 1);
    EXPECT_EQ(prompter.choiceCaptions.back(), "Inverse Dynamics selector");
    ASSERT_EQ(prompter.choiceLists.back().size(), 2u);
    EXPECT_EQ(prompter.choiceLists.back()[0], "Cyclic Coordinate Descent (CCD)");
    EXPECT_NE(dynamic_cast<TIKCCD*>(LastChain()), nullptr);
    EXPECT_TRUE(world->IsIKChainOpen());

    // While the chain is open no second base starts, and no dialog is shown.
    const size_t asked = prompter.choiceCaptions.size();
    Select({FrameOf(c, 0)});
    Command(ID_IK_BASE);
    EXPECT_EQ(Chains()->GetCount(), 1);
    EXPECT_EQ(prompter.choiceCaptions.size(), asked);

    Select({FrameOf(a, 1), FrameOf(b, 0)});
    EXPECT_EQ(ToolLabel(), "Create IK node");
    Command(ID_IK_TOOL);
    EXPECT_EQ(LastChain()->GetNodeCount(), 1);
    EXPECT_EQ(world->GetSelectionCount(true), 0);
    // Nothing selected after the step: the tool does nothing.
    Command(ID_IK_TOOL);
    EXPECT_EQ(LastChain()->GetNodeCount(), 1);

    Select({FrameOf(b, 1)});
    EXPECT_EQ(ToolLabel(), "Assign IK Effector");
    Command(ID_IK_TOOL);
    EXPECT_EQ(LastChain()->GetEffector(), FrameOf(b, 1)->GetCoord());
    EXPECT_FALSE(world->IsIKChainOpen());

    Select({FrameOf(c, 0)});
    EXPECT_EQ(ToolLabel(), "Assign IK Target");
    Command(ID_IK_TOOL);
    EXPECT_EQ(LastChain()->GetTarget(), FrameOf(c, 0)->GetCoord());
    EXPECT_EQ(world->GetSelectionCount(true), 0);

    // A finished chain: the next base starts a second chain, here a Jacobian one.
    Select({FrameOf(c, 1)});
    EXPECT_EQ(ToolLabel(), "Start IK chain");
    prompter.choiceAnswers = {1};
    Command(ID_IK_BASE);
    ASSERT_EQ(Chains()->GetCount(), 2);
    EXPECT_NE(dynamic_cast<TIKJacobian*>(LastChain()), nullptr);
    EXPECT_FALSE(log.Has(wxLOG_Error, "Error adding IK"));
}

TEST_F(IkCommandTest, RefusedStepsLogTheirErrorAndLeaveTheChain)
{
    ASSERT_NE(OpenNew(), nullptr);
    const int a = AddGeometryWithFrames();
    const int b = AddGeometryWithFrames();
    const int c = AddGeometryWithFrames();
    AddSolid(BOX);
    Command(ID_ADD_COORD);  // the new solid is selected alone
    TVisibleCoord* solidFrame = world->GetSolidManager()->GetCoord(0);
    ASSERT_NE(solidFrame, nullptr);

    // A frame of a solid is never a base: no dialog, no chain.
    Select({solidFrame});
    Command(ID_IK_BASE);
    Command(ID_IK_TOOL);
    EXPECT_EQ(Chains()->GetCount(), 0);
    EXPECT_TRUE(prompter.choiceCaptions.empty() || prompter.choiceCaptions.back() != "Inverse Dynamics selector");

    // Cancelling the method dialog makes no chain.
    Select({FrameOf(a, 0)});
    prompter.choiceAnswers = {-1};
    Command(ID_IK_BASE);
    EXPECT_EQ(Chains()->GetCount(), 0);
    prompter.choiceAnswers = {0};
    Command(ID_IK_BASE);
    ASSERT_EQ(Chains()->GetCount(), 1);

    struct Case
    {
        const char* what;
        std::vector<TVisibleObject*> selection;
        int command;
        const char* error;  // null: refused silently
    };
    const std::vector<Case> cases = {
        {"node from one frame", {FrameOf(b, 0)}, ID_IK_NODE, "IK Selection Error"},
        {"node not starting on the base's object", {FrameOf(b, 0), FrameOf(c, 0)}, ID_IK_NODE,
         "Error Adding IK Node!"},
        {"effector before any node", {FrameOf(a, 1)}, ID_IK_EFFECTOR, "Error Adding IK Effector!"},
        {"target before the effector", {FrameOf(c, 0)}, ID_IK_TARGET, "Error Adding IK Target!"},
        {"effector on a solid's frame", {solidFrame}, ID_IK_EFFECTOR, nullptr},
    };
    for (const Case& k : cases)
    {
        log.records.clear();
        Select(k.selection);
        Command(k.command);
        if (k.error)
            EXPECT_TRUE(log.Has(wxLOG_Error, k.error)) << k.what;
        else
            EXPECT_TRUE(log.records.empty()) << k.what;
        EXPECT_EQ(LastChain()->GetNodeCount(), 0) << k.what;
        EXPECT_EQ(LastChain()->GetEffector(), nullptr) << k.what;
        EXPECT_EQ(LastChain()->GetTarget(), nullptr) << k.what;
    }
}

TEST_F(IkCommandTest, RemoveChainTakesExactlyTheSelectedChain)
{
    ASSERT_NE(OpenNew(), nullptr);
    const int a = AddGeometryWithFrames();
    const int b = AddGeometryWithFrames();
    const int c = AddGeometryWithFrames();
    prompter.choiceAnswers = {0};
    Select({FrameOf(a, 0)});
    Command(ID_IK_BASE);
    Select({FrameOf(a, 1), FrameOf(b, 0)});
    Command(ID_IK_NODE);
    Select({FrameOf(b, 1)});
    Command(ID_IK_EFFECTOR);
    Select({FrameOf(c, 0)});
    Command(ID_IK_TARGET);
    prompter.choiceAnswers = {1};
    Select({FrameOf(c, 1)});
    Command(ID_IK_BASE);
    ASSERT_EQ(Chains()->GetCount(), 2);
    TIK* second = Chains()->GetIK(1);
    world->ClearSelection();

    // A solid's item is not a chain.
    AddSolid(BOX);
    world->ClearSelection();
    frame->RebuildModelTree(true);
    const wxTreeItemId solidItem = FindItem(wxString::Format("%s [1]", world->GetSolidManager()->GetSolid(0)->GetName()));
    ClickItem(solidItem);
    Command(ID_REMOVE_IK_CHAIN);
    EXPECT_EQ(Chains()->GetCount(), 2);

    const int undoBefore = world->GetUndoCount();
    ClickItem(ChainItem(0));
    Command(ID_REMOVE_IK_CHAIN);
    ASSERT_EQ(Chains()->GetCount(), 1);
    EXPECT_EQ(Chains()->GetIK(0), second);
    EXPECT_EQ(world->GetUndoCount(), undoBefore + 1);
    EXPECT_TRUE(world->IsModified());
    // While running nothing is removed.
    ClickItem(ChainItem(0));
    world->SetRunning(true);
    Command(ID_REMOVE_IK_CHAIN);
    world->SetRunning(false);
    EXPECT_EQ(Chains()->GetCount(), 1);

    // Delete on a chain's item removes the chain.
    ClickItem(ChainItem(0));
    Command(wxID_DELETE);
    EXPECT_EQ(Chains()->GetCount(), 0);
}
