// The bytes that the meshes of one model may take together. A model names its
// mesh files, and a compressed one can inflate a thousandfold: each reader stops
// at its own limit while it reads, and takes what it read from the budget of the
// model being loaded, so that many files cannot add up to more than one.
// A file is charged once however many objects read it: the budget counts the
// distinct data the model names (by the file's identity and modification time).
// A budget is set for the reading of one model, by a scope on the thread that
// reads it; without one only the readers' own limits hold.
//
// A file counted once is also held once: the budget keeps the mesh records read
// under it, by the file they came from, and an object that names a file another
// object of the model has read, at the same size and mode, takes that record
// rather than reading its own. The budget holds the records weakly (the objects
// own them), only the reading thread reaches it, and it ends with the reading.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

class shapeVP;

class MeshReadBudget
{
public:
    // What a charge counts: the file's bytes, or what a compressed file inflates to.
    enum class Data
    {
        kFile,
        kInflated
    };

    explicit MeshReadBudget(uint64_t bytes);
    ~MeshReadBudget();
    MeshReadBudget(const MeshReadBudget&) = delete;
    MeshReadBudget& operator=(const MeshReadBudget&) = delete;

    // The budget of the model this thread is reading; null outside such a reading.
    static MeshReadBudget* Current();
    // The most a reader may read of the file now: `limit`, or less when the budget
    // has less left than the file has not been charged yet.
    static uint64_t Allow(const std::string& path, Data data, uint64_t limit);
    // Counts bytes read of the file (also those of a file then refused); bytes an
    // earlier reading of the same file was charged are not charged again.
    static void Take(const std::string& path, Data data, uint64_t bytes);

    uint64_t Remaining() const { return m_remaining; }

    // A loaded record of the file read under the current budget (or an outer one)
    // whose target size, uniform scaling, keep-ratio and centre-on-mass flags are
    // these; null when none is held, the file changed since, or no budget is set.
    static std::shared_ptr<shapeVP> FindShared(const std::string& path, const float* target, bool uniform,
                                               bool keepRatio);
    // Offers a record read from the file to the objects read after it.
    static void Share(const std::string& path, const std::shared_ptr<shapeVP>& mesh);

private:
    // Device, inode, size, modification time in nanoseconds, what is counted.
    using FileKey = std::tuple<uint64_t, uint64_t, uint64_t, int64_t, int>;
    static MeshReadBudget* Root();
    static bool KeyOf(const std::string& path, Data data, FileKey* key);
    uint64_t ChargedFor(const std::string& path, Data data) const;

    uint64_t m_remaining;
    MeshReadBudget* m_outer;
    std::map<FileKey, uint64_t> m_charged;
    // Held by the outermost budget, so that a nested reading shares with the model.
    std::multimap<FileKey, std::weak_ptr<shapeVP>> m_shared;
};
