// Recorded states: the append rule (strictly later times only), reads outside
// the frames, and the FRAME row format.
#include <gtest/gtest.h>

#include <memory>

#include "dyna_system/t_state_trajectory.h"
#include "math/t_quaternion.h"
#include "platform/xml_node.h"

namespace
{
const double kPos[3] = {1, 2, 3};
const double kVel[3] = {4, 5, 6};
const double kAng[3] = {7, 8, 9};

int Add(t_state_trajectory& t, double time, int frame = 1)
{
    const t_quaternion q(1, 0, 0, 0);
    return t.AddFrame(kPos, &q, kVel, kAng, time, frame);
}
}

TEST(Trajectory, AppendsOnlyLaterTimes)
{
    t_state_trajectory t;
    const t_quaternion q;
    EXPECT_EQ(Add(t, 0.01), 1);  // an empty trajectory takes any time
    EXPECT_EQ(Add(t, 0.01), 1);  // same time: refused
    EXPECT_EQ(Add(t, 0.005), 1); // earlier: refused
    EXPECT_EQ(Add(t, 0.02), 2);
    EXPECT_EQ(Add(t, 0.03, -1), 2);  // negative frame number
    EXPECT_EQ(t.AddFrame(nullptr, &q, kVel, kAng, 1.0, 3), 2);
    EXPECT_EQ(t.AddFrame(kPos, nullptr, kVel, kAng, 1.0, 3), 2);
    EXPECT_EQ(t.GetFrameCount(), 2);
    // The rule reads the last frame's time as it is now: overwritten later, an append
    // between the two times is refused; an earlier frame overwritten changes nothing.
    ASSERT_TRUE(t.SetFrame(kPos, &q, kVel, kAng, 0.05, 1));
    EXPECT_EQ(Add(t, 0.04), 2);
    ASSERT_TRUE(t.SetFrame(kPos, &q, kVel, kAng, 0.5, 0));
    EXPECT_EQ(Add(t, 0.06), 3);
}

TEST(Trajectory, ReadsOutsideTheFramesAreNeutral)
{
    t_state_trajectory t;
    for (int i = 0; i < 5; ++i)
        Add(t, i * 0.1);
    double p[3] = {-1, -1, -1};
    t_quaternion q;
    EXPECT_EQ(t.GetPose(p, &q, -1), -1.0);
    EXPECT_EQ(t.GetPose(p, &q, 5), -1.0);
    EXPECT_EQ(p[0], -1.0);  // untouched
    EXPECT_EQ(t.GetX(5), 0.0);
    EXPECT_EQ(t.GetX(-1), 0.0);
    EXPECT_DOUBLE_EQ(t.GetPose(p, &q, 4), 0.4);
    EXPECT_EQ(p[2], 3.0);
    double v[3], w[3];
    EXPECT_DOUBLE_EQ(t.GetVelocities(v, w, 2), 0.2);
    EXPECT_EQ(w[1], 8.0);
    EXPECT_EQ(t.GetVelocities(nullptr, w, 2), -1.0);
}

TEST(Trajectory, SetCapacityZeroKeepsCapacityAndResets)
{
    t_state_trajectory t;
    t.SetCapacity(10);
    Add(t, 0.1);
    t.SetCapacity(0);
    EXPECT_EQ(t.GetCapacity(), 10);
    EXPECT_EQ(t.GetFrameCount(), 0);
}

TEST(Trajectory, RowsRoundTripAndSingleRowsAreNotStored)
{
    t_state_trajectory t;
    Add(t, 0.0);
    XmlNode one = XmlNode::CreateRoot("S_DATA_0");
    EXPECT_TRUE(t.ToFile(one));
    EXPECT_EQ(one.GetChildCount(), 0);
    EXPECT_FALSE(t.ToFile(XmlNode()));

    Add(t, 0.123456789);
    XmlNode node = XmlNode::CreateRoot("S_DATA_0");
    ASSERT_TRUE(t.ToFile(node));
    ASSERT_EQ(node.GetChildCount("FRAME"), 2);
    EXPECT_EQ(node.GetChild("FRAME", 1).GetAttribute("TIME"), "0.123456789");

    t_state_trajectory back;
    back.FromFile(node);
    ASSERT_EQ(back.GetFrameCount(), 2);
    EXPECT_EQ(back.GetTime(1), 0.123456789);
    EXPECT_EQ(back.GetY(1), 2.0);
    EXPECT_EQ(back.GetQw(1), 1.0);
}

TEST(Trajectory, ReaderTakesDefaultsAndIgnoresOneRow)
{
    XmlNode node = XmlNode::CreateRoot("S");
    XmlNode r0 = node.AddChild("FRAME");
    r0.AddAttribute("TIME", "0");
    r0.AddAttribute("VX", "1");
    XmlNode r1 = node.AddChild("frame");  // names match without regard to case
    r1.AddAttribute("TIME", "0.5");
    r1.AddAttribute("QX", "1");  // "QX" reads like "Qx"
    r1.AddAttribute("VY", "bad");

    t_state_trajectory t;
    t.FromFile(node);
    ASSERT_EQ(t.GetFrameCount(), 2);
    double v[3], w[3];
    t.GetVelocities(v, w, 1);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_EQ(t.GetQx(1), 1.0);

    XmlNode single = XmlNode::CreateRoot("S");
    single.AddChild("FRAME").AddAttribute("TIME", "1");
    t.FromFile(single);
    EXPECT_EQ(t.GetFrameCount(), 0);
}

namespace
{
// Blocks from the heap until the budget of calls is spent, then none.
int g_blocksLeft = 0;
double* BudgetAllocator(size_t count)
{
    if (g_blocksLeft <= 0)
        return nullptr;
    --g_blocksLeft;
    return new double[count];
}

struct AllocatorGuard
{
    explicit AllocatorGuard(int blocks)
    {
        g_blocksLeft = blocks;
        t_state_trajectory::SetBlockAllocator(&BudgetAllocator);
    }
    ~AllocatorGuard() { t_state_trajectory::SetBlockAllocator(nullptr); }
};
}

TEST(Trajectory, MemoryGrowsInBlocksWithWhatIsRecorded)
{
    const int block = t_state_trajectory::kBlockFrames;
    t_state_trajectory t;
    EXPECT_EQ(t.GetAllocatedFrames(), 0) << "nothing before the first frame";
    Add(t, 0.0);
    EXPECT_EQ(t.GetAllocatedFrames(), block) << "one block, not the whole capacity";
    const int frames = 3 * block + 7;
    for (int i = 1; i < frames; ++i)
    {
        const double p[3] = {double(i), -double(i), 0.5 * i};
        const t_quaternion q(1, 0, 0, 0);
        ASSERT_EQ(t.AddFrame(p, &q, kVel, kAng, i * 0.001, i), i + 1);
    }
    EXPECT_EQ(t.GetAllocatedFrames(), 4 * block);
    // Every frame reads back across the block boundaries.
    for (int i : {1, block - 1, block, 2 * block + 1, frames - 1})
    {
        EXPECT_EQ(t.GetX(i), double(i));
        EXPECT_EQ(t.GetY(i), -double(i));
        EXPECT_DOUBLE_EQ(t.GetTime(i), i * 0.001);
        EXPECT_EQ(t.GetQw(i), 1.0);
    }
    // A reset keeps the blocks for the next run, which fills them again in order.
    t.Reset();
    EXPECT_EQ(t.GetAllocatedFrames(), 4 * block);
    for (int i = 0; i < 2 * block + 3; ++i)
    {
        const double p[3] = {-double(i), 0, 0};
        const t_quaternion q(1, 0, 0, 0);
        ASSERT_EQ(t.AddFrame(p, &q, kVel, kAng, i * 0.002, i), i + 1);
    }
    EXPECT_EQ(t.GetAllocatedFrames(), 4 * block);
    for (int i : {0, block - 1, block, 2 * block + 2})
    {
        EXPECT_EQ(t.GetX(i), -double(i));
        EXPECT_DOUBLE_EQ(t.GetTime(i), i * 0.002);
    }
    EXPECT_EQ(t.GetX(2 * block + 3), 0.0) << "beyond the frames of this run";
    // A small capacity bounds the block.
    t.Reset();
    t.SetCapacity(10);
    Add(t, 0.0);
    EXPECT_EQ(t.GetAllocatedFrames(), 10);
    for (int i = 1; i < 25; ++i)
        Add(t, i * 0.1);
    EXPECT_EQ(t.GetFrameCount(), 25) << "a longer run still records";
    EXPECT_DOUBLE_EQ(t.GetTime(24), 2.4);
}

TEST(Trajectory, AnAllocationThatFailsRefusesTheFrameAndKeepsTheRest)
{
    const int block = t_state_trajectory::kBlockFrames;
    AllocatorGuard guard(1);
    t_state_trajectory t;
    for (int i = 0; i < block; ++i)
        Add(t, i * 0.01);
    EXPECT_FALSE(t.HasFailed());
    EXPECT_EQ(Add(t, 100.0), block) << "no second block: the frame is refused";
    EXPECT_TRUE(t.HasFailed());
    EXPECT_DOUBLE_EQ(t.GetTime(block - 1), (block - 1) * 0.01);
    t.Clear();
    EXPECT_FALSE(t.HasFailed());
    EXPECT_EQ(Add(t, 0.0), 1) << "the block kept by Clear is used again";
}

// The blocks of all trajectories together stay within their budget: the block that
// would pass it is refused as a failed allocation is, and a trajectory that goes
// gives its blocks back.
TEST(Trajectory, AllTrajectoriesTogetherStayWithinTheRecordBudget)
{
    const int block = t_state_trajectory::kBlockFrames;
    const size_t blockBytes = sizeof(double) * t_state_trajectory::kColumnCount * block;
    struct BudgetGuard
    {
        ~BudgetGuard() { t_state_trajectory::SetRecordBudget(0); }
    } guard;
    const size_t before = t_state_trajectory::GetRecordedBytes();
    t_state_trajectory::SetRecordBudget(before + 2 * blockBytes);
    auto fill = [](t_state_trajectory& t, int frames) {
        for (int i = t.GetFrameCount(); i < frames; ++i)
            Add(t, i * 0.01);
    };
    {
        t_state_trajectory a, b;
        fill(a, block);
        fill(b, block);
        EXPECT_FALSE(a.HasFailed() || b.HasFailed());
        EXPECT_EQ(t_state_trajectory::GetRecordedBytes(), before + 2 * blockBytes);
        EXPECT_EQ(Add(a, 100.0), block) << "a third block passes the budget: the frame is refused";
        EXPECT_TRUE(a.HasFailed());
        EXPECT_EQ(t_state_trajectory::GetRecordedBytes(), before + 2 * blockBytes);
    }
    EXPECT_EQ(t_state_trajectory::GetRecordedBytes(), before) << "blocks go back with their trajectory";
    t_state_trajectory c;
    fill(c, 2 * block);
    EXPECT_FALSE(c.HasFailed());
    EXPECT_EQ(c.GetFrameCount(), 2 * block);
}

// Trajectories that record in step share one store: a block holds the rows of all
// of them, is counted once for all, and each reads back only its own frames, the
// ones recorded before it joined included. A store of another shape is refused.
TEST(Trajectory, TrajectoriesSharingAStoreKeepTheirOwnFrames)
{
    const int block = t_state_trajectory::kBlockFrames;
    const int columns = t_state_trajectory::kColumnCount;
    const size_t before = t_state_trajectory::GetRecordedBytes();
    auto store = std::make_shared<t_record_store>(columns, 3, block);
    t_state_trajectory a, b, c;
    const t_quaternion q(1, 0, 0, 0);
    auto add = [&q](t_state_trajectory& t, int i, double sign) {
        const double p[3] = {sign * i, 0.0, 0.0};
        return t.AddFrame(p, &q, kVel, kAng, 0.001 * i, i);
    };
    for (int i = 0; i < 5; ++i)
        add(a, i, 1.0);
    ASSERT_TRUE(a.Share(store, 0));
    ASSERT_TRUE(b.Share(store, 1));
    EXPECT_FALSE(c.Share(store, 3)) << "no such slot";
    EXPECT_FALSE(c.Share(std::make_shared<t_record_store>(columns, 3, block / 2), 2)) << "blocks of another size";
    EXPECT_FALSE(c.Share(std::make_shared<t_record_store>(9, 3, block), 2)) << "rows of another width";
    EXPECT_EQ(a.GetStore(), store.get());
    for (int i = 5; i < 2 * block + 3; ++i)
        add(a, i, 1.0);
    for (int i = 0; i < 2 * block + 3; ++i)
        add(b, i, -1.0);
    EXPECT_EQ(t_state_trajectory::GetRecordedBytes() - before, 3 * store->GetStride() * block * sizeof(double))
        << "three blocks of three slots, whoever took them first";
    for (int i : {0, 4, 5, block - 1, block, 2 * block + 2})
    {
        EXPECT_EQ(a.GetX(i), double(i));
        EXPECT_EQ(b.GetX(i), -double(i));
        EXPECT_DOUBLE_EQ(a.GetTime(i), 0.001 * i);
    }
    // A new run records into the blocks it has; the store goes with its last user.
    a.Reset();
    for (int i = 0; i < block + 1; ++i)
        add(a, i, 2.0);
    EXPECT_EQ(t_state_trajectory::GetRecordedBytes() - before, 3 * store->GetStride() * block * sizeof(double));
    EXPECT_EQ(b.GetX(2 * block + 2), -double(2 * block + 2));
    EXPECT_EQ(a.GetX(block), 2.0 * block);
    store.reset();
    a.SetCapacity(10);  // blocks of another size: a leaves the store
    ASSERT_EQ(b.GetStore()->GetSlots(), 3);
    b.SetCapacity(10);
    EXPECT_EQ(t_state_trajectory::GetRecordedBytes(), before);
}
