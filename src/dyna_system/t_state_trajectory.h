// t_state_trajectory: the recorded states of one physical object, one frame per
// recorded step, kept in fourteen columns (time, position, orientation w x y z,
// linear and angular velocity). Invariants: every column holds frameCount
// entries, and frames appended by AddFrame have strictly increasing time, so a
// rewound run that replays and then continues never records a time twice.
// Storage grows in blocks of at most kBlockFrames frames, each block holding its
// frames as rows of the fourteen values (an append writes one contiguous row):
// memory follows what is recorded, a block is never larger than the capacity,
// appends never move recorded frames, and the blocks stay for the next run. The
// blocks come from a t_record_store: one of the trajectory's own, or one that the
// objects a step records one after the other share (Share), where each block holds
// the rows of every object side by side, so that a step writes one run of memory
// instead of one row in each object's own block. Sharing moves the frames recorded
// so far; readers go through the block list, so nothing else sees the move. The last time and the next free
// row are kept beside the block list, so that an append after each step touches
// only the row it writes. An
// allocation that fails refuses the frame and raises HasFailed, which the world
// turns into a stopped run instead of an ended process. So does a block that would
// take the blocks of all trajectories of the process past their budget (half of the
// machine's memory): a long run of a large model stops with a message before it
// takes the machine's memory.
// The object that owns it is written by the simulation thread during steps; the
// class takes no lock (the world decides when the GUI may read or reset it).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/xml_node.h"

class t_quaternion;

// Blocks of recorded rows for a number of recorders (slots) that record in step: a
// block holds blockRows rows for each slot, and row r of slot s lies at
// r * GetStride() + s * GetWidth() in it. Each slot takes the blocks in order; a
// block is allocated when its first slot takes it, counted against the recording
// budget, and freed with the store. Recorders hold the store while they hold its
// rows. Written by the thread that records; the world decides when others read.
class t_record_store
{
public:
    t_record_store(int width, int slots, int blockRows);
    ~t_record_store();
    t_record_store(const t_record_store&) = delete;
    t_record_store& operator=(const t_record_store&) = delete;

    int GetWidth() const { return m_width; }
    int GetSlots() const { return static_cast<int>(m_taken.size()); }
    int GetBlockRows() const { return m_blockRows; }
    size_t GetStride() const { return m_stride; }
    // The first row of the slot's next block; null when the budget or the memory refuse.
    double* TakeBlock(int slot);
    // Whether a recorder of rows of `width` values, `blockRows` a block, may record into the slot.
    bool Fits(int width, int blockRows, int slot) const
    {
        return width == m_width && blockRows == m_blockRows && slot >= 0 && slot < GetSlots();
    }
    // The slot's next blocks for `rows` rows, for a recorder moving its rows here;
    // false when the budget or the memory refuse one.
    bool TakeBlocks(int slot, int rows, std::vector<double*>& blocks);
    // Bytes of the blocks allocated so far.
    size_t GetBytes() const { return m_blocks.size() * m_blockBytes; }

private:
    struct Free
    {
        void operator()(double* p) const { delete[] p; }
    };
    std::vector<std::unique_ptr<double[], Free>> m_blocks;
    std::vector<int> m_taken;  // blocks each slot took
    int m_width;
    int m_blockRows;
    size_t m_stride;
    size_t m_blockBytes;
};

class t_state_trajectory
{
public:
    static constexpr int kDefaultCapacity = 10240;
    static constexpr int kBlockFrames = 256;
    static constexpr int kColumnCount = 14;
    // How blocks are allocated: null when there is no memory. One named place,
    // for tests that make recording run out of memory; null restores the default.
    using BlockAllocator = double* (*)(size_t count);
    static void SetBlockAllocator(BlockAllocator allocator);
    // Bytes of blocks all trajectories may hold together; 0 restores the default.
    static void SetRecordBudget(size_t bytes);
    static size_t GetRecordBudget();
    // Bytes of blocks all trajectories hold now, with what the other recorders of a
    // run (the constraints' series) took through TakeRecordBytes.
    static size_t GetRecordedBytes();
    // Other recorded data counted against the same budget: false (nothing taken)
    // when `bytes` more would pass it.
    static bool TakeRecordBytes(size_t bytes);
    static void ReturnRecordBytes(size_t bytes);
    // Counts the recordings that found no room (a trajectory's or another recorder's):
    // a step looks for the failed one only after the count moved.
    static void NoteRecordFailure();
    static unsigned GetRecordFailures();

    t_state_trajectory();
    virtual ~t_state_trajectory();
    t_state_trajectory(const t_state_trajectory&) = delete;
    t_state_trajectory& operator=(const t_state_trajectory&) = delete;

    // When n > 0 it becomes the capacity; the trajectory is reset in every case.
    virtual void SetCapacity(int n);
    // Empties every column; the reserved memory stays.
    virtual void Clear();
    // Clear; memory is taken a block at a time as frames are appended.
    virtual void Reset();
    // Overwrites frame n; false for a missing vector or n outside the frames.
    virtual bool SetFrame(const double* position, const t_quaternion* q, const double* velocity,
                          const double* angularVelocity, double time, int n);
    // Appends a frame when every vector is given, frameNumber >= 0 and time is later
    // than the last recorded time (any time into an empty trajectory). Returns the count.
    virtual int AddFrame(const double* position, const t_quaternion* q, const double* velocity,
                         const double* angularVelocity, double time, int frameNumber);
    // Position and orientation of frame n; returns its time, or -1 (nothing written)
    // for a missing output or n outside the frames.
    virtual double GetPose(double* position, t_quaternion* q, int n) const;
    virtual double GetVelocities(double* velocity, double* angularVelocity, int n) const;
    virtual int GetFrameCount() const;
    // One FRAME child per frame; nothing written for one frame or none; false for a null node.
    virtual bool ToFile(XmlNode node) const;
    // Reset, then reads the FRAME children (only when there are more than one);
    // unreadable values become 0. A null node changes nothing.
    virtual void FromFile(XmlNode node);
    // Column values of frame n; 0 outside the frames.
    virtual double GetX(int n) const;
    virtual double GetY(int n) const;
    virtual double GetZ(int n) const;
    virtual double GetQw(int n) const;
    virtual double GetQx(int n) const;
    virtual double GetQy(int n) const;
    virtual double GetQz(int n) const;

    // Not part of the recorded data: helpers for callers and tests.
    int GetCapacity() const { return capacity; }
    double GetTime(int n) const;
    // Frames the allocated blocks hold (recorded or not).
    int GetAllocatedFrames() const { return static_cast<int>(m_blocks.size()) * m_blockFrames; }
    // An append found no memory since the last Clear.
    bool HasFailed() const { return m_failed; }
    // Records into the slot of a shared store from now on; the frames recorded so far
    // move there. False (nothing changed) for a store of other rows or blocks than
    // this trajectory's, a slot outside it, or no room there for the frames.
    bool Share(const std::shared_ptr<t_record_store>& store, int slot);
    const t_record_store* GetStore() const { return m_store.get(); }

private:
    // Row in the column order of the FRAME attributes; false when no memory.
    bool Append(const double row[kColumnCount]);
    // The tail moved to the next free row's block, taken when new; false when no memory.
    bool NextBlock();
    double Value(int column, int n) const
    {
        return m_blocks[static_cast<size_t>(n / m_blockFrames)][static_cast<size_t>(n % m_blockFrames) * m_stride +
                                                                static_cast<size_t>(column)];
    }
    double& Value(int column, int n)
    {
        return m_blocks[static_cast<size_t>(n / m_blockFrames)][static_cast<size_t>(n % m_blockFrames) * m_stride +
                                                                static_cast<size_t>(column)];
    }
    double At(int column, int n) const { return n < 0 || n >= frameCount ? 0.0 : Value(column, n); }

    // Fields an append reads and writes, together (in one cache line after the
    // vtable pointer, which a recording step can fetch ahead).
    double* m_tail = nullptr;  // the next row of the last block in use
    int m_tailRows = 0;        // rows left there
    int frameCount;
    size_t m_stride = kColumnCount;  // doubles from one row to the next in a block
    double m_lastTime = 0.0;   // TIME of the last frame, when there is one
    std::vector<double*> m_blocks;  // the first row of each block taken, in frame order
    std::shared_ptr<t_record_store> m_store;  // where they come from (the own one when not shared)
    int m_slot = 0;
    int m_blockFrames = kBlockFrames;
    bool m_failed = false;
    int capacity;
};
