#include "platform/large_array.h"

#include "platform/parallel_tasks.h"

#include <algorithm>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace large_array
{
void AdviseHugePages(void* data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Below a few huge pages the faults saved do not matter.
    constexpr std::uintptr_t kHuge = std::uintptr_t(1) << 21;
    if (!data || bytes < 4 * kHuge)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
#else
    (void)data;
    (void)bytes;
#endif
}

void Populate(void* data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Pieces of whole huge pages, so that no two threads fault the same one.
    constexpr std::uintptr_t kPage = 4096, kPiece = std::uintptr_t(8) << 20;
    if (!data || bytes < 2 * kPiece)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
    const auto firstCut = std::min(end, (begin + kPiece - 1) & ~(kPiece - 1));
    const int pieces = 1 + static_cast<int>((end - firstCut + kPiece - 1) / kPiece);
    parallel_tasks::Run(pieces, [&](int i) {
        const std::uintptr_t from = i == 0 ? begin : firstCut + (i - 1) * kPiece;
        const std::uintptr_t to = i == 0 ? firstCut : std::min(end, from + kPiece);
        // Advice only: a kernel without it (EINVAL) leaves the pages to be faulted as written.
        if (to > from)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    });
#else
    (void)data;
    (void)bytes;
#endif
}
}
