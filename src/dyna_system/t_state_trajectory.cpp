/*
 * Records motion as rows of fourteen doubles and gives them back by frame number, as poses,
 * velocities or XML rows. A frame goes from AddFrame or FromFile to Append, which copies it to the
 * tail; when no rows are left there, NextBlock takes a block from the t_record_store, first
 * creating a store of one slot if there is none. The store claims a block's bytes from
 * process-wide atomic counters before allocating and returns them when it is destroyed. Reads
 * locate a row from the frame number alone, so the tail can be dropped and rebuilt from
 * frameCount.
 */
#include "dyna_system/t_state_trajectory.h"

#include "math/t_quaternion.h"
#include "objects/dvNodeIO.h"
#include "platform/xml_node.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include <unistd.h>

namespace
{
// Row attributes in the order they are written; also the order of a row in a block.
const char* const kRowKeys[14] = {"TIME", "X",  "Y",  "Z", "VX", "VY", "VZ",
                                  "WX",   "WY", "WZ", "Q", "Qx", "Qy", "Qz"};
const char* const kFrameNode = "FRAME";
enum Column
{
    // Must keep the order of kRowKeys, since ToFile and FromFile use one index for both.
    // GetVelocities also relies on the three VX and the three WX columns being consecutive.
    C_TIME, C_X, C_Y, C_Z, C_VX, C_VY, C_VZ, C_WX, C_WY, C_WZ, C_Q, C_QX, C_QY, C_QZ
};

// The nothrow form returns null instead of throwing, which is what TakeBlock tests for. Blocks are
// released with delete[], so a replacement allocator has to return memory from new[] as well.
double* DefaultAllocator(size_t count) { return new (std::nothrow) double[count]; }
std::atomic<t_state_trajectory::BlockAllocator> g_allocator{&DefaultAllocator};

// The lower bound of 1 keeps the divisions by the block size valid. A capacity of 10240 gives
// blocks of 256 frames, a capacity of 100 gives blocks of 100.
int BlockFramesFor(int capacity) { return std::max(1, std::min(capacity, t_state_trajectory::kBlockFrames)); }

std::atomic<size_t> g_recordedBytes{0};
std::atomic<size_t> g_recordBudget{0};
std::atomic<unsigned> g_recordFailures{0};

size_t DefaultRecordBudget()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf reports an unknown value as -1; recording then has no practical limit.
    if (pages <= 0 || pageSize <= 0)
        return std::numeric_limits<size_t>::max();
    // Halving before multiplying keeps the product in range: 4194304 pages of 4096 bytes give
    // 2097152 * 4096, which is 8 GiB.
    return static_cast<size_t>(pages) / 2 * static_cast<size_t>(pageSize);
}
}

void t_state_trajectory::SetBlockAllocator(BlockAllocator allocator)
{
    g_allocator.store(allocator ? allocator : &DefaultAllocator);
}

void t_state_trajectory::SetRecordBudget(size_t bytes) { g_recordBudget.store(bytes); }

size_t t_state_trajectory::GetRecordBudget()
{
    // Zero stands for "not set", so a budget of zero bytes cannot be expressed.
    const size_t set = g_recordBudget.load();
    if (set > 0)
        return set;
    static const size_t machine = DefaultRecordBudget();
    return machine;
}

size_t t_state_trajectory::GetRecordedBytes() { return g_recordedBytes.load(); }

bool t_state_trajectory::TakeRecordBytes(size_t bytes)
{
    // Counted before the caller allocates, so that two threads cannot both pass the budget.
    if (g_recordedBytes.fetch_add(bytes) + bytes > GetRecordBudget())
    {
        // The claim is undone in full, so a refused caller has nothing to return. A claim that
        // lands exactly on the budget is accepted.
        g_recordedBytes.fetch_sub(bytes);
        return false;
    }
    return true;
}

void t_state_trajectory::ReturnRecordBytes(size_t bytes) { g_recordedBytes.fetch_sub(bytes); }

void t_state_trajectory::NoteRecordFailure() { g_recordFailures.fetch_add(1); }

unsigned t_state_trajectory::GetRecordFailures() { return g_recordFailures.load(); }

// The initializers build on each other in the order the members are declared, so m_stride and
// m_blockBytes must stay declared after what they use. Width 14, 3 slots and 256 rows give a
// stride of 42 doubles and blocks of 42 * 256 * 8 = 86016 bytes.
t_record_store::t_record_store(int width, int slots, int blockRows)
    : m_taken(static_cast<size_t>(std::max(1, slots)), 0),
      m_width(std::max(1, width)),
      m_blockRows(std::max(1, blockRows)),
      m_stride(static_cast<size_t>(m_width) * m_taken.size()),
      m_blockBytes(m_stride * static_cast<size_t>(m_blockRows) * sizeof(double))
{
}

t_record_store::~t_record_store()
{
    g_recordedBytes.fetch_sub(GetBytes());
}

double* t_record_store::TakeBlock(int slot)
{
    if (slot < 0 || slot >= GetSlots())
        return nullptr;
    // The count of blocks the slot has taken is also the index of its next one. If another slot
    // got there first, the block exists already and no bytes are claimed.
    const auto index = static_cast<size_t>(m_taken[static_cast<size_t>(slot)]);
    if (index == m_blocks.size())
    {
        // The first slot to need it allocates the block for all.
        if (!t_state_trajectory::TakeRecordBytes(m_blockBytes))
            return nullptr;
        double* memory = g_allocator.load()(m_blockBytes / sizeof(double));
        if (!memory)
        {
            g_recordedBytes.fetch_sub(m_blockBytes);
            return nullptr;
        }
        std::unique_ptr<double[], Free> block(memory);
        try
        {
            // If the vector cannot grow, the local unique_ptr still owns the memory and frees it,
            // so only the byte count has to be undone by hand.
            m_blocks.push_back(std::move(block));
        }
        catch (const std::bad_alloc&)
        {
            g_recordedBytes.fetch_sub(m_blockBytes);
            return nullptr;
        }
    }
    ++m_taken[static_cast<size_t>(slot)];
    return m_blocks[index].get() + static_cast<size_t>(slot) * static_cast<size_t>(m_width);
}

bool t_record_store::TakeBlocks(int slot, int rows, std::vector<double*>& blocks)
{
    blocks.clear();
    try
    {
        // Rounds up: 600 rows in blocks of 256 need (600 + 255) / 256 = 3 blocks, and 0 rows need
        // none.
        const int needed = (rows + m_blockRows - 1) / m_blockRows;
        blocks.reserve(static_cast<size_t>(needed));
        for (int b = 0; b < needed; ++b)
        {
            double* block = TakeBlock(slot);
            if (!block)
                return false;
            blocks.push_back(block);
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

t_state_trajectory::t_state_trajectory() : frameCount(0), capacity(kDefaultCapacity)
{
    m_blockFrames = BlockFramesFor(capacity);
    Reset();
}

t_state_trajectory::~t_state_trajectory() { Clear(); }

void t_state_trajectory::SetCapacity(int n)
{
    if (n > 0)
        capacity = n;
    // Runs before any block is released, so the tail never points into freed memory. Going from
    // 10240 to 5000 keeps the blocks, as both give 256 frames a block.
    Reset();
    // Blocks of another size cannot be reused.
    if (BlockFramesFor(capacity) != m_blockFrames)
    {
        m_blocks.clear();
        m_store.reset();
        m_stride = kColumnCount;
        m_blockFrames = BlockFramesFor(capacity);
    }
}

bool t_state_trajectory::Share(const std::shared_ptr<t_record_store>& store, int slot)
{
    if (!store || !store->Fits(kColumnCount, m_blockFrames, slot))
        return false;
    // Without this, sharing the same slot again would take further blocks and copy the rows
    // needlessly.
    if (store == m_store && slot == m_slot)
        return true;
    std::vector<double*> blocks;
    if (!store->TakeBlocks(slot, frameCount, blocks))
        return false;
    // Value still reads through the old block list and stride here, so the members may change only
    // after the copy. Fits has ensured equal block sizes, so frame n keeps its block index and its
    // row within the block.
    const size_t stride = store->GetStride();
    for (int n = 0; n < frameCount; ++n)
        std::memcpy(blocks[static_cast<size_t>(n / m_blockFrames)] + static_cast<size_t>(n % m_blockFrames) * stride,
                    &Value(0, n), sizeof(double) * kColumnCount);
    // The blocks of the store left stay with it, until its last user goes.
    m_blocks = std::move(blocks);
    m_store = store;
    m_slot = slot;
    m_stride = stride;
    // With no rows left at the tail, the next Append goes through NextBlock, which finds the place
    // in the new blocks.
    m_tail = nullptr;
    m_tailRows = 0;
    return true;
}

void t_state_trajectory::Clear()
{
    // The blocks stay for the next run.
    frameCount = 0;
    m_failed = false;
    m_tail = nullptr;
    m_tailRows = 0;
}

void t_state_trajectory::Reset()
{
    Clear();
    // Nothing is reserved ahead: a model of thousands of objects would otherwise hold
    // its whole capacity per object before the first step.
}

bool t_state_trajectory::NextBlock()
{
    // False after a Clear, or when Share left a partly filled block: the blocks at hand are then
    // used before a new one is taken.
    if (frameCount >= GetAllocatedFrames())
    {
        try
        {
            if (!m_store)
            {
                m_store = std::make_shared<t_record_store>(kColumnCount, 1, m_blockFrames);
                m_slot = 0;
                m_stride = m_store->GetStride();
            }
            double* block = m_store->TakeBlock(m_slot);
            if (!block)
            {
                m_failed = true;
                NoteRecordFailure();
                return false;
            }
            m_blocks.push_back(block);
        }
        catch (const std::bad_alloc&)
        {
            m_failed = true;
            NoteRecordFailure();
            return false;
        }
    }
    // With 300 frames and blocks of 256, the next row is row 44 of block 1, and 212 rows are left
    // there.
    const int offset = frameCount % m_blockFrames;
    m_tail = m_blocks[static_cast<size_t>(frameCount / m_blockFrames)] + static_cast<size_t>(offset) * m_stride;
    m_tailRows = m_blockFrames - offset;
    return true;
}

// Does not check the time: AddFrame does so beforehand, while FromFile takes the rows in file
// order.
inline bool t_state_trajectory::Append(const double row[kColumnCount])
{
    if (m_tailRows == 0 && !NextBlock())
        return false;
    std::memcpy(m_tail, row, sizeof(double) * kColumnCount);
    m_tail += m_stride;
    --m_tailRows;
    m_lastTime = row[C_TIME];
    ++frameCount;
    return true;
}

bool t_state_trajectory::SetFrame(const double* position, const t_quaternion* q,
                                  const double* velocity, const double* angularVelocity,
                                  double time, int n)
{
    if (!position || !q || !velocity || !angularVelocity || n < 0 || n >= frameCount)
        return false;
    const double row[kColumnCount] = {time, position[0], position[1], position[2],
                                      velocity[0], velocity[1], velocity[2],
                                      angularVelocity[0], angularVelocity[1], angularVelocity[2],
                                      q->GetW(), q->GetX(), q->GetY(), q->GetZ()};
    for (int k = 0; k < kColumnCount; ++k)
        Value(k, n) = row[k];
    // AddFrame compares against m_lastTime, so it has to follow a rewritten last frame.
    if (n == frameCount - 1)
        m_lastTime = time;
    return true;
}

int t_state_trajectory::AddFrame(const double* position, const t_quaternion* q,
                                 const double* velocity, const double* angularVelocity,
                                 double time, int frameNumber)
{
    if (!position || !q || !velocity || !angularVelocity || frameNumber < 0)
        return frameCount;
    // An equal time is refused too: after a frame at 2.0, another at 2.0 leaves the count
    // unchanged.
    if (frameCount > 0 && m_lastTime >= time)
        return frameCount;
    const double row[14] = {time,
                            position[0],
                            position[1],
                            position[2],
                            velocity[0],
                            velocity[1],
                            velocity[2],
                            angularVelocity[0],
                            angularVelocity[1],
                            angularVelocity[2],
                            q->GetW(),
                            q->GetX(),
                            q->GetY(),
                            q->GetZ()};
    // A failed append shows in the unchanged count and in HasFailed.
    Append(row);
    return frameCount;
}

double t_state_trajectory::GetPose(double* position, t_quaternion* q, int n) const
{
    if (!position || !q || n < 0 || n >= frameCount)
        return -1.0;
    position[0] = Value(C_X, n);
    position[1] = Value(C_Y, n);
    position[2] = Value(C_Z, n);
    q->FromComponents(Value(C_Q, n), Value(C_QX, n), Value(C_QY, n), Value(C_QZ, n));
    return Value(C_TIME, n);
}

double t_state_trajectory::GetVelocities(double* velocity, double* angularVelocity, int n) const
{
    if (!velocity || !angularVelocity || n < 0 || n >= frameCount)
        return -1.0;
    for (int k = 0; k < 3; ++k)
    {
        velocity[k] = Value(C_VX + k, n);
        angularVelocity[k] = Value(C_WX + k, n);
    }
    return Value(C_TIME, n);
}

int t_state_trajectory::GetFrameCount() const { return frameCount; }

bool t_state_trajectory::ToFile(XmlNode node) const
{
    if (!node)
        return false;
    if (frameCount <= 1)
        return true;
    for (int n = 0; n < frameCount; ++n)
    {
        XmlNode row = node.AddChild(kFrameNode);
        for (int k = 0; k < kColumnCount; ++k)
            WriteDoubleAttr(row, kRowKeys[k], Value(k, n));
    }
    return true;
}

void t_state_trajectory::FromFile(XmlNode node)
{
    if (!node)
        return;
    // Comes before the row count is checked, so a node with one row or none leaves the trajectory
    // empty.
    Reset();
    // The number of rows is the number of FRAME children actually present.
    const int rows = node.GetChildCount(kFrameNode);
    if (rows <= 1)
        return;
    // One pass over the children: looking each row up by position would be quadratic.
    for (XmlNode row : node.Children())
    {
        if (!XmlNamesEqual(row.GetName(), kFrameNode))
            continue;
        double values[kColumnCount];
        for (int k = 0; k < kColumnCount; ++k)
            values[k] = ReadDoubleAttr(row, kRowKeys[k], 0.0);
        if (!Append(values))
            break;  // out of memory: the rows read so far stay
    }
}

// These readers return 0 outside the frames, which a recorded 0 looks just like; compare n with
// GetFrameCount where that matters.
double t_state_trajectory::GetX(int n) const { return At(C_X, n); }
double t_state_trajectory::GetY(int n) const { return At(C_Y, n); }
double t_state_trajectory::GetZ(int n) const { return At(C_Z, n); }
double t_state_trajectory::GetQw(int n) const { return At(C_Q, n); }
double t_state_trajectory::GetQx(int n) const { return At(C_QX, n); }
double t_state_trajectory::GetQy(int n) const { return At(C_QY, n); }
double t_state_trajectory::GetQz(int n) const { return At(C_QZ, n); }
double t_state_trajectory::GetTime(int n) const { return At(C_TIME, n); }
