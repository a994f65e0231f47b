// IK list: ids and tolerance of added chains, removal by object and by frame
// (before the world deletes them), the solve pass and its order, reset, the
// IKMGR node round trip and reading with counts that disagree with the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects_fixture.h"
#include "test_ik_chain_fixture.h"

namespace
{

// A chain whose solve reports a fixed error and records the call order.
class RecordingChain : public TIK
{
public:
    RecordingChain(std::vector<int>& calls, int tag, double error, bool complete)
        : TIK(kTolerance, kIterations), m_calls(calls), m_tag(tag), m_error(error), m_complete(complete),
          m_targetFrame(nullptr, nullptr, static_cast<const t_quaternion*>(nullptr), 0.1)
    {
    }
    bool HasEffector() const override { return m_complete; }
    TCoord* GetTarget() const override { return m_complete ? &m_targetFrame : nullptr; }
    double Solve(double time, int frame) override
    {
        TIK::Solve(time, frame);
        m_calls.push_back(m_tag);
        return IsActive() ? m_error : 0.0;
    }

private:
    std::vector<int>& m_calls;
    int m_tag;
    double m_error;
    bool m_complete;
    mutable TCoord m_targetFrame;
};

TEST(IkManager, SolvesCompleteChainsInListOrder)
{
    std::vector<int> calls;
    TIKManager list(kTolerance, kIterations);
    EXPECT_EQ(list.Solve(1.0, 1), 0.0) << "empty list";
    list.AddIK(new RecordingChain(calls, 0, 0.5, true));
    list.AddIK(new RecordingChain(calls, 1, 9.0, false));  // no effector or target: skipped
    list.AddIK(new RecordingChain(calls, 2, 0.3, true));
    list.AddIK(new RecordingChain(calls, 3, 7.0, true));
    list.GetIK(3)->SetActive(false);  // counted with the 0 it returns
    EXPECT_DOUBLE_EQ(list.Solve(2.5, 25), (0.5 + 0.3 + 0.0) / 3);
    EXPECT_EQ(calls, std::vector<int>({0, 2, 3}));
    EXPECT_DOUBLE_EQ(list.GetIK(2)->GetTime(), 2.5);
    EXPECT_EQ(list.GetIK(2)->GetFrame(), 25);
    EXPECT_EQ(list.GetIK(1)->GetFrame(), 0);
}

TEST(IkManager, IdsToleranceAndLookups)
{
    TIKManager list(0.25, kIterations);
    EXPECT_EQ(list.AddIK(nullptr), -1);
    EXPECT_EQ(list.GetLastIK(), nullptr);
    for (int i = 0; i < 3; ++i)
    {
        TIK* chain = new TIKCCD(77, 1.0, 5);
        EXPECT_EQ(list.AddIK(chain), i);
        EXPECT_EQ(chain->GetId(), i) << "the id becomes the position";
        EXPECT_DOUBLE_EQ(chain->GetMaxError(), 0.25) << "the list's tolerance replaces the chain's";
    }
    TIK* last = list.GetLastIK();
    list.RemoveAt(0);
    list.RemoveAt(5);  // out of range: nothing
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetIK(0)->GetId(), 1) << "ids are not renumbered";
    EXPECT_EQ(list.FindById(2), last);
    EXPECT_EQ(list.FindById(0), nullptr);
    EXPECT_EQ(list.GetIK(2), nullptr);
    TIK* added = new TIKJacobian(1.0, 5);
    list.AddIK(added);
    EXPECT_EQ(added->GetId(), 3) << "never the id of another chain";
    EXPECT_EQ(list.FindById(2), last);
    EXPECT_EQ(list.FindById(3), added);

    list.GetIK(0)->SetVisible(false);
    list.GetIK(1)->SetVisible(false);
    EXPECT_EQ(list.GetHiddenCount(), 2);
    EXPECT_EQ(list.ShowAll(), 3);
    EXPECT_EQ(list.GetHiddenCount(), 0);
    EXPECT_EQ(list.HideAll(), 3);
    EXPECT_EQ(list.GetHiddenCount(), 3);
    EXPECT_EQ(list.RefreshAll(), 3);
}

TEST(IkManager, RemovalBeforeFramesAndObjectsAreDeleted)
{
    IkScene s;
    TIKManager list(kTolerance, kIterations);
    TIKCCD* first = new TIKCCD(kTolerance, kIterations);
    s.Build(*first);
    list.AddIK(first);
    // A second chain on the same base object, with a node to the target object.
    TIKCCD* second = new TIKCCD(kTolerance, kIterations);
    ASSERT_TRUE(second->SetBase(s.o0->GetCoord(1)));
    const int extra = s.o0->AddNewCoordXYZ(0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(second->AddNode(s.o0->GetCoordById(extra), s.Target(), false));
    list.AddIK(second);

    // One chain per call.
    EXPECT_FALSE(list.RemoveByObject(static_cast<const TGeometry*>(nullptr)));
    EXPECT_TRUE(list.RemoveByObject(s.o0));
    EXPECT_EQ(list.GetLastIK(), second);
    EXPECT_EQ(s.o1->GetGeoType(), GEO_TYPE_NONE) << "removal gives the objects back";
    EXPECT_EQ(s.o0->GetGeoType(), GEO_TYPE_IK) << "the other chain still drives the object they share";
    EXPECT_TRUE(list.RemoveByObject(s.o0));
    EXPECT_EQ(list.GetCount(), 0);

    // The deletions remove every chain that a frame or an object takes away.
    TIKCCD* a = new TIKCCD(kTolerance, kIterations);
    ASSERT_TRUE(a->SetBase(s.Base()));
    TIKCCD* b = new TIKCCD(kTolerance, kIterations);
    ASSERT_TRUE(b->SetBase(s.Base()));
    TIKCCD* c = new TIKCCD(kTolerance, kIterations);
    s.Build(*c);
    list.AddIK(a);
    list.AddIK(b);
    list.AddIK(c);
    EXPECT_EQ(list.RemoveAllByCoord(s.Base()), 3);
    s.list.DeleteCoord(s.Base());

    // Frame 1 of O0 (node 0's first frame before) is the base now.
    TIKJacobian* d = new TIKJacobian(kTolerance, kIterations);
    ASSERT_TRUE(d->SetBase(s.o0->GetCoordById(1)));
    ASSERT_TRUE(d->AddNode(s.o0->GetCoordById(extra), s.N0b(), true));
    ASSERT_TRUE(d->SetEffector(s.N1a()));
    ASSERT_TRUE(d->SetTarget(s.Target()));
    list.AddIK(d);
    TVisibleGeometry* targetEntry = s.list.GetGeometry(3);
    EXPECT_TRUE(list.RemoveByObject(targetEntry)) << "by the drawn geometry";
    s.list.RemoveGeometry(targetEntry);
    EXPECT_EQ(list.Solve(0.1, 1), 0.0);
    EXPECT_EQ(list.Prepare(), 0.0);
}

TEST(IkManager, PrepareRejoinsAndSolves)
{
    IkScene s;
    TIKManager coarse(0.02, kIterations);  // CCD settles within about 0.01 here
    TIKCCD* chain = new TIKCCD(kTolerance, kIterations);
    s.Build(*chain);
    coarse.AddIK(chain);
    chain->Solve(3.0, 30);
    // The base object moved away (for instance by its formulas): a reset joins
    // the chain to it again and solves at time 0.
    s.o0->SetPosition(0.2, 0, 0);
    ASSERT_GT(Gap(s.N0a(), s.N0b()), 0.1);
    coarse.Prepare();
    EXPECT_NEAR(Gap(s.N0a(), s.N0b()), 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(chain->GetTime(), 0.0);
    EXPECT_LE(chain->GetCurrentError(), 0.02);
}

TEST(IkManager, NodeRoundTrip)
{
    IkScene s;
    TIKManager list(kTolerance, kIterations);
    TIKCCD* ccd = new TIKCCD(kTolerance, kIterations);
    s.Build(*ccd);
    list.AddIK(ccd);
    TIKJacobian* jac = new TIKJacobian(kTolerance, kIterations);
    ASSERT_TRUE(jac->SetBase(s.Base()));
    ASSERT_TRUE(jac->AddNode(s.N0a(), s.N0b(), true));
    ASSERT_TRUE(jac->SetEffector(s.N1a()));
    list.AddIK(jac);
    list.AddIK(new TIKCCD(kTolerance, kIterations));  // empty: reloads empty

    XmlNode root = XmlNode::CreateRoot("IKMGR");
    EXPECT_FALSE(list.ToFile(XmlNode()));
    ASSERT_TRUE(list.ToFile(root));
    const XmlNode iks = root.GetChild("IKS");
    EXPECT_EQ(iks.GetAttribute("NUMBER"), "3");
    EXPECT_EQ(iks.GetChildCount("IK"), 3);

    TIKManager loaded(kTolerance, kIterations);
    ASSERT_TRUE(loaded.FromFile(root, &s.list));
    ASSERT_EQ(loaded.GetCount(), 3);
    EXPECT_EQ(loaded.GetIK(0)->GetTypeName(), "IK_CCD");
    EXPECT_EQ(loaded.GetIK(0)->GetTarget(), s.Target());
    EXPECT_EQ(loaded.GetIK(1)->GetTypeName(), "IK_JACOBIAN");
    EXPECT_EQ(loaded.GetIK(1)->GetEffector(), s.N1a());
    EXPECT_EQ(loaded.GetIK(1)->GetTarget(), nullptr);
    EXPECT_EQ(loaded.GetIK(2)->GetBase(), nullptr);
    EXPECT_EQ(loaded.GetIK(2)->GetId(), 2);

    // Writing the reloaded list gives the same node.
    XmlNode again = XmlNode::CreateRoot("IKMGR");
    ASSERT_TRUE(loaded.ToFile(again));
    EXPECT_TRUE(XmlTreesEqual(root, again));
}

TEST(IkManager, ReadingCountsAndUnknownKinds)
{
    IkScene s;
    auto parent = [](const char* number, std::vector<const char*> types) {
        XmlNode root = XmlNode::CreateRoot("IKMGR");
        XmlNode iks = root.AddChild("iks");  // names match without regard to case
        if (number)
            iks.AddAttribute("NUMBER", number);
        for (const char* t : types)
            iks.AddChild("IK").AddAttribute("IK_SEG_TYPE", t);
        return root;
    };
    TIKManager list(kTolerance, kIterations);
    list.AddIK(new TIKCCD(kTolerance, kIterations));
    EXPECT_TRUE(list.FromFile(parent("0", {"IK_CCD", "IK_CCD"}), &s.list));
    EXPECT_EQ(list.GetCount(), 0) << "NUMBER 0 reads no chain (and the old ones are gone)";
    EXPECT_TRUE(list.FromFile(parent("1", {"IK_CCD", "IK_JACOBIAN", "IK_CCD"}), &s.list));
    EXPECT_EQ(list.GetCount(), 3) << "the elements present bound the loop";
    EXPECT_TRUE(list.FromFile(parent("1000000", {"IK_CCD"}), &s.list));
    EXPECT_EQ(list.GetCount(), 1);

    testing::internal::CaptureStdout();
    EXPECT_TRUE(list.FromFile(parent("3", {"IK_FABRIK", "IK_CCD", "IK_NONE"}), &s.list));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error loading IK IK_FABRIK\nError loading IK IK_NONE\n");
    EXPECT_EQ(list.GetCount(), 1);

    // A chain whose frames are gone from the model is dropped; the others stay.
    XmlNode root = parent("2", {"IK_CCD"});
    XmlNode broken = root.GetChild("IKS").AddChild("IK");
    broken.AddAttribute("IK_SEG_TYPE", "IK_CCD");
    broken.AddAttribute("IK_SEG_LINKS", "1");
    broken.AddAttribute("first_c.id", "40");
    broken.AddAttribute("first_o.id", "0");
    EXPECT_TRUE(list.FromFile(root, &s.list));
    EXPECT_EQ(list.GetCount(), 1);

    EXPECT_FALSE(list.FromFile(XmlNode::CreateRoot("IKMGR"), &s.list)) << "no IKS";
    EXPECT_FALSE(list.FromFile(XmlNode(), &s.list));
}
}
