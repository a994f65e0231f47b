// Large arrays filled right after they are made (mesh arrays, a whole file read in):
// their memory is asked of the system in huge pages where it offers them, so that
// filling tens of megabytes takes tens of page faults rather than tens of thousands.
#pragma once

#include <cstddef>
#include <vector>

namespace large_array
{
// Advises the system to back [data, data + bytes) with huge pages; nothing for small
// ranges or where the system has no such advice.
void AdviseHugePages(void* data, std::size_t bytes);

// Has the system give [data, data + bytes) its memory now, in pieces on several cores:
// a fresh page is zeroed by the system when first written, and one thread writing a
// large array first would zero all of it alone. Nothing for small ranges or where the
// system cannot be asked; the contents stay as they are.
void Populate(void* data, std::size_t bytes);

// v.assign(n, value), its storage taken once at that size, advised and populated as
// above when the vector had less room.
template <class T>
void Assign(std::vector<T>& v, std::size_t n, const T& value = T())
{
    if (v.capacity() < n)
    {
        std::vector<T>().swap(v);
        v.reserve(n);
        AdviseHugePages(v.data(), n * sizeof(T));
        Populate(v.data(), n * sizeof(T));
    }
    v.assign(n, value);
}
}
