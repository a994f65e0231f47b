#include "shape/mesh_budget.h"

#include "shape/shape_3d.h"

#include <algorithm>

#include <sys/stat.h>

namespace
{
thread_local MeshReadBudget* t_current = nullptr;
}

MeshReadBudget::MeshReadBudget(uint64_t bytes) : m_remaining(bytes), m_outer(t_current)
{
    // A reading inside another (a compound file of a model) shares the outer budget
    // and the files it charged already.
    if (m_outer)
    {
        m_remaining = std::min(m_remaining, m_outer->m_remaining);
        m_charged = m_outer->m_charged;
    }
    t_current = this;
}

MeshReadBudget::~MeshReadBudget()
{
    if (m_outer)
    {
        m_outer->m_remaining = std::min(m_outer->m_remaining, m_remaining);
        for (const auto& [key, bytes] : m_charged)
        {
            uint64_t& outer = m_outer->m_charged[key];
            outer = std::max(outer, bytes);
        }
    }
    t_current = m_outer;
}

MeshReadBudget* MeshReadBudget::Current() { return t_current; }

bool MeshReadBudget::KeyOf(const std::string& path, Data data, FileKey* key)
{
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return false;
    *key = FileKey(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                   static_cast<uint64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, static_cast<int>(data));
    return true;
}

uint64_t MeshReadBudget::ChargedFor(const std::string& path, Data data) const
{
    FileKey key;
    if (!KeyOf(path, data, &key))
        return 0;
    const auto found = m_charged.find(key);
    return found == m_charged.end() ? 0 : found->second;
}

uint64_t MeshReadBudget::Allow(const std::string& path, Data data, uint64_t limit)
{
    if (!t_current)
        return limit;
    // What the file was charged came out of this budget, so the sum stays within it.
    return std::min(limit, t_current->m_remaining + t_current->ChargedFor(path, data));
}

void MeshReadBudget::Take(const std::string& path, Data data, uint64_t bytes)
{
    if (!t_current)
        return;
    FileKey key;
    if (!KeyOf(path, data, &key))
    {
        t_current->m_remaining -= std::min(bytes, t_current->m_remaining);
        return;
    }
    // Only what this file was not charged yet, and only what the budget holds: a
    // file refused for want of room is not let through at its next reading.
    uint64_t& charged = t_current->m_charged[key];
    const uint64_t taken = std::min(bytes > charged ? bytes - charged : 0, t_current->m_remaining);
    charged += taken;
    t_current->m_remaining -= taken;
}

MeshReadBudget* MeshReadBudget::Root()
{
    MeshReadBudget* budget = t_current;
    while (budget && budget->m_outer)
        budget = budget->m_outer;
    return budget;
}

std::shared_ptr<shapeVP> MeshReadBudget::FindShared(const std::string& path, const float* target, bool uniform,
                                                    bool keepRatio)
{
    MeshReadBudget* root = Root();
    FileKey key;
    if (!root || !KeyOf(path, Data::kFile, &key))
        return nullptr;
    const auto range = root->m_shared.equal_range(key);
    for (auto it = range.first; it != range.second;)
    {
        std::shared_ptr<shapeVP> mesh = it->second.lock();
        if (!mesh)
        {
            it = root->m_shared.erase(it);
            continue;
        }
        // The record's own state decides, not what it was offered at: an object
        // that owned it alone may have resized it since.
        float at[3];
        mesh->get_target_size(at);
        if (mesh->is_loaded() && at[0] == target[0] && at[1] == target[1] && at[2] == target[2] &&
            mesh->get_uniform_size() == uniform && mesh->get_keep_ratio() == keepRatio && mesh->get_center_on_mass())
            return mesh;
        ++it;
    }
    return nullptr;
}

void MeshReadBudget::Share(const std::string& path, const std::shared_ptr<shapeVP>& mesh)
{
    MeshReadBudget* root = Root();
    FileKey key;
    if (!root || !mesh || !mesh->is_loaded() || !KeyOf(path, Data::kFile, &key))
        return;
    const auto range = root->m_shared.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.lock() == mesh)
            return;
    root->m_shared.emplace(key, mesh);
}
