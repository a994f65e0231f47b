// The bytes that the meshes of one model may take together. A model names its
// mesh files, and a compressed one can inflate a thousandfold: each reader stops
// at its own limit while it reads, and takes what it read from the budget of the
// model being loaded, so that many files cannot add up to more than one.
// A budget is set for the reading of one model, by a scope on the thread that
// reads it; without one only the readers' own limits hold.
#pragma once

#include <cstdint>

class MeshReadBudget
{
public:
    explicit MeshReadBudget(uint64_t bytes);
    ~MeshReadBudget();
    MeshReadBudget(const MeshReadBudget&) = delete;
    MeshReadBudget& operator=(const MeshReadBudget&) = delete;

    // The budget of the model this thread is reading; null outside such a reading.
    static MeshReadBudget* Current();
    // The most a reader may read now: `limit`, or less when the budget has less left.
    static uint64_t Allow(uint64_t limit);
    // Counts bytes read (also those of a file then refused).
    static void Take(uint64_t bytes);

    uint64_t Remaining() const { return m_remaining; }

private:
    uint64_t m_remaining;
    MeshReadBudget* m_outer;
};
