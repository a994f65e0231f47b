#include "shape/mesh_budget.h"

#include <algorithm>

namespace
{
thread_local MeshReadBudget* t_current = nullptr;
}

MeshReadBudget::MeshReadBudget(uint64_t bytes) : m_remaining(bytes), m_outer(t_current)
{
    // A reading inside another (a compound file of a model) shares the outer budget.
    if (m_outer)
        m_remaining = std::min(m_remaining, m_outer->m_remaining);
    t_current = this;
}

MeshReadBudget::~MeshReadBudget()
{
    if (m_outer)
        m_outer->m_remaining = std::min(m_outer->m_remaining, m_remaining);
    t_current = m_outer;
}

MeshReadBudget* MeshReadBudget::Current() { return t_current; }

uint64_t MeshReadBudget::Allow(uint64_t limit) { return t_current ? std::min(limit, t_current->m_remaining) : limit; }

void MeshReadBudget::Take(uint64_t bytes)
{
    if (t_current)
        t_current->m_remaining -= std::min(bytes, t_current->m_remaining);
}
